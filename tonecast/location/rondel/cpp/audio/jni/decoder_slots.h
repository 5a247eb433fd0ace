// The process-wide decoder slots Java addresses by handle: a table that
// grows on initialize and never shrinks, plus a separate default slot for
// handle -1.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_SLOTS_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_SLOTS_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "social/tandemry/audio/audio_modem_decoder.h"

namespace audio_jni {

// Largest handle an initialize accepts; growing the table further would let
// one call from Java claim gigabytes.
constexpr int kMaxDecoderHandle = 65535;

class DecoderSlots {
 public:
  static constexpr int kDefaultHandle = -1;

  // Grows the table to hold handle, stores decoder there and only then
  // deletes the decoder the slot held. Aborts on a negative handle other
  // than -1; handles above kMaxDecoderHandle must be refused beforehand.
  void Store(int handle, std::unique_ptr<AudioModemDecoder> decoder);
  // The slot's decoder, or null when the slot is empty. A handle at or
  // beyond the table's size, or negative other than -1, aborts the process.
  AudioModemDecoder* Get(int handle);
  // Empties the slot; the table keeps its size. Same handle rule as Get.
  void Release(int handle);

  size_t table_size() const { return table_.size(); }

 private:
  std::unique_ptr<AudioModemDecoder>& Slot(int handle);

  std::vector<std::unique_ptr<AudioModemDecoder>> table_;
  std::unique_ptr<AudioModemDecoder> default_slot_;
};

// The one table of the library, destroyed (every decoder deleted) when the
// library goes away.
DecoderSlots& ProcessDecoderSlots();

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_SLOTS_H_
