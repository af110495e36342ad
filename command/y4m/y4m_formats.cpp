/*
 * Fills the two Y4M entries of the format tables with functions that wrap the Y4M reader and
 * writer.
 */
#include "command/y4m/y4m_formats.h"

#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";
static_assert(kMagic.size() <= PROBE_BYTES);
constexpr std::string_view kExtensions[] = {".y4m"};

bool Probe(std::string_view firstBytes) { return firstBytes.starts_with(kMagic); }

std::unique_ptr<VideoSource> OpenInput(const InputOpening& input) {
  // A regular file's reader meets its first bytes again at the start, so passing them as well
  // would feed them in twice.
  return std::make_unique<Y4mReader>(input.file, input.name,
                                     input.regular ? std::string_view() : std::string_view(input.firstBytes));
}

std::unique_ptr<VideoSink> OpenOutput(const OutputOpening& output) {
  return std::make_unique<Y4mWriter>(output.stream, output.name);
}

}  // namespace

const InputFormat Y4M_INPUT{"Y4M", kExtensions, Probe, OpenInput};
const OutputFormat Y4M_OUTPUT{"Y4M", kExtensions, false, nullptr, OpenOutput};
