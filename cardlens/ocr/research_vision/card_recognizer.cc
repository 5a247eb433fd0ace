/*
 * Holds the steps shared by recognizers that slide a character window over a field: setting up
 * buffers from the model, scoring the windows, and finding text lines through confident places.
 * Build must succeed before the other methods may run. PrepareImage then turns the image into
 * gradient votes, and FindTextLines scores the window grid into confidences_, keeps a copy in
 * unsmoothed_, smooths the first and passes its peaks to the line fitter. A derived class reads
 * the fitted lines with SampleLineProfile and looks closer at single cells with SearchWindow,
 * ClassifyWindow and TopValuesMean. These methods share buffers sized in Build, so one object
 * handles one image at a time.
 */
#include "ocr/research_vision/card_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "ocr/research_vision/char_classifier.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/log_sink.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/ransac_line_fitter.h"
#include "ocr/research_vision/smoothing.h"
#include "ocr/research_vision/stage_timer.h"

namespace research_vision {
namespace {

// Bounds beyond which a model or field is taken as broken.
constexpr int64_t kMaxFieldSamples = int64_t{1} << 24;
constexpr int32_t kMaxOrientations = 64;
constexpr int32_t kMaxBestLines = 1024;
// About 67 million values, which also keeps num_confidences_ within int32_t.
constexpr int64_t kMaxMatrixValues = int64_t{1} << 26;

// Inserts (x, y, weight) into parallel point arrays holding `count` entries,
// before the first entry for which `goes_before` holds.
template <typename Before>
void InsertPoint(float x, float y, float weight, std::vector<float>* points,
                 std::vector<float>* weights, int32_t count, Before goes_before) {
  // The arrays are not grown here: they need room for count + 1 entries, and the caller raises the
  // count afterwards. The position is settled before anything moves, because goes_before reads the
  // same arrays.
  int32_t at = 0;
  while (at < count && !goes_before(at)) ++at;
  // Moving from the back keeps each entry from being overwritten before it has been copied.
  for (int32_t i = count; i > at; --i) {
    (*points)[2 * i] = (*points)[2 * (i - 1)];
    (*points)[2 * i + 1] = (*points)[2 * (i - 1) + 1];
    (*weights)[i] = (*weights)[i - 1];
  }
  (*points)[2 * at] = x;
  (*points)[2 * at + 1] = y;
  (*weights)[at] = weight;
}

}  // namespace

// The logistic function: score 0 gives 0.5, and with alpha 1 a score of 2 gives 1 / (1 + 0.135),
// about 0.88. For a very negative score the exponential overflows to infinity and the result is 0.
float ScoreToConfidence(float score, float alpha) {
  const float e = std::exp(-score * alpha);
  return static_cast<float>(1.0 / (static_cast<double>(e) + 1.0));
}

CardRecognizer::CardRecognizer(std::unique_ptr<ModelBundle> bundle, const char* param_entry,
                               const PlaneDims& dims)
    : dims_(dims), bundle_(std::move(bundle)) {
  valid_ = Build(param_entry);
  if (!valid_) LogLine("Invalid model data.");
  // Build creates the result as its last step, so a failed build leaves it null. This substitute
  // lets GetResult be used on an invalid recognizer.
  if (result_ == nullptr) result_ = std::make_unique<RecognitionResult>(kMaxPositions, 2);
}

CardRecognizer::~CardRecognizer() {
  // The arrays handed out by the bundle outlive every part that reads them.
  classifier_.reset();
  bundle_.reset();
}

// Checks the parameters before any size is computed from them, then creates the parts in the order
// they need each other: the HoG extractor gives the feature length for the classifier and the
// workspaces, and the classifier gives the class count for the matrices. Returns false at the
// first problem and may leave members unset, so callers must check IsModelValid.
bool CardRecognizer::Build(const char* param_entry) {
  if (bundle_ == nullptr || !bundle_->LoadParams(param_entry)) return false;
  const ModelParams& p = bundle_->params();
  const int64_t samples = int64_t{dims_.rows} * dims_.cols * dims_.planes;
  if (dims_.rows < 3 || dims_.cols < 3 || dims_.planes < 1 || samples > kMaxFieldSamples) {
    LogLine("Field of %d x %d x %d cannot be recognised", dims_.rows, dims_.cols, dims_.planes);
    return false;
  }
  const int32_t window_rows = p.window_size[0], window_cols = p.window_size[1];
  // The window must hold at least two cells each way and fit inside the field less its one-pixel
  // border. A 30 x 20 window in a 59 x 480 field is compared with 57 x 478. Cell size and steps
  // are tested here because they are divisors further down.
  if (p.num_orientations < 1 || p.num_orientations > kMaxOrientations || p.cell_size < 1 ||
      window_rows < 1 || window_cols < 1 || p.sample_step[0] < 1 || p.sample_step[1] < 1 ||
      window_rows / p.cell_size < 2 || window_cols / p.cell_size < 2 ||
      window_rows > dims_.rows - 2 || window_cols > dims_.cols - 2) {
    LogLine("Window, step or cell size of the model do not fit the field");
    return false;
  }
  if (p.num_classes < 2 || p.num_best_lines < 1 || p.num_best_lines > kMaxBestLines) {
    LogLine("Class or line counts of the model out of range");
    return false;
  }

  smoothing_scratch_ = AlignedFloatCalloc(static_cast<size_t>(dims_.rows) * dims_.cols);
  // A gradient needs a neighbour on each side, so the border pixels have none and the arrays cover
  // the interior only.
  const size_t interior = static_cast<size_t>(dims_.rows - 2) * (dims_.cols - 2);
  bins_ = AlignedFloatCalloc(interior);
  magnitudes_ = AlignedFloatCalloc(interior);
  votes_.resize(interior);

  hog_ = std::make_unique<HogExtractor>(dims_, *bundle_);
  const int32_t feature_dim = hog_->GetFeatureDim();
  classifier_ = std::make_unique<CharClassifier>(feature_dim, bundle_.get());
  if (!classifier_->IsValid()) return false;
  num_classes_ = classifier_->GetNumClasses();
  // All classes are scored by default. A derived class may lower this after construction, as the
  // number recognizer does to leave out the last class.
  read_classes_ = num_classes_;
  workspace_ = std::make_unique<ClassifierWorkspace>(feature_dim, hog_->GetNumCells(), *bundle_);
  for (int32_t k = 0; k < kWindowWorkspaces; ++k) {
    window_workspaces_.push_back(
        std::make_unique<ClassifierWorkspace>(feature_dim, hog_->GetNumCells(), *bundle_));
  }

  step_x_ = hog_->GetStepX();
  step_y_ = hog_->GetStepY();
  // Counts the window positions that lie wholly inside the interior. With a width of 20 and a step
  // of 2, 478 columns give (478 - 20 + 2) / 2 = 230; a remainder smaller than a step is dropped.
  grid_cols_ = (dims_.cols - 2 - hog_->GetWindowWidth() + step_x_) / step_x_;
  grid_rows_ = (dims_.rows - 2 - hog_->GetWindowHeight() + step_y_) / step_y_;
  // Computed in 64 bits and checked before it is narrowed. A grid of 230 x 14 with 11 classes has
  // 35,420 values.
  const int64_t matrix_values = int64_t{num_classes_} * grid_cols_ * grid_rows_;
  if (matrix_values > kMaxMatrixValues) return false;
  num_confidences_ = static_cast<int32_t>(matrix_values);
  matrix_dims_ = PlaneDims{grid_rows_, grid_cols_, num_classes_};
  confidences_ = AlignedFloatCalloc(num_confidences_);
  matrix_scratch_ = AlignedFloatCalloc(static_cast<size_t>(grid_cols_) * grid_rows_);
  unsmoothed_ = AlignedFloatCalloc(num_confidences_);
  const size_t characters = static_cast<size_t>(num_classes_ - 1);
  column_maxima_ = AlignedFloatCalloc(characters * grid_cols_);
  column_max_rows_.assign(characters * grid_cols_, 0);
  fitter_ = std::make_unique<RansacLineFitter>(*bundle_);
  // FindPointsForLineFitting runs at most kMaxPositions rounds per class, and a round adds one
  // point to one of the two lists. Even with all the auxiliary points merged in, the main list
  // therefore fits.
  const size_t room = kMaxPositions * characters;
  points_.assign(2 * room, 0.0f);
  point_weights_.assign(room, 0.0f);
  aux_points_.assign(2 * room, 0.0f);
  aux_weights_.assign(room, 0.0f);
  line_samples_.assign(2 * static_cast<size_t>(grid_cols_), 0);
  line_profile_.assign(grid_cols_, 0.0f);
  // Large enough for the whole grid, so a search window of any range fits after clipping.
  window_values_.assign(static_cast<size_t>(grid_cols_) * grid_rows_, 0.0f);

  sigma_image_ = p.sigma_image;
  sigma_conf_ = p.sigma_conf;
  sigmoid_alpha_ = p.sigmoid_alpha;
  local_max_suppr_range_x_ransac_ = p.local_max_suppr_range_x_ransac;
  low_points_confidence_ransac_ = p.low_points_confidence_ransac;
  high_points_confidence_ransac_ = p.high_points_confidence_ransac;
  using_aux_points_ransac_ = p.using_aux_points_ransac;
  preferred_number_points_ransac_ = p.preferred_number_points_ransac;
  min_number_points_ransac_ = p.min_number_points_ransac;
  min_line_length_ = p.min_line_length;
  fine_grained_char_search_range_ = p.fine_grained_char_search_range;
  gate_ = true;
  third_stage_ = p.using_3rd_layer_classification != 0;
  soft_max_ = p.using_soft_max_3rd_layer != 0;
  result_ = std::make_unique<RecognitionResult>(kMaxPositions, num_classes_);
  return true;
}

// Must run before any window is classified. It smooths the caller's image in place and then
// computes the votes, so the gradients come from the smoothed pixels.
void CardRecognizer::PrepareImage(uint8_t* image) {
  image_ = image;
  hog_->SetImage(image);
  SmoothImage(image, dims_, sigma_image_, smoothing_scratch_.get());
  ComputeGradientVotes();
}

// The votes are computed once for the whole field, and overlapping windows share them instead of
// repeating the work per window.
void CardRecognizer::ComputeGradientVotes() {
  hog_->ComputeGradients(bins_.get(), magnitudes_.get());
  hog_->ComputeVotes(bins_.get(), magnitudes_.get(), votes_.size(), votes_.data());
}

// Scores the window at grid column i and row j; multiplying by the steps gives its pixel offset in
// the interior. When the gate rejects the window it returns false and leaves the matrix as it was,
// so the caller decides what such a place holds.
bool CardRecognizer::ClassifyWindow(int32_t i, int32_t j, bool gate, int stage,
                                    int32_t last_class, float* matrix) {
  hog_->ComputeWindowFeatures(i * step_x_, j * step_y_, votes_.data(), workspace_.get());
  return ClassifyFeatures(i, j, gate, stage, last_class, workspace_.get(), matrix);
}

bool CardRecognizer::ClassifyFeatures(int32_t i, int32_t j, bool gate, int stage,
                                      int32_t last_class, ClassifierWorkspace* workspace,
                                      float* matrix) {
  if (classifier_->Classify(workspace, gate, stage) == 0) return false;
  StoreScores(i, j, last_class, *workspace, matrix);
  return true;
}

void CardRecognizer::StoreScores(int32_t i, int32_t j, int32_t last_class,
                                 const ClassifierWorkspace& workspace, float* matrix) {
  const float* scores = workspace.GetScores();
  // last_class is an exclusive bound here, so 10 stores classes 0..9. SampleLineProfile takes an
  // inclusive one.
  for (int32_t k = 0; k < last_class; ++k) {
    matrix[MatrixIndex(k, i, j)] = ScoreToConfidence(scores[k], sigmoid_alpha_);
  }
}

void CardRecognizer::ComputeConfidenceMatrix(bool gate) {
  // Windows that the gate rejects are not written later, so this is what makes their confidence 0
  // instead of a value from the previous image.
  std::memset(confidences_.get(), 0, sizeof(float) * num_confidences_);
  // Runs of windows along a grid row get their features side by side and
  // are gated together. The windows that pass wait until a full layer group
  // of them is ready (the layers read their weights once per group, and the
  // gate lets only some of a run through), so that nearly every group is
  // full; a window's scores do not depend on the windows it goes with.
  constexpr int32_t kRun = CharClassifier::kMaxBatch;
  constexpr int32_t kGroup = CharClassifier::kLayerGroup;
  static_assert(kRun % HogExtractor::kWindowsAtOnce == 0, "whole HoG groups in a run");
  // Fewer than kGroup windows wait when a run starts, and the run takes at most kRun workspaces
  // more. The pool therefore cannot run empty at the point where a run takes its workspaces.
  static_assert(kWindowWorkspaces >= kRun + kGroup - 1, "a run beside a waiting group");
  struct Waiting {
    ClassifierWorkspace* workspace;
    int32_t i, j;
  };
  // Invariant: every workspace is either free or waiting, never both.
  ClassifierWorkspace* free[kWindowWorkspaces];
  int32_t free_count = 0;
  for (const auto& workspace : window_workspaces_) free[free_count++] = workspace.get();
  Waiting waiting[kWindowWorkspaces];
  int32_t waiting_count = 0;
  // Runs the layers on the oldest waiting windows, stores their scores and returns their
  // workspaces to the free list. The count must not exceed kGroup or waiting_count.
  auto run_layers = [&](int32_t count) {
    ClassifierWorkspace* group[kGroup];
    for (int32_t k = 0; k < count; ++k) group[k] = waiting[k].workspace;
    classifier_->ClassifyNormalized(group, count, 2, read_classes_);
    for (int32_t k = 0; k < count; ++k) {
      // The scores live in the workspace, so they are stored before it is released for another
      // window.
      StoreScores(waiting[k].i, waiting[k].j, read_classes_, *waiting[k].workspace,
                  confidences_.get());
      free[free_count++] = waiting[k].workspace;
    }
    // Moves the rest to the front in their old order. Copying upwards works because each target
    // lies below its source.
    for (int32_t k = count; k < waiting_count; ++k) waiting[k - count] = waiting[k];
    waiting_count -= count;
  };
  ClassifierWorkspace* workspaces[kRun];
  int32_t xs[kRun], ys[kRun];
  for (int32_t j = 0; j < grid_rows_; ++j) {
    for (int32_t i = 0; i < grid_cols_; i += kRun) {
      // The last run of a row is shorter when the grid width is not a multiple of kRun.
      const int32_t n = std::min(kRun, grid_cols_ - i);
      for (int32_t k = 0; k < n; ++k) {
        workspaces[k] = free[--free_count];
        xs[k] = (i + k) * step_x_;
        ys[k] = j * step_y_;
      }
      hog_->ComputeWindowFeatures(xs, ys, n, votes_.data(), workspaces);
      int passed[kRun];
      classifier_->NormalizeAndGate(workspaces, n, gate, passed);
      for (int32_t k = 0; k < n; ++k) {
        if (passed[k]) {
          waiting[waiting_count++] = Waiting{workspaces[k], i + k, j};
        } else {
          free[free_count++] = workspaces[k];
        }
      }
      while (waiting_count >= kGroup) run_layers(kGroup);
    }
  }
  // Fewer than kGroup windows can be left after the last run, and without this call they would
  // keep a confidence of 0.
  if (waiting_count > 0) run_layers(waiting_count);
}

// Returns kTextLinesFound or the status of the step that failed. On success the lines stay in
// fitter_, confidences_ is smoothed and unsmoothed_ holds the raw scores for the closer reading of
// single cells.
int CardRecognizer::FindTextLines(bool gate) {
  {
    StageTimer stage("ComputeConfidenceMatrix");
    ComputeConfidenceMatrix(gate);
  }
  LogLine("Smoothing confidence matrix...");
  // The copy has to be taken before smoothing, which works in place.
  std::memcpy(unsmoothed_.get(), confidences_.get(), sizeof(float) * num_confidences_);
  {
    StageTimer stage("SmoothConfidenceMatrix");
    // The plane count is read_classes_, so classes that were not scored are left out of the
    // smoothing too.
    SmoothConfidenceMatrix(confidences_.get(), PlaneDims{grid_rows_, grid_cols_, read_classes_},
                           sigma_conf_, matrix_scratch_.get());
  }
  LogLine("Searching for possible digit locations...");
  int found;
  {
    StageTimer stage("FindPointsForLineFitting");
    found = FindPointsForLineFitting();
  }
  LogLine("Found sufficient number of points?");
  if (!found) return kTooFewPoints;
  LogLine("Yes. Entering line fitting...");
  {
    StageTimer stage("Find2DLine");
    found = fitter_->Find2DLine(points_.data(), num_points_, point_weights_.data());
  }
  LogLine("Exiting line fitting. Found a line?");
  if (!found) return kNoTextLine;
  LogLine("Yes.");
  return kTextLinesFound;
}

// Gives each sample along the line the highest confidence among classes 0..last_class, inclusive,
// and returns the number of samples. A return of 0 means the line is too short, and line_profile_
// then still holds the values of an earlier line. The sampled coordinates stay in line_samples_
// until the next call.
int32_t CardRecognizer::SampleLineProfile(const FittedLine& line, int32_t last_class) {
  const int32_t n = line.SamplePoints(line_samples_.data(), grid_cols_ - 1, grid_rows_ - 1);
  if (n < min_line_length_ || n < 1) {
    LogLine("Line too short... Discarded.");
    return 0;
  }
  // Each line gets its own profile: sample i of one line and of another lie
  // at different places of the field.
  std::fill(line_profile_.begin(), line_profile_.begin() + n, 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = line_samples_[2 * i], y = line_samples_[2 * i + 1];
    // The logistic function gives positive values for ordinary scores, so an exact 0 in class 0
    // marks a place without scores and the other classes are skipped.
    if (confidences_[MatrixIndex(0, x, y)] == 0.0f) continue;
    for (int32_t k = 0; k <= last_class; ++k) {
      line_profile_[i] = std::max(line_profile_[i], confidences_[MatrixIndex(k, x, y)]);
    }
  }
  return n;
}

// Clips the square of windows around a position to the grid. Column 1 with range 2 gives columns
// 0..3. The 64-bit range keeps the sums from overflowing when the model sets a huge one.
CardRecognizer::CellWindow CardRecognizer::SearchWindow(int32_t column, int32_t row) const {
  const int64_t r = fine_grained_char_search_range_;
  CellWindow w;
  w.first_column = static_cast<int32_t>(std::max<int64_t>(column - r, 0));
  w.last_column = static_cast<int32_t>(std::min<int64_t>(column + r, grid_cols_ - 1));
  w.first_row = static_cast<int32_t>(std::max<int64_t>(row - r, 0));
  w.last_row = static_cast<int32_t>(std::min<int64_t>(row + r, grid_rows_ - 1));
  return w;
}

// Averages the upper half of one class's values in the window, so low scores at its edges do not
// pull a clear digit down. A range of 2 gives 25 values, of which the 13 largest count; a single
// value is returned as it is, and an empty window gives 0.
float CardRecognizer::TopValuesMean(int32_t k, const CellWindow& w) {
  size_t n = 0;
  for (int32_t q = w.first_column; q <= w.last_column; ++q) {
    for (int32_t j = w.first_row; j <= w.last_row; ++j) {
      window_values_[n++] = unsmoothed_[MatrixIndex(k, q, j)];
    }
  }
  if (n == 0) return 0.0f;
  std::sort(window_values_.begin(), window_values_.begin() + n);
  const size_t top = n / 2 + 1;
  float sum = 0.0f;
  for (size_t i = n - top; i < n; ++i) sum += window_values_[i];
  return sum / static_cast<float>(top);
}

// Collects confident places as points for the line fit. For each class but the last it reduces the
// matrix to the best row per column, then repeatedly takes the highest column and suppresses its
// neighbours. Strong points go to the main list, weaker ones to a reserve. Classes are searched
// independently, so one place can supply a point for several classes. Returns 1 when enough points
// were found.
int CardRecognizer::FindPointsForLineFitting() {
  LogLine("++++++++++++++++++++++++++++++++++++++++++++++++");
  LogLine("+++++++ POINT SEARCH FOR LINE FITTING ++++++++++");
  LogLine("++++++++++++++++++++++++++++++++++++++++++++++++");
  num_points_ = 0;
  int32_t num_aux = 0;
  const float* matrix = confidences_.get();
  for (int32_t k = 0; k < num_classes_ - 1; ++k) {
    float* maxima = column_maxima_.get() + static_cast<size_t>(k) * grid_cols_;
    int32_t* rows = column_max_rows_.data() + static_cast<size_t>(k) * grid_cols_;
    for (int32_t i = 0; i < grid_cols_; ++i) {
      float best = matrix[MatrixIndex(k, i, 0)];
      int32_t best_row = 0;
      for (int32_t j = 1; j < grid_rows_; ++j) {
        const float v = matrix[MatrixIndex(k, i, j)];
        // The strict comparison keeps the topmost row when values are equal.
        if (v > best) {
          best = v;
          best_row = j;
        }
      }
      maxima[i] = best;
      rows[i] = best_row;
    }
    for (int32_t round = 0; round < kMaxPositions; ++round) {
      int32_t column = 0;
      for (int32_t i = 1; i < grid_cols_; ++i) {
        if (maxima[i] > maxima[column]) column = i;
      }
      const float weight = maxima[column];
      // The highest remaining column is below the threshold, so no later round of this class could
      // find a point.
      if (weight < low_points_confidence_ransac_) break;
      const float x = static_cast<float>(column);
      const float y = static_cast<float>(rows[column]);
      const int64_t reach = local_max_suppr_range_x_ransac_;
      const int64_t first = std::max<int64_t>(column - reach, 0);
      const int64_t last = std::min<int64_t>(column + reach, grid_cols_ - 1);
      // Clears the chosen column together with its neighbours, so that one character does not
      // supply several points. With a reach of 3, column 10 clears columns 7..13. The row indices
      // are untouched, as x and y have already been read.
      for (int64_t i = first; i <= last; ++i) maxima[i] = 0.0f;
      // Main points are kept in order of rising x. Reserve points are kept by falling weight, so
      // that the top-up below starts with the strongest.
      if (weight >= high_points_confidence_ransac_) {
        InsertPoint(x, y, weight, &points_, &point_weights_, num_points_,
                    [&](int32_t at) { return points_[2 * at] >= x; });
        ++num_points_;
      } else {
        InsertPoint(x, y, weight, &aux_points_, &aux_weights_, num_aux,
                    [&](int32_t at) { return aux_weights_[at] <= weight; });
        ++num_aux;
      }
    }
  }
  if (num_points_ < preferred_number_points_ransac_) {
    LogLine("FEW POINTS DETECTED, FOR RANSAC");
    if (using_aux_points_ransac_ == 1) {
      LogLine("adding mid confident points for ransac");
      // Adds no more than are needed: with 5 main points, 6 in reserve and 8 preferred, the 3
      // strongest reserve points join. They are inserted by x to keep the main list in order.
      for (int32_t a = 0; a < num_aux && num_points_ < preferred_number_points_ransac_; ++a) {
        const float x = aux_points_[2 * a];
        InsertPoint(x, aux_points_[2 * a + 1], aux_weights_[a], &points_, &point_weights_,
                    num_points_, [&](int32_t at) { return points_[2 * at] >= x; });
        ++num_points_;
      }
    }
  }
  // This minimum is separate from the preferred number: a field may fall short of the preferred
  // count and still go on to the line fit.
  const bool enough = num_points_ >= min_number_points_ransac_;
  if (!enough) {
    LogLine("Too few digits detected.");
    LogLine("Is this an image of a card number/expiration date?");
  }
  LogLine("+++++++++++++++++++++++++++++++++++++++++++++++");
  return enough ? 1 : 0;
}

}  // namespace research_vision
