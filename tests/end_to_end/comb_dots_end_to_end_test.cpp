// Generated film through 3:2 pulldown and back at 30 frames per second with
// the per-dot mode on: how close the rebuilt frames stay to their film
// frames, and how much of the comb of a frame made of two film frames the
// kernel removes when it has only that frame to work with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "editor/editor.h"
#include "abi/export.h"
#include "tests/support/clip_fixtures.h"

namespace {

constexpr int32_t kWidth = 192, kHeight = 128;

// Luma PSNR on the filter's scale (black 0, white 4096); +inf when equal.
double LumaPsnr(const Picture& a, const Picture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = a[i].y - b[i].y;
    sum += d * d;
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(4096.0 * 4096.0 / (sum / static_cast<double>(a.size())));
}

// The energy of the row-to-row alternation of luma: the mean square of each
// sample's distance from the average of the samples above and below it.
double Alternation(const Picture& p) {
  double sum = 0;
  for (int32_t y = 1; y + 1 < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const double d = p[y * kWidth + x].y - (p[(y - 1) * kWidth + x].y + p[(y + 1) * kWidth + x].y) / 2.0;
      sum += d * d;
    }
  }
  return sum / (static_cast<double>(kWidth) * (kHeight - 2));
}

class DotPulldown : public testing::TestWithParam<bool> {
 protected:
  DotPulldown()
      : film(GenerateFilm(kWidth, kHeight, 16, 9)),
        video(Telecine(film, kWidth, kHeight, TopFieldFirst(), 0)),
        clip(ClipOf(video, kWidth, kHeight)) {
    editor.SetCheckBox(1, true);
  }
  ~DotPulldown() override { EXPECT_TRUE(editor.Violations().empty()); }
  bool TopFieldFirst() const { return GetParam(); }
  int32_t Flags() const { return TopFieldFirst() ? PROC_FLAG_FIELD_ORDER : 0; }
  // The film frame of the first field in time, which is the kept field.
  int32_t FirstFieldFilm(int32_t n) const {
    return TopFieldFirst() ? video[n].topFilmFrame : video[n].bottomFilmFrame;
  }
  bool Mixed(int32_t n) const { return video[n].topFilmFrame != video[n].bottomFilmFrame; }
  const char* Order() const { return TopFieldFirst() ? "tff" : "bff"; }

  std::vector<Picture> film;
  std::vector<TelecinedFrame> video;
  ClipSource clip;
  Editor editor{GetFilterTable(), clip, {.checked = true}};
};

// Every frame is rebuilt from the fields of one film frame; the kernel only
// smooths where the texture itself looks like stripes, so each frame stays
// close to its film frame. (A mixed frame 0 has no previous frame to take the
// missing field from.)
TEST_P(DotPulldown, RebuiltFramesStayCloseToTheirFilmFrames) {
  double worst = std::numeric_limits<double>::infinity(), sum = 0;
  int32_t frames = 0, exact = 0;
  for (int32_t n = 0; n < clip.FrameCount(); ++n) {
    editor.Process(n, Flags());
    if (n == 0 && Mixed(0)) continue;
    const double psnr = LumaPsnr(editor.Output(), film[FirstFieldFilm(n)]);
    if (std::isinf(psnr)) {
      ++exact;
    } else {
      worst = std::min(worst, psnr);
      sum += psnr;
    }
    ++frames;
    EXPECT_GT(psnr, 48.0) << "frame " << n;
  }
  std::printf("%s: %d rebuilt frames, %d exact, luma PSNR of the others: worst %.2f dB, mean %.2f dB\n", Order(),
              frames, exact, worst, frames > exact ? sum / (frames - exact) : 0.0);
}

// A frame made of two film frames, handled as not striped (the inversion
// flag), so the kernel rebuilds its later field from the frame itself: most
// of the alternation that the comb adds over the film frame's own texture
// is gone, and the frame is much closer to the kept field's film frame.
TEST_P(DotPulldown, CombOfAMixedFrameIsMostlyRemoved) {
  double combIn = 0, combOut = 0, combFilm = 0, psnrIn = 0, psnrOut = 0;
  int32_t frames = 0;
  for (int32_t n = 1; n < clip.FrameCount(); ++n) {
    if (!Mixed(n)) continue;
    editor.Process(n, Flags() | PROC_FLAG_INVERT_STRIPE);
    const Picture& kept = film[FirstFieldFilm(n)];
    const double in = Alternation(video[n].picture), out = Alternation(editor.Output()), own = Alternation(kept);
    EXPECT_LT(out - own, 0.1 * (in - own)) << "frame " << n;
    combIn += in;
    combOut += out;
    combFilm += own;
    psnrIn += LumaPsnr(video[n].picture, kept);
    psnrOut += LumaPsnr(editor.Output(), kept);
    ++frames;
  }
  ASSERT_GT(frames, 0);
  const double removed = (combIn - combOut) / (combIn - combFilm);
  std::printf(
      "%s: %d mixed frames, alternation energy: film %.0f, combed %.0f, after %.0f: %.1f%% of the comb removed; "
      "luma PSNR against the kept field's film frame %.2f dB -> %.2f dB\n",
      Order(), frames, combFilm / frames, combIn / frames, combOut / frames, 100 * removed, psnrIn / frames,
      psnrOut / frames);
  EXPECT_GT(removed, 0.9);
  EXPECT_GT(psnrOut / frames, psnrIn / frames + 10);
}

INSTANTIATE_TEST_SUITE_P(BothFieldOrders, DotPulldown, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& test) { return test.param ? "Tff" : "Bff"; });

}  // namespace
