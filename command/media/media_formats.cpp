/*
 * Connects FFmpeg's reader and writer to the command's table of video formats. Opening an input or
 * output copies the neutral opening settings into MediaReader's or MediaWriter's own, and the
 * output's muxer is chosen by the path's extension. Refusal uses the same choice, so a codec is
 * judged against the container that would be written.
 */
#include "command/media/media_formats.h"

#include "command/errors/command_error.h"
#include "command/files/file_extension.h"
#include "command/media/media_reader.h"
#include "command/media/media_writer.h"

namespace {

struct Container {
  std::string_view extension;
  const char* muxer;
};
constexpr Container kContainers[] = {{".mkv", "matroska"}, {".mp4", "mp4"}, {".mov", "mov"}, {".nut", "nut"}};
// Each extension here needs a row in kContainers; without one ContainerOf gives an empty muxer
// name.
constexpr std::string_view kOutputExtensions[] = {".mkv", ".mp4", ".mov", ".nut"};

// Any bytes: the demuxers' own probes decide, as the file is opened.
bool Probe(std::string_view) { return true; }

std::unique_ptr<VideoSource> OpenInput(const InputOpening& input) {
  if (input.firstBytes.empty()) throw IoError(input.name + ": it is empty");
  MediaReadOptions read;
  read.filmWhenSoftThroughout = input.filmWhenSoftThroughout;
  read.keepOtherStreams = input.keepOtherStreams;
  read.strict = input.strict;
  // A regular file is read again from its start, so the probed bytes are dropped. A pipe can't
  // give them twice, so they are handed on.
  return std::make_unique<MediaReader>(fileno(input.file), input.regular ? std::string() : input.firstBytes, input.name,
                                       read);
}

std::string ContainerOf(const std::string& path) {
  const std::string extension = ExtensionOf(path);
  for (const Container& container : kContainers) {
    if (extension == container.extension) return container.muxer;
  }
  return {};
}

// Empty means the codec is accepted; the option's name is put only before a real refusal.
std::string Refusal(const std::string& path, const std::string& codec) {
  const std::string refusal = EncodingRefusal(ContainerOf(path), codec);
  return refusal.empty() ? refusal : "--codec " + codec + ": " + refusal;
}

std::unique_ptr<VideoSink> OpenOutput(const OutputOpening& output) {
  MediaWriteSettings settings;
  settings.container = ContainerOf(output.path);
  settings.codec = output.codec;
  settings.crf = output.crf;
  settings.preset = output.preset;
  settings.copyOtherStreams = output.copyOtherStreams;
  settings.variableRate = output.variableRate;
  settings.segmentFirst = output.segmentFirst;
  settings.segmentFrames = output.segmentFrames;
  // The cast gives null when the input is of another kind, so the writer gets a MediaReader or
  // nothing.
  return std::make_unique<MediaWriter>(output.stream, output.name, settings,
                                       dynamic_cast<MediaReader*>(output.input));
}

}  // namespace

const InputFormat MEDIA_INPUT{"media", {}, Probe, OpenInput};
const OutputFormat MEDIA_OUTPUT{"media", kOutputExtensions, true, Refusal, OpenOutput};

std::string MediaLibrariesText() {
  // The libraries pack a version as major, minor and micro in one integer: 0x3D0764 gives
  // 61.7.100.
  const auto version = [](unsigned v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
  };
  return "FFmpeg's libraries (libavformat " + version(avformat_version()) + ", libavcodec " +
         version(avcodec_version()) + ")";
}
