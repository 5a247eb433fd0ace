// Real transformers kept for reuse. Planning a transform of a long uneven
// length (a whole token, thousands of samples of no friendly factors) costs
// more than running it, and the encoder asks for the same few lengths on
// every call.
#ifndef AUDIO_DSP_REAL_FFT_PLAN_CACHE_H_
#define AUDIO_DSP_REAL_FFT_PLAN_CACHE_H_

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "audio/dsp/kiss_fft.h"

namespace audio_dsp {

// Safe for concurrent use: a transformer in use belongs to its caller alone
// (transformers keep scratch space), so callers asking for the same size at
// the same time get separate ones.
class RealFftPlanCache {
 public:
  // Most transformers kept; the least recently returned go first. Sized for
  // an encoder's high-pass and resampling at once (three plans) with room
  // for a second configuration.
  static constexpr size_t kMaxPlans = 6;

  // A transformer handed back to the cache when it goes out of scope.
  class Lease {
   public:
    Lease(RealFftPlanCache* cache, std::unique_ptr<RealFFTTransformer> transformer,
          bool normalize_inverse);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    RealFFTTransformer* operator->() const { return transformer_.get(); }

   private:
    RealFftPlanCache* cache_;
    std::unique_ptr<RealFFTTransformer> transformer_;
    bool normalize_inverse_;
  };

  // A transformer of that size and inverse scaling (as RealFFTTransformer),
  // reused when the cache holds one, built otherwise.
  Lease Acquire(int size, bool normalize_inverse);

  // The cache the FFT utilities share.
  static RealFftPlanCache& Process();

 private:
  struct Plan {
    int size;
    bool normalize_inverse;
    std::unique_ptr<RealFFTTransformer> transformer;
  };
  void Return(std::unique_ptr<RealFFTTransformer> transformer, bool normalize_inverse);

  std::mutex mutex_;
  // Most recently returned first; at most kMaxPlans entries. Guarded by mutex_.
  std::list<Plan> plans_;
};

}  // namespace audio_dsp

#endif  // AUDIO_DSP_REAL_FFT_PLAN_CACHE_H_
