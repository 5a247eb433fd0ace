/*
 * Reduces per-frame symbol scores to a few ranked tokens. GetTokenCandidates folds frames onto the
 * slots of one token period, turns each slot into a distribution, and drops the weakest
 * alternatives until the combinations can be enumerated. The best combinations by summed
 * probability are then tested for a single spacer and, if enabled, a matching checksum. Since
 * frame 0 may fall anywhere within a token, the spacer's slot decides where the symbol sequence
 * starts.
 */
#include "audio/corvalink/token_selector.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "audio/dsp/batch_top_n.h"
#include "audio/dsp/number_util.h"
#include "base/logging.h"

namespace audio_corvalink {

namespace {

struct ScoreGreater {
  bool operator()(const TokenCandidate& a, const TokenCandidate& b) const {
    return a.score > b.score;
  }
};

// Product of the counts, stopping once it exceeds `cap`.
int CappedProduct(const std::vector<int>& counts, int cap) {
  // Stopping early keeps the product from overflowing: counts of 17 and 17 with a cap of 128
  // return 129 at once, however many slots follow.
  int product = 1;
  for (int count : counts) {
    product *= count;
    if (product > cap) return cap + 1;
  }
  return product;
}

}  // namespace

int ComputeChecksumSymbol(int alphabet_size, const std::vector<int>& symbols) {
  const int modulus = alphabet_size - 1;
  long sum = 0;
  for (int symbol : symbols) sum += symbol;
  // The outer modulo maps a full modulus back to 0. With alphabet 17, symbols 3 and 5 give 16 - 8
  // = 8, while a sum of 16 gives 0 and not 16, which is the default spacer.
  return static_cast<int>((modulus - (sum % modulus)) % modulus);
}

TokenSelector::TokenSelector(const TokenSelectorParams& params)
    : params_(params),
      symbol_period_(params.symbols_in_token + 1 +
                     (params.add_checksum_symbol ? 1 : 0)) {
  CHECK_GE(params_.alphabet_size, 3);
  CHECK_GE(params_.spacer, 0);
  CHECK_LT(params_.spacer, params_.alphabet_size);
  CHECK_GT(params_.symbols_in_token, 0);
  CHECK_GT(params_.max_candidates_to_return, 0);
  CHECK_GE(params_.max_candidates_to_consider, params_.max_candidates_rank);
  CHECK_GE(params_.max_candidates_rank, params_.max_candidates_to_return);
  CHECK_GE(params_.token_threshold_factor, 0);
}

void TokenSelector::GetTokenCandidates(
    const std::map<int, std::vector<float>>& frame_scores,
    Eigen::MatrixXf* scores_table,
    std::vector<TokenCandidate>* token_candidates) const {
  CHECK(scores_table);
  CHECK(token_candidates);
  const int num_symbols = params_.alphabet_size;
  const int period = symbol_period_;
  Eigen::MatrixXf& table = *scores_table;
  table.setZero(num_symbols, period);
  std::vector<int> first_frame(period, -1);

  // Floor and fold every frame onto its slot, as a distribution over symbols.
  for (const auto& [frame, frame_vector] : frame_scores) {
    CHECK_GE(frame, 0);
    std::vector<float> scores = frame_vector;
    CHECK_EQ(scores.size(), params_.alphabet_size);
    const float largest = *std::max_element(scores.begin(), scores.end());
    const float floor = largest * params_.token_threshold_factor;
    float sum = 0.0f;
    for (float& s : scores) {
      // The floor is subtracted, not just compared, so scores barely above it carry little weight:
      // 0.3, 1.0 and 0.34 with a factor of 1/3 become 0, 0.667 and 0.007 before normalising.
      s = std::max(s - floor, 0.0f);
      sum += s;
    }
    if (sum != 0.0f) {
      for (float& s : scores) s /= sum;
    }
    const int slot = frame % period;
    for (int i = 0; i < num_symbols; ++i) table(i, slot) += scores[i];
    // The map iterates in ascending frame order, so the first hit is the earliest frame of the
    // slot.
    if (first_frame[slot] == -1) first_frame[slot] = frame;
  }
  for (int j = 0; j < period; ++j) {
    const float sum = table.col(j).sum();
    if (sum != 0.0f) table.col(j) /= sum;
  }

  std::vector<TokenCandidate> selected;
  // A slot without any frame cannot supply a symbol, so no token is possible. The swap still
  // clears the caller's old candidates, and the table stays filled for the slots seen.
  if (std::find(first_frame.begin(), first_frame.end(), -1) !=
      first_frame.end()) {
    token_candidates->swap(selected);
    return;
  }

  // Prune the weakest runner-up symbols until the combinations are few enough.
  const int max_consider = params_.max_candidates_to_consider;
  std::vector<int> counts(period, 0);
  // Ordering by value first puts the weakest symbol at begin(); slot and symbol settle ties and
  // keep equal values distinct.
  std::set<std::tuple<float, int, int>> pool;  // (value, slot, symbol).
  for (int j = 0; j < period; ++j) {
    int top = 0;
    for (int i = 1; i < num_symbols; ++i) {
      if (table(i, j) > table(top, j)) top = i;
    }
    for (int i = 0; i < num_symbols; ++i) {
      if (table(i, j) <= 0.0f) continue;
      ++counts[j];
      // The strongest symbol of a slot never enters the pool, so pruning cannot empty a slot. Once
      // the pool runs out each slot has at most one option.
      if (i != top) pool.emplace(table(i, j), j, i);
    }
  }
  while (CappedProduct(counts, max_consider) > max_consider && !pool.empty()) {
    const auto [value, slot, symbol] = *pool.begin();
    pool.erase(pool.begin());
    // This writes to the caller's table, whose pruned columns are not normalised again and may sum
    // to less than 1.
    table(symbol, slot) = 0.0f;
    --counts[slot];
  }

  std::vector<std::vector<int>> options(period);
  std::vector<int> limits(period);
  for (int j = 0; j < period; ++j) {
    for (int i = 0; i < num_symbols; ++i) {
      if (table(i, j) > 0.0f) options[j].push_back(i);
    }
    // Happens when the frames of a slot carried no positive score, such as all-zero frames.
    if (options[j].empty()) {
      token_candidates->swap(selected);
      return;
    }
    limits[j] = static_cast<int>(options[j].size());
  }

  // Rank the combinations by their summed probability.
  audio_dsp::BatchTopN<TokenCandidate, ScoreGreater> top(
      params_.max_candidates_rank);
  audio_dsp::CombinationIterator combination(limits);
  for (int n = 0; n < max_consider && !combination.done(); ++n) {
    TokenCandidate candidate;
    candidate.symbols.resize(period);
    for (int j = 0; j < period; ++j) {
      // The counters index the surviving options of a slot, not the symbols themselves.
      const int symbol = options[j][combination.counters()[j]];
      candidate.symbols[j] = symbol;
      candidate.score += table(symbol, j);
    }
    top.Push(std::move(candidate));
    combination.Next();
  }

  // Keep the combinations that read as one token period.
  for (TokenCandidate& candidate : top.Take()) {
    // Rejected combinations do not count towards this limit, so a lower-ranked one can take their
    // place.
    if (static_cast<int>(selected.size()) >= params_.max_candidates_to_return) {
      break;
    }
    std::vector<int32_t>& symbols = candidate.symbols;
    if (std::count(symbols.begin(), symbols.end(), params_.spacer) != 1) {
      continue;
    }
    const auto spacer_it =
        std::find(symbols.begin(), symbols.end(), params_.spacer);
    const int spacer_slot = static_cast<int>(spacer_it - symbols.begin());
    // Frame slots become transmission order here: slots 1, 2, 0 with spacer 2 rotate to 2, 0, 1,
    // and erasing the spacer leaves 0, 1. The checksum symbol, if used, is then last.
    std::rotate(symbols.begin(), spacer_it, symbols.end());
    symbols.erase(symbols.begin());
    if (params_.add_checksum_symbol) {
      const int checksum = symbols.back();
      symbols.pop_back();
      if (checksum != ComputeChecksumSymbol(params_.alphabet_size, symbols)) {
        continue;
      }
    }
    // spacer_slot was taken before the rotation, so it still indexes first_frame.
    candidate.position = first_frame[spacer_slot];
    selected.push_back(std::move(candidate));
  }
  token_candidates->swap(selected);
}

}  // namespace audio_corvalink
