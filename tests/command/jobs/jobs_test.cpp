// Parallel runs and segments give the bytes of one run: --jobs N from a file
// and from standard input, and segments joined, against --jobs 1, for every
// rate, mode, field order and both sample formats, over a clip whose cadence
// breaks inside a stretch and at a stretch's edge, and over short clips.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "clips/film_clip.h"
#include "command/convert/frame_convert.h"
#include "command/y4m/y4m_format.h"
#include "tests/support/command_fixtures.h"

namespace {

constexpr int32_t kWidth = 40, kHeight = 24;

// A telecined clip of `frames` frames in the header's format, its cadence
// starting afresh (another film, another phase) at each of `breaks`.
std::string BrokenCadenceClip(const std::string& header, int32_t frames, bool tff, const std::vector<int32_t>& breaks) {
  const FrameConverter converter(ParseY4mHeader(header));
  std::vector<std::vector<uint8_t>> video;
  std::vector<int32_t> cuts = breaks;
  cuts.push_back(frames);
  for (size_t piece = 0; piece < cuts.size(); ++piece) {
    const int32_t length = cuts[piece] - static_cast<int32_t>(video.size());
    const std::vector<Picture> film =
        GenerateFilm(kWidth, kHeight, length + 4, 3 + static_cast<uint32_t>(piece));
    const std::vector<TelecinedFrame> telecined =
        Telecine(film, kWidth, kHeight, tff, static_cast<int32_t>((piece * 2 + 1) % 5));
    for (int32_t i = 0; i < length; ++i) {
      video.emplace_back(converter.Layout().frameBytes);
      converter.FromPicture(telecined[static_cast<size_t>(i)].picture, video.back());
    }
  }
  return Y4mStream(header, video);
}

std::string Header(const std::string& colourSpace, bool tff) {
  return "YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F30000:1001 " +
         (tff ? "It" : "Ib") + " A1:1 C" + colourSpace;
}

// The statistics rows after the CSV's header line.
std::string Rows(const std::string& csv) { return csv.substr(csv.find('\n') + 1); }

struct Outcome {
  std::string video, stats, report;
};

// Runs the command with `options` on `input`, its outputs read back; a
// failure fails the test.
// Standard input and output stand in for pipes: the run reads the input
// itself and hands each job its frames, and copies their outputs in order.
Outcome Run(const ScratchFolder& folder, const std::string& name, std::vector<std::string> options,
            const std::filesystem::path& input, bool standardStreams, bool withReport) {
  options.insert(options.end(), {"-q", "--stats", (folder / (name + ".csv")).string()});
  if (withReport) options.insert(options.end(), {"--report", (folder / (name + ".svg")).string()});
  options.push_back(standardStreams ? "-" : input.string());
  options.push_back(standardStreams ? "-" : (folder / (name + ".y4m")).string());
  const CommandRun run = RunCadenzo(options, standardStreams ? input : std::filesystem::path());
  EXPECT_EQ(run.status, 0) << name << ": " << run.err;
  Outcome outcome{standardStreams ? run.out : ReadFile(folder / (name + ".y4m")), ReadFile(folder / (name + ".csv")),
                  ""};
  if (withReport) outcome.report = ReadFile(folder / (name + ".svg"));
  return outcome;
}

// Every way of running the clip gives the bytes of --jobs 1: its output, its
// statistics and (from a file) its picture of the cadence.
void ExpectEveryWayTheSame(const std::filesystem::path& input, const std::vector<std::string>& options,
                           const std::vector<int32_t>& segmentStarts, int32_t frames) {
  const ScratchFolder folder;
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), options.begin(), options.end());
    return more;
  };
  const Outcome one = Run(folder, "one", with({"--jobs", "1"}), input, false, true);
  ASSERT_FALSE(one.video.empty());
  const Outcome many = Run(folder, "many", with({"--jobs", "3", "--stretch-frames", "30"}), input, false, true);
  EXPECT_TRUE(many.video == one.video) << "--jobs 3 from a file";
  EXPECT_EQ(many.stats, one.stats) << "--jobs 3 from a file";
  EXPECT_TRUE(many.report == one.report) << "--jobs 3 from a file";
  const Outcome piped = Run(folder, "piped", with({"--jobs", "2", "--stretch-frames", "30"}), input, true, false);
  EXPECT_TRUE(piped.video == one.video) << "--jobs 2 from standard input to standard output";
  EXPECT_EQ(piped.stats, one.stats) << "--jobs 2 from standard input to standard output";

  // Segments at frames that are not a group's edge, joined.
  std::vector<std::string> join = {"join", (folder / "joined.y4m").string()};
  std::string stats;
  for (size_t i = 0; i < segmentStarts.size(); ++i) {
    const int32_t first = segmentStarts[i];
    const int32_t end = i + 1 < segmentStarts.size() ? segmentStarts[i + 1] : frames;
    const std::string name = "part" + std::to_string(i);
    const Outcome segment = Run(folder, name,
                             with({"--jobs", i % 2 == 0 ? "1" : "2", "--stretch-frames", "10", "--seek", std::to_string(first), "--frames",
                                   std::to_string(end - first)}),
                             input, i == 1, false);
    if (i == 1) WriteFile(folder / (name + ".y4m"), segment.video);
    stats += Rows(segment.stats);
    join.push_back((folder / (name + ".y4m")).string());
  }
  const CommandRun joined = RunCadenzo(join);
  ASSERT_EQ(joined.status, 0) << joined.err;
  EXPECT_TRUE(ReadFile(folder / "joined.y4m") == one.video) << "segments joined";
  EXPECT_EQ(stats, Rows(one.stats)) << "segments' statistics";
}

struct Case {
  int32_t rate;
  const char* mode;  // "", "--stripe-doubling" or "--dot-deinterlace"
  bool tff;
  const char* colourSpace;
  bool filterCadence = false;  // --cadence filter: the filter's own save question
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << "--rate " << c.rate << " " << c.mode << (c.tff ? " tff " : " bff ") << c.colourSpace
       << (c.filterCadence ? " --cadence filter" : "");
}

class JobsGiveOneRunsBytes : public testing::TestWithParam<Case> {};

// 107 frames in stretches of 30: 0-29, 30-59, 60-89 and 90-106; the cadence
// breaks at 30, a stretch's edge, and at 47, inside one.
TEST_P(JobsGiveOneRunsBytes, OverACadenceBreakingClip) {
  const Case& c = GetParam();
  constexpr int32_t kFrames = 107;
  const ScratchFolder folder;
  WriteFile(folder / "in.y4m", BrokenCadenceClip(Header(c.colourSpace, c.tff), kFrames, c.tff, {30, 47}));
  std::vector<std::string> options = {"--rate", std::to_string(c.rate)};
  if (*c.mode != '\0') options.push_back(c.mode);
  if (c.filterCadence) options.insert(options.end(), {"--cadence", "filter"});
  ExpectEveryWayTheSame(folder / "in.y4m", options, {0, 28, 61, 93}, kFrames);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int32_t rate : {30, 24, 20, 15, 12, 10}) {
    for (const char* mode : {"", "--stripe-doubling", "--dot-deinterlace"}) {
      for (bool tff : {true, false}) cases.push_back({rate, mode, tff, "420jpeg"});
    }
    // 10-bit 4:2:2, each rate in one mode, both orders.
    for (bool tff : {true, false}) cases.push_back({rate, rate % 4 == 0 ? "" : "--dot-deinterlace", tff, "422p10"});
    // The filter's own decisions, woven, both orders.
    for (bool tff : {true, false}) cases.push_back({rate, "", tff, "420jpeg", true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Every, JobsGiveOneRunsBytes, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& test) {
                           const Case& c = test.param;
                           std::string mode = *c.mode == '\0' ? "Weave" : (c.mode[2] == 's' ? "Stripes" : "Dots");
                           return "Rate" + std::to_string(c.rate) + mode + (c.tff ? "Tff" : "Bff") +
                                  (c.colourSpace[3] == 'p' ? "422p10" : "420") + (c.filterCadence ? "Filter" : "");
                         });

// The user's overrides with the filter's own save: the frames run around a
// stretch are rebuilt as the whole run rebuilds them, so the picture of the
// cadence and every forced frame come out the same.
TEST(JobsGiveOneRunsBytes, WithOverridesAndTheFiltersSave) {
  constexpr int32_t kFrames = 107;
  const ScratchFolder folder;
  WriteFile(folder / "in.y4m", BrokenCadenceClip(Header("420jpeg", true), kFrames, true, {30, 47}));
  WriteFile(folder / "forced.csv", "frame,used,output\n29,striped,\n31,whole,kept\n62,,dropped\n90,striped,kept\n");
  for (int32_t rate : {30, 24, 15}) {
    SCOPED_TRACE("--rate " + std::to_string(rate));
    ExpectEveryWayTheSame(folder / "in.y4m",
                          {"--rate", std::to_string(rate), "--cadence", "filter", "--overrides",
                           (folder / "forced.csv").string()},
                          {0, 28, 61, 93}, kFrames);
  }
}

// Clips shorter than one stretch, down to one frame: one pipeline from a
// file, one job from standard input, and segments of a frame or two.
TEST(JobsGiveOneRunsBytes, OnShortClips) {
  for (int32_t frames : {1, 2, 3, 4, 5, 6, 7, 8, 9, 29}) {
    for (int32_t rate : {30, 24, 20, 12}) {
      SCOPED_TRACE(std::to_string(frames) + " frames at " + std::to_string(rate));
      const ScratchFolder folder;
      WriteFile(folder / "in.y4m", BrokenCadenceClip(Header("420jpeg", true), frames, true, {}));
      std::vector<int32_t> starts = {0};
      if (frames > 1) starts.push_back(frames / 2);
      if (frames > 2) starts.push_back(frames - 1);
      ExpectEveryWayTheSame(folder / "in.y4m", {"--rate", std::to_string(rate)}, starts, frames);
    }
  }
}

}  // namespace
