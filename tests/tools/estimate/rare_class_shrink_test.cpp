// Rare classes drawn toward the pooled persistence: the weight falls with the
// class's pairs, the other classes' leave rates move only by what they trade
// with the rare one, and the chain stays reversible with the same
// proportions.
#include "estimate/rare_class_shrink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace catfield::estimate {
namespace {

// Three classes, the third rare and leaving fast; `rare_pairs` pairs from it
// at lag 1.
TEST(RareClassShrink, DrawsOnlyRareClassesAndKeepsTheChainReversible) {
  for (const std::int64_t rare_pairs : {0LL, 10LL, 40LL, 50LL, 400LL}) {
    MarkovFit fit;
    fit.class_count = 3;
    fit.proportions = {0.5, 0.45, 0.05};
    // Flows p(i) Q(i, j), symmetric.
    const double f12 = 0.05;
    const double f13 = 0.02;
    const double f23 = 0.015;
    fit.rate_matrix = {-(f12 + f13) / 0.5, f12 / 0.5,           f13 / 0.5,
                       f12 / 0.45,         -(f12 + f23) / 0.45, f23 / 0.45,
                       f13 / 0.05,         f23 / 0.05,          -(f13 + f23) / 0.05};
    const MarkovFit before = fit;
    PairCounts counts = make_empty_counts(3, 5);
    counts.at(1, 1, 1) = 5000;
    counts.at(2, 2, 1) = 4000;
    counts.at(3, 3, 1) = rare_pairs;
    const RareClassShrink shrink = shrink_rare_classes(fit, counts);

    const std::string what = std::to_string(rare_pairs) + " rare pairs";
    if (rare_pairs == 0 || rare_pairs >= SHRINK_PAIRS) {
      EXPECT_TRUE(shrink.classes.empty()) << what;
      EXPECT_EQ(fit.rate_matrix, before.rate_matrix) << what;
      continue;
    }
    ASSERT_EQ(shrink.classes.size(), 1U) << what;
    const ShrunkClass& rare = shrink.classes.front();
    EXPECT_EQ(rare.class_code, 3);
    const double share = 1.0 - static_cast<double>(rare_pairs) / SHRINK_PAIRS;
    EXPECT_DOUBLE_EQ(rare.weight, share * share);
    // log rate moved by the weight toward the pooled log rate of classes 1, 2, 3.
    const double pooled_log =
        (5000.0 * std::log(-before.rate(1, 1)) + 4000.0 * std::log(-before.rate(2, 2)) +
         static_cast<double>(rare_pairs) * std::log(-before.rate(3, 3))) /
        (9000.0 + static_cast<double>(rare_pairs));
    const double expected =
        std::exp((1.0 - rare.weight) * std::log(-before.rate(3, 3)) + rare.weight * pooled_log);
    EXPECT_NEAR(-fit.rate(3, 3), expected, 1e-9 * expected) << what;
    EXPECT_GT(rare.shrunk_length, rare.fitted_length) << what;
    // Left more slowly, the rare class is entered less often, by its flows.
    for (std::int32_t k = 1; k <= 2; ++k) {
      const double traded = before.rate(k, 3) * (1.0 - expected / -before.rate(3, 3));
      EXPECT_NEAR(fit.rate(k, k), before.rate(k, k) + traded, 1e-12) << what << " class " << k;
    }
    for (std::int32_t i = 1; i <= 3; ++i) {
      double row = 0.0;
      for (std::int32_t j = 1; j <= 3; ++j) {
        row += fit.rate(i, j);
        EXPECT_NEAR(fit.proportions[static_cast<std::size_t>(i - 1)] * fit.rate(i, j),
                    fit.proportions[static_cast<std::size_t>(j - 1)] * fit.rate(j, i), 1e-12)
            << what;
        if (i != j) {
          EXPECT_GE(fit.rate(i, j), 0.0) << what;
        }
      }
      EXPECT_NEAR(row, 0.0, 1e-12) << what;
    }
  }
}

}  // namespace
}  // namespace catfield::estimate
