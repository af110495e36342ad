#include "command/filter_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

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
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"

namespace {

struct InputFile {
  std::FILE* stream = nullptr;
  std::string name;
  ~InputFile() {
    if (stream != nullptr && stream != stdin) std::fclose(stream);
  }
};

void OpenInput(const std::string& path, InputFile& input) {
  if (path == "-") {
    input.stream = stdin;
    input.name = "standard input";
    return;
  }
  input.name = path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw IoError("cannot read " + path + ": it is a directory");
  input.stream = std::fopen(path.c_str(), "rb");
  if (input.stream == nullptr) throw IoError("cannot read " + path + ": " + std::strerror(errno));
}

// The field order: the option's, else the header's; a header that does not
// say is taken as top field first, and the note says so once (unless quiet).
bool TopFieldFirst(const CommandOptions& options, const Y4mReader& reader, std::FILE* messages) {
  if (options.fieldOrder != FieldOrderChoice::FROM_HEADER) return options.fieldOrder == FieldOrderChoice::TOP_FIRST;
  const Y4mHeader& header = reader.Header();
  if (header.interlace == Interlace::TOP_FIRST) return true;
  if (header.interlace == Interlace::BOTTOM_FIRST) return false;
  const std::string said = header.interlaceTag == 0 ? "does not give the field order"
                                                    : std::string("says I") + header.interlaceTag;
  if (!options.quiet) {
    std::fprintf(messages, "cadenzo: %s: the header %s; taking top field first (--field-order bff for the other)\n",
                 reader.Name().c_str(), said.c_str());
  }
  return true;
}

std::string RateText(Fraction rate) {
  return rate.den == 1 ? std::to_string(rate.num) : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

}  // namespace

RunSummary RunFilterCommand(const CommandOptions& options, std::FILE* messages, bool summaryLine) {
  const auto start = std::chrono::steady_clock::now();
  CapTierFromEnvironment();
  RefuseVideoToTerminal(options.output, STDOUT_FILENO);
  InputFile input;
  OpenInput(options.input, input);
  RefuseOutputsOverInput(fileno(input.stream), input.name,
                         {{"", options.output}, {"--stats", options.statsPath}, {"--report", options.reportPath}});
  Y4mReader reader(input.stream, input.name);
  reader.SalvageCutShort(options.salvage);

  CheckBorder(options.filter.range, reader.Header().width, reader.Header().height, options.quiet, messages);
  FilterSettings settings = options.filter;
  settings.topFieldFirst = TopFieldFirst(options, reader, messages);

  OutputFile output(options.output);
  std::unique_ptr<OutputFile> statsFile, reportFile;
  std::unique_ptr<StatsWriter> stats;
  if (!options.statsPath.empty()) {
    statsFile = std::make_unique<OutputFile>(options.statsPath);
    stats = std::make_unique<StatsWriter>(statsFile->Stream(), StatsFormatOf(options.statsPath), statsFile->Name());
  }
  if (!options.reportPath.empty()) reportFile = std::make_unique<OutputFile>(options.reportPath);
  CadenceReport report;
  CadencePhases phases;
  ProgressLine progress(messages, !options.quiet && isatty(fileno(messages)) != 0, reader.FrameCountBound());

  Y4mWriter writer(output.Stream(), output.Name());
  StreamObserver observer;
  observer.frameDone = [&](const FrameRecord& record) {
    if (stats) stats->Add(record);
    if (reportFile) report.Add(record);
    phases.FrameDone(record.frame);
    progress.Update(record.frame + 1);
  };
  observer.streamDone = [&](int32_t frameCount) { phases.Finish(frameCount); };
  const StreamResult result = FilterStream(reader, writer, settings, observer);
  progress.Finish();
  if (const std::optional<Y4mReader::CutShort>& cut = reader.CutShortFrame()) {
    // Shown with --quiet too: the run succeeds with frames lost.
    const std::string bytes = std::to_string(reader.Layout().frameBytes);
    const std::string missing = cut->inFrameLine ? "its FRAME line ends early, all " + bytes + " bytes missing"
                                                 : std::to_string(cut->bytesMissing) + " of " + bytes + " bytes missing";
    std::fprintf(messages, "cadenzo: warning: %s: frame %lld is cut short (%s); the %lld frames before it are filtered\n",
                 reader.Name().c_str(), static_cast<long long>(cut->frame), missing.c_str(),
                 static_cast<long long>(cut->frame));
  }

  if (stats) stats->Finish();
  if (reportFile) {
    report.Write(reportFile->Stream(), reportFile->Name(),
                 {input.name, reader.Header().width, reader.Header().height, settings.rate, result.framesOut},
                 phases.Phases());
  }
  // The outputs appear only now, all together, once each is written whole.
  output.Close();
  if (statsFile) statsFile->Close();
  if (reportFile) reportFile->Close();
  output.Commit();
  if (statsFile) statsFile->Commit();
  if (reportFile) reportFile->Commit();

  RunSummary summary;
  summary.framesIn = result.framesIn;
  summary.framesOut = result.framesOut;
  summary.inputRate = reader.Header().rate;
  summary.outputRate = ScaledRate(reader.Header().rate, settings.rate);
  summary.phase = phases.MainPhase();
  summary.groupsWithPhase = summary.phase ? phases.GroupsWith(*summary.phase) : 0;
  summary.groupsMeasured = phases.GroupsMeasured();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  summary.peakEditorFrames = result.peakEditorFrames;
  summary.peakStoreFrames = result.peakStoreFrames;
  if (summaryLine && !options.quiet) {
    std::string phase = summary.phase ? "; cadence phase " + std::to_string(*summary.phase) + " in " +
                                            std::to_string(summary.groupsWithPhase) + " of " +
                                            std::to_string(summary.groupsMeasured) + " groups"
                                      : "";
    std::fprintf(messages, "cadenzo: %lld frames in, %lld out at %s fps%s; %.2f s, %.0f frames per second\n",
                 static_cast<long long>(summary.framesIn), static_cast<long long>(summary.framesOut),
                 RateText(summary.outputRate).c_str(), phase.c_str(), summary.seconds,
                 summary.seconds > 0 ? summary.framesIn / summary.seconds : 0.0);
  }
  return summary;
}
