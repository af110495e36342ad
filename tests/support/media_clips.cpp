/*
 * Makes small media files with FFmpeg and reads files back as packed pictures or per-stream
 * figures. Each writer opens a Muxer, then an encoder set up to suit it, adds its streams, and
 * only then calls Start, because the header describes every stream. Frames go through Encode,
 * which hands each packet to a callback that sets its timestamps and stream index before
 * Muxer::Write; End then writes the trailer. The encoder is flushed at the end of its pictures or
 * tone, so each one serves a single run. Errors found by Check are thrown as std::runtime_error.
 */
#include "tests/support/media_clips.h"

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
}

#include "command/media/media_io.h"

namespace fs = std::filesystem;

namespace {

// FFmpeg reports errors as negative codes, so zero and positive results, such as a stream index,
// pass.
void Check(int code, const char* what) {
  if (code < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

using Codec = std::unique_ptr<AVCodecContext, AvCodecCloser>;
using Frame = AvFramePtr;
using Packet = AvPacketPtr;

// An output file being muxed.
class Muxer {
 public:
  // With a null format FFmpeg picks the container from the path's extension. The log level set
  // here holds for the whole process, not just this muxer.
  Muxer(const fs::path& path, const char* format) {
    av_log_set_level(AV_LOG_QUIET);
    Check(avformat_alloc_output_context2(&context_, nullptr, format, path.c_str()), "muxer");
    Check(avio_open(&context_->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
  }
  // The I/O context is closed first, since freeing the format context does not close it. No
  // trailer is written here, so a writer has to call End itself.
  ~Muxer() {
    if (context_ != nullptr) avio_closep(&context_->pb);
    avformat_free_context(context_);
  }
  AVFormatContext* Context() const { return context_; }
  // Containers such as Matroska keep the codec's headers in their own header. The encoder must be
  // told so before it is opened, which is why the muxer is made first.
  bool GlobalHeader() const { return (context_->oformat->flags & AVFMT_GLOBALHEADER) != 0; }
  // The codec must already be open, as its parameters, including any extradata, are copied here.
  // The time base is only a request: writing the header may replace it, so packets are rescaled to
  // stream->time_base after Start. The stream belongs to the format context.
  AVStream* Add(const AVCodecContext* codec, AVRational timeBase) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    Check(avcodec_parameters_from_context(stream->codecpar, codec), "stream");
    stream->time_base = timeBase;
    return stream;
  }
  void Start() { Check(avformat_write_header(context_, nullptr), "header"); }
  // Takes over the packet's reference and leaves it blank, so the unref that follows in Encode
  // does no harm. Packets may be held back to be put in order across streams.
  void Write(AVPacket* packet) { Check(av_interleaved_write_frame(context_, packet), "write"); }
  void End() { Check(av_write_trailer(context_), "trailer"); }

 private:
  AVFormatContext* context_ = nullptr;
};

// Runs setUp between allocation and opening, because avcodec_open2 reads the fields it fills in.
// Options the encoder recognises are taken out of the dictionary; the caller still frees what is
// left.
Codec OpenEncoder(const AVCodec* codec, const std::function<void(AVCodecContext*)>& setUp, AVDictionary** options) {
  if (codec == nullptr) throw std::runtime_error("no such encoder");
  Codec context(avcodec_alloc_context3(codec));
  setUp(context.get());
  Check(avcodec_open2(context.get(), codec, options), "encoder");
  return context;
}

Frame PictureFrame(const RawVideo& video, size_t index) {
  Frame frame(av_frame_alloc());
  frame->format = video.format;
  frame->width = video.width;
  frame->height = video.height;
  Check(av_frame_get_buffer(frame.get(), 0), "frame");
  uint8_t* planes[4];
  int lines[4];
  // Alignment 1 means the source rows lie packed with no padding, while the frame's own rows may
  // be padded. The pointers only refer into the video's bytes, and av_image_copy moves the rows
  // between the two strides.
  Check(av_image_fill_arrays(planes, lines, video.frames[index].data(), video.format, video.width, video.height, 1),
        "planes");
  av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), lines, video.format, video.width,
                video.height);
  return frame;
}

// Sends a frame (null: the end) and hands on every packet that comes out.
void Encode(AVCodecContext* codec, AVFrame* frame, const std::function<void(AVPacket*)>& take) {
  // Since every waiting packet is drained after each send, the encoder has room for the next
  // frame.
  Check(avcodec_send_frame(codec, frame), "send");
  Packet packet(av_packet_alloc());
  for (;;) {
    const int got = avcodec_receive_packet(codec, packet.get());
    // EAGAIN means the encoder wants another frame first; EOF comes once the null frame has
    // flushed it.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    Check(got, "receive");
    take(packet.get());
    av_packet_unref(packet.get());
  }
}

// Encodes every picture of `video`, numbered from `firstPts` (interlaced,
// top field first where asked, but for the first `bottomFirst`), then the
// end, handing on every packet.
void EncodePictures(AVCodecContext* codec, const RawVideo& video, int64_t firstPts, bool interlaced,
                    const std::function<void(AVPacket*)>& take, size_t bottomFirst = 0) {
  for (size_t n = 0; n < video.frames.size(); ++n) {
    Frame frame = PictureFrame(video, n);
    frame->pts = static_cast<int64_t>(n) + firstPts;
    if (interlaced) {
      frame->interlaced_frame = 1;
      // With bottomFirst 2, pictures 0 and 1 are flagged bottom first and the rest top first.
      frame->top_field_first = n >= bottomFirst ? 1 : 0;
    }
    Encode(codec, frame.get(), take);
  }
  // Encoders may hold pictures back, and without this flush the last ones would be missing from
  // the file.
  Encode(codec, nullptr, take);
}

// An AAC (or MP2) encoder for a tone into `muxer`.
Codec SoundEncoder(const Muxer& muxer, AVCodecID codec = AV_CODEC_ID_AAC) {
  return OpenEncoder(avcodec_find_encoder(codec), [&](AVCodecContext* c) {
    // AAC takes planar floats and MP2 interleaved 16-bit samples; WriteTone fills its frames by
    // this same choice.
    c->sample_fmt = codec == AV_CODEC_ID_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    c->sample_rate = 48000;
    av_channel_layout_default(&c->ch_layout, 2);
    c->bit_rate = 96000;
    c->time_base = {1, 48000};
    if (muxer.GlobalHeader()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }, nullptr);
}

// Writes whole encoder frames until the length is reached, so the tone can run slightly over: one
// second is 48000 samples, which takes 47 AAC frames of 1024, or 48128 samples. The frame size is
// known only once the codec is open.
void WriteTone(Muxer& muxer, AVCodecContext* codec, AVStream* stream, double seconds) {
  const int64_t samples = std::llround(seconds * codec->sample_rate);
  int64_t done = 0;
  while (done < samples) {
    Frame frame(av_frame_alloc());
    frame->format = codec->sample_fmt;
    frame->nb_samples = codec->frame_size;
    frame->sample_rate = codec->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    Check(av_frame_get_buffer(frame.get(), 0), "sound frame");
    const int channels = codec->ch_layout.nb_channels;
    for (int n = 0; n < frame->nb_samples; ++n) {
      // The phase comes from the sample's place in the whole tone, so the wave runs on unbroken
      // across frames.
      const double value = 0.2 * std::sin(2 * M_PI * 440.0 * static_cast<double>(done + n) / 48000.0);
      for (int channel = 0; channel < channels; ++channel) {
        if (codec->sample_fmt == AV_SAMPLE_FMT_FLTP) {
          reinterpret_cast<float*>(frame->data[channel])[n] = static_cast<float>(value);
        } else {
          // All channels share plane 0: in stereo, sample 5 of channel 1 is at index 11.
          reinterpret_cast<int16_t*>(frame->data[0])[n * channels + channel] = static_cast<int16_t>(value * 32767);
        }
      }
    }
    // The encoder's time base is 1/48000, so a timestamp is simply the count of samples before the
    // frame.
    frame->pts = done;
    done += frame->nb_samples;
    Encode(codec, frame.get(), [&](AVPacket* packet) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      muxer.Write(packet);
    });
  }
  Encode(codec, nullptr, [&](AVPacket* packet) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    muxer.Write(packet);
  });
}

// Writes the flags of `shown` into the picture coding extension of an
// MPEG-2 picture's packet.
void SetShownAs(AVPacket* packet, const ShownAs& shown) {
  // The bytes may be shared with other references. This copies them if so, and can move them, so
  // the data pointer is taken afterwards.
  Check(av_packet_make_writable(packet), "writable");
  uint8_t* data = packet->data;
  // The flags reach as far as data[at + 8], so the search stops while that byte is still inside
  // the packet.
  for (int at = 0; at + 8 < packet->size; ++at) {
    // Other MPEG-2 extensions begin with the same four bytes; the upper half of the next byte
    // tells this one apart.
    if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == 0xB5 && (data[at + 4] >> 4) == 8) {
      uint8_t* bytes = data + at + 4;
      // Only the bits for top field first, repeat first field and the 4:2:0 chroma type are
      // cleared and set; the rest describe how the picture was coded and must stay. A repeated,
      // progressive picture with the top field first sets all three, 0x83. The chroma type follows
      // the progressive flag, which itself sits in the next byte.
      bytes[3] = static_cast<uint8_t>((bytes[3] & ~0x83) | (shown.topFieldFirst ? 0x80 : 0) |
                                      (shown.repeatFirstField ? 0x02 : 0) | (shown.progressive ? 0x01 : 0));
      bytes[4] = static_cast<uint8_t>((bytes[4] & ~0x80) | (shown.progressive ? 0x80 : 0));
      return;
    }
  }
  throw std::runtime_error("no picture coding extension");
}

}  // namespace

void WriteMpeg2(const fs::path& path, const RawVideo& pictures, const std::vector<ShownAs>& shown, bool withSound) {
  Muxer muxer(path, "mpeg");
  Codec codec = OpenEncoder(avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO), [&](AVCodecContext* c) {
    c->width = pictures.width;
    c->height = pictures.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1001, 30000};
    c->framerate = {30000, 1001};
    // Without B-frames, packets come out in display order. The callback below relies on this when
    // it counts pictures to find their flags and gives pts and dts the same value.
    c->max_b_frames = 0;
    c->gop_size = 12;
    // Codes at a fixed quantizer, set by global_quality, instead of aiming at a bit rate.
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME | AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 2;
  }, nullptr);
  // One field of 30000/1001 video.
  AVStream* stream = muxer.Add(codec.get(), {1001, 60000});
  Codec sound;
  AVStream* soundStream = nullptr;
  if (withSound) {
    sound = SoundEncoder(muxer, AV_CODEC_ID_MP2);
    soundStream = muxer.Add(sound.get(), {1, 90000});
  }
  muxer.Start();
  int64_t picture = 0, fields = 0;
  const auto take = [&](AVPacket* packet) {
    // A list shorter than the pictures makes at() throw; surplus entries are ignored.
    const ShownAs& as = shown.at(static_cast<size_t>(picture++));
    SetShownAs(packet, as);
    // Replaces the encoder's even timestamps with the number of fields shown so far. Four film
    // pictures showing 3, 2, 3 and 2 fields start at fields 0, 3, 5 and 8 and fill 10, the time of
    // five video frames.
    packet->pts = packet->dts = av_rescale_q(fields, {1001, 60000}, stream->time_base);
    const int64_t shownFields = as.repeatFirstField ? 3 : 2;
    packet->duration = av_rescale_q(shownFields, {1001, 60000}, stream->time_base);
    fields += shownFields;
    packet->stream_index = stream->index;
    muxer.Write(packet);
  };
  EncodePictures(codec.get(), pictures, 0, true, take);
  // Comes after the pictures because the callback has only now summed the fields that give the
  // tone's length: 10 fields last about 0.167 seconds.
  if (withSound) WriteTone(muxer, sound.get(), soundStream, static_cast<double>(fields) * 1001.0 / 60000.0);
  muxer.End();
}

void WriteInterlacedH264(const fs::path& path, const RawVideo& video, int32_t firstFrameTime, bool withSound,
                         int32_t bottomFirst) {
  Muxer muxer(path, "matroska");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "veryfast", 0);
  av_dict_set(&options, "crf", "12", 0);
  av_dict_set(&options, "x264-params", "tff=1", 0);
  // Each picture coded as it comes, so that it keeps its own flags (with a
  // lookahead, a change of order applies to the pictures still held).
  if (bottomFirst > 0) av_dict_set(&options, "tune", "zerolatency", 0);
  Codec codec = OpenEncoder(avcodec_find_encoder_by_name("libx264"), [&](AVCodecContext* c) {
    c->width = video.width;
    c->height = video.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1001, 30000};
    c->framerate = {30000, 1001};
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    c->field_order = AV_FIELD_TT;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->thread_count = 1;
    if (muxer.GlobalHeader()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }, &options);
  // Frees the entries the encoder did not take.
  av_dict_free(&options);
  // In milliseconds a frame lasts about 33.37, so frames 1, 2 and 3 land on 33, 67 and 100.
  AVStream* stream = muxer.Add(codec.get(), {1, 1000});
  Codec sound;
  AVStream *soundStream = nullptr, *subtitles = nullptr;
  if (withSound) {
    sound = SoundEncoder(muxer);
    soundStream = muxer.Add(sound.get(), {1, 1000});
    // No encoder is needed for the subtitles: their packets carry plain text, so the stream's
    // parameters are filled in by hand.
    subtitles = avformat_new_stream(muxer.Context(), nullptr);
    subtitles->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    subtitles->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    subtitles->time_base = {1, 1000};
  }
  muxer.Start();
  if (withSound) {
    // Two lines, half a second each.
    int64_t at = 100;
    // The lines show from 100 to 600 ms and from 1000 to 1500 ms.
    for (const std::string text : {"Film", "Sound"}) {
      Packet packet(av_packet_alloc());
      Check(av_new_packet(packet.get(), static_cast<int>(text.size())), "subtitle");
      std::copy(text.begin(), text.end(), packet->data);
      packet->pts = packet->dts = av_rescale_q(at, {1, 1000}, subtitles->time_base);
      packet->duration = av_rescale_q(500, {1, 1000}, subtitles->time_base);
      packet->stream_index = subtitles->index;
      muxer.Write(packet.get());
      at += 900;
    }
  }
  const auto take = [&](AVPacket* packet) {
    // Keeps the encoder's own pts and dts, which can differ where pictures are reordered, and only
    // changes their unit.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    muxer.Write(packet);
  };
  // A firstFrameTime of 2 numbers the pictures 2, 3, 4 and so on. The tone still counts from 0,
  // and its length comes from the number of frames alone.
  EncodePictures(codec.get(), video, firstFrameTime, true, take, static_cast<size_t>(bottomFirst));
  if (withSound) WriteTone(muxer, sound.get(), soundStream, video.frames.size() * 1001.0 / 30000.0);
  muxer.End();
}

namespace {

// The frames coded one by one by `codecId`, in the extension's container,
// which states `order`.
void WriteCoded(const fs::path& path, const RawVideo& video, AVRational rate, AVCodecID codecId, AVFieldOrder order) {
  Muxer muxer(path, nullptr);
  Codec codec = OpenEncoder(avcodec_find_encoder(codecId), [&](AVCodecContext* c) {
    c->width = video.width;
    c->height = video.height;
    c->pix_fmt = video.format;
    // One tick is one frame, which fits the plain picture numbers that EncodePictures gives as
    // timestamps.
    c->time_base = av_inv_q(rate);
    c->framerate = rate;
    // Muxer::Add copies this order into the stream's parameters. The frames themselves are not
    // flagged as interlaced.
    c->field_order = order;
    if (muxer.GlobalHeader()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }, nullptr);
  AVStream* stream = muxer.Add(codec.get(), av_inv_q(rate));
  muxer.Start();
  const auto take = [&](AVPacket* packet) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    muxer.Write(packet);
  };
  EncodePictures(codec.get(), video, 0, false, take);
  muxer.End();
}

}  // namespace

void WriteFfv1(const fs::path& path, const RawVideo& video, AVRational rate) {
  // States top field first for any input.
  WriteCoded(path, video, rate, AV_CODEC_ID_FFV1, AV_FIELD_TT);
}

void WriteMpeg4(const fs::path& path, const RawVideo& video, AVFieldOrder order) {
  WriteCoded(path, video, {30000, 1001}, AV_CODEC_ID_MPEG4, order);
}

void WriteRawNut(const fs::path& path, const RawVideo& video, int32_t shortFrame) {
  Muxer muxer(path, "nut");
  Codec codec = OpenEncoder(avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO), [&](AVCodecContext* c) {
    c->width = video.width;
    c->height = video.height;
    c->pix_fmt = video.format;
    c->time_base = {1001, 30000};
    c->framerate = {30000, 1001};
  }, nullptr);
  AVStream* stream = muxer.Add(codec.get(), {1001, 30000});
  muxer.Start();
  int64_t index = 0;
  const auto take = [&](AVPacket* packet) {
    // Raw video gives one packet per frame, so the count is the frame's number. It starts at 0, so
    // the default of -1 cuts nothing. A 720x480 4:2:0 frame of 518400 bytes would keep 259200.
    if (index++ == shortFrame) av_shrink_packet(packet, packet->size / 2);
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    muxer.Write(packet);
  };
  EncodePictures(codec.get(), video, 0, false, take);
  muxer.End();
}

void WriteSoundOnly(const fs::path& path, double seconds) {
  Muxer muxer(path, "matroska");
  Codec sound = SoundEncoder(muxer);
  AVStream* stream = muxer.Add(sound.get(), {1, 1000});
  muxer.Start();
  WriteTone(muxer, sound.get(), stream, seconds);
  muxer.End();
}

RawVideo DecodeVideo(const fs::path& path) {
  AVFormatContext* format = nullptr;
  Check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open");
  // Takes ownership only after a successful open, since avformat_open_input frees the context
  // itself when it fails.
  const std::unique_ptr<AVFormatContext, AvFormatInputCloser> closer(format);
  Check(avformat_find_stream_info(format, nullptr), "stream info");
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  Check(index, "video stream");
  Codec codec(avcodec_alloc_context3(decoder));
  Check(avcodec_parameters_to_context(codec.get(), format->streams[index]->codecpar), "parameters");
  codec->thread_count = 1;
  Check(avcodec_open2(codec.get(), decoder, nullptr), "decoder");
  RawVideo video;
  Frame frame(av_frame_alloc());
  Packet packet(av_packet_alloc());
  // Empties the decoder of finished pictures. The size and format are stored anew with each one,
  // so the result carries those of the last picture.
  const auto drain = [&] {
    while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
      video.width = frame->width;
      video.height = frame->height;
      video.format = static_cast<AVPixelFormat>(frame->format);
      const int bytes = av_image_get_buffer_size(video.format, video.width, video.height, 1);
      std::vector<uint8_t> planes(static_cast<size_t>(bytes));
      // Alignment 1 drops the row padding, giving the same packed layout that PictureFrame reads,
      // so decoded video can be passed straight to a writer.
      Check(av_image_copy_to_buffer(planes.data(), bytes, frame->data, frame->linesize, video.format, video.width,
                                    video.height, 1),
            "copy");
      video.frames.push_back(std::move(planes));
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format, packet.get()) >= 0) {
    // Packets of other streams are dropped. Draining after each packet leaves the decoder room for
    // the next.
    if (packet->stream_index == index) Check(avcodec_send_packet(codec.get(), packet.get()), "decode");
    av_packet_unref(packet.get());
    drain();
  }
  // The null packet releases pictures the decoder still holds, for instance for reordering.
  avcodec_send_packet(codec.get(), nullptr);
  drain();
  return video;
}

// The pointer leads into the caller's vector and is good only while that vector lives and is not
// resized. It is null when no stream has the type.
const StreamSummary* FindStream(const std::vector<StreamSummary>& streams, AVMediaType type) {
  for (const StreamSummary& stream : streams) {
    if (stream.type == type) return &stream;
  }
  return nullptr;
}

std::vector<StreamSummary> SummarizeStreams(const fs::path& path) {
  AVFormatContext* format = nullptr;
  Check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open");
  const std::unique_ptr<AVFormatContext, AvFormatInputCloser> closer(format);
  Check(avformat_find_stream_info(format, nullptr), "stream info");
  std::vector<StreamSummary> streams(format->nb_streams);
  // Marks streams that have had a timed packet. Without it, a stream starting at 0.033 seconds
  // would keep the default firstTime of 0, which is already smaller.
  std::vector<bool> seen(format->nb_streams, false);
  for (unsigned n = 0; n < format->nb_streams; ++n) {
    const AVStream* stream = format->streams[n];
    StreamSummary& summary = streams[n];
    summary.type = stream->codecpar->codec_type;
    summary.codec = avcodec_get_name(stream->codecpar->codec_id);
    // The average rate may be unset, and then the stream's base rate stands in; the sample aspect
    // likewise falls back from the container's value to the codec's.
    summary.frameRate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    summary.fieldOrder = stream->codecpar->field_order;
    summary.sampleAspect = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio
                                                               : stream->codecpar->sample_aspect_ratio;
    summary.range = stream->codecpar->color_range;
    summary.primaries = stream->codecpar->color_primaries;
    summary.transfer = stream->codecpar->color_trc;
    summary.matrix = stream->codecpar->color_space;
    summary.pixelFormat = static_cast<AVPixelFormat>(stream->codecpar->format);
  }
  Packet packet(av_packet_alloc());
  const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE);
  while (av_read_frame(format, packet.get()) >= 0) {
    StreamSummary& summary = streams[packet->stream_index];
    const AVRational timeBase = format->streams[packet->stream_index]->time_base;
    // A packet without a pts is timed by its dts; one with neither still counts towards the
    // packets and the checksum.
    const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    ++summary.packets;
    // Each checksum starts from the last, so the result covers the stream's bytes as one run: it
    // depends on their order but not on where packets divide.
    summary.dataCrc = av_crc(table, summary.dataCrc, packet->data, static_cast<size_t>(packet->size));
    if (time != AV_NOPTS_VALUE) {
      const double start = time * av_q2d(timeBase);
      const double end = (time + packet->duration) * av_q2d(timeBase);
      // Packets arrive in decoding order, so times may come as 0, 3, 1, 2; the extremes are
      // tracked instead of trusting the first and last packet.
      if (!seen[packet->stream_index] || start < summary.firstTime) summary.firstTime = start;
      if (!seen[packet->stream_index] || end > summary.endTime) summary.endTime = end;
      seen[packet->stream_index] = true;
    }
    av_packet_unref(packet.get());
  }
  return streams;
}

// Both inputs must have the same size and layout, as one running offset serves them and the
// result. In a 4x4 frame the luma rows start at 0, 4, 8 and 12, and the chroma rows at 16 and 18,
// then 20 and 22. The row count restarts with each plane, so 16 and 20 come from the top frame and
// 18 and 22 from the bottom one.
std::vector<uint8_t> WeaveFields(const std::vector<uint8_t>& top, const std::vector<uint8_t>& bottom, int32_t width,
                                 int32_t height) {
  std::vector<uint8_t> woven(top.size());
  const int32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  size_t at = 0;
  for (int32_t plane = 0; plane < 3; ++plane) {
    const int32_t rowBytes = plane == 0 ? width : chromaWidth;
    const int32_t rows = plane == 0 ? height : chromaHeight;
    for (int32_t y = 0; y < rows; ++y, at += static_cast<size_t>(rowBytes)) {
      const std::vector<uint8_t>& from = y % 2 == 0 ? top : bottom;
      std::copy_n(from.begin() + static_cast<ptrdiff_t>(at), rowBytes, woven.begin() + static_cast<ptrdiff_t>(at));
    }
  }
  return woven;
}
