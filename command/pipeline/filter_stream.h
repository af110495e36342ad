// The filtering loop: every frame of a Y4M stream through the filter's table,
// as the editor saves, into a Y4M stream at the output rate.
//
// It runs as a pipeline of three threads with bounded queues between them:
// reading and widening (InputStage), the filter, and narrowing and writing
// (OutputStage). The filter's callbacks are all called from the calling
// thread, one at a time, in the editor's order. Reading, conversion and
// writing stay outside the callbacks: the frames the filter will ask for are
// taken from the input stage before each frame's turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "command/cadence/overrides.h"
#include "command/report/frame_record.h"
#include "command/video/video_stream.h"
#include "module/command_door.h"

// How the keep/drop decisions and the verdicts are made: `FILTER` asks the
// filter (its save question, its measured verdicts), as the editor does;
// `TRACK` makes the command's own from the filter's counts (the tracked
// phase, the cadence's verdicts where it is stable, the clip-end rule).
enum class CadenceMode { FILTER, TRACK };

// The settings of a run. The field order and the threshold are fixed before
// the first frame is filtered (the clip's first frames may choose them, once
// for every job and segment).
struct FilterSettings {
  int32_t rate = 24;
  // Each group at its own rate (--rate vfr): film groups as at 24 (`rate`
  // stays 24, so every window is 24's), the other groups every frame.
  bool variableRate = false;
  // At a variable rate, interlaced video gives a frame for every field
  // (--interlaced 60), else a frame for every frame, from its first field.
  bool frameEveryField = true;
  CadenceMode cadence = CadenceMode::FILTER;
  bool topFieldFirst = true;
  // The tracked cadence follows the field order the content shows, group
  // by group (FieldOrderTrack), from topFieldFirst where it shows none.
  bool followFieldOrder = false;
  const Overrides* overrides = nullptr;  // verdicts and keep/drop forced by the user
  bool invertStripe = false;
  std::optional<int32_t> threshold;  // unset: the filter's default
  std::optional<int32_t> range;
  bool stripeDoubling = false;
  bool dotDeinterlace = false;
};

struct StreamResult {
  int64_t framesIn = 0;
  int64_t framesOut = 0;
  int32_t peakEditorFrames = 0;  // source frames the editor held at once
  int32_t peakStoreFrames = 0;   // frames read ahead and not yet handed over, at once
  int32_t buffersMade = 0;       // frame buffers made by the pipeline, all told
};

// How many frames the filter's per-frame arrays cover for an input that can
// hold `frameCountBound` frames (unset: a stream of unknown length).
int32_t FilterArrayFrames(std::optional<int64_t> frameCountBound);

// The first frame the filter may still ask for while `frame` is saved at
// `rate`: at 24 and 12 the save question measures frames g - 2 .. g + 6 of
// the frame's group g, each against the frame before; otherwise the frame
// and the one before it.
int32_t FirstFrameStillNeeded(int32_t frame, int32_t rate);

// How far past the frame being saved the filter may ask.
inline constexpr int32_t LOOK_AHEAD_FRAMES = CADENCE_WINDOW_LAST;

// The last frame the filter may ask for while `frame` is saved at `rate`:
// frame g + 6 of the frame's group g at 24 and 12, else the frame itself.
int32_t LastFrameNeeded(int32_t frame, int32_t rate);
// The same in a mode: the tracked cadence reads TRACK_GROUPS_AHEAD groups
// further, at every rate, and the field order of the furthest of them one
// group more (ORDER_LOOK_AHEAD).
int32_t LastFrameNeeded(int32_t frame, int32_t rate, CadenceMode mode);

// The bytes of a widened frame's pixels, `width` x `height` of them.
size_t WidenedFrameBytes(int32_t width, int32_t height);

// How many widened frames may wait between the input stage and the filter:
// at 24 and 12 the first save question of each group takes five new frames
// at once, and the input stage reads them while the filter writes the group
// before. Five where they fit in 64 MiB (up to 1920x1080 and a little more),
// fewer for larger frames, at least one.
int32_t InputQueueFrames(int32_t width, int32_t height);
// How many kept frames may wait to be written.
inline constexpr int32_t OUTPUT_QUEUE_FRAMES = 1;
// How many widened frames a stream's store may hold at once: those the
// filter may ask for again and those read ahead for the tracked cadence.
int32_t StoreCapacity();
// How many it holds at once well inside a clip at `rate` in `mode`: from
// the frame before the first a group's window measures to the last that
// its look-ahead reads.
int32_t StoreFramesHeld(int32_t rate, CadenceMode mode);

// What the loop tells as it goes: `frameDone` gets the record of each input
// frame written, in order; `frameRun` the number of every frame the filter
// saved, those run only for the stretch's edges included, after its record;
// `streamDone` the number of frames of the clip when the input ended with
// it (else INT32_MAX: the clip goes on), after the last frame and while the
// filter's analysis cache is still there to be looked at. `frameKept` comes
// before the kept frame's `frameDone`, with the same record.
struct StreamObserver {
  std::function<void(const FrameRecord&)> frameDone;
  std::function<void(int32_t frameCount)> streamDone;
  std::function<void(int32_t frame)> frameRun;
  // The record of a kept frame of the stretch, before the frame goes to be
  // written (so that whatever its writing needs, its time, is in place).
  std::function<void(const FrameRecord&)> frameKept = {};
};

// A stretch of the clip filtered as part of the whole run: frames `first`
// to `end` - 1 are written (and recorded) exactly as the whole run writes
// them. The input holds frames `inputFirst` to `inputEnd` - 1 of the clip
// (StretchInput gives what the stretch needs), fewer when the clip ends
// first. The filter's arrays are sized for `maxFrames` frames as in the
// whole run (unset: from the input). The default is the whole clip.
struct StreamStretch {
  int32_t inputFirst = 0;
  std::optional<int32_t> inputEnd;
  int32_t first = 0;
  std::optional<int32_t> end;
  std::optional<int32_t> maxFrames;
  bool writeHeader = true;  // false: the frames only, for a place in a shared output
  // Frames read ahead of the filter (unset: InputQueueFrames); a job, one of
  // several, takes fewer, each costing it a frame buffer.
  std::optional<int32_t> inputQueueFrames;
};

// The frames of the clip that filtering frames `first` to `end` - 1 as part
// of the whole needs, and the frames saved for that: at 24 and 12 the save
// question of a group measures frames g - 2 .. g + 6, each against the frame
// before, and at the other rates the cadence picture of the stretch's groups
// needs the same frames saved around it as the whole run saves them. `end`
// unset: to the end of the clip.
struct StretchFrames {
  int32_t inputFirst;
  std::optional<int32_t> inputEnd;
  int32_t runFirst;
  std::optional<int32_t> runEnd;
};
StretchFrames StretchInput(int32_t first, std::optional<int32_t> end, int32_t rate,
                           CadenceMode mode = CadenceMode::FILTER);

// Writes the output header and every kept frame of the stretch. Throws an
// input or output error.
StreamResult FilterStream(VideoSource& reader, VideoSink& writer, const FilterSettings& settings,
                          const StreamObserver& observer, const StreamStretch& stretch = {});
