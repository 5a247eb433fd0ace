/*
 * Turns a log statement into the line "<basename>:<line> <text>" and sends it to the platform log
 * and, with the tag in front, to standard error. Streamed values pass through the message's own
 * buffer into text_, which the destructor flushes. A FATAL flush ends in abort(), so control does
 * not come back from it.
 */
#include "base/log_message.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "velmora/log.h"

namespace base_logging {
namespace {

constexpr char kLogTag[] = "native";

const char* Basename(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Verbosity counts only when the severity gives no answer: 2 and up is verbose, 1 is debug, and 0
// or the default -1 is info.
int PlatformPriority(int severity, int verbosity) {
  switch (severity) {
    case WARNING: return VELMORA_LOG_WARN;
    case ERROR: return VELMORA_LOG_ERROR;
    case FATAL: return VELMORA_LOG_FATAL;
    default: break;
  }
  if (verbosity >= 2) return VELMORA_LOG_VERBOSE;
  if (verbosity == 1) return VELMORA_LOG_DEBUG;
  return VELMORA_LOG_INFO;
}

}  // namespace

int ClampSeverity(int severity) {
  if (severity < INFO) return INFO;
  if (severity > FATAL) return ERROR;
  return severity;
}

const char* SeverityName(int severity) {
  switch (severity) {
    case INFO: return "INFO";
    case WARNING: return "WARNING";
    case ERROR: return "ERROR";
    case FATAL: return "FATAL";
    default: return "UNKNOWN";
  }
}

void WriteToStderr(const char* text) {
  int saved_errno = errno;
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
  errno = saved_errno;
}

// There is no put area, so characters reach text_ at once and stay in order with strings that
// operator<< appends to text_ directly.
std::streamsize LogMessage::MessageStreamBuffer::xsputn(const char* s, std::streamsize n) {
  text_->append(s, static_cast<size_t>(n));
  return n;
}

LogMessage::MessageStreamBuffer::int_type LogMessage::MessageStreamBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    text_->push_back(traits_type::to_char_type(c));
  }
  // Any value other than eof tells the stream that the write succeeded.
  return 1;
}

// errno is saved first, before the allocation in the next initializer can change it.
LogMessage::LogMessage(const char* file, int line, int severity)
    : saved_errno_(errno),
      data_(new Data{file, Basename(file), line, ClampSeverity(severity), nullptr, 0, -1}),
      buffer_(&text_),
      stream_(&buffer_) {
  // Integers streamed after std::hex carry their prefix: 255 prints as 0xff.
  stream_.setf(std::ios_base::showbase);
}

LogMessage::~LogMessage() {
  Flush();
  delete data_;
  // Restored last, because the writes and the delete may change errno.
  errno = saved_errno_;
}

LogMessage& LogMessage::SetVerbosity(int level) {
  data_->verbosity = level < 0 ? 0 : level;
  return *this;
}

void LogMessage::SetSourceLocation(const char* file, int line) {
  data_->path = file;
  data_->basename = Basename(file);
  data_->line = line;
}

LogMessage& LogMessage::operator<<(const char* text) {
  stream_ << (text != nullptr ? text : "(null)");
  return *this;
}

LogMessage& LogMessage::operator<<(const std::string& text) {
  text_.append(text);
  return *this;
}

void LogMessage::Flush() {
  // Points into text_ without a copy, so it holds only until text_ changes.
  data_->message = text_.data();
  data_->message_size = text_.size();
  std::string line;
  // The 16 covers colon, blank, newline and the at most 11 characters of an int.
  line.reserve(strlen(data_->basename) + text_.size() + 16);
  line.append(data_->basename);
  line.push_back(':');
  line.append(std::to_string(data_->line));
  line.push_back(' ');
  line.append(data_->message, data_->message_size);
  line.push_back('\n');

  __velmora_log_write(PlatformPriority(data_->severity, data_->verbosity), kLogTag, line.c_str());
  std::string copy = std::string(kLogTag) + " : " + line;
  WriteToStderr(copy.c_str());

  if (data_->severity == FATAL) {
    __velmora_log_write(VELMORA_LOG_FATAL, kLogTag, "terminating.\n");
    abort();
  }
}

void LogMessage::FlushAndAbort() {
  Flush();  // aborts for FATAL
  abort();
}

FatalLogMessage::FatalLogMessage(const char* file, int line) : LogMessage(file, line, FATAL) {}

FatalLogMessage::FatalLogMessage(const char* file, int line, std::string* check_text)
    : LogMessage(file, line, FATAL) {
  stream() << "Check failed: " << *check_text << " ";
}

// Runs before the base destructor, which is never reached, so the line is written once.
FatalLogMessage::~FatalLogMessage() { FlushAndAbort(); }

void DieUnlessNonNull(const char* file, int line, const char* name) {
  // This location is replaced at once by the caller's. The destructor of message writes the line
  // and aborts at the closing brace, which keeps the [[noreturn]] promise.
  FatalLogMessage message("base/logging.cc", 1427);
  message.SetSourceLocation(file, line);
  message << "Check failed: '" << name << "' Must be non-null";
}

}  // namespace base_logging
