// Log statements of the recognizers. The library writes no log output: every
// message goes to a sink that drops it. The statements stay in place (and their
// formats are checked by the compiler) so that the texts remain part of the code.
#ifndef CARDLENS_OCR_RESEARCH_VISION_LOG_SINK_H_
#define CARDLENS_OCR_RESEARCH_VISION_LOG_SINK_H_

namespace research_vision {

inline void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void LogLine(const char* /*format*/, ...) {}

// A broken model file or an impossible request from the library's own code:
// logs the message and ends the process with exit status -1.
[[noreturn]] void ExitOnModelError();

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_LOG_SINK_H_
