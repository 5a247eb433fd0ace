/*
 * Cuts a source path down to its part below the tree root.
 */
#include "base/flags_usage.h"

namespace base_flags {

std::string NormalizeSourcePath(absl::string_view path) {
  constexpr absl::string_view kRootMarker = "/trelka3/";
  size_t root = path.find(kRootMarker);
  if (root != absl::string_view::npos) path.remove_prefix(root + kRootMarker.size());
  size_t first = path.find_first_not_of('/');
  // Nothing or only slashes remain, as with "x/trelka3/".
  if (first == absl::string_view::npos) return std::string();
  path.remove_prefix(first);
  return std::string(path);
}

}  // namespace base_flags
