/*
 * Builds and frees the detector record for one recording rate. A configuration is filled from
 * fixed constants, a template is made from it, a stream from both, and an allocated record then
 * holds the two parts with the channel count. Creation gives either a complete record or null
 * after releasing what it had built, so users of a non-null detector need not test its parts.
 * Destruction takes the stream, the template and the record in that order.
 */
#include "social/tandemry/audio/flarewave_detector.h"

#include <cstdlib>

namespace {
constexpr float kCarrier = 18496.0625f;  // Hz.
// Rates are held in units of 1/2032 Hz, so that the frame rate, no whole number of Hz, is still an
// exact integer. 44100 Hz becomes 89611200 units.
constexpr uint32_t kRateUnitsPerHz = 2032;
constexpr uint32_t kFrameRateUnits = 12288000;  // About 6047.24 Hz.
// Must equal the length of the reference waveform below. One frame lasts 256 * 2032 / 12288000 s,
// about 42.3 ms.
constexpr int32_t kFrameLength = 256;
}  // namespace

// The header's extern declaration gives this const array external linkage; without that include it
// would be private to this file. Configurations point to it instead of holding a copy, which works
// because it lives as long as the program.
const float kFlarewaveReferenceWaveform[256] = {
    -1.0f, -1.7686572f, -1.0178053f, -0.26943213f, -0.96185714f, -1.8771931f, -1.0804695f, 0.70092374f,
    1.0509233f, -0.28321737f, -1.022471f, -0.03288541f, 0.98317474f, 0.35167086f, -0.921309f, -0.77591974f,
    0.79612f, 1.8392361f, 1.1926639f, -0.21962367f, -0.97113216f, -0.93673044f, -0.9546752f, -1.2670189f,
    -1.1328334f, -0.11366216f, 0.9179275f, 0.6976468f, -0.68382365f, -1.7055858f, -1.2773069f, 0.01290985f,
    0.90572935f, 1.0601777f, 0.9999464f, 1.0225469f, 1.0106997f, 1.0027434f, 1.041214f, 0.6460534f,
    -0.5559663f, -1.7174492f, -1.4473279f, 0.11607901f, 1.0851668f, 0.32622334f, -0.8715105f, -0.65269846f,
    0.6545176f, 1.0157093f, -0.3219407f, -1.7486322f, -1.5430984f, -0.0639491f, 0.9760111f, 0.6496391f,
    -0.5084315f, -1.4296023f, -1.3842126f, -0.34195212f, 0.8086515f, 0.79915476f, -0.44059822f, -1.1882514f,
    -0.02436324f, 1.8412921f, 1.8904877f, -0.03487855f, -1.2919286f, -0.32714057f, 1.018018f, 0.5384223f,
    -0.8182988f, -0.6977931f, 0.640614f, 0.8367173f, -0.45891902f, -0.9751052f, 0.2427089f, 1.1433864f,
    0.09500232f, -1.4776311f, -1.5700843f, -0.7103991f, -0.60220224f, -1.1970438f, -1.280842f, -0.881837f,
    -0.8833712f, -0.95318216f, -0.05018709f, 1.3669419f, 1.6947459f, 0.6317299f, -0.5544119f, -1.0819479f,
    -1.1972378f, -0.8448248f, 0.23286054f, 1.0863192f, 0.35263497f, -1.3227485f, -1.7989068f, -0.76402056f,
    -0.2646381f, -1.2212574f, -1.8417681f, -0.72656465f, 0.76333475f, 0.9484523f, 0.5939066f, 1.1164265f,
    1.717542f, 0.81411225f, -0.79842776f, -0.9167654f, 0.43080136f, 0.97161204f, -0.12053354f, -1.0119405f,
    -0.26824594f, 1.0551842f, 1.3928399f, 0.985417f, 0.9031869f, 0.99610585f, 0.31549355f, -1.0097144f,
    -1.6856979f, -1.009374f, 0.25884736f, 0.9928608f, 1.0271183f, 0.99566966f, 1.1712368f, 1.0296103f,
    0.14473423f, -0.94238925f, -1.3275628f, -1.0301162f, -0.8739236f, -1.0039135f, -0.53321403f, 0.8296251f,
    1.8134562f, 1.191116f, -0.34867674f, -1.0329349f, -0.2901069f, 0.85668087f, 1.3751161f, 1.113837f,
    0.28752768f, -0.8051058f, -1.5039726f, -1.1914171f, -0.11805133f, 0.8549668f, 1.259492f, 1.1191093f,
    0.3994001f, -0.73245823f, -1.4537594f, -1.1803118f, -0.62818754f, -0.82009363f, -1.3775483f, -1.206009f,
    -0.57137275f, -0.7372342f, -1.5561785f, -1.4081519f, 0.05028223f, 1.0528039f, 0.41727093f, -0.75681716f,
    -1.0990875f, -0.96636504f, -1.1688671f, -1.2264026f, -0.39861515f, 0.7209884f, 1.1322461f, 1.0159327f,
    1.0544411f, 1.096817f, 0.82673275f, 0.78956974f, 1.3216308f, 1.4196626f, 0.27594614f, -0.9398183f,
    -0.6170887f, 0.6595802f, 0.90001535f, -0.29802087f, -1.4092064f, -1.3816696f, -0.58981764f, 0.42512545f,
    1.3788497f, 1.5318226f, 0.3879063f, -0.9057314f, -0.69612473f, 0.59202665f, 0.9151687f, -0.24286623f,
    -1.2589711f, -1.1939503f, -0.97643f, -1.1431273f, -0.7306409f, 0.5021171f, 0.9625328f, -0.16753632f,
    -1.1390479f, -0.23612864f, 1.4237561f, 1.6832026f, 0.7141918f, 0.4303066f, 1.2544812f, 1.6348817f,
    0.6564942f, -0.6654944f, -0.93624353f, 0.00851415f, 1.231911f, 1.6194688f, 0.73710513f, -0.60127795f,
    -0.94612515f, 0.05039415f, 1.1273332f, 1.2498626f, 0.97536856f, 1.0659254f, 0.9250364f, -0.12663177f,
    -1.0451037f, -0.39704865f, 1.1491197f, 1.6598681f, 0.9179195f, 0.5143844f, 1.0539707f, 1.4005418f,
    0.96359277f, 0.6584744f, 1.0230879f, 1.2798264f, 0.98848593f, 0.8413263f, 0.99990225f, 0.44379273f,
};

// Gives a configuration for any rate, even an unusable one; whether it is valid is decided when
// the parts are created from it.
bcast_config FlarewaveDetectorConfig(int sample_rate) {
  bcast_config config;
  config.sample_rate = sample_rate;
  config.carrier = kCarrier;
  // Rates whose 2032-fold wraps would run the converter at a wrong rate;
  // units of 0 make such a configuration invalid instead.
  const int64_t units = static_cast<int64_t>(sample_rate) * kRateUnitsPerHz;
  // The product is formed in 64 bits so that this test sees its true value. 3000000 Hz gives
  // 6096000000, which would wrap to 1801032704 units, or 886335 Hz; it becomes 0 instead, as does
  // a negative rate. The highest rate that fits is 2113665 Hz, at 4294967280 units.
  config.input_rate_units = units >= 0 && units <= UINT32_MAX ? static_cast<uint32_t>(units) : 0u;
  config.output_rate_units = kFrameRateUnits;
  config.history_frames = 1;
  config.peaks_per_frame = 1;
  config.peak_spread = 0;
  config.frame_length = kFrameLength;
  config.reference = kFlarewaveReferenceWaveform;
  return config;
}

FlarewaveDetector* CreateFlarewaveDetector(int sample_rate, int channels) {
  // Tested before anything is built, so there is nothing to release.
  if (channels < 1) return nullptr;
  const bcast_config config = FlarewaveDetectorConfig(sample_rate);
  bcast_template* tmpl = bcast_template_create(&config);
  // tmpl may be null here. Stream creation answers null for a null template, so one test after
  // both calls covers either failure.
  bcast_stream* stream = bcast_stream_create(&config, tmpl);
  // The record is allocated only once both parts exist. It comes from malloc, so it must be given
  // back with free, and its fields have no values until they are set below.
  FlarewaveDetector* detector =
      tmpl != nullptr && stream != nullptr
          ? static_cast<FlarewaveDetector*>(std::malloc(sizeof(FlarewaveDetector)))
          : nullptr;
  if (detector == nullptr) {
    // Reached when a part or the record itself is missing, so either pointer may be null or live.
    bcast_stream_destroy(stream);
    bcast_template_destroy(tmpl);
    return nullptr;
  }
  detector->detector_template = tmpl;
  detector->stream = stream;
  // Neither part is told the channel count; the record just carries it.
  detector->channels = channels;
  return detector;
}

// Accepting null lets a caller pass on the result of a failed creation without testing it.
void DestroyFlarewaveDetector(FlarewaveDetector* detector) {
  if (detector == nullptr) return;
  // The stream was created from the template, so it goes first and does not outlast what it was
  // built on.
  bcast_stream_destroy(detector->stream);
  bcast_template_destroy(detector->detector_template);
  std::free(detector);
}
