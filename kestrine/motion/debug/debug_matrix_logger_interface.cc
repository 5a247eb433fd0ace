/*
 * Joins prefix and suffix through a fixed buffer: snprintf cuts overlong names and terminates
 * them; a null suffix adds nothing.
 */
#include "motion/debug/debug_matrix_logger_interface.h"

#include <cstdio>

namespace motion {
namespace debug {

std::string FormatDebugName(const std::string& prefix, const char* suffix) {
  char buffer[kDebugNameBufferSize];
  std::snprintf(buffer, sizeof(buffer), "%s%s", prefix.c_str(), suffix ? suffix : "");
  return buffer;
}

}  // namespace debug
}  // namespace motion
