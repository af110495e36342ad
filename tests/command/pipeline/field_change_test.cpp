// The command's own measure of its input: each field of a frame against the
// same field of the frame before, on a sparse grid of luma samples.
#include <gtest/gtest.h>

#include "command/pipeline/field_change.h"
#include "editor/room_buffer.h"

namespace {

RoomBuffer Frame(int32_t width, int32_t height, int16_t evenLuma, int16_t oddLuma) {
  RoomBuffer frame(width, height, width + 8, SourceRoom(height));
  for (int32_t r = 0; r < height; ++r) {
    YcPixel* row = reinterpret_cast<YcPixel*>(frame.Samples(r));
    for (int32_t x = 0; x < width; ++x) row[x] = {r % 2 == 0 ? evenLuma : oddLuma, static_cast<int16_t>(x), 0};
  }
  return frame;
}

TEST(FieldChange, CountsEachFieldOnItsOwnAndIgnoresNoise) {
  // 13 x 10: rows 0, 1, 8, 9 are sampled, pixels 0, 4, 8, 12 of each.
  FieldSamples before;
  before.Take(Frame(13, 10, 1000, 2000));
  struct Case {
    int16_t even;
    int16_t odd;
    int32_t evenMoved;
    int32_t oddMoved;
    int32_t evenFar;
    int32_t oddFar;
  };
  for (const Case& c : {Case{1000, 2000, 0, 0, 0, 0}, Case{1000 + FIELD_CHANGE_STEP, 2000 - FIELD_CHANGE_STEP, 0, 0, 0, 0},
                        Case{1100, 2000, 8, 0, 0, 0}, Case{1000, 1000, 0, 8, 0, 8},
                        Case{1000 + FIELD_CHANGE_FAR_STEP, 2000, 8, 0, 0, 0}, Case{0, 4000, 8, 8, 8, 8}}) {
    FieldSamples after;
    after.Take(Frame(13, 10, c.even, c.odd));
    const FieldChange change = after.ChangeFrom(before);
    EXPECT_TRUE(change.known);
    EXPECT_EQ(change.samples, 8);
    EXPECT_EQ(change.evenRows, c.evenMoved) << c.even << " " << c.odd;
    EXPECT_EQ(change.oddRows, c.oddMoved) << c.even << " " << c.odd;
    EXPECT_EQ(change.evenRowsFar, c.evenFar) << c.even << " " << c.odd;
    EXPECT_EQ(change.oddRowsFar, c.oddFar) << c.even << " " << c.odd;
  }
  // Chroma is not looked at; nothing is known without a frame before, or
  // against a frame of another size.
  FieldSamples first;
  first.Take(Frame(13, 10, 1000, 2000));
  EXPECT_FALSE(first.ChangeFrom(FieldSamples{}).known);
  FieldSamples other;
  other.Take(Frame(20, 10, 1000, 2000));
  EXPECT_FALSE(other.ChangeFrom(before).known);
}

}  // namespace
