#ifndef AUDIO_CORVALINK_TESTING_SIMULATED_CHANNEL_H_
#define AUDIO_CORVALINK_TESTING_SIMULATED_CHANNEL_H_

#include <cstdint>
#include <vector>

namespace audio_corvalink_testing {

// What happens to a played token between speaker and microphone.
struct SimulatedChannelParams {
  // Silence before the token, samples at the recording rate. Default 16000.
  int leading_samples = 16000;
  // Silence after the token, samples at the recording rate. Default 8000.
  int trailing_samples = 8000;
  // Recording clock / playback clock; 1.0005 records 5 extra samples in
  // every 10000 (the token is stretched and its carrier lowered). Default 1.
  double clock_ratio = 1.0;
  // Gain of each recorded channel; their count is the channel count.
  // Default one channel at 1.0.
  std::vector<float> channel_gains = {1.0f};
  // Signal-to-noise ratio per channel over the token, full band (0 to half
  // the rate), dB; independent white Gaussian noise per channel. Infinity
  // adds none. Default infinity.
  double snr_db = 1.0 / 0.0;
  // Seed of the noise. Default 1.
  uint32_t seed = 1;
};

// Interleaved recorded samples of `played` (mono, at its own rate) through
// the channel.
std::vector<float> SimulateChannel(const std::vector<float>& played,
                                   const SimulatedChannelParams& params);

// Interleaved stereo `recording` cut into blocks of uneven frame counts
// (4800, 3001, 9600, 211, 150000, 4800, repeated), one of them longer than
// any decoder buffer, as an app's reads may come.
std::vector<std::vector<float>> UnevenStereoBlocks(const std::vector<float>& recording);

// Gaussian white noise of the given standard deviation.
std::vector<float> WhiteNoise(int size, float stddev, uint32_t seed);

}  // namespace audio_corvalink_testing

#endif  // AUDIO_CORVALINK_TESTING_SIMULATED_CHANNEL_H_
