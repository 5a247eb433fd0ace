// Stand-in until the broadcaster detector is linked in: no detector can be
// built, so no flarewave decoder is ever created.
#include "social/tandemry/audio/flarewave_decoder.h"

struct FlarewaveDetector {};

void FlarewaveDetectorDeleter::operator()(FlarewaveDetector* detector) const { delete detector; }

FlarewaveDetectorPtr CreateFlarewaveDetector(int, int) { return nullptr; }

bool FlarewaveDecoder::Detect(int16_t*, int) { return false; }
