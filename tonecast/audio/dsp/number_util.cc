/*
 * Computes ceiling logarithms and powers of two from bit operations, steps two index iterators in
 * place and finds fractions with a bounded denominator. Each iterator holds its current tuple and
 * a done flag, and Next() either forms the following tuple or sets the flag.
 */
#include "audio/dsp/number_util.h"

#include <cmath>
#include <cstdint>

#include "base/logging.h"

namespace audio_dsp {
namespace {
constexpr char kFile[] = "audio/dsp/number_util.cc";
}  // namespace

int CeilLog2(uint32_t x) {
  // __builtin_clz is undefined for 0, so 0 has to leave first.
  if (x == 0) return -1;
  int floor_log2 = 31 - __builtin_clz(x);
  // Clearing the lowest set bit leaves 0 only for a power of two. For x = 5 the floor is 2 and the
  // test fails, giving 3.
  bool power_of_two = (x & (x - 1)) == 0;
  return power_of_two ? floor_log2 : floor_log2 + 1;
}

uint32_t NextPowerOfTwo(uint32_t x) {
  // The exponent is taken as an unsigned byte so that -1 (for 0) and 32 (for
  // values above 2^31) both fall outside the shiftable range; the shift itself
  // is unsigned so that 2^31 is representable.
  const uint8_t exponent = static_cast<uint8_t>(CeilLog2(x));
  if (exponent >= 32) return 0;
  return uint32_t{1} << exponent;
}

KSubsetIterator::KSubsetIterator(int n, int k)
    : n_(n), k_(k), indices_(k > 0 ? k : 0), done_(k > n) {
  for (int i = 0; i < static_cast<int>(indices_.size()); ++i) indices_[i] = i;
}

void KSubsetIterator::Next() {
  if (done_) {
    LOG_AT(ERROR, kFile, 235) << "Next() called when already done.";
    return;
  }
  if (k_ <= 0) {
    // The empty set is the only subset of size 0.
    done_ = true;
    return;
  }
  int p = k_ - 1;
  ++indices_[p];
  // Position p can go no higher than n - k + p, since k - 1 - p larger indices must follow it.
  // With n = 5 and k = 2, (0, 4) steps to 5, above the limit of 4, so position 0 becomes 1 and the
  // refill below gives (1, 2).
  while (indices_[p] > n_ - k_ + p) {
    if (p == 0) {
      done_ = true;
      return;
    }
    --p;
    ++indices_[p];
  }
  for (int i = p + 1; i < k_; ++i) indices_[i] = indices_[i - 1] + 1;
}

CombinationIterator::CombinationIterator(const std::vector<int>& limits)
    : limits_(limits), counters_(limits.size(), 0), done_(limits.empty()) {
  for (int limit : limits_) {
    if (limit <= 0) done_ = true;
  }
}

void CombinationIterator::Next() {
  if (done_) return;
  // Adds one with carry: for limits {2, 3}, (1, 0) wraps position 0 and becomes (0, 1). If every
  // position wraps, the walk is over.
  for (size_t i = 0; i < counters_.size(); ++i) {
    if (++counters_[i] < limits_[i]) return;
    counters_[i] = 0;
  }
  done_ = true;
}

bool CombinationIterator::operator==(const CombinationIterator& other) const {
  // Finished iterators are equal whatever their limits, so any finished one can serve as an end
  // marker.
  if (done_ || other.done_) return done_ == other.done_;
  return limits_ == other.limits_ && counters_ == other.counters_;
}

std::pair<int32_t, int32_t> RationalApproximation(double value, int max_denominator) {
  using std::isfinite;
  CHECK_AT(isfinite(value), kFile, 344);
  CHECK_GT_AT(max_denominator, 0, kFile, 345);
  const double x = value;
  int64_t a = static_cast<int64_t>(std::floor(x));
  int64_t h_prev = 1, k_prev = 0;
  int64_t h = a, k = 1;
  std::pair<int64_t, int64_t> result(h, k);
  double rest = x;
  for (int iteration = 0; iteration < 18; ++iteration) {
    const double fraction = rest - static_cast<double>(a);
    // A remainder this small counts as an exact hit, and stopping here avoids dividing by almost
    // zero.
    if (std::fabs(fraction) < 1e-9) break;
    rest = 1.0 / fraction;
    a = static_cast<int64_t>(std::floor(rest));
    // The largest multiplier whose denominator still fits. For pi and 100, after 3/1 and 22/7 the
    // next term is 15, but m = (100 - 1) / 7 = 14, giving (3 + 14 * 22) / (1 + 14 * 7) = 311/99.
    const int64_t m = (max_denominator - k_prev) / k;
    if (m < a) {
      // The next convergent's denominator is too large: try the best
      // semiconvergent that still fits.
      if (m >= (a + 1) / 2) {
        const int64_t h_candidate = h_prev + m * h;
        const int64_t k_candidate = k_prev + m * k;
        // Above half of a the semiconvergent is closer than the current convergent. At exactly
        // half of an even a either may win, so the errors are compared.
        bool take = (a % 2 != 0) || (m > a / 2);
        if (!take) {
          take = std::fabs(x - static_cast<double>(h_candidate) / static_cast<double>(k_candidate)) <
                 std::fabs(x - static_cast<double>(h) / static_cast<double>(k));
        }
        if (take) result = {h_candidate, k_candidate};
      }
      break;
    }
    const int64_t h_next = h_prev + a * h;
    const int64_t k_next = k_prev + a * k;
    h_prev = h;
    k_prev = k;
    h = h_next;
    k = k_next;
    result = {h, k};
  }
  return {static_cast<int32_t>(result.first), static_cast<int32_t>(result.second)};
}

}  // namespace audio_dsp
