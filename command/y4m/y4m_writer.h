// Writes a YUV4MPEG2 stream: a short header, then plain FRAME lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "command/video/video_stream.h"
#include "command/y4m/y4m_format.h"

class Y4mWriter final : public VideoSink {
 public:
  // `name` is how messages call the output.
  Y4mWriter(std::FILE* out, std::string name) : out_(out), name_(std::move(name)) {}

  // The header of FormatY4mHeader.
  void Begin(const Y4mHeader& input, Fraction rate) override { WriteHeader(FormatY4mHeader(input, rate)); }
  // Each throws an output error when the bytes cannot be written.
  void WriteHeader(const std::string& headerLine);
  void WriteFrame(std::span<const uint8_t> frame) override;
  int64_t FramesWritten() const override { return framesWritten_; }

 private:
  void Write(const void* data, size_t bytes);
  std::FILE* out_;
  std::string name_;
  int64_t framesWritten_ = 0;
};
