// Generated film through 3:2 pulldown and back with stripe doubling on, at 30
// frames per second: how close the rebuilt frames stay to their film frames,
// and how much of the comb of wrongly paired fields is flattened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "editor/editor.h"
#include "abi/export.h"
#include "kernels/stripe_doubling.h"
#include "rebuild/double_stripes.h"
#include "tests/support/clip_fixtures.h"
#include "tests/support/pass_context_scope.h"
#include "tests/support/pulldown_fixture.h"
#include "tests/support/sample_frames.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 64;  // 288 samples a row: no lane past a row's end

const int16_t* SamplesOf(const Picture& picture) { return reinterpret_cast<const int16_t*>(picture.data()); }
constexpr int32_t kRowSamples = 3 * kWidth;

// Peak signal to noise ratio over every sample, the peak being the 4096 steps
// between black and white (and across the chroma range).
double Psnr(const Picture& got, const Picture& expected) {
  double sum = 0;
  for (size_t i = 0; i < 3 * got.size(); ++i) {
    const double d = SamplesOf(got)[i] - SamplesOf(expected)[i];
    sum += d * d;
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(4096.0 * 4096.0 / (sum / (3.0 * got.size())));
}

// The mean square of the row-to-row alternation, c - (a1 + b1) / 2, over the
// rows that have a row on either side.
double CombEnergy(const Picture& picture) {
  const int16_t* s = SamplesOf(picture);
  double sum = 0;
  for (int32_t r = 1; r + 1 < kHeight; ++r) {
    for (int32_t x = 0; x < kRowSamples; ++x) {
      const double c = s[r * kRowSamples + x];
      const double d = c - 0.5 * (s[(r - 1) * kRowSamples + x] + s[(r + 1) * kRowSamples + x]);
      sum += d * d;
    }
  }
  return sum / (static_cast<double>(kHeight - 2) * kRowSamples);
}

// What stripe doubling makes of one picture on its own.
Picture Doubled(const Picture& picture) {
  SampleFrame dst(kWidth, kHeight), frame(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y) std::copy_n(SamplesOf(picture) + y * kRowSamples, kRowSamples, frame.Row(y));
  {
    const PassContextScope context(kWidth + 8);
    DoubleStripes(reinterpret_cast<YcBuffer*>(dst.Origin()), reinterpret_cast<YcBuffer*>(frame.Origin()),
                  reinterpret_cast<YcBuffer*>(frame.Origin()), kWidth, kHeight, PROC_FLAG_FIELD_ORDER);
  }
  Picture out(picture.size());
  for (int32_t y = 0; y < kHeight; ++y) {
    std::copy_n(dst.Row(y), kRowSamples, reinterpret_cast<int16_t*>(out.data()) + y * kRowSamples);
  }
  return out;
}

class StripeDoublingPulldown : public PulldownFixture {
 protected:
  StripeDoublingPulldown() : PulldownFixture(kWidth, kHeight) {}

  // Every frame of the clip at 30 frames per second, with the first check
  // box set as given.
  std::vector<Picture> Filter(bool stripeDoubling, int32_t extraFlags) {
    Editor editor(GetFilterTable(), clip, {.checked = true});
    editor.SetCheckBox(0, stripeDoubling);
    std::vector<Picture> out;
    for (int32_t n = 0; n < clip.FrameCount(); ++n) {
      editor.Process(n, Flags() | extraFlags);
      out.push_back(editor.Output());
    }
    EXPECT_TRUE(editor.Violations().empty()) << editor.Violations()[0];
    return out;
  }
};

// Fields put together from one film frame weave that film frame, so the
// output is the film frame doubled on its own: only what alternates from row
// to row in its texture moves.
TEST_P(StripeDoublingPulldown, MatchedFramesStayCloseToTheirFilmFrames) {
  const std::vector<Picture> out = Filter(true, 0);
  double worst = std::numeric_limits<double>::infinity(), sum = 0;
  int32_t frames = 0;
  for (int32_t n = 0; n < clip.FrameCount(); ++n) {
    if (n == 0 && Mixed(0)) continue;  // no previous frame to take the missing field from
    const Picture& filmFrame = film[FirstFieldFilm(n)];
    ASSERT_TRUE(SamePicture(out[n], Doubled(filmFrame))) << "frame " << n;
    const double psnr = Psnr(out[n], filmFrame);
    worst = std::min(worst, psnr);
    sum += psnr;
    ++frames;
  }
  std::printf("matched frames: %d, PSNR against film mean %.2f dB, worst %.2f dB\n", frames, sum / frames, worst);
  EXPECT_GT(worst, 45.0);
}

// With the stripe verdict inverted, every frame takes the wrong treatment:
// whole frames are woven with the previous frame's field and mixed frames
// are kept as they are. Where that weave combs, stripe doubling must flatten
// most of the comb; the film itself gives the floor.
TEST_P(StripeDoublingPulldown, CombOfWronglyPairedFieldsIsFlattened) {
  const std::vector<Picture> woven = Filter(false, PROC_FLAG_INVERT_STRIPE);
  const std::vector<Picture> doubled = Filter(true, PROC_FLAG_INVERT_STRIPE);
  double before = 0, after = 0, floor = 0;
  int32_t combed = 0;
  for (int32_t n = 0; n < clip.FrameCount(); ++n) {
    if (FindFilmFrame(film, woven[n]) >= 0) continue;  // fields of one film frame after all
    before += CombEnergy(woven[n]);
    after += CombEnergy(doubled[n]);
    floor += CombEnergy(film[FirstFieldFilm(n)]);
    ++combed;
  }
  ASSERT_GT(combed, clip.FrameCount() / 2);
  std::printf("combed frames: %d of %d, alternation energy before %.0f, after %.0f (%.1f%%), film %.0f\n", combed,
              clip.FrameCount(), before / combed, after / combed, 100 * after / before, floor / combed);
  EXPECT_LT(after, 0.05 * before);
  EXPECT_GT(after, 0.5 * floor);  // texture is not flattened away with the comb
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, StripeDoublingPulldown, EveryPulldown(), PulldownName);

}  // namespace
