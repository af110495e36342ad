/*
 * Translates between GStreamer's raw video and the command's Y4M frames, keeping nothing from one
 * call to the next. HeaderOf turns negotiated caps and the flags of the first buffers into a
 * header, or refuses them, and OutputCaps rewrites caps for progressive output. PackPlanes and
 * UnpackPlanes move the pixels; both walk the frame through EachPlane, so they cannot disagree
 * about where a plane lies in the packed buffer.
 */
#include "gstreamer/video_caps.h"

#include <cstring>

#include "command/video/picture_order.h"

namespace {

struct FormatEntry {
  GstVideoFormat format;
  ChromaLayout layout;
  int32_t depth;
};

constexpr FormatEntry kFormats[] = {
    {GST_VIDEO_FORMAT_I420, ChromaLayout::C420, 8},       {GST_VIDEO_FORMAT_YV12, ChromaLayout::C420, 8},
    {GST_VIDEO_FORMAT_Y42B, ChromaLayout::C422, 8},       {GST_VIDEO_FORMAT_Y444, ChromaLayout::C444, 8},
    {GST_VIDEO_FORMAT_GRAY8, ChromaLayout::MONO, 8},      {GST_VIDEO_FORMAT_I420_10LE, ChromaLayout::C420, 10},
    {GST_VIDEO_FORMAT_I420_12LE, ChromaLayout::C420, 12}, {GST_VIDEO_FORMAT_I422_10LE, ChromaLayout::C422, 10},
    {GST_VIDEO_FORMAT_I422_12LE, ChromaLayout::C422, 12}, {GST_VIDEO_FORMAT_Y444_10LE, ChromaLayout::C444, 10},
    {GST_VIDEO_FORMAT_Y444_12LE, ChromaLayout::C444, 12},
};

// The planes of a Y4M frame one after another, as (offset, row bytes, rows).
struct PackedPlane {
  size_t offset;
  size_t rowBytes;
  int32_t rows;
};

// The pixel stride is the bytes from one sample to the next, 2 for the 10 and 12 bit formats. A
// 720 wide I420_10LE frame thus has luma rows of 1440 bytes and chroma rows of 720.
PackedPlane PackedPlaneOf(const GstVideoFrame& frame, guint component, size_t offset) {
  const size_t rowBytes = static_cast<size_t>(GST_VIDEO_FRAME_COMP_WIDTH(&frame, component)) *
                          static_cast<size_t>(GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, component));
  return {offset, rowBytes, GST_VIDEO_FRAME_COMP_HEIGHT(&frame, component)};
}

template <typename Copy>
void EachPlane(const GstVideoFrame& frame, Copy copy) {
  size_t offset = 0;
  // Counting components, not memory planes, gives Y, U, V for YV12 as well, although it stores V
  // before U.
  for (guint c = 0; c < GST_VIDEO_FRAME_N_COMPONENTS(&frame); ++c) {
    const PackedPlane plane = PackedPlaneOf(frame, c, offset);
    copy(c, plane);
    // Planes follow each other without padding: for 720x480 I420, Y starts at 0, U at 345600 and V
    // at 432000.
    offset += plane.rowBytes * static_cast<size_t>(plane.rows);
  }
}

// The order interlaced caps state: their field-order, else none
// (interleaved) or each buffer its own (mixed).
Interlace CapsOrder(const GstVideoInfo& info) {
  if (GST_VIDEO_INFO_INTERLACE_MODE(&info) == GST_VIDEO_INTERLACE_MODE_MIXED) return Interlace::MIXED;
  switch (GST_VIDEO_INFO_FIELD_ORDER(&info)) {
    case GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST: return Interlace::TOP_FIRST;
    case GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST: return Interlace::BOTTOM_FIRST;
    default: return Interlace::UNSTATED;
  }
}

// The buffers that say their field order, counted by it: one flagged
// interlaced or to repeat a field, or, where every buffer is interlaced,
// one flagged TFF (in mixed caps a progressive buffer's TFF says nothing).
PictureOrders BufferOrders(const GstVideoInfo& info, std::span<const guint> flags) {
  guint saysOrder = GST_VIDEO_BUFFER_FLAG_INTERLACED | GST_VIDEO_BUFFER_FLAG_RFF;
  if (GST_VIDEO_INFO_INTERLACE_MODE(&info) == GST_VIDEO_INTERLACE_MODE_INTERLEAVED)
    saysOrder |= GST_VIDEO_BUFFER_FLAG_TFF;
  PictureOrders orders;
  for (const guint f : flags) {
    // The mask only decides whether a buffer votes; TFF then decides which way, even in mixed
    // caps, where TFF alone casts no vote.
    if ((f & saysOrder) != 0) orders.Add((f & GST_VIDEO_BUFFER_FLAG_TFF) != 0);
  }
  return orders;
}

}  // namespace

std::optional<Y4mHeader> HeaderOf(const GstVideoInfo& info, std::span<const guint> firstFlags) {
  Y4mHeader header;
  bool known = false;
  for (const FormatEntry& entry : kFormats) {
    if (entry.format == GST_VIDEO_INFO_FORMAT(&info)) {
      header.layout = entry.layout;
      header.depth = entry.depth;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  header.width = GST_VIDEO_INFO_WIDTH(&info);
  header.height = GST_VIDEO_INFO_HEIGHT(&info);
  // The product is taken in 64 bits so that two large sides cannot overflow before the comparison.
  if (header.width < 1 || header.height < 1 || header.width > MAX_FRAME_SIDE || header.height > MAX_FRAME_SIDE ||
      int64_t{header.width} * header.height > MAX_FRAME_PIXELS) {
    return std::nullopt;
  }
  // A variable rate, 0/1 in caps, fails this test, so the header keeps the rate it was constructed
  // with.
  if (GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0) {
    header.rate = {GST_VIDEO_INFO_FPS_N(&info), GST_VIDEO_INFO_FPS_D(&info)};
    header.rateGiven = true;
  }
  if (GST_VIDEO_INFO_PAR_N(&info) > 0 && GST_VIDEO_INFO_PAR_D(&info) > 0) {
    header.aspect = Fraction{GST_VIDEO_INFO_PAR_N(&info), GST_VIDEO_INFO_PAR_D(&info)};
  }
  // Only a stated 0 to 255 range counts as full; an unknown range gives false.
  header.fullRange = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
  switch (GST_VIDEO_INFO_INTERLACE_MODE(&info)) {
    case GST_VIDEO_INTERLACE_MODE_PROGRESSIVE: header.interlace = Interlace::PROGRESSIVE; break;
    case GST_VIDEO_INTERLACE_MODE_INTERLEAVED:
    case GST_VIDEO_INTERLACE_MODE_MIXED:
      header.interlace = OrderOfPictures(BufferOrders(info, firstFlags), CapsOrder(info));
      break;
    // Modes such as alternate, where a buffer holds a single field, are refused.
    default: return std::nullopt;
  }
  static constexpr char kTags[] = {0, 'p', 't', 'b', 'm'};
  header.interlaceTag = kTags[static_cast<int>(header.interlace)];
  return header;
}

GstCaps* OutputCaps(const GstCaps* input, int32_t outputRate) {
  // The edits go into a copy, so the input caps stay as they were; the caller owns the result and
  // must unref it.
  GstCaps* caps = gst_caps_copy(input);
  for (guint n = 0; n < gst_caps_get_size(caps); ++n) {
    GstStructure* s = gst_caps_get_structure(caps, n);
    gst_structure_set(s, "interlace-mode", G_TYPE_STRING, "progressive", nullptr);
    gst_structure_remove_fields(s, "field-order", nullptr);
    gint num = 0, den = 1;
    // A framerate that is absent, or is a range or list, is not read as a fraction, and then the
    // structure keeps it unchanged. An input of 0/1 is also left alone.
    if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && outputRate == 0) {
      gst_structure_set(s, "framerate", GST_TYPE_FRACTION, 0, 1, "max-framerate", GST_TYPE_FRACTION, num, den, nullptr);
    } else if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0) {
      // With 24 of every 30 frames kept, 30000/1001 becomes a rate equal to 24000/1001.
      const Fraction rate = ScaledRate({num, den}, outputRate);
      gst_structure_set(s, "framerate", GST_TYPE_FRACTION, static_cast<gint>(rate.num), static_cast<gint>(rate.den),
                        nullptr);
    }
  }
  return caps;
}

// The span must hold the bytes of all planes together, 518400 for 720x480 I420; its size is not
// checked here.
void PackPlanes(const GstVideoFrame& frame, std::span<uint8_t> planes) {
  EachPlane(frame, [&](guint c, const PackedPlane& plane) {
    const uint8_t* from = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
    const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
    uint8_t* to = planes.data() + plane.offset;
    // Rows are copied singly because a mapped row may end in padding that the packed plane lacks.
    for (int32_t y = 0; y < plane.rows; ++y) std::memcpy(to + plane.rowBytes * y, from + ptrdiff_t{stride} * y, plane.rowBytes);
  });
}

void UnpackPlanes(std::span<const uint8_t> planes, GstVideoFrame& frame) {
  EachPlane(frame, [&](guint c, const PackedPlane& plane) {
    uint8_t* to = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
    const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
    const uint8_t* from = planes.data() + plane.offset;
    // Only the picture bytes of each row are written; padding up to the stride keeps its content.
    for (int32_t y = 0; y < plane.rows; ++y) std::memcpy(to + ptrdiff_t{stride} * y, from + plane.rowBytes * y, plane.rowBytes);
  });
}
