// Integer helpers of the DSP library: ceiling log2, powers of two, index
// tuple iterators and bounded-denominator rational approximation.
#ifndef AUDIO_DSP_NUMBER_UTIL_H_
#define AUDIO_DSP_NUMBER_UTIL_H_

#include <cstdint>
#include <utility>
#include <vector>

namespace audio_dsp {

// -1 for 0, else the smallest e with 2^e >= x.
int CeilLog2(uint32_t x);

// Smallest power of two >= x; 0 for x = 0 and when the result does not fit
// (x above 2^31).
uint32_t NextPowerOfTwo(uint32_t x);

// Walks all k-element subsets of {0, .., n-1} as strictly increasing index
// lists in lexicographic order, starting at (0, 1, .., k-1).
class KSubsetIterator {
 public:
  KSubsetIterator(int n, int k);

  void Next();
  const std::vector<int>& indices() const { return indices_; }
  bool done() const { return done_; }

 private:
  int n_;
  int k_;
  std::vector<int> indices_;  // Strictly increasing, each below n_.
  bool done_;
};

// A mixed-radix counter: counters()[i] runs over 0 .. limits[i] - 1, with
// position 0 varying fastest. Done from the start when a limit is not
// positive or there are none.
class CombinationIterator {
 public:
  explicit CombinationIterator(const std::vector<int>& limits);

  void Next();
  const std::vector<int>& counters() const { return counters_; }
  const std::vector<int>& limits() const { return limits_; }
  bool done() const { return done_; }

  bool operator==(const CombinationIterator& other) const;
  bool operator!=(const CombinationIterator& other) const { return !(*this == other); }

 private:
  std::vector<int> limits_;
  std::vector<int> counters_;  // Same length as limits_.
  bool done_;
};

// Best approximation numerator / denominator of value with a denominator of
// at most max_denominator (continued fraction with a final semiconvergent).
std::pair<int32_t, int32_t> RationalApproximation(double value, int max_denominator);

}  // namespace audio_dsp

#endif  // AUDIO_DSP_NUMBER_UTIL_H_
