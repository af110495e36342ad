// The Y4M reader on arbitrary bytes: the header, then every frame until the
// end or the first error. Errors are CommandErrors and end the input; any
// other exception, a crash or a sanitizer report is a finding. So is a
// header the command writes for a stream that it cannot read back as the
// same frames, and frames read past the bound the file's size gives.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/errors/command_error.h"
#include "command/y4m/y4m_format.h"
#include "command/y4m/y4m_reader.h"
#include "fuzz/stream_input.h"

namespace {

// Frames larger than this are not read: the bytes of a fuzz input cannot
// fill them, and the reader treats every size alike.
constexpr size_t kMostFrameBytes = size_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = StreamInput(data, size, false);
  if (fd < 0) std::abort();
  std::FILE* in = fdopen(fd, "rb");
  if (in == nullptr) std::abort();
  static std::vector<uint8_t> frame;
  try {
    Y4mReader reader(in, "input");
    const Y4mHeader& header = reader.Header();
    std::string written = FormatY4mHeader(header, ScaledRate(header.rate, 30));
    written.pop_back();  // the newline
    const Y4mHeader back = ParseY4mHeader(written);
    if (back.width != header.width || back.height != header.height || back.layout != header.layout ||
        back.depth != header.depth || back.fullRange != header.fullRange || back.rate != ScaledRate(header.rate, 30) ||
        back.aspect.has_value() != header.aspect.has_value() || written.size() > 96) {
      std::abort();
    }
    const PlaneLayout& layout = reader.Layout();
    if (layout.frameBytes <= kMostFrameBytes) {
      if (frame.size() < layout.frameBytes) frame.resize(layout.frameBytes);
      const std::span<uint8_t> planes(frame.data(), layout.frameBytes);
      while (reader.ReadFrame(planes)) {
      }
      if (!reader.FrameCountBound() || reader.FramesRead() > *reader.FrameCountBound()) std::abort();
    }
  } catch (const CommandError&) {
  }
  std::fclose(in);
  return 0;
}
