/*
 * Each helper wraps a message in a Status with one fixed error code; JByteArrayToProto uses the
 * INVALID_ARGUMENT one for null, refused or malformed input.
 */
#ifndef UTIL_TASK_CANONICAL_ERRORS_H_
#define UTIL_TASK_CANONICAL_ERRORS_H_

#include "absl/strings/string_view.h"
#include "util/task/status.h"

namespace util {

inline Status InvalidArgumentStatus(absl::string_view message) {
  return Status(error::INVALID_ARGUMENT, message);
}
inline Status InternalStatus(absl::string_view message) {
  return Status(error::INTERNAL, message);
}
inline Status UnknownStatus(absl::string_view message) {
  return Status(error::UNKNOWN, message);
}

}  // namespace util

#endif  // UTIL_TASK_CANONICAL_ERRORS_H_
