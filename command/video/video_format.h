// One kind of video file the command reads or writes, as the list of kinds
// holds it: its name, the extensions that name it, how its first bytes
// show it, and how a source or a sink of it is opened. Each kind lives in
// its own folder (y4m/, media/); the command's list gathers those built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command/video/video_stream.h"

// The first bytes of an input that every kind's probe is shown: enough for
// the longest magic (YUV4MPEG2).
inline constexpr size_t PROBE_BYTES = 9;

// An input as it is handed to a kind's open.
struct InputOpening {
  std::FILE* file = nullptr;
  std::string name;  // how messages call it
  // A regular file: the first bytes were only looked at, and it is read
  // from its start; otherwise (a pipe) they were taken, and the reader
  // starts with them.
  bool regular = false;
  std::string firstBytes;  // up to PROBE_BYTES
  // Read a stream that is soft telecine throughout as its film frames.
  bool filmWhenSoftThroughout = true;
  // Keep the other streams (sound, subtitles) to be copied to the output.
  bool keepOtherStreams = false;
  // Damage in the input fails the read rather than a warning after it.
  bool strict = false;
};

struct InputFormat {
  const char* name;
  // The extensions that make a file this kind whatever it holds, so that
  // its own reader says what is wrong with it.
  std::span<const std::string_view> extensions;
  // Whether an input that starts with these bytes is this kind.
  bool (*probe)(std::string_view firstBytes);
  // Throws an input error.
  std::unique_ptr<VideoSource> (*open)(const InputOpening& input);
};

// An output as it is handed to a kind's open.
struct OutputOpening {
  std::FILE* stream = nullptr;  // the output file's, written beside its target
  std::string path;
  std::string name;  // how messages call it
  // How an encoding kind encodes the frames.
  std::string codec;
  int32_t crf = 18;
  std::string preset;
  bool copyOtherStreams = true;
  // Each frame at the time given before it (VideoSink::TimeNextFrame), where
  // the kind carries times.
  bool variableRate = false;
  // A segment of the input (--seek, --frames): its first input frame and
  // how many, so that a kind that copies other streams copies their time.
  int64_t segmentFirst = 0;
  std::optional<int64_t> segmentFrames;
  // The input, whose other streams and colour description a kind may copy.
  VideoSource* input = nullptr;
};

struct OutputFormat {
  const char* name;
  std::span<const std::string_view> extensions;
  // The frames are encoded (--codec, --crf and --preset apply) and the
  // input's other streams copied.
  bool encoded;
  // Why OUTPUT at `path` cannot be written with `codec` (--codec), checked
  // before the run; empty when it can. nullptr where nothing is to check.
  std::string (*refusal)(const std::string& path, const std::string& codec);
  // Throws an output error.
  std::unique_ptr<VideoSink> (*open)(const OutputOpening& output);
};
