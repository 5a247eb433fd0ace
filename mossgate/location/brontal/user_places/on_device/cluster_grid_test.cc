#include "location/brontal/user_places/on_device/cluster_grid.h"

#include <cstdint>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "location/brontal/user_places/on_device/clustering.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

// What the grid must find: the first centre closer than the radius.
int FirstWithinByScan(const google::protobuf::RepeatedPtrField<Cluster>& clusters,
                      const Location& point, int32_t radius_m) {
  for (int i = 0; i < clusters.size(); ++i) {
    if (DistanceMeters(clusters.Get(i).location(), point) < radius_m) return i;
  }
  return -1;
}

Location At(int64_t lat_e7, int64_t lng_e7) {
  Location location;
  location.set_latitude_e7(static_cast<int32_t>(lat_e7));
  location.set_longitude_e7(static_cast<int32_t>(lng_e7));
  return location;
}

// Points scattered within a few radii of a few spots, where the grid's
// cell edges, the poles and the date line are, plus a few centres no valid
// point can have.
class Scatter {
 public:
  Scatter(uint32_t seed, int32_t radius_m) : random_(seed), radius_m_(radius_m) {}

  Location Point(bool hostile_allowed) {
    static constexpr int64_t kSpots[][2] = {
        {473700000, 85400000},  {0, 0},          {899990000, 0},       {-899999999, 1234567},
        {800000000, 1799990000}, {-1000000, -1799999999}, {799990000, -1800000000}};
    if (hostile_allowed && std::uniform_int_distribution<int>(0, 40)(random_) == 0) {
      return At(std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(random_),
                std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(random_));
    }
    const auto& spot = kSpots[std::uniform_int_distribution<int>(0, 6)(random_)];
    // Up to three radii away, in degrees * 10^7 (a metre is about 90 units).
    const int64_t reach = 3 * int64_t{radius_m_ > 0 ? radius_m_ : 100} * 90;
    std::uniform_int_distribution<int64_t> offset(-reach, reach);
    const int64_t lat = std::clamp<int64_t>(spot[0] + offset(random_), -900000000, 900000000);
    int64_t lng = spot[1] + offset(random_) * (std::abs(spot[0]) > 800000000 ? 40 : 1);
    if (lng > 1800000000) lng -= 3600000000;
    if (lng < -1800000000) lng += 3600000000;
    return At(lat, lng);
  }

 private:
  std::mt19937 random_;
  int32_t radius_m_;
};

TEST(ClusterGridTest, FindsWhatAScanOfTheWholeListFinds) {
  for (int32_t radius_m : {175, 1, 3000, 50000, 60000, 0, -5}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE("radius " + std::to_string(radius_m) + " seed " + std::to_string(seed));
      Scatter scatter(seed, radius_m);
      google::protobuf::RepeatedPtrField<Cluster> clusters;
      for (int i = 0; i < 150; ++i) *clusters.Add()->mutable_location() = scatter.Point(true);
      clusters.Add();  // no location: at 0, 0
      ClusterGrid grid(clusters, radius_m);
      int found = 0;
      for (int q = 0; q < 600; ++q) {
        const Location point = scatter.Point(false);
        const int expected = FirstWithinByScan(clusters, point, radius_m);
        ASSERT_EQ(grid.FindFirstWithin(clusters, point), expected)
            << point.latitude_e7() << " " << point.longitude_e7();
        found += expected >= 0;
        // Grow the list as clustering does, now and then taking one back.
        if (expected < 0 && q % 3 == 0) {
          *clusters.Add()->mutable_location() = point;
          grid.Add(clusters.size() - 1, point);
          if (q % 9 == 0) {
            grid.RemoveLast(clusters.size() - 1, point);
            clusters.RemoveLast();
          }
        }
      }
      if (radius_m > 0) {
        EXPECT_GT(found, 0);
      }
    }
  }
}

}  // namespace
}  // namespace on_device
}  // namespace brontal
}  // namespace location
