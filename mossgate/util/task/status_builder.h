#ifndef UTIL_TASK_STATUS_BUILDER_H_
#define UTIL_TASK_STATUS_BUILDER_H_

#include <memory>
#include <string>

#include "util/task/ostringstream.h"
#include "util/task/status.h"

namespace util {

// Attaches a source location and streamed text to a status, and optionally
// logs it when the status is taken out. A builder without streamed text or
// logging hands its status back unchanged and writes nothing.
class StatusBuilder {
 public:
  // How streamed text joins the status's own message.
  enum class JoinStyle : int { kAnnotate = 0, kAppend = 1, kPrepend = 2 };

  StatusBuilder(const Status& status, int line, const char* file);
  StatusBuilder(int code, int line, const char* file);
  StatusBuilder(const StatusBuilder&) = delete;
  StatusBuilder& operator=(const StatusBuilder&) = delete;
  StatusBuilder(StatusBuilder&&) noexcept;
  StatusBuilder& operator=(StatusBuilder&&) noexcept;
  ~StatusBuilder();

  // Ignored when the status is OK.
  template <typename T>
  StatusBuilder& operator<<(const T& value) {
    if (status_.ok()) return *this;
    EnsureExtension();
    extension_->stream << value;
    return *this;
  }

  // Log the status at `severity` (INFO 0 to FATAL 3) when it is taken out.
  StatusBuilder& Log(int severity);
  // Follow the logged line with a stack trace.
  StatusBuilder& EmitStackTrace();
  StatusBuilder& SetAppend();
  StatusBuilder& SetPrepend();

  // Joins the streamed text into the status and logs it if asked. The builder
  // is spent afterwards: its own status becomes UNKNOWN.
  Status CreateStatusAndLog();
  operator Status() { return CreateStatusAndLog(); }  // NOLINT: implicit by design

 private:
  struct Extension {
    Extension() : stream(&text) {}
    int log_mode = 0;  // 0 no logging, 1 log at `severity`.
    int severity = 0;
    std::string text;
    strings::OStringStream stream;
    bool with_stack_trace = false;
    JoinStyle join_style = JoinStyle::kAnnotate;
  };

  Extension& EnsureExtension();

  Status status_;
  int line_;
  const char* file_;
  std::unique_ptr<Extension> extension_;
};

// The builder behind RET_CHECK: INTERNAL, logged at ERROR with a stack trace,
// its text starting "RET_CHECK failure (file:line) condition ".
StatusBuilder MakeRetCheckBuilder(int line, const char* file, const char* condition);

}  // namespace util

// Returns an INTERNAL status (and logs it) from the enclosing function when
// `condition` is false. Further text may be streamed after it.
#define RET_CHECK_AT(condition, file, line) \
  while (!(condition)) return ::util::MakeRetCheckBuilder(line, file, #condition)
#define RET_CHECK(condition) RET_CHECK_AT(condition, __FILE__, __LINE__)

#endif  // UTIL_TASK_STATUS_BUILDER_H_
