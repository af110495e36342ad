/*
 * Edit buffers go round: Write queues them, Run narrows and writes each on the stage's thread,
 * then offers it for reuse. A failure there is kept, not thrown. The caller meets it in a later
 * Write or in Finish.
 */
#include "command/pipeline/output_stage.h"

#include <climits>
#include <vector>

OutputStage::OutputStage(VideoSink& writer, const FrameConverter& converter, int32_t pitchPixels, int32_t queued)
    : writer_(writer),
      converter_(converter),
      pitchPixels_(pitchPixels),
      frames_(static_cast<size_t>(queued)),
      free_(SIZE_MAX),
      thread_([this] { Run(); }) {}

OutputStage::~OutputStage() {
  frames_.Close();
  if (thread_.joinable()) thread_.join();
}

void OutputStage::Run() {
  std::vector<uint8_t> bytes(converter_.Layout().frameBytes);
  while (std::optional<RoomBuffer> frame = frames_.Pop()) {
    if (!failed_) {
      try {
        converter_.FromRows(frame->Origin(), pitchPixels_, bytes);
        writer_.WriteFrame(bytes);
      } catch (...) {
        {
          std::lock_guard lock(errorMutex_);
          error_ = std::current_exception();
        }
        // Set after error_, so whoever sees the flag finds an exception to rethrow.
        failed_ = true;
        frames_.Close();  // no more frames are taken; the ones queued are let go
      }
    }
    free_.Push(std::move(*frame));
  }
}

void OutputStage::ThrowIfFailed() {
  if (!failed_) return;
  std::lock_guard lock(errorMutex_);
  std::rethrow_exception(error_);
}

void OutputStage::Write(RoomBuffer frame) {
  ThrowIfFailed();
  // Run may fail and close the queue after the check above; the refused push then throws its
  // error.
  if (!frames_.Push(std::move(frame))) ThrowIfFailed();
}

void OutputStage::Finish() {
  frames_.Close();
  // Joined before the check, so that a failure on the last queued frame is still reported.
  thread_.join();
  ThrowIfFailed();
}
