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

#include "command/border_check.h"
#include "command/report/cadence_phases.h"
#include "command/report/cadence_report.h"
#include "command/errors/command_error.h"
#include "command/pipeline/filter_stream.h"
#include "command/report/frame_stats.h"
#include "command/output_file.h"
#include "command/output_guard.h"
#include "command/report/progress.h"
#include "command/tier_cap.h"
#include "command/pipeline/film_copy.h"
#include "command/video_files.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"
#include "command/jobs/job_plan.h"
#include "command/jobs/job_records.h"
#include "command/jobs/job_process.h"
#include "command/jobs/parallel_jobs.h"
#include "editor/guarded_memory.h"
#include "module/command_door.h"

namespace {

// Where a job finds its channel to the run.
constexpr int kJobChannel = 3;
// Frames a job reads ahead of its filter.
constexpr int32_t kJobInputQueueFrames = 2;

struct InputFile {
  std::FILE* stream = nullptr;
  std::string name;
  ~InputFile() {
    if (stream != nullptr && stream != stdin) std::fclose(stream);
  }
};

// A pipe holds 64 KiB by default: a frame of 1920x1080 then comes in some
// fifty reads, each a switch to the writer and back. The largest buffer the
// system allows (1 MiB unless raised) makes that a few.
void WidenInputPipe(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  for (int bytes = 16 << 20; bytes >= (1 << 20); bytes /= 2) {
    if (fcntl(fd, F_SETPIPE_SZ, bytes) >= 0) return;
  }
}

void OpenInput(const std::string& path, InputFile& input) {
  if (path == "-") {
    input.stream = stdin;
    input.name = "standard input";
    WidenInputPipe(STDIN_FILENO);
    return;
  }
  input.name = path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw IoError("cannot read " + path + ": it is a directory");
  input.stream = std::fopen(path.c_str(), "rb");
  if (input.stream == nullptr) throw IoError("cannot read " + path + ": " + std::strerror(errno));
}

// The field order: the option's, else the header's (the stream's, for a
// media file); one that does not say is taken as top field first, and the
// note says so once (unless quiet).
bool TopFieldFirst(const CommandOptions& options, const InputVideo& input, std::FILE* messages) {
  if (options.fieldOrder != FieldOrderChoice::FROM_HEADER) return options.fieldOrder == FieldOrderChoice::TOP_FIRST;
  const VideoSource& reader = input.Source();
  const Y4mHeader& header = reader.Header();
  if (header.interlace == Interlace::TOP_FIRST) return true;
  if (header.interlace == Interlace::BOTTOM_FIRST) return false;
  const std::string said = header.interlaceTag == 0 ? "does not give the field order"
                                                    : std::string("says I") + header.interlaceTag;
  if (!options.quiet) {
    std::fprintf(messages, "cadenzo: %s: the %s %s; taking top field first (--field-order bff for the other)\n",
                 reader.Name().c_str(), input.OrderGivenBy(), said.c_str());
  }
  return true;
}

std::string RateText(Fraction rate) {
  return rate.den == 1 ? std::to_string(rate.num) : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

// The frames a run writes: all of them, or the segment's.
std::optional<int32_t> SegmentEnd(const CommandOptions& options) {
  if (!options.frames) return std::nullopt;
  return options.seek + *options.frames;
}

int32_t GroupAtOrAfter(int32_t frame) { return static_cast<int32_t>((int64_t{frame} + GROUP_FRAMES - 1) / GROUP_FRAMES); }

// What every run says and writes beside the output: statistics, the
// picture, progress, the summary; fed with each frame's record in order.
struct RunOutputs {
  RunOutputs(const CommandOptions& options, InputVideo& input, std::FILE* messages,
             std::optional<int64_t> frameCountBound)
      : video(options, input),
        output(video.File()),
        phases(GroupAtOrAfter(options.seek),
               SegmentEnd(options) ? std::optional<int32_t>(GroupAtOrAfter(*SegmentEnd(options))) : std::nullopt),
        progress(messages, !options.quiet && isatty(fileno(messages)) != 0, SegmentLength(options, frameCountBound)),
        seek(options.seek) {
    if (!options.statsPath.empty()) {
      statsFile = std::make_unique<OutputFile>(options.statsPath);
      stats = std::make_unique<StatsWriter>(statsFile->Stream(), StatsFormatOf(options.statsPath), statsFile->Name());
    }
    if (!options.reportPath.empty()) reportFile = std::make_unique<OutputFile>(options.reportPath);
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
      report.Write(reportFile->Stream(), reportFile->Name(), {inputName, header.width, header.height, rate, framesOut},
                   phases.Phases());
    }
    output.Close();
    if (statsFile) statsFile->Close();
    if (reportFile) reportFile->Close();
    output.Commit();
    if (statsFile) statsFile->Commit();
    if (reportFile) reportFile->Commit();
  }

  OutputVideo video;
  OutputFile& output;
  std::unique_ptr<OutputFile> statsFile, reportFile;
  std::unique_ptr<StatsWriter> stats;
  CadenceReport report;
  CadencePhases phases;
  ProgressLine progress;
  int32_t seek;
};

// The arguments of a job: the run's settings as chosen, once, for the whole
// clip. Operands follow "--", so that no path is taken for an option.
std::vector<std::string> JobArguments(const CommandOptions& options, const FilterSettings& settings,
                                      bool fed, int32_t maxFrames) {
  std::vector<std::string> args = {"--rate", std::to_string(settings.rate), "--field-order",
                                   settings.topFieldFirst ? "tff" : "bff"};
  if (settings.invertStripe) args.push_back("--invert-stripe");
  if (settings.threshold) args.insert(args.end(), {"--threshold", std::to_string(*settings.threshold)});
  if (settings.range) args.insert(args.end(), {"--range", std::to_string(*settings.range)});
  if (settings.stripeDoubling) args.push_back("--stripe-doubling");
  if (settings.dotDeinterlace) args.push_back("--dot-deinterlace");
  args.insert(args.end(), {"-q", "--job-worker", "--job-max-frames", std::to_string(maxFrames), "--job-parent",
                           std::to_string(getpid()), "--", fed ? "-" : options.input, "-"});
  return args;
}

// Filters frames options.seek .. (options.frames) of `reader` as part of the
// whole clip: the input is skipped to the frames the stretch needs, unless
// it starts at options.jobInputFirst already.
StreamResult FilterSegment(const CommandOptions& options, const FilterSettings& settings, VideoSource& reader,
                           VideoSink& writer, CadencePhases& phases,
                           const std::function<void(const FrameRecord&)>& recordDone) {
  const std::optional<int32_t> end = SegmentEnd(options);
  const StretchFrames frames = StretchInput(options.seek, end, settings.rate);
  StreamStretch stretch;
  stretch.first = options.seek;
  stretch.end = end;
  stretch.inputEnd = frames.inputEnd;
  stretch.maxFrames = options.jobMaxFrames;
  stretch.writeHeader = options.writeHeader;
  if (options.jobWorker) stretch.inputQueueFrames = kJobInputQueueFrames;
  if (options.jobInputFirst) {
    stretch.inputFirst = *options.jobInputFirst;
  } else {
    stretch.inputFirst = frames.inputFirst;
    reader.SkipFrames(frames.inputFirst);
  }
  StreamObserver observer;
  observer.frameDone = recordDone;
  observer.frameRun = [&](int32_t frame) { phases.FrameDone(frame); };
  observer.streamDone = [&](int32_t frameCount) { phases.Finish(frameCount); };
  return FilterStream(reader, writer, settings, observer, stretch);
}

// One stretch in a job: its input (a file handed over, or INPUT), its output
// and its records into the files handed over.
void FilterJobStretch(const CommandOptions& worker, const StretchRequest& request, int input, int output,
                      int records) {
  CommandOptions options = worker;
  options.seek = request.first;
  options.frames = request.frames;
  if (request.inputFirst >= 0) options.jobInputFirst = request.inputFirst;
  InputFile in;
  if (input >= 0) {
    lseek(input, 0, SEEK_SET);
    in.stream = fdopen(dup(input), "rb");
    in.name = "standard input";
    if (in.stream == nullptr) throw IoError(std::string("cannot read a stretch's input: ") + std::strerror(errno));
  } else {
    OpenInput(options.input, in);
  }
  Y4mReader reader(in.stream, in.name);
  FilterSettings settings = options.filter;
  settings.topFieldFirst = options.fieldOrder != FieldOrderChoice::BOTTOM_FIRST;
  // A shared output is opened afresh, for a file position of the job's own.
  if (request.outputOffset < 0) lseek(output, 0, SEEK_SET);
  std::FILE* out = request.outputOffset < 0 ? fdopen(dup(output), "wb")
                                            : std::fopen(("/proc/self/fd/" + std::to_string(output)).c_str(), "r+b");
  if (out == nullptr) throw IoError(std::string("cannot write a stretch's output: ") + std::strerror(errno));
  if (request.outputOffset >= 0 && fseeko(out, static_cast<off_t>(request.outputOffset), SEEK_SET) != 0) {
    std::fclose(out);
    throw IoError(std::string("cannot write a stretch's output: ") + std::strerror(errno));
  }
  options.writeHeader = request.outputOffset < 0;
  static char outBuffer[1 << 20];
  std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);
  JobResult result;
  CadencePhases phases(GroupAtOrAfter(options.seek), GroupAtOrAfter(*SegmentEnd(options)));
  try {
    Y4mWriter writer(out, "a stretch's output");
    FilterSegment(options, settings, reader, writer, phases,
                  [&](const FrameRecord& record) { result.records.push_back(record); });
  } catch (...) {
    std::fclose(out);
    throw;
  }
  const off_t written = ftello(out);
  if (std::fclose(out) != 0) throw IoError(std::string("cannot write a stretch's output: ") + std::strerror(errno));
  // An output file of the stretch's own may have served one before: it ends
  // where this one's frames do.
  if (request.outputOffset < 0 && ftruncate(output, written) != 0) {
    throw IoError(std::string("cannot write a stretch's output: ") + std::strerror(errno));
  }
  result.phases = phases.Phases();
  WriteJobResult(records, result);
}

void SaySummary(const RunSummary& summary, std::FILE* messages) {
  std::fprintf(messages, "cadenzo: %s\n", SummaryLine(summary).c_str());
}

}  // namespace

std::string SummaryLine(const RunSummary& summary) {
  const std::string phase = summary.phase ? "; cadence phase " + std::to_string(*summary.phase) + " in " +
                                                std::to_string(summary.groupsWithPhase) + " of " +
                                                std::to_string(summary.groupsMeasured) + " groups"
                                          : "";
  const double inputSeconds = summary.inputRate.num > 0 ? static_cast<double>(summary.framesIn) *
                                                              static_cast<double>(summary.inputRate.den) /
                                                              static_cast<double>(summary.inputRate.num)
                                                        : 0.0;
  const bool timed = summary.seconds > 0;
  char timing[96];
  std::snprintf(timing, sizeof timing, "%.2f s, %.0f frames out per second, speed %.1fx", summary.seconds,
                timed ? static_cast<double>(summary.framesOut) / summary.seconds : 0.0,
                timed ? inputSeconds / summary.seconds : 0.0);
  return std::to_string(summary.framesIn) + " frames in, " + std::to_string(summary.framesOut) + " out at " +
         RateText(summary.outputRate) + " fps" + phase + "; " + timing;
}

RunSummary RunFilterCommand(const CommandOptions& options, std::FILE* messages, bool summaryLine) {
  const auto start = std::chrono::steady_clock::now();
  CapTierFromEnvironment();
  RefuseVideoToTerminal(options.output, STDOUT_FILENO);
  if (!options.reportPath.empty() && (options.seek > 0 || options.frames)) {
    throw UsageError("--report pictures the whole clip; it does not go with --seek or --frames");
  }
  const bool mediaOutput = OutputKindOf(options.output) == OutputKind::MEDIA;
  InputVideo input(options, mediaOutput);
  RefuseOutputsOverInput(input.Fd(), input.Name(),
                         {{"", options.output}, {"--stats", options.statsPath}, {"--report", options.reportPath}});
  VideoSource& reader = input.Source();
  Y4mReader* y4m = input.Y4m();
  if (y4m != nullptr) y4m->SalvageCutShort(options.salvage);
  // A stream that is film already is written as it is.
  const bool film = input.ReadAsFilm();
  if (film && (options.seek > 0 || options.frames)) {
    throw UsageError("--seek and --frames do not go with a file that is soft telecine throughout (--rate 30 lays it "
                     "out as fields)");
  }
  if (!options.quiet) input.NoteBefore(messages);

  CheckBorder(options.filter.range, reader.Header().width, reader.Header().height, options.quiet, messages);
  FilterSettings settings = options.filter;
  // Clip-wide choices are made once, here; a job is handed them.
  if (!film) settings.topFieldFirst = TopFieldFirst(options, input, messages);
  const std::optional<int32_t> end = SegmentEnd(options);

  // Jobs where they pay: a file of plain frames is read by each job for its
  // own stretch, any other input is read here and handed on.
  const std::optional<int64_t> clipFrames =
      options.input == "-" || y4m == nullptr ? std::nullopt : y4m->PlainFrameCount();
  // An input read here and handed on is read at the speed of one reader,
  // which one pipeline keeps up with already: by default, jobs only where
  // each job reads its own stretch (--jobs N asks for them anyway).
  const int32_t jobs = options.jobs.value_or(clipFrames ? DefaultJobs() : 1);
  const int32_t stretchFrames =
      options.stretchFrames.value_or(StretchFrameCount(reader.Layout().frameBytes, clipFrames, jobs));
  // Under a file-size limit the jobs' outputs in memory would meet it before
  // the output does: one pipeline then, which says where the limit struck.
  rlimit fileSize{};
  // Jobs take Y4M in and out: a media file, decoded once and in order (its
  // frames are known only as the fields are laid out from the start), is
  // filtered in one pipeline, and so is a media output.
  bool parallel = jobs > 1 && y4m != nullptr && !mediaOutput &&
                  getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur == RLIM_INFINITY;
  if (jobs > 1 && (y4m == nullptr || mediaOutput) && options.jobs && !options.quiet) {
    std::fprintf(messages, "cadenzo: --jobs %d: a media file in or out is filtered in one pipeline\n", jobs);
  }
  if (parallel && clipFrames) {
    int64_t frames = std::max<int64_t>(0, *clipFrames - options.seek);
    if (end) frames = std::min<int64_t>(frames, *end - options.seek);
    parallel = frames > stretchFrames;
  }

  RunOutputs outputs(options, input, messages, reader.FrameCountBound());
  int64_t framesIn = 0;
  int64_t framesOut = 0;
  const Fraction outputRate = film ? reader.Header().rate : ScaledRate(reader.Header().rate, settings.rate);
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
    plan.first = options.seek;
    plan.end = end;
    plan.stretchFrames = stretchFrames;
    plan.clipFrames = clipFrames;
    plan.outputHeader = header;
    plan.outputFrameBytes = reader.Layout().frameBytes + 6;  // the output keeps the format; a plain FRAME line
    struct stat info {};
    plan.sharedOutput = options.output != "-" && options.seek % GROUP_FRAMES == 0 &&
                        fstat(fileno(outputs.output.Stream()), &info) == 0 &&
                        (S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3)));
    const int32_t maxFrames = FilterArrayFrames(reader.FrameCountBound());
    ParallelCalls calls;
    calls.arguments = [&] { return JobArguments(options, settings, !clipFrames, maxFrames); };
    calls.stretchDone = [&](const Stretch&, const JobResult& done) {
      for (const FrameRecord& record : done.records) {
        outputs.Add(record);
        ++framesIn;
        framesOut += record.kept ? 1 : 0;
      }
      outputs.phases.AddPhases(done.phases);
    };
    StopJobsOnSignal();
    RunParallelJobs(plan, *y4m, fileno(outputs.output.Stream()), calls);
  } else if (film) {
    StreamObserver observer;
    observer.frameDone = [&](const FrameRecord& record) { outputs.Add(record); };
    result = CopyFrames(reader, outputs.video.Sink(), observer);
    framesIn = result.framesIn;
    framesOut = result.framesOut;
  } else {
    result = FilterSegment(options, settings, reader, outputs.video.Sink(), outputs.phases,
                           [&](const FrameRecord& record) { outputs.Add(record); });
    framesIn = result.framesIn;
    framesOut = result.framesOut;
  }
  outputs.progress.Finish();
  if (const std::optional<Y4mReader::CutShort>& cut = y4m ? y4m->CutShortFrame() : std::nullopt) {
    // Shown with --quiet too: the run succeeds with frames lost.
    const std::string bytes = std::to_string(reader.Layout().frameBytes);
    const std::string missing = cut->inFrameLine ? "its FRAME line ends early, all " + bytes + " bytes missing"
                                                 : std::to_string(cut->bytesMissing) + " of " + bytes + " bytes missing";
    std::fprintf(messages, "cadenzo: warning: %s: frame %lld is cut short (%s); the %lld frames before it are filtered\n",
                 reader.Name().c_str(), static_cast<long long>(cut->frame), missing.c_str(),
                 static_cast<long long>(cut->frame));
  }
  outputs.Finish(input.Name(), reader.Header(), settings.rate, framesOut);

  RunSummary summary;
  summary.framesIn = framesIn;
  summary.framesOut = framesOut;
  summary.inputRate = reader.Header().rate;
  summary.outputRate = outputRate;
  summary.phase = outputs.phases.MainPhase();
  summary.groupsWithPhase = summary.phase ? outputs.phases.GroupsWith(*summary.phase) : 0;
  summary.groupsMeasured = outputs.phases.GroupsMeasured();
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

void RunJobWorker(const CommandOptions& options) {
  CapTierFromEnvironment();
  // Each stretch takes frame buffers of the same sizes as the one before.
  GuardedMemory::KeepReleased(size_t{8} << 30);
  for (;;) {
    StretchRequest request{};
    int files[STRETCH_FILES];
    if (!ReceiveStretch(kJobChannel, request, files)) return;
    const FileHandle output(files[0]), records(files[1]), input(files[2]);
    std::string failure;
    try {
      FilterJobStretch(options, request, input.Get(), output.Get(), records.Get());
    } catch (const CommandError& error) {
      failure = error.what();
    } catch (const std::bad_alloc&) {
      failure = "not enough memory";
    } catch (const std::exception& error) {
      failure = std::string("internal error: ") + error.what();
    }
    SendAnswer(kJobChannel, failure);
  }
}
