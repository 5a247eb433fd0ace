// Log statements of the detection side. The library writes no log output:
// every message goes to a sink that drops it. The statements stay in place
// (and their formats are checked by the compiler) so that the texts remain
// part of the code.
#ifndef CARDLENS_OCR_JNI_LOG_SINK_H_
#define CARDLENS_OCR_JNI_LOG_SINK_H_

namespace ocr_log {

inline void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Log(const char* /*format*/, ...) {}

}  // namespace ocr_log

#endif  // CARDLENS_OCR_JNI_LOG_SINK_H_
