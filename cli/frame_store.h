// The frames of a Y4M stream, held only while the filter can still ask for
// them: frames are read ahead as the filter's requests reach them, handed
// to the editor once (which keeps its own copy with room around it), and let
// go of when the save has moved past them. So memory does not grow with the
// length of the stream.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "cli/frame_convert.h"
#include "cli/y4m_reader.h"
#include "editor/frame_source.h"

class FrameStore final : public FrameSource {
 public:
  // At most `capacity` frames are held read ahead; a request beyond them is
  // a fault of the caller and throws.
  FrameStore(Y4mReader& reader, const FrameConverter& converter, int32_t capacity = 16);

  int32_t Width() const override { return converter_.Width(); }
  int32_t Height() const override { return converter_.Height(); }
  int32_t NearestFrame(int32_t frame) override;
  // The picture of a frame read ahead and not yet handed over; valid until
  // the next call.
  std::span<const YcPixel> Picture(int32_t frame) override;

  // Reads ahead until `frame` has been read or the stream ends; whether the
  // stream has that frame.
  bool HasFrame(int32_t frame);
  // Lets go of the frames before `frame` that were read but never asked for.
  void ForgetFramesBefore(int32_t frame);

  int32_t HeldFrames() const { return static_cast<int32_t>(held_.size()); }
  int64_t FramesRead() const { return reader_.FramesRead(); }

 private:
  void ReadNext();
  Y4mReader& reader_;
  const FrameConverter& converter_;
  int32_t capacity_;
  bool ended_ = false;
  std::map<int32_t, std::vector<uint8_t>> held_;  // read, not yet handed over
  std::vector<std::vector<uint8_t>> spare_;       // buffers for the next frames read
  std::vector<YcPixel> picture_;
};
