// --rate vfr: film as at 24, video stretches every frame, each frame at its
// own time; the times in the timecodes file, the statistics and a media
// file's timestamps; what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "command/cadence/variable_rate.h"
#include "command/timing/output_clock.h"
#include "tests/support/command_fixtures.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 64;
// An input frame of 30000/1001 and a film frame of 24000/1001, in ticks.
constexpr int64_t kFrame = 4004, kFilmFrame = 5005;

std::string Header(const std::string& rate) {
  return "YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F" + rate + " It C420jpeg";
}

// The times of a timecodes file, in ticks (each line's milliseconds times 120).
std::vector<int64_t> Timecodes(const std::filesystem::path& path) {
  std::istringstream lines(ReadFile(path));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "# timestamp format v2");
  std::vector<int64_t> times;
  while (std::getline(lines, line)) times.push_back(std::llround(std::stod(line) * 120));
  return times;
}

// The `time` column of a CSV statistics file, for its kept rows.
std::vector<int64_t> StatsTimes(const std::filesystem::path& path) {
  std::istringstream lines(ReadFile(path));
  std::string line;
  std::getline(lines, line);
  // The time is the last column but the order and the damage.
  const auto timeOf = [](const std::string& row) {
    const size_t last = row.rfind(',', row.rfind(',') - 1);
    const size_t before = row.rfind(',', last - 1);
    return row.substr(before + 1, last - before - 1);
  };
  EXPECT_EQ(timeOf(line), "time");
  std::vector<int64_t> times;
  while (std::getline(lines, line)) {
    const std::string time = timeOf(line);
    const bool kept = line.find(",kept,") != std::string::npos || line.find(",twice,") != std::string::npos;
    EXPECT_EQ(kept, !time.empty()) << line;
    if (kept) times.push_back(std::llround(std::stod(time) * 120));
  }
  return times;
}

// Film in every phase and both orders: the frames of --rate 24, byte for
// byte, a film frame apart on the film's own grid, the same times in the
// timecodes file and the statistics.
TEST(VariableRate, PureFilmIsTheFramesOf24AtFilmTimes) {
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    for (int32_t phase = 0; phase < 5; ++phase) {
      SCOPED_TRACE(std::string(tff ? "tff" : "bff") + " phase " + std::to_string(phase));
      const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 48, tff, phase);
      WriteFile(folder / "in.y4m", Y4mStream(Header("30000:1001"), clip.video));
      const CommandRun at24 = RunCadenzo({"-q", (folder / "in.y4m").string(), (folder / "24.y4m").string()});
      const CommandRun vfr =
          RunCadenzo({"--rate", "vfr", "--timecodes", (folder / "tc.txt").string(), "--stats",
                      (folder / "s.csv").string(), (folder / "in.y4m").string(), (folder / "vfr.y4m").string()});
      ASSERT_EQ(at24.status, 0) << at24.err;
      ASSERT_EQ(vfr.status, 0) << vfr.err;
      // The same frames, a first frame whose picture's other field lies
      // before the clip included: both rebuild it from its one field (vfr
      // says so), where weaving it with the frame before would comb it.
      Y4mContent want = ReadY4m(folder / "24.y4m", clip.frameBytes);
      Y4mContent got = ReadY4m(folder / "vfr.y4m", clip.frameBytes);
      EXPECT_EQ(got.header, want.header);
      EXPECT_EQ(got.frames, want.frames);
      const bool orphan = vfr.err.find("1 picture of one field rebuilt") != std::string::npos;
      // Where the first frame's fields show two film frames.
      EXPECT_EQ(orphan, clip.fields[0].topFilmFrame != clip.fields[0].bottomFilmFrame) << vfr.err;
      const std::vector<int64_t> times = Timecodes(folder / "tc.txt");
      EXPECT_EQ(times, StatsTimes(folder / "s.csv"));
      EXPECT_EQ(times.size(), ReadY4m(folder / "vfr.y4m", clip.frameBytes).frames.size());
      // Each film frame at the time of its picture: the film's grid, which
      // the first frame lies on too unless its picture began before the clip.
      for (size_t k = 1; k < times.size(); ++k) {
        if (k > 1 || times[0] > 0) {
          EXPECT_EQ(times[k] - times[k - 1], kFilmFrame) << "frame " << k;
        }
      }
    }
  }
}

// Film, then 30p video (progressive frames, each its own moment), then film
// at another phase: every video frame once, as it is, at its own time, and
// the film's frames between them; the summary gives each kind's share.
TEST(VariableRate, KeepsEveryFrameOfAVideoStretchAtItsOwnTime) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 150, true, 0);
  std::vector<std::vector<uint8_t>> input(clip.video.begin(), clip.video.begin() + 50);
  const size_t videoFirst = input.size();
  const std::vector<std::vector<uint8_t>> video(clip.film.begin() + 60, clip.film.begin() + 90);
  input.insert(input.end(), video.begin(), video.end());
  input.insert(input.end(), clip.video.begin() + 127, clip.video.begin() + 177);
  WriteFile(folder / "in.y4m", Y4mStream(Header("30000:1001"), input));
  const CommandRun run = RunCadenzo({"--rate", "vfr", "--timecodes", (folder / "tc.txt").string(),
                                     (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::vector<uint8_t>> out = ReadY4m(folder / "out.y4m", clip.frameBytes).frames;
  const std::vector<int64_t> times = Timecodes(folder / "tc.txt");
  ASSERT_EQ(times.size(), out.size());
  for (size_t k = 0; k < video.size(); ++k) {
    SCOPED_TRACE("video frame " + std::to_string(k));
    ASSERT_EQ(std::count(out.begin(), out.end(), video[k]), 1);
    const size_t at = static_cast<size_t>(std::find(out.begin(), out.end(), video[k]) - out.begin());
    EXPECT_EQ(times[at], static_cast<int64_t>(videoFirst + k) * kFrame);
  }
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end());
  // The film on both sides: its frames, each once.
  int32_t film = 0;
  for (const std::vector<uint8_t>& picture : clip.film) {
    const auto copies = std::count(out.begin(), out.end(), picture);
    EXPECT_LE(copies, 1);
    film += static_cast<int32_t>(copies);
  }
  EXPECT_GE(film, 76);
  EXPECT_NE(run.err.find("no 3:2 cadence in frames 50-79"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("at a variable rate (film at 24 fps 77%, video at 30 fps 23% of the clip; 1 picture of "
                         "one field rebuilt)"),
            std::string::npos)
      << run.err;
  // The second film starts inside a picture: its first field alone, kept as
  // it is (the luma rows of its parity) at its own time, the other rebuilt.
  const int32_t orphan = clip.fields[127].topFilmFrame;
  ASSERT_NE(orphan, clip.fields[127].bottomFilmFrame);
  const size_t at = static_cast<size_t>(std::find(times.begin(), times.end(), 80 * kFrame) - times.begin());
  ASSERT_LT(at, out.size());
  for (int32_t y = 0; y < kHeight; y += 2) {
    EXPECT_TRUE(std::equal(out[at].begin() + y * kWidth, out[at].begin() + (y + 1) * kWidth,
                           clip.film[orphan].begin() + y * kWidth))
        << "row " << y;
  }
}

// Film, interlaced video, film: at --interlaced 60 (the default) each frame
// of the interlaced stretch gives two, its first field's (as at 30) and its
// second field's half a frame later, each holding that field as it is; the
// statistics say "twice" with both times, the summary the share at 60.
TEST(VariableRate, InterlacedVideoGivesAFrameForEveryField) {
  ScratchFolder folder;
  // Large enough for the counts to show the moments apart.
  constexpr int32_t width = 256, height = 160;
  std::vector<std::vector<uint8_t>> input = MakeTelecinedClip(width, height, 40, true, 0).video;
  const size_t videoFirst = input.size();
  const InterlacedClip video = MakeInterlacedClip(width, height, 30);
  input.insert(input.end(), video.frames.begin(), video.frames.end());
  const std::vector<std::vector<uint8_t>> film = MakeTelecinedClip(width, height, 32, true, 2).video;
  input.insert(input.end(), film.begin(), film.end());
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W256 H160 F30000:1001 It C420jpeg", input));
  const size_t frameBytes = input[0].size();
  const auto run = [&](const std::string& rate, const std::string& stats) {
    const CommandRun done = RunCadenzo({"--rate", "vfr", "--interlaced", rate, "--timecodes",
                                        (folder / ("tc" + rate)).string(), "--stats", (folder / stats).string(),
                                        (folder / "in.y4m").string(), (folder / ("out" + rate + ".y4m")).string()});
    EXPECT_EQ(done.status, 0) << done.err;
    return done;
  };
  run("30", "s30.csv");
  const CommandRun whole = run("60", "s60.csv");
  run("60", "s60.json");
  const std::vector<std::vector<uint8_t>> out30 = ReadY4m(folder / "out30.y4m", frameBytes).frames;
  const std::vector<std::vector<uint8_t>> out60 = ReadY4m(folder / "out60.y4m", frameBytes).frames;
  const std::vector<int64_t> times30 = Timecodes(folder / "tc30"), times60 = Timecodes(folder / "tc60");
  ASSERT_EQ(times60.size(), out60.size());
  EXPECT_TRUE(std::adjacent_find(times60.begin(), times60.end(), std::greater_equal<>()) == times60.end());
  // The frames written twice, from the statistics' rows.
  std::istringstream rows(ReadFile(folder / "s60.csv"));
  std::string row;
  std::vector<int32_t> twice;
  while (std::getline(rows, row)) {
    if (row.find(",twice,") != std::string::npos) twice.push_back(std::stoi(row));
  }
  // Every group of the stretch but the first, which the film's cadence reaches.
  ASSERT_GE(twice.size(), 25u);
  EXPECT_EQ(out60.size(), out30.size() + twice.size());
  const std::string json = ReadFile(folder / "s60.json");
  for (const int32_t frame : twice) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_GE(frame, static_cast<int32_t>(videoFirst));
    const size_t k = static_cast<size_t>(frame) - videoFirst;
    ASSERT_LT(k, video.frames.size());
    // The first field's frame as at 30, at its time; the second half a
    // frame later, each with its field's rows as they came.
    const int64_t time = static_cast<int64_t>(frame) * kFrame;
    const auto at60 = std::find(times60.begin(), times60.end(), time);
    const auto at30 = std::find(times30.begin(), times30.end(), time);
    ASSERT_TRUE(at60 != times60.end() && at60 + 1 != times60.end() && at30 != times30.end());
    EXPECT_EQ(at60[1], time + kFrame / 2);
    const std::vector<uint8_t>& first = out60[static_cast<size_t>(at60 - times60.begin())];
    const std::vector<uint8_t>& second = out60[static_cast<size_t>(at60 - times60.begin()) + 1];
    EXPECT_EQ(first, out30[static_cast<size_t>(at30 - times30.begin())]);
    EXPECT_TRUE(SameField(first, video.moments[2 * k], 0, width));
    EXPECT_TRUE(SameField(second, video.moments[2 * k + 1], 1, width));
    EXPECT_NE(second, first);
    std::ostringstream secondTime;
    secondTime << "\"frame\":" << frame << ",";
    const size_t rowAt = json.find(secondTime.str());
    ASSERT_NE(rowAt, std::string::npos);
    const std::string jsonRow = json.substr(rowAt, json.find('}', rowAt) - rowAt);
    EXPECT_NE(jsonRow.find("\"output\":\"twice\""), std::string::npos) << jsonRow;
    EXPECT_NE(jsonRow.find("\"secondTime\":"), std::string::npos) << jsonRow;
  }
  const std::string share = "interlaced video at 60 fps ";
  EXPECT_NE(whole.err.find(share), std::string::npos) << whole.err;
  // Jobs give the frames, the times and the rows of one pipeline.
  const CommandRun jobs = RunCadenzo({"-q", "--rate", "vfr", "--jobs", "3", "--stretch-frames", "40", "--timecodes",
                                      (folder / "tcJobs").string(), "--stats", (folder / "sJobs.csv").string(),
                                      (folder / "in.y4m").string(), (folder / "jobs.y4m").string()});
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  EXPECT_EQ(ReadFile(folder / "jobs.y4m"), ReadFile(folder / "out60.y4m"));
  EXPECT_EQ(ReadFile(folder / "tcJobs"), ReadFile(folder / "tc60"));
  EXPECT_EQ(ReadFile(folder / "sJobs.csv"), ReadFile(folder / "s60.csv"));
}

// A camera that moves within each frame and stands between frames: each
// frame's first field shows the moment of the frame before's later field,
// and its frame is that picture whole, woven with that field.
TEST(VariableRate, InterlacedFirstFieldWovenWithTheFieldItFits) {
  ScratchFolder folder;
  constexpr int32_t width = 256, height = 160;
  constexpr int32_t kStandsBetweenFrames[] = {4, 0};
  const InterlacedClip video = MakeInterlacedClip(width, height, 40, kStandsBetweenFrames);
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W256 H160 F30000:1001 It C420jpeg", video.frames));
  const CommandRun run = RunCadenzo({"-q", "--rate", "vfr", "--field-order", "tff", "--timecodes",
                                     (folder / "tc").string(), (folder / "in.y4m").string(),
                                     (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::vector<uint8_t>> out = ReadY4m(folder / "out.y4m", video.frames[0].size()).frames;
  const std::vector<int64_t> times = Timecodes(folder / "tc");
  ASSERT_EQ(times.size(), out.size());
  int32_t pairs = 0;
  for (size_t k = 1; k < video.frames.size(); ++k) {
    const auto at = std::find(times.begin(), times.end(), static_cast<int64_t>(k) * kFrame);
    if (at == times.end() || at + 1 == times.end() || at[1] != static_cast<int64_t>(k) * kFrame + kFrame / 2) continue;
    SCOPED_TRACE("frame " + std::to_string(k));
    ++pairs;
    const size_t n = static_cast<size_t>(at - times.begin());
    EXPECT_TRUE(out[n] == video.moments[2 * k]);
    EXPECT_TRUE(SameField(out[n + 1], video.moments[2 * k + 1], 1, width));
  }
  EXPECT_GE(pairs, 30);
}

// Progressive film in (24000:1001, no combing) is written whole at its own
// rate, at 24 as at vfr, not decimated again.
TEST(VariableRate, ProgressiveFilmInIsWrittenWhole) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 60, true, 0);
  const std::string header = "YUV4MPEG2 W96 H64 F24000:1001 Ip C420jpeg";
  WriteFile(folder / "in.y4m", Y4mStream(header, clip.film));
  for (const std::vector<std::string>& rate : {std::vector<std::string>{}, {"--rate", "vfr"}}) {
    std::vector<std::string> args = rate;
    args.insert(args.end(), {"--timecodes", (folder / "tc.txt").string(), (folder / "in.y4m").string(),
                             (folder / "out.y4m").string()});
    const CommandRun run = RunCadenzo(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("is already progressive film (24000:1001, no combing in frames 0-21): every frame is "
                           "written as it is, at its own rate"),
              std::string::npos)
        << run.err;
    const Y4mContent out = ReadY4m(folder / "out.y4m", clip.frameBytes);
    EXPECT_EQ(out.header, "YUV4MPEG2 W96 H64 F24000:1001 Ip C420jpeg");
    EXPECT_EQ(out.frames, clip.film);
    const std::vector<int64_t> times = Timecodes(folder / "tc.txt");
    ASSERT_EQ(times.size(), clip.film.size());
    for (size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], static_cast<int64_t>(k) * kFilmFrame);
  }
}

// The constant rates time their frames a frame of the rate apart, in the
// timecodes file and the statistics alike; a segment's as in the whole run.
TEST(VariableRate, TimecodesAtAConstantRate) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 40, true, 0);
  WriteFile(folder / "in.y4m", Y4mStream(Header("30000:1001"), clip.video));
  for (const std::string rate : {"24", "30"}) {
    const CommandRun whole = RunCadenzo({"-q", "--rate", rate, "--timecodes", (folder / "tc.txt").string(),
                                         "--stats", (folder / "s.csv").string(), (folder / "in.y4m").string(),
                                         (folder / "out.y4m").string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<int64_t> times = Timecodes(folder / "tc.txt");
    EXPECT_EQ(times, StatsTimes(folder / "s.csv"));
    const int64_t step = rate == "24" ? kFilmFrame : kFrame;
    for (size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], static_cast<int64_t>(k) * step) << rate;
    const CommandRun segment = RunCadenzo({"-q", "--rate", rate, "--seek", "20", "--frames", "10", "--timecodes",
                                           (folder / "part.txt").string(), (folder / "in.y4m").string(),
                                           (folder / "part.y4m").string()});
    ASSERT_EQ(segment.status, 0) << segment.err;
    const size_t before = rate == "24" ? 16 : 20;
    EXPECT_EQ(Timecodes(folder / "part.txt"),
              std::vector<int64_t>(times.begin() + before, times.begin() + before + (rate == "24" ? 8 : 10)));
  }
}

// Jobs give the bytes and the times of one pipeline.
TEST(VariableRate, JobsGiveTheTimesOfOnePipeline) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 400, true, 2);
  std::vector<std::vector<uint8_t>> input(clip.video.begin(), clip.video.begin() + 300);
  input.insert(input.end(), clip.film.begin() + 300, clip.film.begin() + 360);
  input.insert(input.end(), clip.video.begin() + 452, clip.video.end());
  WriteFile(folder / "in.y4m", Y4mStream(Header("30000:1001"), input));
  std::vector<std::string> outputs;
  for (const std::string jobs : {"1", "3"}) {
    const CommandRun run =
        RunCadenzo({"-q", "--rate", "vfr", "--jobs", jobs, "--stretch-frames", "270", "--timecodes",
                    (folder / ("tc" + jobs)).string(), "--stats", (folder / ("s" + jobs + ".csv")).string(),
                    (folder / "in.y4m").string(), (folder / ("out" + jobs + ".y4m")).string()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(ReadFile(folder / "out1.y4m"), ReadFile(folder / "out3.y4m"));
  EXPECT_EQ(ReadFile(folder / "tc1"), ReadFile(folder / "tc3"));
  EXPECT_EQ(ReadFile(folder / "s1.csv"), ReadFile(folder / "s3.csv"));
  EXPECT_GT(ReadY4m(folder / "out1.y4m", clip.frameBytes).frames.size(), (input.size() - 60) * 4 / 5 + 55);
}

TEST(VariableRate, RefusesWhatCannotBeDone) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 8, true, 0);
  WriteFile(folder / "in.y4m", Y4mStream(Header("30000:1001"), clip.video));
  const std::string in = (folder / "in.y4m").string(), out = (folder / "out.y4m").string();
  const CommandRun filter = RunCadenzo({"--rate", "vfr", "--cadence", "filter", in, out});
  EXPECT_EQ(filter.status, 2);
  EXPECT_EQ(filter.err, "cadenzo: --rate vfr follows the tracked cadence; it does not go with --cadence filter\n");
  const CommandRun rate = RunCadenzo({"--rate", "variable", in, out});
  EXPECT_EQ(rate.status, 2);
  EXPECT_EQ(rate.err, "cadenzo: --rate: 'variable' is not a whole number\n");
  const CommandRun notOne = RunCadenzo({"--rate", "25", in, out});
  EXPECT_EQ(notOne.err, "cadenzo: --rate 25 is not one of 30, 24, 20, 15, 12, 10 or vfr\n");
  // Interlaced video's rate is a variable rate's alone.
  const CommandRun constant = RunCadenzo({"--rate", "30", "--interlaced", "60", in, out});
  EXPECT_EQ(constant.status, 2);
  EXPECT_EQ(constant.err, "cadenzo: --interlaced goes with --rate vfr: at a constant rate every frame gives one frame "
                          "or none\n");
  const CommandRun notRate = RunCadenzo({"--rate", "vfr", "--interlaced", "50", in, out});
  EXPECT_EQ(notRate.status, 2);
  EXPECT_EQ(notRate.err, "cadenzo: --interlaced 50 is not 60 or 30\n");
  // The input itself, or a folder that is not there: nothing is written.
  const CommandRun overInput = RunCadenzo({"--timecodes", in, in, out});
  EXPECT_NE(overInput.status, 0);
  EXPECT_NE(LastLine(overInput.err).find("--timecodes"), std::string::npos) << overInput.err;
  const CommandRun nowhere = RunCadenzo({"--timecodes", (folder / "none" / "tc.txt").string(), in, out});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(LastLine(nowhere.err).find("none/tc.txt"), std::string::npos) << nowhere.err;
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"in.y4m"});
  EXPECT_EQ(ReadFile(folder / "in.y4m"), Y4mStream(Header("30000:1001"), clip.video));
}

// What a group of five is at a variable rate, from its frames' counts.
TEST(VariableRateGroups, FilmVideoAndInterlacedFromTheCounts) {
  // {selfFit, prevFit, measuredMoved, otherMoved, fieldSamples}
  const auto group = [](std::vector<FrameCounts> frames) { return frames; };
  const std::vector<FrameCounts> film = group({{0, 0, 0, 0, 500}, {300, 0, 40, 60, 500}, {0, 400, 60, 0, 500},
                                               {0, 380, 50, 60, 500}, {350, 0, 0, 70, 500}});
  const std::vector<FrameCounts> progressive = group({{102, 27, 80, 80, 500}, {120, 42, 90, 85, 500},
                                                      {0, 0, 0, 0, 500}, {129, 15, 70, 75, 500}, {98, 38, 60, 66, 500}});
  const std::vector<FrameCounts> interlaced = group({{33, 995, 90, 80, 500}, {52, 174, 85, 90, 500},
                                                     {357, 573, 95, 88, 500}, {322, 134, 70, 90, 500},
                                                     {622, 118, 80, 70, 500}});
  // Film beside an edit: striped frames, but a field that stands still.
  const std::vector<FrameCounts> edit = group({{0, 420, 80, 70, 500}, {0, 300, 60, 0, 500}, {310, 0, 50, 60, 500},
                                               {0, 0, 0, 0, 500}, {290, 10, 40, 50, 500}});
  const auto window = [](const std::vector<FrameCounts>& frames) { return CountsWindow{frames, 0, 5}; };
  EXPECT_FALSE(VideoAgainstCadence(window(film), 0, 1));  // phase 1: frames 2 and 3 striped, as they measure
  EXPECT_TRUE(VideoAgainstCadence(window(progressive), 0, 4));  // frames 0 and 1 plainly whole
  EXPECT_FALSE(VideoAgainstCadence(window(progressive), 0, 2));  // frame 4 not plainly
  // A jittery camera that stops for a field: it stood still by the far
  // moves alone, once in the group; twice is film's.
  std::vector<FrameCounts> stops = interlaced;
  stops[2].measuredMovedFar = 40;
  stops[2].otherMovedFar = 0;
  std::vector<FrameCounts> stopsTwice = stops;
  stopsTwice[4].measuredMovedFar = 0;
  stopsTwice[4].otherMovedFar = 45;
  // A hand-held camera that nearly returns where it was: a field moves far
  // half as much as the other, and the other two frames on; coded film's
  // repeated field moves a tenth as much or less.
  std::vector<FrameCounts> returns = interlaced;
  returns[2].measuredMovedFar = 300;
  returns[2].otherMovedFar = 150;
  returns[4].measuredMovedFar = 150;
  returns[4].otherMovedFar = 310;
  // A jittery camera's group where one frame's first field fits the frame
  // before's far better than its own, the others like slow 30p's.
  const std::vector<FrameCounts> oneStriped = group({{119, 45, 5800, 6770, 10800}, {1035, 139, 7300, 7185, 10800},
                                                     {25, 239, 6912, 5924, 10800}, {201, 61, 5928, 6582, 10800},
                                                     {722, 206, 6716, 6893, 10800}});
  // Grain over a near-static 30p shot: both counts a toss, alike, but for
  // one frame; 30p that moves slowly: selfFit about three times prevFit;
  // film where everything moves: both counts at their cap.
  const std::vector<FrameCounts> grain = group({{250, 230, 8700, 8780, 10800}, {264, 239, 8800, 8690, 10800},
                                                {221, 246, 8700, 8790, 10800}, {493, 230, 8900, 8890, 10800},
                                                {270, 207, 8760, 8770, 10800}});
  const std::vector<FrameCounts> slow = group({{116, 42, 5790, 5750, 10800}, {98, 43, 5800, 5700, 10800},
                                               {125, 48, 5770, 5760, 10800}, {106, 31, 5700, 5770, 10800},
                                               {120, 36, 5720, 5680, 10800}});
  const std::vector<FrameCounts> capped(5, FrameCounts{4095, 4095, 9000, 9000, 10800});
  // {what, its frames, interlaced}
  const struct {
    const char* what;
    const std::vector<FrameCounts>& frames;
    bool interlaced;
  } kGroups[] = {
      {"interlaced video in motion", interlaced, true},
      {"interlaced, the camera stops for a field", stops, true},
      {"first field still, the second two frames on: 3:2's", stopsTwice, false},
      {"a camera that nearly returns, twice: not 3:2's", returns, true},
      {"one frame plainly striped, the others as slow 30p", oneStriped, true},
      {"progressive video in motion", progressive, false},
      {"progressive video that moves slowly", slow, false},
      {"grain over a near-static shot", grain, false},
      {"film beside an edit: a field stands still", edit, false},
      {"film: fields stand still in two frames", film, false},
      {"film where everything moves: counts at their cap", capped, false},
  };
  for (const auto& g : kGroups) EXPECT_EQ(InterlacedGroup(window(g.frames), 0), g.interlaced) << g.what;
  // Without a cut every frame takes the group's verdict; beside one, each
  // side goes with the stretch it belongs to: 30p then a cut into
  // interlaced video, and interlaced video then a cut into film.
  const auto cutInto = [&](const std::vector<FrameCounts>& before, std::vector<FrameCounts> middle,
                           const std::vector<FrameCounts>& after) {
    std::vector<FrameCounts> frames = before;
    frames.insert(frames.end(), middle.begin(), middle.end());
    frames.insert(frames.end(), after.begin(), after.end());
    std::array<bool, GROUP_FRAMES> result = InterlacedFrames(CountsWindow{frames, 0, 15}, 1);
    return std::vector<bool>(result.begin(), result.end());
  };
  const FrameCounts cut{4095, 20, 10419, 10406, 10800, 8498, 8516};
  const std::vector<FrameCounts> fromProgressive = group({{521, 14, 5696, 5696, 10800, 157, 143},
                                                          {2221, 10, 6286, 6265, 10800, 418, 431},
                                                          {540, 12, 5702, 5640, 10800, 153, 133},
                                                          cut, {24, 1027, 7385, 6023, 10800, 891, 218}});
  const std::vector<FrameCounts> intoFilm = group({interlaced[0], interlaced[1], interlaced[2], cut,
                                                   {0, 0, 0, 5153, 10800, 0, 0}});
  EXPECT_EQ(cutInto(progressive, fromProgressive, interlaced), (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(cutInto(interlaced, intoFilm, film), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(cutInto(progressive, interlaced, progressive), std::vector<bool>(5, true));
  EXPECT_EQ(cutInto(interlaced, progressive, interlaced), std::vector<bool>(5, false));
  // A group where the camera moved little between most fields: interlaced
  // inside a stretch of it, not beside progressive video.
  const std::vector<FrameCounts> stillerCamera = group({{322, 134, 6500, 6900, 10800}, {622, 118, 7000, 6800, 10800},
                                                        {190, 20, 6000, 6200, 10800}, {505, 506, 7100, 6900, 10800},
                                                        {181, 47, 6100, 6300, 10800}});
  EXPECT_FALSE(InterlacedGroup(window(stillerCamera), 0));
  EXPECT_EQ(cutInto(interlaced, stillerCamera, interlaced), std::vector<bool>(5, true));
  EXPECT_EQ(cutInto(progressive, stillerCamera, interlaced), std::vector<bool>(5, false));
  EXPECT_TRUE(RepeatsFirstField({0, 300, 60, 0, 500}));
  EXPECT_FALSE(RepeatsFirstField({0, 300, 60, 40, 500}));
  EXPECT_FALSE(RepeatsFirstField({0, 300, -1, -1, 0}));  // not measured
  // Film frames on the film's grid, and a constant rate's places.
  for (int32_t phase = 0; phase < 5; ++phase) {
    std::vector<int32_t> quarters;
    for (int32_t p = 0; p < 5; ++p) quarters.push_back(FilmTimeQuarters(phase, p));
    EXPECT_EQ(quarters[phase], 1);
    EXPECT_EQ(quarters[(phase + 1) % 5], -3);
    EXPECT_EQ(quarters[(phase + 4) % 5], 0);
  }
  EXPECT_EQ(OutputIndex(24, 10, 2), 8);
  EXPECT_EQ(OutputIndex(24, 13, 2), 10);  // 10, 11 kept, 12 the redundant one
  EXPECT_EQ(OutputIndex(30, 13, 2), 13);
}

// The clock: never before 0, always after the frame before, and a film
// frame's picture on the film's grid.
TEST(OutputClock, TimesFromTheInputFrames) {
  OutputClock clock = OutputClock::Variable({30000, 1001}, {});
  FrameRecord record{};
  const auto next = [&](int32_t frame, bool film, int8_t quarters) {
    record.frame = frame;
    record.filmTimed = film;
    record.timeQuarters = quarters;
    return clock.Next(record);
  };
  EXPECT_EQ(next(0, true, -2).time, 0);  // its picture began before the clip
  const OutputClock::Timed film = next(3, true, -1);
  EXPECT_EQ(film.time, 3 * kFrame - 1001);
  EXPECT_EQ(film.duration, kFilmFrame);
  const OutputClock::Timed video = next(4, false, 0);
  EXPECT_EQ(video.time, 4 * kFrame);
  EXPECT_EQ(video.duration, kFrame);
  EXPECT_EQ(next(4, false, 0).time, 4 * kFrame + 1);  // a time given twice moves on
  OutputClock given = OutputClock::Variable({30000, 1001}, [](int64_t frame) { return std::optional<int64_t>(frame * 5000); });
  record.filmTimed = false;
  record.timeQuarters = 0;
  record.frame = 7;
  EXPECT_EQ(given.Next(record).time, 35000);
  OutputClock segment = OutputClock::Constant({24000, 1001}, [](const FrameRecord&) { return int64_t{16}; });
  EXPECT_EQ(segment.Next(record).time, 16 * kFilmFrame);
  OutputClock odd = OutputClock::Constant({25, 1});
  EXPECT_EQ(odd.Next(record).time, 0);
  EXPECT_EQ(odd.Next(record).time, 4800);
}

}  // namespace

// The luma of a frame moved half the video range round (a sample 110 steps
// up or down): the second shot of an edit, unlike the first everywhere.
std::vector<uint8_t> OtherShot(std::vector<uint8_t> frame) {
  for (int32_t i = 0; i < kWidth * kHeight; ++i) {
    uint8_t& y = frame[static_cast<size_t>(i)];
    y = static_cast<uint8_t>(16 + (std::clamp<int32_t>(y, 16, 235) - 16 + 110) % 220);
  }
  return frame;
}

// How many output frames keep the rows of a frame's second field (the
// bottom's where the top is first) as they are in `picture`.
std::ptrdiff_t FramesKeepingSecondField(const Y4mContent& written, const std::vector<uint8_t>& picture, bool tff) {
  const auto keepsField = [&](const std::vector<uint8_t>& frame) {
    for (int32_t y = tff ? 1 : 0; y < kHeight; y += 2) {
      const auto at = static_cast<ptrdiff_t>(y) * kWidth;
      if (!std::equal(frame.begin() + at, frame.begin() + at + kWidth, picture.begin() + at)) return false;
    }
    return true;
  };
  return std::count_if(written.frames.begin(), written.frames.end(), keepsField);
}

// An edit after the telecine, inside a group of five: the clip cut to
// another shot (the film further on, its luma moved round) out of step,
// the first shot's last picture or the second's first left with one field.
// Every picture with both fields in the clip comes out once, as it was.
TEST(VariableRate, KeepsEveryPictureOnceAtAnEdit) {
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 120, tff, 0);
    constexpr int32_t kSecondShot = 40;  // the pictures from here on are the second shot's
    for (size_t k = kSecondShot; k < clip.film.size(); ++k) clip.film[k] = OtherShot(clip.film[k]);
    for (const auto& [cutA, cutB] : {std::pair<size_t, size_t>{22, 60}, {23, 61}, {21, 64}, {24, 62}, {20, 63}, {22, 59}, {21, 58}, {23, 65}, {24, 66}}) {
      SCOPED_TRACE(std::string(tff ? "tff" : "bff") + " cut " + std::to_string(cutA) + " " + std::to_string(cutB));
      std::vector<std::vector<uint8_t>> input;
      std::vector<int32_t> tops, bottoms;
      for (size_t n = 0; n < clip.video.size(); ++n) {
        if (n >= cutA && n < cutB) continue;
        input.push_back(n < cutB ? clip.video[n] : OtherShot(clip.video[n]));
        tops.push_back(clip.fields[n].topFilmFrame);
        bottoms.push_back(clip.fields[n].bottomFilmFrame);
      }
      const std::string header = "YUV4MPEG2 W96 H64 F30000:1001 " + std::string(tff ? "It" : "Ib") + " C420jpeg";
      WriteFile(folder / "in.y4m", Y4mStream(header, input));
      const CommandRun run = RunCadenzo({"--rate", "vfr", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
      ASSERT_EQ(run.status, 0) << run.err;
      const Y4mContent written = ReadY4m(folder / "out.y4m", clip.frameBytes);
      const std::vector<int32_t> out = FilmFramesOf(written, clip);
      // The first shot's last frame: where its second field is a picture
      // alone, a frame keeps that field's rows as they are.
      const int32_t last = tff ? bottoms[cutA - 1] : tops[cutA - 1];
      if (last != (tff ? tops[cutA - 1] : bottoms[cutA - 1]) && last != (tff ? tops[cutA] : bottoms[cutA])) {
        EXPECT_EQ(FramesKeepingSecondField(written, clip.film[last], tff), 1) << "picture " << last;
      }
      for (int32_t picture = 0; picture < static_cast<int32_t>(clip.film.size()); ++picture) {
        const auto shows = [&](const std::vector<int32_t>& fields) {
          return std::find(fields.begin(), fields.end(), picture) != fields.end();
        };
        const auto copies = std::count(out.begin(), out.end(), picture);
        EXPECT_LE(copies, 1) << "picture " << picture;
        if (shows(tops) && shows(bottoms)) {
          EXPECT_EQ(copies, 1) << "picture " << picture;
        }
      }
    }
  }
}

// Film cut short at the clip's end, every phase and both orders: where the
// last frame's second field begins a picture that the clip ends before it
// shows again, that picture comes out too, once, rebuilt from the field (its
// rows as they are), at the field's time; the other frames are those of
// --rate 24, each picture with both fields once.
TEST(VariableRate, KeepsTheClipsLastPictureOfOneField) {
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    for (int32_t phase = 0; phase < 5; ++phase) {
      SCOPED_TRACE(std::string(tff ? "tff" : "bff") + " phase " + std::to_string(phase));
      const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 48, tff, phase);
      const std::vector<std::vector<uint8_t>> input(clip.video.begin(), clip.video.end() - 1);
      const std::string header = "YUV4MPEG2 W96 H64 F30000:1001 " + std::string(tff ? "It" : "Ib") + " C420jpeg";
      WriteFile(folder / "in.y4m", Y4mStream(header, input));
      const CommandRun at24 = RunCadenzo({"-q", (folder / "in.y4m").string(), (folder / "24.y4m").string()});
      const CommandRun vfr = RunCadenzo({"-q", "--rate", "vfr", "--timecodes", (folder / "tc.txt").string(),
                                         (folder / "in.y4m").string(), (folder / "vfr.y4m").string()});
      ASSERT_EQ(at24.status, 0) << at24.err;
      ASSERT_EQ(vfr.status, 0) << vfr.err;
      const TelecinedFrame& end = clip.fields[input.size() - 1];
      const int32_t first = tff ? end.topFilmFrame : end.bottomFilmFrame;
      const int32_t second = tff ? end.bottomFilmFrame : end.topFilmFrame;
      const Y4mContent want = ReadY4m(folder / "24.y4m", clip.frameBytes);
      const Y4mContent got = ReadY4m(folder / "vfr.y4m", clip.frameBytes);
      const std::vector<int64_t> times = Timecodes(folder / "tc.txt");
      ASSERT_EQ(times.size(), got.frames.size());
      // Each picture with both fields in the clip once.
      const std::vector<int32_t> out = FilmFramesOf(got, clip);
      for (int32_t picture = 0; picture < second; ++picture) {
        const auto shown = [&](const TelecinedFrame& f) {
          return (tff ? f.topFilmFrame : f.bottomFilmFrame) == picture;
        };
        const auto shownOther = [&](const TelecinedFrame& f) {
          return (tff ? f.bottomFilmFrame : f.topFilmFrame) == picture;
        };
        const auto last = clip.fields.begin() + static_cast<ptrdiff_t>(input.size());
        if (std::any_of(clip.fields.begin(), last, shown) && std::any_of(clip.fields.begin(), last, shownOther)) {
          EXPECT_EQ(std::count(out.begin(), out.end(), picture), 1) << "picture " << picture;
        }
      }
      // Frame 0's picture may have one field too: rebuilt alike at both rates.
      const bool lone = second != first;
      ASSERT_EQ(got.frames.size(), want.frames.size() + (lone ? 1 : 0));
      EXPECT_TRUE(std::equal(want.frames.begin() + 1, want.frames.end(), got.frames.begin() + 1));
      if (lone) {
        EXPECT_EQ(FramesKeepingSecondField(got, clip.film[static_cast<size_t>(second)], tff), 1);
        EXPECT_EQ(times.back(), static_cast<int64_t>(input.size() - 1) * kFrame + kFrame / 2);
      }
    }
  }
}

