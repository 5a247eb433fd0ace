// One log statement: collects its text in a stream and, when the statement
// ends, writes one line to the platform log (tag "native") and a copy to
// standard error. Most code uses the macros of base/logging.h instead.
#ifndef BASE_LOG_MESSAGE_H_
#define BASE_LOG_MESSAGE_H_

#include <cstddef>
#include <ios>
#include <ostream>
#include <streambuf>
#include <string>

namespace base_logging {

// Severities. Any other value is clamped by ClampSeverity.
constexpr int INFO = 0;
constexpr int WARNING = 1;
constexpr int ERROR = 2;
constexpr int FATAL = 3;

// Below INFO counts as INFO, above FATAL as ERROR (so a stray value never
// ends the process).
int ClampSeverity(int severity);

// "INFO", "WARNING", "ERROR", "FATAL", else "UNKNOWN".
const char* SeverityName(int severity);

// One write(2) of the whole text to standard error; errno is preserved.
void WriteToStderr(const char* text);

class LogMessage {
 public:
  // `file` must outlive the statement (normally a literal); it is not copied.
  LogMessage(const char* file, int line, int severity);
  // Writes the line; for FATAL then aborts, otherwise restores errno.
  ~LogMessage();

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  // Marks a verbose statement of the given level (at least 0); the level
  // picks the platform priority of an INFO line.
  LogMessage& SetVerbosity(int level);

  // Replaces the source location printed in the line.
  void SetSourceLocation(const char* file, int line);

  std::ostream& stream() { return stream_; }

  template <typename T>
  LogMessage& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  // A null text prints "(null)".
  LogMessage& operator<<(const char* text);
  LogMessage& operator<<(char* text) { return *this << static_cast<const char*>(text); }
  LogMessage& operator<<(const std::string& text);
  LogMessage& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    manipulator(stream_);
    return *this;
  }
  LogMessage& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    manipulator(stream_);
    return *this;
  }

 protected:
  // Writes the line to both outputs; for FATAL adds "terminating.\n" and
  // aborts.
  void Flush();
  [[noreturn]] void FlushAndAbort();

 private:
  // Appends everything written to the statement's text.
  class MessageStreamBuffer : public std::streambuf {
   public:
    explicit MessageStreamBuffer(std::string* text) : text_(text) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

   private:
    std::string* text_;
  };

  struct Data {
    const char* path;
    const char* basename;  // points into path
    int line;
    int severity;  // already clamped
    const char* message;
    size_t message_size;
    int verbosity;  // -1 for an ordinary statement
  };

  int saved_errno_;
  Data* data_;
  std::string text_;
  MessageStreamBuffer buffer_;
  std::ostream stream_;
};

// A FATAL statement: writes its line and aborts; never returns.
class FatalLogMessage : public LogMessage {
 public:
  FatalLogMessage(const char* file, int line);
  // For a failed comparison check: the text begins "Check failed: ", then
  // *check_text, then a blank. The string is never freed (the process ends).
  FatalLogMessage(const char* file, int line, std::string* check_text);
  [[noreturn]] ~FatalLogMessage();
};

// Writes "Check failed: '<name>' Must be non-null" as FATAL for the caller's
// file and line, then aborts.
[[noreturn]] void DieUnlessNonNull(const char* file, int line, const char* name);

// Turns a whole streamed statement into void, for the conditional macros.
struct LogMessageVoidify {
  void operator&(LogMessage&) {}
};

}  // namespace base_logging

#endif  // BASE_LOG_MESSAGE_H_
