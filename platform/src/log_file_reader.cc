/*
 * Reads a log capture file back into entries: each line is split at its first two tabs into
 * priority, tag and text, and the last two are unescaped after the split, so that restored tabs
 * cannot be taken for separators.
 */
#include <fstream>
#include <string>
#include <vector>

#include "velmora/testing/log_capture.h"

namespace velmora_testing {
namespace {

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the string has nothing to escape and is kept as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<LogEntry> ReadLogFile(const std::string& path) {
  std::vector<LogEntry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    // Lines with fewer than two tabs are not records and are skipped.
    if (t2 == std::string::npos) continue;
    entries.push_back(LogEntry{std::stoi(line.substr(0, t1)),
                               Unescape(line.substr(t1 + 1, t2 - t1 - 1)),
                               Unescape(line.substr(t2 + 1))});
  }
  return entries;
}

}  // namespace velmora_testing
