/*
 * RunPlanned follows the plan's runner to one of three paths, and each returns the run's frame
 * counts. The single pipeline and the film copy pass run.sink on to the code that filters or
 * copies. Parallel jobs bypass that sink: the header is written straight to the output file, the
 * jobs get its descriptor, and the counts and callbacks are rebuilt from the records they return.
 */
#include "command/runners.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command/errors/command_error.h"
#include "command/jobs/parallel_jobs.h"
#include "command/jobs/segment.h"
#include "command/pipeline/film_copy.h"
#include "command/y4m/y4m_format.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"

namespace {

StreamResult OnePipeline(const PlannedRun& run) {
  return FilterSegment(run.settings, run.plan.segment, run.frames, run.sink, run.outputs.phases, run.filtered,
                       run.kept);
}

StreamResult FilmCopy(const PlannedRun& run) {
  StreamObserver observer;
  observer.frameDone = run.copied;
  return CopyFrames(run.frames, run.sink, observer);
}

// Whether the output file, as opened, is one the jobs can write in place:
// a regular file or /dev/null.
bool WritableInPlace(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3)));
}

// The jobs' part of the plan, and what each job is told.
ParallelPlan JobsPlan(const PlannedRun& run, const std::string& outputHeader) {
  const VideoSource& reader = run.frames;
  const OutputFile& output = run.outputs.output;
  ParallelPlan jobs;
  jobs.jobs = run.plan.jobs;
  jobs.rate = run.settings.rate;
  jobs.cadence = run.settings.cadence;
  jobs.first = run.plan.segment.first;
  jobs.end = run.plan.segment.end;
  jobs.stretchFrames = run.plan.stretchFrames;
  // Set only when the jobs open INPUT themselves; it then also decides whether they are given the
  // input's name below.
  const std::optional<int64_t> plainFrames =
      JobsReadTheirOwnInput(run.options, run.input) ? run.input.Y4m()->PlainFrameCount() : std::nullopt;
  jobs.clipFrames = plainFrames;
  // The Y4M reader is used without a null test, so a plan for parallel jobs needs Y4M input.
  jobs.inputHeader = run.input.Y4m()->HeaderLine() + "\n";
  jobs.outputHeader = outputHeader;
  jobs.outputName = output.Name();
  // "FRAME" and its newline are the 6 bytes: an 8-bit 4:2:0 frame of 1920x1080 takes 3110400 + 6 =
  // 3110406.
  jobs.outputFrameBytes = reader.Layout().frameBytes + 6;  // the output keeps the format; a plain FRAME line
  // The plan judged OUTPUT before it was opened, so the open descriptor is tested again; either
  // one saying no rules out shared writing.
  jobs.sharedOutput = !run.plan.throughRun && WritableInPlace(fileno(output.Stream()));
  jobs.job.filter = run.settings;
  // The settings' overrides are a pointer, so it is cleared and the job gets the path of the
  // overrides instead.
  jobs.job.filter.overrides = nullptr;
  jobs.job.overridesPath = run.options.overridesPath;
  if (plainFrames) jobs.job.input = run.options.input;
  jobs.job.maxFrames = FilterArrayFrames(reader.FrameCountBound());
  jobs.job.parent = getpid();
  return jobs;
}

StreamResult ParallelJobs(const PlannedRun& run) {
  const VideoSource& reader = run.frames;
  OutputFile& output = run.outputs.output;
  const std::string header = FormatY4mHeader(reader.Header(), ScaledRate(reader.Header().rate, run.settings.rate));
  Y4mWriter writer(output.Stream(), output.Name());
  writer.WriteHeader(header);
  // The jobs' output goes through the descriptor, not this stdio stream, so a header still in the
  // buffer could land after or over their frames.
  if (std::fflush(output.Stream()) != 0) throw IoError("cannot write " + output.Name() + ": " + std::strerror(errno));
  StreamResult result;
  ParallelCalls calls;
  calls.stretchDone = [&](const Stretch&, const JobResult& done) {
    for (const FrameRecord& record : done.records) {
      // Kept calls come before the filtered call for the same record, the order in which
      // PlannedRun promises them.
      TellFramesWritten(record, [&](const FrameRecord& written) {
        run.kept(written);
        ++result.framesOut;
      });
      run.filtered(record);
      ++result.framesIn;
    }
    run.outputs.phases.AddPhases(done.phases);
  };
  calls.framesDone = [&](int64_t frames) { run.outputs.ShowFramesDone(frames); };
  StopJobsOnSignal();
  RunParallelJobs(JobsPlan(run, header), run.frames, fileno(output.Stream()), calls, run.startedJobs);
  return result;
}

}  // namespace

bool JobsReadTheirOwnInput(const CommandOptions& options, InputVideo& input) {
  return options.input != "-" && input.Y4m() != nullptr && input.Y4m()->PlainFrameCount().has_value();
}

StreamResult RunPlanned(const PlannedRun& run) {
  switch (run.plan.runner) {
    case Runner::PARALLEL_JOBS: return ParallelJobs(run);
    case Runner::FILM_COPY: return FilmCopy(run);
    case Runner::ONE_PIPELINE: break;
  }
  return OnePipeline(run);
}
