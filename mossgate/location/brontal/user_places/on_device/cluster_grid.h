#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CLUSTER_GRID_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CLUSTER_GRID_H_

#include <cstdint>
#include <vector>

#include "location/brontal/user_places/on_device/proto/detector.pb.h"

namespace location {
namespace brontal {
namespace on_device {

// Finds the first cluster, in list order, whose centre is closer than a
// radius to a point: the very cluster a scan of the whole list with
// DistanceMeters finds, but measuring only the centres in grid cells near
// the point.
//
// Cells are a latitude/longitude grid a little wider than the radius. A
// centre outside a point's neighbouring cells is provably farther than the
// radius (with a margin far above the rounding error of the distance), so
// skipping it never changes the answer. Centres above 80 degrees of
// latitude, where longitude says little, and centres outside the valid
// coordinate range are kept in one list that every search measures. Radii
// above 50 km, or not above 0, search the whole list.
//
// Invariant: every cluster of the list is indexed exactly once, in a cell
// or in the always-measured list, and each cell lists its clusters in
// increasing position.
class ClusterGrid {
 public:
  // Indexes the clusters of `clusters`, which must be the list searched later.
  ClusterGrid(const google::protobuf::RepeatedPtrField<Cluster>& clusters, int32_t radius_m);

  // Position of the first cluster closer than the radius to `point`, or -1.
  int FindFirstWithin(const google::protobuf::RepeatedPtrField<Cluster>& clusters,
                      const Location& point);

  // The cluster appended at position `index` (the list's new last one),
  // centred at `centre`; and the removal of that last cluster again.
  void Add(int index, const Location& centre);
  void RemoveLast(int index, const Location& centre);

  // Distances measured by FindFirstWithin so far.
  int64_t distance_evaluations() const { return distance_evaluations_; }

 private:
  // The occupied cells: open addressing over one vector, so that running
  // out of memory while growing leaves the table as it was.
  struct Cell {
    int64_t key;  // kEmpty or kErased when unused
    int first;
    int last;
  };
  static constexpr int64_t kEmpty = -1;
  static constexpr int64_t kErased = -2;
  Cell* FindCell(int64_t key);
  Cell* InsertCell(int64_t key, int index);
  void GrowCells(size_t capacity);

  // The cell of a centre, or -1 for the always-measured list.
  int64_t CellKey(const Location& centre) const;
  int64_t LatitudeCell(int64_t latitude_e7) const;
  int64_t LongitudeCell(int64_t longitude_e7) const;
  // Collects into candidates_ the clusters of cells covering latitudes
  // [lat_from, lat_to] and longitudes [lng_from, lng_to] (degrees * 10^7).
  void Collect(int64_t lat_from, int64_t lat_to, int64_t lng_from, int64_t lng_to);

  const int32_t radius_m_;
  bool whole_list_ = false;
  // Cell size and the reach of a search, in degrees * 10^7.
  int64_t cell_e7_ = 1;
  int64_t latitude_reach_e7_ = 0;
  double sin_half_reach_ = 0;  // sin of half the reach angle
  std::vector<Cell> cells_;  // a power of two long, at most half used
  size_t used_cells_ = 0;    // occupied or erased
  std::vector<int> next_;       // next cluster in the same cell, or -1
  std::vector<int> always_;     // measured by every search, increasing
  std::vector<int> candidates_;  // reused by each search
  int count_ = 0;
  int64_t distance_evaluations_ = 0;
};

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CLUSTER_GRID_H_
