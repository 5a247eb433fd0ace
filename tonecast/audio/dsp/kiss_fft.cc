/*
 * Computes discrete Fourier transforms by choosing a backend once, at construction, and passing
 * later calls to it. The vector overloads check sizes, resize the output and hand over to the
 * pointer overloads, which check for null, run the backend and scale the inverse if asked.
 * Friendly lengths go straight to kissfft, while others become a convolution of a longer fast
 * length. Real transforms use kissfft's real routine for even friendly lengths and otherwise widen
 * the samples to complex.
 */
#include "audio/dsp/kiss_fft.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/logging.h"

namespace audio_dsp {
namespace {

constexpr char kFile[] = "audio/dsp/kiss_fft.cc";
constexpr double kPi = 3.141592653589793;

// std::complex<float> is laid out as two adjacent floats, real part first, so this cast holds only
// while kissfft is built with float as its scalar type.
kiss_fft_cpx* AsKiss(std::complex<float>* values) {
  return reinterpret_cast<kiss_fft_cpx*>(values);
}
const kiss_fft_cpx* AsKiss(const std::complex<float>* values) {
  return reinterpret_cast<const kiss_fft_cpx*>(values);
}

// e^(i theta k^2) for k = 0 .. count - 1, by the recurrence
// a_k = a_(k-1) b_(k-1), b_k = b_(k-1) b_0^2 in double precision, each value
// rounded to float where it is stored.
std::vector<std::complex<float>> QuadraticChirp(int count, double theta) {
  std::vector<std::complex<float>> chirp(count);
  std::complex<double> a(1.0, 0.0);
  // b holds e^(i theta (2k + 1)), the step from k^2 to (k + 1)^2: its exponents run 1, 3, 5 while
  // those of a run 0, 1, 4, 9.
  std::complex<double> b(std::cos(theta), std::sin(theta));
  const std::complex<double> r = b * b;
  for (int k = 0; k < count; ++k) {
    chirp[k] = std::complex<float>(a);
    a *= b;
    b *= r;
  }
  return chirp;
}

void CheckBackend(const ComplexFFTTransformerImpl* backend) { CHECK_NOTNULL_AT(backend, kFile, 173); }

}  // namespace

bool IsKissFftFriendlySize(int n) {
  if (n <= 0) return false;
  for (int factor : {2, 3, 5}) {
    while (n % factor == 0) n /= factor;
  }
  // The rest has no factor 2, 3 or 5, so below 26 it is 1 or a single prime from 7 to 23: 46
  // leaves 23 and passes, 49 stays 49 and fails.
  return n < 26;
}

int FastFftSize(int n) { return kiss_fft_next_fast_size(n); }

void ExtendHermitianSpectrum(int size, std::vector<std::complex<float>>* spectrum) {
  CHECK_EQ_AT(size / 2 + 1, spectrum->size(), kFile, 82);
  // The last stored bin that has a separate mirror image. For size 8 the bins are 0 to 4 and top
  // is 3, since bin 4 is its own mirror; conjugates of 3, 2, 1 become bins 5, 6, 7. For size 7 top
  // is also 3, and they become bins 4, 5, 6.
  const int top = (size % 2 == 0) ? size / 2 - 1 : (size - 1) / 2;
  spectrum->reserve(size);
  for (int j = top; j >= 1; --j) spectrum->push_back(std::conj((*spectrum)[j]));
}

KissComplexFFTTransformerImpl::KissComplexFFTTransformerImpl(int size) : size_(size) {
  // With null memory arguments kissfft allocates the plan itself, so this object owns it and frees
  // it in the destructor. The second argument selects the inverse direction.
  forward_config_ = CHECK_NOTNULL_AT(kiss_fft_alloc(size, 0, nullptr, nullptr), kFile, 95);
  inverse_config_ = CHECK_NOTNULL_AT(kiss_fft_alloc(size, 1, nullptr, nullptr), kFile, 97);
}

KissComplexFFTTransformerImpl::~KissComplexFFTTransformerImpl() {
  kiss_fft_free(forward_config_);
  kiss_fft_free(inverse_config_);
}

void KissComplexFFTTransformerImpl::Forward(const std::complex<float>* input,
                                            std::complex<float>* output) {
  kiss_fft(forward_config_, AsKiss(input), AsKiss(output));
}

void KissComplexFFTTransformerImpl::Inverse(const std::complex<float>* input,
                                            std::complex<float>* output) {
  kiss_fft(inverse_config_, AsKiss(input), AsKiss(output));
}

// Since 2jk = j^2 + k^2 - (k - j)^2, the transform is a chirp multiplication, a convolution with a
// chirp and a second chirp multiplication. A cyclic length of at least 2N - 1 keeps wrapped terms
// out of the first N results; N = 49 needs 97 and gets 100. work_ takes its length from fft_, so
// fft_ must stay declared before it.
BluesteinComplexFFTTransformerImpl::BluesteinComplexFFTTransformerImpl(int size)
    : size_(size),
      chirp_(QuadraticChirp(size, kPi / size)),
      fft_(FastFftSize(2 * size - 1)),
      work_(fft_.GetSize()) {
  const int m = fft_.GetSize();
  std::vector<std::complex<float>> h(m, std::complex<float>(0.0f, 0.0f));
  h[0] = 1.0f;
  // Lag -k is stored at m - k and equals lag k because the exponent is a square. For N = 49 and m
  // = 100 this fills 1 to 48 and 52 to 99, leaving zeros between.
  for (int k = 1; k < size_; ++k) h[k] = h[m - k] = chirp_[k];
  output_chirp_.resize(size_);
  // A forward and inverse kissfft pair multiplies by m; folding 1 / m into the output chirp
  // cancels that without another pass.
  const float scale = 1.0f / static_cast<float>(m);
  output_chirp_[0] = scale;
  for (int k = 1; k < size_; ++k) output_chirp_[k] = std::conj(chirp_[k]) * scale;
  chirp_spectrum_.resize(m);
  fft_.Forward(h.data(), chirp_spectrum_.data());
}

void BluesteinComplexFFTTransformerImpl::Convolve(const std::complex<float>* input, bool inverse) {
  const int m = fft_.GetSize();
  work_[0] = input[0];
  for (int k = 1; k < size_; ++k) {
    // The forward transform modulates by conj(w_k), the inverse by w_k.
    work_[k] = input[k] * (inverse ? chirp_[k] : std::conj(chirp_[k]));
  }
  // work_ still holds the previous convolution, so the padding has to be cleared on every call.
  std::fill(work_.begin() + size_, work_.end(), std::complex<float>(0.0f, 0.0f));
  fft_.Forward(work_.data(), work_.data());
  if (inverse) {
    // Spectrum of the conjugate chirp: conj(A[-k mod M]).
    work_[0] *= std::conj(chirp_spectrum_[0]);
    for (int k = 1; k < m; ++k) work_[k] *= std::conj(chirp_spectrum_[m - k]);
  } else {
    for (int k = 0; k < m; ++k) work_[k] *= chirp_spectrum_[k];
  }
  fft_.Inverse(work_.data(), work_.data());
}

void BluesteinComplexFFTTransformerImpl::Forward(const std::complex<float>* input,
                                                 std::complex<float>* output) {
  Convolve(input, /*inverse=*/false);
  // input was fully read by Convolve, so output may be the same array.
  for (int k = 0; k < size_; ++k) output[k] = output_chirp_[k] * work_[k];
}

void BluesteinComplexFFTTransformerImpl::Inverse(const std::complex<float>* input,
                                                 std::complex<float>* output) {
  Convolve(input, /*inverse=*/true);
  for (int k = 0; k < size_; ++k) output[k] = std::conj(output_chirp_[k]) * work_[k];
}

KissRealFFTTransformerImpl::KissRealFFTTransformerImpl(int size) : size_(size) {
  // kissfft's real transform works through a complex one of half the length and so needs an even
  // size; RealFFTTransformer sends odd sizes elsewhere.
  forward_config_ = CHECK_NOTNULL_AT(kiss_fftr_alloc(size, 0, nullptr, nullptr), kFile, 135);
  inverse_config_ = CHECK_NOTNULL_AT(kiss_fftr_alloc(size, 1, nullptr, nullptr), kFile, 137);
}

KissRealFFTTransformerImpl::~KissRealFFTTransformerImpl() {
  kiss_fftr_free(forward_config_);
  kiss_fftr_free(inverse_config_);
}

void KissRealFFTTransformerImpl::Forward(const float* input, std::complex<float>* output) {
  kiss_fftr(forward_config_, input, AsKiss(output));
}

void KissRealFFTTransformerImpl::Inverse(const std::complex<float>* input, float* output) {
  kiss_fftri(inverse_config_, AsKiss(input), output);
}

ComplexBackendRealFFTTransformerImpl::ComplexBackendRealFFTTransformerImpl(
    std::unique_ptr<ComplexFFTTransformerImpl> backend) {
  CheckBackend(backend.get());
  backend_ = std::move(backend);
  work_.resize(backend_->GetSize());
}

void ComplexBackendRealFFTTransformerImpl::Forward(const float* input,
                                                   std::complex<float>* output) {
  const int n = GetSize();
  for (int j = 0; j < n; ++j) work_[j] = std::complex<float>(input[j], 0.0f);
  backend_->Forward(work_.data(), work_.data());
  std::copy(work_.begin(), work_.begin() + n / 2 + 1, output);
}

void ComplexBackendRealFFTTransformerImpl::Inverse(const std::complex<float>* input,
                                                   float* output) {
  const int n = GetSize();
  // This shrinks work_ to the half spectrum and the extension grows it back to n values, the
  // length that Forward relies on when it writes by index.
  work_.assign(input, input + n / 2 + 1);
  ExtendHermitianSpectrum(n, &work_);
  backend_->Inverse(work_.data(), work_.data());
  // An imaginary part in the DC or Nyquist bin adds only to the imaginary part of the result,
  // which is dropped here.
  for (int j = 0; j < n; ++j) output[j] = work_[j].real();
}

ComplexFFTTransformer::ComplexFFTTransformer(int size, bool normalize_inverse)
    : normalize_inverse_(normalize_inverse) {
  // This has to precede the choice below: a size of zero or less is not friendly and would reach
  // the Bluestein backend, which divides by it.
  CHECK_GT_AT(size, 0, kFile, 321);
  if (IsKissFftFriendlySize(size)) {
    backend_ = std::make_unique<KissComplexFFTTransformerImpl>(size);
  } else {
    backend_ = std::make_unique<BluesteinComplexFFTTransformerImpl>(size);
  }
}

void ComplexFFTTransformer::Forward(const std::vector<std::complex<float>>& input,
                                    std::vector<std::complex<float>>* output) {
  CHECK_EQ(input.size(), GetSize());
  CHECK(output);
  output->resize(input.size());
  Forward(input.data(), output->data());
}

void ComplexFFTTransformer::Forward(const std::complex<float>* input,
                                    std::complex<float>* output) {
  CHECK(input);
  CHECK(output);
  backend_->Forward(input, output);
}

void ComplexFFTTransformer::Inverse(const std::vector<std::complex<float>>& input,
                                    std::vector<std::complex<float>>* output) {
  CHECK_EQ_AT(input.size(), GetSize(), kFile, 363);
  CHECK_AT(output, kFile, 364);
  output->resize(input.size());
  Inverse(input.data(), output->data());
}

void ComplexFFTTransformer::Inverse(const std::complex<float>* input,
                                    std::complex<float>* output) {
  CHECK_AT(input, kFile, 371);
  CHECK_AT(output, kFile, 372);
  backend_->Inverse(input, output);
  if (normalize_inverse_) {
    const float scale = 1.0f / static_cast<float>(GetSize());
    for (int j = 0; j < GetSize(); ++j) output[j] *= scale;
  }
}

RealFFTTransformer::RealFFTTransformer(int size, bool normalize_inverse)
    : normalize_inverse_(normalize_inverse) {
  CHECK_GT_AT(size, 0, kFile, 382);
  if (IsKissFftFriendlySize(size)) {
    // Length 12 takes the real routine and 15 the complex kissfft backend, while 58 = 2 * 29 is
    // even but not friendly and goes to Bluestein.
    if (size % 2 == 0) {
      backend_ = std::make_unique<KissRealFFTTransformerImpl>(size);
    } else {
      backend_ = std::make_unique<ComplexBackendRealFFTTransformerImpl>(
          std::make_unique<KissComplexFFTTransformerImpl>(size));
    }
  } else {
    backend_ = std::make_unique<ComplexBackendRealFFTTransformerImpl>(
        std::make_unique<BluesteinComplexFFTTransformerImpl>(size));
  }
}

void RealFFTTransformer::Forward(const std::vector<float>& input,
                                 std::vector<std::complex<float>>* output) {
  CHECK_EQ_AT(input.size(), GetSize(), kFile, 413);
  CHECK_AT(output, kFile, 414);
  output->resize(GetTransformedSize());
  Forward(input.data(), output->data());
}

void RealFFTTransformer::Forward(const float* input, std::complex<float>* output) {
  CHECK_AT(input, kFile, 421);
  CHECK_AT(output, kFile, 422);
  backend_->Forward(input, output);
}

void RealFFTTransformer::Inverse(const std::vector<std::complex<float>>& input,
                                 std::vector<float>* output) {
  // The bin count alone does not fix the length, as 8 and 9 samples both have 5 bins; the length
  // comes from construction.
  CHECK_EQ_AT(input.size(), GetTransformedSize(), kFile, 428);
  CHECK_AT(output, kFile, 429);
  output->resize(GetSize());
  Inverse(input.data(), output->data());
}

void RealFFTTransformer::Inverse(const std::complex<float>* input, float* output) {
  CHECK_AT(input, kFile, 436);
  CHECK_AT(output, kFile, 437);
  backend_->Inverse(input, output);
  if (normalize_inverse_) {
    const float scale = 1.0f / static_cast<float>(GetSize());
    for (int j = 0; j < GetSize(); ++j) output[j] *= scale;
  }
}

}  // namespace audio_dsp
