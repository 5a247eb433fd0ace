/*
 * Checks the broadcaster detector against a synthesized broadcast: the reference waveform is
 * resampled to the recording rate, put on the carrier and given to bcast_detect through a small
 * helper. Other tests look below the score, at configuration limits, at the rate converter's
 * numbers and at how many samples the stream has buffered. They read the fields of the stream and
 * converter directly, so a change to those structures reaches this file. Signals here are mono,
 * whatever channel count a detector was created with.
 */
#include "social/tandemry/audio/flarewave_detector.h"

#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The same ratio the configuration holds in integer units, so synthesized and detected frames have
// equal length.
constexpr double kFrameRate = 12288000.0 / 2032.0;  // Hz.
constexpr double kCarrier = 18496.0625;             // Hz.

// The reference waveform repeated without end at the frame rate, band-limited
// interpolation to the recording rate, on the carrier.
std::vector<int16_t> Broadcast(int rate, int count, double amplitude, double start_seconds) {
  // Waveform and carrier are computed from the same t, so start_seconds shifts both together, as
  // if the recording had begun later in an endless broadcast.
  std::vector<int16_t> out(count);
  for (int n = 0; n < count; ++n) {
    const double t = start_seconds + static_cast<double>(n) / rate;
    const double u = t * kFrameRate;
    const int center = static_cast<int>(std::floor(u));
    double value = 0.0;
    // 49 neighbouring waveform samples contribute to each output. Since center is the floor of u,
    // d stays from -24 to just below 25, where the window reaches zero, so the sum has no hard
    // edge.
    for (int k = center - 24; k <= center + 24; ++k) {
      const double d = u - k;
      // At d = 0 the quotient would be 0 / 0; its limit is 1. The very first sample hits this case
      // when start_seconds is 0.
      const double sinc = d == 0.0 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
      const double window = 0.5 + 0.5 * std::cos(M_PI * d / 25.0);
      // The remainder of a negative k is negative in C++, hence the second step: at u = 0, k
      // starts at -24, which becomes 232.
      value += kFlarewaveReferenceWaveform[((k % 256) + 256) % 256] * sinc * window;
    }
    out[n] = static_cast<int16_t>(
        std::lround(amplitude * value * std::cos(2.0 * M_PI * kCarrier * t)));
  }
  return out;
}

float Detect(FlarewaveDetector* detector, const std::vector<int16_t>& samples) {
  // No real score is negative, so a call that left the score unwritten would show up in the
  // comparisons.
  float score = -1.0f;
  bcast_detect(detector->detector_template, detector->stream, samples.data(),
               static_cast<int>(samples.size()), &score);
  return score;
}

TEST(FlarewaveDetectorTest, CreationDependsOnTheRecordingRate) {
  struct Case {
    int rate;
    int channels;
    bool built;
  };
  // 36994 and 36993 stand on either side of the lowest accepted rate. 0 and -44100 end up with 0
  // rate units, and 3000000 does too, because its units do not fit 32 bits.
  const Case cases[] = {{44100, 1, true}, {48000, 2, true}, {36994, 1, true}, {36993, 1, false},
                        {6047, 1, false}, {0, 1, false},    {-44100, 1, false},
                        {44100, 0, false}, {3000000, 1, false}};
  for (const Case& c : cases) {
    FlarewaveDetector* detector = CreateFlarewaveDetector(c.rate, c.channels);
    EXPECT_EQ(detector != nullptr, c.built) << c.rate << " Hz, " << c.channels << " channels";
    if (detector != nullptr) {
      EXPECT_EQ(detector->channels, c.channels);
    }
    DestroyFlarewaveDetector(detector);
  }
  // The converter's rate split.
  FlarewaveDetector* detector = CreateFlarewaveDetector(44100, 1);
  const bcast_converter* converter = detector->stream->converter;
  EXPECT_EQ(converter->num_stages, 2u);
  // 49152000 is four times the 12288000 output units, and step_b is what remains of the input
  // units: 89611200 - 49152000 = 40459200. At 48000 Hz the same sum gives 97536000 - 49152000 =
  // 48384000.
  EXPECT_EQ(converter->step_a, 49152000u);
  EXPECT_EQ(converter->step_b, 40459200u);
  DestroyFlarewaveDetector(detector);
  detector = CreateFlarewaveDetector(48000, 1);
  EXPECT_EQ(FlarewaveDetectorConfig(48000).input_rate_units, 97536000u);
  EXPECT_EQ(detector->stream->converter->num_stages, 2u);
  EXPECT_EQ(detector->stream->converter->step_b, 48384000u);
  DestroyFlarewaveDetector(detector);
}

TEST(FlarewaveDetectorTest, ConfigValidation) {
  struct Case {
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*edit)(bcast_config*);
    bool valid;
  };
  // Pairs of cases mark the limits: a carrier of exactly half the 44100 Hz rate passes and 22050.5
  // does not; the output rate may equal the input rate but not exceed it; a peak spread of 127
  // passes and 128 does not.
  const Case cases[] = {
      {[](bcast_config*) {}, true},
      {[](bcast_config* c) { c->carrier = -1.0f; }, false},
      {[](bcast_config* c) { c->carrier = NAN; }, false},
      {[](bcast_config* c) { c->carrier = 22050.0f; }, true},
      {[](bcast_config* c) { c->carrier = 22050.5f; }, false},
      {[](bcast_config* c) { c->output_rate_units = 0; }, false},
      {[](bcast_config* c) { c->output_rate_units = c->input_rate_units; }, true},
      {[](bcast_config* c) { c->output_rate_units = c->input_rate_units + 1; }, false},
      {[](bcast_config* c) { c->history_frames = 65; }, false},
      {[](bcast_config* c) { c->peaks_per_frame = 0; }, false},
      {[](bcast_config* c) { c->peak_spread = 127; }, true},
      {[](bcast_config* c) { c->peak_spread = 128; }, false},
      {[](bcast_config* c) { c->frame_length = 4096; }, false},
      {[](bcast_config* c) { c->reference = nullptr; }, false},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // Each case edits a new default configuration, so the edits do not add up.
    bcast_config config = FlarewaveDetectorConfig(44100);
    cases[i].edit(&config);
    EXPECT_EQ(bcast_config_valid(&config), cases[i].valid) << "case " << i;
  }
  EXPECT_FALSE(bcast_config_valid(nullptr));
  // A valid length the transform cannot take builds no template.
  bcast_config odd = FlarewaveDetectorConfig(44100);
  odd.frame_length = 200;
  EXPECT_TRUE(bcast_config_valid(&odd));
  EXPECT_EQ(bcast_template_create(&odd), nullptr);
  // CreateFlarewaveDetector relies on this answer, as it passes the template on before testing it.
  EXPECT_EQ(bcast_stream_create(&odd, nullptr), nullptr);
}

TEST(FlarewaveDetectorTest, FramesArriveAtTheFrameRate) {
  for (const int rate : {44100, 48000, 96000}) {
    FlarewaveDetector* detector = CreateFlarewaveDetector(rate, 1);
    bcast_stream* stream = detector->stream;
    // Less than a frame's worth reports nothing and keeps the samples.
    const int frame_input = static_cast<int>(256 * rate / kFrameRate);
    // At 44100 Hz a frame takes 1866 whole input samples, so 1766 are sent. They make about 242
    // baseband samples and leave some 14 slots free.
    EXPECT_EQ(Detect(detector, std::vector<int16_t>(frame_input - 100, 100)), 0.0f);
    EXPECT_LT(stream->free_slots, 256);
    EXPECT_GT(stream->free_slots, 0);
    // One second of input yields the frame rate's worth of baseband samples.
    int produced_total = 256 - stream->free_slots;
    bcast_converter* converter = stream->converter;
    std::vector<int16_t> second(rate, 0);
    std::vector<bcast_complex> sink(256);
    int done = 0;
    while (done < rate) {
      int produced = 0;
      // Drives the stream's own converter directly, so its state carries on from the first block.
      // A call returns how many inputs it used and writes at most 256 outputs, hence the loop;
      // sink is overwritten each time because only the counts matter.
      done += bcast_converter_run(converter, second.data() + done, rate - done, sink.data(), 256,
                                  &produced);
      produced_total += produced;
    }
    // At 44100 Hz, 1766 + 44100 inputs should give about 6289 samples.
    EXPECT_NEAR(produced_total, kFrameRate * (frame_input - 100 + rate) / rate, 8.0) << rate;
    DestroyFlarewaveDetector(detector);
  }
}

TEST(FlarewaveDetectorTest, DetectsTheBroadcasterAndNothingElse) {
  for (const int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    // The broadcaster at a modest level, starting mid-waveform.
    FlarewaveDetector* detector = CreateFlarewaveDetector(rate, 1);
    // Half a second holds 11 whole frames at either rate. The offset of 0.0123 s is about 74
    // samples into the 256-sample waveform, so the signal does not start on a frame edge.
    std::vector<int16_t> signal = Broadcast(rate, rate / 2, 3000.0, 0.0123);
    // The fixed seed repeats the same noise on each run. The hiss below draws from the same
    // generator, so adding or removing draws changes it too.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 300.0);
    for (int16_t& s : signal) s = static_cast<int16_t>(s + std::lround(noise(random)));
    EXPECT_GT(Detect(detector, signal), kFlarewaveDetectionThreshold);
    DestroyFlarewaveDetector(detector);

    // Silence, noise and a plain tone at the carrier do not count.
    detector = CreateFlarewaveDetector(rate, 1);
    // The exact comparison also rejects NaN, which a division by zero energy could give.
    EXPECT_EQ(Detect(detector, std::vector<int16_t>(rate / 2, 0)), 0.0f);
    std::vector<int16_t> hiss(rate / 2);
    // Ten times the noise above, a deviation of 3000, which equals the amplitude given to the
    // broadcast.
    for (int16_t& s : hiss) s = static_cast<int16_t>(std::lround(noise(random) * 10.0));
    EXPECT_LT(Detect(detector, hiss), kFlarewaveDetectionThreshold);
    std::vector<int16_t> tone(rate / 2);
    for (size_t n = 0; n < tone.size(); ++n) {
      // The tone lies 700 Hz above the carrier, at about 19196 Hz. It goes to the detector that
      // has already taken the silence and the hiss, so their leftover samples come before it.
      tone[n] = static_cast<int16_t>(
          std::lround(5000.0 * std::cos(2.0 * M_PI * (kCarrier + 700.0) * n / rate)));
    }
    EXPECT_LT(Detect(detector, tone), kFlarewaveDetectionThreshold);
    DestroyFlarewaveDetector(detector);
  }
}

TEST(FlarewaveDetectorTest, BlockSizeDoesNotChangeTheStream) {
  const std::vector<int16_t> signal = Broadcast(44100, 30000, 2000.0, 0.0);
  FlarewaveDetector* whole = CreateFlarewaveDetector(44100, 1);
  FlarewaveDetector* pieces = CreateFlarewaveDetector(44100, 1);
  const float whole_score = Detect(whole, signal);
  float best = 0.0f;
  // 777 samples are less than half a frame, so many calls complete none; 30000 samples make 39
  // calls but only about 16 frames. The best score over the calls must equal the single call's
  // exactly, with no tolerance.
  for (size_t begin = 0; begin < signal.size(); begin += 777) {
    const size_t end = std::min(signal.size(), begin + 777);
    best = std::max(best, Detect(pieces, std::vector<int16_t>(signal.begin() + begin,
                                                              signal.begin() + end)));
  }
  EXPECT_EQ(best, whole_score);
  // Equal free slots mean that both streams hold the same number of samples for their next frame.
  EXPECT_EQ(whole->stream->free_slots, pieces->stream->free_slots);
  DestroyFlarewaveDetector(whole);
  DestroyFlarewaveDetector(pieces);
  // Null parts answer 0 and leave the process alive.
  float score = -1.0f;
  bcast_detect(nullptr, nullptr, signal.data(), 10, &score);
  EXPECT_EQ(score, 0.0f);
}

}  // namespace
