// --rate vfr where progressive video under light noise is cut in after film
// inside a group of five: from the cut on every frame of the video comes
// out once, whole, at its own time, at the places of the cut in the group and
// the phases of the film before it that showed it and both field orders;
// nothing is woven from two moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/command_fixtures.h"
#include "tests/support/material_clip.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 480;
// An input frame of 30000/1001, in ticks of 1/120 ms.
constexpr int64_t kFrame = 4004;

// The times of a timecodes file, in ticks (each line's milliseconds times 120).
std::vector<int64_t> Timecodes(const std::filesystem::path& path) {
  std::istringstream lines(ReadFile(path));
  std::string line;
  std::getline(lines, line);
  std::vector<int64_t> times;
  while (std::getline(lines, line)) times.push_back(std::llround(std::stod(line) * 120));
  return times;
}

TEST(VideoCutInAfterFilm, EveryFrameOnceWholeAtItsOwnTime) {
  using P = MaterialPart;
  ScratchFolder folder;
  // The film's phase and the cut's place in its group: those where the
  // cadence of the film before took the video's first frames for film (a
  // frame dropped, the next at a film time, or each field a frame), and one
  // where it did not.
  const std::pair<int32_t, int32_t> cases[] = {{1, 4}, {2, 3}, {2, 4}, {3, 1}, {0, 2}};
  for (const bool tff : {true, false}) {
    for (const auto& [phase, cutAt] : cases) {
      SCOPED_TRACE(std::string(tff ? "tff" : "bff") + " film phase " + std::to_string(phase) + ", cut at " +
                   std::to_string(cutAt) + " in its group");
      // The video runs to the clip's end from frame 60 + cutAt.
      const int32_t filmFrames = 60 + cutAt, videoFrames = 40 - cutAt;
      const MaterialClip clip(kWidth, kHeight,
                              {{P::FILM, filmFrames, 2, 2.0, phase, 3}, {P::VIDEO, videoFrames, 4, 1.0, 0, 7}}, tff);
      WriteFile(folder / "in.y4m", clip.Y4m());
      const CommandRun run = RunCadenzo({"--rate", "vfr", "--timecodes", (folder / "tc.txt").string(),
                                         (folder / "in.y4m").string(), (folder / "out.y4m").string()});
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<std::vector<uint8_t>> out = ReadY4m(folder / "out.y4m", clip.Frames().front().size()).frames;
      const std::vector<int64_t> times = Timecodes(folder / "tc.txt");
      ASSERT_EQ(times.size(), out.size());
      for (int32_t k = 0; k < videoFrames; ++k) {
        const std::vector<uint8_t>& frame = clip.Frames()[static_cast<size_t>(filmFrames + k)];
        ASSERT_EQ(std::count(out.begin(), out.end(), frame), 1) << "video frame " << k;
        const size_t at = static_cast<size_t>(std::find(out.begin(), out.end(), frame) - out.begin());
        EXPECT_EQ(times[at], (filmFrames + k) * kFrame) << "video frame " << k;
      }
      EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
      EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end());
      EXPECT_EQ(clip.WovenFromTwo(folder / "out.y4m"), 0);
    }
  }
}

}  // namespace
