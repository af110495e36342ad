/*
 * Opens the files a run writes, hands each frame's record to the statistics and the cadence
 * picture, and moves the progress on. `Finish` must come last, after the final record, since it
 * completes the files and puts them in place.
 */
#include "command/run_outputs.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

// Frames 100 to 200 of an input bounded at 150 give 50; a start past the bound gives 0, and with
// neither end nor bound the length stays unknown.
std::optional<int64_t> SegmentLength(const Segment& segment, std::optional<int64_t> bound) {
  const std::optional<int64_t> frames =
      segment.end ? std::optional<int64_t>(*segment.end - segment.first) : std::nullopt;
  if (!bound) return frames;
  int64_t left = std::max<int64_t>(0, *bound - segment.first);
  if (frames) left = std::min<int64_t>(left, *frames);
  return left;
}

}  // namespace

// `output` refers into `video`, so `video` must stay declared before it.
RunOutputs::RunOutputs(const CommandOptions& options, const Segment& segment, InputVideo& input, std::FILE* messages,
                       std::optional<int64_t> frameCountBound)
    : video(options, input),
      output(video.File()),
      phases(PhasesOf(segment)),
      progress(messages, !options.quiet && isatty(fileno(messages)) != 0, SegmentLength(segment, frameCountBound)),
      first(segment.first),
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

void RunOutputs::Add(const FrameRecord& record) {
  if (stats) stats->Add(record);
  if (reportFile) report.Add(record);
  // Counted from the segment's start: frame 100 of a segment starting at 100 is 1 done.
  ShowFramesDone(record.frame + 1 - first);
}

void RunOutputs::ShowFramesDone(int64_t frames) {
  // Jobs may have reported further already, so a lower count is ignored.
  if (frames < framesShown) return;
  framesShown = frames;
  // The count a signal would say is set before the line shows it.
  SetFramesDone(static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX)));
  progress.Update(frames);
}

void RunOutputs::Finish(const std::string& inputName, const Y4mHeader& header, int32_t rate, int64_t framesOut) {
  if (stats) stats->Finish();
  if (reportFile) {
    report.Write(reportFile->Stream(), reportFile->Name(), {inputName, header.width, header.height, rate, framesOut, tracked},
                 phases.Phases());
  }
  // Every file is closed before the first is committed, so an error in closing one leaves none in
  // place.
  output.Close();
  if (statsFile) statsFile->Close();
  if (reportFile) reportFile->Close();
  if (timecodesFile) timecodesFile->Close();
  output.Commit();
  if (statsFile) statsFile->Commit();
  if (reportFile) reportFile->Commit();
  if (timecodesFile) timecodesFile->Commit();
}
