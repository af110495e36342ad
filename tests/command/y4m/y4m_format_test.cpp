// The Y4M header as the command reads and writes it, FRAME lines with
// parameters, and a file's plain frames viewed in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "command/errors/command_error.h"
#include "command/y4m/y4m_format.h"
#include "command/y4m/y4m_reader.h"

namespace {

// The one C tag sets two fields: C420p10 gives both the C420 layout and the depth of 10.
// XCOLORRANGE stands after XYSCSS, so a true fullRange also shows that parsing went on past that
// tag.
TEST(Y4mHeader, ReadsEveryTagAndPassesOverOthers) {
  const Y4mHeader h = ParseY4mHeader("YUV4MPEG2 W720 H480 F30000:1001 Ib A10:11 C420p10 XYSCSS=420P10 "
                                     "XCOLORRANGE=FULL Zlater");
  EXPECT_EQ(h.width, 720);
  EXPECT_EQ(h.height, 480);
  EXPECT_EQ(h.rate, (Fraction{30000, 1001}));
  EXPECT_EQ(h.interlace, Interlace::BOTTOM_FIRST);
  // Stops the test here when no aspect was parsed, since the next line dereferences the optional.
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

// The second argument is the frames kept out of every 30, so the rate is multiplied by it and
// divided by 30: 30000/1001 at 24 gives 24000/1001.
TEST(Y4mHeader, OutputRateKeepsTheShareOfFramesKept) {
  EXPECT_EQ(ScaledRate({30000, 1001}, 24), (Fraction{24000, 1001}));
  EXPECT_EQ(ScaledRate({30000, 1001}, 30), (Fraction{30000, 1001}));
  EXPECT_EQ(ScaledRate({30000, 1001}, 12), (Fraction{12000, 1001}));
  EXPECT_EQ(ScaledRate({30000, 1001}, 20), (Fraction{20000, 1001}));
  EXPECT_EQ(ScaledRate({30, 1}, 15), (Fraction{15, 1}));
  EXPECT_EQ(ScaledRate({30, 1}, 10), (Fraction{10, 1}));
  // 60000/2002 is 30000/1001 not in lowest terms, and the result is still expected as 24000/1001,
  // not 48000/2002.
  EXPECT_EQ(ScaledRate({60000, 2002}, 24), (Fraction{24000, 1001}));
}

// FFmpeg's and x264's readers take a header of 80 bytes at most.
TEST(Y4mHeader, OutputHeaderIsShortAndProgressive) {
  // Of these tags, size, aspect, C and the colour range go through as they came; It turns into Ip,
  // and the other two X tags are dropped.
  const Y4mHeader in = ParseY4mHeader("YUV4MPEG2 W1920 H1080 F30000:1001 It A1:1 C420mpeg2 XYSCSS=420MPEG2 "
                                      "XCOLORRANGE=FULL XSOMETHING=ELSE");
  const std::string out = FormatY4mHeader(in, ScaledRate(in.rate, 24));
  EXPECT_EQ(out, "YUV4MPEG2 W1920 H1080 F24000:1001 Ip A1:1 C420mpeg2 XCOLORRANGE=FULL\n");
  EXPECT_LE(out.size(), 80u);
  // Long numbers in the rate and the aspect stretch the line, so the bound checked for it is 96
  // bytes instead of 80.
  const Y4mHeader big = ParseY4mHeader("YUV4MPEG2 W8192 H4320 F2147483647:2147483646 A65535:65534 C444p12 "
                                       "XCOLORRANGE=FULL");
  EXPECT_LE(FormatY4mHeader(big, ScaledRate(big.rate, 24)).size(), 96u);
  // No C in, none out: the reader takes the same default.
  EXPECT_EQ(FormatY4mHeader(ParseY4mHeader("YUV4MPEG2 W4 H2 F30:1"), {24, 1}), "YUV4MPEG2 W4 H2 F24:1 Ip\n");
}

TEST(Y4mReader, ReadsPastFrameParametersAndStopsAtTheEnd) {
  // A 2x2 frame in 4:4:4 is three planes of 4 bytes, hence the 12 after each FRAME line.
  const std::string stream = std::string("YUV4MPEG2 W2 H2 C444 Im\n") + "FRAME Itpp Xsome=thing\n" +
                             std::string(12, 'a') + "FRAME\n" + std::string(12, 'b');
  // The stream reads straight from the string's memory, so the string must outlive it; mode "rb"
  // means nothing is written through the cast pointer.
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
  // The failed read at the end is not counted, so FramesRead stays at 2.
  EXPECT_FALSE(reader.ReadFrame(frame));
  EXPECT_EQ(reader.FramesRead(), 2);
  std::fclose(in);
}

// Worked through: the header line is 25 bytes and each frame 6 + 12 = 18, so the file has 25 + 7 *
// 18 = 151 bytes, and (151 - 25) / 18 = 7.
TEST(Y4mReader, FrameCountOfARegularFileComesFromItsSize) {
  char name[] = "/tmp/cadenzo-count-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string header = "YUV4MPEG2 W4 H2 C420jpeg\n";  // 12 bytes a frame
  std::string stream = header;
  for (int n = 0; n < 7; ++n) stream += "FRAME\n" + std::string(12, char(n));
  ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  std::FILE* in = fdopen(fd, "rb");
  // The write left the descriptor's offset at the end of the file, where reading would find
  // nothing.
  std::rewind(in);
  Y4mReader reader(in, name);
  ASSERT_TRUE(reader.FrameCountBound());
  EXPECT_EQ(*reader.FrameCountBound(), 7);
  std::fclose(in);
  unlink(name);
}

// A regular file of `frames` plain frames of 4x2 4:2:0 (12 bytes each, frame
// n filled with n), its FRAME line `damaged` at frame `at` where asked.
struct PlainFile {
  explicit PlainFile(int frames, int damagedAt = -1) {
    const int fd = mkstemp(name);
    std::string stream = "YUV4MPEG2 W4 H2 C420jpeg\n";
    // FRAMX is as long as FRAME, so the damage moves no later frame and leaves the file's size as
    // it was.
    for (int n = 0; n < frames; ++n) stream += (n == damagedAt ? "FRAMX\n" : "FRAME\n") + std::string(12, char(n));
    // On any failure `in` stays null, which is why each test asserts on it before making a reader.
    if (fd >= 0 && write(fd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size())) in = fdopen(fd, "rb");
    if (in != nullptr) std::rewind(in);
  }
  // Readers and views declared after the PlainFile are destroyed before this closes the stream.
  ~PlainFile() {
    if (in != nullptr) std::fclose(in);
    unlink(name);
  }
  // mkstemp replaces the X's in place, so this must be a writable array; it is initialised before
  // the constructor's body runs.
  char name[32] = "/tmp/cadenzo-views-XXXXXX";
  std::FILE* in = nullptr;
};

// The seven frames are used up in turn: 0 read, 1 to 4 viewed, 5 read, and 6 viewed.
TEST(Y4mReader, PlainFramesOfAFileAreViewedInPlaceAndTheStreamGoesOnAfterThem) {
  PlainFile file(7);
  ASSERT_NE(file.in, nullptr);
  Y4mReader reader(file.in, file.name);
  std::vector<uint8_t> frame(reader.Layout().frameBytes);
  ASSERT_TRUE(reader.ReadFrame(frame));
  const std::unique_ptr<FrameViews> views = reader.ViewNextFrames(4);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(views->frames.size(), 4u);
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(std::vector<uint8_t>(views->frames[n].begin(), views->frames[n].end()), std::vector<uint8_t>(12, n + 1));
  }
  // Viewed frames count as read: one from ReadFrame plus four views.
  EXPECT_EQ(reader.FramesRead(), 5);
  ASSERT_TRUE(reader.ReadFrame(frame));
  EXPECT_EQ(frame, std::vector<uint8_t>(12, 5));
  // Fewer where the file ends first, none past its end.
  const std::unique_ptr<FrameViews> last = reader.ViewNextFrames(10);
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->frames.size(), 1u);
  EXPECT_EQ(last->frames[0][0], 6);
  EXPECT_EQ(reader.ViewNextFrames(1), nullptr);
  EXPECT_FALSE(reader.ReadFrame(frame));
}

TEST(Y4mReader, FramesAreReadAsEverWhereTheyCannotBeViewed) {
  // A damaged FRAME line: nothing viewed or read, and reading meets it.
  PlainFile file(5, 3);
  ASSERT_NE(file.in, nullptr);
  Y4mReader damaged(file.in, file.name);
  // Frames 0 to 2 are intact, yet none of them is viewed: one bad FRAME line in the range refuses
  // the whole request, unlike a file that merely ends early.
  EXPECT_EQ(damaged.ViewNextFrames(5), nullptr);
  EXPECT_EQ(damaged.FramesRead(), 0);
  std::vector<uint8_t> frame(damaged.Layout().frameBytes);
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(damaged.ReadFrame(frame));
    EXPECT_EQ(frame[0], n);
  }
  EXPECT_THROW(damaged.ReadFrame(frame), CommandError);
  // Not a file.
  const std::string stream = std::string("YUV4MPEG2 W2 H2 C444\n") + "FRAME\n" + std::string(12, 'a');
  std::FILE* in = fmemopen(const_cast<char*>(stream.data()), stream.size(), "rb");
  ASSERT_NE(in, nullptr);
  Y4mReader piped(in, "memory");
  // The refusal consumes nothing, so the read after it still gets the frame. The buffer fits
  // because a 2x2 4:4:4 frame is 12 bytes too.
  EXPECT_EQ(piped.ViewNextFrames(1), nullptr);
  ASSERT_TRUE(piped.ReadFrame(frame));
  std::fclose(in);
}

}  // namespace
