// Stripe doubling: what it makes of single columns, which source gives which
// rows, where the rows outside the frame are copied, how far each row pass
// reaches, and the mode through the editor in test mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "abi/export.h"
#include "analysis/frame_cache.h"
#include "editor/editor.h"
#include "kernels/lanes.h"
#include "kernels/stripe_doubling.h"
#include "rebuild/double_stripes.h"
#include "rebuild/pass_context.h"
#include "tests/support/clip_fixtures.h"
#include "tests/support/pass_context_scope.h"
#include "tests/support/sample_frames.h"

namespace {

YcBuffer* Buffer(SampleFrame& frame) { return reinterpret_cast<YcBuffer*>(frame.Origin()); }

// Runs DoubleStripes on `dst`, `cur` and `other`, all SampleFrames of one
// size, with the kernels of `tier`.
void DoubleFrames(SampleFrame& dst, SampleFrame& cur, SampleFrame& other, int32_t width, int32_t height,
                  int32_t fieldOrder, int tier = ActiveKernelTier()) {
  const PassContextScope context(static_cast<int32_t>(cur.pitch / 3), tier);
  DoubleStripes(Buffer(dst), Buffer(cur), Buffer(other), width, height, fieldOrder);
}

// The tiers this processor runs, the reference first.
std::vector<int> RunnableTiers() {
  std::vector<int> tiers;
  for (int tier = KERNEL_TIER_SCALAR; tier <= SupportedKernelTier(); ++tier) tiers.push_back(tier);
  return tiers;
}

std::vector<int16_t> Alternating(int16_t even, int16_t odd, int32_t rows) {
  std::vector<int16_t> column;
  for (int32_t r = 0; r < rows; ++r) column.push_back((r & 1) == 0 ? even : odd);
  return column;
}

struct ColumnCase {
  const char* name;
  std::vector<int16_t> in, out;  // top row first
};

// Every sample of a frame holds the value of its row in `in`; every sample
// of the output must hold the value of its row in `out`.
TEST(StripeDoubling, ColumnsThroughEveryTier) {
  const std::vector<int16_t> ramp{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  const ColumnCase cases[] = {
      {"flat", std::vector<int16_t>(10, 77), std::vector<int16_t>(10, 77)},
      {"single row", {0, 0, 0, 0, 100, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 100, 0, 0, 0, 0, 0}},
      {"two-row band", {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}, {0, 0, 0, 100, 100, 0, 0, 0, 0, 0}},
      // The rows outside repeat the row two rows further out: a comb.
      {"single row on the first row", {100, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {50, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"single row on the last row", {0, 0, 0, 0, 0, 0, 0, 0, 0, 100}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 50}},
      {"100/0", Alternating(100, 0, 10), Alternating(50, 49, 10)},
      {"100/0, odd height", Alternating(100, 0, 9), Alternating(50, 49, 9)},
      {"-100/0", Alternating(-100, 0, 10), Alternating(-51, -50, 10)},
      {"2/0", Alternating(2, 0, 10), Alternating(1, 0, 10)},
      {"1/0", Alternating(1, 0, 10), Alternating(1, 0, 10)},
      {"ramp", ramp, {4, 10, 20, 30, 40, 50, 60, 70, 80, 85}},
      // The first sum of the average stops at -32768, so the average comes
      // out 8191 (and -8192 on the odd rows), not the -1 of exact sums.
      {"saturation", Alternating(32767, -32768, 10), Alternating(8191, -8193, 10)},
      {"two rows", {100, 0}, {50, 49}},
  };
  for (int tier : RunnableTiers()) {
    for (int32_t width : {4, 5}) {
      for (const ColumnCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + ", " + KernelTierName(tier));
        const int32_t height = static_cast<int32_t>(c.in.size());
        SampleFrame dst(width, height), cur(width, height);
        for (int32_t r = 0; r < height; ++r) std::fill_n(cur.Row(r), 3 * width, c.in[r]);
        DoubleFrames(dst, cur, cur, width, height, PROC_FLAG_FIELD_ORDER, tier);
        for (int32_t r = 0; r < height; ++r) {
          const std::vector<int16_t> row(dst.Row(r), dst.Row(r) + 3 * width);
          EXPECT_EQ(row, std::vector<int16_t>(3 * width, c.out[r])) << "row " << r;
        }
      }
    }
  }
}

// For samples within -8192..8191 no lane operation saturates, and each
// output is the centre sample pulled towards the column's weighted average
// by at most the smaller of its own smaller step and its neighbours' turning
// steps.
int32_t ExpectedSample(int32_t a2, int32_t a1, int32_t c, int32_t b1, int32_t b2) {
  const int32_t avg = (a1 + 2 * c + b1) >> 2;  // floor
  int32_t own = 0;
  if (c > a1 && c > b1) own = std::min(c - a1, c - b1 - 1);
  if (c < a1 && c < b1) own = std::min(a1 - c - 1, b1 - c);
  int32_t near = 0;
  if ((a1 - a2 < 0) != (c - a1 < 0)) near += a1 >= a2 ? a1 - a2 : a2 - a1 - 1;
  if ((b1 - c < 0) != (b2 - b1 < 0)) near += b2 >= b1 ? b2 - b1 : b1 - b2 - 1;
  const int32_t limit = std::min(own, near);
  return c >= avg ? std::max(c - limit, avg) : std::min(c + limit, avg - 1);
}

TEST(StripeDoubling, UnsaturatedSamplesFollowTheColumnRule) {
  constexpr int32_t kWidth = 67, kHeight = 12;
  const int32_t groups = GroupsPerRow(kWidth);
  uint32_t state = 12345;
  for (int32_t range : {4, 40, 8192}) {
    for (int round = 0; round < 20; ++round) {
      SampleFrame dst(kWidth, kHeight), even(kWidth, kHeight), odd(kWidth, kHeight);
      for (SampleFrame* frame : {&even, &odd}) {
        for (int16_t& s : frame->storage) {
          state = state * 1664525u + 1013904223u;
          s = static_cast<int16_t>(static_cast<int32_t>((state >> 8) % (2 * range)) - range);
        }
      }
      DoubleStripeRowsScalar(dst.Origin(), even.Origin(), odd.Origin(), dst.pitch, groups, kHeight);
      auto woven = [&](int32_t r, int32_t x) { return int32_t{((r & 1) == 0 ? even : odd).Row(r)[x]}; };
      for (int32_t r = 0; r < kHeight; ++r) {
        for (int32_t x = 0; x < 4 * groups; ++x) {
          ASSERT_EQ(dst.Row(r)[x], ExpectedSample(woven(r - 2, x), woven(r - 1, x), woven(r, x), woven(r + 1, x),
                                                  woven(r + 2, x)))
              << "range " << range << " row " << r << " sample " << x;
        }
      }
    }
  }
}

// A flat current frame of 100 and a flat other frame of 0: the rows centred
// on the current frame come out 50, those centred on the other one 49.
TEST(StripeDoubling, FieldOrderPicksTheRowsOfEachSource) {
  constexpr int32_t kWidth = 6, kHeight = 8;
  for (int32_t order : {PROC_FLAG_FIELD_ORDER, 0}) {
    SampleFrame dst(kWidth, kHeight), cur(kWidth, kHeight), other(kWidth, kHeight);
    std::fill(cur.storage.begin(), cur.storage.end(), int16_t{100});
    DoubleFrames(dst, cur, other, kWidth, kHeight, order);
    const int16_t evenRows = order != 0 ? 50 : 49, oddRows = order != 0 ? 49 : 50;
    for (int32_t r = 0; r < kHeight; ++r) {
      EXPECT_EQ(dst.Row(r)[0], (r & 1) == 0 ? evenRows : oddRows) << "order " << order << " row " << r;
      EXPECT_EQ(dst.Row(r)[3 * kWidth - 1], dst.Row(r)[0]);
    }
  }
}

struct RowCopy {
  int32_t to, from;
};

struct ExtensionCase {
  int32_t height;
  std::vector<RowCopy> evenSource, oddSource;
};

// Each source holds the woven frame only in the rows of its own parity and
// junk everywhere else. The output must be that of the woven frame alone,
// and each source must have changed only in its two rows outside the frame,
// each now a copy of the row of its parity two rows nearer the middle.
TEST(StripeDoubling, SourcesAreReadInTheirOwnRowsAndExtendedByTheirOwn) {
  constexpr int32_t kWidth = 5;  // 16 samples a row, one past its end
  const ExtensionCase cases[] = {
      {10, {{-2, 0}, {10, 8}}, {{-1, 1}, {11, 9}}},
      {11, {{-2, 0}, {12, 10}}, {{-1, 1}, {11, 9}}},
      {2, {{-2, 0}, {2, 0}}, {{-1, 1}, {3, 1}}},
      {3, {{-2, 0}, {4, 2}}, {{-1, 1}, {3, 1}}},
  };
  uint32_t seed = 5;
  for (const ExtensionCase& c : cases) {
    for (int32_t order : {PROC_FLAG_FIELD_ORDER, 0}) {
      SCOPED_TRACE("height " + std::to_string(c.height) + " order " + std::to_string(order));
      SampleFrame woven(kWidth, c.height), cur(kWidth, c.height), other(kWidth, c.height);
      Fill(woven, Content::SMALL, seed++);
      Fill(cur, Content::EXTREME, seed++);
      Fill(other, Content::EXTREME, seed++);
      SampleFrame& evenSource = order != 0 ? cur : other;
      SampleFrame& oddSource = order != 0 ? other : cur;
      for (int32_t r = -2; r <= c.height + 1; ++r) {
        std::copy_n(woven.Row(r), woven.pitch, ((r & 1) == 0 ? evenSource : oddSource).Row(r));
      }
      const SampleFrame curBefore = cur, otherBefore = other, wovenBefore = woven;

      SampleFrame dst(kWidth, c.height), dstOfWoven(kWidth, c.height);
      DoubleFrames(dst, cur, other, kWidth, c.height, order);
      DoubleFrames(dstOfWoven, woven, woven, kWidth, c.height, order);
      EXPECT_TRUE(dst == dstOfWoven);

      auto expectCopies = [&](const SampleFrame& got, SampleFrame expected, const std::vector<RowCopy>& copies,
                              const char* name) {
        for (RowCopy copy : copies) std::copy_n(expected.Row(copy.from), 3 * kWidth, expected.Row(copy.to));
        EXPECT_TRUE(got == expected) << name;
      };
      expectCopies(order != 0 ? cur : other, order != 0 ? curBefore : otherBefore, c.evenSource, "even-row source");
      expectCopies(order != 0 ? other : cur, order != 0 ? otherBefore : curBefore, c.oddSource, "odd-row source");
      std::vector<RowCopy> all = c.evenSource;
      all.insert(all.end(), c.oddSource.begin(), c.oddSource.end());
      expectCopies(woven, wovenBefore, all, "shared source");
    }
  }
}

// Each written row covers 4 * groupsPerRow samples from its first: w mod 4
// samples past the frame's 3w, and nothing beyond them or outside rows 0 to
// h - 1.
TEST(StripeDoubling, RowsRunToTheEndOfTheirLastGroup) {
  constexpr int16_t kUntouched = 0x7777;
  const std::pair<int32_t, int32_t> widths[] = {{4, 12}, {5, 16}, {6, 20}, {7, 24}, {1, 4}};
  for (int tier : RunnableTiers()) {
    for (auto [width, samples] : widths) {
      for (int32_t height : {2, 7}) {
        SCOPED_TRACE("width " + std::to_string(width) + " height " + std::to_string(height) + " " +
                     KernelTierName(tier));
        SampleFrame dst(width, height), cur(width, height);
        Fill(cur, Content::SMALL, static_cast<uint32_t>(width + height));
        std::fill(dst.storage.begin(), dst.storage.end(), kUntouched);
        DoubleFrames(dst, cur, cur, width, height, PROC_FLAG_FIELD_ORDER, tier);
        for (size_t i = 0; i < dst.storage.size(); ++i) {
          const ptrdiff_t offset = dst.storage.data() + i - dst.Origin();
          const ptrdiff_t row = offset >= 0 ? offset / dst.pitch : -1;
          const bool written = row < height && offset >= 0 && offset % dst.pitch < samples;
          ASSERT_EQ(dst.storage[i] != kUntouched, written) << "row " << row << " sample " << offset % dst.pitch;
        }
      }
    }
  }
}

// Below one pixel or two rows there is no column to judge: the frame is
// woven as it stands, with the same field assignment, and nothing else of
// any buffer is touched.
TEST(StripeDoubling, TooSmallFramesAreWovenAndNothingElseIsTouched) {
  const std::pair<int32_t, int32_t> sizes[] = {{5, 1}, {1, 1}, {5, 0}, {5, -3}, {0, 10}, {-2, 10}, {0, 1}};
  uint32_t seed = 40;
  for (auto [width, height] : sizes) {
    for (int32_t order : {PROC_FLAG_FIELD_ORDER, 0}) {
      for (bool shared : {true, false}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " order " + std::to_string(order) +
                     (shared ? " shared" : " distinct"));
        SampleFrame dst(8, 4), cur(8, 4), other(8, 4);
        Fill(dst, Content::RANDOM, seed++);
        Fill(cur, Content::RANDOM, seed++);
        Fill(other, Content::RANDOM, seed++);
        SampleFrame& partner = shared ? cur : other;
        const SampleFrame curBefore = cur, otherBefore = other;
        SampleFrame expected = dst;
        if (height >= 1 && width >= 1) {
          const SampleFrame& evenSource = order != 0 ? cur : partner;
          std::copy_n(evenSource.Row(0), 3 * width, expected.Row(0));
        }
        DoubleFrames(dst, cur, partner, width, height, order);
        EXPECT_TRUE(dst == expected);
        EXPECT_TRUE(cur == curBefore);
        EXPECT_TRUE(other == otherBefore);
      }
    }
  }
}

// The mode through the editor in test mode: the previous frame is fetched,
// then the current one, for every frame; a striped frame is rebuilt from the
// fields of both, a whole one from the current frame alone.
class StripeDoublingMode : public testing::TestWithParam<bool> {
 protected:
  static constexpr int32_t kWidth = 64, kHeight = 48;
  using Call = ServiceCall;
  static Call Fetch(int32_t frame, int32_t offset) { return {Call::GET_SOURCE_FRAME, frame, offset}; }

  StripeDoublingMode()
      : film(GenerateFilm(kWidth, kHeight, 8)),
        video(Telecine(film, kWidth, kHeight, TopFieldFirst(), 0)),
        clip(ClipOf(video, kWidth, kHeight)) {
    editor.SetCheckBox(0, true);
  }
  ~StripeDoublingMode() override { EXPECT_TRUE(editor.Violations().empty()) << editor.Violations()[0]; }

  bool TopFieldFirst() const { return GetParam(); }
  int32_t Flags() const { return TopFieldFirst() ? PROC_FLAG_FIELD_ORDER : 0; }
  const Picture& Frame(int32_t n) const { return video[n].picture; }

  // The woven frame of `cur` with the measured field of `prev`, doubled.
  static Picture Expected(const Picture& cur, const Picture& prev, bool topFieldFirst) {
    SampleFrame dst(kWidth, kHeight), woven(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      const bool measured = (y & 1) == (topFieldFirst ? 1 : 0);
      const YcPixel* row = (measured ? prev : cur).data() + y * kWidth;
      std::copy_n(reinterpret_cast<const int16_t*>(row), 3 * kWidth, woven.Row(y));
    }
    DoubleFrames(dst, woven, woven, kWidth, kHeight, topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0);
    Picture out(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      std::copy_n(dst.Row(y), 3 * kWidth, reinterpret_cast<int16_t*>(out.data() + y * kWidth));
    }
    return out;
  }

  std::vector<Picture> film;
  std::vector<TelecinedFrame> video;
  ClipSource clip;
  Editor editor{GetFilterTable(), clip, {.maxFrames = 16, .checked = true, .garbageSeed = 11}};
};

TEST_P(StripeDoublingMode, PreviousFrameThenCurrentForEveryFrame) {
  struct Step {
    int32_t frame, flags;
    bool striped;  // as FilterProc treats it
  };
  const Step steps[] = {{1, 0, false}, {2, 0, true}, {3, 0, true}, {2, PROC_FLAG_INVERT_STRIPE, false},
                        {1, PROC_FLAG_INVERT_STRIPE, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE("frame " + std::to_string(step.frame) + " flags " + std::to_string(step.flags));
    const bool analysed = (FrameFlags[step.frame] & FLAG_ANALYSED) != 0;
    editor.ClearCalls();
    editor.Process(step.frame, Flags() | step.flags);
    std::vector<Call> calls;
    if (!analysed) calls = {Fetch(step.frame, -1), Fetch(step.frame, 0), {Call::GET_FRAME_SIZE}};
    calls.push_back(Fetch(step.frame, -1));
    calls.push_back(Fetch(step.frame, 0));
    EXPECT_EQ(editor.Calls(), calls);
    const bool measuredStriped = (FrameFlags[step.frame] & FLAG_STRIPED) != 0;
    ASSERT_EQ(measuredStriped != ((step.flags & PROC_FLAG_INVERT_STRIPE) != 0), step.striped);
    const Picture& cur = Frame(step.frame);
    const Picture expected = Expected(cur, step.striped ? Frame(step.frame - 1) : cur, TopFieldFirst());
    EXPECT_TRUE(SamePicture(editor.Output(), expected));
  }
}

INSTANTIATE_TEST_SUITE_P(BothFieldOrders, StripeDoublingMode, testing::Bool(),
                         [](const auto& test) { return test.param ? "TopFieldFirst" : "BottomFieldFirst"; });

}  // namespace
