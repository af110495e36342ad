/*
 * Sends the header and the frames through one fwrite whose short count becomes an exception, so
 * framesWritten_ counts only frames whose line and planes were both accepted.
 */
#include "command/y4m/y4m_writer.h"

#include <cerrno>
#include <cstring>

#include "command/errors/command_error.h"

void Y4mWriter::Write(const void* data, size_t bytes) {
  if (std::fwrite(data, 1, bytes, out_) != bytes) {
    throw IoError("cannot write " + name_ + ": " + std::strerror(errno));
  }
}

void Y4mWriter::WriteHeader(const std::string& headerLine) { Write(headerLine.data(), headerLine.size()); }

void Y4mWriter::WriteFrame(std::span<const uint8_t> frame) {
  static constexpr char kFrameLine[] = "FRAME\n";
  // Leaves out the literal's closing zero byte: 6 bytes, not 7.
  Write(kFrameLine, sizeof kFrameLine - 1);
  Write(frame.data(), frame.size());
  ++framesWritten_;
}
