#ifndef UTIL_TASK_STATUSOR_H_
#define UTIL_TASK_STATUSOR_H_

#include <optional>
#include <type_traits>
#include <utility>

#include "util/task/status.h"

namespace util {
namespace internal_statusor {

// Replaces an OK status (never a valid failure) by INTERNAL and logs the misuse.
void HandleOkStatusArgument(Status* status);
// Logs the failed status at FATAL and ends the process.
[[noreturn]] void DieFetchingValue(const Status& status);

}  // namespace internal_statusor

// Holds either a value or a non-OK status.
template <typename T>
class StatusOr {
 public:
  // An OK status is refused: the result then holds INTERNAL.
  StatusOr(const Status& status) : status_(status) {  // NOLINT: implicit by design
    if (status_.ok()) internal_statusor::HandleOkStatusArgument(&status_);
  }
  StatusOr(Status&& status) : status_(std::move(status)) {  // NOLINT
    if (status_.ok()) internal_statusor::HandleOkStatusArgument(&status_);
  }
  template <typename U = T,
            typename = std::enable_if_t<std::is_convertible<U&&, T>::value &&
                                        !std::is_same<std::decay_t<U>, Status>::value &&
                                        !std::is_same<std::decay_t<U>, StatusOr>::value>>
  StatusOr(U&& value) : value_(std::forward<U>(value)) {}  // NOLINT

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }

  // Fetching the value of a failed result ends the process.
  const T& value() const& {
    ValueCheck();
    return *value_;
  }
  T& value() & {
    ValueCheck();
    return *value_;
  }
  T&& value() && {
    ValueCheck();
    return std::move(*value_);
  }

 private:
  void ValueCheck() const {
    if (!status_.ok()) internal_statusor::DieFetchingValue(status_);
  }

  Status status_;
  std::optional<T> value_;
};

}  // namespace util

#endif  // UTIL_TASK_STATUSOR_H_
