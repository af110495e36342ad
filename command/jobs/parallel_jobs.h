// A parallel run: the input frames cut into stretches, each filtered by one
// of a few jobs, processes of their own that take one stretch after another
// (so that each fills the memory of its frame buffers once), and the
// stretches' outputs written in order as each one is done. A job that fails fails the run; memory holds the
// stretches in flight, never the clip.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/jobs/job_plan.h"
#include "command/jobs/job_records.h"
#include "command/jobs/job_settings.h"
#include "command/pipeline/filter_stream.h"
#include "command/video/video_stream.h"

// About how much of the stretches passing through the run may be in memory.
inline constexpr int64_t IN_FLIGHT_BYTES = int64_t{1} << 30;

struct ParallelPlan {
  int32_t jobs = 2;
  int32_t rate = 24;
  CadenceMode cadence = CadenceMode::FILTER;
  int32_t first = 0;           // the first input frame written
  std::optional<int32_t> end;  // one past the last (unset: to the end)
  int32_t stretchFrames = 60;
  // Set for a file of plain frames: each job reads its own stretch from it.
  // Unset: the run reads the input and hands each job its frames.
  std::optional<int64_t> clipFrames;
  std::string inputHeader;   // the input's header line, with its newline, for the jobs fed
  std::string outputHeader;  // the header line every job writes first, with its newline
  std::string outputName = "the output";  // how messages call it
  // Set when the output is a regular file of the run's own or /dev/null,
  // and every stretch starts on a group's edge: the jobs write their frames
  // straight into their places there, with no copy through the run.
  bool sharedOutput = false;
  size_t outputFrameBytes = 0;  // with its FRAME line
  JobSettings job;  // what every job is told before its first stretch
};

struct ParallelCalls {
  // Each stretch's records and phases, in order, once its output is written.
  std::function<void(const Stretch& stretch, const JobResult& result)> stretchDone;
  // The frames every job has filtered so far, the stretches written and
  // those in flight, as the jobs report them.
  std::function<void(int64_t framesDone)> framesDone;
};

// The job processes of a run.
class JobTable;

// Jobs started before the run has its settings, while the clip start
// measures the first frames: each loads the program and waits for its
// settings there, in place of after it. A parallel run takes them; those
// it does not take, or all of them when none runs, are stopped when this
// goes.
class StartedJobs {
 public:
  StartedJobs();
  // Each job is told the size of the clip's frames, and makes its frame
  // buffers while it waits.
  StartedJobs(int32_t count, const JobFrames& frames);
  ~StartedJobs();
  StartedJobs(const StartedJobs&) = delete;
  StartedJobs& operator=(const StartedJobs&) = delete;
  // The jobs, for the run; none are left here.
  std::unique_ptr<JobTable> Take();

 private:
  std::unique_ptr<JobTable> table_;
};

// Writes every stretch's output frames to `output` (the header is the
// caller's), with the jobs `started` (may be null) and more as needed, up
// to plan.jobs. Throws an input or output error; a failed job's names its
// stretch. Every job has ended when it returns or throws.
void RunParallelJobs(const ParallelPlan& plan, VideoSource& reader, int output, const ParallelCalls& calls,
                     StartedJobs* started = nullptr);
