// Durations of the entry points' stages on the process clock, for their log
// lines.
#ifndef CARDLENS_OCR_JNI_STAGE_CLOCK_H_
#define CARDLENS_OCR_JNI_STAGE_CLOCK_H_

#include <ctime>

#include "ocr/jni/log_sink.h"

namespace commerce_ocr_jni {

class StageClock {
 public:
  StageClock() : start_(std::clock()) {}
  // Milliseconds since construction or the last Restart, rounded.
  int ElapsedMilliseconds() const {
    return static_cast<int>(static_cast<double>(std::clock() - start_) * 0.001 + 0.5);
  }
  void Restart() { start_ = std::clock(); }
  // Logs "<label> in <n> milliseconds." and restarts.
  void LogStage(const char* label) {
    ocr_log::Log("%s in %d milliseconds.", label, ElapsedMilliseconds());
    Restart();
  }

 private:
  std::clock_t start_;
};

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_STAGE_CLOCK_H_
