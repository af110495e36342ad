// The command's statistics agree with the filter's own counts, and its
// picture of the cadence is well-formed SVG with one mark per frame.
#include <gtest/gtest.h>

#include <sstream>

#include "analysis/measure_field_fit.h"
#include "command/convert/frame_convert.h"
#include "editor/editor.h"
#include "abi/export.h"
#include "analysis/frame_cache.h"
#include "tests/support/command_fixtures.h"

namespace {

// Runs the command on made-up telecined clips and checks the statistics and the picture it writes
// against counts reached another way. One test puts the same pictures through an Editor in this
// process and compares the filter's scores, flags and kept frames with the CSV, row by row. The
// JSON test rebuilds the expected text from the CSV, and the picture test has xmllint count marks
// and compares them with the CSV. ReadCsv serves all three, so the column order and the rules for
// each row are checked wherever a CSV is read.
constexpr int32_t kWidth = 96, kHeight = 64;

// One CSV line, its cells kept as text, so that an empty cell stays distinct from 0 and numbers
// are compared digit for digit.
struct StatsRow {
  std::string frame, selfFit, prevFit, measured, used, phase, output, time, order, damaged;
};

// Checks the header and each row while splitting the text. These checks do not stop the test, so
// the rows come back even after a failure.
std::vector<StatsRow> ReadCsv(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "frame,selfFit,prevFit,measured,used,phase,output,time,order,damaged");
  std::vector<StatsRow> rows;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, ',')) cells.push_back(cell);
    // getline gives no field after a final comma. A row with an empty last cell, such as one
    // ending in "tff,", yields nine cells, and this adds the tenth.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    EXPECT_EQ(cells.size(), 10u) << line;
    // After a wrong count has been reported, this keeps the indexes 0 to 9 below within range.
    cells.resize(10);
    // The order the frame was filtered at.
    EXPECT_TRUE(cells[8] == "tff" || cells[8] == "bff") << line;
    // A kept frame has its time in the output, a dropped one none.
    EXPECT_EQ(cells[6] == "kept", !cells[7].empty()) << line;
    // Only a frame from a damaged picture says so.
    EXPECT_TRUE(cells[9].empty() || cells[9] == "damaged") << line;
    rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9]});
  }
  return rows;
}

// The filter's own counts: the same pictures through the editor stand-in,
// the scores and flags read straight from the module state.
struct FilterCounts {
  // All three vectors are indexed by input frame number, like the CSV rows.
  std::vector<int32_t> scores;
  std::vector<uint8_t> flags;
  std::vector<bool> kept;
};

// Filters the clip in this process. The pictures are moved into the source, and scores and flags
// are copied out after Save, while the editor is still alive, because they live in state shared by
// the whole module.
FilterCounts FilterOwnCounts(const TelecinedClip& clip, int32_t rate, int32_t procFlags) {
  Y4mHeader header;
  header.width = clip.width;
  header.height = clip.height;
  const FrameConverter converter(header);
  std::vector<std::vector<YcPixel>> pictures;
  for (const std::vector<uint8_t>& frame : clip.video) {
    pictures.emplace_back(size_t(clip.width) * clip.height);
    converter.ToPicture(frame, pictures.back());
  }
  ClipSource source(clip.width, clip.height, std::move(pictures));
  Editor editor(GetFilterTable(), source, {.maxFrames = source.FrameCount()});
  FilterCounts counts;
  counts.kept.assign(source.FrameCount(), false);
  // The callback marks the frames that the save asks for; a frame it never names stays false,
  // which the test reads as dropped.
  editor.Save(rate, procFlags, source.FrameCount(), [&](int32_t frame) { counts.kept[frame] = true; });
  for (int32_t n = 0; n < source.FrameCount(); ++n) {
    counts.scores.push_back(FrameScores[n]);
    counts.flags.push_back(FrameFlags[n]);
  }
  return counts;
}

struct StatsCase {
  int32_t rate;
  bool invert;
};

class StatsCommand : public testing::TestWithParam<StatsCase> {};

// Each row is checked against the filter's result for the same frame, at several rates and once
// with the stripe decision inverted.
TEST_P(StatsCommand, RowsAgreeWithTheFilterOwnCounts) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 20, true, 1);
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W96 H64 F30000:1001 It C420jpeg", clip.video));
  // With field order and threshold given, neither is measured from the clip, and the order agrees
  // with PROC_FLAG_FIELD_ORDER passed to the editor below.
  std::vector<std::string> args = {"-q", "--cadence", "filter", "--field-order", "tff", "--threshold", "64",
                                   "--rate", std::to_string(GetParam().rate), "--stats",
                                   (folder / "stats.csv").string()};
  if (GetParam().invert) args.push_back("--invert-stripe");
  args.push_back((folder / "in.y4m").string());
  args.push_back((folder / "out.y4m").string());
  const CommandRun run = RunCadenzo(args);
  ASSERT_EQ(run.status, 0) << run.err;

  const FilterCounts filter = FilterOwnCounts(
      clip, GetParam().rate, PROC_FLAG_FIELD_ORDER | (GetParam().invert ? PROC_FLAG_INVERT_STRIPE : 0));
  const std::vector<StatsRow> rows = ReadCsv(ReadFile(folder / "stats.csv"));
  ASSERT_EQ(rows.size(), clip.video.size());
  int32_t kept = 0, measured = 0;
  for (size_t n = 0; n < rows.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const StatsRow& row = rows[n];
    EXPECT_EQ(row.frame, std::to_string(n));
    EXPECT_EQ(row.output, filter.kept[n] ? "kept" : "dropped");
    kept += filter.kept[n] ? 1 : 0;
    // A frame the filter did not analyse has no fits and no decision; joining the four cells tests
    // that all are empty at once.
    if ((filter.flags[n] & FLAG_ANALYSED) == 0) {
      EXPECT_EQ(row.selfFit + row.prevFit + row.measured + row.used, "");
      continue;
    }
    ++measured;
    EXPECT_EQ(row.selfFit, std::to_string(SelfFitOf(filter.scores[n])));
    EXPECT_EQ(row.prevFit, std::to_string(PrevFitOf(filter.scores[n])));
    const bool striped = (filter.flags[n] & FLAG_STRIPED) != 0;
    EXPECT_EQ(row.measured, striped ? "striped" : "whole");
    // Inverting swaps what is used but not what was measured: a striped frame under
    // --invert-stripe gives true != true, so "whole".
    EXPECT_EQ(row.used, striped != GetParam().invert ? "striped" : "whole");
  }
  // Ties the "kept" rows to the frames really written to the output.
  EXPECT_EQ(static_cast<size_t>(kept), ReadY4m(folder / "out.y4m", clip.frameBytes).frames.size());
  // Frames are measured at every rate that measures the cadence or keeps all.
  if (GetParam().rate == 24 || GetParam().rate == 30) {
    EXPECT_EQ(measured, static_cast<int32_t>(rows.size()));
  }
  if (GetParam().rate == 15) {
    // At this rate at least one frame is left unmeasured, so the empty-cell branch above is
    // exercised.
    EXPECT_LT(measured, static_cast<int32_t>(rows.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, StatsCommand,
                         testing::Values(StatsCase{24, false}, StatsCase{30, false}, StatsCase{12, false},
                                         StatsCase{15, false}, StatsCase{24, true}),
                         [](const testing::TestParamInfo<StatsCase>& test) {
                           // The suffix keeps the two cases at 24 apart, as GoogleTest needs
                           // unique names.
                           return std::to_string(test.param.rate) + (test.param.invert ? "Inverted" : "");
                         });

// JSON holds the same rows as CSV: an array of one object per frame.
TEST(StatsCommandJson, SameRowsAsCsv) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 12, true, 0);
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W96 H64 F30000:1001 It C420jpeg", clip.video));
  // The capitals in the second name check that the format is chosen from the extension whatever
  // its case.
  for (const char* name : {"s.csv", "s.JSON"}) {
    const CommandRun run = RunCadenzo({"-q", "--rate", "15", "--stats", (folder / name).string(),
                                       (folder / "in.y4m").string(), (folder / "out.y4m").string()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  std::string expected = "[";
  const std::vector<StatsRow> rows = ReadCsv(ReadFile(folder / "s.csv"));
  for (size_t n = 0; n < rows.size(); ++n) {
    const StatsRow& r = rows[n];
    // Words go in quotes and numbers bare, while an empty cell becomes null. Only "damaged"
    // differs: its key is left out when the cell is empty.
    const auto text = [](const std::string& v) { return v.empty() ? std::string("null") : "\"" + v + "\""; };
    expected += std::string(n == 0 ? "\n" : ",\n") + "{\"frame\":" + r.frame + ",\"selfFit\":" +
                (r.selfFit.empty() ? "null" : r.selfFit) + ",\"prevFit\":" + (r.prevFit.empty() ? "null" : r.prevFit) +
                ",\"measured\":" + text(r.measured) + ",\"used\":" + text(r.used) + ",\"phase\":" + (r.phase.empty() ? "null" : r.phase) +
                ",\"output\":" + text(r.output) + ",\"time\":" + (r.time.empty() ? "null" : r.time) +
                ",\"order\":" + text(r.order) + (r.damaged.empty() ? "" : ",\"damaged\":true") + "}";
  }
  expected += "\n]\n";
  EXPECT_EQ(ReadFile(folder / "s.JSON"), expected);
}

// xmllint parses the picture, and XPath counts its marks.
std::string Xmllint(const std::filesystem::path& svg, const std::string& xpath) {
  // The first call only parses, and the query runs only if that succeeds. The query stands in
  // single quotes for the shell, so it must contain none itself.
  const std::string command = "xmllint --noout " + svg.string() + " 2>&1 && xmllint --xpath '" + xpath + "' " +
                              svg.string() + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run xmllint";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // On failure the text returned is no number, so the caller's comparison fails and shows the
  // reason.
  return status == 0 ? out : "xmllint failed (apt-get install libxml2-utils): " + out;
}

TEST(CadenceReport, IsWellFormedSvgWithOneMarkPerFrame) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 52, true, 0);  // 65 frames: two rows
  // The ampersand and angle brackets in the name would spoil the XML if they were written into the
  // picture unescaped.
  WriteFile(folder / "in & <out>.y4m", Y4mStream("YUV4MPEG2 W96 H64 F30000:1001 It C420jpeg", clip.video));
  const CommandRun run = RunCadenzo({"-q", "--report", (folder / "cadence.svg").string(), "--stats",
                                     (folder / "stats.csv").string(), (folder / "in & <out>.y4m").string(),
                                     (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::filesystem::path svg = folder / "cadence.svg";
  const auto count = [&](const std::string& what) {
    // Spaces around both the class list and the word make it match whole words only. local-name()
    // is needed because a plain rect in XPath does not match elements in the SVG namespace.
    return Xmllint(svg, "count(//*[@class=\"row\"]//*[local-name()=\"rect\"][contains(concat(\" \",@class,\" \"),\" " +
                            what + " \")])");
  };
  const std::vector<StatsRow> rows = ReadCsv(ReadFile(folder / "stats.csv"));
  int32_t dropped = 0, striped = 0;
  for (const StatsRow& row : rows) {
    dropped += row.output == "dropped" ? 1 : 0;
    striped += row.used == "striped" ? 1 : 0;
  }
  ASSERT_EQ(rows.size(), 65u);
  EXPECT_EQ(count("frame"), "65");
  EXPECT_EQ(count("dropped"), std::to_string(dropped));
  EXPECT_EQ(count("striped"), std::to_string(striped));
  // The 65 frames are 13 groups of five, each with one frame dropped and two striped: 13 and 26.
  // Fixed numbers catch a picture and a CSV that agree on a wrong count.
  EXPECT_EQ(dropped, 13);
  EXPECT_EQ(striped, 26);
  // Two bars for every measured frame, and a phase mark under each group.
  EXPECT_EQ(count("self"), "65");
  EXPECT_EQ(count("prev"), "65");
  EXPECT_EQ(Xmllint(svg, "count(//*[@class=\"row\"]/*[local-name()=\"polygon\"][@class=\"phase\"])"), "13");
  EXPECT_NE(ReadFile(svg).find("cadence phase 1 in 13 of 13 groups"), std::string::npos);
}

}  // namespace
