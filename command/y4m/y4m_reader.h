// Reads a YUV4MPEG2 stream: the header, then one frame at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command/video/video_stream.h"
#include "command/y4m/y4m_format.h"

class Y4mReader final : public VideoSource {
 public:
  // Reads and checks the header; `name` is how messages call the input.
  // `alreadyRead` holds the first bytes of the stream where the caller has
  // read them already (to tell a Y4M stream from others). Throws an input
  // error.
  Y4mReader(std::FILE* in, std::string name, std::string_view alreadyRead = {});

  const Y4mHeader& Header() const override { return header_; }
  const PlaneLayout& Layout() const override { return layout_; }
  const std::string& Name() const override { return name_; }

  // The most frames the stream can hold, from the size of a regular file
  // (exact when every FRAME line is plain); nullopt for a pipe or a terminal.
  std::optional<int64_t> FrameCountBound() const override { return frameCountBound_; }

  // Reads the next frame's planes into `frame` (Layout().frameBytes bytes).
  // False at the end of the stream; throws an input error on a frame cut
  // short, a damaged FRAME line or a read error.
  bool ReadFrame(std::span<uint8_t> frame) override;
  int64_t FramesRead() const override { return framesRead_; }

  // A frame cut short, where the stream ends in the middle of it.
  struct CutShort {
    int64_t frame;
    bool inFrameLine;     // it ends in the FRAME line, before the planes
    size_t bytesMissing;  // of the planes' bytes
  };
  // With `salvage`, a frame cut short ends the stream as its end would, and
  // CutShortFrame() says where, instead of an error.
  void SalvageCutShort(bool salvage) { salvage_ = salvage; }
  const std::optional<CutShort>& CutShortFrame() const { return cutShort_; }

  // The header line as read, without its newline.
  const std::string& HeaderLine() const { return headerLine_; }
  // The number of frames of a regular file whose size is exactly that of
  // plain FRAME lines and whole frames; nullopt otherwise.
  std::optional<int64_t> PlainFrameCount() const { return plainFrameCount_; }
  // Moves past the next `count` frames: a seek in a file of plain frames
  // (the FRAME line found there is still checked when read), else each frame
  // read and let go. Frames past the end are not an error; the stream just
  // ends. Throws an input error.
  void SkipFrames(int64_t count) override;
  // A file of plain frames maps the next frames' pages, each FRAME line
  // checked; null, with nothing read, for any other stream.
  std::unique_ptr<FrameViews> ViewNextFrames(int64_t count) override;

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  bool Salvaged(bool inFrameLine, size_t bytesMissing);
  std::FILE* in_;
  std::string name_;
  Y4mHeader header_;
  PlaneLayout layout_{};
  std::optional<int64_t> frameCountBound_;
  std::optional<int64_t> plainFrameCount_;
  std::string headerLine_;
  int64_t framesRead_ = 0;
  bool salvage_ = false;
  std::optional<CutShort> cutShort_;
};
