#ifndef UTIL_TASK_STATUS_H_
#define UTIL_TASK_STATUS_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "absl/strings/string_view.h"

namespace util {

// Canonical error codes.
namespace error {
enum Code : int {
  OK = 0,
  CANCELLED = 1,
  UNKNOWN = 2,
  INVALID_ARGUMENT = 3,
  DEADLINE_EXCEEDED = 4,
  NOT_FOUND = 5,
  ALREADY_EXISTS = 6,
  PERMISSION_DENIED = 7,
  RESOURCE_EXHAUSTED = 8,
  FAILED_PRECONDITION = 9,
  ABORTED = 10,
  OUT_OF_RANGE = 11,
  UNIMPLEMENTED = 12,
  INTERNAL = 13,
  UNAVAILABLE = 14,
  DATA_LOSS = 15,
  UNAUTHENTICATED = 16,
};
}  // namespace error

// Names the codes of one family of statuses.
class ErrorSpace {
 public:
  virtual ~ErrorSpace() = default;
  virtual const char* SpaceName() const = 0;
  virtual std::string CodeName(int code) const = 0;
};

// The space of every status built from a bare code.
const ErrorSpace& GenericErrorSpace();

// OK, or an error code with an optional message.
//
// The whole value is one machine word: 0 is OK, an even word is a code
// without message (code << 1), and an odd word points (plus one) at a shared,
// reference-counted record holding code, space and message. Copies share the
// record; a moved-from status is INTERNAL without message. A code is kept in
// the word only when it survives the shift (every canonical code does; on
// 32-bit targets codes beyond +-2^30 do not): the others go to a record even
// without message, so code() always returns what was given.
class Status {
 public:
  Status() : rep_(0) {}
  // Code 0 gives OK whatever the message.
  Status(int code, absl::string_view message);

  Status(const Status& other);
  Status(Status&& other) noexcept;
  Status& operator=(const Status& other);
  Status& operator=(Status&& other) noexcept;
  ~Status();

  bool ok() const { return rep_ == 0; }
  int code() const;
  const ErrorSpace* error_space() const;
  // Empty for OK and for statuses without message.
  absl::string_view message() const;

  // "OK", or space name, "::", code name, ": " and the message.
  std::string ToString() const;

  bool operator==(const Status& other) const;
  bool operator!=(const Status& other) const { return !(*this == other); }

 private:
  struct Record;
  static bool IsInline(uintptr_t rep) { return (rep & 1) == 0; }
  static bool FitsInline(int code);
  static uintptr_t InlineRep(int code);
  const Record* record() const;
  void Unref();

  uintptr_t rep_;
};

inline Status OkStatus() { return Status(); }

std::ostream& operator<<(std::ostream& os, const Status& status);

}  // namespace util

#endif  // UTIL_TASK_STATUS_H_
