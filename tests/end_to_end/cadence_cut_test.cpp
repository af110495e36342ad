// A clip that cuts from one pulldown run to another in a different phase:
// away from the cut every film frame comes back once, in order. The group
// that holds the cut is decided on a window that straddles it: its frames
// may lose a film frame, repeat one, or keep a frame woven from both runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "editor/editor.h"
#include "abi/export.h"
#include "tests/support/clip_fixtures.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 64;

struct Source {
  int32_t run;   // 0 before the cut, 1 after, -1 neither film
  int32_t film;  // film frame of that run
};

TEST(CadenceCut, EveryFilmFrameAwayFromTheCutComesBackOnce) {
  for (bool tff : {true, false}) {
    for (int32_t secondPhase : {1, 2, 3, 4}) {
      const std::vector<Picture> filmA = GenerateFilm(kWidth, kHeight, 20, 11);
      const std::vector<Picture> filmB = GenerateFilm(kWidth, kHeight, 20, 23);
      std::vector<TelecinedFrame> runA = Telecine(filmA, kWidth, kHeight, tff, 0);
      std::vector<TelecinedFrame> runB = Telecine(filmB, kWidth, kHeight, tff, secondPhase);
      runA.resize(17);
      runB.resize(18);
      std::vector<TelecinedFrame> video = runA;
      video.insert(video.end(), runB.begin(), runB.end());
      ClipSource clip = ClipOf(video, kWidth, kHeight);
      Editor editor(GetFilterTable(), clip, {.checked = true});

      std::vector<Source> out;
      editor.Save(24, tff ? PROC_FLAG_FIELD_ORDER : 0, clip.FrameCount(), [&](int32_t) {
        const Picture picture = editor.Output();
        const int32_t a = FindFilmFrame(filmA, picture), b = FindFilmFrame(filmB, picture);
        out.push_back(a >= 0 ? Source{0, a} : b >= 0 ? Source{1, b} : Source{-1, -1});
      });
      std::ostringstream seen;
      for (const Source& s : out) seen << (s.run < 0 ? "x" : s.run == 0 ? "A" : "B") << s.film << " ";
      SCOPED_TRACE(seen.str());
      // Run A from its first film frame, in order, up to the cut.
      size_t i = 0;
      while (i < out.size() && out[i].run == 0 && out[i].film == static_cast<int32_t>(i)) ++i;
      const size_t recoveredA = i;
      // Run B in order from after the cut to the end of the clip.
      size_t j = out.size();
      while (j > i && out[j - 1].run == 1 && (j == out.size() || out[j].film == out[j - 1].film + 1)) --j;
      const size_t recoveredB = out.size() - j;
      // Run A's last whole film frame is 13 and run B's first is its phase's.
      const int32_t firstB = secondPhase == 4 ? 3 : secondPhase;
      EXPECT_GE(recoveredA, 12u);
      EXPECT_LE(j - i, 2u) << "frames damaged at the cut";
      ASSERT_GT(recoveredB, 0u);
      EXPECT_LE(out[j].film, firstB + 2);
      std::printf("%s, cut to phase %d: %s| run A %zu of 14, run B %zu of %d, %zu damaged at the cut\n",
                  tff ? "tff" : "bff", secondPhase, seen.str().c_str(), recoveredA, recoveredB,
                  out.back().film - firstB + 1, j - i);
    }
  }
}

}  // namespace
