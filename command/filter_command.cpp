#include "command/filter_command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command/checks/border_check.h"
#include "command/cadence/content.h"
#include "command/cadence/overrides.h"
#include "command/cadence/variable_rate.h"
#include "command/pipeline/clip_start.h"
#include "command/report/cadence_phases.h"
#include "command/report/cadence_report.h"
#include "command/errors/command_error.h"
#include "command/pipeline/filter_stream.h"
#include "command/report/frame_stats.h"
#include "command/output_file.h"
#include "command/checks/output_guard.h"
#include "command/report/progress.h"
#include "command/checks/tier_cap.h"
#include "command/pipeline/film_copy.h"
#include "command/timing/run_times.h"
#include "command/timing/timed_source.h"
#include "command/video_files.h"
#include "command/video_formats.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"
#include "command/jobs/job_plan.h"
#include "command/jobs/job_records.h"
#include "command/jobs/job_worker.h"
#include "command/jobs/job_process.h"
#include "command/jobs/parallel_jobs.h"
#include "command/jobs/segment.h"
#include "editor/guarded_memory.h"
#include "module/command_door.h"

namespace {

// The field order the user gives, else the header's (the stream's, for a
// media file), which is the tie-break of the measured order; `headerSays`
// whether the header gives one. One that does not say counts as top field
// first.
bool TopFieldFirst(const CommandOptions& options, const InputVideo& input, bool& headerSays) {
  const Y4mHeader& header = input.Source().Header();
  headerSays = header.interlace == Interlace::TOP_FIRST || header.interlace == Interlace::BOTTOM_FIRST;
  if (options.fieldOrder != FieldOrderChoice::AUTO) return options.fieldOrder == FieldOrderChoice::TOP_FIRST;
  return header.interlace != Interlace::BOTTOM_FIRST;
}

std::string HeaderSays(const Y4mHeader& header) {
  return header.interlaceTag == 0 ? "does not give the field order" : std::string("says I") + header.interlaceTag;
}

const char* OrderName(bool topFieldFirst) { return topFieldFirst ? "top field first" : "bottom field first"; }

// The notes on what the first frames told.
void SayPreflight(const Preflight& p, const CommandOptions& options, const InputVideo& input, bool headerSays,
                  std::FILE* messages) {
  const Y4mHeader& header = input.Source().Header();
  const std::string name = input.Source().Name();
  const std::string frames = "frames 0-" + std::to_string(std::max(0, p.framesMeasured - 1));
  const std::string given = std::string(input.OrderGivenBy()) + " " + HeaderSays(header);
  // One line: the order taken and why, the threshold chosen.
  std::string line;
  if (p.orderAuto) {
    char confidence[96];
    std::snprintf(confidence, sizeof confidence, "cadence confidence %.2f top first, %.2f bottom first",
                  p.confidenceTop, p.confidenceBottom);
    const bool headerTop = header.interlace == Interlace::TOP_FIRST;
    line = OrderName(p.topFieldFirst);
    if (p.orderMeasured) {
      line += std::string(", measured from the cadence of ") + frames + " (" + confidence + ")";
      if (!headerSays || headerTop != p.topFieldFirst) line += ", though the " + given;
    } else if (headerSays) {
      line += std::string(", from the ") + input.OrderGivenBy() + " (the cadence of " + frames + " does not tell: " +
              confidence + ")";
    } else {
      line += std::string(": the ") + given + " and the cadence of " + frames + " does not tell (" + confidence +
              "), so taking top field first (--field-order bff for the other)";
    }
  }
  if (p.thresholdAuto) {
    if (!line.empty()) line += "; ";
    line += "threshold " + std::to_string(p.threshold) + " for " + std::to_string(header.width) + "x" +
            std::to_string(header.height) + " (--threshold N to set it)";
  }
  if (!line.empty()) std::fprintf(messages, "cadenzo: %s: %s\n", name.c_str(), line.c_str());
  if (p.thresholdAuto && p.saturated) {
    std::fprintf(messages,
                 "cadenzo: warning: %s: in %s the counts still reach their cap (4095) at threshold %d: the cadence "
                 "and the verdicts may go wrong there; try a higher --threshold\n",
                 name.c_str(), frames.c_str(), p.threshold);
  }
  const bool film24 = (header.rate.num == 24000 && header.rate.den == 1001) || (header.rate.num == 24 && header.rate.den == 1);
  if (p.orderAuto && film24 && options.filter.rate != 30 && LooksProgressive(p.confidenceTop, p.confidenceBottom)) {
    std::fprintf(messages,
                 "cadenzo: notice: %s is already progressive film (%d:%d, no combing in %s): at --rate %d the "
                 "command would write %s frames a second; --rate 30 keeps every frame as it is\n",
                 name.c_str(), static_cast<int>(header.rate.num), static_cast<int>(header.rate.den), frames.c_str(),
                 options.filter.rate, options.filter.rate == 24 ? "19.2" : options.filter.rate == 12 ? "9.6" : "fewer");
  }
}

// Stretches of frames, as they are done: runs where a condition holds for
// at least `least` frames.
class StretchFinder {
 public:
  explicit StretchFinder(int64_t least) : least_(least) {}
  void Add(int64_t frame, bool holds) {
    if (holds) {
      if (!open_) start_ = frame;
      open_ = true;
      end_ = frame;
    } else {
      Close();
    }
  }
  void Close() {
    if (open_ && end_ - start_ + 1 >= least_) stretches_.push_back({start_, end_});
    open_ = false;
  }
  const std::vector<std::pair<int64_t, int64_t>>& Stretches() const { return stretches_; }

 private:
  int64_t least_;
  bool open_ = false;
  int64_t start_ = 0;
  int64_t end_ = 0;
  std::vector<std::pair<int64_t, int64_t>> stretches_;
};

// Blocks of frames in which many reach the count cap.
class SaturationFinder {
 public:
  void Add(const FrameRecord& r) {
    if (r.measured && std::max(r.selfFit, r.prevFit) >= 4095) ++capped_;
    if (++inBlock_ == kBlock) Flush(r.frame);
  }
  void Finish(int64_t lastFrame) {
    if (inBlock_ > 0) Flush(lastFrame);
    stretches_.Close();
  }
  const std::vector<std::pair<int64_t, int64_t>>& Stretches() const { return stretches_.Stretches(); }

 private:
  static constexpr int64_t kBlock = 50;
  void Flush(int64_t last) {
    const bool many = capped_ * 4 >= inBlock_;
    for (int64_t f = last - inBlock_ + 1; f <= last; ++f) stretches_.Add(f, many);
    capped_ = 0;
    inBlock_ = 0;
  }
  StretchFinder stretches_{1};
  int64_t capped_ = 0;
  int64_t inBlock_ = 0;
};

std::string RateText(Fraction rate) {
  return rate.den == 1 ? std::to_string(rate.num) : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

// The frames a run writes: all of them, or the segment's.
std::optional<int32_t> SegmentEnd(const CommandOptions& options) {
  if (!options.frames) return std::nullopt;
  return options.seek + *options.frames;
}

Segment SegmentOf(const CommandOptions& options) {
  Segment segment;
  segment.first = options.seek;
  segment.end = SegmentEnd(options);
  return segment;
}

// What every run says and writes beside the output: statistics, the
// picture, progress, the summary; fed with each frame's record in order.
struct RunOutputs {
  RunOutputs(const CommandOptions& options, InputVideo& input, std::FILE* messages,
             std::optional<int64_t> frameCountBound)
      : video(options, input),
        output(video.File()),
        phases(PhasesOf(SegmentOf(options))),
        progress(messages, !options.quiet && isatty(fileno(messages)) != 0, SegmentLength(options, frameCountBound)),
        seek(options.seek),
        tracked(options.filter.cadence == CadenceMode::TRACK) {
    if (!options.statsPath.empty()) {
      statsFile = std::make_unique<OutputFile>(options.statsPath);
      stats = std::make_unique<StatsWriter>(statsFile->Stream(), StatsFormatOf(options.statsPath), statsFile->Name());
    }
    if (!options.reportPath.empty()) reportFile = std::make_unique<OutputFile>(options.reportPath);
    if (!options.timecodesPath.empty()) {
      timecodesFile = std::make_unique<OutputFile>(options.timecodesPath);
      timecodes = std::make_unique<TimecodesWriter>(timecodesFile->Stream(), timecodesFile->Name());
    }
  }

  static std::optional<int64_t> SegmentLength(const CommandOptions& options, std::optional<int64_t> bound) {
    if (!bound) return options.frames;
    int64_t left = std::max<int64_t>(0, *bound - options.seek);
    if (options.frames) left = std::min<int64_t>(left, *options.frames);
    return left;
  }

  void Add(const FrameRecord& record) {
    if (stats) stats->Add(record);
    if (reportFile) report.Add(record);
    progress.Update(record.frame + 1 - seek);
    SetFramesDone(record.frame + 1 - seek);
  }

  // Puts everything in place; the outputs appear only now, all together,
  // once each is written whole.
  void Finish(const std::string& inputName, const Y4mHeader& header, int32_t rate, int64_t framesOut) {
    if (stats) stats->Finish();
    if (reportFile) {
      report.Write(reportFile->Stream(), reportFile->Name(), {inputName, header.width, header.height, rate, framesOut, tracked},
                   phases.Phases());
    }
    output.Close();
    if (statsFile) statsFile->Close();
    if (reportFile) reportFile->Close();
    if (timecodesFile) timecodesFile->Close();
    output.Commit();
    if (statsFile) statsFile->Commit();
    if (reportFile) reportFile->Commit();
    if (timecodesFile) timecodesFile->Commit();
  }

  OutputVideo video;
  OutputFile& output;
  std::unique_ptr<OutputFile> statsFile, reportFile, timecodesFile;
  std::unique_ptr<StatsWriter> stats;
  std::unique_ptr<TimecodesWriter> timecodes;
  CadenceReport report;
  CadencePhases phases;
  ProgressLine progress;
  int32_t seek;
  bool tracked;
};

// Whether OUTPUT is a file the jobs can write their frames into, each in
// its place: a regular file (written under a temporary name of the run's
// own) or /dev/null.
bool OutputTakesPlaces(const std::string& path) {
  if (path == "-") return false;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3));
}

void SaySummary(const RunSummary& summary, std::FILE* messages) {
  std::fprintf(messages, "cadenzo: %s\n", SummaryLine(summary).c_str());
}

}  // namespace

std::string SummaryLine(const RunSummary& summary) {
  std::string phase = summary.phase ? std::string("; cadence ") + (summary.tracked ? "tracked, " : "") + "phase " +
                                          std::to_string(*summary.phase) + " in " +
                                          std::to_string(summary.groupsWithPhase) + " of " +
                                          std::to_string(summary.groupsMeasured) + " groups"
                                    : "";
  const std::vector<int64_t>& breaks = summary.breaks;
  if (!breaks.empty()) {
    phase += breaks.size() == 1 ? ", a break at frame " : ", breaks at frames ";
    for (size_t i = 0; i < breaks.size() && i < 6; ++i) phase += (i > 0 ? ", " : "") + std::to_string(breaks[i]);
    if (breaks.size() > 6) phase += " and " + std::to_string(breaks.size() - 6) + " more";
  }
  const double inputSeconds = summary.inputRate.num > 0 ? static_cast<double>(summary.framesIn) *
                                                              static_cast<double>(summary.inputRate.den) /
                                                              static_cast<double>(summary.inputRate.num)
                                                        : 0.0;
  const bool timed = summary.seconds > 0;
  char timing[96];
  std::snprintf(timing, sizeof timing, "%.2f s, %.0f frames out per second, speed %.1fx", summary.seconds,
                timed ? static_cast<double>(summary.framesOut) / summary.seconds : 0.0,
                timed ? inputSeconds / summary.seconds : 0.0);
  std::string rate = " out at " + RateText(summary.outputRate) + " fps";
  if (summary.variableRate) {
    const int64_t all = std::max<int64_t>(1, summary.filmFrames + summary.videoFrames);
    const auto share = [&](int64_t frames) { return std::to_string((frames * 100 + all / 2) / all) + "%"; };
    std::string parts;
    if (summary.filmFrames > 0) parts = "film at 24 fps " + share(summary.filmFrames);
    if (summary.videoFrames > 0) parts += (parts.empty() ? "" : ", ") + ("video at 30 fps " + share(summary.videoFrames));
    if (!parts.empty()) parts += " of the clip";
    if (summary.orphans > 0) {
      parts += (parts.empty() ? "" : "; ") + std::to_string(summary.orphans) +
               (summary.orphans == 1 ? " picture of one field" : " pictures of one field") + " rebuilt";
    }
    rate = " out at a variable rate" + (parts.empty() ? "" : " (" + parts + ")");
  }
  return std::to_string(summary.framesIn) + " frames in, " + std::to_string(summary.framesOut) + rate + phase + "; " +
         timing;
}

RunSummary RunFilterCommand(const CommandOptions& given, std::FILE* messages, bool summaryLine, const RunTap* tap) {
  CommandOptions options = given;
  const auto start = std::chrono::steady_clock::now();
  CapTierFromEnvironment();
  RefuseVideoToTerminal(options.output, STDOUT_FILENO);
  if (!options.reportPath.empty() && (options.seek > 0 || options.frames)) {
    throw UsageError("--report pictures the whole clip; it does not go with --seek or --frames");
  }
  const bool mediaOutput = EncodedOutput(options.output);
  InputVideo input(options, mediaOutput);
  RefuseOutputsOverInput(input.Fd(), input.Name(),
                         {{"", options.output},
                          {"--stats", options.statsPath},
                          {"--report", options.reportPath},
                          {"--timecodes", options.timecodesPath}});
  // At a variable rate a media file's frames keep their own times.
  std::optional<TimedSource> timed;
  if (options.filter.variableRate && input.Y4m() == nullptr) timed.emplace(input.Source());
  VideoSource& reader = timed ? *timed : input.Source();
  Y4mReader* y4m = input.Y4m();
  if (y4m != nullptr) y4m->SalvageCutShort(options.salvage);
  // A stream that is film already is written as it is.
  const bool film = input.ReadAsFilm();
  if (film && (options.seek > 0 || options.frames)) {
    throw UsageError("--seek and --frames do not go with a file that is soft telecine throughout (--rate 30 lays it "
                     "out as fields)");
  }
  if (!options.quiet) input.NoteBefore(messages);
  // Film throughout is written as it is, at its own rate.
  if (film) options.filter.variableRate = false;

  CheckBorder(options.filter.range, reader.Header().width, reader.Header().height, options.quiet, messages);
  FilterSettings settings = FilterSettingsFrom(options.filter);
  Overrides overrides;
  if (!options.overridesPath.empty()) {
    overrides = ReadOverrides(options.overridesPath);
    settings.overrides = &overrides;
  }
  // Clip-wide choices are made once, here, from the clip's first frames;
  // a job or a segment is handed them, and the run reads those frames again.
  VideoSource* frames = &reader;
  std::optional<ReplayedSource> replayed;
  if (!film) {
    bool headerSays = false;
    settings.topFieldFirst = TopFieldFirst(options, input, headerSays);
    const bool autoThreshold = !settings.threshold.has_value();
    const bool autoOrder = options.fieldOrder == FieldOrderChoice::AUTO;
    if (autoThreshold || autoOrder) {
      ClipStart clipStart(reader, settings, autoThreshold, autoOrder, headerSays);
      const Preflight& preflight = clipStart.Result();
      settings.topFieldFirst = preflight.topFieldFirst;
      if (autoThreshold) settings.threshold = preflight.threshold;
      if (!options.quiet) SayPreflight(preflight, options, input, headerSays, messages);
      replayed.emplace(reader, std::move(clipStart.Frames()));
      frames = &*replayed;
    }
  }
  const bool track = settings.cadence == CadenceMode::TRACK;
  const std::optional<int32_t> end = SegmentEnd(options);
  if (tap != nullptr && tap->settingsChosen) tap->settingsChosen(settings);

  // Jobs where they pay: a file of plain frames is read by each job for its
  // own stretch, any other input is read here and handed on.
  const std::optional<int64_t> clipFrames =
      options.input == "-" || y4m == nullptr ? std::nullopt : y4m->PlainFrameCount();
  // An input read here and handed on is read at the speed of one reader,
  // which one pipeline keeps up with already: by default, jobs only where
  // each job reads its own stretch (--jobs N asks for them anyway).
  const int32_t jobs = options.jobs.value_or(clipFrames ? DefaultJobs() : 1);
  // The frames a job runs before its stretch (the tracked cadence's groups
  // back), and whether the stretches pass through the run or the jobs read
  // their own and write them in their places.
  constexpr int32_t kFarFrame = 1000000;
  const int32_t leadFrames =
      kFarFrame - StretchInput(kFarFrame, kFarFrame + GROUP_FRAMES, settings.rate, settings.cadence).inputFirst;
  // Jobs write straight into their places in the output only where the
  // places are known: every group keeps the rate's count of frames.
  const bool throughRun = !clipFrames || options.seek % GROUP_FRAMES != 0 || !OutputTakesPlaces(options.output) ||
                          ForcesKeepOrDrop(overrides) || settings.variableRate;
  const int32_t stretchFrames = options.stretchFrames.value_or(
      StretchFrameCount(reader.Layout().frameBytes, clipFrames, jobs, leadFrames, throughRun));
  // Under a file-size limit the jobs' outputs in memory would meet it before
  // the output does: one pipeline then, which says where the limit struck.
  rlimit fileSize{};
  // Jobs take Y4M in and out: a media file, decoded once and in order (its
  // frames are known only as the fields are laid out from the start), is
  // filtered in one pipeline, and so is a media output.
  bool parallel = jobs > 1 && y4m != nullptr && !mediaOutput && (tap == nullptr || tap->sink == nullptr) &&
                  getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur == RLIM_INFINITY;
  if (jobs > 1 && (y4m == nullptr || mediaOutput) && options.jobs && !options.quiet) {
    std::fprintf(messages, "cadenzo: --jobs %d: a media file in or out is filtered in one pipeline\n", jobs);
  }
  if (parallel && clipFrames) {
    int64_t runFrames = std::max<int64_t>(0, *clipFrames - options.seek);
    if (end) runFrames = std::min<int64_t>(runFrames, *end - options.seek);
    parallel = runFrames > stretchFrames &&
               (options.stretchFrames || runFrames >= 2 * LeastStretchFrames(leadFrames));
  }

  RunOutputs outputs(options, input, messages, reader.FrameCountBound());
  VideoSink& sink = tap != nullptr && tap->sink != nullptr ? *tap->sink : outputs.video.Sink();
  const Fraction outputRate = film ? reader.Header().rate : ScaledRate(reader.Header().rate, settings.rate);
  const auto inputTime = [&](int64_t frame) {
    const std::optional<int64_t> time = timed->TimeOf(frame);
    timed->ForgetBefore(frame - GROUP_FRAMES);
    return time;
  };
  const auto outputIndex = [&](const FrameRecord& record) {
    return OutputIndex(settings.rate, record.frame, record.phase);
  };
  RunTimes times(settings.variableRate
                     ? OutputClock::Variable(reader.Header().rate,
                                             timed ? OutputClock::InputTimes(inputTime) : OutputClock::InputTimes())
                     : OutputClock::Constant(outputRate,
                                             film ? OutputClock::OutputIndex() : OutputClock::OutputIndex(outputIndex)),
                 outputs.timecodes.get(), settings.variableRate ? &sink : nullptr);
  // What the records tell of the content: stretches with no 3:2 cadence,
  // and stretches where the counts reach their cap.
  StretchFinder noCadence(2 * GROUP_FRAMES);
  SaturationFinder saturation;
  int64_t lastFrame = -1;
  const auto recordDone = [&](const FrameRecord& done) {
    FrameRecord record = done;
    times.Done(record);
    if (options.jobRecordsParent != 0) SendFrameRecord(JOB_CHANNEL, record);
    outputs.Add(record);
    if (track) noCadence.Add(record.frame, settings.variableRate ? !record.filmTimed : !record.hasCadence);
    saturation.Add(record);
    lastFrame = record.frame;
    if (tap != nullptr && tap->frameDone) tap->frameDone(record);
  };
  int64_t framesIn = 0;
  int64_t framesOut = 0;
  StreamResult result;
  if (parallel) {
    Y4mWriter writer(outputs.output.Stream(), outputs.output.Name());
    const std::string header = FormatY4mHeader(reader.Header(), outputRate);
    writer.WriteHeader(header);
    if (std::fflush(outputs.output.Stream()) != 0) {
      throw IoError("cannot write " + outputs.output.Name() + ": " + std::strerror(errno));
    }
    ParallelPlan plan;
    plan.jobs = jobs;
    plan.rate = settings.rate;
    plan.cadence = settings.cadence;
    plan.first = options.seek;
    plan.end = end;
    plan.stretchFrames = stretchFrames;
    plan.clipFrames = clipFrames;
    plan.inputHeader = y4m->HeaderLine() + "\n";
    plan.outputHeader = header;
    plan.outputName = outputs.output.Name();
    plan.outputFrameBytes = reader.Layout().frameBytes + 6;  // the output keeps the format; a plain FRAME line
    struct stat info {};
    plan.sharedOutput = !throughRun && fstat(fileno(outputs.output.Stream()), &info) == 0 &&
                        (S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3)));
    plan.job.filter = settings;
    plan.job.filter.overrides = nullptr;
    plan.job.overridesPath = options.overridesPath;
    if (clipFrames) plan.job.input = options.input;
    plan.job.maxFrames = FilterArrayFrames(reader.FrameCountBound());
    plan.job.parent = getpid();
    ParallelCalls calls;
    calls.stretchDone = [&](const Stretch&, const JobResult& done) {
      for (const FrameRecord& record : done.records) {
        if (record.kept) times.Kept(record);
        recordDone(record);
        ++framesIn;
        framesOut += record.kept ? 1 : 0;
      }
      outputs.phases.AddPhases(done.phases);
    };
    StopJobsOnSignal();
    RunParallelJobs(plan, *frames, fileno(outputs.output.Stream()), calls);
  } else if (film) {
    StreamObserver observer;
    observer.frameDone = [&](const FrameRecord& done) {
      FrameRecord record = done;
      times.Whole(record);
      outputs.Add(record);
      if (tap != nullptr && tap->frameDone) tap->frameDone(record);
    };
    result = CopyFrames(reader, sink, observer);
    framesIn = result.framesIn;
    framesOut = result.framesOut;
  } else {
    result = FilterSegment(settings, SegmentOf(options), *frames, sink, outputs.phases, recordDone,
                           [&](const FrameRecord& record) { times.Kept(record); });
    framesIn = result.framesIn;
    framesOut = result.framesOut;
  }
  outputs.progress.Finish();
  noCadence.Close();
  saturation.Finish(lastFrame);
  if (!options.quiet) {
    if (!noCadence.Stretches().empty()) {
      std::fprintf(messages,
                   "cadenzo: %s: no 3:2 cadence in frames %s (interlaced video or progressive frames): %s\n",
                   reader.Name().c_str(), FrameStretches(noCadence.Stretches()).c_str(),
                   settings.variableRate ? "every frame is kept there, at its own time"
                                         : "the measured verdicts are used there; --rate vfr keeps every frame of "
                                           "them, at its own time, beside the film");
    }
    if (!saturation.Stretches().empty()) {
      std::fprintf(messages,
                   "cadenzo: warning: %s: in frames %s a quarter of the frames or more reach the count cap (4095) "
                   "at threshold %d: a higher --threshold tells their fields apart\n",
                   reader.Name().c_str(), FrameStretches(saturation.Stretches()).c_str(),
                   settings.threshold.value_or(SLIDER_DEFAULTS[SLIDER_THRESHOLD]));
    }
  }
  if (timed && timed->Irregularities().count > 0) {
    const TimedSource::Irregular irregular = timed->Irregularities();
    std::fprintf(messages,
                 "cadenzo: warning: %s: the stream's timestamps %s at frame %lld (%lld %s in all): the output's "
                 "times go on from the frame before\n",
                 reader.Name().c_str(), irregular.what.c_str(), static_cast<long long>(irregular.frame),
                 static_cast<long long>(irregular.count), irregular.count == 1 ? "place" : "places");
  }
  if (const std::optional<Y4mReader::CutShort>& cut = y4m ? y4m->CutShortFrame() : std::nullopt) {
    // Shown with --quiet too: the run succeeds with frames lost.
    const std::string bytes = std::to_string(reader.Layout().frameBytes);
    const std::string missing = cut->inFrameLine ? "its FRAME line ends early, all " + bytes + " bytes missing"
                                                 : std::to_string(cut->bytesMissing) + " of " + bytes + " bytes missing";
    std::fprintf(messages, "cadenzo: warning: %s: frame %lld is cut short (%s); the %lld frames before it are filtered\n",
                 reader.Name().c_str(), static_cast<long long>(cut->frame), missing.c_str(),
                 static_cast<long long>(cut->frame));
  }
  input.WarnAfter(messages);
  outputs.Finish(input.Name(), reader.Header(), settings.rate, framesOut);

  RunSummary summary;
  summary.framesIn = framesIn;
  summary.framesOut = framesOut;
  summary.inputRate = reader.Header().rate;
  summary.outputRate = outputRate;
  summary.phase = outputs.phases.MainPhase();
  summary.groupsWithPhase = summary.phase ? outputs.phases.GroupsWith(*summary.phase) : 0;
  summary.groupsMeasured = outputs.phases.GroupsMeasured();
  summary.tracked = track;
  summary.variableRate = settings.variableRate;
  summary.filmFrames = times.FilmFrames();
  summary.videoFrames = times.VideoFrames();
  summary.orphans = times.Orphans();
  summary.breaks = outputs.phases.Breaks();
  if (tap != nullptr && tap->phases != nullptr) *tap->phases = outputs.phases.Phases();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  summary.peakEditorFrames = result.peakEditorFrames;
  summary.peakStoreFrames = result.peakStoreFrames;
  if (!options.quiet) {
    input.NoteAfter(messages);
    outputs.video.NoteAfter(messages);
  }
  if (summaryLine && !options.quiet) SaySummary(summary, messages);
  return summary;
}
