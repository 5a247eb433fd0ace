"""The two models the trainer makes: entry names, parameter texts, classes
and the window geometry of their fields."""
import field_renderer

CARDNUM_ENTRIES = {
    "mean": "data_cardnum/hog_mean_2nd.char-s30x20.hog-s5-no9.dat",
    "pca": "data_cardnum/pca_matrix_2nd.D-528.d-64.dat",
    "rff_bias": "data_cardnum/rffm-approx_bias_2nd.d-64.D-1024.dat",
    "rff_matrix": "data_cardnum/rffm-approx_matrix_2nd.bitpack.d-64.D-1024.dat",
    "svm_weights": "data_cardnum/svm_weights_2nd.n_class-11.rffm-approx.D-1024.dat",
    "svm_bias": "data_cardnum/svm_bias_2nd.n_class-11.rffm-approx.D-1024.dat",
    "foreground": "data_cardnum/svm_foreground_weights.char-s30x20.hog-s5-no9.dat",
}

EXPDATE_ENTRIES = {k: v.replace("data_cardnum/", "data_expdate/").replace("n_class-11", "n_class-13")
                   for k, v in CARDNUM_ENTRIES.items()}


def _file_keys(entries):
    return [
        ("bottleneck_offset_2nd_file", entries["mean"]),
        ("bottleneck_weights_2nd_file", entries["pca"]),
        ("hidden_bias_2nd_file", entries["rff_bias"]),
        ("hidden_weights_2nd_file", entries["rff_matrix"]),
        ("output_weights_2nd_file", entries["svm_weights"]),
        ("output_bias_2nd_file", entries["svm_bias"]),
        ("svm_weights_foreground_file", entries["foreground"]),
    ]


_CLASSIFIER = [
    ("dim_bottleneck", 64),
    ("using_bitpacked_hidden_weights", 1),
    ("using_3rd_layer_classification", 0),
    ("dim_hidden_2nd", 1024),
]
_HOG = [("cell_size", 5), ("window_size", "30 20"), ("sample_step", "2 2")]

CARDNUM_PARAMS = [
    [("use_quantization", 1)],
    [("sigma_image", "0.4000"), ("sigma_conf", "0.7000"), ("sigmoid_alpha", "1.0000"),
     ("foreground_thresh", "0.80")],
    [("num_orientations", 9), ("num_classes", 11)] + _CLASSIFIER,
    _HOG,
    [("local_max_suppr_range_x_ransac", 7), ("low_points_confidence_ransac", "0.5500"),
     ("high_points_confidence_ransac", "0.8000"), ("using_aux_points_ransac", 0),
     ("preferred_number_points_ransac", 15), ("min_number_points_ransac", 4),
     ("min_line_length", 140)],
    [("thresh_line_generation", "15.0000"), ("thresh_inlier", "3.0000"),
     ("thresh_x_dist", "2.0000"), ("num_best_lines", 3), ("num_trials_min", 20),
     ("num_trials_max", 60), ("max_data_trials", 100)],
    [("min_scale_factor", "0.8000"), ("max_scale_factor", "1.2000"),
     ("fine_grained_char_search_range", 2)],
    _file_keys(CARDNUM_ENTRIES),
]

# Date layouts: the pitch is 7.5 window columns (15 pixels) at scale 1; the
# translations cover the whole sampled line (152 window columns) so that the
# grid always reaches its end.
EXPDATE_PARAMS = [
    [("use_quantization", 1)],
    [("sigma_image", "0.4000"), ("sigma_conf", "0.7000"), ("sigmoid_alpha", "1.0000"),
     ("foreground_thresh", "0.80")],
    [("num_orientations", 9), ("num_classes", 13)] + _CLASSIFIER + [("using_soft_max_3rd_layer", 0)],
    _HOG,
    [("local_max_suppr_range_x_ransac", 3), ("low_points_confidence_ransac", "0.5500"),
     ("high_points_confidence_ransac", "0.8000"), ("using_aux_points_ransac", 1),
     ("preferred_number_points_ransac", 8), ("min_number_points_ransac", 3),
     ("min_line_length", 40)],
    [("thresh_line_generation", "10.0000"), ("thresh_inlier", "3.0000"),
     ("thresh_x_dist", "2.0000"), ("num_best_lines", 3), ("num_trials_min", 20),
     ("num_trials_max", 60), ("max_data_trials", 100)],
    [("min_scale_factor", "0.8000"), ("max_scale_factor", "1.2000"), ("scale_factor_step", "0.0200"),
     ("min_translation", -20), ("max_translation", 160), ("translation_step", 1),
     ("neighbor_scale", 3), ("neighbor_translation", 4), ("fine_grained_char_search_range", 2)],
    [("date_conf_relative_thresh", "0.8000"), ("expdate_conf_thresh_4digit", "0.5000"),
     ("expdate_conf_thresh_6digit", "0.5000"), ("reject_illegal_dual_date", 0),
     ("legal_year_span_past", 5), ("legal_year_bound_past", -1),
     ("legal_year_bound_future", 2099), ("max_card_duration_year", 10)],
    _file_keys(EXPDATE_ENTRIES),
]

# Class of a date character; the last class (12) is background.
DATE_CLASS = {str(d): d for d in range(10)}
DATE_CLASS.update({".": 10, "/": 11})


class ModelSpec:
    def __init__(self, name):
        self.name = name
        if name == "cardnum":
            self.entries, self.params = CARDNUM_ENTRIES, CARDNUM_PARAMS
            self.param_entry = "params_cardnum.txt"
            self.num_classes = 11
            self.field = field_renderer.NUMBER_FIELD
            self.sigma_image = 0.4
        else:
            self.entries, self.params = EXPDATE_ENTRIES, EXPDATE_PARAMS
            self.param_entry = "params_expdate.txt"
            self.num_classes = 13
            self.field = field_renderer.DATE_FIELD
            self.sigma_image = 0.0  # dates are read unsmoothed
        rows, cols = self.field
        self.grid_cols = (cols - 2 - 20 + 2) // 2
        self.grid_rows = (rows - 2 - 30 + 2) // 2

    def render(self, seed, **overrides):
        if self.name == "cardnum":
            field, digits, centres, spec = field_renderer.render_number_field(seed, **overrides)
            labels = list(digits)
        else:
            field, text, centres, spec = field_renderer.render_date_field(seed, **overrides)
            labels = [DATE_CLASS[c] for c in text]
        return field, labels, centres, spec
