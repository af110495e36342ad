/*
 * Encodes planar frames into a video stream and muxes them with the sound and subtitle packets
 * copied from the input. Begin has to come first: it opens the encoder, adds the output streams,
 * writes the header and then gives the reader a sink that calls CopyPacket. WriteFrame and Finish
 * feed Encode, and encoded and copied packets meet in Write, where a mutex lets one thread at a
 * time into the muxer. At a variable rate each WriteFrame uses up one time queued by
 * TimeNextFrame. Finish comes last, since it drains the encoder and writes the trailer.
 */
#include "command/media/media_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "command/errors/command_error.h"
#include "command/media/pixel_formats.h"

namespace {

// An encoder without a format list is taken to accept every format, so EncodedFormat searches the
// list only when there is one. The list ends at AV_PIX_FMT_NONE.
bool Takes(const AVCodec* codec, AVPixelFormat format) {
  if (codec->pix_fmts == nullptr) return true;
  for (const AVPixelFormat* each = codec->pix_fmts; *each != AV_PIX_FMT_NONE; ++each) {
    if (*each == format) return true;
  }
  return false;
}

// x264 is looked up by name because the H.264 codec id could bring another encoder. Every other
// name gives FFV1. The result is null where the libraries were built without the encoder.
const AVCodec* Encoder(const std::string& codec) {
  return codec == "x264" ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_FFV1);
}

}  // namespace

std::string EncodingRefusal(const std::string& container, const std::string& codec) {
  const AVCodec* encoder = Encoder(codec);
  if (encoder == nullptr) {
    return std::string("FFmpeg's libraries here have no ") +
           (codec == "x264" ? "x264 encoder (libx264)" : "FFV1 encoder");
  }
  const AVOutputFormat* muxer = av_guess_format(container.c_str(), nullptr, nullptr);
  if (muxer == nullptr) return "FFmpeg's libraries here have no " + container + " muxer";
  // The query answers 1 for yes, 0 for no and a negative code when the muxer cannot tell. Only a
  // clear yes passes, so a doubtful pairing is refused before any output is written.
  if (avformat_query_codec(muxer, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
    return container + " does not take " + encoder->name + " video (.mkv or .nut do)";
  }
  return {};
}

MediaWriter::MediaWriter(std::FILE* stream, std::string name, const MediaWriteSettings& settings, MediaReader* input)
    : name_(std::move(name)), settings_(settings), input_(input), io_(stream) {
  const AVOutputFormat* muxer = av_guess_format(settings_.container.c_str(), nullptr, nullptr);
  AVFormatContext* format = nullptr;
  // An unknown container leaves `muxer` null, and with no format or file name to go by the
  // allocation fails, which gives the message below.
  const int made = avformat_alloc_output_context2(&format, muxer, nullptr, nullptr);
  if (made < 0 || format == nullptr) Fail("no " + settings_.container + " muxer", made);
  format_.reset(format);
  // The muxer writes through io_, which is declared before format_ and so is destroyed after it.
  // The flag tells libavformat that the I/O context belongs to the caller.
  format_->pb = io_.Context();
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) throw std::bad_alloc();
}

MediaWriter::~MediaWriter() {
  // A run that fails before Finish still has its sink set. It captures `this`, so a packet read
  // later would call into a destroyed writer.
  if (input_ != nullptr) input_->SetPacketSink({});
  sws_freeContext(scaler_);
}

void MediaWriter::Fail(const std::string& what, int code) const {
  // An error met while writing to the stream goes before FFmpeg's code, which may only be its
  // consequence. An empty `what` drops out with its colon: "cannot write NAME: CAUSE".
  const int writeError = io_.LastError();
  std::string cause = writeError != 0 ? std::string(std::strerror(writeError)) : AvErrorText(code);
  throw IoError("cannot write " + name_ + ": " + what + (what.empty() ? "" : ": ") + cause);
}

// The pixel format the encoder takes for the frames' own, with the scaler
// and the frame that convert to it where the encoder takes another.
AVPixelFormat MediaWriter::EncodedFormat(const AVCodec* codec) {
  AVPixelFormat encoded = planesFormat_;
  if (Takes(codec, encoded)) return encoded;
  // Picks the listed format that loses least from planesFormat_; the 0 says that the source has no
  // alpha to keep.
  encoded = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, planesFormat_, 0, nullptr);
  // Both sizes are the same, so only the sample format and the chroma sampling change.
  scaler_ = sws_getContext(width_, height_, planesFormat_, width_, height_, encoded,
                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) {
    throw IoError(std::string("cannot write ") + name_ + ": " + codec->name + " takes no " +
                  av_get_pix_fmt_name(planesFormat_));
  }
  notes_.push_back(std::string(codec->name) + " takes no " + av_get_pix_fmt_name(planesFormat_) +
                   ": the video is encoded as " + av_get_pix_fmt_name(encoded));
  converted_.reset(av_frame_alloc());
  if (!converted_) throw std::bad_alloc();
  converted_->format = encoded;
  converted_->width = width_;
  converted_->height = height_;
  // The buffer is sized from the format, width and height, so they have to be set before this
  // call.
  if (av_frame_get_buffer(converted_.get(), 0) < 0) throw std::bad_alloc();
  return encoded;
}

// The encoder's picture: size, format, times, aspect, range and the
// input's colour description.
void MediaWriter::DescribePicture(AVCodecContext* c, const Y4mHeader& input, Fraction rate,
                                  AVPixelFormat encoded) const {
  c->width = width_;
  c->height = height_;
  c->pix_fmt = encoded;
  // At a constant rate one tick is one frame: 24000/1001 frames a second give a time base of
  // 1001/24000, and WriteFrame can use the frame's number as its time.
  c->time_base = settings_.variableRate ? AVRational{1, static_cast<int>(TIME_TICKS)}
                                        : AVRational{static_cast<int>(rate.den), static_cast<int>(rate.num)};
  // At a variable rate `rate` is the encoder's guide (x264's rate control
  // follows the times); the stream claims none.
  c->framerate = {static_cast<int>(rate.num), static_cast<int>(rate.den)};
  c->field_order = AV_FIELD_PROGRESSIVE;
  // 0 lets the encoder choose its number of threads.
  c->thread_count = 0;
  // An aspect that is missing or has a zero part leaves the encoder's ratio at its default, which
  // means unknown.
  if (input.aspect && input.aspect->num > 0 && input.aspect->den > 0) {
    av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den, input.aspect->num, input.aspect->den,
              INT32_MAX);
  }
  c->color_range = input.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  if (input_ != nullptr) {
    const VideoDetails& details = input_->Details();
    c->color_primaries = details.primaries;
    c->color_trc = details.transfer;
    c->colorspace = details.matrix;
    c->chroma_sample_location = details.chromaLocation;
  }
  // Such containers keep the encoder's headers once, in the stream's description, instead of in
  // the packets. The encoder has to know this before it is opened.
  if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// The video stream in the output, as the opened encoder describes it.
void MediaWriter::AddVideoStream() {
  const AVCodecContext* c = encoder_.get();
  video_ = avformat_new_stream(format_.get(), nullptr);
  if (video_ == nullptr) throw std::bad_alloc();
  // This needs the opened encoder, because the headers it copies are made by avcodec_open2.
  const int copied = avcodec_parameters_from_context(video_->codecpar, c);
  if (copied < 0) Fail("", copied);
  // Only a wish: avformat_write_header may choose another time base, which is why Encode rescales
  // to video_->time_base.
  video_->time_base = c->time_base;
  if (!settings_.variableRate) {
    video_->avg_frame_rate = c->framerate;
    video_->r_frame_rate = c->framerate;
  }
  video_->sample_aspect_ratio = c->sample_aspect_ratio;
}

void MediaWriter::OpenEncoder(const Y4mHeader& input, Fraction rate) {
  const bool x264 = settings_.codec == "x264";
  const std::string refusal = EncodingRefusal(settings_.container, settings_.codec);
  if (!refusal.empty()) throw IoError("cannot write " + name_ + ": " + refusal);
  // Not null here, since EncodingRefusal has already answered for a missing encoder.
  const AVCodec* codec = Encoder(settings_.codec);
  width_ = input.width;
  height_ = input.height;
  layout_ = PlaneLayoutOf(input);
  planesFormat_ = PixelFormatOf({input.layout, input.depth});
  if (planesFormat_ == AV_PIX_FMT_NONE) {
    throw IoError("cannot write " + name_ + ": " + std::to_string(input.depth) +
                  "-bit video cannot be encoded (write .y4m)");
  }
  const AVPixelFormat encoded = EncodedFormat(codec);

  encoder_.reset(avcodec_alloc_context3(codec));
  if (!encoder_) throw std::bad_alloc();
  AVCodecContext* c = encoder_.get();
  DescribePicture(c, input, rate, encoded);
  AVDictionary* options = nullptr;
  if (x264) {
    av_dict_set(&options, "preset", settings_.preset.c_str(), 0);
    av_dict_set(&options, "crf", std::to_string(settings_.crf).c_str(), 0);
  } else {
    // Level 3 selects the FFV1 version that codes a frame in slices, and slicecrc gives each slice
    // a checksum, so that damage can be found when decoding.
    c->level = 3;
    av_dict_set(&options, "slicecrc", "1", 0);
  }
  const int opened = avcodec_open2(c, codec, &options);
  // avcodec_open2 leaves the options it did not use in the dictionary. It is freed before the
  // check because Fail throws.
  av_dict_free(&options);
  if (opened < 0) Fail(std::string("cannot open the ") + codec->name + " encoder", opened);
  AddVideoStream();
}

void MediaWriter::AddCopiedStreams() {
  if (input_ == nullptr || !settings_.copyOtherStreams) return;
  AVFormatContext* in = input_->Format();
  // Maps input streams to output streams. With video at 0, sound at 1, a refused subtitle at 2 and
  // sound at 3, it becomes {-1, 1, -1, 2}, as the encoded video already holds output stream 0.
  copiedStream_.assign(in->nb_streams, -1);
  timelines_.assign(in->nb_streams, {});
  for (unsigned index = 0; index < in->nb_streams; ++index) {
    const AVStream* from = in->streams[index];
    const AVMediaType type = from->codecpar->codec_type;
    if (static_cast<int>(index) == input_->VideoStreamIndex()) continue;
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) continue;
    const char* codecName = avcodec_get_name(from->codecpar->codec_id);
    const std::string kind = type == AVMEDIA_TYPE_AUDIO ? "sound" : "subtitle";
    if (from->codecpar->codec_id == AV_CODEC_ID_NONE ||
        avformat_query_codec(format_->oformat, from->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
      notes_.push_back(kind + " stream " + std::to_string(index) + " (" + codecName + ") left out: " +
                       settings_.container + " does not take it");
      continue;
    }
    AVStream* to = avformat_new_stream(format_.get(), nullptr);
    if (to == nullptr) throw std::bad_alloc();
    const int copied = avcodec_parameters_copy(to->codecpar, from->codecpar);
    if (copied < 0) Fail("", copied);
    // The input container's tag may mean nothing in this one; 0 lets the muxer choose its own.
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    to->disposition = from->disposition;
    av_dict_copy(&to->metadata, from->metadata, 0);
    copiedStream_[index] = to->index;
  }
}

void MediaWriter::Begin(const Y4mHeader& input, Fraction rate) {
  OpenEncoder(input, rate);
  AddCopiedStreams();
  // The header fixes the set of streams and their time bases, so every stream is added before it
  // and the offsets are worked out after it.
  const int written = avformat_write_header(format_.get(), nullptr);
  if (written < 0) Fail("", written);
  headerWritten_ = true;
  // Without a reader both shifts stay 0 and nothing is copied.
  if (input_ != nullptr) {
    const VideoDetails& details = input_->Details();
    // The output starts at 0: every stream moves by the input's start (a
    // broadcast capture's clock may stand at hours), each keeping its place
    // against the others.
    const int64_t start = input_->Format()->start_time;
    startShift_ = start != AV_NOPTS_VALUE ? start : 0;
    // An input that starts at 3600 s with its first picture at 3600.5 s gives 0.5 s, or 500 in a
    // time base of 1/1000. The picture keeps its half second against the sound.
    videoOffset_ = av_rescale_q(details.firstTimestamp, details.timeBase, video_->time_base) -
                   av_rescale_q(startShift_, AV_TIME_BASE_Q, video_->time_base);
    // A segment's frames at the input's frame rate from its first picture.
    const auto inputTime = [&](int64_t frames) {
      return av_rescale(frames, AV_TIME_BASE * input.rate.den, input.rate.num);
    };
    // Without a usable rate the bounds keep their defaults, which CopyPacket reads as no segment
    // at all.
    if (input.rate.num > 0 && input.rate.den > 0) {
      segmentStart_ = inputTime(settings_.segmentFirst);
      if (settings_.segmentFrames) segmentEnd_ = inputTime(settings_.segmentFirst + *settings_.segmentFrames);
    }
    // Set last, because CopyPacket needs the written header, the final time bases and the shifts
    // above.
    if (settings_.copyOtherStreams) input_->SetPacketSink([this](const AVPacket& packet) { CopyPacket(packet); });
  }
}

void MediaWriter::Write(AVPacket* packet) {
  std::lock_guard lock(muxing_);
  // The muxer holds packets back to order them by time across the streams. It takes over the
  // packet's reference and leaves the packet blank, so packet_ can be filled again.
  const int written = av_interleaved_write_frame(format_.get(), packet);
  if (written < 0) Fail("", written);
}

// Works in the input stream's time base through three steps, joining restarted timestamps, cutting
// to the segment and taking off the input's start, and rescales to the output's time base only at
// the end.
void MediaWriter::CopyPacket(const AVPacket& packet) {
  // A demuxer may find further streams while reading; those lie past the end of the map and are
  // left out.
  if (packet.stream_index < 0 || packet.stream_index >= static_cast<int>(copiedStream_.size())) return;
  const int to = copiedStream_[packet.stream_index];
  if (to < 0) return;
  // The clone shares the payload but has its own timestamps, so the reader's packet stays as it
  // was.
  AvPacketPtr copy(av_packet_clone(&packet));
  if (!copy) throw std::bad_alloc();
  const AVRational timeBase = input_->Format()->streams[packet.stream_index]->time_base;
  Timeline& timeline = timelines_[packet.stream_index];
  if (copy->dts != AV_NOPTS_VALUE || copy->pts != AV_NOPTS_VALUE) {
    const int64_t dts = (copy->dts != AV_NOPTS_VALUE ? copy->dts : copy->pts) + timeline.offset;
    const int64_t second = av_rescale_q(1, {1, 1}, timeBase);
    const bool jumps = (input_->Format()->iformat->flags & AVFMT_TS_DISCONT) != 0;
    // Back past the packet before, or (where the format's clock may jump)
    // ahead by more than ten seconds: the timestamps started again.
    if (timeline.nextDts != AV_NOPTS_VALUE &&
        (dts < timeline.lastDts || (jumps && dts > timeline.nextDts + 10 * second))) {
      // `dts` already includes the old offset, so the difference is added to it. In 1/90000 ticks,
      // with nextDts at 900000 and a packet back at 0, the offset grows by 900000 and the packet
      // lands at 900000.
      timeline.offset += timeline.nextDts - dts;
      ++timestampsJoined_;
    }
    if (copy->dts != AV_NOPTS_VALUE) copy->dts += timeline.offset;
    if (copy->pts != AV_NOPTS_VALUE) copy->pts += timeline.offset;
    timeline.lastDts = copy->dts != AV_NOPTS_VALUE ? copy->dts : copy->pts;
    // A packet without a duration counts as one tick, so the next expected time still moves
    // forward.
    timeline.nextDts = timeline.lastDts + std::max<int64_t>(copy->duration, 1);
  }
  if (segmentStart_ > 0 || segmentEnd_ != INT64_MAX) {
    // Only the segment's time, moved to start with its first frame.
    const int64_t at = copy->pts != AV_NOPTS_VALUE ? copy->pts : copy->dts;
    if (at == AV_NOPTS_VALUE) return;
    const int64_t first = av_rescale_q(input_->Details().firstTimestamp, input_->Details().timeBase, timeBase);
    const int64_t start = av_rescale_q(segmentStart_, AV_TIME_BASE_Q, timeBase);
    const int64_t end = segmentEnd_ == INT64_MAX ? INT64_MAX : av_rescale_q(segmentEnd_, AV_TIME_BASE_Q, timeBase);
    // A packet is kept if any part of it falls in the segment. For 10 s to 20 s and packets of
    // 0.03 s, one at 9.96 s is left out, one at 9.99 s is kept and starts 0.01 s early, and one at
    // 20 s is left out.
    if (at - first + std::max<int64_t>(copy->duration, 0) <= start || at - first >= end) return;
    if (copy->dts != AV_NOPTS_VALUE) copy->dts -= start;
    if (copy->pts != AV_NOPTS_VALUE) copy->pts -= start;
  }
  // The same start that videoOffset_ takes off the video, so both keep their distance.
  const int64_t shift = av_rescale_q(startShift_, AV_TIME_BASE_Q, timeBase);
  if (copy->dts != AV_NOPTS_VALUE) copy->dts -= shift;
  if (copy->pts != AV_NOPTS_VALUE) copy->pts -= shift;
  av_packet_rescale_ts(copy.get(), timeBase, format_->streams[to]->time_base);
  copy->stream_index = to;
  // The byte position in the input says nothing about the output; -1 means unknown.
  copy->pos = -1;
  Write(copy.get());
}

// A null frame tells the encoder that no more will come, and the loop then empties it. After a
// normal frame the loop takes whatever is ready, so that the next send finds room.
void MediaWriter::Encode(AVFrame* frame) {
  const int sent = avcodec_send_frame(encoder_.get(), frame);
  if (sent < 0) Fail("cannot encode", sent);
  for (;;) {
    const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    if (received < 0) Fail("cannot encode", received);
    if (settings_.variableRate) {
      std::lock_guard lock(timing_);
      // Packets may come out in another order than the frames went in, so the duration is found by
      // the frame's time. This has to precede the rescaling, as the keys are in the encoder's time
      // base.
      const auto duration = durations_.find(packet_->pts);
      if (duration != durations_.end()) {
        packet_->duration = duration->second;
        durations_.erase(duration);
      }
    }
    av_packet_rescale_ts(packet_.get(), encoder_->time_base, video_->time_base);
    // videoOffset_ is in the stream's time base, so it is added after the rescaling.
    if (packet_->pts != AV_NOPTS_VALUE) packet_->pts += videoOffset_;
    if (packet_->dts != AV_NOPTS_VALUE) packet_->dts += videoOffset_;
    packet_->stream_index = video_->index;
    Write(packet_.get());
  }
}

// `frame` holds the planes one after another without padding, luma first, in the layout of the
// header given to Begin.
void MediaWriter::WriteFrame(std::span<const uint8_t> frame) {
  AVFrame* planes = frame_.get();
  planes->format = planesFormat_;
  planes->width = width_;
  planes->height = height_;
  const size_t sampleBytes = static_cast<size_t>(layout_.bytesPerSample);
  // The frame's planes as they lie, not copied: the encoder takes a copy of
  // a frame it does not own.
  auto* data = const_cast<uint8_t*>(frame.data());
  planes->data[0] = data;
  planes->linesize[0] = static_cast<int>(size_t(width_) * sampleBytes);
  for (int plane = 1; plane < 3; ++plane) {
    // For 8-bit 4:2:0 at 720x480 the chroma planes start at 345600 and 432000, with lines of 360
    // bytes. Gray has no such planes.
    planes->data[plane] = layout_.planes == 3 ? data + layout_.lumaBytes + (plane - 1) * layout_.chromaBytes : nullptr;
    planes->linesize[plane] = layout_.planes == 3 ? static_cast<int>(size_t(layout_.chromaWidth) * sampleBytes) : 0;
  }
  AVFrame* sent = planes;
  if (scaler_ != nullptr) {
    // The encoder may still hold the picture sent before; this gives the frame a new buffer in
    // that case instead of overwriting it.
    if (av_frame_make_writable(converted_.get()) < 0) throw std::bad_alloc();
    sws_scale(scaler_, planes->data, planes->linesize, 0, height_, converted_->data, converted_->linesize);
    sent = converted_.get();
  }
  sent->pts = framesWritten_;
  if (settings_.variableRate) {
    std::lock_guard lock(timing_);
    if (times_.empty()) throw IoError("cannot write " + name_ + ": a frame came without its time");
    sent->pts = times_.front().first;
    durations_[sent->pts] = times_.front().second;
    times_.pop_front();
  }
  sent->sample_aspect_ratio = encoder_->sample_aspect_ratio;
  sent->color_range = encoder_->color_range;
  Encode(sent);
  // The planes belong to the caller, so no pointer to them is kept past this call.
  for (int plane = 0; plane < 3; ++plane) planes->data[plane] = nullptr;
  ++framesWritten_;
}

// To be called before the WriteFrame it belongs to, in frame order. Times are queued, so they may
// run ahead of the frames.
void MediaWriter::TimeNextFrame(int64_t time, int64_t duration) {
  if (!settings_.variableRate) return;
  std::lock_guard lock(timing_);
  times_.emplace_back(time, duration);
}

void MediaWriter::Finish() {
  Encode(nullptr);
  if (input_ != nullptr) input_->SetPacketSink({});
  // Locked only after Encode, whose Write takes the same mutex; std::mutex cannot be locked twice
  // by one thread.
  std::lock_guard lock(muxing_);
  if (timestampsJoined_ > 0) {
    notes_.push_back("the timestamps of the input's copied streams started again (" +
                     std::to_string(timestampsJoined_) + (timestampsJoined_ == 1 ? " time" : " times") +
                     "); the packets after were moved to follow on");
  }
  // The trailer also writes out the packets that the muxer still holds for ordering.
  const int ended = av_write_trailer(format_.get());
  if (ended < 0) Fail("", ended);
  // Pushes out the last buffered bytes, so that an error in writing them shows in the check below.
  avio_flush(format_->pb);
  if (format_->pb->error < 0) Fail("", format_->pb->error);
}
