// Writes a YUV4MPEG2 stream: a short header, then plain FRAME lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

class Y4mWriter {
 public:
  // `name` is how messages call the output.
  Y4mWriter(std::FILE* out, std::string name) : out_(out), name_(std::move(name)) {}

  // Each throws an output error when the bytes cannot be written.
  void WriteHeader(const std::string& headerLine);
  void WriteFrame(std::span<const uint8_t> frame);
  int64_t FramesWritten() const { return framesWritten_; }

 private:
  void Write(const void* data, size_t bytes);
  std::FILE* out_;
  std::string name_;
  int64_t framesWritten_ = 0;
};
