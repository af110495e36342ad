// Where the editor's frames come from: a clip in memory, or a stream that the
// command reads as the filter asks for frames.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "editor/room_buffer.h"
#include "abi/records.h"

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // The nearest frame of the clip to `frame`: 0 for frames before the first,
  // the last frame for frames past it. A stream reads ahead to find out.
  virtual int32_t NearestFrame(int32_t frame) = 0;
  // The picture of an existing frame, Width() x Height() pixels, row by row.
  virtual std::span<const YcPixel> Picture(int32_t frame) = 0;

  // A source that loads frames into buffers of the editor's shape itself
  // (NewSourceBuffer) says so here; the editor then takes each frame's
  // buffer whole instead of copying its picture, and gives the buffers of
  // frames it lets go of back for the next frames.
  virtual bool LoadsBuffers() const { return false; }
  // The buffer of an existing frame, its room filled as RoomBuffer::Load fills it.
  virtual RoomBuffer TakeLoadedBuffer(int32_t /*frame*/) { return {}; }
  virtual void GiveBackBuffer(RoomBuffer /*buffer*/) {}
};

// A clip held in memory.
class ClipSource final : public FrameSource {
 public:
  ClipSource(int32_t width, int32_t height, std::vector<std::vector<YcPixel>> frames)
      : width_(width), height_(height), frames_(std::move(frames)) {}
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  int32_t FrameCount() const { return static_cast<int32_t>(frames_.size()); }
  int32_t NearestFrame(int32_t frame) override {
    if (frame < 0) return 0;
    return frame < FrameCount() ? frame : FrameCount() - 1;
  }
  std::span<const YcPixel> Picture(int32_t frame) override { return frames_[static_cast<size_t>(frame)]; }

 private:
  int32_t width_;
  int32_t height_;
  std::vector<std::vector<YcPixel>> frames_;
};
