// The command's one door into the filter in its own process: a read-only look
// into the analysis cache and the cadence the save question finds there, and
// the settings and facts the command must agree with. The editor never
// reaches the filter this way: none of it is in the filter's table and the
// module does not export it.
#pragma once

#include <array>
#include <cstdint>

#include "module/settings.h"
#include "selection/cadence.h"

struct FrameAnalysis {
  bool analysed;    // the frame has been measured since the last clear
  bool striped;     // the measured verdict (FLAG_STRIPED), not inverted
  int32_t score;    // the score word when analysed, else 0
  int32_t selfFit;  // its two counts, 0..4095
  int32_t prevFit;
};

// What the cache holds for `frame`. Frames without an entry of their own
// (before 0, past maxFrames + 5, or with no arrays) read as not analysed.
FrameAnalysis ViewFrameAnalysis(int32_t frame);

// Whether FilterInit got its per-frame arrays; without them the filter
// passes every frame through unmeasured.
bool AnalysisCachePresent();

// The cadence of group `group` (frames 5 * group .. 5 * group + 4) as the
// save question reads it from the cache: its five costs and the phase it
// chooses. `complete` is false where a frame of the window before
// `frameCount` was never measured; frames before 0 and unmeasured frames
// past the end count 0, as they do for the filter.
struct GroupCadence {
  bool complete;
  int32_t phase;
  std::array<int32_t, 5> costs;
};
GroupCadence ViewGroupCadence(int32_t group, int32_t frameCount);

// The score word's two counts.
int32_t SelfFitOfScore(int32_t score);
int32_t PrevFitOfScore(int32_t score);

// The border, in pixels on every side, that the measure leaves out of a
// frame of `width` x `height` with the range slider at `range`: the range
// itself where 32 rows and columns are left inside it, else less.
int32_t MeasuredBorder(int32_t width, int32_t height, int32_t range);
