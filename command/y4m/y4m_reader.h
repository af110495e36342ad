// Reads a YUV4MPEG2 stream: the header, then one frame at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "command/y4m/y4m_format.h"

class Y4mReader {
 public:
  // Reads and checks the header; `name` is how messages call the input.
  // Throws an input error.
  Y4mReader(std::FILE* in, std::string name);

  const Y4mHeader& Header() const { return header_; }
  const PlaneLayout& Layout() const { return layout_; }
  const std::string& Name() const { return name_; }

  // The most frames the stream can hold, from the size of a regular file
  // (exact when every FRAME line is plain); nullopt for a pipe or a terminal.
  std::optional<int64_t> FrameCountBound() const { return frameCountBound_; }

  // Reads the next frame's planes into `frame` (Layout().frameBytes bytes).
  // False at the end of the stream; throws an input error on a frame cut
  // short, a damaged FRAME line or a read error.
  bool ReadFrame(std::span<uint8_t> frame);
  int64_t FramesRead() const { return framesRead_; }

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  std::FILE* in_;
  std::string name_;
  Y4mHeader header_;
  PlaneLayout layout_{};
  std::optional<int64_t> frameCountBound_;
  int64_t framesRead_ = 0;
};
