// --rate vfr where progressive video under light noise is cut in after film
// inside a group of five: from the cut on every frame of the video comes
// out once, whole, at its own time, at the places of the cut in the group and
// the phases of the film before it that showed it and both field orders;
// nothing is woven from two moments; and the last frames of such video
// before a cut back to film, likewise.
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

// Runs the clip at --rate vfr and checks that each of its frames
// firstVideo .. firstVideo + videoFrames - 1 (progressive video) comes out
// once, byte for byte, at its own time; the times increase without repeats,
// and nothing is woven from two moments up to the video's last frame (in the
// whole output where `wovenToEnd`).
void ExpectVideoOnceWholeAtOwnTimes(const MaterialClip& clip, const ScratchFolder& folder, int32_t firstVideo,
                                    int32_t videoFrames, bool wovenToEnd) {
  WriteFile(folder / "in.y4m", clip.Y4m());
  const CommandRun run = RunCadenzo({"--rate", "vfr", "--timecodes", (folder / "tc.txt").string(),
                                     (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Y4mContent out = ReadY4m(folder / "out.y4m", clip.Frames().front().size());
  const std::vector<int64_t> times = Timecodes(folder / "tc.txt");
  ASSERT_EQ(times.size(), out.frames.size());
  size_t last = 0;
  for (int32_t k = 0; k < videoFrames; ++k) {
    const std::vector<uint8_t>& frame = clip.Frames()[static_cast<size_t>(firstVideo + k)];
    ASSERT_EQ(std::count(out.frames.begin(), out.frames.end(), frame), 1) << "video frame " << k;
    last = static_cast<size_t>(std::find(out.frames.begin(), out.frames.end(), frame) - out.frames.begin());
    EXPECT_EQ(times[last], (firstVideo + k) * kFrame) << "video frame " << k;
  }
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end());
  const size_t checked = wovenToEnd ? out.frames.size() : last + 1;
  WriteFile(folder / "head.y4m",
            Y4mStream(out.header, {out.frames.begin(), out.frames.begin() + static_cast<std::ptrdiff_t>(checked)}));
  EXPECT_EQ(clip.WovenFromTwo(folder / "head.y4m"), 0);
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
      ExpectVideoOnceWholeAtOwnTimes(clip, folder, filmFrames, videoFrames, true);
    }
  }
}

// Film, then progressive video, then film again: the last frames of the
// video before the cut back to film come out too, wherever the cut falls in
// its group and whatever the films' phases. (Nothing is woven up to the
// video's last frame; the film after it is left out: where the cut took one
// field of its first picture, the frames there are rebuilt from fields of
// two pictures, as they were before the video's end was found.)
TEST(VideoCutOutToFilm, EveryFrameOnceWholeAtItsOwnTime) {
  using P = MaterialPart;
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    for (const int32_t phase : {0, 2, 4}) {
      for (const int32_t cutAt : {0, 2, 4}) {
        SCOPED_TRACE(std::string(tff ? "tff" : "bff") + " film phase " + std::to_string(phase) + ", cut back at " +
                     std::to_string(cutAt) + " in its group");
        // The video runs from frame 60 to 90 + cutAt, the film after to the clip's end.
        const int32_t videoFrames = 30 + cutAt;
        const MaterialClip clip(kWidth, kHeight,
                                {{P::FILM, 60, 2, 2.0, phase, 3},
                                 {P::VIDEO, videoFrames, 4, 1.0, 0, 7},
                                 {P::FILM, 40, 2, 2.0, phase, 5}},
                                tff);
        ExpectVideoOnceWholeAtOwnTimes(clip, folder, 60, videoFrames, false);
      }
    }
  }
}

}  // namespace
