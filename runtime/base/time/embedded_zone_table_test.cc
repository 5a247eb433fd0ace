// A program that supplies the embedded zone table; it is consulted before
// the fallback.
#include <string>
#include <vector>

#include "base/time/zone_info_source.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace trelkadata_third_party_tz {
namespace {
// The arrays have no terminating zero, so their length comes only from the size stored in the
// table.
const unsigned char kFirst[] = {'a', 'b'};
const unsigned char kSecond[] = {'c', 'd', 'e'};
// Must stay sorted by name, because the factory looks entries up by binary search.
const ZoneInfoEntry kTable[] = {
    {"Test/First", kFirst, sizeof(kFirst), {}},
    {"Test/Second", kSecond, sizeof(kSecond), {}},
};
}  // namespace

// These three definitions sit outside the unnamed namespace because they need external linkage to
// satisfy the weak declarations in the header.
const ZoneInfoEntry* zoneinfo_embedded_create() { return kTable; }
size_t zoneinfo_embedded_size() { return 2; }
const char* zoneinfo_embedded_version() { return "2099z"; }

}  // namespace trelkadata_third_party_tz

namespace base_time {
namespace {

TEST(EmbeddedZoneTableTest, AnswersFromTheTableBeforeTheFallback) {
  std::vector<std::string> asked;
  // Records each name it is asked for and finds nothing, which shows both which lookups reach the
  // fallback and what happens after it fails.
  FallbackFactory fallback = [&](const std::string& name) -> std::unique_ptr<ZoneInfoSource> {
    asked.push_back(name);
    return nullptr;
  };
  testing::internal::CaptureStderr();
  std::unique_ptr<ZoneInfoSource> second = ZoneInfoSourceFactory("Test/Second", fallback);
  // Both "mem:" prefixes are removed before the table search.
  std::unique_ptr<ZoneInfoSource> prefixed = ZoneInfoSourceFactory("mem:mem:Test/First", fallback);
  std::unique_ptr<ZoneInfoSource> missing = ZoneInfoSourceFactory("mem:Test/Third", fallback);
  std::unique_ptr<ZoneInfoSource> critical =
      ZoneInfoSourceFactory("America/Los_Angeles", fallback);
  std::string written = testing::internal::GetCapturedStderr();

  ASSERT_NE(second, nullptr);
  char bytes[4] = {};
  // Asks for 4 bytes and gets the 3 that the entry holds.
  EXPECT_EQ(second->Read(bytes, sizeof(bytes)), 3u);
  EXPECT_EQ(std::string(bytes, 3), "cde");
  EXPECT_EQ(second->Version(), "2099z");
  ASSERT_NE(prefixed, nullptr);
  EXPECT_EQ(prefixed->Read(bytes, sizeof(bytes)), 2u);
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(critical, nullptr);
  // Names found in the table never reach the fallback. A missing one arrives with its "mem:"
  // prefix still on, and Los Angeles is asked for here before the built-in table supplies it.
  EXPECT_THAT(asked, testing::ElementsAre("mem:Test/Third", "America/Los_Angeles"));

  // The INFO line is written on the first use only.
  const std::string kLine = "zone_info_source.cc:76] RAW: Using embedded zoneinfo data\n";
  // The search resumes one character past the first match, so a second copy of the line would be
  // found. The first lookup in the process must happen while stderr is being captured.
  size_t first = written.find(kLine);
  ASSERT_NE(first, std::string::npos) << written;
  EXPECT_EQ(written.find(kLine, first + 1), std::string::npos);
}

}  // namespace
}  // namespace base_time
