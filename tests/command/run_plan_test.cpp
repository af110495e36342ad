// The run planned from the options and a first look at the input, without
// a frame read: which runner, the stretches the jobs take and whether they
// pass through the run, what the clip start measures, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command/errors/command_error.h"
#include "command/options.h"
#include "command/run_plan.h"

namespace {

constexpr size_t kSdFrameBytes = 720 * 480 * 3 / 2;  // 518400

// A .y4m file of plain frames, 3000 of them at 720x480, written to a new
// file, on a machine where four jobs are the fastest.
InputLook Y4mFile() {
  InputLook look;
  look.y4m = true;
  look.plainFrames = 3000;
  look.frameBytes = kSdFrameBytes;
  look.interlace = Interlace::TOP_FIRST;
  look.outputTakesPlaces = true;
  look.defaultJobs = 4;
  return look;
}

CommandOptions Options(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.insert(all.end(), {"in.y4m", "out.y4m"});
  return ParseCommandLine(all).options;
}

struct PlanCase {
  const char* name;
  std::vector<std::string> args;
  void (*look)(InputLook& look);  // how the input differs from Y4mFile
  Runner runner;
  int32_t jobs;
  bool throughRun;
  int32_t stretchFrames;  // 0: not checked
  bool noteOnePipeline;
};

void Unchanged(InputLook&) {}

const PlanCase kCases[] = {
    // Each of four jobs reads an even share of the clip and writes it in place.
    {"FileInJobs", {}, Unchanged, Runner::PARALLEL_JOBS, 4, false, 750, false},
    {"OneJobAsked", {"--jobs", "1"}, Unchanged, Runner::ONE_PIPELINE, 1, false, 0, false},
    {"StretchGiven", {"--stretch-frames", "100"}, Unchanged, Runner::PARALLEL_JOBS, 4, false, 100, false},
    // From a pipe the frames pass through the run, a stretch about 128 MiB of
    // input, at least four times the frames a job reads before its stretch.
    {"PipeOnePipeline", {}, [](InputLook& l) { l.plainFrames.reset(); }, Runner::ONE_PIPELINE, 1, true, 0, false},
    {"PipeJobsAsked", {"--jobs", "3"}, [](InputLook& l) { l.plainFrames.reset(); }, Runner::PARALLEL_JOBS, 3, true,
     365, false},
    // Where the jobs' places in OUTPUT are not known, they pass through too.
    {"SeekInsideAGroup", {"--seek", "7"}, Unchanged, Runner::PARALLEL_JOBS, 4, true, 0, false},
    {"SeekOnAGroup", {"--seek", "10", "--frames", "2000"}, Unchanged, Runner::PARALLEL_JOBS, 4, false, 0, false},
    {"OutputAPipe", {}, [](InputLook& l) { l.outputTakesPlaces = false; }, Runner::PARALLEL_JOBS, 4, true, 0, false},
    {"KeepsForced", {}, [](InputLook& l) { l.forcesKeepOrDrop = true; }, Runner::PARALLEL_JOBS, 4, true, 0, false},
    {"VariableRate", {"--rate", "vfr"}, Unchanged, Runner::PARALLEL_JOBS, 4, true, 0, false},
    // Media in or out, and a file-size limit: one pipeline; --jobs N says so for media.
    {"MediaInJobsAsked", {"--jobs", "3"}, [](InputLook& l) { l.y4m = false, l.plainFrames.reset(); },
     Runner::ONE_PIPELINE, 3, true, 0, true},
    {"MediaInByDefault", {}, [](InputLook& l) { l.y4m = false, l.plainFrames.reset(); }, Runner::ONE_PIPELINE, 1, true,
     0, false},
    {"MediaOutByDefault", {}, [](InputLook& l) { l.encodedOutput = true; }, Runner::ONE_PIPELINE, 4, false, 0, false},
    {"MediaOutJobsAsked", {"--jobs", "2"}, [](InputLook& l) { l.encodedOutput = true; }, Runner::ONE_PIPELINE, 2,
     false, 0, true},
    {"FileSizeLimit", {}, [](InputLook& l) { l.fileSizeLimited = true; }, Runner::ONE_PIPELINE, 4, false, 0, false},
    // Too short a clip for two of the least stretches, unless the stretch is given.
    {"ShortClip", {}, [](InputLook& l) { l.plainFrames = 40; }, Runner::ONE_PIPELINE, 4, false, 0, false},
    {"ShortClipStretchGiven", {"--stretch-frames", "10"}, [](InputLook& l) { l.plainFrames = 40; },
     Runner::PARALLEL_JOBS, 4, false, 10, false},
    {"SegmentOfOneStretch", {"--seek", "100", "--frames", "60", "--stretch-frames", "60"}, Unchanged,
     Runner::ONE_PIPELINE, 4, false, 60, false},
    {"SegmentPastTheEnd", {"--seek", "2990", "--stretch-frames", "5"}, Unchanged, Runner::PARALLEL_JOBS, 4, false, 5,
     false},
    {"SoftTelecineThroughout", {}, [](InputLook& l) { l.y4m = false, l.plainFrames.reset(), l.readAsFilm = true; },
     Runner::FILM_COPY, 1, true, 0, false},
};

class PlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, ChoosesTheRunnerAndTheStretches) {
  const PlanCase& c = GetParam();
  InputLook look = Y4mFile();
  c.look(look);
  const RunPlan plan = PlanRun(Options(c.args), look);
  EXPECT_EQ(plan.runner, c.runner);
  EXPECT_EQ(plan.jobs, c.jobs);
  EXPECT_EQ(plan.throughRun, c.throughRun);
  if (c.stretchFrames != 0) {
    EXPECT_EQ(plan.stretchFrames, c.stretchFrames);
  }
  EXPECT_EQ(plan.stretchFrames % 5, 0);
  EXPECT_EQ(plan.noteOnePipeline, c.noteOnePipeline);
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlanCase>& planCase) { return planCase.param.name; });

// A clip of known length is cut into even stretches, whole rounds of one for
// each job, so that the jobs end together; a clip too short for every job to
// get the least stretch (twice the frames a job reads before it, 86 at 24)
// goes to fewer jobs, each with an even share; a user's stretch is taken as
// given.
TEST(RunPlan, CutsAClipIntoEvenStretchesOneForEachJobThatGetsOne) {
  struct Case {
    int64_t frames;
    std::vector<std::string> args;
    int32_t stretchFrames, jobsAtOnce;
  };
  const Case cases[] = {
      {1800, {"--jobs", "7"}, 260, 7},  {3600, {"--jobs", "7"}, 515, 7}, {1000, {"--jobs", "7"}, 200, 5},
      {400, {}, 200, 2},                {349, {}, 0, 0},                 {3000, {"--stretch-frames", "400"}, 400, 4},
      {1000, {"--stretch-frames", "400"}, 400, 3},
      // Longer than a round of the longest stretches: whole rounds, two of
      // 2145 for each of seven jobs, not ten of 3000 (a second round for three).
      {30000, {"--jobs", "7"}, 2145, 7}, {12000, {}, 3000, 4},   {12001, {}, 1505, 4},
      // A segment's frames are shared out, not the clip's.
      {30000, {"--seek", "1000", "--frames", "2000"}, 500, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    InputLook look = Y4mFile();
    look.plainFrames = c.frames;
    const RunPlan plan = PlanRun(Options(c.args), look);
    if (c.jobsAtOnce == 0) {
      EXPECT_EQ(plan.runner, Runner::ONE_PIPELINE);
      continue;
    }
    EXPECT_EQ(plan.runner, Runner::PARALLEL_JOBS);
    EXPECT_EQ(plan.stretchFrames, c.stretchFrames);
    EXPECT_EQ(plan.jobsAtOnce, c.jobsAtOnce);
  }
}

TEST(RunPlan, TheClipStartMeasuresWhatTheUserLeftOpen) {
  InputLook look = Y4mFile();
  look.interlace = Interlace::BOTTOM_FIRST;
  RunPlan plan = PlanRun(Options({}), look);
  EXPECT_TRUE(plan.measureOrder && plan.measureThreshold && plan.headerGivesOrder);
  EXPECT_FALSE(plan.settings.topFieldFirst);  // the header's, until the cadence tells
  plan = PlanRun(Options({"--field-order", "tff", "--threshold", "80"}), look);
  EXPECT_FALSE(plan.measureOrder || plan.measureThreshold);
  EXPECT_TRUE(plan.settings.topFieldFirst);
  EXPECT_EQ(plan.settings.threshold, 80);
  look.interlace = Interlace::UNSTATED;
  plan = PlanRun(Options({"--threshold", "80"}), look);
  EXPECT_TRUE(plan.measureOrder);
  EXPECT_FALSE(plan.measureThreshold || plan.headerGivesOrder);
  EXPECT_TRUE(plan.settings.topFieldFirst);
  // A file that is film already is copied at its own rate: nothing is measured.
  look.readAsFilm = true;
  plan = PlanRun(Options({"--rate", "vfr"}), look);
  EXPECT_FALSE(plan.measureOrder || plan.measureThreshold || plan.settings.variableRate);
}

TEST(RunPlan, TheClipStartsPassesAtOnceAreTheJobsWithinTheIdleProcessorsWhereJobsFollow) {
  struct Case {
    std::vector<std::string> args;
    bool file;
    int64_t frames;  // of a file
    int32_t processors;
    double load;
    int32_t atOnce;
  };
  const Case cases[] = {
      {{}, true, 3000, 15, 0.2, 7},             // the default jobs
      {{}, false, 0, 15, 0, 1},                 // a pipe runs one pipeline: one process
      {{}, true, 240, 15, 0, 1},                // so does a clip too short for two stretches
      {{"--jobs", "1"}, true, 3000, 15, 0, 1},  // one process: measured in it
      {{"--jobs", "12"}, true, 3000, 15, 1.5, 12},
      {{"--jobs", "40"}, false, 0, 15, 0, 15},  // a pipe shared out to jobs
      {{}, true, 3000, 1, 0, 1},
      {{}, true, 3000, 15, 10.5, 4},            // what others leave idle
      {{"--jobs", "8"}, true, 3000, 15, 31, 1},
  };
  for (const Case& c : cases) {
    InputLook look = c.file ? Y4mFile() : InputLook{};
    if (c.file) look.plainFrames = c.frames;
    look.processors = c.processors;
    look.loadAverage = c.load;
    look.defaultJobs = std::clamp(c.processors / 2, 1, 16);
    const RunPlan plan = PlanRun(Options(c.args), look);
    EXPECT_EQ(plan.startPassesAtOnce, c.atOnce) << c.processors << " " << c.file << " " << c.frames;
    if (plan.startPassesAtOnce > 1) {
      EXPECT_EQ(plan.runner, Runner::PARALLEL_JOBS);
    }
  }
}

TEST(RunPlan, CarriesTheSegmentAndTheFilterSettings) {
  const RunPlan plan = PlanRun(Options({"--seek", "37", "--frames", "101", "--rate", "12", "--cadence", "filter",
                                        "--range", "9", "--dot-deinterlace"}),
                               Y4mFile());
  EXPECT_EQ(plan.segment.first, 37);
  EXPECT_EQ(plan.segment.end, 138);
  EXPECT_EQ(plan.settings.rate, 12);
  EXPECT_EQ(plan.settings.cadence, CadenceMode::FILTER);
  EXPECT_EQ(plan.settings.range, 9);
  EXPECT_TRUE(plan.settings.dotDeinterlace);
  EXPECT_EQ(plan.settings.overrides, nullptr);
  EXPECT_EQ(PlanRun(Options({}), Y4mFile()).segment.end, std::nullopt);
}

TEST(RunPlan, RefusesWhatTheClipCannotGive) {
  const auto refusal = [](const std::vector<std::string>& args, bool film) -> std::string {
    InputLook look = Y4mFile();
    look.readAsFilm = film;
    try {
      const CommandOptions options = Options(args);
      RefuseBeforeInput(options);
      PlanRun(options, look);
    } catch (const CommandError& error) {
      EXPECT_EQ(error.Status(), EXIT_USAGE);
      return error.what();
    }
    return "";
  };
  EXPECT_EQ(refusal({"--report", "r.svg", "--frames", "10"}, false),
            "--report pictures the whole clip; it does not go with --seek or --frames");
  EXPECT_EQ(refusal({"--report", "r.svg", "--seek", "1"}, false),
            "--report pictures the whole clip; it does not go with --seek or --frames");
  EXPECT_EQ(refusal({"--report", "r.svg"}, false), "");
  EXPECT_EQ(refusal({"--seek", "5"}, true),
            "--seek and --frames do not go with a file that is soft telecine throughout (--rate 30 lays it out as "
            "fields)");
  EXPECT_EQ(refusal({"--report", "r.svg"}, true), "");
}

}  // namespace
