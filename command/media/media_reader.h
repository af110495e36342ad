// Reads the video of a media file through FFmpeg's libraries: the first
// video stream, decoded on the decoder's own threads, each picture taken as
// decoded (none duplicated or dropped to fit a rate) with its samples as
// they are where the command has their format, converted with libswscale
// where it does not.
//
// Pictures flagged to repeat a field (soft telecine) are laid out as a
// player shows them, so that the frames read are hard telecine throughout.
// A file whose pictures are all progressive film with such flags can be
// read as its film frames instead, at four fifths of the stream's rate.
//
// The field order is the one most of the first ORDER_PICTURES pictures are
// flagged with (an encoder can flag the first picture otherwise than the
// rest), decoded ahead as the file is opened (fewer where so many would
// take more than a GiB).
//
// The packets of the other streams (sound, subtitles) are handed on as they
// are read, for a media writer to copy.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/media/field_layout.h"
#include "command/media/media_io.h"
#include "command/media/pixel_formats.h"
#include "command/video/picture_order.h"
#include "command/video/video_stream.h"

struct PictureFlagCount;

struct MediaReadOptions {
  // Read a stream that is soft telecine throughout as its film frames.
  bool filmWhenSoftThroughout = true;
  // Keep the packets of the other streams for SetPacketSink.
  bool keepOtherStreams = false;
  // Damage (pictures concealed or corrupt, errors logged, a file that ends
  // before its stated duration) fails the read instead of a warning.
  bool strict = false;
  // The only demuxers tried (FFmpeg's names, comma-separated); empty: any.
  std::string demuxers;
};

// What a writer needs of the input's video besides its planes.
struct VideoDetails {
  AVRational sampleAspect{0, 1};
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
  // The first picture's time, in the video stream's time base.
  int64_t firstTimestamp = 0;
  AVRational timeBase{1, 90000};
};

class MediaReader final : public VideoSource {
 public:
  // Opens the input on `fd` ("name" for messages; `alreadyRead`, the bytes
  // already taken from a pipe), picks its video stream, opens the decoder
  // and decodes up to the first picture, which gives the format. Throws an
  // input error naming the file, with FFmpeg's message.
  MediaReader(int fd, std::string alreadyRead, std::string name, const MediaReadOptions& options);
  ~MediaReader() override;

  const Y4mHeader& Header() const override { return header_; }
  const PlaneLayout& Layout() const override { return layout_; }
  const std::string& Name() const override { return name_; }
  // Known where the scan of an MPEG-2 file's pictures went to its end;
  // otherwise only estimated, from the count the container gives or its
  // duration (neither counts the frames that repeated fields make, nor
  // holds where the timestamps start again).
  std::optional<int64_t> FrameCountBound() const override { return frameCountBound_; }
  std::optional<int64_t> FrameCountEstimate() const override { return frameCountEstimate_; }
  bool ReadFrame(std::span<uint8_t> frame) override;
  int64_t FramesRead() const override { return framesRead_; }
  // The frame's first field's time: its picture's timestamp, a field later
  // for each field of it shown before.
  std::optional<int64_t> LastFrameTime() const override { return lastFrameTime_; }

  // Read as film frames: the stream is soft telecine throughout.
  bool ReadAsFilm() const override { return readAsFilm_; }
  // "stream", or "container" where the pictures are progressive and only
  // the container states an order; what it says, by the pictures' flags.
  const char* OrderGivenBy() const override { return orderGivenBy_; }
  std::string OrderSaid() const override { return orderSaid_; }
  // Soft telecine throughout, a pixel format converted; after the run, the
  // pictures that repeated a field.
  std::vector<std::string> NotesBefore() const override;
  std::vector<std::string> NotesAfter() const override;
  // The damage met: frames from pictures the decoder concealed or reported
  // corrupt, the libraries' errors, a file that ends before its stated
  // duration.
  std::vector<std::string> Warnings() const override;
  // The frames read so far that came from damaged pictures, in order.
  const std::vector<int64_t>& DamagedFrames() const { return damagedFrames_; }
  bool Damaged(int64_t frame) const override;
  // Pictures decoded so far, and those among them that repeated a field.
  int64_t PicturesDecoded() const { return picturesDecoded_; }
  int64_t PicturesRepeatingAField() const { return picturesRepeating_; }
  // The decoder's pixel format when the frames are converted from it.
  std::optional<std::string> ConvertedFrom() const { return convertedFrom_; }

  const VideoDetails& Details() const { return details_; }
  AVFormatContext* Format() const { return input_.format.get(); }
  int VideoStreamIndex() const { return videoStream_; }

  // Where the packets of the other streams go from now on, the ones kept
  // so far first; called from the thread that reads frames.
  void SetPacketSink(std::function<void(const AVPacket&)> sink);

 private:
  // A shown field's time: its picture's timestamp (unset where it has
  // none) and how many of the picture's fields came before it.
  struct FieldTime {
    std::optional<int64_t> timestamp;
    int32_t field = 0;
  };
  struct ReadyFrame {
    std::shared_ptr<AVFrame> first;   // the rows of the parity shown first
    std::shared_ptr<AVFrame> second;  // the others (the same picture when whole)
    bool damaged;                     // either came from a damaged picture
    FieldTime time;                   // its first field's
  };
  struct Picture {
    std::shared_ptr<AVFrame> frame;
    bool damaged;
  };
  // The time of the next frame made: the earlier of the next two fields shown.
  FieldTime NextFrameTime();
  [[noreturn]] void Fail(const std::string& what) const;
  // The opening's steps: the video stream picked (the others' packets
  // dropped unless kept) and its decoder; the frame count, known from a
  // scan of the whole file's pictures (`whole`) or estimated.
  const AVCodec* PickVideoStream();
  void OpenDecoder(const AVCodec* codec);
  void CountFrames(const PictureFlagCount& flags, bool whole, AVRational rate);
  // The next picture decoded into decoded_; false at the end.
  bool DecodeNext();
  // The next picture (one decoded ahead first) taken into the frames.
  bool DecodeMore();
  void DecodeAhead(const AVCodec* codec);
  Interlace StreamOrder();
  void TakePicture(AVFrame* decoded);
  std::shared_ptr<AVFrame> Converted(AVFrame* decoded);
  // The first picture sets the size and the format of all: the planes the
  // frames take (converted where the command does not have its format),
  // and what a writer needs of the video; each picture after it has them.
  void TakeFormat(AVFrame* decoded);
  FramePlanes PlanesFrom(AVPixelFormat format);
  void TakeDetails(AVFrame* decoded, AVChromaLocation siting);
  void CheckSameFormat(const AVFrame* decoded) const;
  void HandOn(AVPacket* packet);

  std::string name_;
  MediaReadOptions options_;
  OpenedInput input_;
  std::unique_ptr<AVCodecContext, AvCodecCloser> decoder_;
  int videoStream_ = -1;
  AvPacketPtr packet_;
  AvFramePtr decoded_;
  bool draining_ = false;
  bool ended_ = false;

  Y4mHeader header_;
  PlaneLayout layout_{};
  VideoDetails details_;
  AVPixelFormat decodedFormat_ = AV_PIX_FMT_NONE;
  AVPixelFormat frameFormat_ = AV_PIX_FMT_NONE;
  SwsContext* scaler_ = nullptr;
  std::optional<std::string> convertedFrom_;
  std::optional<int64_t> frameCountBound_;
  std::optional<int64_t> frameCountEstimate_;
  bool readAsFilm_ = false;
  std::deque<AvFramePtr> ahead_;  // pictures decoded ahead, not yet taken
  Interlace order_ = Interlace::UNSTATED;
  const char* orderGivenBy_ = "stream";
  std::string orderSaid_;

  std::unique_ptr<FieldLayout> fields_;
  std::map<int64_t, Picture> pictures_;  // by number, while a field of theirs waits
  std::deque<ReadyFrame> ready_;
  std::deque<FieldTime> fieldTimes_;  // the fields shown, not yet in a frame
  std::optional<int64_t> lastFrameTime_;
  int64_t picturesDecoded_ = 0;
  int64_t picturesRepeating_ = 0;
  int64_t framesRead_ = 0;

  void Ended();
  std::vector<int64_t> damagedFrames_;
  int64_t damagedPictures_ = 0;
  int64_t lastPictureEnd_ = AV_NOPTS_VALUE;  // in the stream's time base
  std::string endsEarly_;                    // what is missing, where the file ends early
  LibraryErrors libraryErrors_;

  std::function<void(const AVPacket&)> packetSink_;
  std::deque<AvPacketPtr> keptPackets_;
};
