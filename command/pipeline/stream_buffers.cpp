#include "command/pipeline/stream_buffers.h"

#include <algorithm>
#include <vector>

#include "editor/editor.h"
#include "editor/guarded_memory.h"

StreamBufferCounts StreamBuffersFor(int32_t rate, CadenceMode mode, int32_t inputQueueFrames) {
  StreamBufferCounts counts{};
  // Every frame the store holds, the queue full behind it.
  counts.source = StoreFramesHeld(rate, mode) + inputQueueFrames;
  // The editor's own, those queued to be written, the one being narrowed,
  // and the one the writing has handed back for the filter's next.
  counts.edit = 1 + OUTPUT_QUEUE_FRAMES + 2;
  counts.planes = 1;
  return counts;
}

int32_t BuffersBeside(size_t held, int32_t jobs, int32_t width, int32_t height, int32_t total) {
  const size_t share = static_cast<size_t>(std::max(jobs, 1)) * std::max<size_t>(WidenedFrameBytes(width, height), 1);
  const auto frames = static_cast<int64_t>((held + share - 1) / share);
  return static_cast<int32_t>(std::max<int64_t>(0, total - frames));
}

void PrepareStreamBuffers(int32_t width, int32_t height, size_t planeBytes, const StreamBufferCounts& counts,
                          int32_t most, const std::atomic<bool>& stop) {
  const auto stopped = [&stop] { return stop.load(std::memory_order_relaxed); };
  EditorOptions options;
  options.patternBuffers = false;
  // Held until all are made, so that none is handed out again to make the next.
  std::vector<RoomBuffer> frames;
  std::vector<GuardedMemory> planes;
  const auto room = [&] { return static_cast<int32_t>(frames.size() + planes.size()) < most && !stopped(); };
  for (int32_t n = 0; n < counts.source && room(); ++n) {
    frames.push_back(NewSourceBuffer(width, height, options));
    frames.back().TakePages(stopped);
  }
  for (int32_t n = 0; n < counts.edit && room(); ++n) {
    frames.push_back(NewEditBuffer(width, height, options));
    frames.back().TakePages(stopped);
  }
  for (int32_t n = 0; n < counts.planes && room(); ++n) {
    planes.emplace_back(planeBytes);
    planes.back().TakePages(stopped);
  }
}
