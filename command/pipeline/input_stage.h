// The first stage of the command's pipeline: reads the frames of a Y4M
// stream and widens each one straight into a source buffer of the editor's
// shape, its room filled, on a thread of its own, a few frames ahead of the
// filter.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "command/pipeline/bounded_queue.h"
#include "command/pipeline/field_change.h"
#include "command/convert/frame_convert.h"
#include "command/video/video_stream.h"
#include "editor/editor.h"

class InputStage {
 public:
  // Starts reading at once; at most `ahead` frames wait to be taken, and at
  // most `limit` frames are read in all (unset: to the end of the stream).
  // With `measureFields`, each frame's fields are compared with the frame
  // before's (FieldChange), on this thread.
  InputStage(VideoSource& reader, const FrameConverter& converter, const EditorOptions& editorOptions, int32_t ahead,
             std::optional<int64_t> limit = std::nullopt, bool measureFields = false);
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
  void Run();

  VideoSource& reader_;
  const FrameConverter& converter_;
  EditorOptions editorOptions_;
  int32_t pitchPixels_;
  std::optional<int64_t> limit_;
  BoundedQueue<Item> frames_;
  BoundedQueue<RoomBuffer> spare_;
  std::atomic<int32_t> buffersMade_{0};
  bool measureFields_;
  FieldChange lastChange_;
  bool ended_ = false;
  std::thread thread_;  // last: it starts once everything else is in place
};
