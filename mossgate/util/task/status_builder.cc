/*
 * Gathers text and logging options around a status and turns them into a final status on request.
 * Both live in an extension created on first use, which an OK status never gets, so the success
 * path does no extra allocation. When there is an extension, CreateStatusAndLog() joins the text,
 * logs if asked and then empties the builder.
 */
#include "util/task/status_builder.h"

#include <utility>

#include "base/logging.h"
#include "util/task/stack_trace_text.h"

namespace util {
namespace {

void LogStatusText(const char* file, int line, int severity, const std::string& text) {
  // The statement clamps an out-of-range severity itself.
  base_logging::LogMessage(file, line, severity) << text;
}

}  // namespace

StatusBuilder::StatusBuilder(const Status& status, int line, const char* file)
    : status_(status), line_(line), file_(file) {}

StatusBuilder::StatusBuilder(int code, int line, const char* file)
    : status_(code, ""), line_(line), file_(file) {}

// The extension keeps its heap address when the builder moves, so its stream's pointer to text
// remains valid.
StatusBuilder::StatusBuilder(StatusBuilder&&) noexcept = default;
StatusBuilder& StatusBuilder::operator=(StatusBuilder&&) noexcept = default;
StatusBuilder::~StatusBuilder() = default;

StatusBuilder::Extension& StatusBuilder::EnsureExtension() {
  if (!extension_) extension_ = std::make_unique<Extension>();
  return *extension_;
}

StatusBuilder& StatusBuilder::Log(int severity) {
  if (status_.ok()) return *this;
  Extension& ext = EnsureExtension();
  ext.log_mode = 1;
  ext.severity = severity;
  return *this;
}

StatusBuilder& StatusBuilder::EmitStackTrace() {
  if (status_.ok()) return *this;
  EnsureExtension().with_stack_trace = true;
  return *this;
}

StatusBuilder& StatusBuilder::SetAppend() {
  if (status_.ok()) return *this;
  EnsureExtension().join_style = JoinStyle::kAppend;
  return *this;
}

StatusBuilder& StatusBuilder::SetPrepend() {
  if (status_.ok()) return *this;
  EnsureExtension().join_style = JoinStyle::kPrepend;
  return *this;
}

Status StatusBuilder::CreateStatusAndLog() {
  if (!extension_) return status_;

  Status result = status_;
  const std::string& text = extension_->text;
  if (!text.empty()) {
    std::string message(result.message());
    switch (extension_->join_style) {
      case JoinStyle::kAnnotate:
        // "base" and "more" give "base; more"; an empty own message gives just "more", with no
        // leading separator.
        message = message.empty() ? text : message + "; " + text;
        break;
      case JoinStyle::kAppend:
        message += text;
        break;
      case JoinStyle::kPrepend:
        message = text + message;
        break;
    }
    result = Status(result.code(), message);
  }

  if (extension_->log_mode == 1) {
    std::string line = result.ToString();
    if (extension_->with_stack_trace) {
      line += "\n";
      line += base_logging::StackTraceText();
    }
    LogStatusText(file_, line_, extension_->severity, line);
  }

  // A later call finds UNKNOWN and no extension, so it neither repeats the text nor logs again.
  // The reset comes last because text refers into the extension.
  status_ = Status(error::UNKNOWN, "");
  extension_.reset();
  return result;
}

StatusBuilder MakeRetCheckBuilder(int line, const char* file, const char* condition) {
  StatusBuilder builder(error::INTERNAL, line, file);
  // Severity 2 is ERROR. Both calls take effect because the INTERNAL status is not OK.
  builder.Log(2).EmitStackTrace();
  builder << "RET_CHECK failure (" << file << ":" << line << ") " << condition << " ";
  return builder;
}

}  // namespace util
