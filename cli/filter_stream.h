// The filtering loop: every frame of a Y4M stream through the filter's table,
// as the editor saves, into a Y4M stream at the output rate.
//
// Reading, conversion and writing stay outside the filter's callbacks: the
// frames the filter will ask for are read ahead before each frame's turn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "cli/frame_record.h"
#include "cli/y4m_reader.h"
#include "cli/y4m_writer.h"

struct FilterSettings {
  int32_t rate = 24;
  bool topFieldFirst = true;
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
};

// The first frame the filter may still ask for while `frame` is saved at
// `rate`: at 24 and 12 the save question measures frames g - 2 .. g + 6 of
// the frame's group g, each against the frame before; otherwise the frame
// and the one before it.
int32_t FirstFrameStillNeeded(int32_t frame, int32_t rate);

// How far past the frame being saved the filter may ask.
inline constexpr int32_t LOOK_AHEAD_FRAMES = 6;

// What the loop tells as it goes: `frameDone` gets the record of each input
// frame, in order; `streamDone` the number of frames, after the last one and
// while the filter's analysis cache is still there to be looked at.
struct StreamObserver {
  std::function<void(const FrameRecord&)> frameDone;
  std::function<void(int32_t frameCount)> streamDone;
};

// Writes the output header and every kept frame. Throws an input or output
// error.
StreamResult FilterStream(Y4mReader& reader, Y4mWriter& writer, const FilterSettings& settings,
                          const StreamObserver& observer);
