// A read-only look into the analysis cache, for the command's per-frame
// statistics. The editor never reaches the filter this way: the view is not
// in the filter's table and the module does not export it.
#pragma once

#include <cstdint>

struct FrameAnalysis {
  bool analysed;    // the frame has been measured since the last clear
  bool striped;     // the measured verdict (FLAG_STRIPED), not inverted
  int32_t score;    // the score word when analysed, else 0
};

// What the cache holds for `frame`. Frames without an entry of their own
// (before 0, past maxFrames + 5, or with no arrays) read as not analysed.
FrameAnalysis ViewFrameAnalysis(int32_t frame);

// Whether FilterInit got its per-frame arrays; without them the filter
// passes every frame through unmeasured.
bool AnalysisCachePresent();
