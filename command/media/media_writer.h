// Writes a media file (.mkv, .mp4, .mov, .nut) through FFmpeg's libraries:
// the frames encoded with x264 (or FFV1, lossless) at the output rate,
// progressive, with the input's aspect, colour range and colour
// description; the input's sound and subtitles copied packet for packet
// with their own timestamps, and the video's first frame at the input's
// first picture's time, so that they stay in sync.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command/media/media_io.h"
#include "command/media/media_reader.h"
#include "command/video/video_stream.h"

struct MediaWriteSettings {
  std::string container;  // FFmpeg's muxer: matroska, mp4, mov, nut
  std::string codec = "x264";
  int32_t crf = 18;
  std::string preset = "medium";
  bool copyOtherStreams = true;
  // Each frame at the time given before it (TimeNextFrame), in a time base
  // of TIME_TICKS a second (Matroska's milliseconds in .mkv).
  bool variableRate = false;
  // A segment of the input (--seek, --frames): its input frames, so that
  // only the sound and subtitles of its time are copied, moved to start
  // with its first frame.
  int64_t segmentFirst = 0;
  std::optional<int64_t> segmentFrames;
};

// Why `codec` (x264, ffv1) cannot be written into `container` (FFmpeg's
// muxer name) here: no such encoder or muxer, or a muxer that does not take
// it; empty when it can.
std::string EncodingRefusal(const std::string& container, const std::string& codec);

class MediaWriter final : public VideoSink {
 public:
  // Writes to `stream` (the output file's, written beside its target);
  // `name` is how messages call it. `input`, when the input is a media
  // file, gives the colour description, the first picture's time and the
  // streams to copy.
  MediaWriter(std::FILE* stream, std::string name, const MediaWriteSettings& settings, MediaReader* input);
  ~MediaWriter() override;

  void Begin(const Y4mHeader& input, Fraction rate) override;
  void WriteFrame(std::span<const uint8_t> frame) override;
  void TimeNextFrame(int64_t time, int64_t duration) override;
  void Finish() override;
  int64_t FramesWritten() const override { return framesWritten_; }

  // What the user is told: streams left out, a conversion for the encoder.
  std::vector<std::string> Notes() const override { return notes_; }

 private:
  struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
  };
  [[noreturn]] void Fail(const std::string& what, int code) const;
  void OpenEncoder(const Y4mHeader& input, Fraction rate);
  AVPixelFormat EncodedFormat(const AVCodec* codec);
  void DescribePicture(AVCodecContext* c, const Y4mHeader& input, Fraction rate, AVPixelFormat encoded) const;
  void AddVideoStream();
  void AddCopiedStreams();
  void Encode(AVFrame* frame);
  void CopyPacket(const AVPacket& packet);
  void Write(AVPacket* packet);

  std::string name_;
  MediaWriteSettings settings_;
  MediaReader* input_;
  OutputIo io_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, AvCodecCloser> encoder_;
  AVStream* video_ = nullptr;
  std::vector<int> copiedStream_;  // output stream by input stream, -1 for none
  // A copied stream's timeline, in its input time base: where a program
  // stream's timestamps start again (VOB files joined, a capture's clock
  // reset), the packets after it are moved to follow on from those before,
  // as the video, whose timestamps are the frames' own, does.
  struct Timeline {
    int64_t offset = 0;
    int64_t lastDts = AV_NOPTS_VALUE;  // the packet before, moved
    int64_t nextDts = AV_NOPTS_VALUE;  // where it ends
  };
  std::vector<Timeline> timelines_;  // by input stream
  int64_t timestampsJoined_ = 0;
  AvFramePtr frame_;
  AvFramePtr converted_;
  AvPacketPtr packet_;
  SwsContext* scaler_ = nullptr;
  AVPixelFormat planesFormat_ = AV_PIX_FMT_NONE;
  PlaneLayout layout_{};
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t videoOffset_ = 0;  // the first frame's time, in the video stream's time base
  int64_t startShift_ = 0;   // the input's start, taken off every stream (AV_TIME_BASE)
  // A segment's input time from the first picture's, AV_TIME_BASE: copied
  // packets before its start or from its end on are left out.
  int64_t segmentStart_ = 0;
  int64_t segmentEnd_ = INT64_MAX;
  int64_t framesWritten_ = 0;
  bool headerWritten_ = false;
  // A variable rate: the times of the frames to come (time, duration), and
  // the durations of the frames sent to the encoder, by their time.
  std::mutex timing_;
  std::deque<std::pair<int64_t, int64_t>> times_;
  std::map<int64_t, int64_t> durations_;
  std::mutex muxing_;  // packets come from the reading thread and the writing thread
  std::vector<std::string> notes_;
};
