// One run of the filter over frames handed in one at a time, as an element
// in a media pipeline gets them: the command's own pipeline (the conversion,
// the editor, the filtering loop, the tracked cadence) on a thread of its
// own, fed from the caller's thread and giving back each kept frame and
// each input frame's record as they are done.
//
// The filter keeps its state at module level, so a process holds one such
// run at a time; a second one, while the first goes on, runs in a job: the
// cadenzo command in a process of its own (StartFilterRun chooses).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "command/cadence/overrides.h"
#include "command/pipeline/filter_stream.h"
#include "command/report/frame_record.h"
#include "command/video/frame_format.h"

// The field order asked for: measured from the clip's first frames (the
// stream's own order as the tie-break), or held.
enum class OrderChoice { AUTO, TOP_FIRST, BOTTOM_FIRST };

// What a run is asked to do: the command's options that make sense in a
// pipeline, with the command's defaults.
struct RunSettings {
  int32_t rate = 24;
  // Each stretch at its own rate (film as at 24, video every frame); `rate`
  // stays 24.
  bool variableRate = false;
  // At a variable rate, interlaced video's frames a second: 60 a frame for
  // every field, 30 a frame for every frame.
  int32_t interlaced = 60;
  CadenceMode cadence = CadenceMode::TRACK;
  OrderChoice fieldOrder = OrderChoice::AUTO;
  std::optional<int32_t> threshold;  // unset: chosen from the first frames
  std::optional<int32_t> range;      // unset: the filter's default
  bool stripeDoubling = false;
  bool dotDeinterlace = false;
  bool invertStripe = false;
  Overrides overrides;  // by the run's own frame numbers, from 0
};

// What a run gives back, called from its own threads: each kept frame's
// planes, in order (in the input's layout, PlaneLayoutOf the header), and
// the record of each input frame, in order, once it is saved. The frames
// given are those of the records TellFramesWritten tells, in order (a kept
// frame's, two for a frame written twice); a frame may come before its
// record or after it.
struct RunCalls {
  std::function<void(std::span<const uint8_t> planes)> frameOut;
  std::function<void(const FrameRecord& record)> frameDone;
};

class FilterRun {
 public:
  virtual ~FilterRun() = default;
  // Hands in the next frame: `fill` writes its planes into the span it is
  // given (Layout().frameBytes bytes), on the caller's thread. Waits while
  // the run has frames enough in hand. False once the run has failed or
  // been stopped (the frame is not taken).
  virtual bool Push(const std::function<void(std::span<uint8_t>)>& fill) = 0;
  // No more frames: waits until every frame held is filtered and given
  // back. Returns the failure, if the run failed ("" when it did not), one
  // line in the command's words.
  virtual std::string Finish() = 0;
  // Stops at once: the frames held are dropped and nothing more is given
  // back. Push and Finish return at once from then on.
  virtual void Stop() = 0;
  // The failure so far, if any.
  virtual std::string Failure() const = 0;
  // True for a run in a job process.
  virtual bool InJob() const = 0;
};

// Where a job finds the cadenzo command: the path given, else
// CADENZO_COMMAND from the environment, else `cadenzo` in the folder of the
// plug-in (and its parent, the build folder), else where it is installed.
std::string FindCommand(const std::string& given);

// What the command refuses before a run (a border too wide for the frames,
// rate=vfr with cadence=filter), thrown as its CommandError, in its words.
// StartFilterRun checks it too.
void CheckRunSettings(const Y4mHeader& header, const RunSettings& settings);

// Starts a run over frames of `header` (its interlace: the order the stream
// states). In this process when no other run holds the filter here, else
// in a job started from `command`. Throws a CommandError when the settings
// are refused for the frames (a border too wide) or no job can start.
std::unique_ptr<FilterRun> StartFilterRun(const Y4mHeader& header, const RunSettings& settings, RunCalls calls,
                                          const std::string& command);
