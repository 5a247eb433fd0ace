/*
 * Picks the home and work clusters of a detector state and writes them as scored places.
 * ClassifyCandidates drives it: BuildCandidates filters and ranks clusters by total stay, then a
 * linear model or a share threshold gives each examined candidate a class, and the first of a
 * class gets a confidence and a place. SetPlaceCluster then moves the state's cluster index and
 * place type. Weekly time buckets belong to the home and work pair, so a change of one place
 * affects the buckets of both.
 */
#include "location/brontal/user_places/on_device/place_classifier.h"

#include <algorithm>
#include <cmath>

#include "location/brontal/user_places/on_device/clustering.h"
#include "util/task/canonical_errors.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

struct WeightRow {
  int input;  // candidate input number
  float weight[3];  // home, work, neither
};

// Entries follow the class constants: 0 home, 1 work, 2 neither. The weight columns must keep the
// same order.
constexpr float kBias[3] = {-0.58133197f, 0.36981988f, 0.27255315f};

// Accumulated in this order; input 30 (deep-night share) is not used.
constexpr WeightRow kWeights[] = {
    {5, {0.4612661f, -0.8101895f, 0.2204793f}},
    {4, {0.24683188f, -0.4263867f, 0.14244126f}},
    {31, {1.9282751f, -4.331041f, 1.2343601f}},
    {0, {-1.208066f, 3.1561341f, -1.8414758f}},
    {1, {-0.16884716f, -0.15930694f, 0.46761778f}},
    {2, {-0.47269714f, 0.82332844f, -0.20090075f}},
    {37, {-0.67813617f, -1.2836604f, 1.7965763f}},
    {28, {1.291596f, -2.6032968f, 0.7986284f}},
    {32, {-0.6365583f, 0.74384886f, -0.049461927f}},
    {29, {2.3530223f, -2.3538742f, -0.823593f}},
    {33, {-0.07198889f, -0.47136858f, 0.52408814f}},
    {38, {0.7749306f, -1.2603248f, 0.48657972f}},
    {34, {-0.41653296f, 0.46076223f, -0.031082984f}},
    {36, {-1.8956081f, 1.5895914f, -0.41914707f}},
    {35, {-0.41039902f, 0.1512901f, 0.29381797f}},
    {3, {0.8631439f, 1.0117857f, -1.8636541f}},
    {22, {0.22534755f, -0.84097546f, 0.47757527f}},
    {26, {1.1637542f, -3.601884f, 1.608479f}},
    {23, {0.978763f, -1.4318873f, 0.103000134f}},
    {6, {0.38852233f, -0.9936429f, 0.6077555f}},
    {7, {-0.56550556f, 2.2105649f, -0.68602437f}},
    {8, {-0.6013883f, 1.5226766f, -0.72575974f}},
    {9, {-0.8930824f, 1.7513539f, -0.99298894f}},
    {10, {-0.8351307f, 1.9632943f, -1.2839229f}},
    {11, {-0.8051771f, 2.1784606f, -1.3132178f}},
    {12, {0.17132513f, 0.8179686f, -0.7810425f}},
    {13, {-0.690773f, 2.488282f, -0.984581f}},
    {24, {0.1235358f, -0.937149f, 0.6075038f}},
    {27, {0.68540096f, -1.1145053f, 0.08620788f}},
    {25, {0.034582585f, -0.10275331f, 0.04040611f}},
    {14, {-0.6183774f, 0.80008495f, 0.124135055f}},
    {15, {-0.26744714f, 0.29893905f, 0.1574943f}},
    {16, {0.55195063f, -0.5877624f, -0.023213957f}},
    {17, {-0.1987056f, 0.7316294f, -0.36918348f}},
    {18, {0.027103145f, 0.43428358f, -0.3836419f}},
    {19, {-0.09427447f, 0.33498532f, -0.15850759f}},
    {20, {-0.094844125f, 0.6117374f, -0.3547819f}},
    {21, {-0.1584598f, 0.123685375f, 0.17467102f}},
};
// Inputs 0 to 38 without 30 make 38 rows.
static_assert(sizeof(kWeights) / sizeof(kWeights[0]) == 38, "38 weighted inputs");

// The amounts that make a cluster a candidate: total stay T and days D.
struct StayAmounts {
  int64_t total_s = 0;
  int64_t days = 0;
};

// False when the cluster has no usable feature record.
bool AmountsOf(const Cluster& cluster, bool use_weekly_features, StayAmounts* amounts) {
  if (use_weekly_features) {
    if (cluster.weekly_features_size() == 0) return false;
    for (const ClusterFeatures& entry : cluster.weekly_features()) {
      amounts->total_s += entry.total_s();
      amounts->days += entry.days();
    }
    return true;
  }
  if (!cluster.has_features()) return false;
  const ClusterFeatures& f = cluster.features();
  // Day and night seconds are not needed for the amounts, but the confidence score reads them
  // later, so a record lacking them is unusable too.
  if (!f.has_total_s() || !f.has_days() || !f.has_day_s() || !f.has_night_s()) return false;
  amounts->total_s = f.total_s();
  amounts->days = f.days();
  return true;
}

ClusterFeatures FeaturesOf(const Cluster& cluster, bool use_weekly_features) {
  return use_weekly_features ? SumClusterFeatures(cluster) : cluster.features();
}

// Truncation toward zero of a value clamped to lo..hi first, so that no
// stored value, however large, converts out of range.
int ClampedTruncate(double value, int lo, int hi) {
  // Comparisons with NaN are false, so the negated test catches it; value <= lo would let NaN
  // reach the cast.
  if (!(value > lo)) return lo;  // NaN included
  if (value >= hi) return hi;
  return static_cast<int>(value);
}

// Stored indices may not match the cluster list, so callers must handle null.
Cluster* ClusterAt(int32_t index, DetectorState* state) {
  if (index < 0 || index >= state->clusters_size()) return nullptr;
  return state->mutable_clusters(index);
}

void ClearTimeBuckets(int32_t index, DetectorState* state) {
  Cluster* cluster = ClusterAt(index, state);
  // The has_features test matters: mutable_features on a cluster without a record would create an
  // empty one and make it look present.
  if (cluster != nullptr && cluster->has_features()) {
    cluster->mutable_features()->clear_time_buckets();
  }
}

// Which index field and place type a place kind uses.
struct PlaceSlot {
  PlaceType type;
  bool (DetectorState::*has)() const;
  int32_t (DetectorState::*get)() const;
  void (DetectorState::*set)(int32_t);
  void (DetectorState::*clear)();
};

// Accessors as member pointers let SetPlaceCluster serve both kinds; the two slots must differ in
// type and in all four accessors.
constexpr PlaceSlot kHomeSlot = {PLACE_TYPE_HOME, &DetectorState::has_home_cluster_index,
                                 &DetectorState::home_cluster_index,
                                 &DetectorState::set_home_cluster_index,
                                 &DetectorState::clear_home_cluster_index};
constexpr PlaceSlot kWorkSlot = {PLACE_TYPE_WORK, &DetectorState::has_work_cluster_index,
                                 &DetectorState::work_cluster_index,
                                 &DetectorState::set_work_cluster_index,
                                 &DetectorState::clear_work_cluster_index};

// Moves one place to a new cluster in a fixed order: release the old cluster, drop the buckets of
// both places, then set the index and type, and last create buckets, which finds clusters by type.
util::Status SetPlaceCluster(int32_t index, const PlaceSlot& own, const PlaceSlot& other,
                             const UserPlacesDetectorOptions& options, DetectorState* state) {
  if ((state->*own.has)()) {
    const int32_t previous = (state->*own.get)();
    // An unchanged place keeps its type and bucket counts; only a change in the statistics option
    // or a missing bucket set has an effect here.
    if (previous == index) return RefreshCommuteBuckets(options, state);
    Cluster* old = ClusterAt(previous, state);
    // The old cluster may already have been taken by the other place in this
    // classification; its new type must survive.
    if (old != nullptr && old->place_type() == own.type) old->clear_place_type();
    ClearTimeBuckets(previous, state);
    (state->*own.clear)();
    // Ensuring buckets keeps counts that already exist, so the other place must be emptied here to
    // start again together with the new one.
    if ((state->*other.has)()) ClearTimeBuckets((state->*other.get)(), state);
  }
  Cluster* chosen = ClusterAt(index, state);
  // The previous place has already been released at this point, so a bad index leaves this kind
  // without a cluster index.
  if (chosen == nullptr) return util::InvalidArgumentStatus("");
  (state->*own.set)(index);
  chosen->set_place_type(own.type);
  // On a first classification home is set while work is still missing, so no buckets appear until
  // the second place completes the pair.
  if (options.hw_commute_stats_enabled && (state->*other.has)()) {
    return EnsureCommuteBuckets(state);
  }
  return util::OkStatus();
}

}  // namespace

std::vector<Candidate> BuildCandidates(const UserPlacesDetectorOptions& options,
                                       const DetectorState& state, LogCounters* counters) {
  const bool weekly = options.use_weekly_features;
  FeatureTotals totals;
  // Totals cover all clusters, including those the filters below drop, so they must be summed
  // before any filtering.
  if (options.compute_hw_v2_features) {
    for (const Cluster& cluster : state.clusters()) {
      if (weekly) {
        for (const ClusterFeatures& entry : cluster.weekly_features()) totals.Add(entry);
      } else {
        totals.Add(cluster.features());  // the empty record when it has none
      }
    }
  }

  struct Kept {
    int64_t total_s;
    const Cluster* cluster;
  };
  // Pointers into state.clusters() keep the sort cheap; they stay valid because the state is const
  // here.
  std::vector<Kept> kept;
  for (const Cluster& cluster : state.clusters()) {
    StayAmounts amounts;
    if (!AmountsOf(cluster, weekly, &amounts)) {
      counters->Increment(kBadInput);
      continue;
    }
    // Falling short of either minimum is normal and is not counted as a problem.
    if (amounts.total_s < options.min_total_seconds || amounts.days < options.min_days) continue;
    // Reached only when min_total_seconds is 0 or less; a stay without time cannot be ranked or
    // scored.
    if (amounts.total_s <= 0) {
      counters->Increment(kBadInput);
      continue;
    }
    kept.push_back(Kept{amounts.total_s, &cluster});
  }
  // Stable, so clusters with equal totals keep their order in the state and the winner does not
  // vary between runs.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.total_s > b.total_s; });
  // A negative maximum becomes 0 and yields no candidates; cast directly to size_t it would turn
  // into a huge limit.
  const size_t limit = static_cast<size_t>(std::max(options.max_candidates, 0));
  if (kept.size() > limit) kept.resize(limit);

  std::vector<Candidate> candidates;
  candidates.reserve(kept.size());
  for (const Kept& k : kept) candidates.push_back(Candidate{*k.cluster, {}});
  // Runs after sorting and cutting, so the inputs are computed from the final list in its final
  // order.
  BuildCandidateInputs(&candidates, options.compute_hw_v2_features, weekly, totals);
  return candidates;
}

void ClassifyCandidates(const UserPlacesDetectorOptions& options, DetectorState* state,
                        LogCounters* counters) {
  const std::vector<Candidate> candidates = BuildCandidates(options, *state, counters);
  // Place lists are emptied even when no candidate follows. Cluster indices and place types are
  // left alone and change only when a new cluster is chosen.
  state->clear_home_places();
  state->clear_work_places();

  const bool v2 = options.compute_hw_v2_features;
  // The model needs the v2 inputs; without them the flag is ignored and the share threshold
  // decides.
  const bool use_classifier = options.use_hw_classifier && v2;
  const bool v2_heuristic = v2 && options.use_hw_v2_heuristics;
  bool home_found = false;
  bool work_found = false;
  for (const Candidate& candidate : candidates) {
    int place_class;
    if (use_classifier) {
      place_class = ClassifyWithLinearModel(candidate.inputs).place_class;
    } else {
      // Input 30 is the deep-night share, input 2 the night share. A score equal to the threshold
      // is home, and this branch never yields kClassNeither.
      const float score = v2_heuristic ? candidate.inputs[30] : candidate.inputs[2];
      const float threshold = v2_heuristic ? options.v2_home_threshold : options.v1_home_threshold;
      place_class = score < threshold ? kClassWork : kClassHome;  // NaN is home
    }
    const bool is_home = place_class == kClassHome && !home_found;
    const bool is_work = place_class == kClassWork && !work_found;
    if (is_home || is_work) {
      const ClusterFeatures features = FeaturesOf(candidate.cluster, options.use_weekly_features);
      // The place is added before its score is known. After a failed score it stays empty and the
      // class stays open, so a later candidate can still take it.
      Place* place = is_home ? state->add_home_places() : state->add_work_places();
      util::StatusOr<int> confidence =
          PlaceConfidence(features, is_home ? kConfidenceHome : kConfidenceWork);
      if (!confidence.ok()) {
        counters->Increment(kBadInput);
      } else {
        FillPlace(candidate, features, confidence.value(), place);
        const int32_t index = candidate.cluster.index();
        util::Status set = is_home ? SetHomeCluster(index, options, state)
                                   : SetWorkCluster(index, options, state);
        // A failure here is only counted: the place written above stands and the class is closed.
        if (!set.ok()) counters->Increment(kBadInput);
        (is_home ? home_found : work_found) = true;
      }
    }
    if (home_found && work_found) break;
  }
}

// Computes bias plus weighted inputs for each class, then a softmax over the three scores. With
// all inputs 0 the scores are the biases, and work wins with 1 / (0.386 + 1 + 0.907), about 0.436.
LinearModelResult ClassifyWithLinearModel(const std::array<float, kCandidateInputCount>& x) {
  float s[3];
  for (int c = 0; c < 3; ++c) {
    double sum = kBias[c];
    for (const WeightRow& row : kWeights) {
      // Products are rounded to float, the sum is carried in double and rounded once at the end.
      // Changing these types or the row order can shift the last bits.
      const float product = row.weight[c] * x[row.input];
      sum += product;
    }
    s[c] = static_cast<float>(sum);
  }
  // Subtracting the largest score makes the largest exponential exactly 1, so finite scores cannot
  // overflow expf and the total is at least 1.
  const float m = std::max({s[0], s[1], s[2]});
  float e[3];
  for (int c = 0; c < 3; ++c) e[c] = expf(s[c] - m);
  const float total = e[0] + e[1] + e[2];
  float p[3];
  for (int c = 0; c < 3; ++c) p[c] = e[c] == 0.0f ? 0.0f : e[c] / total;

  LinearModelResult result;
  // Strict comparisons settle ties: home level with work at the top gives work, and any top tie
  // with neither gives neither. NaN probabilities fail both tests and end in neither.
  if (p[0] > p[1] && p[0] > p[2]) {
    result.place_class = kClassHome;
  } else if (p[1] > p[2]) {
    result.place_class = kClassWork;
  } else {
    result.place_class = kClassNeither;
  }
  result.probability = p[result.place_class];
  return result;
}

// Averages a days score and an hours score, each at most 80, and adds up to 20 for the matching
// share. For 5 days, 100000 s and a night share of 0.5, home gets a = 60, b = 55, base 57 and e =
// 10, so 67.
util::StatusOr<int> PlaceConfidence(const ClusterFeatures& f, int kind) {
  // Also protects the share divisions below from a zero total.
  if (f.total_s() < 1) return util::InvalidArgumentStatus("");
  // Reaches its cap of 80 at 7 days. Days are widened first because ten times a large int32 would
  // overflow.
  const int64_t a = std::min<int64_t>(int64_t{f.days()} * 10 + 10, 80);
  const float hours = static_cast<float>(f.total_s()) / 3600.0f;
  // Two points per hour, so 40 hours reach the cap.
  const int b = ClampedTruncate(2.0f * hours, 0, 80);
  const int64_t base = (a + b) / 2;
  int e = 0;
  if (kind == kConfidenceWork) {
    const float day_share = static_cast<float>(f.day_s()) / static_cast<float>(f.total_s());
    // Rises from 0 at a day share of 0.5 to 20 at 1.0; a share of 0.75 gives 10.
    e = ClampedTruncate((static_cast<double>(day_share) - 0.5) * 20 * 2, 0, 20);
  } else if (kind == kConfidenceHome) {
    const double night_share = static_cast<double>(f.night_s()) / f.total_s();
    // Rises from 0 at a night share of 0.33 to the full 20 at about 0.66.
    e = ClampedTruncate((night_share - 0.33) * 20 / 0.33, 0, 20);
  }
  // A stored state may carry negative days; the score still stays in 0..100.
  return static_cast<int>(std::clamp<int64_t>(base + e, 0, 100));
}

void FillPlace(const Candidate& candidate, const ClusterFeatures& features, int confidence,
               Place* place) {
  const Cluster& cluster = candidate.cluster;
  place->set_confidence(confidence);
  *place->mutable_location() = cluster.location();
  // Appends, so the place must be new. The single interval spans from the cluster's first start to
  // its last end, gaps between visits included.
  TimeInterval* interval = place->add_intervals();
  interval->set_start_s(cluster.state().first_start_s());
  interval->set_end_s(cluster.state().last_end_s());
  place->mutable_metadata()->set_days(features.days());
}

util::Status SetHomeCluster(int32_t index, const UserPlacesDetectorOptions& options,
                            DetectorState* state) {
  return SetPlaceCluster(index, kHomeSlot, kWorkSlot, options, state);
}

util::Status SetWorkCluster(int32_t index, const UserPlacesDetectorOptions& options,
                            DetectorState* state) {
  return SetPlaceCluster(index, kWorkSlot, kHomeSlot, options, state);
}

// With statistics on and only one place known, it does nothing and succeeds; with statistics off,
// it drops the buckets of whichever places exist.
util::Status RefreshCommuteBuckets(const UserPlacesDetectorOptions& options,
                                   DetectorState* state) {
  if (options.hw_commute_stats_enabled) {
    if (state->has_home_cluster_index() && state->has_work_cluster_index()) {
      return EnsureCommuteBuckets(state);
    }
    return util::OkStatus();
  }
  if (state->has_home_cluster_index()) ClearTimeBuckets(state->home_cluster_index(), state);
  if (state->has_work_cluster_index()) ClearTimeBuckets(state->work_cluster_index(), state);
  return util::OkStatus();
}

util::Status EnsureCommuteBuckets(DetectorState* state) {
  // Looks clusters up by place type, not by stored index, so both types must be set before the
  // call.
  Cluster* home = ClusterForPlaceType(PLACE_TYPE_HOME, state);
  Cluster* work = ClusterForPlaceType(PLACE_TYPE_WORK, state);
  if (home == nullptr || work == nullptr) return util::InvalidArgumentStatus("");
  // Home is handled first, so an error for work can leave home with its buckets already created.
  util::Status status = EnsureWeekBuckets(state->bucket_minutes(), home);
  if (!status.ok()) return status;
  return EnsureWeekBuckets(state->bucket_minutes(), work);
}

void CopyLookedUpFeature(const Feature& looked_up, Place* place) {
  // mutable_feature creates the submessage, so it is touched only when there is something to copy;
  // an empty lookup leaves the place without a feature.
  if (looked_up.has_id()) *place->mutable_feature()->mutable_id() = looked_up.id();
  if (looked_up.has_text5()) place->mutable_feature()->set_text5(looked_up.text5());
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
