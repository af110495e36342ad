// The Y4M header as the command reads and writes it, and FRAME lines with
// parameters.
#include <gtest/gtest.h>

#include <cstdio>

#include "command/errors/command_error.h"
#include "command/y4m/y4m_format.h"
#include "command/y4m/y4m_reader.h"

namespace {

TEST(Y4mHeader, ReadsEveryTagAndPassesOverOthers) {
  const Y4mHeader h = ParseY4mHeader("YUV4MPEG2 W720 H480 F30000:1001 Ib A10:11 C420p10 XYSCSS=420P10 "
                                     "XCOLORRANGE=FULL Zlater");
  EXPECT_EQ(h.width, 720);
  EXPECT_EQ(h.height, 480);
  EXPECT_EQ(h.rate, (Fraction{30000, 1001}));
  EXPECT_EQ(h.interlace, Interlace::BOTTOM_FIRST);
  ASSERT_TRUE(h.aspect);
  EXPECT_EQ(*h.aspect, (Fraction{10, 11}));
  EXPECT_EQ(h.layout, ChromaLayout::C420);
  EXPECT_EQ(h.depth, 10);
  EXPECT_TRUE(h.fullRange);

  // Without C the stream is 8-bit 4:2:0; without I the field order is unstated.
  const Y4mHeader plain = ParseY4mHeader("YUV4MPEG2 W2 H2 F25:1");
  EXPECT_EQ(plain.layout, ChromaLayout::C420);
  EXPECT_EQ(plain.depth, 8);
  EXPECT_EQ(plain.interlace, Interlace::UNSTATED);
  EXPECT_FALSE(plain.fullRange);
  EXPECT_FALSE(plain.aspect);
  EXPECT_EQ(ParseY4mHeader("YUV4MPEG2 W2 H2 Im").interlace, Interlace::MIXED);
  EXPECT_EQ(ParseY4mHeader("YUV4MPEG2 W2 H2 Cmono").layout, ChromaLayout::MONO);
  EXPECT_EQ(ParseY4mHeader("YUV4MPEG2 W2 H2 C444p12").depth, 12);
}

TEST(Y4mHeader, OutputRateKeepsTheShareOfFramesKept) {
  EXPECT_EQ(ScaledRate({30000, 1001}, 24), (Fraction{24000, 1001}));
  EXPECT_EQ(ScaledRate({30000, 1001}, 30), (Fraction{30000, 1001}));
  EXPECT_EQ(ScaledRate({30000, 1001}, 12), (Fraction{12000, 1001}));
  EXPECT_EQ(ScaledRate({30000, 1001}, 20), (Fraction{20000, 1001}));
  EXPECT_EQ(ScaledRate({30, 1}, 15), (Fraction{15, 1}));
  EXPECT_EQ(ScaledRate({30, 1}, 10), (Fraction{10, 1}));
  EXPECT_EQ(ScaledRate({60000, 2002}, 24), (Fraction{24000, 1001}));
}

// FFmpeg's and x264's readers take a header of 80 bytes at most.
TEST(Y4mHeader, OutputHeaderIsShortAndProgressive) {
  const Y4mHeader in = ParseY4mHeader("YUV4MPEG2 W1920 H1080 F30000:1001 It A1:1 C420mpeg2 XYSCSS=420MPEG2 "
                                      "XCOLORRANGE=FULL XSOMETHING=ELSE");
  const std::string out = FormatY4mHeader(in, ScaledRate(in.rate, 24));
  EXPECT_EQ(out, "YUV4MPEG2 W1920 H1080 F24000:1001 Ip A1:1 C420mpeg2 XCOLORRANGE=FULL\n");
  EXPECT_LE(out.size(), 80u);
  const Y4mHeader big = ParseY4mHeader("YUV4MPEG2 W8192 H4320 F2147483647:2147483646 A65535:65534 C444p12 "
                                       "XCOLORRANGE=FULL");
  EXPECT_LE(FormatY4mHeader(big, ScaledRate(big.rate, 24)).size(), 96u);
  // No C in, none out: the reader takes the same default.
  EXPECT_EQ(FormatY4mHeader(ParseY4mHeader("YUV4MPEG2 W4 H2 F30:1"), {24, 1}), "YUV4MPEG2 W4 H2 F24:1 Ip\n");
}

TEST(Y4mReader, ReadsPastFrameParametersAndStopsAtTheEnd) {
  const std::string stream = std::string("YUV4MPEG2 W2 H2 C444 Im\n") + "FRAME Itpp Xsome=thing\n" +
                             std::string(12, 'a') + "FRAME\n" + std::string(12, 'b');
  std::FILE* in = fmemopen(const_cast<char*>(stream.data()), stream.size(), "rb");
  ASSERT_NE(in, nullptr);
  Y4mReader reader(in, "memory");
  EXPECT_FALSE(reader.FrameCountBound());  // not a regular file
  std::vector<uint8_t> frame(reader.Layout().frameBytes);
  ASSERT_EQ(frame.size(), 12u);
  ASSERT_TRUE(reader.ReadFrame(frame));
  EXPECT_EQ(frame, std::vector<uint8_t>(12, 'a'));
  ASSERT_TRUE(reader.ReadFrame(frame));
  EXPECT_EQ(frame, std::vector<uint8_t>(12, 'b'));
  EXPECT_FALSE(reader.ReadFrame(frame));
  EXPECT_EQ(reader.FramesRead(), 2);
  std::fclose(in);
}

TEST(Y4mReader, FrameCountOfARegularFileComesFromItsSize) {
  char name[] = "/tmp/cadenzo-count-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string header = "YUV4MPEG2 W4 H2 C420jpeg\n";  // 12 bytes a frame
  std::string stream = header;
  for (int n = 0; n < 7; ++n) stream += "FRAME\n" + std::string(12, char(n));
  ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  std::FILE* in = fdopen(fd, "rb");
  std::rewind(in);
  Y4mReader reader(in, name);
  ASSERT_TRUE(reader.FrameCountBound());
  EXPECT_EQ(*reader.FrameCountBound(), 7);
  std::fclose(in);
  unlink(name);
}

}  // namespace
