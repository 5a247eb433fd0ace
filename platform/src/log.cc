/*
 * Sends each log entry to up to three places in turn: standard error, the file named by
 * VELMORA_LOG_FILE, and a hook that tests can install. The formatting calls build their text in a
 * fixed buffer and pass it to __velmora_log_write, which turns null arguments into empty strings.
 * The capture file holds one escaped, tab-separated record per line, which ReadLogFile turns back
 * into entries.
 */
#include "velmora/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "velmora/testing/log_capture.h"

namespace {

std::mutex g_hook_mutex;
VLogTestingHook g_hook = nullptr;
void* g_hook_arg = nullptr;

char PriorityLetter(int prio) {
  static const char kLetters[] = "?DVDIWEF";
  return (prio >= 0 && prio <= 7) ? kLetters[prio] : '?';
}

// Leaves raw tabs and newlines to mean only field and record ends. Backslash is doubled too, or a
// literal backslash followed by n would read back as a newline.
std::string EscapeForFile(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += *p;
    }
  }
  return out;
}

// One write per entry with O_APPEND, so entries of an aborting process and of
// concurrent threads arrive whole.
void AppendToCaptureFile(int prio, const char* tag, const char* text) {
  const char* path = getenv("VELMORA_LOG_FILE");
  if (path == nullptr || *path == '\0') return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string record = std::to_string(prio) + "\t" + EscapeForFile(tag) + "\t" +
                       EscapeForFile(text) + "\n";
  ssize_t ignored = write(fd, record.data(), record.size());
  (void)ignored;
  close(fd);
}

// Like a log viewer's filter: VELMORA_LOG_STDERR_MIN_PRIORITY hides the echo of
// lower priorities on standard error (the capture file and hook still see all).
bool EchoedToStderr(int prio) {
  // Unset echoes everything; "5" echoes priorities 5 and up and hides 4.
  const char* min = getenv("VELMORA_LOG_STDERR_MIN_PRIORITY");
  return min == nullptr || prio >= atoi(min);
}

void WriteToStderr(int prio, const char* tag, const char* text) {
  if (!EchoedToStderr(prio)) return;
  std::string line = std::string(1, PriorityLetter(prio)) + "/" + tag + ": " + text;
  if (line.empty() || line.back() != '\n') line += '\n';
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
}

}  // namespace

extern "C" {

void VLogTesting_setHook(VLogTestingHook hook, void* arg) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_hook = hook;
  g_hook_arg = arg;
}

int __velmora_log_write(int prio, const char* tag, const char* text) {
  // The output calls below can change errno, so it is saved first and put back last; logging
  // between a failed call and its errno check is then harmless.
  int saved_errno = errno;
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  WriteToStderr(prio, tag, text);
  AppendToCaptureFile(prio, tag, text);
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    // Runs with g_hook_mutex held, so the old hook is no longer running once VLogTesting_setHook
    // returns. A hook must not log or set a hook itself, because the mutex is not recursive.
    if (g_hook != nullptr) g_hook(prio, tag, text, g_hook_arg);
  }
  errno = saved_errno;
  return static_cast<int>(strlen(text));
}

int __velmora_log_print(int prio, const char* tag, const char* fmt, ...) {
  char buffer[1024] = "";
  if (fmt != nullptr) {
    va_list args;
    va_start(args, fmt);
    // Text longer than 1023 characters is cut and still null-terminated.
    vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
  }
  return __velmora_log_write(prio, tag, buffer);
}

void __velmora_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
  char buffer[1024];
  if (fmt != nullptr) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
  } else {
    snprintf(buffer, sizeof(buffer), "assertion failed: %s", cond ? cond : "");
  }
  // Has to come before abort(), which does not return.
  __velmora_log_write(VELMORA_LOG_FATAL, tag, buffer);
  abort();
}

}  // extern "C"
