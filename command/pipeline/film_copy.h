// The run for a stream that is film already (soft telecine throughout, read
// as its film frames): every frame written as it is, the filter not asked.
#pragma once

#include "command/pipeline/filter_stream.h"
#include "command/video/video_stream.h"

// Writes the output header at the source's own rate and every frame; each
// frame's record says it was kept, and not measured. Throws an input or
// output error.
StreamResult CopyFrames(VideoSource& reader, VideoSink& writer, const StreamObserver& observer);
