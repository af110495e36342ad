/*
 * Holds the widened frames read from the input stage, keyed by clip frame number, until each is
 * handed over or let go. Asking for a frame reads the input forward up to it, so callers ask
 * through HasFrame or NearestFrame before Picture or TakeLoadedBuffer, which read nothing
 * themselves. Field changes are kept apart and outlive their frames.
 */
#include "command/pipeline/frame_store.h"

#include <stdexcept>
#include <string>

FrameStore::FrameStore(InputStage& input, int32_t width, int32_t height, int32_t capacity, int32_t firstFrame,
                       std::optional<int64_t> inputLimit)
    : input_(input),
      width_(width),
      height_(height),
      capacity_(capacity),
      firstFrame_(firstFrame),
      inputLimit_(inputLimit) {}

void FrameStore::ReadNext() {
  if (HeldFrames() >= capacity_) {
    throw std::logic_error("the filter asked for frame " + std::to_string(EndOfFramesRead()) +
                           ", past the frames the store may hold");
  }
  std::optional<RoomBuffer> frame = input_.Next();
  if (!frame) {
    ended_ = true;
    return;
  }
  // Both entries take the number of the frame just read, so they must come before framesRead_
  // moves on.
  if (input_.LastChange().known) changes_.emplace(static_cast<int32_t>(EndOfFramesRead()), input_.LastChange());
  held_.emplace(static_cast<int32_t>(EndOfFramesRead()), std::move(*frame));
  ++framesRead_;
}

bool FrameStore::HasFrame(int32_t frame) {
  while (!ended_ && EndOfFramesRead() <= frame) ReadNext();
  return frame >= firstFrame_ && frame < EndOfFramesRead();
}

int32_t FrameStore::NearestFrame(int32_t frame) {
  // Before the clip's start the answer is frame 0, but a stretch starting later must throw, since
  // the real frame exists.
  if (frame < firstFrame_) {
    if (firstFrame_ > 0) {
      throw std::logic_error("the filter asked for frame " + std::to_string(frame) + ", before the stretch's input");
    }
    return 0;
  }
  if (HasFrame(frame)) return frame;
  // Input that stopped at its limit may not be the clip's end, so repeating its last frame could
  // differ from the whole run.
  if (inputLimit_ && framesRead_ >= *inputLimit_) {
    throw std::logic_error("the filter asked for frame " + std::to_string(frame) + ", past the stretch's input");
  }
  return static_cast<int32_t>(EndOfFramesRead()) - 1;
}

std::map<int32_t, RoomBuffer>::iterator FrameStore::Held(int32_t frame) {
  const auto found = held_.find(frame);
  if (found == held_.end()) {
    throw std::logic_error("the filter asked again for frame " + std::to_string(frame) +
                           ", which the store has handed over or let go of");
  }
  return found;
}

// The span views the one shared picture_, which the next call overwrites; the frame stays held.
std::span<const YcPixel> FrameStore::Picture(int32_t frame) {
  picture_.resize(static_cast<size_t>(width_) * height_);
  Held(frame)->second.Store(picture_);
  return picture_;
}

RoomBuffer FrameStore::TakeLoadedBuffer(int32_t frame) {
  const auto found = Held(frame);
  RoomBuffer buffer = std::move(found->second);
  held_.erase(found);
  return buffer;
}

void FrameStore::ForgetFramesBefore(int32_t frame) {
  const auto end = held_.lower_bound(frame);
  // With 3 to 9 held and `frame` 6, the buffers of 3, 4 and 5 go back to the input stage.
  for (auto it = held_.begin(); it != end; ++it) input_.GiveBack(std::move(it->second));
  held_.erase(held_.begin(), end);
}

FieldChange FrameStore::ChangeOf(int32_t frame) const {
  const auto found = changes_.find(frame);
  return found == changes_.end() ? FieldChange{} : found->second;
}

void FrameStore::ForgetChangesBefore(int32_t frame) { changes_.erase(changes_.begin(), changes_.lower_bound(frame)); }
