// Test access to what the platform log stand-in writes.
//
// In process: install a hook that sees every entry. Across an abort: set the
// environment variable VELMORA_LOG_FILE to a path; each entry is appended to it
// with one unbuffered write, as "<priority>\t<tag>\t<text>\n" where the text
// has '\\' written as "\\\\", newline as "\\n" and tab as "\\t".
#ifndef VELMORA_TESTING_LOG_CAPTURE_H_
#define VELMORA_TESTING_LOG_CAPTURE_H_

#include "velmora/log.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VLogTestingHook)(int prio, const char* tag, const char* text, void* arg);

// Installs hook (null removes it). The hook runs on the logging thread.
VELMORA_API void VLogTesting_setHook(VLogTestingHook hook, void* arg);

#ifdef __cplusplus
}  // extern "C"

#include <string>
#include <vector>

namespace velmora_testing {

struct LogEntry {
  int priority;
  std::string tag;
  std::string text;
  bool operator==(const LogEntry& o) const {
    return priority == o.priority && tag == o.tag && text == o.text;
  }
};

// Collects every entry while alive. Not for concurrent captures.
class ScopedLogCapture {
 public:
  ScopedLogCapture() { VLogTesting_setHook(&ScopedLogCapture::Record, this); }
  ~ScopedLogCapture() { VLogTesting_setHook(nullptr, nullptr); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  const std::vector<LogEntry>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  static void Record(int prio, const char* tag, const char* text, void* arg) {
    static_cast<ScopedLogCapture*>(arg)->entries_.push_back(
        LogEntry{prio, tag ? tag : "", text ? text : ""});
  }
  std::vector<LogEntry> entries_;
};

// Reads the entries of a VELMORA_LOG_FILE capture file (empty when absent).
std::vector<LogEntry> ReadLogFile(const std::string& path);

}  // namespace velmora_testing
#endif

#endif  // VELMORA_TESTING_LOG_CAPTURE_H_
