/*
 * Buffers raw frames between the reader and requests made by frame number. HasFrame pulls frames
 * into held_ until the number asked for has been read or the reader gives out. Picture converts
 * one frame and removes it, ForgetFramesBefore drops skipped ones, and both pass their byte
 * buffers to spare_ for ReadNext to refill.
 */
#include "cli/frame_store.h"

#include <stdexcept>
#include <string>

FrameStore::FrameStore(Y4mReader& reader, const FrameConverter& converter, int32_t capacity)
    : reader_(reader),
      converter_(converter),
      capacity_(capacity),
      picture_(size_t(converter.Width()) * converter.Height()) {}

void FrameStore::ReadNext() {
  // Checked before reading, so a throw consumes no frame.
  if (HeldFrames() >= capacity_) {
    throw std::logic_error("the filter asked for frame " + std::to_string(reader_.FramesRead()) +
                           ", past the frames the store may hold");
  }
  std::vector<uint8_t> frame;
  if (!spare_.empty()) {
    frame = std::move(spare_.back());
    spare_.pop_back();
  }
  frame.resize(converter_.Layout().frameBytes);
  const int32_t number = static_cast<int32_t>(reader_.FramesRead());
  if (!reader_.ReadFrame(frame)) {
    ended_ = true;
    spare_.push_back(std::move(frame));
    return;
  }
  held_.emplace(number, std::move(frame));
}

bool FrameStore::HasFrame(int32_t frame) {
  while (!ended_ && reader_.FramesRead() <= frame) ReadNext();
  return frame >= 0 && frame < reader_.FramesRead();
}

int32_t FrameStore::NearestFrame(int32_t frame) {
  if (frame < 0) return 0;
  if (HasFrame(frame)) return frame;
  // HasFrame has read to the end by now, so the count is the stream's length: asking for frame 12
  // of 10 gives 9.
  return static_cast<int32_t>(reader_.FramesRead()) - 1;
}

std::span<const YcPixel> FrameStore::Picture(int32_t frame) {
  const auto found = held_.find(frame);
  if (found == held_.end()) {
    throw std::logic_error("the filter asked again for frame " + std::to_string(frame) +
                           ", which the store has handed over or let go of");
  }
  converter_.ToPicture(found->second, picture_);
  spare_.push_back(std::move(found->second));
  held_.erase(found);
  return picture_;
}

void FrameStore::ForgetFramesBefore(int32_t frame) {
  // The first held frame not below the limit, so the limit frame itself stays.
  const auto end = held_.lower_bound(frame);
  for (auto it = held_.begin(); it != end; ++it) spare_.push_back(std::move(it->second));
  held_.erase(held_.begin(), end);
}
