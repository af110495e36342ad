// The three ways a planned run filters the clip: one pipeline, parallel
// jobs over stretches, or the copy of a file that is film already. Each
// takes the plan, the settings as the clip start left them and the frames
// to read, writes the output frames to the sink (OUTPUT's, through the
// run's outputs) and hands each frame's record on in order.
#pragma once

#include <functional>

#include "command/jobs/parallel_jobs.h"
#include "command/options.h"
#include "command/pipeline/filter_stream.h"
#include "command/report/frame_record.h"
#include "command/run_outputs.h"
#include "command/run_plan.h"
#include "command/video_files.h"

struct PlannedRun {
  const CommandOptions& options;
  const RunPlan& plan;
  const FilterSettings& settings;  // in force: the clip start's choices, the overrides
  InputVideo& input;
  VideoSource& frames;  // the input's frames from the first (the clip start's given back)
  RunOutputs& outputs;  // OUTPUT, and the phases of the groups
  VideoSink& sink;      // where the output frames go: OUTPUT's, or a caller's in its place
  // Each frame's record in order: a frame filtered, a kept one's first
  // before its frame is written, and a frame of a film copy.
  std::function<void(const FrameRecord&)> filtered;
  std::function<void(const FrameRecord&)> kept;
  std::function<void(const FrameRecord&)> copied;
  StartedJobs* startedJobs = nullptr;  // jobs started before the clip start, for a parallel run
};

// Whether a parallel run's jobs read their stretches from INPUT themselves
// (a Y4M file of plain frames), so that the run reads no frame of it.
bool JobsReadTheirOwnInput(const CommandOptions& options, InputVideo& input);

// Runs the plan's runner. Throws an input or output error.
StreamResult RunPlanned(const PlannedRun& run);
