/*
 * Checks two things: how the in-memory zone source moves through its bytes, and the order in which
 * the factory looks for a zone's data. The factory tests pass a fallback that records each name it
 * is asked for, so the name sent and the result returned can be checked apart. A lookup goes to
 * the fallback first and to the critical table when that gives null.
 */
#include "base/time/zone_info_source.h"

#include <cstring>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base_time {
namespace {

TEST(MemZoneInfoSourceTest, ReadsAndSkipsWithinItsBytes) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5};
  MemZoneInfoSource source(bytes, sizeof(bytes));
  unsigned char out[8] = {};
  EXPECT_EQ(source.Read(out, 2), 2u);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(source.Skip(1), 0);
  // Reading 2 bytes and skipping 1 leaves only 4 and 5, so a request for 8 returns 2 rather than
  // failing.
  EXPECT_EQ(source.Read(out, 8), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(source.Skip(100), 0);  // past the end: stays at the end
  EXPECT_EQ(source.Read(out, 1), 0u);
  EXPECT_EQ(source.Version(), "");
}

TEST(ZoneInfoSourceFactoryTest, CriticalTableHoldsVersionTwoDataForLosAngeles) {
  ASSERT_EQ(CriticalZoneTableSize(), 1u);
  const auto& entry = CriticalZoneTable()[0];
  EXPECT_STREQ(entry.name, "America/Los_Angeles");
  // A TZif header is 44 bytes long, so a larger entry holds more than a bare header.
  ASSERT_GT(entry.size, 44u);
  EXPECT_EQ(memcmp(entry.data, "TZif2", 5), 0);
}

TEST(ZoneInfoSourceFactoryTest, AsksTheFallbackFirstThenTheCriticalTable) {
  std::vector<std::string> asked;
  const unsigned char fallback_bytes[] = {'T', 'Z', 'i', 'f'};
  FallbackFactory fallback = [&](const std::string& name) -> std::unique_ptr<ZoneInfoSource> {
    asked.push_back(name);
    if (name == "Etc/GMT") return std::make_unique<MemZoneInfoSource>(fallback_bytes, 4);
    return nullptr;
  };
  // The fallback answers only to "Etc/GMT", so a result here means that the factory changed
  // "Etc/Unknown" to that name before asking.
  EXPECT_NE(ZoneInfoSourceFactory("Etc/Unknown", fallback), nullptr);
  EXPECT_NE(ZoneInfoSourceFactory("America/Los_Angeles", fallback), nullptr);
  EXPECT_NE(ZoneInfoSourceFactory("crit:America/Los_Angeles", fallback), nullptr);
  // The fallback sees the name with both prefixes on it. The table holds only the plain name, so
  // the match depends on removing "crit:" repeatedly.
  EXPECT_NE(ZoneInfoSourceFactory("crit:crit:America/Los_Angeles", fallback), nullptr);
  EXPECT_EQ(ZoneInfoSourceFactory("Europe/Paris", fallback), nullptr);
  // One letter short of the table's name: a comparison of leading characters alone would wrongly
  // match.
  EXPECT_EQ(ZoneInfoSourceFactory("America/Los_Angele", fallback), nullptr);
  EXPECT_THAT(asked, testing::ElementsAre("Etc/GMT", "America/Los_Angeles",
                                          "crit:America/Los_Angeles",
                                          "crit:crit:America/Los_Angeles", "Europe/Paris",
                                          "America/Los_Angele"));
}

TEST(ZoneInfoSourceFactoryTest, EmptyFallbackIsSkipped) {
  std::unique_ptr<ZoneInfoSource> source =
      ZoneInfoSourceFactory("America/Los_Angeles", FallbackFactory());
  ASSERT_NE(source, nullptr);
  char magic[5];
  ASSERT_EQ(source->Read(magic, 5), 5u);
  EXPECT_EQ(std::string(magic, 5), "TZif2");
  EXPECT_EQ(ZoneInfoSourceFactory("Europe/Paris", FallbackFactory()), nullptr);
}

}  // namespace
}  // namespace base_time
