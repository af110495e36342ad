// CADENZO_MAX_TIER: it caps the tier before the filter starts, the command's
// output is the same bytes at every tier in every reconstruction mode and
// depth, a value that names no tier is a usage error, and --help says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "command/errors/command_error.h"
#include "command/checks/tier_cap.h"
#include "kernels/cpu_tier.h"
#include "tests/support/command_fixtures.h"

namespace {

// Sets the variable for the scope (unset: nullopt), and puts it back after.
class TierVariable {
 public:
  // The old value is copied into a string before Set runs, because setenv may invalidate the
  // pointer that getenv returned.
  explicit TierVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(TIER_CAP_VARIABLE)) old_ = old;
    Set(value);
  }
  // Putting the variable back does not undo a cap already applied in this process by
  // CapTierFromEnvironment, so the cap is also raised to the highest tier. Without that, a test
  // that capped at a low tier would leave it in force for the tests after it.
  ~TierVariable() {
    Set(old_);
    CapKernelTier(KERNEL_TIER_COUNT - 1);
  }
  // A copy would restore the variable a second time, possibly in the middle of another scope.
  TierVariable(const TierVariable&) = delete;
  TierVariable& operator=(const TierVariable&) = delete;

 private:
  // An empty string is set as an empty value, while nullopt removes the variable; the tests use
  // both.
  static void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(TIER_CAP_VARIABLE, value->c_str(), 1);
    } else {
      unsetenv(TIER_CAP_VARIABLE);
    }
  }
  // Stays nullopt when the variable was not set before, so the destructor unsets it again.
  std::optional<std::string> old_;
};

TEST(TierCap, TheVariableCapsTheTierInForce) {
  for (int tier = 0; tier < KERNEL_TIER_COUNT; ++tier) {
    const TierVariable variable(std::string(KernelTierName(tier)));
    CapTierFromEnvironment();
    // A cap can lower the tier but not raise it past what the processor supports: where tier 1 is
    // the highest supported, a cap of 2 still gives 1.
    EXPECT_EQ(ActiveKernelTier(), std::min(tier, SupportedKernelTier())) << KernelTierName(tier);
  }
  {
    // A variable that is set but empty counts as no cap.
    const TierVariable empty(std::string(""));
    CapTierFromEnvironment();
    EXPECT_EQ(ActiveKernelTier(), SupportedKernelTier());
  }
  const TierVariable bad(std::string("AVX512"));
  try {
    CapTierFromEnvironment();
    FAIL() << "no error";
  } catch (const CommandError& error) {
    EXPECT_EQ(error.Status(), EXIT_USAGE);
    EXPECT_EQ(std::string(error.what()), "CADENZO_MAX_TIER must be scalar, sse2 or avx2, not 'AVX512'");
  }
}

struct Mode {
  const char* name;
  std::vector<std::string> options;
};

class EveryTier : public testing::TestWithParam<Mode> {};

// 100 pixels a row: whole vector steps and a rest, in the kernels and the
// conversions alike.
TEST_P(EveryTier, GivesTheSameBytes) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(100, 48, 40, true, 1);
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W100 H48 F30000:1001 It C420jpeg", clip.video));
  // The variable lives until the lambda returns, so it is in place for the whole run of the
  // command. Each run writes over the same out.y4m, which is why the bytes are read back before
  // the next one.
  const auto run = [&](const std::optional<std::string>& tier) {
    const TierVariable variable(tier);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"-q", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
    const CommandRun result = RunCadenzo(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return ReadFile(folder / "out.y4m");
  };
  const std::string expected = run(std::nullopt);
  // Guards the comparison below: outputs that were all empty or cut short would be equal to each
  // other and pass.
  ASSERT_GT(expected.size(), 30 * clip.frameBytes);
  // On a processor without one of these tiers, that run falls back to the highest supported one.
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole videos.
  for (const char* tier : {"scalar", "sse2", "avx2"}) EXPECT_TRUE(run(std::string(tier)) == expected) << tier;
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryTier,
                         testing::Values(Mode{"Weave", {}}, Mode{"WeaveAt30", {"--rate", "30"}},
                                         Mode{"StripeDoubling", {"--stripe-doubling"}},
                                         Mode{"DotDeinterlace", {"--dot-deinterlace"}}),
                         [](const testing::TestParamInfo<Mode>& test) { return std::string(test.param.name); });

// Deeper samples, each code of a still frame back at every tier.
TEST(TierCap, TwelveBitFramesComeBackAtEveryTier) {
  ScratchFolder folder;
  const std::string header = "YUV4MPEG2 W70 H20 F30000:1001 It C444p12 XCOLORRANGE=FULL";
  std::vector<uint8_t> frame(size_t{70} * 20 * 3 * 2);
  for (size_t i = 0; i < frame.size(); i += 2) {
    // Multiplying by a large odd constant scatters the codes over 0 to 4095. For i = 2 the product
    // 5308871522 shifted right by 7 is 41475558, which leaves 3558, or 0xDE6: stored low byte
    // first as E6 0D.
    const uint32_t code = static_cast<uint32_t>(i * 2654435761u >> 7) % 4096;
    frame[i] = static_cast<uint8_t>(code & 0xFF);
    frame[i + 1] = static_cast<uint8_t>(code >> 8);
  }
  WriteFile(folder / "in.y4m", Y4mStream(header, {frame, frame, frame}));
  for (const char* tier : {"scalar", "sse2", "avx2"}) {
    const TierVariable variable(std::string{tier});
    // At 30 frames per second no frame is dropped, so three go in and three must come out.
    const CommandRun run = RunCadenzo({"--rate", "30", "-q", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Y4mContent out = ReadY4m(folder / "out.y4m", frame.size());
    ASSERT_EQ(out.frames.size(), 3u) << tier;
    for (const std::vector<uint8_t>& got : out.frames) EXPECT_TRUE(got == frame) << tier;
  }
}

TEST(TierCap, ABadValueIsAUsageErrorAndHelpNamesTheVariable) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(32, 16, 8, true, 0);
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W32 H16 F30000:1001 It C420jpeg", clip.video));
  {
    // Scoped to this block so that the --help run below does not see the bad value.
    const TierVariable variable(std::string("sse3"));
    const CommandRun run = RunCadenzo({(folder / "in.y4m").string(), (folder / "out.y4m").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "cadenzo: CADENZO_MAX_TIER must be scalar, sse2 or avx2, not 'sse3'\n");
    // The refusal comes before the output is created, so the input is still the only file in the
    // folder.
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"in.y4m"});
  }
  const CommandRun help = RunCadenzo({"--help"});
  EXPECT_NE(help.out.find("CADENZO_MAX_TIER=scalar|sse2|avx2"), std::string::npos);
}

}  // namespace
