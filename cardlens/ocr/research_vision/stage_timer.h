// Marks one stage of a recognizer by name for the length of a scope. It keeps
// no state and reports nothing.
#ifndef CARDLENS_OCR_RESEARCH_VISION_STAGE_TIMER_H_
#define CARDLENS_OCR_RESEARCH_VISION_STAGE_TIMER_H_

namespace research_vision {

class StageTimer {
 public:
  explicit StageTimer(const char* /*label*/) {}
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_STAGE_TIMER_H_
