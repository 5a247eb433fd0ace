/*
 * Builds the text of a failed comparison, "expression (a vs. b)", by streaming the first value,
 * then the second, then calling NewString.
 */
#include "base/check_op.h"

namespace base_logging {

CheckOpTextBuilder::CheckOpTextBuilder(const char* expression)
    : stream_(new std::ostringstream) {
  *stream_ << expression << " (";
}

CheckOpTextBuilder::~CheckOpTextBuilder() { delete stream_; }

std::ostream* CheckOpTextBuilder::ForSecond() {
  *stream_ << " vs. ";
  return stream_;
}

std::string* CheckOpTextBuilder::NewString() {
  *stream_ << ")";
  // The caller owns the string, which outlives the builder and its stream.
  return new std::string(stream_->str());
}

// Null means that the pointers are equal; no text is built then.
std::string* CheckEqualPointers(const void* a, const void* b, const char* expression) {
  if (a == b) return nullptr;
  CheckOpTextBuilder builder(expression);
  *builder.ForFirst() << a;
  *builder.ForSecond() << b;
  return builder.NewString();
}

}  // namespace base_logging
