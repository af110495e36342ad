// The threshold the command chooses from the clip's first frames, where the
// material changes after them: it never leaves a frame woven from two
// moments where a lower rung of the ladder would not. Grainy video first
// keeps the size's threshold (a higher one would blind the counts to the
// film after it); a grainy capture of film still climbs, where the cap hid
// its cadence. And the warning of the count cap: only where the cap decided
// verdicts that a higher threshold, measured, shows a cadence for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/cadence/content.h"
#include "tests/support/command_fixtures.h"
#include "tests/support/material_clip.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 480;

struct Outcome {
  int32_t threshold;  // the one chosen, as the note says; 0 where none was
  int32_t woven;
  std::string err;
};

// Runs the command on in.y4m (from a pipe: `piped`).
Outcome Filter(const ScratchFolder& folder, const MaterialClip& clip, std::vector<std::string> args,
               bool piped = false) {
  args.insert(args.end(), {piped ? "-" : (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  const CommandRun run = piped ? RunCadenzo(args, folder / "in.y4m") : RunCadenzo(args);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string size = " for " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const size_t at = run.err.find(size);
  const int32_t threshold =
      at == std::string::npos ? 0 : std::stoi(run.err.substr(run.err.rfind("threshold ", at) + 10));
  return {threshold, run.status == 0 ? clip.WovenFromTwo(folder / "out.y4m") : -1, run.err};
}

constexpr const char* kCapWarning = "the count cap (4095) decided the verdicts";

TEST(ThresholdAtChangesOfMaterial, NeverWeavesWhereALowerOneWouldNot) {
  using P = MaterialPart;
  struct Case {
    const char* name;
    std::vector<MaterialPart> parts;
    bool climbs;  // the first frames' cadence is plainer higher up
  };
  const Case cases[] = {
      // 150 frames of grainy 30p, then film that moves slowly: at a higher
      // threshold the film's counts would say nothing where the cadence
      // starts.
      {"video then film", {{P::VIDEO, 150, 60, 1.0, 0, 3}, {P::FILM, 60, 3, 2.0, 4, 7}}, false},
      {"film then video", {{P::FILM, 60, 3, 2.0, 0, 3}, {P::VIDEO, 60, 60, 1.0, 0, 7}}, false},
      // A grainy capture: the fields shown twice differ by its noise, and at
      // the size's threshold every count is at the cap.
      {"grainy film then video", {{P::FILM, 60, 0, 2.0, 1, 3, 30}, {P::VIDEO, 60, 60, 1.0, 0, 7}}, true},
      {"grainy film cut to film", {{P::FILM, 60, 0, 3.0, 1, 3, 30}, {P::FILM, 60, 0, 1.0, 3, 7, 30}}, true},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MaterialClip clip(kWidth, kHeight, c.parts);
    WriteFile(folder / "in.y4m", clip.Y4m());
    const Outcome chosen = Filter(folder, clip, {});
    ASSERT_GE(chosen.threshold, 64);
    EXPECT_EQ(chosen.threshold > 64, c.climbs) << "threshold " << chosen.threshold;
    for (const int32_t lower : THRESHOLD_LADDER) {
      if (lower < 64 || lower >= chosen.threshold) continue;
      const Outcome given = Filter(folder, clip, {"--threshold", std::to_string(lower)});
      EXPECT_LE(chosen.woven, given.woven) << "threshold " << chosen.threshold << " against " << lower;
      // Where the ladder climbs, it is for the frames the cap would weave.
      if (c.climbs && lower == 64) {
        EXPECT_LT(chosen.woven, given.woven);
      }
    }
    if (!c.climbs) {
      EXPECT_EQ(chosen.woven, 0);
    }
    // The output is whole: nothing to warn of.
    EXPECT_EQ(chosen.err.find(kCapWarning), std::string::npos) << chosen.err;
  }
}

// Grainy film at a threshold whose counts all reach the cap: the warning
// names the threshold measured to show the cadence there, and that one
// weaves fewer frames. From a pipe nothing can be measured again, and the
// warning says so.
TEST(ThresholdAtChangesOfMaterial, TheCapWarningNamesAThresholdMeasuredToHelp) {
  using P = MaterialPart;
  ScratchFolder folder;
  const MaterialClip clip(kWidth, kHeight, {{P::FILM, 60, 0, 2.0, 1, 3, 30}, {P::VIDEO, 40, 60, 1.0, 0, 7}});
  WriteFile(folder / "in.y4m", clip.Y4m());
  const Outcome capped = Filter(folder, clip, {"--threshold", "64"});
  const std::string named = "measured there, --threshold ";
  const size_t at = capped.err.find(named);
  ASSERT_NE(capped.err.find(kCapWarning), std::string::npos) << capped.err;
  ASSERT_NE(at, std::string::npos) << capped.err;
  const std::string advised = std::to_string(std::stoi(capped.err.substr(at + named.size())));
  const Outcome followed = Filter(folder, clip, {"--threshold", advised});
  EXPECT_LT(followed.woven, capped.woven) << "--threshold " << advised;
  EXPECT_EQ(followed.err.find(kCapWarning), std::string::npos) << followed.err;

  const Outcome piped = Filter(folder, clip, {"--threshold", "64"}, true);
  EXPECT_NE(piped.err.find("the input cannot be read again to measure a higher threshold there"), std::string::npos)
      << piped.err;
}

}  // namespace
