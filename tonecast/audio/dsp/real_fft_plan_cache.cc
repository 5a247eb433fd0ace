/*
 * Lends out transformers and takes them back. Acquire removes a matching plan from the list, so no
 * other caller can reach it, and the Lease destructor puts it at the front through Return. A Lease
 * holds a plain pointer to its cache, so the cache must outlive it.
 */
#include "audio/dsp/real_fft_plan_cache.h"

#include <utility>

namespace audio_dsp {

RealFftPlanCache::Lease::Lease(RealFftPlanCache* cache,
                               std::unique_ptr<RealFFTTransformer> transformer,
                               bool normalize_inverse)
    : cache_(cache), transformer_(std::move(transformer)), normalize_inverse_(normalize_inverse) {}

RealFftPlanCache::Lease::~Lease() { cache_->Return(std::move(transformer_), normalize_inverse_); }

RealFftPlanCache::Lease RealFftPlanCache::Acquire(int size, bool normalize_inverse) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = plans_.begin(); it != plans_.end(); ++it) {
      if (it->size == size && it->normalize_inverse == normalize_inverse) {
        // Taken out before the erase, which destroys the list entry.
        std::unique_ptr<RealFFTTransformer> transformer = std::move(it->transformer);
        plans_.erase(it);
        return Lease(this, std::move(transformer), normalize_inverse);
      }
    }
  }
  // Planning runs outside the lock; it is the slow part.
  return Lease(this, std::make_unique<RealFFTTransformer>(size, normalize_inverse),
               normalize_inverse);
}

void RealFftPlanCache::Return(std::unique_ptr<RealFFTTransformer> transformer,
                              bool normalize_inverse) {
  // Declared before the lock so that it is destroyed after the unlock; freeing a dropped
  // transformer then holds up no other caller.
  std::unique_ptr<RealFFTTransformer> evicted;
  std::lock_guard<std::mutex> lock(mutex_);
  const int size = transformer->GetSize();
  plans_.push_front(Plan{size, normalize_inverse, std::move(transformer)});
  if (plans_.size() > kMaxPlans) {
    evicted = std::move(plans_.back().transformer);
    plans_.pop_back();
  }
}

RealFftPlanCache& RealFftPlanCache::Process() {
  static RealFftPlanCache* cache = new RealFftPlanCache;  // Never destroyed: used at exit.
  return *cache;
}

}  // namespace audio_dsp
