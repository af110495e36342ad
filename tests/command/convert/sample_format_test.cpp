// The command's sample conversion: every code value of 8 to 12 bits, video
// and full range, comes back exactly; whole frames of every layout pass
// through bit for bit; 4:2:0 chroma follows the interlaced layout.
#include <gtest/gtest.h>

#include <random>

#include "command/convert/frame_convert.h"
#include "command/convert/sample_format.h"

namespace {

// Checks that code values become filter samples and come back unchanged, first one value at a
// time, then over whole frames. The value tests hold the conversion functions and the lookup
// tables made from the same format to one another, and pin known points of the scale. The frame
// tests build a converter from a parsed header, widen a planar frame to one pixel per luma
// position and narrow it again. The last test follows chroma rows through both directions, since a
// bit-exact round trip alone would not show which luma rows a chroma row was given to.
struct Format {
  int32_t depth;
  bool fullRange;
};

class EveryCode : public testing::TestWithParam<Format> {};

TEST_P(EveryCode, ComesBackExactlyThroughTheFunctionsAndTheTables) {
  const SampleFormat format{GetParam().depth, GetParam().fullRange};
  const SampleTables tables = MakeSampleTables(format);
  // 256 codes at 8 bits, 4096 at 12.
  const int32_t codes = 1 << format.depth;
  ASSERT_EQ(tables.lumaSample.size(), static_cast<size_t>(codes));
  for (int32_t code = 0; code < codes; ++code) {
    const int16_t luma = LumaSample(code, format), chroma = ChromaSample(code, format);
    ASSERT_EQ(LumaCode(luma, format), code) << "luma code " << code;
    ASSERT_EQ(ChromaCode(chroma, format), code) << "chroma code " << code;
    ASSERT_EQ(tables.lumaSample[code], luma);
    ASSERT_EQ(tables.chromaSample[code], chroma);
    // Samples are signed 16-bit, so the tables back to codes are indexed from -32768: sample 0
    // sits at entry 32768.
    ASSERT_EQ(tables.lumaCode[luma + 32768], code);
    ASSERT_EQ(tables.chromaCode[chroma + 32768], code);
    // Samples must rise strictly, or two codes would share one and could not both come back.
    // Full-range 12-bit luma has the least room: 4095 steps over 4096 sample values.
    if (code > 0) {
      ASSERT_GT(luma, LumaSample(code - 1, format));
      ASSERT_GT(chroma, ChromaSample(code - 1, format));
    }
  }
  // Samples the filter may make anywhere are held to the depth's codes.
  for (int32_t sample = -32768; sample <= 32767; sample += 7) {
    const int32_t luma = tables.lumaCode[sample + 32768], chroma = tables.chromaCode[sample + 32768];
    ASSERT_GE(luma, 0);
    ASSERT_LT(luma, codes);
    ASSERT_EQ(luma, LumaCode(static_cast<int16_t>(sample), format));
    ASSERT_GE(chroma, 0);
    ASSERT_LT(chroma, codes);
  }
  // The ends are asked for directly because the loop's steps of 7 stop at 32766 and never reach
  // 32767.
  EXPECT_EQ(LumaCode(-32768, format), 0);
  EXPECT_EQ(LumaCode(32767, format), codes - 1);
}

std::string FormatName(const testing::TestParamInfo<Format>& info) {
  return std::to_string(info.param.depth) + "Bits" + (info.param.fullRange ? "Full" : "Video");
}

INSTANTIATE_TEST_SUITE_P(EightToTwelveBits, EveryCode,
                         testing::Values(Format{8, false}, Format{9, false}, Format{10, false}, Format{11, false},
                                         Format{12, false}, Format{8, true}, Format{9, true}, Format{10, true},
                                         Format{11, true}, Format{12, true}),
                         FormatName);

TEST(SampleScale, BlackWhiteAndChromaEndsLandOnTheFilterScale) {
  for (int32_t depth : {8, 10, 12}) {
    const SampleFormat video{depth, false}, full{depth, true};
    // At 10 bits s is 4 and top is 1023. Video-range levels scale by s (white is 235 * 4 = 940),
    // but full-range white is the top code itself, not 255 * 4 = 1020.
    const int32_t s = 1 << (depth - 8), top = (1 << depth) - 1;
    EXPECT_EQ(LumaSample(16 * s, video), 0);
    EXPECT_EQ(LumaSample(235 * s, video), 4096);
    EXPECT_EQ(ChromaSample(16 * s, video), -2048);
    EXPECT_EQ(ChromaSample(128 * s, video), 0);
    EXPECT_EQ(ChromaSample(240 * s, video), 2048);
    EXPECT_EQ(LumaSample(0, full), 0);
    EXPECT_EQ(LumaSample(top, full), 4096);
    EXPECT_EQ(ChromaSample(128 * s, full), 0);
  }
  // 8-bit luma 100 is round(84 * 4096 / 219) = round(1571.07).
  EXPECT_EQ(LumaSample(100, {8, false}), 1571);
  // Code 0 lies 16 codes under black: -16 * 4096 / 219 = -299.25.
  EXPECT_EQ(LumaSample(0, {8, false}), -299);  // below black keeps going
}

// Planes of random codes, each within the depth's range.
std::vector<uint8_t> RandomFrame(const PlaneLayout& layout, int32_t depth, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> frame(layout.frameBytes);
  // Both ends are included, so codes outside the video range turn up too and must survive the
  // trip.
  std::uniform_int_distribution<int32_t> code(0, (1 << depth) - 1);
  for (size_t i = 0; i < frame.size(); i += layout.bytesPerSample) {
    const int32_t value = code(random);
    frame[i] = static_cast<uint8_t>(value & 0xFF);
    // Two-byte samples are stored low byte first: 700 becomes 0xBC, 0x02.
    if (layout.bytesPerSample == 2) frame[i + 1] = static_cast<uint8_t>(value >> 8);
  }
  return frame;
}

// The colour space goes into the header line as written, so the depth comes from its suffix, as in
// 420p10, through the parser.
struct FrameCase {
  const char* colourSpace;
  int32_t width;
  int32_t height;
  bool fullRange;
};

class EveryLayout : public testing::TestWithParam<FrameCase> {};

TEST_P(EveryLayout, FramePassesThroughBitForBit) {
  Y4mHeader header;
  const std::string line = std::string("YUV4MPEG2 W") + std::to_string(GetParam().width) + " H" +
                           std::to_string(GetParam().height) + " C" + GetParam().colourSpace +
                           (GetParam().fullRange ? " XCOLORRANGE=FULL" : "");
  header = ParseY4mHeader(line);
  const FrameConverter converter(header);
  const std::vector<uint8_t> frame = RandomFrame(converter.Layout(), header.depth, 7);
  std::vector<YcPixel> picture(size_t(header.width) * header.height);
  converter.ToPicture(frame, picture);
  // The filler differs from the random frame nearly everywhere, so bytes that FromPicture leaves
  // unwritten show up in the comparison.
  std::vector<uint8_t> back(frame.size(), 0xEE);
  converter.FromPicture(picture, back);
  EXPECT_EQ(back, frame);
}

// Odd widths and heights, single rows and single columns make the chroma planes round up. Heights
// such as 22 give an odd number of 4:2:0 chroma rows, 11, where the two fields share the last one.
INSTANTIATE_TEST_SUITE_P(
    ColourSpaces, EveryLayout,
    testing::Values(FrameCase{"420jpeg", 33, 22, false}, FrameCase{"420mpeg2", 32, 17, false},
                    FrameCase{"420paldv", 8, 1, false}, FrameCase{"420", 1, 2, false}, FrameCase{"422", 31, 9, false},
                    FrameCase{"444", 17, 10, false}, FrameCase{"mono", 15, 6, false},
                    FrameCase{"420p10", 35, 26, false}, FrameCase{"422p12", 21, 7, true},
                    FrameCase{"444p9", 9, 12, false}, FrameCase{"mono12", 10, 5, true},
                    FrameCase{"420jpeg", 24, 20, true}, FrameCase{"420p12", 19, 14, true}),
    [](const testing::TestParamInfo<FrameCase>& test) {
      return std::string(test.param.colourSpace) + "_" + std::to_string(test.param.width) + "x" +
             std::to_string(test.param.height) + (test.param.fullRange ? "Full" : "");
    });

// Luma row y shows chroma row 2 * (y / 4) + y % 2: rows 0 and 2 the even
// chroma rows of the top field, rows 1 and 3 the odd ones of the bottom.
TEST(InterlacedChroma, EachFieldKeepsItsOwnChromaRows) {
  const Y4mHeader header = ParseY4mHeader("YUV4MPEG2 W4 H10 C420jpeg");
  const FrameConverter converter(header);
  const PlaneLayout& layout = converter.Layout();
  ASSERT_EQ(layout.chromaHeight, 5);
  std::vector<uint8_t> frame(layout.frameBytes, 16);
  // Chroma row r of Cb holds code 100 + r.
  for (int32_t r = 0; r < layout.chromaHeight; ++r) {
    // Cb starts right after the luma plane; the rest of the frame stays at 16.
    for (int32_t c = 0; c < layout.chromaWidth; ++c) frame[layout.lumaBytes + size_t(r) * layout.chromaWidth + c] = uint8_t(100 + r);
  }
  std::vector<YcPixel> picture(40);
  converter.ToPicture(frame, picture);
  // Row 6 gives 2 * 1 + 0 = 2 and row 7 gives 3. Row 9 would give 5, past the last chroma row, and
  // is held to 4.
  const int32_t expectedRow[10] = {0, 1, 0, 1, 2, 3, 2, 3, 4, 4};  // the last row of 10 serves both fields
  for (int32_t y = 0; y < 10; ++y) {
    EXPECT_EQ(picture[size_t(y) * 4].cb, ChromaSample(100 + expectedRow[y], {8, false})) << "row " << y;
    EXPECT_EQ(ChromaRowOf(y, 5), expectedRow[y]);
  }
  // Narrowing takes each chroma row from the first luma row that shows it.
  for (int32_t y = 0; y < 10; ++y) picture[size_t(y) * 4].cb = ChromaSample(200 + y, {8, false});
  std::vector<uint8_t> back(frame.size());
  converter.FromPicture(picture, back);
  // Chroma row 2 is first shown by luma row 4, and row 4 by luma row 8. Only column 0 was
  // rewritten, so averaging it with column 1, or with a later row, would miss these values.
  const int32_t fromRow[5] = {0, 1, 4, 5, 8};
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(back[layout.lumaBytes + size_t(r) * layout.chromaWidth], 200 + fromRow[r]);
}

}  // namespace
