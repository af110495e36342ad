// The frame buffers one stream makes, made before it starts: a job makes
// them while the run measures the clip's first frames, so that the kernel
// clears their fresh pages then, not while the job filters its stretch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "command/pipeline/filter_stream.h"

// How many buffers of each kind a stream of frames at `rate` in `mode`
// makes, with `inputQueueFrames` widened frames waiting for the filter: a
// source frame for every frame the store holds and the queue, the edit
// buffers that the filter and the writing take turns with, and one buffer
// of planes that a file is read into.
struct StreamBufferCounts {
  int32_t source;
  int32_t edit;
  int32_t planes;
  int32_t Total() const { return source + edit + planes; }
};
StreamBufferCounts StreamBuffersFor(int32_t rate, CadenceMode mode, int32_t inputQueueFrames);

// How many of its `total` frame buffers (frames of `width` x `height`) each
// of `jobs` streams makes ahead while `held` bytes are held beside them, so
// that all of it together is no more than the streams' own buffers: the
// total less each stream's share of `held`, in frames.
int32_t BuffersBeside(size_t held, int32_t jobs, int32_t width, int32_t height, int32_t total);

// Makes `most` of those buffers (the source frames first, as the stream
// takes them first) for frames of `width` x `height` (`planeBytes` the
// bytes of a frame's planes), takes all their pages, and lets them go into
// the memory kept for reuse (GuardedMemory::KeepReleased must hold them),
// where the stream's own requests find them. Stops, with the buffers made
// so far let go of, once `stop` is set.
void PrepareStreamBuffers(int32_t width, int32_t height, size_t planeBytes, const StreamBufferCounts& counts,
                          int32_t most, const std::atomic<bool>& stop);
