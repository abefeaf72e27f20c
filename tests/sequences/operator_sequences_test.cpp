// Seeded random sequences of operator actions through the whole machine program on the
// simulated machine (operator_sequences.h): every movement the board makes was asked for by the
// action that made it, to the target that action names. A failure prints the seed, the actions
// and each movement no action asked for; HARNWICK_SEQUENCE_SEED=<seed> replays one sequence
// (with HARNWICK_SEQUENCE_ACTIONS=<count> actions).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/widgets/qt_test_app.h"
#include "tests/sequences/operator_sequences.h"

namespace machine::sequences {
namespace {

const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

constexpr int kActions = 30;

int actionsFromEnvironment() {
  const char* count = std::getenv("HARNWICK_SEQUENCE_ACTIONS");
  return count ? std::atoi(count) : kActions;
}

class OperatorSequences : public ::testing::TestWithParam<uint32_t> {};

TEST_P(OperatorSequences, EveryMovementIsAskedForByTheActionThatMadeIt) {
  const SequenceReport report = runOperatorSequence(GetParam(), kActions);
  ASSERT_TRUE(report.started) << report.text();
  EXPECT_TRUE(report.violations.empty()) << report.text();
}

INSTANTIATE_TEST_SUITE_P(Seeds, OperatorSequences, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

// One sequence again, by its seed: only when asked.
TEST(OperatorSequenceReplay, TheSeedOfTheEnvironment) {
  const char* seed = std::getenv("HARNWICK_SEQUENCE_SEED");
  if (!seed) GTEST_SKIP() << "HARNWICK_SEQUENCE_SEED names the sequence to replay";
  const SequenceReport report =
      runOperatorSequence(uint32_t(std::strtoul(seed, nullptr, 10)), actionsFromEnvironment());
  ASSERT_TRUE(report.started) << report.text();
  EXPECT_TRUE(report.violations.empty()) << report.text();
  std::printf("%s", report.text().c_str());
}

}  // namespace
}  // namespace machine::sequences
