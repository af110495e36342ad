#include "command/run_plan.h"

#include <algorithm>
#include <cmath>

#include "command/errors/command_error.h"
#include "command/jobs/job_plan.h"

namespace {

bool IsSegment(const CommandOptions& options) { return options.seek > 0 || options.frames.has_value(); }

Segment SegmentOf(const CommandOptions& options) {
  Segment segment;
  segment.first = options.seek;
  if (options.frames) segment.end = options.seek + *options.frames;
  return segment;
}

// The field order before the clip start measures it: the user's, else the
// header's, where one that does not say counts as top field first.
bool TopFieldFirst(FieldOrderChoice choice, Interlace interlace) {
  if (choice != FieldOrderChoice::AUTO) return choice == FieldOrderChoice::TOP_FIRST;
  return interlace != Interlace::BOTTOM_FIRST;
}

// The frames written, where the input's length is known.
std::optional<int64_t> FramesWritten(const RunPlan& plan, const InputLook& look) {
  if (!look.plainFrames) return std::nullopt;
  int64_t frames = std::max<int64_t>(0, *look.plainFrames - plan.segment.first);
  if (plan.segment.end) frames = std::min<int64_t>(frames, *plan.segment.end - plan.segment.first);
  return frames;
}

// Whether the jobs pay: there are more frames than one stretch, and (unless
// the user set the stretch) enough for two of the least.
bool ParallelPays(const RunPlan& plan, const InputLook& look, bool stretchGiven) {
  const std::optional<int64_t> frames = FramesWritten(plan, look);
  if (!frames) return true;
  const int32_t lead = LeadFrames(plan.settings.rate, plan.settings.cadence);
  return *frames > plan.stretchFrames && (stretchGiven || *frames >= 2 * LeastStretchFrames(lead));
}

// As many jobs as there are stretches, at most plan.jobs: a stretch starts
// on a group's edge, so the first may be shorter.
int32_t JobsAtOnce(const RunPlan& plan, const InputLook& look) {
  const std::optional<int64_t> frames = FramesWritten(plan, look);
  if (!frames) return plan.jobs;
  const int64_t first = plan.segment.first;
  const int64_t end = first + *frames;
  const int64_t firstEnd = std::min(end, first - first % GROUP_FRAMES + plan.stretchFrames);
  const int64_t step = std::max(plan.stretchFrames, 1);
  const int64_t stretches = *frames == 0 ? 0 : 1 + (end - firstEnd + step - 1) / step;
  return static_cast<int32_t>(std::min<int64_t>(plan.jobs, stretches));
}

void PlanJobs(const CommandOptions& options, const InputLook& look, RunPlan& plan) {
  // An input read here and handed on is read at the speed of one reader,
  // which one pipeline keeps up with already: by default, jobs only where
  // each job reads its own stretch (--jobs N asks for them anyway).
  plan.jobs = options.jobs.value_or(look.plainFrames ? look.defaultJobs : 1);
  // Jobs write straight into their places in the output only where the
  // places are known: every group keeps the rate's count of frames (not so
  // where overrides force frames kept or dropped, nor at a variable rate).
  plan.throughRun = !look.plainFrames || plan.segment.first % GROUP_FRAMES != 0 || !look.outputTakesPlaces ||
                    look.forcesKeepOrDrop || plan.settings.variableRate;
  const int32_t lead = LeadFrames(plan.settings.rate, plan.settings.cadence);
  // Shared out over the frames written: the segment's, where one is asked.
  plan.stretchFrames = options.stretchFrames.value_or(
      StretchFrameCount(look.frameBytes, FramesWritten(plan, look), plan.jobs, lead, plan.throughRun));
  // Jobs take Y4M in and out: a media file, decoded once and in order (its
  // frames are known only as the fields are laid out from the start), is
  // filtered in one pipeline, and so is a media output. Under a file-size
  // limit the jobs' outputs in memory would meet it before the output does:
  // one pipeline then, which says where the limit struck. So too where a
  // caller takes the frames as they are written.
  const bool media = !look.y4m || look.encodedOutput;
  plan.noteOnePipeline = plan.jobs > 1 && media && options.jobs.has_value();
  if (plan.jobs > 1 && !media && !look.fileSizeLimited && !look.outputTaken && ParallelPays(plan, look, options.stretchFrames.has_value())) {
    plan.runner = Runner::PARALLEL_JOBS;
    plan.jobsAtOnce = JobsAtOnce(plan, look);
  }
}

}  // namespace

void RefuseBeforeInput(const CommandOptions& options) {
  if (!options.reportPath.empty() && IsSegment(options)) {
    throw UsageError("--report pictures the whole clip; it does not go with --seek or --frames");
  }
}

RunPlan PlanRun(const CommandOptions& options, const InputLook& look) {
  RunPlan plan;
  plan.settings = FilterSettingsFrom(options.filter);
  plan.segment = SegmentOf(options);
  if (look.readAsFilm) {
    // A stream that is film already is written as it is.
    if (IsSegment(options)) {
      throw UsageError("--seek and --frames do not go with a file that is soft telecine throughout (--rate 30 lays "
                       "it out as fields)");
    }
    plan.runner = Runner::FILM_COPY;
    // Film throughout is written as it is, at its own rate.
    plan.settings.variableRate = false;
  } else {
    // Clip-wide choices are made once, from the clip's first frames; a job
    // or a segment is handed them.
    plan.settings.topFieldFirst = TopFieldFirst(options.fieldOrder, look.interlace);
    plan.headerGivesOrder = look.interlace == Interlace::TOP_FIRST || look.interlace == Interlace::BOTTOM_FIRST;
    plan.measureOrder = options.fieldOrder == FieldOrderChoice::AUTO;
    plan.measureThreshold = !options.filter.threshold.has_value();
    // Measured, the order is followed through the clip where the content
    // shows the other one.
    plan.settings.followFieldOrder = plan.measureOrder && plan.settings.cadence == CadenceMode::TRACK;
  }
  PlanJobs(options, look, plan);
  // Only where jobs follow: their frame buffers then hold more memory than
  // the measuring processes' do, so the run's peak stays the jobs'; a run
  // of one pipeline keeps the memory of one.
  const int32_t idle = look.processors - static_cast<int32_t>(std::ceil(std::max(look.loadAverage, 0.0)));
  if (plan.runner == Runner::PARALLEL_JOBS) {
    plan.startPassesAtOnce = std::clamp(options.jobs.value_or(look.defaultJobs), 1, std::max(idle, 1));
  }
  return plan;
}
