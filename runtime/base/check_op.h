// Comparison helpers behind CHECK_EQ and friends: each yields null when the
// comparison holds, else a heap string "<expression> (<a> vs. <b>)" that the
// failing check hands to base_logging::FatalLogMessage.
#ifndef BASE_CHECK_OP_H_
#define BASE_CHECK_OP_H_

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace base_logging {

// Builds the text of a failed comparison. The stream has default formatting.
class CheckOpTextBuilder {
 public:
  // Starts the text with the expression and " (", ready for the first value.
  explicit CheckOpTextBuilder(const char* expression);
  ~CheckOpTextBuilder();
  CheckOpTextBuilder(const CheckOpTextBuilder&) = delete;
  CheckOpTextBuilder& operator=(const CheckOpTextBuilder&) = delete;

  std::ostream* ForFirst() { return stream_; }
  // Writes " vs. " and returns the stream for the second value.
  std::ostream* ForSecond();
  // Writes ")" and returns the whole text; the caller owns it.
  std::string* NewString();

 private:
  std::ostringstream* stream_;
};

// The pointer instance of CHECK_EQ: both values print as untyped pointers.
std::string* CheckEqualPointers(const void* a, const void* b, const char* expression);

namespace check_internal {

template <typename T>
constexpr bool kIsPointerLike =
    std::is_pointer_v<std::decay_t<T>> || std::is_null_pointer_v<std::decay_t<T>>;

template <typename T>
constexpr bool kIsPlainInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Compares integers of mixed signedness by value (-1 < 0u), so a check never
// passes or fails because of an implicit conversion.
enum class Op { kEq, kNe, kLt, kLe, kGt, kGe };

template <Op op, typename A, typename B>
constexpr bool Compare(const A& a, const B& b) {
  if constexpr (kIsPlainInteger<A> && kIsPlainInteger<B> &&
                std::is_signed_v<A> != std::is_signed_v<B>) {
    using UA = std::make_unsigned_t<A>;
    using UB = std::make_unsigned_t<B>;
    int sign = 0;  // -1: a < b, 0: equal, 1: a > b
    if constexpr (std::is_signed_v<A>) {
      if (a < 0) {
        sign = -1;
      } else {
        sign = static_cast<UA>(a) < b ? -1 : (static_cast<UA>(a) == b ? 0 : 1);
      }
    } else {
      if (b < 0) {
        sign = 1;
      } else {
        sign = a < static_cast<UB>(b) ? -1 : (a == static_cast<UB>(b) ? 0 : 1);
      }
    }
    switch (op) {
      case Op::kEq: return sign == 0;
      case Op::kNe: return sign != 0;
      case Op::kLt: return sign < 0;
      case Op::kLe: return sign <= 0;
      case Op::kGt: return sign > 0;
      case Op::kGe: return sign >= 0;
    }
    return false;
  } else {
    switch (op) {
      case Op::kEq: return a == b;
      case Op::kNe: return a != b;
      case Op::kLt: return a < b;
      case Op::kLe: return a <= b;
      case Op::kGt: return a > b;
      case Op::kGe: return a >= b;
    }
    return false;
  }
}

template <typename T>
void WriteValue(std::ostream* out, const T& value) {
  if constexpr (kIsPointerLike<T>) {
    *out << static_cast<const void*>(value);
  } else {
    *out << value;
  }
}

template <typename A, typename B>
std::string* MakeCheckOpString(const A& a, const B& b, const char* expression) {
  CheckOpTextBuilder builder(expression);
  WriteValue(builder.ForFirst(), a);
  WriteValue(builder.ForSecond(), b);
  return builder.NewString();
}

template <Op op, typename A, typename B>
std::string* CheckOp(const A& a, const B& b, const char* expression) {
  if constexpr (op == Op::kEq && kIsPointerLike<A> && kIsPointerLike<B>) {
    return CheckEqualPointers(static_cast<const void*>(a), static_cast<const void*>(b),
                              expression);
  } else {
    if (__builtin_expect(Compare<op>(a, b), 1)) return nullptr;
    return MakeCheckOpString(a, b, expression);
  }
}

}  // namespace check_internal

template <typename A, typename B>
std::string* CheckEQImpl(const A& a, const B& b, const char* e) {
  return check_internal::CheckOp<check_internal::Op::kEq>(a, b, e);
}
template <typename A, typename B>
std::string* CheckNEImpl(const A& a, const B& b, const char* e) {
  return check_internal::CheckOp<check_internal::Op::kNe>(a, b, e);
}
template <typename A, typename B>
std::string* CheckLTImpl(const A& a, const B& b, const char* e) {
  return check_internal::CheckOp<check_internal::Op::kLt>(a, b, e);
}
template <typename A, typename B>
std::string* CheckLEImpl(const A& a, const B& b, const char* e) {
  return check_internal::CheckOp<check_internal::Op::kLe>(a, b, e);
}
template <typename A, typename B>
std::string* CheckGTImpl(const A& a, const B& b, const char* e) {
  return check_internal::CheckOp<check_internal::Op::kGt>(a, b, e);
}
template <typename A, typename B>
std::string* CheckGEImpl(const A& a, const B& b, const char* e) {
  return check_internal::CheckOp<check_internal::Op::kGe>(a, b, e);
}

}  // namespace base_logging

#endif  // BASE_CHECK_OP_H_
