#include "location/rondel/cpp/audio/jni/decoder_slots.h"

#include <cstdlib>
#include <utility>

namespace audio_jni {

std::unique_ptr<AudioModemDecoder>& DecoderSlots::Slot(int handle) {
  if (handle == kDefaultHandle) return default_slot_;
  // Java never passes anything else; a stray handle ends the process
  // without a message rather than touch memory outside the table.
  if (handle < 0 || static_cast<size_t>(handle) >= table_.size()) std::abort();
  return table_[static_cast<size_t>(handle)];
}

void DecoderSlots::Store(int handle, std::unique_ptr<AudioModemDecoder> decoder) {
  if (handle >= 0 && static_cast<size_t>(handle) >= table_.size()) {
    table_.resize(static_cast<size_t>(handle) + 1);
  }
  std::unique_ptr<AudioModemDecoder> previous = std::move(Slot(handle));
  Slot(handle) = std::move(decoder);
  previous.reset();
}

AudioModemDecoder* DecoderSlots::Get(int handle) { return Slot(handle).get(); }

void DecoderSlots::Release(int handle) { Slot(handle).reset(); }

DecoderSlots& ProcessDecoderSlots() {
  static DecoderSlots slots;
  return slots;
}

}  // namespace audio_jni
