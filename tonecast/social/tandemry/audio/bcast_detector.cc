/*
 * Turns a stream of PCM blocks into detection scores. Samples pass through the converter into the
 * stream's partial frame; a full frame is windowed, correlated with the template's reference and
 * handed to the scorer. What changes between calls lives in the stream, while detection just reads
 * the template. A template comes first, since creating a stream needs one of the same length.
 */
#include "social/tandemry/audio/bcast_detector.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t kMaxHistory = 64;
constexpr int32_t kMaxPeaks = 64;
constexpr int32_t kMaxLength = 2048;

// Correlates through the transform. Both spectra are in the same digit-reversed order, so bins
// multiply pairwise without reordering, and the inverse brings the lags back to natural order.
void ProcessFrame(const bcast_template* tmpl, bcast_complex* frame) {
  const int n = tmpl->length;
  for (int i = 0; i < n; ++i) {
    frame[i].re *= tmpl->window[i];
    frame[i].im *= tmpl->window[i];
  }
  bcast_fft_forward(tmpl->plan, frame);
  for (int k = 0; k < n; ++k) {
    const bcast_complex f = frame[k];
    const bcast_complex t = tmpl->reference_spectrum[k];
    // Frame bin times the conjugate of the reference bin. The conjugate makes this a correlation
    // rather than a convolution: a reference delayed circularly by 5 samples peaks at index 5.
    frame[k] = {f.re * t.re + f.im * t.im, f.im * t.re - f.re * t.im};
  }
  bcast_fft_inverse(tmpl->plan, frame);
}

}  // namespace

bool bcast_config_valid(const bcast_config* config) {
  if (config == nullptr) return false;
  if (config->sample_rate < 1) return false;
  const float half = static_cast<float>(config->sample_rate / 2);
  // Written as a negated range test so that a NaN carrier is refused too.
  if (!(config->carrier >= 0.0f && config->carrier <= half)) return false;
  if (config->output_rate_units == 0 || config->output_rate_units > config->input_rate_units) {
    return false;
  }
  if (config->history_frames < 1 || config->history_frames > kMaxHistory) return false;
  if (config->peaks_per_frame < 1 || config->peaks_per_frame > kMaxPeaks) return false;
  if (config->frame_length < 1 || config->frame_length > kMaxLength) return false;
  // Keeps the 2h + 1 lags credited to a peak distinct on the circle: N = 256 with h = 127 touches
  // 255 different lags.
  if (config->peak_spread < 0 || config->peak_spread >= config->frame_length / 2) return false;
  return config->reference != nullptr;
}

bcast_template* bcast_template_create(const bcast_config* config) {
  if (!bcast_config_valid(config)) return nullptr;
  const int n = config->frame_length;
  bcast_fft_plan* plan = bcast_fft_plan_create(n);
  if (plan == nullptr) return nullptr;
  bcast_template* tmpl = static_cast<bcast_template*>(std::calloc(1, sizeof(bcast_template)));
  if (tmpl == nullptr) {
    bcast_fft_plan_destroy(plan);
    return nullptr;
  }
  // The template owns the plan from here on, so the failure path below frees it through
  // bcast_template_destroy.
  tmpl->plan = plan;
  tmpl->length = n;
  tmpl->window = static_cast<float*>(std::malloc(sizeof(float) * n));
  tmpl->reference_spectrum = static_cast<bcast_complex*>(std::malloc(sizeof(bcast_complex) * n));
  if (tmpl->window == nullptr || tmpl->reference_spectrum == nullptr) {
    bcast_template_destroy(tmpl);
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    // A half sine that stays above zero at both ends: n = 4 gives about 0.59, 0.95, 0.95, 0.59.
    tmpl->window[i] = static_cast<float>(std::sin(M_PI * (i + 1) / (n + 1)));
    // Dividing by n here cancels the factor n that the unnormalised inverse adds to every frame.
    tmpl->reference_spectrum[i] = {config->reference[i] / static_cast<float>(n), 0.0f};
  }
  bcast_fft_forward(plan, tmpl->reference_spectrum);
  return tmpl;
}

void bcast_template_destroy(bcast_template* tmpl) {
  if (tmpl == nullptr) return;
  std::free(tmpl->window);
  std::free(tmpl->reference_spectrum);
  bcast_fft_plan_destroy(tmpl->plan);
  std::free(tmpl);
}

bcast_stream* bcast_stream_create(const bcast_config* config, const bcast_template* tmpl) {
  if (!bcast_config_valid(config) || tmpl == nullptr) return nullptr;
  if (tmpl->length != config->frame_length) return nullptr;
  bcast_stream* stream = static_cast<bcast_stream*>(std::calloc(1, sizeof(bcast_stream)));
  if (stream == nullptr) return nullptr;
  stream->converter = bcast_converter_create(config);
  stream->scorer = bcast_scorer_create(config);
  stream->frame =
      static_cast<bcast_complex*>(std::calloc(config->frame_length, sizeof(bcast_complex)));
  // The frame starts empty, so the first value is written to index 0.
  stream->free_slots = config->frame_length;
  if (stream->converter == nullptr || stream->scorer == nullptr || stream->frame == nullptr) {
    bcast_stream_destroy(stream);
    return nullptr;
  }
  return stream;
}

void bcast_stream_destroy(bcast_stream* stream) {
  if (stream == nullptr) return;
  bcast_converter_destroy(stream->converter);
  bcast_scorer_destroy(stream->scorer);
  std::free(stream->frame);
  std::free(stream);
}

// Frames may straddle calls: with N = 256 and 200 values stored, the next 56 complete the frame.
// The template must have the length the stream was created with, because n sets the write position
// in the frame.
void bcast_detect(const bcast_template* tmpl, bcast_stream* stream, const int16_t* samples,
                  int count, float* score) {
  if (score != nullptr) *score = 0.0f;
  if (tmpl == nullptr || stream == nullptr || samples == nullptr) return;
  const int n = tmpl->length;
  float best = 0.0f;
  int done = 0;
  while (done < count) {
    int produced = 0;
    const int consumed =
        bcast_converter_run(stream->converter, samples + done, count - done,
                            stream->frame + (n - stream->free_slots), stream->free_slots, &produced);
    done += consumed;
    stream->free_slots -= produced;
    if (stream->free_slots == 0) {
      ProcessFrame(tmpl, stream->frame);
      const float s = bcast_scorer_update(stream->scorer, stream->frame);
      if (s > best) best = s;
      // Frames do not overlap. Resetting here also means the converter is offered room on the next
      // pass.
      stream->free_slots = n;
    } else if (consumed == 0) {
      break;  // Cannot happen while the frame has room; never spin.
    }
  }
  if (score != nullptr) *score = best;
}
