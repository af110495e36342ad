// The media path on fuzzed files, in process and from memory: the bytes are
// an anonymous file (or a pipe) read through the command's own I/O, by the
// demuxers of the containers the command is made for; the pictures go
// through the soft-telecine scan and the field layout into the filter (or,
// soft telecine throughout, are copied as film), and out as Y4M or as FFV1
// in .nut with the other streams copied, into /dev/null. The first byte
// chooses: the output rate, the cadence mode, film read as film, the other
// streams kept, --strict, a pipe, the media output.
//
// A CommandError ends an input as the command would; any other exception, a
// crash or a sanitizer report is a finding. So is a run at 30 frames per
// second that does not write every frame, or one at a lower rate that writes
// more frames than it reads.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command/errors/command_error.h"
#include "command/media/media_reader.h"
#include "command/media/media_writer.h"
#include "command/pipeline/film_copy.h"
#include "command/pipeline/filter_stream.h"
#include "command/y4m/y4m_writer.h"
#include "fuzz/stream_input.h"

namespace {

// Program and transport streams, Matroska, MP4 and QuickTime, NUT, raw
// MPEG-2 and H.264.
constexpr char kDemuxers[] = "mpeg,mpegts,matroska,mov,nut,mpegvideo,h264";
// Tiny frames only, as in the command's target: the filter treats every
// size alike.
constexpr int64_t kMostPixels = 64 * 64;
constexpr int32_t kRates[] = {30, 24, 20, 15, 12, 10, 24, 30};

std::FILE* Null() {
  static std::FILE* null = std::fopen("/dev/null", "wb");
  if (null == nullptr) std::abort();
  return null;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const uint8_t choice = data[0];
  const int fd = StreamInput(data + 1, size - 1, (choice & 0x40) != 0);
  if (fd < 0) return -1;
  try {
    MediaReadOptions read;
    read.filmWhenSoftThroughout = (choice & 0x08) != 0;
    read.keepOtherStreams = (choice & 0x10) != 0;
    read.strict = (choice & 0x20) != 0;
    read.demuxers = kDemuxers;
    MediaReader reader(fd, {}, "input", read);
    const Y4mHeader& header = reader.Header();
    if (int64_t{header.width} * header.height <= kMostPixels) {
      std::unique_ptr<VideoSink> writer;
      if ((choice & 0x80) != 0) {
        MediaWriteSettings settings;
        settings.container = "nut";
        settings.codec = "ffv1";
        settings.copyOtherStreams = read.keepOtherStreams;
        writer = std::make_unique<MediaWriter>(Null(), "output", settings, &reader);
      } else {
        writer = std::make_unique<Y4mWriter>(Null(), "output");
      }
      FilterSettings settings;
      settings.rate = kRates[choice & 7];
      settings.cadence = (choice & 0x04) != 0 ? CadenceMode::TRACK : CadenceMode::FILTER;
      settings.topFieldFirst = header.interlace != Interlace::BOTTOM_FIRST;
      const StreamResult result = reader.ReadAsFilm() ? CopyFrames(reader, *writer, {})
                                                      : FilterStream(reader, *writer, settings, {});
      const bool everyFrame = reader.ReadAsFilm() || settings.rate == 30;
      if (everyFrame ? result.framesOut != result.framesIn : result.framesOut > result.framesIn) std::abort();
      (void)reader.Warnings();
    }
  } catch (const CommandError&) {
  }
  close(fd);
  return 0;
}
