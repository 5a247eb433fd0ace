// Which numeric kernels to use, from the platform's CPU-features query.
#ifndef CARDLENS_OCR_RESEARCH_VISION_CPU_CAPABILITIES_H_
#define CARDLENS_OCR_RESEARCH_VISION_CPU_CAPABILITIES_H_

namespace research_vision {

struct CpuCapabilities {
  // True when the CPU is an ARMv7 with NEON: the vector kernels are used.
  bool use_neon = false;
  // True on x86 CPUs with AVX (and an OS that saves its registers): the row
  // kernels take 256-bit registers, with the same bits as without.
  bool use_avx = false;
};

void GetCpuCapabilities(CpuCapabilities* capabilities);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CPU_CAPABILITIES_H_
