// Small media files made at test time with FFmpeg's libraries, and what the
// tests read back from media files: decoded pictures and stream timings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command/media/av_headers.h"

// Planar frames (as in a Y4M stream) of one format.
struct RawVideo {
  int32_t width = 0;
  int32_t height = 0;
  AVPixelFormat format = AV_PIX_FMT_YUV420P;
  std::vector<std::vector<uint8_t>> frames;
};

// How an MPEG-2 picture is shown: which field first, and whether it repeats
// it; a progressive picture is film, an interlaced one a video frame.
struct ShownAs {
  bool topFieldFirst;
  bool repeatFirstField;
  bool progressive;
};

// An MPEG-2 program stream (.mpg) of 8-bit 4:2:0 pictures coded as
// interlaced frames at 30000/1001, each shown as `shown` says (the flags are
// written into each picture's coding extension), with timestamps that step
// by the fields each picture shows.
// With `withSound`, an MP2 tone as long as the video beside it.
void WriteMpeg2(const std::filesystem::path& path, const RawVideo& pictures, const std::vector<ShownAs>& shown,
                bool withSound = false);

// An H.264 .mkv of interlaced frames, top field first (x264's tff=1), at
// 30000/1001, the first frame at `firstFrameTime` frames (not 0, as x264's
// often are), marked as BT.709 (primaries, transfer, matrix), with
// an AAC tone as long as the video and two SubRip subtitles when `withSound`.
// The first `bottomFirst` pictures are flagged bottom field first, as x264
// flags them where the frames it is handed say so.
void WriteInterlacedH264(const std::filesystem::path& path, const RawVideo& video, int32_t firstFrameTime,
                         bool withSound, int32_t bottomFirst = 0);

// A lossless FFV1 file (by the extension's muxer) of the frames as they are.
void WriteFfv1(const std::filesystem::path& path, const RawVideo& video, AVRational rate);

// MPEG-4 part 2 (by the extension's muxer) of progressive pictures at
// 30000/1001, the container stating `order`.
void WriteMpeg4(const std::filesystem::path& path, const RawVideo& video, AVFieldOrder order);

// A .nut of raw video frames in `video.format`; the packet of frame
// `shortFrame` (if not negative) is cut to half its size.
void WriteRawNut(const std::filesystem::path& path, const RawVideo& video, int32_t shortFrame = -1);

// A sound-only .mka (AAC), `seconds` long.
void WriteSoundOnly(const std::filesystem::path& path, double seconds);

// Every picture of the first video stream, decoded as coded (no repeated
// fields laid out), as planar frames.
RawVideo DecodeVideo(const std::filesystem::path& path);

// One stream of a media file, read packet by packet.
struct StreamSummary {
  AVMediaType type;
  std::string codec;
  int64_t packets = 0;
  uint32_t dataCrc = 0;     // of every packet's bytes, in order
  double firstTime = 0;     // the earliest presentation time, seconds
  double endTime = 0;       // the latest presentation time plus its duration
  AVRational frameRate{0, 1};
  AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
  AVRational sampleAspect{0, 1};
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
};
std::vector<StreamSummary> SummarizeStreams(const std::filesystem::path& path);
// The first stream of `type` among `streams`, or none.
const StreamSummary* FindStream(const std::vector<StreamSummary>& streams, AVMediaType type);

// The rows of `top`'s even rows and `bottom`'s odd rows, in every plane of
// 8-bit 4:2:0 frames (chroma rows by their own parity).
std::vector<uint8_t> WeaveFields(const std::vector<uint8_t>& top, const std::vector<uint8_t>& bottom, int32_t width,
                                 int32_t height);
