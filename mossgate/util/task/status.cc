/*
 * Packs a status into the single word rep_ and unpacks it again: an even word carries the code
 * itself, an odd one leads to a heap record that copies share. The constructor picks the form, and
 * the accessors, copying and Unref() test the low bit before touching a record. Printing and
 * comparing build on the accessors, so both forms behave alike.
 */
#include "util/task/status.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace util {
namespace {

class GenericSpace final : public ErrorSpace {
 public:
  const char* SpaceName() const override { return "generic"; }

  std::string CodeName(int code) const override {
    static const char* const kNames[] = {
        "OK",
        "CANCELLED",
        "UNKNOWN",
        "INVALID_ARGUMENT",
        "DEADLINE_EXCEEDED",
        "NOT_FOUND",
        "ALREADY_EXISTS",
        "PERMISSION_DENIED",
        "RESOURCE_EXHAUSTED",
        "FAILED_PRECONDITION",
        "ABORTED",
        "OUT_OF_RANGE",
        "UNIMPLEMENTED",
        "INTERNAL",
        "UNAVAILABLE",
        "DATA_LOSS",
        "UNAUTHENTICATED",
    };
    if (code >= 0 && code < static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) {
      return kNames[code];
    }
    // 20 is an older spelling of UNKNOWN that stored statuses still carry.
    if (code == 20) return "UNKNOWN";
    // Enough for the longest int, "-2147483648": 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", code);
    return text;
  }
};

}  // namespace

const ErrorSpace& GenericErrorSpace() {
  // Never deleted, so it stays usable during static destruction. operator== compares this address,
  // so there must be just one instance.
  static const GenericSpace* const space = new GenericSpace();
  return *space;
}

struct Status::Record {
  std::atomic<int32_t> ref_count;
  int32_t code;
  const ErrorSpace* space;
  std::string message;
};

bool Status::FitsInline(int code) {
  // On 32-bit targets 2^30 is one above INTPTR_MAX / 2 and needs a record, while -2^30 just fits;
  // with 64 bits each int fits.
  const intptr_t value = code;
  return value >= INTPTR_MIN / 2 && value <= INTPTR_MAX / 2;
}

uintptr_t Status::InlineRep(int code) {
  // Shifts as unsigned because left-shifting a negative signed value can be undefined; code()
  // shifts back as signed, so -7 comes out as -7.
  return static_cast<uintptr_t>(static_cast<intptr_t>(code)) << 1;
}

Status::Status(int code, absl::string_view message) {
  if (code == 0) {
    rep_ = 0;
  } else if (message.empty() && FitsInline(code)) {
    rep_ = InlineRep(code);
  } else {
    // The count starts at 1 for this status. The record's address is aligned and so even, which
    // lets adding 1 set the tag bit.
    Record* record = new Record{{1}, code, &GenericErrorSpace(), std::string(message)};
    rep_ = reinterpret_cast<uintptr_t>(record) + 1;
  }
}

Status::Status(const Status& other) : rep_(other.rep_) {
  if (!IsInline(rep_)) {
    // Relaxed is enough: other already holds a reference, so the record can't go away during the
    // copy.
    const_cast<Record*>(record())->ref_count.fetch_add(1, std::memory_order_relaxed);
  }
}

Status::Status(Status&& other) noexcept : rep_(other.rep_) {
  other.rep_ = InlineRep(error::INTERNAL);
}

Status& Status::operator=(const Status& other) {
  if (this != &other) {
    Status copy(other);
    std::swap(rep_, copy.rep_);
  }
  return *this;
}

Status& Status::operator=(Status&& other) noexcept {
  if (this != &other) {
    // Without the self-check above, this could delete the very record that rep_ is about to take
    // over.
    Unref();
    rep_ = other.rep_;
    other.rep_ = InlineRep(error::INTERNAL);
  }
  return *this;
}

Status::~Status() { Unref(); }

void Status::Unref() {
  if (IsInline(rep_)) return;
  Record* rec = const_cast<Record*>(record());
  // acq_rel makes the other owners' earlier accesses happen before the last owner's delete.
  if (rec->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rec;
  rep_ = 0;
}

const Status::Record* Status::record() const {
  return reinterpret_cast<const Record*>(rep_ - 1);
}

int Status::code() const {
  if (IsInline(rep_)) return static_cast<int>(static_cast<intptr_t>(rep_) >> 1);
  return record()->code;
}

const ErrorSpace* Status::error_space() const {
  if (IsInline(rep_)) return &GenericErrorSpace();
  return record()->space;
}

absl::string_view Status::message() const {
  if (IsInline(rep_)) return absl::string_view();
  return record()->message;
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  const ErrorSpace* space = error_space();
  std::string text = space->SpaceName();
  text += "::";
  text += space->CodeName(code());
  text += ": ";
  text.append(message().data(), message().size());
  return text;
}

bool Status::operator==(const Status& other) const {
  if (rep_ == other.rep_) return true;
  return code() == other.code() && error_space() == other.error_space() &&
         message() == other.message();
}

std::ostream& operator<<(std::ostream& os, const Status& status) {
  return os << status.ToString();
}

}  // namespace util
