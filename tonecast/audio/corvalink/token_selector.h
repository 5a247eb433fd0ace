// Token-level helpers shared by the spread-spectrum and multi-tone modems.
#ifndef AUDIO_CORVALINK_TOKEN_SELECTOR_H_
#define AUDIO_CORVALINK_TOKEN_SELECTOR_H_

#include <cstdint>
#include <map>
#include <vector>

#include "Eigen/Core"

namespace audio_corvalink {

struct TokenSelectorParams {
  // Symbols in the alphabet, the spacer included.
  int32_t alphabet_size = 17;
  // The symbol that marks the start of every token period.
  int32_t spacer = 16;
  // Data symbols per token.
  int32_t symbols_in_token = 16;
  // Whether one checksum symbol follows the data symbols.
  bool add_checksum_symbol = false;
  // Largest number of symbol combinations enumerated per selection.
  int32_t max_candidates_to_consider = 128;
  // Best combinations kept for the spacer and checksum tests.
  int32_t max_candidates_rank = 6;
  // Most candidates returned per selection.
  int32_t max_candidates_to_return = 2;
  // Scores below this fraction of a frame's largest score count as nothing.
  float token_threshold_factor = 1.0f / 3.0f;
};

struct TokenCandidate {
  // Symbols in transmission order, without spacer or checksum symbol.
  std::vector<int32_t> symbols;
  // Sum of the per-slot probabilities of the chosen symbols (spacer included).
  float score = 0.0f;
  // The token bytes; filled by the decoder after selection.
  std::vector<uint8_t> bytes;
  // Frame index of the first frame that fell on the candidate's spacer slot.
  int32_t position = 0;
};

// Turns per-frame symbol scores into a short ranked list of tokens: all frames
// are folded onto the P slots of the token period, implausible symbols are
// pruned, and the best-scoring combinations with exactly one spacer (and a
// matching checksum symbol) are returned, rotated into transmission order.
class TokenSelector {
 public:
  explicit TokenSelector(const TokenSelectorParams& params);

  // frame_scores: frame index (>= 0) -> alphabet_size symbol scores.
  // scores_table: receives the alphabet_size x P per-slot distributions.
  // token_candidates: replaced by the selected candidates, best first.
  void GetTokenCandidates(const std::map<int, std::vector<float>>& frame_scores,
                          Eigen::MatrixXf* scores_table,
                          std::vector<TokenCandidate>* token_candidates) const;

  const TokenSelectorParams& params() const { return params_; }
  int symbol_period() const { return symbol_period_; }

 private:
  TokenSelectorParams params_;
  int32_t symbol_period_;
};

// The symbol that makes the sum of all symbols a multiple of
// alphabet_size - 1 (the data alphabet without the spacer).
int ComputeChecksumSymbol(int alphabet_size, const std::vector<int>& symbols);

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_TOKEN_SELECTOR_H_
