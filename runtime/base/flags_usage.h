// File-name normalizer for Abseil's flags usage output.
#ifndef BASE_FLAGS_USAGE_H_
#define BASE_FLAGS_USAGE_H_

#include <string>

#include "absl/strings/string_view.h"

namespace base_flags {

// Keeps what follows the first "/trelka3/" (the source-tree root), then
// drops leading '/' characters: "x/trelka3/a/b" -> "a/b".
std::string NormalizeSourcePath(absl::string_view path);

}  // namespace base_flags

#endif  // BASE_FLAGS_USAGE_H_
