// The per-dot comb removal on small frames: the comb examples, the lane
// details of the rebuilt field, the rows outside the frame, the map's border
// and the output as a function of the two source frames alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernels/comb_dots.h"
#include "kernels/dsp.h"
#include "kernels/lanes.h"
#include "rebuild/remove_comb_dots.h"
#include "tests/support/pass_context_scope.h"
#include "tests/support/sample_frames.h"

namespace {

constexpr int32_t kFieldOrderFlag = PROC_FLAG_FIELD_ORDER;

YcBuffer* Yc(SampleFrame& frame) { return reinterpret_cast<YcBuffer*>(frame.Origin()); }

// Whether row y is rebuilt with this field order.
bool Rebuilt(int32_t y, int32_t fieldOrder) { return (y & 1) == (fieldOrder != 0 ? 1 : 0); }

// Rows of out that a call writes: the frame, and row h for an odd height.
int32_t OutRows(int32_t height) { return height + (height & 1); }

// The four buffers of one frame size, with the pass context set to their
// pitch and the tier in force.
struct CombFrames {
  CombFrames(int32_t w, int32_t h)
      : width(w), height(h), out(w, h), current(w, h), other(w, h), scratch(w, h), context(w + 8) {}
  void FillAll(Content content, uint32_t seed) {
    Fill(out, content, seed);
    Fill(current, content, seed + 1);
    Fill(other, content, seed + 2);
    Fill(scratch, content, seed + 3);
  }
  SampleFrame& Other(bool shared) { return shared ? current : other; }
  int32_t Run(int32_t fieldOrder, bool shared) {
    return RemoveCombDots(Yc(out), Yc(current), Yc(Other(shared)), Yc(scratch), width, height, fieldOrder);
  }
  int32_t Samples() const { return 4 * GroupsPerRow(width); }

  int32_t width, height;
  SampleFrame out, current, other, scratch;
  PassContextScope context;
};

// Every sample of row y across the room of a source row (a pixel before,
// two after) set to v.
void SetRow(SampleFrame& frame, int32_t y, int16_t v) {
  std::fill(frame.Row(y) - 3, frame.Row(y) + 3 * frame.width + 6, v);
}

// --- The comb examples --------------------------------------------------

struct FullCombCase {
  int16_t rebuiltValue, keptValue;  // A on the rebuilt rows, B on the kept rows
  int16_t map;                      // the stripe map on every rebuilt row
  int16_t rebuilt;                  // every rebuilt sample of out
};

// A full-frame comb in one frame (other is current): the kept rows stay B,
// the rebuilt rows are drawn toward B by twice the 13 map values. The rows
// outside the frame and the whole scratch buffer start as noise, so the
// top and bottom rows only come out right when they read the rows that the
// kernel fills there.
TEST(CombDots, FullFrameCombEveryRowEdgesIncluded) {
  const FullCombCase cases[] = {
      {500, 630, 1, 526},   // score 129: map 1, pulled by 26
      {500, 629, 0, 500},   // score 128: at the noise floor, unchanged
      {500, 371, 0, 500},   // |A - B| = 129 below: unchanged
      {500, 370, 1, 474},   // |A - B| = 130 below
      {500, 900, 271, 899}, // pulled all the way: B - 1 from below
      {900, 500, 271, 500}, // pulled all the way: B from above
      {32767, -32768, 32639, -16384},  // the largest map value; the kept average saturates
  };
  for (const FullCombCase& c : cases) {
    for (int32_t fieldOrder : {0, kFieldOrderFlag}) {
      for (int32_t height : {12, 13, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "A " << c.rebuiltValue << " B " << c.keptValue << " order "
                                        << fieldOrder << " height " << height);
        CombFrames f(9, height);
        f.FillAll(Content::RANDOM, 5);
        for (int32_t y = 0; y < height; ++y) {
          SetRow(f.current, y, Rebuilt(y, fieldOrder) ? c.rebuiltValue : c.keptValue);
        }
        EXPECT_EQ(f.Run(fieldOrder, true), 1);
        for (int32_t y = 0; y < OutRows(height); ++y) {
          const int16_t expected = Rebuilt(y, fieldOrder) ? c.rebuilt : c.keptValue;
          for (int32_t x = 0; x < 3 * f.width; ++x) {
            ASSERT_EQ(f.out.Row(y)[x], expected) << "row " << y << " sample " << x;
            if (Rebuilt(y, fieldOrder)) {
              ASSERT_EQ(f.scratch.Row(y)[x], c.map) << "map row " << y << " sample " << x;
            }
          }
        }
      }
    }
  }
}

// --- The rebuilt field, lane by lane -------------------------------------

// One rebuilt row of uniform rows: O on it, F on the partner rows two away
// (fieldAvg), U on its near row and L on its far row, the map M everywhere.
struct RebuildCase {
  int16_t f, o, u, l, m;
  int16_t expected;
  const char* what;
};

class RebuildField : public testing::TestWithParam<int32_t> {
 protected:
  static constexpr int32_t kWidth = 8, kHeight = 12;
  RebuildField() : f(kWidth, kHeight) { f.FillAll(Content::RANDOM, 3); }
  int32_t FieldOrder() const { return GetParam(); }
  int32_t Orientation() const { return FieldOrder() != 0 ? -1 : 1; }
  int32_t Row() const { return FieldOrder() != 0 ? 5 : 4; }  // an inner rebuilt row

  void Set(const RebuildCase& c) {
    const int32_t r = Row(), s = Orientation();
    for (int32_t y = -8; y < kHeight + 8; ++y) {
      SetRow(f.current, y, 0);
      SetRow(f.other, y, 0);
    }
    SetRow(f.current, r + s, c.u);
    SetRow(f.current, r - s, c.l);
    SetRow(f.other, r, c.o);
    SetRow(f.other, r + 2, c.f);
    SetRow(f.other, r - 2, c.f);
    std::fill(f.scratch.storage.begin(), f.scratch.storage.end(), c.m);
  }
  // Runs every tier's pass on the buffers as set; calls check(tier name).
  template <typename Check>
  void ForEachTier(Check check) {
    const CombDotsPlan plan = PlanCombDots(kWidth, kHeight, FieldOrder());
    for (int tier = KERNEL_TIER_SCALAR; tier <= SupportedKernelTier(); ++tier) {
      DspTable table;
      InitDspTable(table, tier);
      table.rebuildField(f.out.Origin(), f.current.Origin(), f.other.Origin(), f.scratch.Origin(), f.current.pitch,
                         plan);
      check(KernelTierName(tier));
    }
  }

  CombFrames f;
};

TEST_P(RebuildField, LimitBaseTargetAndAllowance) {
  const RebuildCase cases[] = {
      // interp 10000, devA 9999; the limit is devSelf shifted left by two in the lane.
      {0, 8192, 0, 20000, 5000, 9999, "devSelf 8192: limit wraps to -32768, base is interp"},
      {0, 8191, 0, 20000, 5000, 8191, "devSelf 8191: limit 32764, base stays O"},
      {0, 16384, 0, 20000, 5000, 10000, "devSelf 16384: limit wraps to 0, base is interp"},
      {0, 4096, 0, 20000, 5000, 4096, "devSelf 4096: limit 16384 above devA, base stays O"},
      // target 10000, O 8192: mag(delta) 1807, shortened by the allowance.
      {0, 8192, 0, 20000, 0, 8192, "allowance 0: O itself"},
      {0, 8192, 0, 20000, 10, 8452, "allowance 260"},
      {0, 8192, 0, 20000, 69, 9986, "allowance 1794, just short of mag(delta)"},
      {0, 8192, 0, 20000, 70, 9999, "allowance 1820 reaches mag(delta): target - 1 from below"},
      // base O outside the kept field's range is held to it.
      {1900, 2200, 0, 2000, 5000, 2000, "base O above hi is held to hi"},
      {100, -200, 0, 2000, 5000, -1, "base O below lo is held to lo, then target - 1"},
      // Saturation: target 16000, O -30000, delta saturates at -32768.
      {0, -30000, 16000, 16000, 5042, 15999, "13 map values of 5042 saturate at 32767 (wrapped: 10)"},
      {0, -30000, 16000, 16000, 0, -16768, "allowance 0 but subs(O, target) saturates"},
  };
  for (const RebuildCase& c : cases) {
    Set(c);
    ForEachTier([&](const char* tier) {
      for (int32_t x = 0; x < 3 * kWidth; ++x) {
        ASSERT_EQ(f.out.Row(Row())[x], c.expected) << c.what << ", " << tier << ", sample " << x;
        ASSERT_EQ(f.out.Row(Row() + Orientation())[x], c.u) << c.what << ", " << tier << ", near row";
      }
    });
  }
}

// One map value of 100 beside sample 12 of the rebuilt row: counted twice
// in the allowance where it is one of the 13 taps, not at all elsewhere.
TEST_P(RebuildField, ThirteenMapTaps) {
  struct Tap {
    int32_t rows, samples;
    bool counted;
  };
  const Tap taps[] = {
      {0, -6, true},  {0, -3, true},  {0, -2, true},  {0, -1, true}, {0, 0, true},   {0, 1, true},
      {0, 2, true},   {0, 3, true},   {0, 6, true},   {2, 0, true},  {-2, 0, true},  {4, 0, true},
      {-4, 0, true},  {0, -7, false}, {0, -5, false}, {0, -4, false}, {0, 4, false}, {0, 5, false},
      {0, 7, false},  {1, 0, false},  {-1, 0, false}, {3, 0, false}, {-3, 0, false}, {2, 1, false},
      {-2, -3, false}, {4, 6, false}, {6, 0, false},
  };
  constexpr int32_t x = 12;
  for (const Tap& tap : taps) {
    Set({0, 8192, 0, 20000, 0, 0, ""});
    f.scratch.Row(Row() + tap.rows)[x + tap.samples] = 100;
    ForEachTier([&](const char* tier) {
      EXPECT_EQ(f.out.Row(Row())[x], tap.counted ? 8392 : 8192)
          << tier << " map tap at row " << tap.rows << ", sample " << tap.samples;
    });
  }
}

// The diagonal taps of the first and last pixel read the pixel before and
// the pixel after the kept rows. O stays only where one of them widens the
// kept field's range up to it; everywhere else it is pulled to 0.
TEST_P(RebuildField, DiagonalTapsReachPastBothEnds) {
  struct Reach {
    bool nearRow, before;
    int32_t pixel;  // the pixel of the rebuilt row that sees it
  };
  const Reach reaches[] = {{true, true, 0}, {false, true, 0}, {true, false, kWidth - 1}, {false, false, kWidth - 1}};
  for (const Reach& reach : reaches) {
    Set({0, 1000, 0, 0, 5000, 0, ""});
    int16_t* row = f.current.Row(Row() + (reach.nearRow ? Orientation() : -Orientation()));
    std::fill_n(reach.before ? row - 3 : row + 3 * kWidth, 3, int16_t{4000});
    ForEachTier([&](const char* tier) {
      for (int32_t x = 0; x < 3 * kWidth; ++x) {
        EXPECT_EQ(f.out.Row(Row())[x], x / 3 == reach.pixel ? 1000 : 0)
            << tier << (reach.nearRow ? " near" : " far") << (reach.before ? " before" : " after") << ", sample "
            << x;
      }
    });
  }
}

INSTANTIATE_TEST_SUITE_P(BothFieldOrders, RebuildField, testing::Values(0, kFieldOrderFlag),
                         [](const testing::TestParamInfo<int32_t>& test) {
                           return std::string(test.param != 0 ? "OddRowsRebuilt" : "EvenRowsRebuilt");
                         });

// --- Field orders and the rows around the frame --------------------------

// Two different frames whose samples never differ by more than 120: the map
// is 0 everywhere, so the output weaves the kept rows of current with the
// rebuilt rows of other, the samples past each row's end included. The
// scratch buffer starts as noise, so this also holds at the map's edges.
TEST(CombDots, EachFieldOrderRebuildsTheOtherParity) {
  for (int32_t fieldOrder : {0, kFieldOrderFlag}) {
    for (int32_t width : {5, 8}) {
      for (int32_t height : {10, 11}) {
        SCOPED_TRACE(testing::Message() << "order " << fieldOrder << " " << width << "x" << height);
        CombFrames f(width, height);
        Fill(f.current, Content::SMALL, 11);
        Fill(f.other, Content::SMALL, 12);
        for (SampleFrame* frame : {&f.current, &f.other}) {
          for (int16_t& s : frame->storage) s = static_cast<int16_t>(s / 10);
        }
        Fill(f.scratch, Content::RANDOM, 13);
        const SampleFrame other = f.other;  // samples only
        f.Run(fieldOrder, false);
        for (int32_t y = 0; y < height; ++y) {
          const SampleFrame& from = Rebuilt(y, fieldOrder) ? other : f.current;
          const int16_t* expected = from.storage.data() + (f.current.Row(y) - f.current.storage.data());
          EXPECT_TRUE(std::equal(f.out.Row(y), f.out.Row(y) + f.Samples(), expected)) << "row " << y;
        }
      }
    }
  }
}

// Each row outside the frame that the kernel reads repeats the nearest row
// of its own parity inside the frame, its first 3w samples; nothing inside
// the frame and nothing past those samples changes.
TEST(CombDots, RowsOutsideTheFrameRepeatEachFieldsOutermostLine) {
  struct Filled {
    int32_t fieldOrder, heightParity;
    std::vector<int32_t> currentRows, otherRows;  // rows h + k written as k + 100
  };
  // Row numbers below 100 count from the top; 100 + k stands for row h + k.
  const Filled table[] = {
      {0, 0, {-1, -2, 100}, {-1, -2, 100}},
      {0, 1, {-1, -2, 100}, {-1, -2, 100, 101}},
      {kFieldOrderFlag, 0, {100, 101, -1}, {100, 101, -1}},
      {kFieldOrderFlag, 1, {100, 101, -1}, {100, 101, -1, 102}},
  };
  for (const Filled& t : table) {
    for (bool shared : {false, true}) {
      const int32_t height = 8 + t.heightParity, width = 7;
      SCOPED_TRACE(testing::Message() << "order " << t.fieldOrder << " height " << height << " shared " << shared);
      CombFrames f(width, height);
      f.FillAll(Content::RANDOM, 21);
      const std::vector<int16_t> currentBefore = f.current.storage, otherBefore = f.other.storage;
      f.Run(t.fieldOrder, shared);

      auto check = [&](const SampleFrame& frame, const std::vector<int16_t>& before, std::vector<int32_t> rows) {
        std::vector<int32_t> written;
        for (int32_t r : rows) written.push_back(r >= 100 ? height + r - 100 : r);
        for (int32_t y = -8; y < height + 8; ++y) {
          const bool isWritten = std::count(written.begin(), written.end(), y) > 0;
          // The nearest row of the same parity inside the frame.
          const int32_t source = y < 0 ? (y & 1) : (y >= height ? height - 2 + ((y - height) & 1) : y);
          const ptrdiff_t start = frame.Row(y) - frame.storage.data();
          for (ptrdiff_t s = -3; s < 3 * width + 6; ++s) {
            const int16_t got = frame.storage[start + s];
            const bool body = s >= 0 && s < 3 * width;
            if (isWritten && body) {
              ASSERT_EQ(got, before[frame.Row(source) - frame.storage.data() + s]) << "row " << y << " sample " << s;
            } else {
              ASSERT_EQ(got, before[start + s]) << "row " << y << " sample " << s << " changed";
            }
          }
        }
      };
      if (shared) {
        std::vector<int32_t> rows = t.currentRows;
        rows.insert(rows.end(), t.otherRows.begin(), t.otherRows.end());
        check(f.current, currentBefore, rows);
      } else {
        check(f.current, currentBefore, t.currentRows);
        check(f.other, otherBefore, t.otherRows);
      }
    }
  }
}

// What the editor's buffers hold before the call must not show in the
// output: the scratch buffer, and the rows outside the frame, are filled
// with two different patterns, and every sample that the call writes into
// out comes out the same.
TEST(CombDots, OutputDependsOnTheSourceFramesAlone) {
  for (int32_t fieldOrder : {0, kFieldOrderFlag}) {
    for (bool shared : {false, true}) {
      for (int32_t width : {1, 2, 5, 8, 13}) {
        for (int32_t height = 1; height <= 9; ++height) {
          SCOPED_TRACE(testing::Message() << "order " << fieldOrder << " shared " << shared << " " << width << "x"
                                          << height);
          std::vector<std::vector<int16_t>> outs;
          for (uint32_t pattern : {1u, 2u}) {
            CombFrames f(width, height);
            Fill(f.current, Content::SMALL, 31);
            Fill(f.other, Content::SMALL, 32);
            Fill(f.out, Content::RANDOM, 40 + pattern);
            Fill(f.scratch, Content::RANDOM, 50 + pattern);
            // The rows outside the frame: their first 3w samples are what the
            // kernel may fill; the room around them stays the editor's.
            for (SampleFrame* frame : {&f.current, &f.other}) {
              SampleFrame noise(width, height);
              Fill(noise, Content::EXTREME, 60 + pattern);
              for (int32_t y : {-3, -2, -1, height, height + 1, height + 2, height + 3}) {
                std::copy_n(noise.Row(y), 3 * width, frame->Row(y));
              }
            }
            f.Run(fieldOrder, shared);
            std::vector<int16_t> written;
            for (int32_t y = 0; y < OutRows(height); ++y) written.insert(written.end(), f.out.Row(y), f.out.Row(y) + f.Samples());
            outs.push_back(std::move(written));
          }
          ASSERT_EQ(outs[0], outs[1]);
        }
      }
    }
  }
}

// --- The map's border ------------------------------------------------------

TEST(ExtendEdges, EveryRowGoesOnWithItsEdgePixelAndTheEdgeRowsGoOn) {
  for (int32_t width : {1, 2, 4, 5}) {
    for (int32_t height : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      // A pitch of w + 12 pixels, so that no border meets the next row's.
      SampleFrame map(width + 4, height);
      const PassContextScope context(width + 12);
      Fill(map, Content::RANDOM, 71);
      const SampleFrame before = map;  // samples only
      auto old = [&](int32_t y, ptrdiff_t s) { return before.storage[map.Row(y) - map.storage.data() + s]; };
      EXPECT_EQ(ExtendEdges(reinterpret_cast<YcBuffer*>(map.Origin()), width, height, 4), 1);

      const ptrdiff_t end = 3 * width;
      const ptrdiff_t spanEnd = end + 12 + (width & 1);  // one past the last sample of a border row
      for (int32_t y = -6; y < height + 6; ++y) {
        const int32_t from = std::clamp(y, 0, height - 1);
        const bool borderRow = y >= -4 && y < height + 4;
        for (ptrdiff_t s = -20; s < end + 20; ++s) {
          int16_t expected;
          if (!borderRow || s < -12 || s >= (y == from ? end + 13 : spanEnd)) {
            expected = old(y, s);
          } else if (s < 0) {
            expected = old(from, (s + 12) % 3);  // pixel 0
          } else if (s < end || (width == 1 && s == 3)) {
            expected = old(from, s);  // the row itself; pixel 0 and sample 3 are written back
          } else if (s < end + 12) {
            expected = old(from, end - 3 + (s - end) % 3);  // pixel w - 1
          } else {
            expected = old(from, end);  // sample 3w, carried one pixel past the border
          }
          ASSERT_EQ(map.storage[map.Row(y) - map.storage.data() + s], expected) << "row " << y << " sample " << s;
        }
      }
    }
  }
}

// --- Sizes the kernel does not handle ---------------------------------------

TEST(CombDots, NoPixelOrNoRowTouchesNothing) {
  for (auto [width, height] : {std::pair{0, 6}, {6, 0}, {-3, 6}, {6, -1}, {0, 0}}) {
    CombFrames f(6, 6);
    f.width = width;
    f.height = height;
    f.FillAll(Content::RANDOM, 81);
    const SampleFrame out = f.out, current = f.current, other = f.other, scratch = f.scratch;
    EXPECT_EQ(f.Run(kFieldOrderFlag, false), 1);
    EXPECT_EQ(ExtendEdges(Yc(f.scratch), width, height, 4), 1);
    EXPECT_TRUE(f.out == out && f.current == current && f.other == other && f.scratch == scratch)
        << width << "x" << height;
  }
}

}  // namespace
