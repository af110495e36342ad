// INPUT and OUTPUT as the run sees them: a source and a sink of frames, of
// the kinds the list of video formats picks (video_formats.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "command/options.h"
#include "command/output_file.h"
#include "command/video/video_stream.h"

class Y4mReader;

class InputVideo {
 public:
  // Opens INPUT; throws an input error. `forEncodedOutput`: the other
  // streams are kept to be copied.
  InputVideo(const CommandOptions& options, bool forEncodedOutput);
  ~InputVideo();
  InputVideo(const InputVideo&) = delete;
  InputVideo& operator=(const InputVideo&) = delete;

  VideoSource& Source() { return *source_; }
  const VideoSource& Source() const { return *source_; }
  const std::string& Name() const { return name_; }
  // The stream or the header, as notes call what gave the field order.
  const char* OrderGivenBy() const { return source_->OrderGivenBy(); }
  // The input is soft telecine throughout and is read as its film frames,
  // to be written as they are.
  bool ReadAsFilm() const { return source_->ReadAsFilm(); }
  // Notes before the run: soft telecine throughout, a pixel format converted.
  void NoteBefore(std::FILE* messages) const;
  // Notes after it: the pictures that repeated a field.
  void NoteAfter(std::FILE* messages) const;
  // Warnings after it, shown with --quiet too: damage met on the way.
  void WarnAfter(std::FILE* messages) const;
  // The reader, when the input is Y4M.
  Y4mReader* Y4m() const { return y4m_; }
  // The input's file descriptor.
  int Fd() const { return fileno(file_); }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<VideoSource> source_;
  Y4mReader* y4m_ = nullptr;  // source_, when it is Y4M
};

class OutputVideo {
 public:
  // Makes OUTPUT beside its target; throws an output error.
  OutputVideo(const CommandOptions& options, InputVideo& input);
  ~OutputVideo();
  OutputVideo(const OutputVideo&) = delete;
  OutputVideo& operator=(const OutputVideo&) = delete;

  VideoSink& Sink() { return *sink_; }
  OutputFile& File() { return file_; }
  // Notes after the run: streams left out, a conversion for the encoder.
  void NoteAfter(std::FILE* messages) const;

 private:
  OutputFile file_;
  std::unique_ptr<VideoSink> sink_;
};
