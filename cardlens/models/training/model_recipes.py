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

# Date characters are smaller and closer (15 pixels apart at scale 1): the
# date model's windows are 20 rows by 15 columns, 4 x 3 cells, 264 features.
EXPDATE_ENTRIES = {
    "mean": "data_expdate/hog_mean_2nd.char-s20x15.hog-s5-no9.dat",
    "pca": "data_expdate/pca_matrix_2nd.D-264.d-64.dat",
    "rff_bias": "data_expdate/rffm-approx_bias_2nd.d-64.D-1024.dat",
    "rff_matrix": "data_expdate/rffm-approx_matrix_2nd.bitpack.d-64.D-1024.dat",
    "svm_weights": "data_expdate/svm_weights_2nd.n_class-13.rffm-approx.D-1024.dat",
    "svm_bias": "data_expdate/svm_bias_2nd.n_class-13.rffm-approx.D-1024.dat",
    "foreground": "data_expdate/svm_foreground_weights.char-s20x15.hog-s5-no9.dat",
}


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
_DATE_HOG = [("cell_size", 5), ("window_size", "20 15"), ("sample_step", "2 2")]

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
    _DATE_HOG,
    [("local_max_suppr_range_x_ransac", 3), ("low_points_confidence_ransac", "0.4000"),
     ("high_points_confidence_ransac", "0.7000"), ("using_aux_points_ransac", 1),
     ("preferred_number_points_ransac", 8), ("min_number_points_ransac", 3),
     ("min_line_length", 40)],
    [("thresh_line_generation", "10.0000"), ("thresh_inlier", "3.0000"),
     ("thresh_x_dist", "2.0000"), ("num_best_lines", 3), ("num_trials_min", 20),
     ("num_trials_max", 60), ("max_data_trials", 100)],
    [("min_scale_factor", "0.8000"), ("max_scale_factor", "1.2000"), ("scale_factor_step", "0.0200"),
     ("min_translation", -20), ("max_translation", 160), ("translation_step", 1),
     ("neighbor_scale", 3), ("neighbor_translation", 4), ("fine_grained_char_search_range", 2)],
    [("date_conf_relative_thresh", "0.8000"), ("expdate_conf_thresh_4digit", "0.3000"),
     ("expdate_conf_thresh_6digit", "0.3000"), ("reject_illegal_dual_date", 0),
     ("legal_year_span_past", 1), ("legal_year_bound_past", -1),
     ("legal_year_bound_future", 2099), ("max_card_duration_year", 10)],
    _file_keys(EXPDATE_ENTRIES),
]

# Class of a date character; the last class (12) is background.
DATE_CLASS = {str(d): d for d in range(10)}
DATE_CLASS.update({".": 10, "/": 11})


class ModelRecipe:
    def __init__(self, name):
        self.name = name
        if name == "cardnum":
            self.entries, self.params = CARDNUM_ENTRIES, CARDNUM_PARAMS
            self.param_entry = "params_cardnum.txt"
            self.num_classes = 11
            self.field = field_renderer.NUMBER_FIELD
            self.window = (30, 20)
            self.sigma_image = 0.4
        else:
            self.entries, self.params = EXPDATE_ENTRIES, EXPDATE_PARAMS
            self.param_entry = "params_expdate.txt"
            self.num_classes = 13
            self.field = field_renderer.DATE_FIELD
            self.window = (20, 15)
            self.sigma_image = 0.0  # dates are read unsmoothed
        rows, cols = self.field
        win_rows, win_cols = self.window
        # Window (i, j) starts at interior pixel (2i, 2j), image pixel (2i + 1, 2j + 1).
        self.grid_cols = (cols - 2 - win_cols + 2) // 2
        self.grid_rows = (rows - 2 - win_rows + 2) // 2
        self.feature_dim = (win_rows // 5) * (win_cols // 5) * 22

    def class_name(self, label):
        """The character of class `label` (the digits for the number model)."""
        if self.name == "cardnum":
            return str(label)
        return next(c for c, k in DATE_CLASS.items() if k == label)

    def class_of(self, name):
        return int(name) if self.name == "cardnum" else DATE_CLASS[name]

    def window_centre(self, i, j):
        """Pixel centre of window (column i, row j)."""
        return 2 * i + (self.window[1] + 1) / 2.0, 2 * j + (self.window[0] + 1) / 2.0

    def nearest_window(self, x, y):
        """Window (column, row) as a float, whose centre is pixel (x, y)."""
        return (x - (self.window[1] + 1) / 2.0) / 2.0, (y - (self.window[0] + 1) / 2.0) / 2.0

    def render(self, seed, **overrides):
        if self.name == "cardnum":
            field, digits, centres, recipe = field_renderer.render_number_field(seed, **overrides)
            labels = list(digits)
        else:
            field, text, centres, recipe = field_renderer.render_date_field(seed, **overrides)
            labels = [DATE_CLASS[c] for c in text]
        return field, labels, centres, recipe
