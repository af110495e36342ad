// The pipeline's raw video as the command's frames: the formats taken (8 to
// 12 bits, 4:2:0, 4:2:2, 4:4:4 and gray, planar), the header a stream's caps
// and first buffer give, and a buffer's planes to and from the packed
// planes of a Y4M frame.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <optional>
#include <span>

#include "command/video/frame_format.h"

// The formats, as a caps list for the pad templates.
#define CADENZO_VIDEO_FORMATS \
  "{ I420, YV12, Y42B, Y444, GRAY8, I420_10LE, I420_12LE, I422_10LE, I422_12LE, Y444_10LE, Y444_12LE }"

// The header of frames of `info`; nullopt for a format the filter does not
// take. The field order of interlaced caps is the one most of the first
// buffers' flags give (`firstFlags`, their GstVideoBufferFlags: a buffer
// flagged TFF is top field first, one flagged INTERLACED or RFF without it
// bottom first, one flagged none of them says nothing), as the command
// takes a media file's; as many each way, the caps' field-order, else the
// first flagged buffer's; none flagged: the caps' field-order, else
// unstated (interleaved) or mixed.
std::optional<Y4mHeader> HeaderOf(const GstVideoInfo& info, std::span<const guint> firstFlags = {});

// The caps of the output: the input's with every frame whole and
// `outputRate` of every 30 frames kept; 0: a variable rate (framerate 0/1,
// the input's as the most).
GstCaps* OutputCaps(const GstCaps* input, int32_t outputRate);

// Copies a mapped frame's planes into the packed planes of a Y4M frame of
// the same format, and back.
void PackPlanes(const GstVideoFrame& frame, std::span<uint8_t> planes);
void UnpackPlanes(std::span<const uint8_t> planes, GstVideoFrame& frame);
