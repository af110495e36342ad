// What every run writes and says beside the output video: the statistics,
// the cadence picture, the progress line, the groups' phases; fed with each
// frame's record in order, and put in place all together at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "command/jobs/segment.h"
#include "command/options.h"
#include "command/output_file.h"
#include "command/report/cadence_phases.h"
#include "command/report/cadence_report.h"
#include "command/report/frame_record.h"
#include "command/report/frame_stats.h"
#include "command/report/progress.h"
#include "command/timing/timecodes.h"
#include "command/video_files.h"

struct RunOutputs {
  // Makes OUTPUT and the files the options ask for; the progress line
  // counts the segment's frames of an input that holds `frameCountBound`.
  RunOutputs(const CommandOptions& options, const Segment& segment, InputVideo& input, std::FILE* messages,
             std::optional<int64_t> frameCountBound);

  void Add(const FrameRecord& record);
  // The frames done so far, for the progress line and the line an
  // interrupted run says; ahead of the records given when jobs report
  // frames not yet handed over. Never goes back.
  void ShowFramesDone(int64_t frames);

  // Puts everything in place; the outputs appear only now, all together,
  // once each is written whole.
  void Finish(const std::string& inputName, const Y4mHeader& header, int32_t rate, int64_t framesOut);

  OutputVideo video;
  OutputFile& output;
  std::unique_ptr<OutputFile> statsFile, reportFile, timecodesFile;
  std::unique_ptr<StatsWriter> stats;
  std::unique_ptr<TimecodesWriter> timecodes;
  CadenceReport report;
  CadencePhases phases;
  ProgressLine progress;
  int32_t first;  // the segment's first frame
  bool tracked;   // the phases are the tracked cadence's
  int64_t framesShown = 0;
};
