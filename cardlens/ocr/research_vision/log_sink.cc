/*
 * Ends the process through std::exit, so static destructors and atexit handlers still run.
 */
#include "ocr/research_vision/log_sink.h"

#include <cstdlib>

namespace research_vision {

void ExitOnModelError() { std::exit(-1); }

}  // namespace research_vision
