/*
 * Failure paths shared by StatusOr<T> for all T, kept out of the template: one replaces a refused
 * OK status by INTERNAL, the other logs a failed status and ends the process.
 */
#include "util/task/statusor.h"

#include <cstdlib>

#include "base/logging.h"
#include "util/task/canonical_errors.h"

namespace util {
namespace internal_statusor {
namespace {
// Logged with fixed line numbers, giving prefixes such as "statusor:15".
constexpr char kSourceFile[] = "util/task/statusor";
constexpr char kOkStatusText[] = "An OK status is not a valid constructor argument to StatusOr<T>";
}  // namespace

void HandleOkStatusArgument(Status* status) {
  LOG_AT(ERROR, kSourceFile, 15) << kOkStatusText;
  *status = InternalStatus(kOkStatusText);
}

void DieFetchingValue(const Status& status) {
  LOG_AT(FATAL, kSourceFile, 21) << "Attempting to fetch value instead of handling error "
                                 << status.ToString();
  std::abort();  // Not reached: a FATAL statement ends the process.
}

}  // namespace internal_statusor
}  // namespace util
