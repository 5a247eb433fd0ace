#include "social/tandemry/audio/bcast_fft.h"

#include <cmath>
#include <cstdlib>

namespace {

inline bcast_complex Add(bcast_complex a, bcast_complex b) { return {a.re + b.re, a.im + b.im}; }
inline bcast_complex Sub(bcast_complex a, bcast_complex b) { return {a.re - b.re, a.im - b.im}; }
inline bcast_complex Mul(bcast_complex a, bcast_complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// a x conj(b).
inline bcast_complex MulConj(bcast_complex a, bcast_complex b) {
  return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}
inline bcast_complex TimesI(bcast_complex a) { return {-a.im, a.re}; }

// The radix-4 butterfly without twiddles, outputs in the order the forward
// stages store them: t0 + t2, t0 - t2, t1 - i t3, t1 + i t3.
inline void ForwardButterfly(bcast_complex* a0, bcast_complex* a1, bcast_complex* a2,
                             bcast_complex* a3) {
  const bcast_complex t0 = Add(*a0, *a2);
  const bcast_complex t1 = Sub(*a0, *a2);
  const bcast_complex t2 = Add(*a1, *a3);
  const bcast_complex t3 = Sub(*a1, *a3);
  *a0 = Add(t0, t2);
  *a1 = Sub(t0, t2);
  *a2 = Sub(t1, TimesI(t3));
  *a3 = Add(t1, TimesI(t3));
}

// The mirror of ForwardButterfly: takes its output order back to natural
// order, (a0 + a1) + (a2 + a3), (a0 - a1) + i (a2 - a3), ...
inline void InverseButterfly(bcast_complex* a0, bcast_complex* a1, bcast_complex* a2,
                             bcast_complex* a3) {
  const bcast_complex s01 = Add(*a0, *a1);
  const bcast_complex d01 = Sub(*a0, *a1);
  const bcast_complex s23 = Add(*a2, *a3);
  const bcast_complex d23 = Sub(*a2, *a3);
  *a0 = Add(s01, s23);
  *a1 = Add(d01, TimesI(d23));
  *a2 = Sub(s01, s23);
  *a3 = Sub(d01, TimesI(d23));
}

// Radix-4 decimation in frequency over `length` values (a power of four)
// whose twiddles are every stride-th plan entry.
void ForwardRadix4(const bcast_complex* w, bcast_complex* x, int length, int stride) {
  int s = stride;
  for (int q = length / 4; q > 3; q /= 4, s *= 4) {
    for (int g = 0; g < length; g += 4 * q) {
      for (int j = 0; j < q; ++j) {
        bcast_complex* p = x + g + j;
        ForwardButterfly(p, p + q, p + 2 * q, p + 3 * q);
        p[q] = MulConj(p[q], w[2 * j * s]);
        p[2 * q] = MulConj(p[2 * q], w[j * s]);
        p[3 * q] = MulConj(p[3 * q], w[3 * j * s]);
      }
    }
  }
  for (int g = 0; g < length; g += 4) ForwardButterfly(x + g, x + g + 1, x + g + 2, x + g + 3);
}

// Radix-4 decimation in time, the exact reverse of ForwardRadix4.
void InverseRadix4(const bcast_complex* w, bcast_complex* x, int length, int stride) {
  for (int g = 0; g < length; g += 4) InverseButterfly(x + g, x + g + 1, x + g + 2, x + g + 3);
  // Stages run from the shortest groups up; the twiddle stride of a stage
  // with quarter q is stride x length / (4 q), as in the forward stage.
  for (int q = 4; q <= length / 4; q *= 4) {
    const int step = stride * (length / (4 * q));
    for (int g = 0; g < length; g += 4 * q) {
      for (int j = 0; j < q; ++j) {
        bcast_complex* p = x + g + j;
        p[q] = Mul(p[q], w[2 * j * step]);
        p[2 * q] = Mul(p[2 * q], w[j * step]);
        p[3 * q] = Mul(p[3 * q], w[3 * j * step]);
        InverseButterfly(p, p + q, p + 2 * q, p + 3 * q);
      }
    }
  }
}

}  // namespace

bcast_fft_plan* bcast_fft_plan_create(int32_t length) {
  if (length < 4 || length > (1 << 24) || (length & (length - 1)) != 0) return nullptr;
  bcast_fft_plan* plan = static_cast<bcast_fft_plan*>(std::malloc(sizeof(bcast_fft_plan)));
  if (plan == nullptr) return nullptr;
  const int count = 3 * length / 4 - 2;
  plan->twiddles = static_cast<bcast_complex*>(std::malloc(sizeof(bcast_complex) * count));
  if (plan->twiddles == nullptr) {
    std::free(plan);
    return nullptr;
  }
  plan->length = length;
  plan->radix2 = (length & 0xAAAAAAAA) != 0 ? 1 : 0;
  const double angle = 2.0 * M_PI / length;
  const double step_re = std::cos(angle);
  const double step_im = std::sin(angle);
  double re = 1.0;
  double im = 0.0;
  for (int j = 0; j < count; ++j) {
    plan->twiddles[j] = {static_cast<float>(re), static_cast<float>(im)};
    const double next_re = re * step_re - im * step_im;
    im = re * step_im + im * step_re;
    re = next_re;
  }
  return plan;
}

void bcast_fft_plan_destroy(bcast_fft_plan* plan) {
  if (plan == nullptr) return;
  std::free(plan->twiddles);
  std::free(plan);
}

void bcast_fft_forward(const bcast_fft_plan* plan, bcast_complex* data) {
  const int n = plan->length;
  const bcast_complex* w = plan->twiddles;
  if (plan->radix2) {
    const int half = n / 2;
    for (int j = 0; j < half; ++j) {
      const bcast_complex a = data[j];
      const bcast_complex b = data[j + half];
      data[j] = Add(a, b);
      data[j + half] = MulConj(Sub(a, b), w[j]);
    }
    ForwardRadix4(w, data, half, 2);
    ForwardRadix4(w, data + half, half, 2);
  } else {
    ForwardRadix4(w, data, n, 1);
  }
}

void bcast_fft_inverse(const bcast_fft_plan* plan, bcast_complex* data) {
  const int n = plan->length;
  const bcast_complex* w = plan->twiddles;
  if (plan->radix2) {
    const int half = n / 2;
    InverseRadix4(w, data, half, 2);
    InverseRadix4(w, data + half, half, 2);
    for (int j = 0; j < half; ++j) {
      const bcast_complex t = Mul(data[j + half], w[j]);
      const bcast_complex a = data[j];
      data[j] = Add(a, t);
      data[j + half] = Sub(a, t);
    }
  } else {
    InverseRadix4(w, data, n, 1);
  }
}
