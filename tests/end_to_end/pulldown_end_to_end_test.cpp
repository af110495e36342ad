// Generated film through 3:2 pulldown and back, through the editor stand-in:
// at 30 frames per second every frame is woven from fields of one film frame,
// and at 24 the redundant frame of every five is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "editor/editor.h"
#include "abi/export.h"
#include "tests/support/clip_fixtures.h"
#include "tests/support/pulldown_fixture.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 64;

class PulldownClip : public PulldownFixture {
 protected:
  PulldownClip() : PulldownFixture(kWidth, kHeight) {}
};

// Every frame comes out as the film frame of its first field; the one frame
// that cannot is a mixed frame 0, which has no previous frame to take the
// missing field from, and comes out as it went in.
TEST_P(PulldownClip, ThirtyFramesASecondWeavesFilmFrames) {
  Editor editor(GetFilterTable(), clip, {.checked = true});
  std::ostringstream log;
  for (int32_t n = 0; n < clip.FrameCount(); ++n) {
    editor.Process(n, Flags());
    const int32_t got = FindFilmFrame(film, editor.Output());
    log << n << ":" << got << " ";
    if (n == 0 && Mixed(0)) {
      EXPECT_TRUE(SamePicture(editor.Output(), video[0].picture));
    } else {
      EXPECT_EQ(got, FirstFieldFilm(n)) << "frame " << n << "; " << log.str();
    }
  }
  EXPECT_TRUE(editor.Violations().empty());
}

// At 24 frames per second the output is the film, each frame once and in
// order. At the edges of the clip: a mixed frame 0 has no previous frame to
// take its missing field from and comes out as it went in; and where the
// last frame of the clip sits at the dropped position of its group, the
// frame that would have repeated it lies past the end, so the last film
// frame is missing.
TEST_P(PulldownClip, TwentyFourFramesASecondRecoversEveryFilmFrameOnce) {
  Editor editor(GetFilterTable(), clip, {.checked = true});
  std::vector<int32_t> out;
  bool mixedFrameZeroKept = false;
  editor.Save(24, Flags(), clip.FrameCount(), [&](int32_t frame) {
    if (frame == 0 && Mixed(0)) {
      EXPECT_TRUE(SamePicture(editor.Output(), video[0].picture));
      mixedFrameZeroKept = true;
      return;
    }
    out.push_back(FindFilmFrame(film, editor.Output()));
  });
  std::ostringstream seen;
  for (int32_t f : out) seen << f << " ";
  SCOPED_TRACE("output film frames: " + seen.str());

  const std::vector<int32_t> whole = WholeFilmFrames(video);
  ASSERT_FALSE(whole.empty());
  const int32_t first = whole.front(), last = whole.back();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), first);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i], out[i - 1] + 1) << "output " << i;
  EXPECT_GE(out.back(), last - 1);
  EXPECT_LE(out.back(), last);
  // Four frames of every five survive.
  const size_t kept = out.size() + (mixedFrameZeroKept ? 1 : 0);
  EXPECT_NEAR(static_cast<double>(kept), clip.FrameCount() * 0.8, 1.0);
  std::printf("film frames recovered: %zu of %d\n", out.size(), last - first + 1);
  EXPECT_TRUE(editor.Violations().empty());
}

// At 12 frames per second two frames of every five survive, those at
// positions M + 1 and M + 3 of each group: the rebuilt frame that repeats
// the dropped one, and the frame after the second striped one.
TEST_P(PulldownClip, TwelveFramesASecondKeepsTwoOfEveryFive) {
  Editor editor(GetFilterTable(), clip, {.checked = true});
  // The striped frames are at M + 1 and M + 2 of each group.
  int32_t firstStriped = 5;
  while (!(Mixed(firstStriped) && Mixed(firstStriped + 1))) ++firstStriped;
  const int32_t dropped = (firstStriped + 4) % 5;  // M
  std::vector<int32_t> kept;
  editor.Save(12, Flags(), clip.FrameCount(), [&](int32_t frame) { kept.push_back(frame); });
  std::vector<int32_t> expected;
  for (int32_t n = 0; n < clip.FrameCount(); ++n) {
    if (n % 5 == (dropped + 1) % 5 || n % 5 == (dropped + 3) % 5) expected.push_back(n);
  }
  // The last group sees frames past the end as still ones; compare the groups
  // whose window lies inside the clip.
  expected.resize(std::min(expected.size(), kept.size()));
  const size_t whole = static_cast<size_t>(2 * ((clip.FrameCount() - 7) / 5));
  ASSERT_GE(kept.size(), whole);
  EXPECT_EQ(std::vector<int32_t>(kept.begin(), kept.begin() + whole),
            std::vector<int32_t>(expected.begin(), expected.begin() + whole));
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, PulldownClip, EveryPulldown(), PulldownName);

}  // namespace
