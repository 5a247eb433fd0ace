// Complex and real discrete Fourier transforms of any positive length.
//
// Lengths whose prime factors are 2, 3 and 5 (with at most one small extra
// factor below 26) run directly on kissfft; every other length goes through
// Bluestein's chirp-z method over a longer fast length. Both directions are
// unnormalised unless the front class is asked to scale the inverse by 1/n:
//   Forward: X[k] = sum_j x[j] e^(-2 pi i jk/n)
//   Inverse: x[j] = sum_k X[k] e^(+2 pi i jk/n)
// A transformer is not safe for concurrent use (backends keep scratch space).
#ifndef AUDIO_DSP_KISS_FFT_H_
#define AUDIO_DSP_KISS_FFT_H_

#include <complex>
#include <memory>
#include <vector>

struct kiss_fft_state;
struct kiss_fftr_state;

namespace audio_dsp {

// True when n > 0 and, after dividing out every 2, then 3, then 5, the rest
// is below 26.
bool IsKissFftFriendlySize(int n);

// Smallest m >= n whose only prime factors are 2, 3 and 5.
int FastFftSize(int n);

class ComplexFFTTransformerImpl {
 public:
  virtual ~ComplexFFTTransformerImpl() = default;
  virtual int GetSize() const = 0;
  // input and output hold GetSize() values each; they may be the same array.
  virtual void Forward(const std::complex<float>* input, std::complex<float>* output) = 0;
  virtual void Inverse(const std::complex<float>* input, std::complex<float>* output) = 0;
};

class KissComplexFFTTransformerImpl : public ComplexFFTTransformerImpl {
 public:
  explicit KissComplexFFTTransformerImpl(int size);
  ~KissComplexFFTTransformerImpl() override;
  KissComplexFFTTransformerImpl(const KissComplexFFTTransformerImpl&) = delete;
  KissComplexFFTTransformerImpl& operator=(const KissComplexFFTTransformerImpl&) = delete;

  int GetSize() const override { return size_; }
  void Forward(const std::complex<float>* input, std::complex<float>* output) override;
  void Inverse(const std::complex<float>* input, std::complex<float>* output) override;

 private:
  int size_;
  kiss_fft_state* forward_config_;
  kiss_fft_state* inverse_config_;
};

class BluesteinComplexFFTTransformerImpl : public ComplexFFTTransformerImpl {
 public:
  explicit BluesteinComplexFFTTransformerImpl(int size);

  int GetSize() const override { return size_; }
  void Forward(const std::complex<float>* input, std::complex<float>* output) override;
  void Inverse(const std::complex<float>* input, std::complex<float>* output) override;

 private:
  // Chirp-modulates input (sign +1 or -1 of the chirp exponent), convolves
  // with the matching chirp through the fast transform and leaves the
  // unscaled result in work_.
  void Convolve(const std::complex<float>* input, bool inverse);

  int size_;                                   // N.
  std::vector<std::complex<float>> chirp_;     // w_k = e^(i pi k^2 / N), N values.
  std::vector<std::complex<float>> chirp_spectrum_;  // A: M values.
  std::vector<std::complex<float>> output_chirp_;    // B: conj(w_k) / M, N values.
  KissComplexFFTTransformerImpl fft_;          // Length M = FastFftSize(2N - 1).
  std::vector<std::complex<float>> work_;      // M values of scratch.
};

class RealFFTTransformerImpl {
 public:
  virtual ~RealFFTTransformerImpl() = default;
  virtual int GetSize() const = 0;
  // GetSize() samples -> GetSize() / 2 + 1 bins.
  virtual void Forward(const float* input, std::complex<float>* output) = 0;
  // GetSize() / 2 + 1 bins -> GetSize() samples.
  virtual void Inverse(const std::complex<float>* input, float* output) = 0;
};

// Only for even friendly sizes.
class KissRealFFTTransformerImpl : public RealFFTTransformerImpl {
 public:
  explicit KissRealFFTTransformerImpl(int size);
  ~KissRealFFTTransformerImpl() override;
  KissRealFFTTransformerImpl(const KissRealFFTTransformerImpl&) = delete;
  KissRealFFTTransformerImpl& operator=(const KissRealFFTTransformerImpl&) = delete;

  int GetSize() const override { return size_; }
  void Forward(const float* input, std::complex<float>* output) override;
  void Inverse(const std::complex<float>* input, float* output) override;

 private:
  int size_;
  kiss_fftr_state* forward_config_;
  kiss_fftr_state* inverse_config_;
};

// A real transform of any length over a complex backend of that length.
class ComplexBackendRealFFTTransformerImpl : public RealFFTTransformerImpl {
 public:
  // backend must not be null.
  explicit ComplexBackendRealFFTTransformerImpl(std::unique_ptr<ComplexFFTTransformerImpl> backend);

  int GetSize() const override { return backend_->GetSize(); }
  void Forward(const float* input, std::complex<float>* output) override;
  void Inverse(const std::complex<float>* input, float* output) override;

 private:
  std::unique_ptr<ComplexFFTTransformerImpl> backend_;  // Never null.
  std::vector<std::complex<float>> work_;               // GetSize() values.
};

// Rebuilds the full conjugate-symmetric spectrum of a real signal of the
// given size from its first size / 2 + 1 bins.
void ExtendHermitianSpectrum(int size, std::vector<std::complex<float>>* spectrum);

class ComplexFFTTransformer {
 public:
  // size > 0. With normalize_inverse the inverse is scaled by 1 / size.
  ComplexFFTTransformer(int size, bool normalize_inverse);

  int GetSize() const { return backend_->GetSize(); }

  void Forward(const std::vector<std::complex<float>>& input,
               std::vector<std::complex<float>>* output);
  void Forward(const std::complex<float>* input, std::complex<float>* output);
  void Inverse(const std::vector<std::complex<float>>& input,
               std::vector<std::complex<float>>* output);
  void Inverse(const std::complex<float>* input, std::complex<float>* output);

 private:
  std::unique_ptr<ComplexFFTTransformerImpl> backend_;
  bool normalize_inverse_;
};

class RealFFTTransformer {
 public:
  // size > 0. With normalize_inverse the inverse is scaled by 1 / size.
  RealFFTTransformer(int size, bool normalize_inverse);

  int GetSize() const { return backend_->GetSize(); }
  int GetTransformedSize() const { return GetSize() / 2 + 1; }

  void Forward(const std::vector<float>& input, std::vector<std::complex<float>>* output);
  void Forward(const float* input, std::complex<float>* output);
  void Inverse(const std::vector<std::complex<float>>& input, std::vector<float>* output);
  void Inverse(const std::complex<float>* input, float* output);

 private:
  std::unique_ptr<RealFFTTransformerImpl> backend_;
  bool normalize_inverse_;
};

}  // namespace audio_dsp

#endif  // AUDIO_DSP_KISS_FFT_H_
