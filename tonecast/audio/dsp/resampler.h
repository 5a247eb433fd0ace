// Streaming sample-rate converters.
#ifndef AUDIO_DSP_RESAMPLER_H_
#define AUDIO_DSP_RESAMPLER_H_

#include <vector>

namespace audio_dsp {

template <typename T>
class Resampler {
 public:
  virtual ~Resampler() = default;

  // Forgets all buffered input.
  virtual void Reset() = 0;
  virtual bool Valid() const = 0;
  // Replaces *output with the samples that this block of input completes.
  virtual void ProcessSamples(const std::vector<T>& input, std::vector<T>* output) = 0;
  // Replaces *output with the samples that the trailing filter length of
  // zeros completes, draining what is buffered.
  virtual void Flush(std::vector<T>* output) = 0;
};

}  // namespace audio_dsp

#endif  // AUDIO_DSP_RESAMPLER_H_
