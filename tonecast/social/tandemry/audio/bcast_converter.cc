/*
 * Shifts real 16-bit samples down by a carrier frequency and lowers their rate, giving complex
 * values. Each run mixes input into a buffer, filters it through one fractional step, then through
 * num_stages halvings, and writes the last level to the caller's frame. Phase, accumulator and
 * unfinished filter input live in the converter between runs, so a stream may arrive in pieces of
 * any size. Create must succeed before run, and destroy frees all of it.
 */
#include "social/tandemry/audio/bcast_converter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "social/tandemry/audio/bcast_detector.h"

namespace {

// One period of 4096 entries plus a quarter more, so index 4095 + 1024 = 5119 still lies inside.
constexpr int kTableSize = 5120;
constexpr int kQuarterPeriod = 1024;
constexpr int kTaps = 7;

// Sine and cosine share this table, since a cosine is the sine a quarter period further on.
struct SineTable {
  SineTable() {
    for (int i = 0; i < kTableSize; ++i) values[i] = static_cast<float>(std::sin(2.0 * M_PI * i / 4096.0));
  }
  float values[kTableSize];
};

// The 7-tap half-band low-pass over x[0 .. 6].
inline bcast_complex HalfBand(const bcast_complex* x) {
  // Equal weights allow each pair to be added before multiplying. x[1] and x[5] have zero weight
  // and are not read. A constant input of 1 comes out as about 2.019, so each pass raises the
  // level.
  const float near_re = x[2].re + x[4].re;
  const float near_im = x[2].im + x[4].im;
  const float far_re = x[0].re + x[6].re;
  const float far_im = x[0].im + x[6].im;
  return {static_cast<float>(x[3].re + 0.573159168 * near_re - 0.063684352 * far_re),
          static_cast<float>(x[3].im + 0.573159168 * near_im - 0.063684352 * far_im)};
}

// Drops the first `count` of `*fill` values of buffer.
inline void Consume(bcast_complex* buffer, int32_t* fill, int count) {
  if (count <= 0) return;
  // The ranges may overlap, hence memmove; count must not exceed *fill.
  std::memmove(buffer, buffer + count, sizeof(bcast_complex) * (*fill - count));
  *fill -= count;
}

}  // namespace

const float* bcast_sine_table() {
  static const SineTable table;
  return table.values;
}

bcast_converter* bcast_converter_create(const bcast_config* config) {
  if (config == nullptr || config->sample_rate < 1) return nullptr;
  const float half = static_cast<float>(config->sample_rate / 2);
  // Written as a negated range test so that a NaN carrier is refused too.
  if (!(config->carrier >= 0.0f && config->carrier <= half)) return nullptr;
  // The rate can only stay or fall. Zero output units would also keep the stage loop below from
  // ending.
  if (config->output_rate_units == 0 || config->output_rate_units > config->input_rate_units) {
    return nullptr;
  }
  // Zeroed memory gives empty buffers, zero phase and null pointers, which destroy relies on after
  // a partial failure.
  bcast_converter* converter = static_cast<bcast_converter*>(std::calloc(1, sizeof(bcast_converter)));
  if (converter == nullptr) return nullptr;

  const double x =
      static_cast<double>(-config->carrier / static_cast<float>(config->sample_rate));
  // The fraction of a turn per sample, scaled to 32 bits. A carrier of a quarter of the sample
  // rate gives -0.25, wrapped to 0.75, or 3221225472. A product too large for 32 bits is a full
  // turn and becomes 0.
  const double product = (x - std::floor(x)) * 4294967296.0;
  converter->phase_increment = product > 4294967295.0 ? 0u : static_cast<uint32_t>(product);

  // Wide arithmetic: the doubling must not wrap before it reaches the input.
  const uint64_t in = config->input_rate_units;
  const uint64_t out = config->output_rate_units;
  // Counts halvings so that the fractional step has a ratio of at most 2. For 10 units in and 1
  // out, k is 3, step_a 8 and step_b 2: 10/8 times 8 is 10.
  uint32_t k = 0;
  while ((out << (k + 1)) < in) ++k;
  converter->num_stages = k;
  converter->step_a = static_cast<uint32_t>(out << k);
  converter->step_b = static_cast<uint32_t>(in - (out << k));
  if (k > 0) {
    converter->stages = static_cast<bcast_complex*>(
        std::calloc(static_cast<size_t>(k) * kBcastStageCapacity, sizeof(bcast_complex)));
    converter->stage_fill = static_cast<int32_t*>(std::calloc(k, sizeof(int32_t)));
    if (converter->stages == nullptr || converter->stage_fill == nullptr) {
      bcast_converter_destroy(converter);
      return nullptr;
    }
  }
  // Builds the table now, so a later run finds it ready.
  bcast_sine_table();
  return converter;
}

void bcast_converter_destroy(bcast_converter* converter) {
  if (converter == nullptr) return;
  std::free(converter->stages);
  std::free(converter->stage_fill);
  std::free(converter);
}

// May return less than count; the caller then offers the remaining samples again.
int bcast_converter_run(bcast_converter* converter, const int16_t* samples, int count,
                        bcast_complex* frame, int free_slots, int* produced) {
  const float* table = bcast_sine_table();
  const int num_stages = static_cast<int>(converter->num_stages);
  int consumed = 0;
  int written = 0;
  for (;;) {
    const int written_before = written;

    // Mix.
    int m = kBcastStageCapacity - converter->mixer_fill;
    if (m > count - consumed) m = count - consumed;
    for (int n = 0; n < m; ++n) {
      // The top 12 bits select one of 4096 entries, and the phase wraps by itself after a full
      // turn.
      const uint32_t index = converter->phase >> 20;
      const float x = static_cast<float>(samples[consumed + n]);
      converter->mixer[converter->mixer_fill + n] = {x * table[index + kQuarterPeriod],
                                                     x * table[index]};
      converter->phase += converter->phase_increment;
    }
    converter->mixer_fill += m;
    consumed += m;

    // Level 0: the fractional step.
    {
      bcast_complex* dest = num_stages == 0 ? frame + written : converter->stages;
      int32_t dest_fill = num_stages == 0 ? 0 : converter->stage_fill[0];
      const int room = num_stages == 0 ? free_slots - written : kBcastStageCapacity - dest_fill;
      int outputs = 0;
      int i = 0;
      while (i + kTaps <= converter->mixer_fill && outputs < room) {
        dest[dest_fill + outputs] = HalfBand(converter->mixer + i);
        ++outputs;
        // Advances by 1 or 2 inputs per output. With step_a 8 and step_b 2 the accumulator goes 0,
        // 2, 4, 6, 0, so four outputs use five inputs.
        if (converter->accumulator + converter->step_b < converter->step_a) {
          converter->accumulator += converter->step_b;
          i += 1;
        } else {
          converter->accumulator += converter->step_b - converter->step_a;
          i += 2;
        }
      }
      // The unread tail stays as the start of the next filter window.
      Consume(converter->mixer, &converter->mixer_fill, i);
      if (num_stages == 0) {
        written += outputs;
      } else {
        converter->stage_fill[0] += outputs;
      }
    }

    // Levels 1 .. K: halving.
    for (int level = 1; level <= num_stages; ++level) {
      bcast_complex* source = converter->stages + (level - 1) * kBcastStageCapacity;
      int32_t* source_fill = &converter->stage_fill[level - 1];
      const bool last = level == num_stages;
      bcast_complex* dest =
          last ? frame + written
               : converter->stages + level * kBcastStageCapacity + converter->stage_fill[level];
      const int room = last ? free_slots - written : kBcastStageCapacity - converter->stage_fill[level];
      // Needed because the division below rounds toward zero: 6 values would count as one output.
      if (*source_fill < kTaps) continue;
      // Eleven values give 3 outputs, starting at 0, 2 and 4; six are dropped and five kept.
      int outputs = (*source_fill - kTaps) / 2 + 1;
      if (outputs > room) outputs = room;
      for (int j = 0; j < outputs; ++j) dest[j] = HalfBand(source + 2 * j);
      Consume(source, source_fill, 2 * outputs);
      if (last) {
        written += outputs;
      } else {
        converter->stage_fill[level] += outputs;
      }
    }

    // A pass that adds nothing to frame ends the run; values still in the buffers wait for the
    // next call.
    if (written == written_before) break;
  }
  *produced = written;
  return consumed;
}
