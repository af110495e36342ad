// CopyRows: which rows it writes from which source, and nothing past each
// row's width.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "rebuild/copy_rows.h"
#include "rebuild/pass_context.h"
#include "tests/support/sample_frames.h"

namespace {

// Runs CopyRows on randomly filled frames and tells from the content of each row of dst where it
// came from: the even source, the odd source, or the snapshot in before when the row must stay
// untouched. The row layout is set through the globals vramWidth and pixelSize, so the constructor
// assigns them ahead of Copy.
class CopyRowsTest : public testing::Test {
 protected:
  CopyRowsTest() : dst(5, 6), even(5, 6), odd(5, 6), before(5, 6) {
    // Rows lie 13 pixels apart, 8 more than are copied; at 6 bytes a pixel is three 16-bit
    // samples, which gives the 15 samples per row in RowFrom.
    vramWidth = 5 + 8;
    pixelSize = 6;
    Fill(dst, Content::RANDOM, 1);
    Fill(even, Content::RANDOM, 2);
    Fill(odd, Content::RANDOM, 3);
    // Must follow the fill of dst, or untouched rows would not match it.
    before = dst;
  }
  void Copy(const SampleFrame* oddSource, int32_t rows, int32_t step) {
    CopyRows(reinterpret_cast<YcPixel*>(dst.Origin()), reinterpret_cast<const YcPixel*>(even.Origin()),
             reinterpret_cast<const YcPixel*>(oddSource ? oddSource->origin : nullptr), 5, rows, step);
  }
  // Whether row `row` of dst holds the row of `source`, its 15 samples only.
  bool RowFrom(const SampleFrame& source, int32_t row) const {
    // Samples 15 and -1 are the direct neighbours of the row; they are compared with before
    // whatever the source, so a copy one sample too wide fails.
    return std::equal(dst.Row(row), dst.Row(row) + 15, source.Row(row)) && dst.Row(row)[15] == before.Row(row)[15] &&
           dst.Row(row)[-1] == before.Row(row)[-1];
  }
  SampleFrame dst, even, odd, before;
};

TEST_F(CopyRowsTest, AlternatesSourcesRowByRow) {
  Copy(&odd, 5, 1);
  for (int32_t row = 0; row < 5; ++row) EXPECT_TRUE(RowFrom(row % 2 ? odd : even, row)) << row;
  EXPECT_TRUE(RowFrom(before, 5));
}

TEST_F(CopyRowsTest, NullOddSourceCopiesEveryRowFromTheEvenOne) {
  Copy(nullptr, 6, 1);
  for (int32_t row = 0; row < 6; ++row) EXPECT_TRUE(RowFrom(even, row)) << row;
}

TEST_F(CopyRowsTest, EvenStepCopiesOnlyEvenRows) {
  Copy(&odd, 6, 2);
  // Step 2 writes rows 0, 2 and 4; rows 1, 3 and 5 keep their old samples even though an odd
  // source is given.
  for (int32_t row = 0; row < 6; ++row) EXPECT_TRUE(RowFrom(row % 2 ? before : even, row)) << row;
}

TEST_F(CopyRowsTest, NoRowsOrNoStepCopiesNothing) {
  for (auto [rows, step] : {std::pair{0, 1}, {-3, 1}, {6, 0}}) {
    Copy(&odd, rows, step);
    EXPECT_TRUE(dst == before) << rows << " " << step;
  }
}

}  // namespace
