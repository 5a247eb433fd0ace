/*
 * Narrows a nearest-in-list-order search to the clusters whose grid cells a search radius can
 * touch. Cells live in an open-addressing hash table, and the clusters of one cell form a linked
 * list through next_, which is indexed by list position. Add() and RemoveLast() must mirror the
 * changes at the end of the cluster list. FindFirstWithin() gathers candidates from the cells and
 * always_, puts them back in list order and measures them until one is close enough.
 */
#include "location/brontal/user_places/on_device/cluster_grid.h"

#include <algorithm>
#include <cmath>

#include "location/brontal/user_places/on_device/clustering.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kE7 = 10000000;
constexpr int64_t kMaxLatitudeE7 = 90 * kE7;
constexpr int64_t kMaxLongitudeE7 = 180 * kE7;
constexpr int64_t kPolarLatitudeE7 = 80 * kE7;
constexpr int32_t kMaxGridRadiusMeters = 50000;
// Reach beyond the radius: 1% and a metre, against a rounding error of the
// haversine distance below a micrometre at these scales.
constexpr double kReachFactor = 1.01;
constexpr double kReachExtraMeters = 1.0;

double E7ToRadians(int64_t value_e7) { return static_cast<double>(value_e7) * 1e-7 * (kPi / 180.0); }

// Rounds up and adds two units, so that floating-point error can widen a search but not shrink it.
int64_t RadiansToE7Up(double radians) {
  return static_cast<int64_t>(std::ceil(radians * (180.0 / kPi) * 1e7)) + 2;
}

bool InRange(const Location& point) {
  // Widened before abs(), which would overflow for the smallest 32-bit value.
  return std::abs(int64_t{point.latitude_e7()}) <= kMaxLatitudeE7 &&
         std::abs(int64_t{point.longitude_e7()}) <= kMaxLongitudeE7;
}

}  // namespace

ClusterGrid::ClusterGrid(const google::protobuf::RepeatedPtrField<Cluster>& clusters,
                         int32_t radius_m)
    : radius_m_(radius_m) {
  whole_list_ = radius_m <= 0 || radius_m > kMaxGridRadiusMeters;
  if (!whole_list_) {
    // A radius of 100 m is searched as 100 * 1.01 + 1 = 102 m.
    const double reach_angle = (radius_m * kReachFactor + kReachExtraMeters) / kEarthRadiusMeters;
    // A great circle between two points is at least their latitude apart.
    latitude_reach_e7_ = RadiansToE7Up(reach_angle);
    cell_e7_ = latitude_reach_e7_;
    sin_half_reach_ = std::sin(reach_angle / 2);
    // Leaves room for one cell per cluster at half load: 20 clusters need 42 slots and get 64.
    size_t capacity = 16;
    while (capacity < 2 * static_cast<size_t>(clusters.size()) + 2) capacity *= 2;
    GrowCells(capacity);
  }
  next_.reserve(clusters.size());
  for (int i = 0; i < clusters.size(); ++i) Add(i, clusters.Get(i).location());
}

namespace {

// The capacity must be a power of two for the mask to work. The shift drops the lowest product
// bits, which depend on only the lowest bits of the key.
size_t SlotOf(int64_t key, size_t capacity) {
  // Fibonacci hashing spreads neighbouring cells over the table.
  return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) &
         (capacity - 1);
}

}  // namespace

// Rehashes into a new table and leaves erased cells behind, which is why used_cells_ is counted
// afresh. Pointers to cells are invalid afterwards.
void ClusterGrid::GrowCells(size_t capacity) {
  std::vector<Cell> grown(capacity, Cell{kEmpty, -1, -1});
  for (const Cell& cell : cells_) {
    if (cell.key < 0) continue;
    size_t slot = SlotOf(cell.key, capacity);
    while (grown[slot].key != kEmpty) slot = (slot + 1) & (capacity - 1);
    grown[slot] = cell;
  }
  cells_.swap(grown);
  used_cells_ = 0;
  for (const Cell& cell : cells_) used_cells_ += cell.key != kEmpty;
}

// Probing passes over erased cells and stops at an empty one. At least half the table is empty, so
// the loop ends.
ClusterGrid::Cell* ClusterGrid::FindCell(int64_t key) {
  const size_t mask = cells_.size() - 1;
  for (size_t slot = SlotOf(key, cells_.size());; slot = (slot + 1) & mask) {
    if (cells_[slot].key == key) return &cells_[slot];
    if (cells_[slot].key == kEmpty) return nullptr;
  }
}

// The key must be absent, as no check is made for it. With 16 slots, the ninth used one doubles
// the table first; the mask is taken after that.
ClusterGrid::Cell* ClusterGrid::InsertCell(int64_t key, int index) {
  if (2 * (used_cells_ + 1) > cells_.size()) GrowCells(2 * cells_.size());
  const size_t mask = cells_.size() - 1;
  size_t slot = SlotOf(key, cells_.size());
  while (cells_[slot].key != kEmpty) slot = (slot + 1) & mask;
  cells_[slot] = Cell{key, index, index};
  ++used_cells_;
  return &cells_[slot];
}

// Shifting the range to start at zero keeps cell numbers non-negative and makes the division round
// down throughout.
int64_t ClusterGrid::LatitudeCell(int64_t latitude_e7) const {
  return (std::clamp(latitude_e7, -kMaxLatitudeE7, kMaxLatitudeE7) + kMaxLatitudeE7) / cell_e7_;
}

int64_t ClusterGrid::LongitudeCell(int64_t longitude_e7) const {
  return (std::clamp(longitude_e7, -kMaxLongitudeE7, kMaxLongitudeE7) + kMaxLongitudeE7) / cell_e7_;
}

// The longitude cell fits the low 32 bits even at a cell size of 1, as 360 degrees is 3.6e9 and
// 2^32 is about 4.29e9. Valid keys are therefore non-negative and distinct from the negative
// markers.
int64_t ClusterGrid::CellKey(const Location& centre) const {
  if (!InRange(centre) || std::abs(int64_t{centre.latitude_e7()}) > kPolarLatitudeE7) return -1;
  return (LatitudeCell(centre.latitude_e7()) << 32) | LongitudeCell(centre.longitude_e7());
}

// The index must equal the size of next_ before the call. Appending at the tail then keeps
// positions rising within a cell.
void ClusterGrid::Add(int index, const Location& centre) {
  ++count_;
  next_.push_back(-1);
  if (whole_list_) return;
  const int64_t key = CellKey(centre);
  if (key < 0) {
    always_.push_back(index);
    return;
  }
  if (Cell* cell = FindCell(key)) {
    next_[cell->last] = index;
    cell->last = index;
  } else {
    InsertCell(key, index);
  }
}

// The centre must be the one given to Add(), since the cell is found again from its coordinates.
void ClusterGrid::RemoveLast(int index, const Location& centre) {
  --count_;
  next_.pop_back();
  if (whole_list_) return;
  const int64_t key = CellKey(centre);
  if (key < 0) {
    always_.pop_back();
    return;
  }
  Cell* cell = FindCell(key);
  // Positions rise within a cell, so a first entry equal to the last index is the sole one. The
  // slot is marked erased and not empty, because an empty slot would cut off keys that were probed
  // past it.
  if (cell->first == index) {
    cell->key = kErased;  // still counted in used_cells_
    return;
  }
  // The last of its cell: find the one before it.
  int previous = cell->first;
  while (next_[previous] != index) previous = next_[previous];
  next_[previous] = -1;
  cell->last = previous;
}

// Bounds beyond the valid range are clamped to the edge cells, so callers may pass them unwrapped.
void ClusterGrid::Collect(int64_t lat_from, int64_t lat_to, int64_t lng_from, int64_t lng_to) {
  for (int64_t lat = LatitudeCell(lat_from); lat <= LatitudeCell(lat_to); ++lat) {
    for (int64_t lng = LongitudeCell(lng_from); lng <= LongitudeCell(lng_to); ++lng) {
      const Cell* cell = FindCell((lat << 32) | lng);
      if (cell == nullptr) continue;
      for (int i = cell->first; i >= 0; i = next_[i]) candidates_.push_back(i);
    }
  }
}

int ClusterGrid::FindFirstWithin(const google::protobuf::RepeatedPtrField<Cluster>& clusters,
                                 const Location& point) {
  if (radius_m_ <= 0) return -1;  // no distance is below it
  candidates_.clear();
  // Positions are already in list order here, so no sorting is needed.
  if (whole_list_ || !InRange(point)) {
    for (int i = 0; i < count_; ++i) candidates_.push_back(i);
  } else {
    candidates_.insert(candidates_.end(), always_.begin(), always_.end());
    const int64_t lat = point.latitude_e7();
    const int64_t lng = point.longitude_e7();
    const int64_t lat_from = lat - latitude_reach_e7_;
    const int64_t lat_to = lat + latitude_reach_e7_;
    // Centres in cells lie at most 80 degrees from the equator, so one within
    // reach lies at most this far: both cosines in the haversine are at least
    // the cosine of it, which bounds the longitude difference.
    const int64_t farthest = std::min(std::abs(lat) + latitude_reach_e7_,
                                      kPolarLatitudeE7 + latitude_reach_e7_);
    // Beyond this latitude no centre held in a cell can be within reach, which leaves just the
    // always_ list.
    if (std::abs(lat) <= kPolarLatitudeE7 + latitude_reach_e7_) {
      // Meridians converge towards the poles, so the reach in longitude grows: at 60 degrees the
      // cosine is 0.5 and it is about twice the reach in latitude.
      const double ratio = sin_half_reach_ / std::cos(E7ToRadians(farthest));
      const int64_t reach = RadiansToE7Up(2 * std::asin(std::min(ratio, 1.0)));
      if (ratio >= 1.0 || 2 * reach >= 2 * kMaxLongitudeE7) {
        Collect(lat_from, lat_to, -kMaxLongitudeE7, kMaxLongitudeE7);
      } else {
        // Longitudes wrap at 180 degrees.
        Collect(lat_from, lat_to, lng - reach, lng + reach);
        if (lng - reach < -kMaxLongitudeE7) {
          Collect(lat_from, lat_to, lng - reach + 2 * kMaxLongitudeE7, kMaxLongitudeE7);
        }
        // At 179.9995 degrees with a reach of 0.001, the range ends at 180.0005, so -180 to
        // -179.9995 is collected as well.
        if (lng + reach > kMaxLongitudeE7) {
          Collect(lat_from, lat_to, -kMaxLongitudeE7, lng + reach - 2 * kMaxLongitudeE7);
        }
      }
    }
    // Cells are visited by place, not by list position. If clusters 7 and 3 are both close enough,
    // sorting makes 3 the answer; removing duplicates avoids measuring one twice.
    std::sort(candidates_.begin(), candidates_.end());
    candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
  }
  for (int i : candidates_) {
    ++distance_evaluations_;
    // A centre at exactly the radius does not count.
    if (DistanceMeters(clusters.Get(i).location(), point) < radius_m_) return i;
  }
  return -1;
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
