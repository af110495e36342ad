// The first stage of the command's pipeline: reads the frames of a stream
// and widens each one straight from the buffer it was read into into a
// source buffer of the editor's shape, its room filled, a few frames ahead of
// the filter, on a thread of its own. A pipe is read on one more thread, into
// a few buffers of planes as far ahead as they go, so that its writer keeps
// going while frames are widened; the widening takes each from there, and
// hands the buffer back, without a copy between the two.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "command/pipeline/bounded_queue.h"
#include "command/pipeline/field_change.h"
#include "command/convert/frame_convert.h"
#include "command/video/video_stream.h"
#include "editor/editor.h"
#include "editor/guarded_memory.h"

// How many frames' planes may wait read, not yet widened: for a stream of
// unknown length (a pipe), as many as fit in 12 MiB, at least two and at most
// eight, so that its writer runs on while the frames before are widened; 0
// for a file, which the widening thread reads itself, a frame at a time, as
// fast as it asks.
int32_t ReadAheadFrames(const VideoSource& source);

class InputStage {
 public:
  // Starts reading at once; at most `ahead` frames wait widened to be taken
  // (and `readAhead` more read: unset, ReadAheadFrames), and at most `limit`
  // frames are read in all (unset: to the end of the stream). With
  // `measureFields`, each frame's fields are compared with the frame
  // before's (FieldChange), on the widening thread.
  InputStage(VideoSource& reader, const FrameConverter& converter, const EditorOptions& editorOptions, int32_t ahead,
             std::optional<int64_t> limit = std::nullopt, bool measureFields = false,
             std::optional<int32_t> readAhead = std::nullopt);
  // Stops the reading (after the read under way, if any) and waits for it.
  ~InputStage();
  InputStage(const InputStage&) = delete;
  InputStage& operator=(const InputStage&) = delete;

  // The next frame, in order; nullopt after the last. Throws the error that
  // ended the stream (an input error naming the frame) where the frame
  // would have been.
  std::optional<RoomBuffer> Next();
  // How the fields of the frame Next gave last changed from the frame before
  // it (unknown for the first frame read, or without measureFields).
  const FieldChange& LastChange() const { return lastChange_; }
  // A buffer the caller is done with, for the frames still to come.
  void GiveBack(RoomBuffer buffer);
  // The buffers made so far: the ones in use and the ones given back.
  int32_t BuffersMade() const { return buffersMade_.load(); }

 private:
  struct Item {
    RoomBuffer frame;           // empty at the end of the stream
    std::exception_ptr error;   // why the stream ended early, if it did
    FieldChange change;
  };
  // A frame's planes as read; none at the end of the stream. `bytes` is the
  // buffer they were read into, empty for a frame the source held already.
  struct Planes {
    GuardedMemory bytes;
    std::span<const uint8_t> planes;
    std::exception_ptr error;
  };
  void Read();
  void Widen();
  // The next frame's planes: from the reading thread, or read here into
  // `own` (`read` counts them); none at the end.
  std::optional<Planes> NextPlanes(GuardedMemory& own, int64_t& read);

  VideoSource& reader_;
  const FrameConverter& converter_;
  EditorOptions editorOptions_;
  int32_t pitchPixels_;
  std::optional<int64_t> limit_;
  BoundedQueue<Planes> read_;
  BoundedQueue<GuardedMemory> readSpare_;
  int32_t readBuffers_;
  BoundedQueue<Item> frames_;
  BoundedQueue<RoomBuffer> spare_;
  std::atomic<int32_t> buffersMade_{0};
  bool measureFields_;
  FieldChange lastChange_;
  bool ended_ = false;
  // Last: they start once everything else is in place.
  std::thread reading_;  // only for a stream read ahead
  std::thread widening_;
};
