// The frames of a Y4M stream, held only while the filter can still ask for
// them: frames are taken from the input stage, already widened into buffers
// of the editor's shape, as the filter's requests reach them; each is handed
// to the editor whole, once, and its buffer comes back for the frames still
// to come when the save has moved past it. So memory does not grow with the
// length of the stream.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "command/pipeline/input_stage.h"
#include "editor/frame_source.h"

class FrameStore final : public FrameSource {
 public:
  // At most `capacity` frames are held read ahead; a request beyond them is
  // a fault of the caller and throws. The input's first frame is frame
  // `firstFrame` of the clip. An input cut at `inputLimit` frames (to what a
  // stretch needs) is not the end of the clip: a request past it is a fault
  // too, not the last frame; an input that ends before its limit ends with
  // the clip.
  FrameStore(InputStage& input, int32_t width, int32_t height, int32_t capacity = 16, int32_t firstFrame = 0,
             std::optional<int64_t> inputLimit = std::nullopt);

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  int32_t NearestFrame(int32_t frame) override;
  // A copy of the picture of a frame read ahead and not yet handed over;
  // valid until the next call.
  std::span<const YcPixel> Picture(int32_t frame) override;
  bool LoadsBuffers() const override { return true; }
  // Hands over the buffer of a frame read ahead, once.
  RoomBuffer TakeLoadedBuffer(int32_t frame) override;
  void GiveBackBuffer(RoomBuffer buffer) override { input_.GiveBack(std::move(buffer)); }

  // Reads ahead until `frame` has been read or the stream ends; whether the
  // stream has that frame. Throws the input error that ended the stream.
  bool HasFrame(int32_t frame);
  // Lets go of the frames before `frame` that were read but never asked for.
  void ForgetFramesBefore(int32_t frame);

  // How the fields of a frame read changed from the frame before (unknown
  // where the input stage does not measure them, or for its first frame).
  // Kept until ForgetChangesBefore.
  FieldChange ChangeOf(int32_t frame) const;
  void ForgetChangesBefore(int32_t frame);

  int32_t HeldFrames() const { return static_cast<int32_t>(held_.size()); }
  int64_t FramesRead() const { return framesRead_; }
  // One past the last frame read, as a frame of the clip.
  int64_t EndOfFramesRead() const { return firstFrame_ + framesRead_; }
  // Whether the input ended before `frame`, the clip with it.
  bool EndedBefore(int32_t frame) { return !HasFrame(frame) && frame >= firstFrame_; }

 private:
  void ReadNext();
  std::map<int32_t, RoomBuffer>::iterator Held(int32_t frame);
  InputStage& input_;
  int32_t width_;
  int32_t height_;
  int32_t capacity_;
  int32_t firstFrame_;
  std::optional<int64_t> inputLimit_;
  bool ended_ = false;
  int64_t framesRead_ = 0;
  std::map<int32_t, RoomBuffer> held_;  // read, not yet handed over
  std::vector<YcPixel> picture_;
  std::map<int32_t, FieldChange> changes_;
};
