// The pixel formats that carry the command's frames as they are, and the
// nearest of them for any other.
#pragma once

#include <optional>

#include "command/media/av_headers.h"
#include "command/video/frame_format.h"

struct FramePlanes {
  ChromaLayout layout;
  int32_t depth;
  bool operator==(const FramePlanes&) const = default;
};

// The planes of a format the command takes without conversion (8 to 12
// bits, little-endian; 4:2:0, 4:2:2, 4:4:4 or gray), nullopt for others.
std::optional<FramePlanes> PlanesOf(AVPixelFormat format);
// Whether a format is one of the full-range (JPEG) forms, yuvj*.
bool FullRangeForm(AVPixelFormat format);
// The pixel format of such planes (AV_PIX_FMT_NONE where FFmpeg has none,
// as for 11 bits).
AVPixelFormat PixelFormatOf(FramePlanes planes);
// The planes an unsupported format is converted to: its chroma sampling
// where the command has it (else 4:4:4, or 4:2:2 for 4:1:1), its depth
// within 8 to 12 where FFmpeg has the form.
FramePlanes NearestPlanes(AVPixelFormat format);
