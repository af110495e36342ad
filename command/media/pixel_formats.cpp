/*
 * Translates between FFmpeg's pixel formats and a pair of chroma layout and bit depth, using one
 * table that is searched in both directions. The full-range forms share their planes with the
 * plain ones, so the way back from planes gives the plain form. NearestPlanes does not use the
 * table: it works from FFmpeg's description of the format.
 */
#include "command/media/pixel_formats.h"

#include <algorithm>
#include <array>

namespace {

struct KnownFormat {
  AVPixelFormat format;
  FramePlanes planes;
};

// The array's size is written out, so it has to grow with each row added.
constexpr std::array<KnownFormat, 19> kFormats = {{
    {AV_PIX_FMT_YUV420P, {ChromaLayout::C420, 8}},     {AV_PIX_FMT_YUV422P, {ChromaLayout::C422, 8}},
    {AV_PIX_FMT_YUV444P, {ChromaLayout::C444, 8}},     {AV_PIX_FMT_GRAY8, {ChromaLayout::MONO, 8}},
    {AV_PIX_FMT_YUV420P9LE, {ChromaLayout::C420, 9}},  {AV_PIX_FMT_YUV422P9LE, {ChromaLayout::C422, 9}},
    {AV_PIX_FMT_YUV444P9LE, {ChromaLayout::C444, 9}},  {AV_PIX_FMT_GRAY9LE, {ChromaLayout::MONO, 9}},
    {AV_PIX_FMT_YUV420P10LE, {ChromaLayout::C420, 10}}, {AV_PIX_FMT_YUV422P10LE, {ChromaLayout::C422, 10}},
    {AV_PIX_FMT_YUV444P10LE, {ChromaLayout::C444, 10}}, {AV_PIX_FMT_GRAY10LE, {ChromaLayout::MONO, 10}},
    {AV_PIX_FMT_YUV420P12LE, {ChromaLayout::C420, 12}}, {AV_PIX_FMT_YUV422P12LE, {ChromaLayout::C422, 12}},
    {AV_PIX_FMT_YUV444P12LE, {ChromaLayout::C444, 12}}, {AV_PIX_FMT_GRAY12LE, {ChromaLayout::MONO, 12}},
    // The full-range forms: the same planes.
    {AV_PIX_FMT_YUVJ420P, {ChromaLayout::C420, 8}},    {AV_PIX_FMT_YUVJ422P, {ChromaLayout::C422, 8}},
    {AV_PIX_FMT_YUVJ444P, {ChromaLayout::C444, 8}},
}};

}  // namespace

std::optional<FramePlanes> PlanesOf(AVPixelFormat format) {
  if (format == AV_PIX_FMT_NONE) return std::nullopt;
  for (const KnownFormat& known : kFormats) {
    if (known.format == format) return known.planes;
  }
  return std::nullopt;
}

bool FullRangeForm(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
}

AVPixelFormat PixelFormatOf(FramePlanes planes) {
  for (const KnownFormat& known : kFormats) {
    if (known.planes == planes && !FullRangeForm(known.format)) return known.format;
  }
  return AV_PIX_FMT_NONE;
}

FramePlanes NearestPlanes(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (descriptor == nullptr) return {ChromaLayout::C420, 8};
  // 16 bits become 12. A depth of 11 goes up to 12, since no row has 11 bits and 10 would lose
  // one.
  int32_t depth = std::clamp(descriptor->comp[0].depth, 8, 12);
  if (depth == 11) depth = 12;
  // What no branch below takes stays 4:4:4, such as RGB or 4:4:0, so no chroma detail is lost.
  ChromaLayout layout = ChromaLayout::C444;
  const bool rgb = (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  // One component is gray, and two are gray with alpha, which is dropped.
  if (descriptor->nb_components <= 2 && !rgb) {
    layout = ChromaLayout::MONO;
  } else if (!rgb && descriptor->log2_chroma_w == 1 && descriptor->log2_chroma_h == 1) {
    layout = ChromaLayout::C420;
  } else if (!rgb && descriptor->log2_chroma_w >= 1 && descriptor->log2_chroma_h == 0) {
    layout = ChromaLayout::C422;  // 4:2:2, and 4:1:1 widened to it
  }
  return {layout, depth};
}
