#include "location/brontal/user_places/on_device/state_limits.h"

#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/wire_format_lite.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

using google::protobuf::internal::WireFormatLite;

// DetectorState.clusters.
constexpr int kClustersField = 3;

}  // namespace

bool StoredStateWithinLimits(const uint8_t* bytes, size_t size) {
  if (size > kMaxStateBytes) return false;
  // Walks the top-level fields only, skipping each cluster's contents: no
  // allocation, one pass over the bytes.
  google::protobuf::io::CodedInputStream input(bytes, static_cast<int>(size));
  constexpr uint32_t kClusterTag =
      WireFormatLite::MakeTag(kClustersField, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
  int clusters = 0;
  while (const uint32_t tag = input.ReadTag()) {
    if (tag == kClusterTag && ++clusters > kMaxClusters) return false;
    if (!WireFormatLite::SkipField(&input, tag)) break;
  }
  return true;
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
