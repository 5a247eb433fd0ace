// The arguments of Java's initialize calls, gathered into records, and the
// bounds beyond which a value would make the modem allocate without limit.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_ARGS_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_ARGS_H_

#include <vector>

namespace audio_jni {

// Highest sample rate, Hz, accepted for recordings, the modem and broadcasts.
constexpr float kMaxSampleRate = 384000.0f;
// Most interleaved channels of a recording.
constexpr int kMaxChannels = 32;
// Longest buffered signal a decoder may keep, s.
constexpr float kMaxBufferSeconds = 60.0f;
// Longest token, bytes (message plus CRC).
constexpr int kMaxTokenBytes = 1024;
// Most samples of all symbol waveforms of one modem together.
constexpr double kMaxWaveformSamples = 1 << 24;

// The spreading code and symbol waveforms, shared by decoder and encoder.
struct DsssCoderArgs {
  int number_of_taps = 7;                      // Shift-register length of the code.
  int code_number = 0;                         // Code of that length.
  float sample_rate = 44100.0f;                // Modem rate, Hz.
  int upsampling_factor = 15;                  // Samples per chip.
  float desired_carrier_frequency = 18500.0f;  // Hz.
  int bits_per_symbol = 4;                     // 1, 2, 4 or 8.
  int min_cycles_per_frame = 4;                // Tone cycles of symbol 0.
  int baseband_decimation_factor = 3;          // Modem rate / baseband rate.
  bool quadrature = false;                     // Tone and pedestal in quadrature.
};

struct DsssDecoderArgs {
  int token_bytes = 8;                         // T: message plus CRC bytes.
  bool add_checksum_symbol = false;
  bool use_designed_filter = false;
  DsssCoderArgs coder;
  float acquisition_window_duration = 0.175f;  // s.
  float broadcaster_threshold = 4.0f;          // Normalised score.
  int max_candidates_to_return = 2;
  float recording_sample_rate = 44100.0f;      // Hz.
  int num_channels = 1;
  float buffer_duration_factor = 3.0f;         // Buffer length in token lengths.
  bool use_flarewave = false;                  // Gate on the broadcaster detector.
};

struct DsssEncoderArgs {
  int token_bytes = 8;                         // T: message plus CRC bytes.
  bool add_checksum_symbol = false;
  bool high_pass_above_carrier = false;
  DsssCoderArgs coder;
  int broadcast_sample_rate = 44100;           // Hz.
  float start_transition_duration = 0.005f;    // s.
};

// The multi-tone modem, shared by decoder and encoder.
struct DtmfArgs {
  int bytes_in_token = 5;
  bool add_checksum_symbol = false;
  float sample_rate = 44100.0f;                // Hz.
  int baseband_decimation_factor = 16;
  float window_duration = 0.05f;               // s per symbol.
  int tones_per_symbol = 2;
  float attack = 0.0f;                         // s; the envelope's phases.
  float decay = 0.0f;
  float sustain = 0.05f;
  float release = 0.0f;
  float sustain_amplitude = 1.0f;              // In [0, 1].
  std::vector<float> tone_frequencies;         // Hz; empty keeps the default table.
};

struct DtmfDecoderArgs {
  DtmfArgs modem;
  int max_candidates_per_decode_token_call = 2;
  float recording_sample_rate = 44100.0f;      // Hz.
  int num_channels = 1;
  float buffer_duration_factor = 3.0f;         // Buffer length in token lengths.
};

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_ARGS_H_
