#include "command/filter_command.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

#include "command/cadence/content.h"
#include "command/cadence/overrides.h"
#include "command/cadence/variable_rate.h"
#include "command/checks/border_check.h"
#include "command/checks/output_guard.h"
#include "command/checks/tier_cap.h"
#include "command/jobs/job_plan.h"
#include "command/jobs/job_records.h"
#include "command/jobs/job_worker.h"
#include "command/pipeline/clip_start.h"
#include "command/pipeline/stream_buffers.h"
#include "command/report/content_stretches.h"
#include "command/report/run_notes.h"
#include "command/run_outputs.h"
#include "command/run_plan.h"
#include "command/runners.h"
#include "command/timing/run_times.h"
#include "command/timing/timed_source.h"
#include "command/video_files.h"
#include "command/video_formats.h"
#include "command/y4m/y4m_reader.h"
#include "editor/guarded_memory.h"

namespace {

// Whether OUTPUT is a file the jobs can write their frames into, each in
// its place: a regular file (written under a temporary name of the run's
// own) or /dev/null.
bool OutputTakesPlaces(const std::string& path) {
  if (path == "-") return false;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3));
}

// Every file the run writes, as the options name them.
std::vector<NamedOutput> NamedOutputs(const CommandOptions& options) {
  return {{"", options.output},
          {"--stats", options.statsPath},
          {"--report", options.reportPath},
          {"--timecodes", options.timecodesPath}};
}

// What the plan is made from: the input as opened, OUTPUT, this machine.
InputLook LookAt(const CommandOptions& options, const InputVideo& input, const VideoSource& source,
                 const Overrides& overrides, const RunTap* tap) {
  const Y4mReader* y4m = input.Y4m();
  InputLook look;
  look.y4m = y4m != nullptr;
  look.readAsFilm = input.ReadAsFilm();
  if (y4m != nullptr && options.input != "-") look.plainFrames = y4m->PlainFrameCount();
  look.frameBytes = source.Layout().frameBytes;
  look.interlace = source.Header().interlace;
  look.encodedOutput = EncodedOutput(options.output);
  look.outputTakesPlaces = OutputTakesPlaces(options.output);
  rlimit fileSize{};
  look.fileSizeLimited = getrlimit(RLIMIT_FSIZE, &fileSize) != 0 || fileSize.rlim_cur != RLIM_INFINITY;
  look.forcesKeepOrDrop = ForcesKeepOrDrop(overrides);
  look.defaultJobs = DefaultJobs();
  look.processors = Processors();
  if (double load = 0; getloadavg(&load, 1) == 1) look.loadAverage = load;
  look.outputTaken = tap != nullptr && tap->sink != nullptr;
  return look;
}

// Measures the clip's first frames where the plan asks, takes the field
// order and threshold they give into `settings`, and says what they told.
// The frames read are given back as the start of the run's input.
std::optional<ReplayedSource> MeasureClipStart(const RunPlan& plan, const InputVideo& input, VideoSource& reader,
                                               FilterSettings& settings, const CommandOptions& options,
                                               std::FILE* messages) {
  if (!plan.measureOrder && !plan.measureThreshold) return std::nullopt;
  ClipStart clipStart(reader, settings, plan.measureThreshold, plan.measureOrder, plan.headerGivesOrder,
                      plan.startPassesAtOnce);
  const Preflight& p = clipStart.Result();
  settings.topFieldFirst = p.topFieldFirst;
  if (plan.measureThreshold) settings.threshold = p.threshold;
  // Progressive film already (a film rate, no combing in the first frames)
  // is not decimated again: at 24 every frame is kept, at its own rate, as
  // at 30 (and at vfr, where it has no cadence, at its own rate too).
  const Fraction rate = reader.Header().rate;
  const bool filmRate = (rate.num == 24000 && rate.den == 1001) || (rate.num == 24 && rate.den == 1);
  const bool progressiveFilm =
      p.orderAuto && filmRate && settings.rate == 24 && LooksProgressive(p.confidenceTop, p.confidenceBottom);
  if (progressiveFilm) settings.rate = 30;
  if (!options.quiet) {
    const FirstFramesTold told{p.orderAuto,     p.orderMeasured, p.topFieldFirst,   p.confidenceTop, p.confidenceBottom,
                               p.thresholdAuto, p.threshold,     p.framesMeasured};
    SayFirstFrames(messages, {reader.Name(), input.OrderGivenBy(), reader.Header(), input.Source().OrderSaid()}, told, settings.rate);
    if (progressiveFilm) {
      std::fprintf(messages,
                   "cadenzo: notice: %s is already progressive film (%lld:%lld, no combing in frames 0-%d): every "
                   "frame is written as it is, at its own rate\n",
                   reader.Name().c_str(), static_cast<long long>(rate.num), static_cast<long long>(rate.den),
                   std::max(0, p.framesMeasured - 1));
    }
  }
  return std::optional<ReplayedSource>(std::in_place, reader, std::move(clipStart.Frames()),
                                       std::move(clipStart.Times()));
}

// The output's times: at a variable rate from the input's own (a media
// file's timestamps), else each kept frame at its place at the output rate.
RunTimes OutputTimes(const RunPlan& plan, const FilterSettings& settings, const VideoSource& reader,
                     std::optional<TimedSource>& timed, RunOutputs& outputs, VideoSink& sink) {
  const bool film = plan.runner == Runner::FILM_COPY;
  const Fraction rate = reader.Header().rate;
  const auto inputTime = [&timed](int64_t frame) {
    const std::optional<int64_t> time = timed->TimeOf(frame);
    timed->ForgetBefore(frame - GROUP_FRAMES);
    return time;
  };
  const int32_t outputRate = settings.rate;
  const auto outputIndex = [outputRate](const FrameRecord& record) {
    return OutputIndex(outputRate, record.frame, record.phase);
  };
  return RunTimes(settings.variableRate
                      ? OutputClock::Variable(rate, timed ? OutputClock::InputTimes(inputTime) : OutputClock::InputTimes())
                      : OutputClock::Constant(film ? rate : ScaledRate(rate, settings.rate),
                                              film ? OutputClock::OutputIndex() : OutputClock::OutputIndex(outputIndex)),
                  outputs.timecodes.get(), settings.variableRate ? &sink : nullptr);
}

// Where the count cap decided verdicts: the frames from the first it decided
// in the first such stretch read again from the input (a file; a pipe cannot be) and measured
// at the thresholds above the one in force.
CapAdvice MeasureCapAdvice(const CommandOptions& options, const ContentStretches& content,
                           const FilterSettings& settings) {
  CapAdvice advice;
  if (content.CapDecided().empty() || !std::filesystem::is_regular_file(options.input)) return advice;
  try {
    InputVideo again(options, false);
    again.Source().SkipFrames(content.FirstCapDecided());
    const CapMeasured measured = MeasureAboveCap(
        again.Source(), settings, settings.threshold.value_or(SLIDER_DEFAULTS[SLIDER_THRESHOLD]), settings.topFieldFirst);
    advice = {true, measured.tellsApart, measured.noneTellsApart};
  } catch (const std::exception&) {
    // The run is done; the warning says that nothing was measured.
  }
  return advice;
}

// The warnings and notes once the frames are done.
void SayAfterRun(const CommandOptions& options, const InputVideo& input, const VideoSource& reader,
                 const std::optional<TimedSource>& timed, const ContentStretches& content,
                 const FilterSettings& settings, std::FILE* messages) {
  SayFieldOrder(messages, reader.Name(), content, options.quiet);
  if (!options.quiet) {
    SayContent(messages, reader.Name(), content, settings.threshold.value_or(SLIDER_DEFAULTS[SLIDER_THRESHOLD]),
               MeasureCapAdvice(options, content, settings));
  }
  if (timed && timed->Irregularities().count > 0) {
    const TimedSource::Irregular irregular = timed->Irregularities();
    SayIrregularTimes(messages, reader.Name(), irregular.what, irregular.frame, irregular.count);
  }
  // Shown with --quiet too: the run succeeds with frames lost.
  if (input.Y4m() != nullptr && input.Y4m()->CutShortFrame()) {
    SayCutShort(messages, reader.Name(), *input.Y4m()->CutShortFrame(), reader.Layout().frameBytes);
  }
  input.WarnAfter(messages);
}

RunSummary Summarize(const StreamResult& result, const VideoSource& reader, const CadencePhases& phases,
                     const ContentStretches& content, const RunPlan& plan, const FilterSettings& settings,
                     const RunTimes& times, double seconds, const RunTap* tap) {
  const Y4mHeader& header = reader.Header();
  RunSummary summary;
  summary.framesIn = result.framesIn;
  summary.framesOut = result.framesOut;
  summary.inputRate = header.rate;
  summary.outputRate = plan.runner == Runner::FILM_COPY ? header.rate : ScaledRate(header.rate, settings.rate);
  summary.phase = phases.MainPhase();
  summary.groupsWithPhase = summary.phase ? phases.GroupsWith(*summary.phase) : 0;
  if (plan.settings.cadence == CadenceMode::TRACK && !settings.variableRate) {
    // The phase of the groups where a cadence is seen, as the notes say:
    // none where no group has one (video).
    const std::array<int64_t, 5>& groups = content.CadenceGroups();
    const auto most = std::max_element(groups.begin(), groups.end());
    summary.phase = *most > 0 ? std::optional<int32_t>(static_cast<int32_t>(most - groups.begin())) : std::nullopt;
    summary.groupsWithPhase = static_cast<int32_t>(*most);
  }
  summary.groupsMeasured = phases.GroupsMeasured();
  summary.tracked = plan.settings.cadence == CadenceMode::TRACK;
  summary.variableRate = settings.variableRate;
  summary.filmFrames = times.FilmFrames();
  summary.videoFrames = times.VideoFrames();
  summary.orphans = times.Orphans();
  summary.interlacedFrames = times.InterlacedFrames();
  summary.interlacedRate = settings.frameEveryField ? 60 : 30;
  summary.breaks = phases.Breaks();
  // Without a cadence anywhere, its phase has no breaks to speak of.
  if (!summary.phase) summary.breaks.clear();
  summary.seconds = seconds;
  summary.peakEditorFrames = result.peakEditorFrames;
  summary.peakStoreFrames = result.peakStoreFrames;
  if (tap != nullptr && tap->phases != nullptr) *tap->phases = phases.Phases();
  return summary;
}

// The first frames' measuring passes and the run take frame buffers of the
// same sizes one after another: each takes the ones let go of before it,
// rather than fresh pages that the kernel clears (at 1920x1080 some 250 MB
// a pass). What is kept goes when the run ends.
struct ReusedFrameBuffers {
  ReusedFrameBuffers() { GuardedMemory::KeepReleased(size_t{8} << 30); }
  ~ReusedFrameBuffers() { GuardedMemory::KeepReleased(0); }
  ReusedFrameBuffers(const ReusedFrameBuffers&) = delete;
  ReusedFrameBuffers& operator=(const ReusedFrameBuffers&) = delete;
};

// A parallel run's jobs, started now: each loads the program and makes its
// frame buffers while this process measures the clip's first frames, and
// is told the settings they give before its first stretch.
//
// They make as many as leave the run's peak where the jobs' own buffers put
// it: the clip start's passes hold memory too until the jobs filter, and a
// job makes the rest then, from the pages those let go of.
StartedJobs StartJobsEarly(const RunPlan& plan, const VideoSource& reader) {
  if (plan.runner != Runner::PARALLEL_JOBS) return StartedJobs();
  StopJobsOnSignal();
  const Y4mHeader& header = reader.Header();
  const size_t planes = reader.Layout().frameBytes;
  const size_t start = plan.measureThreshold || plan.measureOrder
                           ? ClipStartBytes(plan.startPassesAtOnce, header.width, header.height, planes)
                           : 0;
  const int32_t rate = plan.settings.rate;
  const CadenceMode mode = plan.settings.cadence;
  const int32_t total = JobFrameBuffers(rate, mode);
  const JobFrames frames{header.width, header.height, static_cast<int64_t>(planes), rate, mode,
                         BuffersBeside(start, plan.jobsAtOnce, header.width, header.height, total)};
  return StartedJobs(plan.jobsAtOnce, frames);
}

// What is refused before the input is opened: video to a terminal, the
// options that need no input to be refused, an output that cannot be
// written where it is named.
void RefuseBeforeOpening(const CommandOptions& options) {
  RefuseVideoToTerminal(options.output, STDOUT_FILENO);
  RefuseBeforeInput(options);
  for (const std::string* path : {&options.output, &options.statsPath, &options.reportPath, &options.timecodesPath}) {
    CheckOutputPlace(*path);
  }
}

// Where each frame's record goes once it is done: a filtered frame's to the
// times, a plug-in's channel, the outputs, the content's stretches and the
// tap; a film copy's frame's to the times, the outputs and the tap. Each is
// marked damaged where its picture was.
struct RecordCalls {
  std::function<void(const FrameRecord&)> filtered;
  std::function<void(const FrameRecord&)> copied;
};
RecordCalls RecordsTo(const CommandOptions& options, const VideoSource& decoded, RunTimes& times, RunOutputs& outputs,
                      ContentStretches& content, const RunTap* tap) {
  const auto tapped = [tap](const FrameRecord& record) {
    if (tap != nullptr && tap->frameDone) tap->frameDone(record);
  };
  RecordCalls calls;
  calls.filtered = [&options, &decoded, &times, &outputs, &content, tapped](const FrameRecord& done) {
    FrameRecord record = done;
    record.damaged = decoded.Damaged(record.frame);
    times.Done(record);
    // A job that streams for a plug-in sends each record as it is done.
    if (options.jobRecordsParent != 0) SendFrameRecord(JOB_CHANNEL, record);
    outputs.Add(record);
    content.Add(record);
    tapped(record);
  };
  calls.copied = [&decoded, &times, &outputs, tapped](const FrameRecord& done) {
    FrameRecord record = done;
    record.damaged = decoded.Damaged(record.frame);
    times.Whole(record);
    outputs.Add(record);
    tapped(record);
  };
  return calls;
}

// What the input and the output say once they are done, then the summary
// line (where `summary` is given).
void SayAtTheEnd(const InputVideo& input, RunOutputs& outputs, const RunSummary* summary, std::FILE* messages) {
  input.NoteAfter(messages);
  outputs.video.NoteAfter(messages);
  if (summary != nullptr) SaySummary(messages, *summary);
}

}  // namespace

RunSummary RunFilterCommand(const CommandOptions& options, std::FILE* messages, bool summaryLine, const RunTap* tap) {
  const auto start = std::chrono::steady_clock::now();
  CapTierFromEnvironment();
  const ReusedFrameBuffers reused;
  RefuseBeforeOpening(options);
  InputVideo input(options, EncodedOutput(options.output));
  RefuseOutputsOverInput(input.Fd(), input.Name(), NamedOutputs(options));
  // At a variable rate a media file's frames keep their own times.
  std::optional<TimedSource> timed;
  if (options.filter.variableRate && input.Y4m() == nullptr) timed.emplace(input.Source());
  VideoSource& reader = timed ? *timed : input.Source();
  if (input.Y4m() != nullptr) input.Y4m()->SalvageCutShort(options.salvage);
  const Overrides overrides = options.overridesPath.empty() ? Overrides{} : ReadOverrides(options.overridesPath);
  const RunPlan plan = PlanRun(options, LookAt(options, input, reader, overrides, tap));
  if (!options.quiet) input.NoteBefore(messages);
  const Y4mHeader& header = reader.Header();
  CheckBorder(options.filter.range, header.width, header.height, options.quiet, messages);

  FilterSettings settings = plan.settings;
  if (!options.overridesPath.empty()) settings.overrides = &overrides;
  StartedJobs startedJobs = StartJobsEarly(plan, reader);
  std::optional<ReplayedSource> replayed = MeasureClipStart(plan, input, reader, settings, options, messages);
  if (tap != nullptr && tap->settingsChosen) tap->settingsChosen(settings);
  if (plan.noteOnePipeline && !options.quiet) SayJobsInOnePipeline(messages, plan.jobs);
  RunOutputs outputs(options, plan.segment, input, messages, reader.FrameCountEstimate());
  VideoSink& sink = tap != nullptr && tap->sink != nullptr ? *tap->sink : outputs.video.Sink();
  RunTimes times = OutputTimes(plan, settings, reader, timed, outputs, sink);
  ContentStretches content(settings.cadence == CadenceMode::TRACK, settings.variableRate, settings.topFieldFirst,
                           settings.followFieldOrder);
  const RecordCalls calls = RecordsTo(options, input.Source(), times, outputs, content, tap);
  // The jobs filter; this process holds no frames from here on, nor the
  // clip start's, where the jobs read their own.
  if (plan.runner == Runner::PARALLEL_JOBS) {
    GuardedMemory::KeepReleased(0);
    if (JobsReadTheirOwnInput(options, input)) replayed.reset();
  }
  const StreamResult result =
      RunPlanned({options, plan, settings, input, replayed ? *replayed : reader, outputs, sink, calls.filtered,
                  [&](const FrameRecord& record) { times.Kept(record); }, calls.copied, &startedJobs});
  outputs.progress.Finish();
  content.Finish();
  SayAfterRun(options, input, reader, timed, content, settings, messages);
  outputs.Finish(input.Name(), header, settings.rate, result.framesOut);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const RunSummary summary = Summarize(result, reader, outputs.phases, content, plan, settings, times, seconds, tap);
  if (!options.quiet) SayAtTheEnd(input, outputs, summaryLine ? &summary : nullptr, messages);
  return summary;
}
