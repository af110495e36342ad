// FFmpeg's byte I/O over the command's own files: the input read from a
// file descriptor, the output written to the stream of an OutputFile. A
// path is never handed to FFmpeg to open, so no name is ever taken as a
// protocol URL ("http:", "concat:", "pipe:"), and a demuxer that would open
// further files named inside its input (playlists, concat lists) is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command/media/av_headers.h"

// Keeps the libraries' own log off standard error: the command says what
// went wrong in words of its own. Their errors are kept, for the reader to
// say as one warning (or to fail on, with --strict).
void QuietLibraries();
// The errors the libraries logged since the last call ("ac3: incomplete
// frame"), the first few of them, and how many there were in all.
struct LibraryErrors {
  std::vector<std::string> first;
  int64_t count = 0;
};
LibraryErrors TakeLibraryErrors();

// FFmpeg's message for an error code.
std::string AvErrorText(int code);

struct AvFormatInputCloser {
  void operator()(AVFormatContext* context) const;
};
struct AvCodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvFrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameCloser>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketCloser>;

// Reads a file descriptor for a demuxer. A regular file is read at its own
// position (pread), so that several readers can share one descriptor, and
// can seek; a pipe is read as it comes, after `alreadyRead`, the bytes the
// caller took from it to tell what it holds.
class InputIo {
 public:
  InputIo(int fd, std::string alreadyRead);
  ~InputIo();
  InputIo(const InputIo&) = delete;
  InputIo& operator=(const InputIo&) = delete;
  AVIOContext* Context() const { return context_; }
  bool Seekable() const { return seekable_; }
  // The errno of the last failed read, 0 if none.
  int LastError() const { return lastError_; }

 private:
  static int Read(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  int fd_;
  bool seekable_;
  int64_t size_ = -1;
  int64_t position_ = 0;
  std::string alreadyRead_;
  size_t alreadyUsed_ = 0;
  int lastError_ = 0;
  AVIOContext* context_ = nullptr;
};

// A demuxer over an InputIo that opens nothing else. Throws an input error
// naming `name` with FFmpeg's message.
struct OpenedInput {
  std::unique_ptr<InputIo> io;
  std::unique_ptr<AVFormatContext, AvFormatInputCloser> format;
};
// `demuxers`, where given, are the only ones tried (FFmpeg's names,
// comma-separated).
OpenedInput OpenInput(int fd, std::string alreadyRead, const std::string& name, bool findStreamInfo,
                      const std::string& demuxers = {});

// Writes and seeks the stream of an output file for a muxer.
class OutputIo {
 public:
  explicit OutputIo(std::FILE* stream);
  ~OutputIo();
  OutputIo(const OutputIo&) = delete;
  OutputIo& operator=(const OutputIo&) = delete;
  AVIOContext* Context() const { return context_; }
  int LastError() const { return lastError_; }

 private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  using WriteBuffer = const uint8_t*;
#else
  using WriteBuffer = uint8_t*;  // the older prototype
#endif
  static int Write(void* opaque, WriteBuffer buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  std::FILE* stream_;
  int lastError_ = 0;
  AVIOContext* context_ = nullptr;
};
