/*
 * Checks glob matching, the choice of level for a file, the parsing of the flag text and the
 * refresh of cached sites. Most checks resolve a new site through LevelFor, while others use
 * VLOG_IS_ON_AT, where each expansion keeps its own cached word. Patterns stay in the table after
 * a test ends, and the checks for unmatched files count on a global verbosity of 0.
 */
#include "base/vlog_is_on.h"

#include <cstring>
#include <string>

#include "base/logging.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace base_logging {
namespace {

// The pattern table lives for the whole process, so each test uses file
// names of its own.

// The level a fresh site resolves for `file`.
int LevelFor(const char* file) {
  // The initial word has generation bits 0 and no level, like a call site that has never run.
  std::atomic<int32_t> site{kVlogSiteInitial};
  int level = VlogSiteInit(&site, file);
  return level == kVlogLevelUnset ? vlog_internal::GlobalVerbosity() : level;
}

void SetGlobalVerbosity(int32_t level) {
  // Atomic to pair with the load in GlobalVerbosity. It leaves the generation alone, so cached
  // sites must pick up the new value by themselves.
  __atomic_store_n(&base_flags::FLAGS_log_verbosity, level, __ATOMIC_RELAXED);
}

TEST(VlogPatternMatchTest, Globs) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // '*' accepts an empty run but '?' needs a character. In "a*b*c" against "axxbyyc" the two stars
  // take "xx" and "yy"; without the final 'c' the pattern cannot finish.
  const Case cases[] = {
      {"abc", "abc", true},   {"abc", "ab", false},    {"ab", "abc", false},
      {"a?c", "abc", true},   {"a?c", "ac", false},    {"*", "", true},
      {"a*", "a", true},      {"*c", "abc", true},     {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false}, {"a**", "a", true},  {"", "", true},
      {"", "a", false},       {"?", "", false},        {"*x*", "abxcd", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VlogPatternMatch(c.pattern, strlen(c.pattern), c.name, strlen(c.name)), c.match)
        << c.pattern << " vs " << c.name;
  }
}

TEST(VmoduleTest, GlobalVerbosityAppliesWhereNoPatternMatches) {
  EXPECT_TRUE(VLOG_IS_ON_AT(0, "some/plain.cc"));
  EXPECT_FALSE(VLOG_IS_ON_AT(1, "some/plain.cc"));
  SetGlobalVerbosity(2);
  EXPECT_TRUE(VLOG_IS_ON_AT(1, "some/plain.cc"));
  EXPECT_TRUE(VLOG_IS_ON_AT(2, "some/plain.cc"));
  EXPECT_FALSE(VLOG_IS_ON_AT(3, "some/plain.cc"));
  // Later tests expect 0 for files that no pattern matches.
  SetGlobalVerbosity(0);
}

TEST(VmoduleTest, PatternsMatchStemOrPath) {
  ApplyVmoduleFlag("vmodule", "vfoo=2,audio/*/resampler=1");
  EXPECT_EQ(LevelFor("x/vfoo.cc"), 2);
  EXPECT_EQ(LevelFor("x/vfoo-inl.h"), 2);
  EXPECT_EQ(LevelFor("vfoo.pb.h"), 2);
  // A pattern without a wildcard must cover the whole stem, so "vfoo" does not reach "vfoobar".
  EXPECT_EQ(LevelFor("x/vfoobar.cc"), 0);
  EXPECT_EQ(LevelFor("audio/dsp/resampler.cc"), 1);
  EXPECT_EQ(LevelFor("audio/dsp/resampler-inl.h"), 1);
  EXPECT_EQ(LevelFor("resampler.cc"), 0);
  // A pattern with a slash is matched from the start of the path, so the extra leading "x/"
  // defeats it.
  EXPECT_EQ(LevelFor("x/audio/dsp/resampler.cc"), 0);
  // The older "vfoo" does not cover the text "vfoo*", so this becomes a new entry at the head and
  // lowers "vfoo" files from 2 to 1.
  ApplyVmoduleFlag("vmodule", "vfoo*=1");
  EXPECT_EQ(LevelFor("x/vfoo.cc"), 1);
  EXPECT_EQ(LevelFor("x/vfoo-inl.h"), 1);
  EXPECT_EQ(LevelFor("x/vfoobar.cc"), 1);
}

TEST(VmoduleTest, NewestMatchingPatternWins) {
  ApplyVmoduleFlag("vmodule", "qa*=1,qab=3");  // qab is covered: no entry
  EXPECT_EQ(LevelFor("qab.cc"), 1);
  ApplyVmoduleFlag("vmodule", "rab=3,ra*=1");  // both entries, ra* is newer
  EXPECT_EQ(LevelFor("rab.cc"), 1);
  EXPECT_EQ(SetVlogLevelForPattern("rab", 4), 1);  // ra* answers first
  // The "rab" entry now holds 4, but "ra*" is still nearer the head and decides.
  EXPECT_EQ(LevelFor("rab.cc"), 1);

  ApplyVmoduleFlag("vmodule", "sab=3");
  // An exact match is updated in place: the old level 3 is returned and 5 applies from then on.
  EXPECT_EQ(SetVlogLevelForPattern("sab", 5), 3);
  EXPECT_EQ(LevelFor("sab.cc"), 5);

  ApplyVmoduleFlag("vmodule", "wa*=1");
  EXPECT_EQ(SetVlogLevelForPattern("wabc", 4), 1);
  // "wa*" already covers "wabc", so the call added no entry and the level stays 1.
  EXPECT_EQ(LevelFor("wabc.cc"), 1);
  EXPECT_EQ(SetVlogLevelForPattern("unmatched_pattern", 2), 0);  // the global level
}

TEST(VmoduleTest, MalformedEntriesAreSkipped) {
  EXPECT_TRUE(ApplyVmoduleFlag("vmodule", "tx=abc,ty=1"));
  EXPECT_EQ(LevelFor("tx.cc"), 0);
  EXPECT_EQ(LevelFor("ty.cc"), 1);
  EXPECT_TRUE(ApplyVmoduleFlag("vmodule", "ux=1,"));
  EXPECT_EQ(LevelFor("ux.cc"), 1);
  // The blank before 2 is accepted, and "vw" has no '=' so parsing ends there.
  EXPECT_TRUE(ApplyVmoduleFlag("vmodule", "vz= 2,vw"));
  EXPECT_EQ(LevelFor("vz.cc"), 2);
  EXPECT_TRUE(ApplyVmoduleFlag("vmodule", "no level,vy=3"));  // pattern "no level,vy"
  EXPECT_EQ(LevelFor("vy.cc"), 0);
}

TEST(VmoduleTest, LevelsBeyondSixteenBitsSaturate) {
  // These resolve to 32767, -32767 and 32767. Had the negative one become -32768, it would count
  // as unset, and the global 0 would turn level 0 on.
  ApplyVmoduleFlag("vmodule", "bigv=100000,negv=-100000,hugev=99999999999");
  EXPECT_TRUE(VLOG_IS_ON_AT(30000, "bigv.cc"));
  EXPECT_FALSE(VLOG_IS_ON_AT(0, "negv.cc"));
  EXPECT_TRUE(VLOG_IS_ON_AT(32767, "hugev.cc"));
}

TEST(VmoduleTest, SitesSeeTableChanges) {
  // Calling one lambda reuses one site word, so the later results depend on a cached level being
  // noticed as stale.
  auto on = [] { return VLOG_IS_ON_AT(2, "cache/zcache.cc"); };  // one site
  EXPECT_FALSE(on());
  EXPECT_FALSE(on());
  SetVlogLevelForPattern("zcache", 2);
  EXPECT_TRUE(on());
  SetVlogLevelForPattern("zcache", 1);
  EXPECT_FALSE(on());
}

TEST(VmoduleTest, VerboseStatementsLogAtTheirPriorityOnlyWhenOn) {
  SetVlogLevelForPattern("vstmt", 2);
  velmora_testing::ScopedLogCapture capture;
  int formatted = 0;
  auto text = [&] {
    ++formatted;
    return "t";
  };
  for (int level = 0; level <= 3; ++level) VLOG_AT(level, "x/vstmt.cc", 5) << text();
  // Level 3 is off, so its operand is never evaluated: text() runs for 0, 1 and 2 only.
  EXPECT_EQ(formatted, 3);
  using velmora_testing::LogEntry;
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(LogEntry{4, "native", "vstmt.cc:5 t\n"},
                                   LogEntry{3, "native", "vstmt.cc:5 t\n"},
                                   LogEntry{2, "native", "vstmt.cc:5 t\n"}));
}

TEST(VmoduleTest, ReportsLevelChangesWhenItsOwnFileIsVerbose) {
  // The report is written as a raw log line to stderr, so it is captured there.
  testing::internal::CaptureStderr();
  SetVlogLevelForPattern("quiet_change", 1);
  // This call already reports itself, because the new level is in force before the check. The call
  // that sets 0 is silent for the same reason.
  SetVlogLevelForPattern("vlog_is_on", 1);
  SetVlogLevelForPattern("loud_change", 3);
  SetVlogLevelForPattern("vlog_is_on", 0);
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_THAT(written, testing::Not(testing::HasSubstr("quiet_change")));
  EXPECT_THAT(written, testing::HasSubstr("vlog_is_on.cc:203] RAW: Set VLOG level for \"vlog_is_on\" to 1\n"));
  EXPECT_THAT(written, testing::HasSubstr("vlog_is_on.cc:203] RAW: Set VLOG level for \"loud_change\" to 3\n"));
}

}  // namespace
}  // namespace base_logging
