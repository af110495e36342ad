/*
 * Decodes one video stream through FFmpeg and gives it out as packed frames of planes. The
 * constructor decodes some pictures ahead to settle the field order, then takes the first one for
 * the size and format, so the header is known before any ReadFrame. Each picture passes from
 * DecodeNext through TakePicture, which converts it and pairs its fields, into ready_, and
 * ReadFrame weaves the rows of a ready frame's two pictures. Packets of other streams go to a sink
 * or wait for one. At the end of the stream Ended gathers the damage that Warnings tells, or fails
 * on it under strict reading.
 */
#include "command/media/media_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "command/errors/command_error.h"
#include "command/media/soft_telecine_scan.h"

namespace {

// The Y4M name of the planes (for a Y4M output), after the chroma siting of
// 8-bit 4:2:0.
std::string ColourSpaceName(FramePlanes planes, AVChromaLocation siting) {
  // The depth is named only above 8 bits: 10-bit 4:2:2 gives "422p10", 8-bit gives "422", and
  // 10-bit grey gives "mono10" without the p.
  const std::string depth = planes.depth > 8 ? std::to_string(planes.depth) : "";
  switch (planes.layout) {
    case ChromaLayout::MONO: return "mono" + depth;
    case ChromaLayout::C422: return planes.depth > 8 ? "422p" + depth : "422";
    case ChromaLayout::C444: return planes.depth > 8 ? "444p" + depth : "444";
    case ChromaLayout::C420: break;
  }
  // Above 8 bits the name carries no siting, so the siting is looked at for 8-bit 4:2:0 alone.
  if (planes.depth > 8) return "420p" + depth;
  if (siting == AVCHROMA_LOC_LEFT) return "420mpeg2";
  if (siting == AVCHROMA_LOC_TOPLEFT) return "420paldv";
  return "420jpeg";
}

// Brings a rate to lowest terms that fit 32 bits: 50/2 becomes 25/1, while 30000/1001 stays as it
// is.
Fraction Reduced(AVRational rate) {
  AVRational reduced{};
  av_reduce(&reduced.num, &reduced.den, rate.num, rate.den, INT32_MAX);
  return {reduced.num, reduced.den};
}

// The order a stream's codec parameters give its fields in, as shown.
Interlace StatedOrder(AVFieldOrder order) {
  // The first letter tells which field is coded first, the second which is shown first. The second
  // decides here, so BT is top first and TB bottom first.
  switch (order) {
    case AV_FIELD_TT:
    case AV_FIELD_BT: return Interlace::TOP_FIRST;
    case AV_FIELD_BB:
    case AV_FIELD_TB: return Interlace::BOTTOM_FIRST;
    case AV_FIELD_PROGRESSIVE: return Interlace::PROGRESSIVE;
    default: return Interlace::UNSTATED;
  }
}

// Reads a seekable MPEG-2 file's video packets, on a demuxer of its own,
// and counts what its pictures are flagged as: to the end (`whole`), or up
// to the first picture that shows the file is not soft telecine throughout
// (a broadcast capture of interlaced video stops at once).
struct PictureScan {
  PictureFlagCount count;
  bool whole = false;
};
PictureScan ScanPictureFlags(int fd, const std::string& name, int streamId, const std::string& demuxers) {
  PictureScan scan;
  // Shares the descriptor with the main demuxer without disturbing it, since each InputIo reads a
  // regular file at its own position. Stream info is left out because the packets are enough.
  OpenedInput input = OpenInput(fd, {}, name, false, demuxers);
  AvPacketPtr packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  scan.whole = true;
  while (av_read_frame(input.format.get(), packet.get()) >= 0) {
    const AVStream* stream = input.format->streams[packet->stream_index];
    // Matched by id, because a stream's index belongs to the demuxer that numbered it and this is
    // a second one.
    if (stream->id == streamId && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      CountPictureFlags({packet->data, static_cast<size_t>(packet->size)}, scan.count);
    }
    av_packet_unref(packet.get());
    // One picture not flagged progressive is enough to stop: 9 progressive of 10 leaves `whole`
    // false. The counts then cover only part of the file, and CountFrames ignores them.
    if (scan.count.progressiveSequence || scan.count.progressive < scan.count.pictures) {
      scan.whole = false;
      break;
    }
  }
  // av_read_frame is negative at the end and on a failed read alike; the errno kept by the I/O
  // tells them apart.
  if (input.io->LastError() != 0) throw IoError("cannot read " + name + ": " + std::strerror(input.io->LastError()));
  return scan;
}

// A colour description field as the decoder left it: a decoder can copy
// a value from the stream that no enumerator has (a damaged or hostile
// file), and loading it as the enumeration is undefined; read as its bytes,
// anything out of range is taken as unspecified.
template <typename Enum>
Enum Known(const Enum& field, int count, Enum unspecified) {
  // The bytes are copied into an int, so the enumeration must be of that size.
  static_assert(sizeof(Enum) == sizeof(int));
  int value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value >= 0 && value < count ? static_cast<Enum>(value) : unspecified;
}

// Codecs that draw text (a terminal's, ANSI art) as pictures: FFmpeg's
// demuxers take any text file for one of them.
bool DrawsText(AVCodecID codec) {
  return codec == AV_CODEC_ID_ANSI || codec == AV_CODEC_ID_BINTEXT || codec == AV_CODEC_ID_XBIN ||
         codec == AV_CODEC_ID_IDF;
}

// Takes over the frame and frees it with its last user. Sharing is needed because one picture can
// give fields to two frames. Null counts as a failed allocation.
std::shared_ptr<AVFrame> Shared(AVFrame* frame) {
  if (frame == nullptr) throw std::bad_alloc();
  return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

}  // namespace

// Always throws, so callers go on only when their check passed.
void MediaReader::Fail(const std::string& what) const { throw IoError(name_ + ": " + what); }

// The order of the steps matters: the stream is picked before the scan needs its id, the scan
// decides on film before the field order is asked for, and the rate is corrected for film before
// the frames are counted by it.
MediaReader::MediaReader(int fd, std::string alreadyRead, std::string name, const MediaReadOptions& options)
    : name_(std::move(name)), options_(options) {
  input_ = OpenInput(fd, std::move(alreadyRead), name_, true, options_.demuxers);
  const AVCodec* codec = PickVideoStream();
  AVFormatContext* format = input_.format.get();
  AVStream* video = format->streams[videoStream_];
  PictureScan scan;
  const bool mpeg2 = video->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO;
  // A pipe isn't scanned, because the bytes read would be lost to the decoder; it is therefore not
  // read as film either.
  if (mpeg2 && input_.io->Seekable()) scan = ScanPictureFlags(fd, name_, video->id, options_.demuxers);
  readAsFilm_ = options_.filmWhenSoftThroughout && scan.whole && scan.count.SoftThroughout();
  OpenDecoder(codec);
  // The first pictures' flags give the field order, the first the format.
  DecodeAhead(codec);
  // Must come before DecodeMore, whose first picture copies order_ into the header and sets up the
  // field layout by it.
  order_ = StreamOrder();
  // Takes the first picture now, which fills in the header's size, format and details.
  DecodeMore();
  // The rate of the frames as shown, from the stream itself where its codec
  // states one (MPEG-2's sequence header, H.264's timing): a container's
  // timestamps step by pictures, which soft telecine shows for two or three
  // fields each, and each container guesses a different rate from them.
  const bool statesRate = mpeg2 || video->codecpar->codec_id == AV_CODEC_ID_H264;
  AVRational rate = statesRate && decoder_->framerate.num > 0 && decoder_->framerate.den > 0
                        ? decoder_->framerate
                        : av_guess_frame_rate(format, video, nullptr);
  // With no usable rate from either source, 30000/1001 is assumed.
  if (rate.num <= 0 || rate.den <= 0) rate = {30000, 1001};
  // Film frames number four for every five shown: 30000/1001 becomes 24000/1001.
  if (readAsFilm_) rate = av_mul_q(rate, {4, 5});
  header_.rate = Reduced(rate);
  header_.rateGiven = true;
  CountFrames(scan.count, scan.whole, rate);
}

const AVCodec* MediaReader::PickVideoStream() {
  AVFormatContext* format = input_.format.get();
  const AVCodec* codec = nullptr;
  // The -1 arguments leave the choice of stream to FFmpeg, which also gives the decoder for it.
  videoStream_ = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (videoStream_ == AVERROR_DECODER_NOT_FOUND) Fail("no decoder for its video (" + AvErrorText(videoStream_) + ")");
  if (videoStream_ < 0) Fail("no video stream (" + AvErrorText(videoStream_) + ")");
  if (DrawsText(format->streams[videoStream_]->codecpar->codec_id)) {
    Fail(std::string("text drawn as pictures (") + format->iformat->name + "), not a video");
  }
  // Discarded streams give no packets from the demuxer. Audio and subtitles stay only when the
  // caller wants them kept.
  for (unsigned index = 0; index < format->nb_streams; ++index) {
    const AVMediaType type = format->streams[index]->codecpar->codec_type;
    const bool copied = options_.keepOtherStreams && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE);
    if (static_cast<int>(index) != videoStream_ && !copied) format->streams[index]->discard = AVDISCARD_ALL;
  }
  return codec;
}

void MediaReader::OpenDecoder(const AVCodec* codec) {
  const AVStream* video = input_.format->streams[videoStream_];
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) throw std::bad_alloc();
  const int copied = avcodec_parameters_to_context(decoder_.get(), video->codecpar);
  if (copied < 0) Fail("cannot decode its video: " + AvErrorText(copied));
  // Tells the decoder the unit of the packets' timestamps.
  decoder_->pkt_timebase = video->time_base;
  decoder_->thread_count = 0;  // as many as the machine has
  // With frame threads the decoder holds several pictures back, so DecodeNext has to drain it at
  // the end.
  decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  const int opened = avcodec_open2(decoder_.get(), codec, nullptr);
  if (opened < 0) Fail("cannot decode its video (" + std::string(codec->name) + "): " + AvErrorText(opened));
  packet_.reset(av_packet_alloc());
  decoded_.reset(av_frame_alloc());
  if (!packet_ || !decoded_) throw std::bad_alloc();
}

void MediaReader::CountFrames(const PictureFlagCount& flags, bool whole, AVRational rate) {
  const AVStream* video = input_.format->streams[videoStream_];
  // Two fields a picture plus the repeated ones, halved and rounded up: 100 pictures with 51
  // repeats are 251 fields and make 126 frames, the last from a field left over. Read as film,
  // each picture is one frame.
  if (whole && flags.pictures > 0) {
    // Known from the scan: the pictures, or the frames their fields make.
    frameCountBound_ = readAsFilm_ ? flags.pictures : flags.pictures + (flags.repeatField + 1) / 2;
    frameCountEstimate_ = frameCountBound_;
  } else if (video->nb_frames > 0) {
    // The container's own count is only an estimate, so no bound is set from it.
    frameCountEstimate_ = video->nb_frames;
  } else if (input_.format->duration > 0 && input_.io->Seekable()) {
    // The duration is in microseconds and is rescaled to frames, with one added: 10 s at 25 fps
    // gives 251.
    frameCountEstimate_ = av_rescale_q(input_.format->duration, AV_TIME_BASE_Q, av_inv_q(rate)) + 1;
  }
}

MediaReader::~MediaReader() { sws_freeContext(scaler_); }

std::shared_ptr<AVFrame> MediaReader::Converted(AVFrame* decoded) {
  // TakePicture counts a picture after this call, so 0 means the first one, which sets the format
  // that later ones must match.
  if (picturesDecoded_ == 0) {
    TakeFormat(decoded);
  } else {
    CheckSameFormat(decoded);
  }
  // A clone is a new reference to the same pixels, so it outlives the caller's unref without a
  // copy.
  if (scaler_ == nullptr) return Shared(av_frame_clone(decoded));
  std::shared_ptr<AVFrame> converted = Shared(av_frame_alloc());
  // The format and size have to be set before av_frame_get_buffer, which works out the planes from
  // them.
  converted->format = frameFormat_;
  converted->width = header_.width;
  converted->height = header_.height;
  if (av_frame_get_buffer(converted.get(), 0) < 0) throw std::bad_alloc();
  sws_scale(scaler_, decoded->data, decoded->linesize, 0, header_.height, converted->data, converted->linesize);
  return converted;
}

void MediaReader::TakeFormat(AVFrame* decoded) {
  const auto format = static_cast<AVPixelFormat>(decoded->format);
  decodedFormat_ = format;
  // Set before PlanesFrom, which builds the scaler from the header's size.
  header_.width = decoded->width;
  header_.height = decoded->height;
  if (header_.width > MAX_FRAME_SIDE || header_.height > MAX_FRAME_SIDE ||
      int64_t{header_.width} * header_.height > MAX_FRAME_PIXELS) {
    Fail("frames of " + std::to_string(header_.width) + "x" + std::to_string(header_.height) +
         " are too large (at most " + std::to_string(MAX_FRAME_PIXELS) + " pixels, as 8192x4320)");
  }
  const FramePlanes planes = PlanesFrom(format);
  header_.layout = planes.layout;
  header_.depth = planes.depth;
  const AVChromaLocation siting = Known(decoded->chroma_location, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED);
  // Full range is told either by the picture's flag or by the pixel format itself.
  header_.fullRange =
      Known(decoded->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED) == AVCOL_RANGE_JPEG || FullRangeForm(format);
  header_.colourSpace = ColourSpaceName(planes, siting);
  // Worked out from the header, so the planes' layout and depth must be in it by now.
  layout_ = PlaneLayoutOf(header_);
  TakeDetails(decoded, siting);
  header_.interlace = order_;
  // Anything but bottom first, progressive and unstated included, is laid out with the top field
  // first.
  fields_ = std::make_unique<FieldLayout>(header_.interlace != Interlace::BOTTOM_FIRST);
}

FramePlanes MediaReader::PlanesFrom(AVPixelFormat format) {
  // A format with planes the command can take is used directly and leaves scaler_ null, which is
  // how Converted knows there is nothing to convert.
  std::optional<FramePlanes> planes = PlanesOf(format);
  frameFormat_ = format;
  if (planes) return *planes;
  const char* formatName = av_get_pix_fmt_name(format);
  const std::string named = formatName != nullptr ? formatName : "unknown";
  planes = NearestPlanes(format);
  frameFormat_ = PixelFormatOf(*planes);
  if (!sws_isSupportedInput(format) || frameFormat_ == AV_PIX_FMT_NONE) {
    Fail("unsupported pixel format " + named + " (FFmpeg's libswscale cannot convert it)");
  }
  // Input and output have the same size, so only the pixel format changes.
  scaler_ = sws_getContext(header_.width, header_.height, format, header_.width, header_.height, frameFormat_,
                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) Fail("unsupported pixel format " + named + " (FFmpeg's libswscale cannot convert it)");
  convertedFrom_ = named;
  return *planes;
}

void MediaReader::TakeDetails(AVFrame* decoded, AVChromaLocation siting) {
  const AVStream* video = input_.format->streams[videoStream_];
  const AVRational aspect = av_guess_sample_aspect_ratio(input_.format.get(), const_cast<AVStream*>(video), decoded);
  if (aspect.num > 0 && aspect.den > 0) header_.aspect = Fraction{aspect.num, aspect.den};
  // 0/1 is FFmpeg's way of saying the aspect is unknown; the header's aspect is simply left unset.
  details_.sampleAspect = aspect.num > 0 && aspect.den > 0 ? aspect : AVRational{0, 1};
  details_.range = header_.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  details_.primaries = Known(decoded->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
  details_.transfer = Known(decoded->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
  details_.matrix = Known(decoded->colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
  details_.chromaLocation = siting;
  details_.timeBase = video->time_base;
  // Falls back to the stream's start time, then to 0, where the first picture has no timestamp.
  const int64_t first = decoded->best_effort_timestamp;
  details_.firstTimestamp = first != AV_NOPTS_VALUE               ? first
                            : video->start_time != AV_NOPTS_VALUE ? video->start_time
                                                                  : 0;
}

// The layout, the scaler and the caller's buffer are all made for the first picture, so any change
// of size or format ends the read.
void MediaReader::CheckSameFormat(const AVFrame* decoded) const {
  const auto format = static_cast<AVPixelFormat>(decoded->format);
  if (decoded->width == header_.width && decoded->height == header_.height && format == decodedFormat_) return;
  const char* formatName = av_get_pix_fmt_name(format);
  Fail("frame " + std::to_string(picturesDecoded_) + ": the pictures change from " + std::to_string(header_.width) +
       "x" + std::to_string(header_.height) + " to " + std::to_string(decoded->width) + "x" +
       std::to_string(decoded->height) + " " + (formatName != nullptr ? formatName : "") +
       "; cadenzo takes one size and format a stream");
}

void MediaReader::TakePicture(AVFrame* decoded) {
  std::shared_ptr<AVFrame> picture = Converted(decoded);
  // The number stands for the picture in FieldLayout and pictures_. It is taken after Converted,
  // which tests the count for the first picture.
  const int64_t number = picturesDecoded_++;
  const int32_t repeats = decoded->repeat_pict;
  if (repeats > 0) ++picturesRepeating_;
  const bool damaged = (decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 || decoded->decode_error_flags != 0;
  if (damaged) {
    ++damagedPictures_;
    if (options_.strict) {
      Fail("picture " + std::to_string(number) + " is damaged: the decoder concealed it or reported it corrupt (--strict)");
    }
  }
  if (decoded->best_effort_timestamp != AV_NOPTS_VALUE) {
    // Keeps the latest end seen, even if a later picture is stamped earlier; Ended compares it
    // with the stated duration.
    const int64_t end = decoded->best_effort_timestamp + std::max<int64_t>(0, decoded->pkt_duration);
    if (lastPictureEnd_ == AV_NOPTS_VALUE || end > lastPictureEnd_) lastPictureEnd_ = end;
  }
  const int64_t timestamp = decoded->best_effort_timestamp;
  const std::optional<int64_t> stamped =
      timestamp != AV_NOPTS_VALUE ? std::optional<int64_t>(timestamp) : std::nullopt;
  // Read as film, the repeat flags are passed over: each picture becomes a frame of its own, both
  // parities from itself.
  if (readAsFilm_) {
    ready_.push_back({picture, picture, damaged, {stamped, 0}});
    return;
  }
  // One entry for each field shown. The clamp has to stay the same as in FieldLayout::Push, or
  // times and fields would drift apart.
  for (int32_t field = 0; field < 2 + std::clamp(repeats, 0, 4); ++field) fieldTimes_.push_back({stamped, field});
  pictures_[number] = {picture, damaged};
  for (const FieldPair& pair : fields_->Push(number, decoded->top_field_first != 0, repeats)) {
    const Picture& first = pictures_.at(pair.first);
    const Picture& second = pictures_.at(pair.second);
    // A frame counts as damaged if either of its pictures is.
    ready_.push_back({first.frame, second.frame, first.damaged || second.damaged, NextFrameTime()});
  }
  // Only a picture whose field still waits can be asked for again, so the others are dropped.
  // Frames in ready_ hold their own references.
  const std::optional<int64_t> waiting = fields_->Waiting();
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    it = waiting && it->first == *waiting ? std::next(it) : pictures_.erase(it);
  }
}

// A frame uses two fields and takes the time of the first. If picture A repeats a field and B
// follows, A's first two fields time frame A/A, and frame A/B gets A's timestamp plus two fields.
// At the end a single field may be left, so the second pop is conditional.
MediaReader::FieldTime MediaReader::NextFrameTime() {
  if (fieldTimes_.empty()) return {};
  const FieldTime first = fieldTimes_.front();
  fieldTimes_.pop_front();
  if (!fieldTimes_.empty()) fieldTimes_.pop_front();
  return first;
}

void MediaReader::DecodeAhead(const AVCodec* codec) {
  // The pictures held stay under kAheadBytes: at the largest frames fewer
  // of them give the order.
  constexpr int64_t kAheadBytes = int64_t{1} << 30;
  size_t pictures = ORDER_PICTURES;
  while (ahead_.size() < pictures && DecodeNext()) {
    if (ahead_.empty()) {
      const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(decoded_->format), decoded_->width,
                                                 decoded_->height, 1);
      // Set from the first picture's size: 8192x4320 in 8-bit 4:2:0 takes 53,084,160 bytes, so at
      // most 20 are held. At least two are asked for, because a stream that gives only one is
      // refused below as a still image.
      if (bytes > 0) pictures = static_cast<size_t>(std::clamp<int64_t>(kAheadBytes / bytes, 2, ORDER_PICTURES));
    }
    AvFramePtr picture(av_frame_alloc());
    if (!picture) throw std::bad_alloc();
    // Moves the picture out and leaves decoded_ blank for the next one.
    av_frame_move_ref(picture.get(), decoded_.get());
    ahead_.push_back(std::move(picture));
  }
  if (ahead_.empty()) Fail("its video stream has no pictures");
  // A second, so that a still image is told from a video.
  if (ahead_.size() == 1) Fail(std::string("a single picture (") + codec->name + "), not a video");
}

Interlace MediaReader::StreamOrder() {
  if (readAsFilm_) return Interlace::PROGRESSIVE;
  const auto named = [](bool top) { return std::string(top ? "top field first" : "bottom field first"); };
  const std::string pictures = std::to_string(ahead_.size());
  PictureOrders orders;
  for (const AvFramePtr& picture : ahead_) {
    // Only interlaced or repeating pictures have a say: for the others the order of the fields
    // makes no difference to what is shown.
    if (picture->interlaced_frame != 0 || picture->repeat_pict > 0) orders.Add(picture->top_field_first != 0);
  }
  const Interlace stated = StatedOrder(input_.format->streams[videoStream_]->codecpar->field_order);
  const Interlace order = OrderOfPictures(orders, stated);
  // firstTop is unset when no picture was added above.
  if (!orders.firstTop) {
    // Progressive pictures only: the order the codec parameters state, if
    // any (where the container states it, as for FFV1).
    const bool statesOrder = stated == Interlace::TOP_FIRST || stated == Interlace::BOTTOM_FIRST;
    orderSaid_ = statesOrder ? "states " + named(stated == Interlace::TOP_FIRST) + " (its first " + pictures +
                                   " pictures are flagged progressive)"
                             : "flags its first " + pictures + " pictures progressive";
    return order;
  }
  const bool topFirst = order == Interlace::TOP_FIRST;
  // Gives, for example, "flags top field first on 12 of its first 16 pictures", or "on each of"
  // when all agree.
  const int32_t agreeing = topFirst ? orders.top : orders.bottom;
  orderSaid_ = "flags " + named(topFirst) + " on " +
               (agreeing == static_cast<int32_t>(ahead_.size()) ? "each" : std::to_string(agreeing)) +
               " of its first " + pictures + " pictures";
  return order;
}

bool MediaReader::DecodeMore() {
  // Pictures decoded ahead go first, so that the stream keeps its order.
  if (!ahead_.empty()) {
    const AvFramePtr picture = std::move(ahead_.front());
    ahead_.pop_front();
    TakePicture(picture.get());
    return true;
  }
  if (!DecodeNext()) return false;
  TakePicture(decoded_.get());
  av_frame_unref(decoded_.get());
  return true;
}

// Leaves the next picture in decoded_, or returns false at the end. The decoder is asked first and
// fed only when it wants more, because one packet may give no picture or several.
bool MediaReader::DecodeNext() {
  AVFormatContext* format = input_.format.get();
  // Counts the pictures waiting in ahead_ too, so that an error during DecodeAhead names the right
  // one.
  const auto number = [this] { return std::to_string(picturesDecoded_ + static_cast<int64_t>(ahead_.size())); };
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), decoded_.get());
    if (received == 0) return true;
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) Fail("frame " + number() + ": cannot decode: " + AvErrorText(received));
    // While draining there is no more input to give, so a decoder that asks for some is finished.
    if (draining_) return false;
    const int read = av_read_frame(format, packet_.get());
    if (read < 0) {
      if (input_.io->LastError() != 0) Fail(std::string("cannot read: ") + std::strerror(input_.io->LastError()));
      // The end, or a damaged tail that the demuxer cannot read past.
      draining_ = true;
      // A null packet starts the draining: the pictures the decoder still holds come out on the
      // next rounds.
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index == videoStream_) {
      const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
      // The decoder keeps its own reference to the data, so the packet can be used again.
      av_packet_unref(packet_.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        Fail("frame " + number() + ": cannot decode: " + AvErrorText(sent));
      }
    } else {
      HandOn(packet_.get());
    }
  }
}

// Passes a packet of another stream to the sink, or keeps it until there is one, since such
// packets already turn up while the constructor decodes.
void MediaReader::HandOn(AVPacket* packet) {
  if (packetSink_) {
    packetSink_(*packet);
  } else if (options_.keepOtherStreams) {
    AvPacketPtr kept(av_packet_alloc());
    if (!kept) throw std::bad_alloc();
    av_packet_move_ref(kept.get(), packet);
    keptPackets_.push_back(std::move(kept));
  }
  // After the move above the packet is blank and this does nothing; otherwise it releases the
  // data, so a sink must take its own reference to keep it.
  av_packet_unref(packet);
}

void MediaReader::SetPacketSink(std::function<void(const AVPacket&)> sink) {
  packetSink_ = std::move(sink);
  // Kept packets go out oldest first, before any read later. An empty sink drops them.
  while (!keptPackets_.empty()) {
    if (packetSink_) packetSink_(*keptPackets_.front());
    keptPackets_.pop_front();
  }
}

bool MediaReader::ReadFrame(std::span<uint8_t> frame) {
  // One picture may complete no frame, so decoding goes on until a frame is ready or the stream
  // ends.
  while (ready_.empty() && !ended_) {
    if (DecodeMore()) continue;
    ended_ = true;
    if (fields_) {
      // The field left waiting becomes a last frame, with both parities from its own picture. Read
      // as film, nothing was pushed and nothing waits.
      if (const std::optional<FieldPair> last = fields_->Finish()) {
        const Picture picture = pictures_.at(last->first);
        ready_.push_back({picture.frame, picture.frame, picture.damaged, NextFrameTime()});
      }
    }
    pictures_.clear();
    // Under strict reading this can throw, before a last frame made just above is handed out.
    Ended();
  }
  if (ready_.empty()) return false;
  const ReadyFrame ready = std::move(ready_.front());
  ready_.pop_front();
  // Frame numbers only grow here, which keeps the list sorted for FrameList and for the binary
  // search in Damaged.
  if (ready.damaged) damagedFrames_.push_back(framesRead_);
  // Cleared first, so that a frame without a timestamp doesn't show the time of the one before.
  lastFrameTime_.reset();
  if (ready.time.timestamp) {
    // A field is half a frame of the stream's rate.
    const AVRational field = av_mul_q(av_inv_q({static_cast<int>(header_.rate.num), static_cast<int>(header_.rate.den)}),
                                      {1, 2});
    const AVRational ticks{1, static_cast<int>(TIME_TICKS)};
    // The picture's timestamp plus the fields shown since: at 30000/1001 fps a field lasts
    // 1001/60000 s, so field 2 adds 1001/30000 s.
    lastFrameTime_ = av_rescale_q(*ready.time.timestamp, details_.timeBase, ticks) +
                     av_rescale_q(ready.time.field, field, ticks);
  }
  // Rows of the parity shown first from `first`, the others from `second`.
  const int firstParity = header_.interlace == Interlace::BOTTOM_FIRST ? 1 : 0;
  const size_t sampleBytes = static_cast<size_t>(layout_.bytesPerSample);
  uint8_t* out = frame.data();
  for (int plane = 0; plane < layout_.planes; ++plane) {
    const int32_t width = plane == 0 ? header_.width : layout_.chromaWidth;
    const int32_t height = plane == 0 ? header_.height : layout_.chromaHeight;
    const size_t rowBytes = size_t(width) * sampleBytes;
    for (int32_t y = 0; y < height; ++y) {
      // Chroma rows alternate between the two pictures just as luma rows do.
      const AVFrame* from = y % 2 == firstParity ? ready.first.get() : ready.second.get();
      // FFmpeg's rows may be padded, so each is found by its linesize and copied without the
      // padding. The signed offset also allows a negative linesize.
      std::memcpy(out, from->data[plane] + ptrdiff_t(y) * from->linesize[plane], rowBytes);
      out += rowBytes;
    }
  }
  ++framesRead_;
  return true;
}

std::vector<std::string> MediaReader::NotesBefore() const {
  std::vector<std::string> notes;
  if (readAsFilm_) {
    notes.push_back("soft telecine throughout (every picture progressive, fields repeated by flags): its film frames "
                    "are written as they are, at " +
                    std::to_string(header_.rate.num) + "/" + std::to_string(header_.rate.den) + " fps");
  }
  if (convertedFrom_) notes.push_back("pixel format " + *convertedFrom_ + " converted to " + header_.colourSpace);
  return notes;
}

// Can be told only after reading, because the repeats are counted as the pictures are taken.
std::vector<std::string> MediaReader::NotesAfter() const {
  if (readAsFilm_ || picturesRepeating_ == 0) return {};
  return {"soft telecine: " + std::to_string(picturesRepeating_) + " of " + std::to_string(picturesDecoded_) +
          " pictures repeat a field; their fields were laid out as a player shows them"};
}

void MediaReader::Ended() {
  // Taken once the last picture is decoded, so errors from draining are included.
  libraryErrors_ = TakeLibraryErrors();
  // A stated duration (not one guessed from the bit rate) that the pictures
  // fall short of by more than a second: the file was cut.
  const AVFormatContext* format = input_.format.get();
  const AVStream* video = format->streams[videoStream_];
  if (format->duration > 0 && format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
      lastPictureEnd_ != AV_NOPTS_VALUE) {
    const double stated = static_cast<double>(format->duration) / AV_TIME_BASE;
    const double start = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE
                                                              : 0.0;
    // The container's start time is taken off, so that the end is measured from the start as the
    // duration is.
    const double end = static_cast<double>(lastPictureEnd_) * av_q2d(video->time_base) - start;
    // A file that states 60 s and ends at 48 s is 12 s short, about 300 frames at 25 fps.
    if (stated - end > 1.0) {
      char text[160];
      std::snprintf(text, sizeof text, "the file ends at %.2f s of the %.2f s it states: %.2f s (about %lld frames) missing",
                    end, stated, stated - end,
                    static_cast<long long>(std::llround((stated - end) * av_q2d({static_cast<int>(header_.rate.num),
                                                                                  static_cast<int>(header_.rate.den)}))));
      endsEarly_ = text;
    }
  }
  if (!options_.strict) return;
  // Called after the library errors and the early end are stored, since Warnings reads both. Only
  // the first warning goes into the failure.
  const std::vector<std::string> damage = Warnings();
  if (!damage.empty()) Fail(damage.front() + " (--strict)");
}

namespace {

// "3, 7-9, 12" and the count: the frames of a sorted list, runs joined.
std::string FrameList(const std::vector<int64_t>& frames) {
  std::string text;
  constexpr size_t kRunsShown = 8;
  size_t runs = 0;
  // Each round takes one run of consecutive numbers: 3, 7, 8, 9, 12 gives "3", then "7-9", then
  // "12".
  for (size_t at = 0; at < frames.size();) {
    size_t last = at;
    while (last + 1 < frames.size() && frames[last + 1] == frames[last] + 1) ++last;
    if (runs < kRunsShown) {
      if (runs > 0) text += ", ";
      text += std::to_string(frames[at]);
      if (last > at) text.append("-").append(std::to_string(frames[last]));
    }
    // Runs past the eighth are counted but not written, so ten runs end in "and 2 more", meaning
    // runs and not frames.
    ++runs;
    at = last + 1;
  }
  if (runs > kRunsShown) text += " and " + std::to_string(runs - kRunsShown) + " more";
  return text;
}

}  // namespace

// Complete only after the end of the stream, when Ended has filled in the library errors and the
// early end.
std::vector<std::string> MediaReader::Warnings() const {
  std::vector<std::string> warnings;
  if (!damagedFrames_.empty()) {
    warnings.push_back(std::string(damagedFrames_.size() == 1 ? "frame " : "frames ") + FrameList(damagedFrames_) +
                       " came from " + std::to_string(damagedPictures_) +
                       (damagedPictures_ == 1 ? " picture" : " pictures") +
                       " the decoder concealed or reported corrupt (the stream is damaged there)");
  }
  if (libraryErrors_.count > 0) {
    std::string said;
    for (const std::string& line : libraryErrors_.first) {
      if (!said.empty()) said += "; ";
      said += line;
    }
    // The errors counted beyond the few whose text was kept.
    const int64_t more = libraryErrors_.count - static_cast<int64_t>(libraryErrors_.first.size());
    warnings.push_back("FFmpeg's libraries reported " + std::to_string(libraryErrors_.count) +
                       (libraryErrors_.count == 1 ? " error" : " errors") + " reading it: " + said +
                       (more > 0 ? " and " + std::to_string(more) + " more" : ""));
  }
  if (!endsEarly_.empty()) warnings.push_back(endsEarly_);
  return warnings;
}

// Knows only frames that ReadFrame has given out; a later frame is answered with false.
bool MediaReader::Damaged(int64_t frame) const {
  return std::binary_search(damagedFrames_.begin(), damagedFrames_.end(), frame);
}
