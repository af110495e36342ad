/*
 * Turns one raw planar frame, or one field of it, into the bytes of a PNG or JPEG picture.
 * EncodePicture checks the frame's length, Scaled converts the rows into a newly allocated FFmpeg
 * frame, and Encoded passes that through an encoder opened for this one picture. No state is
 * shared between calls, so each picture pays for its own scaler and encoder. Failures leave by
 * exception through Fail, and the owning pointers release what was allocated so far.
 */
#include "command/review/picture_encoder.h"

#include <memory>
#include <vector>

#include "command/errors/command_error.h"
#include "command/media/av_headers.h"
#include "command/media/pixel_formats.h"

namespace {

// The FFmpeg call takes the pointer's address and sets it to null; here that is only the deleter's
// own copy. The scaler's free function below takes the pointer itself.
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Being noreturn, it lets the code after a failed check use the value without another branch.
[[noreturn]] void Fail(const std::string& what) { throw IoError("cannot encode a picture: " + what); }

// The frame's rows (or a field's) scaled to the picture's size, in the
// encoder's pixel format.
std::unique_ptr<AVFrame, FrameFree> Scaled(std::span<const uint8_t> frame, const Y4mHeader& header,
                                           const PlaneLayout& layout, PictureRows rows, PictureFormat format,
                                           int32_t shrink) {
  const AVPixelFormat source = PixelFormatOf({header.layout, header.depth});
  if (source == AV_PIX_FMT_NONE) Fail("its pixel format has no FFmpeg form");
  // The planes as FFmpeg sees them; a field takes every other row of each
  // plane (the chroma rows of 4:2:0 alternate by field too).
  const bool field = rows != PictureRows::FRAME;
  // Also 0 for a whole frame, where the offsets below ignore it.
  const int32_t parity = rows == PictureRows::BOTTOM_FIELD ? 1 : 0;
  const uint8_t* planes[4] = {};
  int strides[4] = {};
  const size_t lumaRow = static_cast<size_t>(header.width) * layout.bytesPerSample;
  const size_t chromaRow = static_cast<size_t>(layout.chromaWidth) * layout.bytesPerSample;
  // A field is read in place, without copying: start on its first row and step two rows at a time.
  // With 720 one-byte samples a row, the bottom field starts at byte 720 and its stride is 1440.
  planes[0] = frame.data() + (field ? parity * lumaRow : 0);
  strides[0] = static_cast<int>(lumaRow * (field ? 2 : 1));
  // The chroma planes lie straight after the luma plane, one after the other, with no padding
  // between rows. A layout of one plane skips the loop and leaves the other pointers null.
  for (int32_t p = 1; p < layout.planes; ++p) {
    planes[p] = frame.data() + layout.lumaBytes + static_cast<size_t>(p - 1) * layout.chromaBytes +
                (field ? parity * chromaRow : 0);
    strides[p] = static_cast<int>(chromaRow * (field ? 2 : 1));
  }
  // An odd height rounds down: a frame of 5 rows gives 2 rows for either field, and a frame of one
  // row has none, which the next check refuses.
  const int sourceHeight = field ? header.height / 2 : header.height;
  if (sourceHeight < 1) Fail("the frame has no field to show");
  // The height comes from the whole frame even for a field, so the scaler stretches the field's
  // half height back. The floor of 1 keeps a tiny frame from shrinking to nothing.
  const int width = std::max(1, header.width / shrink);
  const int height = std::max(1, header.height / shrink);
  // JPEG takes full-range 4:2:0 (said by the range, not by the old yuvj
  // formats).
  const AVPixelFormat target = format == PictureFormat::PNG ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
  // Fields are drawn with their rows doubled, not smoothed.
  std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(header.width, sourceHeight, source, width, height, target,
                                                               field || shrink == 1 ? SWS_POINT : SWS_AREA, nullptr,
                                                               nullptr, nullptr));
  if (!scale) Fail("no conversion to the picture's form");
  {
    // The same matrix serves both sides; the source range follows the header and the result is
    // full range. Brightness 0 with contrast and saturation of 1 << 16 (1.0 in 16.16 fixed point)
    // leaves the levels otherwise alone.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scale.get(), coefficients, header.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                             1 << 16);
  }
  std::unique_ptr<AVFrame, FrameFree> picture(av_frame_alloc());
  if (!picture) Fail("out of memory");
  // Format, width and height must be set before av_frame_get_buffer, which sizes the planes from
  // them.
  picture->format = target;
  picture->color_range = AVCOL_RANGE_JPEG;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) Fail("out of memory");
  sws_scale(scale.get(), planes, strides, 0, sourceHeight, picture->data, picture->linesize);
  return picture;
}

// Takes the size and pixel format from the picture itself, so they match what Scaled made. For
// JPEG it also writes the quality into the picture.
std::string Encoded(AVFrame* picture, PictureFormat format) {
  const int width = picture->width, height = picture->height;
  const AVPixelFormat target = static_cast<AVPixelFormat>(picture->format);
  const AVCodec* codec = avcodec_find_encoder(format == PictureFormat::PNG ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
  if (codec == nullptr) Fail(format == PictureFormat::PNG ? "no PNG encoder" : "no JPEG encoder");
  std::unique_ptr<AVCodecContext, CodecFree> context(avcodec_alloc_context3(codec));
  if (!context) Fail("out of memory");
  context->width = width;
  context->height = height;
  context->pix_fmt = target;
  context->color_range = AVCOL_RANGE_JPEG;
  // A still has no timing, but the encoder needs a valid time base to open.
  context->time_base = {1, 25};
  if (format == PictureFormat::PNG) {
    // Quick to make: the page asks for a picture at every step.
    context->compression_level = 1;
  } else {
    // Asks for a constant quantiser of 2, given in FFmpeg's lambda units; lower is finer and
    // larger. The frame carries the same value as the context.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
    picture->quality = context->global_quality;
  }
  if (avcodec_open2(context.get(), codec, nullptr) < 0) Fail("the encoder does not open");
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet) Fail("out of memory");
  std::string bytes;
  // The null frame says that no more input follows, so the encoder hands over whatever it still
  // holds.
  if (avcodec_send_frame(context.get(), picture) < 0 || avcodec_send_frame(context.get(), nullptr) < 0) {
    Fail("the encoder refuses the frame");
  }
  while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
    bytes.append(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
    av_packet_unref(packet.get());
  }
  if (bytes.empty()) Fail("the encoder gave nothing");
  return bytes;
}

}  // namespace

std::string EncodePicture(std::span<const uint8_t> frame, const Y4mHeader& header, const PlaneLayout& layout,
                          PictureRows rows, PictureFormat format, int32_t shrink) {
  // Checked before plane pointers are formed, since the scaler reads through them with no length
  // of its own. Extra bytes at the end are ignored.
  if (frame.size() < layout.frameBytes) Fail("the frame is short");
  // The temporary owner lives until the whole expression ends, so the raw pointer stays valid
  // while Encoded runs.
  return Encoded(Scaled(frame, header, layout, rows, format, shrink).get(), format);
}
