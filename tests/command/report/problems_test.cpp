// What the run leaves to look at: the comb measure on written frames, the
// problems found from the records, and the cadence picture of a long clip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command/report/cadence_problems.h"
#include "command/report/cadence_report.h"
#include "command/report/comb_measure.h"
#include "tests/support/command_fixtures.h"

namespace {

// An 8-bit 4:2:0 frame of `width` x `height`, its luma from `luma(x, y)`.
template <typename Luma>
std::vector<uint8_t> Frame(int32_t width, int32_t height, Luma luma) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3 / 2, 128);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) frame[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(luma(x, y));
  }
  return frame;
}

int32_t Score(const std::vector<uint8_t>& frame, int32_t width, int32_t height) {
  Y4mHeader header;
  header.width = width;
  header.height = height;
  return CombScore(frame, header, PlaneLayoutOf(header));
}

// Two fields of a moving edge woven together comb where the edge moved; the
// same picture whole, a still one and fine detail of its own field do not.
TEST(CombMeasure, FindsTheFieldsOfTwoMomentsAndNothingElse) {
  constexpr int32_t kW = 64, kH = 48;
  const auto edge = [](int32_t at) { return [at](int32_t x, int32_t) { return x < at ? 40 : 200; }; };
  const auto woven = [](int32_t x, int32_t y) { return x < (y % 2 == 0 ? 20 : 44) ? 40 : 200; };
  EXPECT_GE(Score(Frame(kW, kH, woven), kW, kH), COMBED_SAMPLES);
  EXPECT_EQ(Score(Frame(kW, kH, edge(20)), kW, kH), 0);
  EXPECT_EQ(Score(Frame(kW, kH, [](int32_t, int32_t) { return 90; }), kW, kH), 0);
  // Rows two apart alike (its own field) but a smooth ramp in between.
  EXPECT_EQ(Score(Frame(kW, kH, [](int32_t, int32_t y) { return 16 + 4 * y; }), kW, kH), 0);
  // Noise does not run along the rows: it is not combing.
  uint32_t seed = 12345;
  const auto noise = [&](int32_t, int32_t) {
    seed = seed * 1664525u + 1013904223u;
    return 64 + static_cast<int32_t>(seed >> 25);
  };
  EXPECT_LT(Score(Frame(kW, kH, noise), kW, kH), COMBED_SAMPLES);
  // A small step (within about 10 of 8-bit luma) is noise, not combing.
  EXPECT_EQ(Score(Frame(kW, kH, [](int32_t, int32_t y) { return y % 2 == 0 ? 100 : 108; }), kW, kH), 0);
}

FrameRecord Record(int32_t frame, bool striped, bool kept = true) {
  FrameRecord r{};
  r.frame = frame;
  r.measured = true;
  r.selfFit = striped ? 100 : 900;
  r.prevFit = striped ? 900 : 100;
  r.striped = r.usedStriped = striped;
  r.kept = kept;
  r.followsCadence = true;
  r.hasCadence = true;
  return r;
}

TEST(CadenceProblems, NamesEachKindAtItsFrames) {
  // 40 frames of phase 0 (striped at 1, 2), then phase 2 from frame 20.
  std::vector<FrameRecord> records;
  for (int32_t n = 0; n < 40; ++n) records.push_back(Record(n, n < 20 ? (n % 5 == 1 || n % 5 == 2) : (n % 5 == 3 || n % 5 == 4)));
  std::vector<int8_t> phases = {0, 0, 0, 0, 2, 2, 2, 2};
  records[31].striped = records[31].usedStriped = true;  // a lone striped frame
  for (int32_t n = 10; n < 15; ++n) records[n].followsCadence = false;
  // Both counts at the cap and the measured verdict used: the cap decided
  // it. One count at the cap, or the cadence's verdict, decides nothing.
  records[37].selfFit = records[37].prevFit = 4095;
  records[37].followsCadence = false;
  records[38].selfFit = 4095;
  records[39].selfFit = records[39].prevFit = 4095;
  std::vector<int32_t> comb(40, 0);
  comb[8] = COMBED_SAMPLES;
  comb[9] = COMBED_SAMPLES - 1;
  const std::vector<Problem> problems = FindProblems(records, phases, comb, true);
  std::vector<std::string> found;
  for (const Problem& p : problems) {
    found.push_back(std::string(ProblemKindName(p.kind)) + " " + std::to_string(p.first) + "-" + std::to_string(p.last));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"combed 8-8", "unsure 10-14", "break 20-24", "orphan 31-31",
                                             "saturated 37-37"}));
  // A stretch with no cadence, counted from ten frames on.
  for (int32_t n = 0; n < 40; ++n) records[n] = Record(n, false);
  for (int32_t n = 5; n < 15; ++n) records[n].hasCadence = false;
  for (int32_t n = 25; n < 34; ++n) records[n].hasCadence = false;
  const std::vector<Problem> video = FindProblems(records, std::vector<int8_t>(8, 0), {}, true);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].kind, ProblemKind::NO_CADENCE);
  EXPECT_EQ(video[0].first, 5);
  EXPECT_EQ(video[0].last, 14);
  EXPECT_TRUE(FindProblems(records, std::vector<int8_t>(8, 0), {}, false).empty());
}

// An hour of video: the picture stays within what viewers open, keeps its
// overview of the whole clip and the rows where problems start.
TEST(CadenceReport, AnHourStaysWithinWhatViewersOpen) {
  CadenceReport report;
  std::vector<int8_t> phases;
  constexpr int32_t kFrames = 108000;
  for (int32_t n = 0; n < kFrames; ++n) {
    FrameRecord r = Record(n, n % 5 == 1 || n % 5 == 2, n % 5 != 0);
    if (n >= 54000 && n < 54100) r.hasCadence = false;
    if (n == 70001) {
      r.selfFit = r.prevFit = 4095;
      r.followsCadence = false;
    }
    report.Add(r);
    if (n % 5 == 0) phases.push_back(n < 90000 ? 0 : 2);
  }
  ScratchFolder folder;
  const std::filesystem::path path = folder / "hour.svg";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  report.Write(out, "hour.svg", {"hour.y4m", 720, 480, 24, 86400, true}, phases);
  std::fclose(out);
  const std::string svg = ReadFile(path);
  const size_t root = svg.find("<svg ");
  const size_t at = svg.find(" height=\"", root);
  ASSERT_NE(root, std::string::npos);
  ASSERT_LT(at, svg.find('>', root));
  const int height = std::stoi(svg.substr(at + 9));
  EXPECT_LE(height, 32767);
  EXPECT_GE(height, 60 * 26);  // an overview row a minute
  EXPECT_NE(svg.find("The whole clip"), std::string::npos);
  EXPECT_NE(svg.find("break at frame 90000"), std::string::npos);
  EXPECT_NE(svg.find("frames 54000-54099: no 3:2 cadence"), std::string::npos);
  EXPECT_NE(svg.find("frame 70001: the count cap (4095) decided the verdict"), std::string::npos);
  // The frames' rows: those where the problems start, and their frames.
  EXPECT_NE(svg.find("(3 of 2160;"), std::string::npos);
  EXPECT_NE(svg.find("frame 70001: selfFit 4095"), std::string::npos);
  EXPECT_EQ(svg.find("frame 10: selfFit"), std::string::npos);
}

}  // namespace
