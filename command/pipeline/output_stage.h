// The last stage of the command's pipeline: narrows each kept frame from the
// edit buffer it was filtered into and writes it, on a thread of its own,
// while the filter goes on into another edit buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "command/pipeline/bounded_queue.h"
#include "command/convert/frame_convert.h"
#include "command/video/video_stream.h"
#include "editor/room_buffer.h"

class OutputStage {
 public:
  // Frames are written with `writer` in the order handed over; at most
  // `queued` wait to be written. `pitchPixels` is the edit buffers' pitch.
  OutputStage(VideoSink& writer, const FrameConverter& converter, int32_t pitchPixels, int32_t queued);
  // Writes what was handed over (unless writing failed) and waits for it.
  ~OutputStage();
  OutputStage(const OutputStage&) = delete;
  OutputStage& operator=(const OutputStage&) = delete;

  // An edit buffer that has been written out, if one is free.
  std::optional<RoomBuffer> FreeBuffer() { return free_.TryPop(); }
  // Hands over a kept frame's edit buffer; waits while the queue is full.
  // Throws the output error that stopped the writing, if one did.
  void Write(RoomBuffer frame);
  // Writes the rest and waits for it; throws the output error, if any.
  void Finish();

 private:
  void Run();
  void ThrowIfFailed();

  VideoSink& writer_;
  const FrameConverter& converter_;
  int32_t pitchPixels_;
  BoundedQueue<RoomBuffer> frames_;
  BoundedQueue<RoomBuffer> free_;
  std::mutex errorMutex_;
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
  std::thread thread_;  // last: it starts once everything else is in place
};
