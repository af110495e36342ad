/*
 * Converts between planar Y4M frames and the filter's interleaved pixels by table lookup. The
 * constructor builds the tables and settles which luma and chroma rows belong together; the
 * conversion calls then pick the byte or 16-bit version by sample size and go through the frame
 * row by row. They change no member, so one converter serves all frames of a stream with the same
 * header.
 */
#include "cli/frame_convert.h"

#include <algorithm>

// Keeps chroma within its field: luma rows 0 to 3 use chroma rows 0, 1, 0, 1 and rows 4 to 7 use
// 2, 3, 2, 3. The minimum matters at the bottom: with 6 luma and 3 chroma rows, row 5 would ask
// for row 3 and gets row 2.
int32_t ChromaRowOf(int32_t y, int32_t chromaRows) { return std::min(2 * (y / 4) + y % 2, chromaRows - 1); }

namespace {

// Code values as stored: bytes at 8 bits, 16-bit little-endian words above.
template <typename Code>
inline int32_t CodeAt(const uint8_t* plane, size_t i) {
  if constexpr (sizeof(Code) == 1) {
    return plane[i];
  } else {
    // Built from single bytes, so neither the host's byte order nor the plane's alignment matters.
    return plane[2 * i] | (plane[2 * i + 1] << 8);
  }
}

template <typename Code>
inline void PutCode(uint8_t* plane, size_t i, uint16_t code) {
  if constexpr (sizeof(Code) == 1) {
    plane[i] = static_cast<uint8_t>(code);
  } else {
    plane[2 * i] = static_cast<uint8_t>(code & 0xFF);
    plane[2 * i + 1] = static_cast<uint8_t>(code >> 8);
  }
}

// A sample's table entry; codes above the depth's range (only possible in
// 16-bit words) are held to its largest code.
template <typename Code>
inline int16_t Lookup(const int16_t* table, int32_t maxCode, int32_t code) {
  if constexpr (sizeof(Code) == 1) {
    return table[code];
  } else {
    // With a largest code of 1023, a stored 5000 reads entry 1023 and not memory past the table.
    return table[code < maxCode ? code : maxCode];
  }
}

}  // namespace

FrameConverter::FrameConverter(const Y4mHeader& header)
    : width_(header.width),
      height_(header.height),
      chroma_(header.layout),
      layout_(PlaneLayoutOf(header)),
      tables_(MakeSampleTables({header.depth, header.fullRange})) {
  chromaRowOfLumaRow_.resize(height_);
  // -1 marks a chroma row that no luma row has claimed yet.
  lumaRowOfChromaRow_.assign(layout_.chromaHeight, -1);
  for (int32_t y = 0; y < height_; ++y) {
    const int32_t row = chroma_ == ChromaLayout::C420 ? ChromaRowOf(y, layout_.chromaHeight) : y;
    chromaRowOfLumaRow_[y] = row;
    // The first luma row to reach a chroma row keeps it: luma rows 0 and 2 both use chroma row 0,
    // and narrowing will read it from row 0.
    if (row < layout_.chromaHeight && lumaRowOfChromaRow_[row] < 0) lumaRowOfChromaRow_[row] = y;
  }
}

// The caller must supply a frame with all its planes and a picture of at least width * height
// pixels; the sizes are not checked here.
template <typename Code>
void FrameConverter::Widen(std::span<const uint8_t> frame, std::span<YcPixel> picture) const {
  const uint8_t* luma = frame.data();
  const uint8_t* cb = luma + layout_.lumaBytes;
  const uint8_t* cr = cb + layout_.chromaBytes;
  const int16_t* lumaSample = tables_.lumaSample.data();
  const int16_t* chromaSample = tables_.chromaSample.data();
  // Taken from the luma table but used for chroma lookups as well, so both tables need the same
  // number of entries.
  const int32_t maxCode = static_cast<int32_t>(tables_.lumaSample.size()) - 1;
  for (int32_t y = 0; y < height_; ++y) {
    YcPixel* out = &picture[size_t(y) * width_];
    const size_t lumaRow = size_t(y) * width_;
    for (int32_t x = 0; x < width_; ++x) out[x].y = Lookup<Code>(lumaSample, maxCode, CodeAt<Code>(luma, lumaRow + x));
    if (chroma_ == ChromaLayout::MONO) {
      for (int32_t x = 0; x < width_; ++x) out[x].cb = out[x].cr = 0;
      continue;
    }
    const size_t chromaRow = size_t(chromaRowOfLumaRow_[y]) * layout_.chromaWidth;
    if (chroma_ == ChromaLayout::C444) {
      for (int32_t x = 0; x < width_; ++x) {
        out[x].cb = Lookup<Code>(chromaSample, maxCode, CodeAt<Code>(cb, chromaRow + x));
        out[x].cr = Lookup<Code>(chromaSample, maxCode, CodeAt<Code>(cr, chromaRow + x));
      }
      continue;
    }
    // Each chroma sample serves a pair of pixels; an odd width leaves one alone at the end.
    for (int32_t c = 0; c < layout_.chromaWidth; ++c) {
      const int16_t b = Lookup<Code>(chromaSample, maxCode, CodeAt<Code>(cb, chromaRow + c));
      const int16_t r = Lookup<Code>(chromaSample, maxCode, CodeAt<Code>(cr, chromaRow + c));
      out[2 * c].cb = b;
      out[2 * c].cr = r;
      if (2 * c + 1 < width_) {
        out[2 * c + 1].cb = b;
        out[2 * c + 1].cr = r;
      }
    }
  }
}

// The pitch is in pixels and may exceed the width; the planes are written without padding between
// rows.
template <typename Code>
void FrameConverter::Narrow(const YcPixel* rows, ptrdiff_t pitch, std::span<uint8_t> frame) const {
  uint8_t* luma = frame.data();
  uint8_t* cb = luma + layout_.lumaBytes;
  uint8_t* cr = cb + layout_.chromaBytes;
  // Points at the middle of the table, so a signed sample is its own index: -32768 reads entry 0
  // and -1 reads entry 32767. The table must therefore cover all 65,536 values.
  const uint16_t* lumaCode = tables_.lumaCode.data() + 32768;
  const uint16_t* chromaCode = tables_.chromaCode.data() + 32768;
  for (int32_t y = 0; y < height_; ++y) {
    const YcPixel* in = rows + y * pitch;
    const size_t lumaRow = size_t(y) * width_;
    for (int32_t x = 0; x < width_; ++x) PutCode<Code>(luma, lumaRow + x, lumaCode[in[x].y]);
  }
  if (chroma_ == ChromaLayout::MONO) return;
  // With a step of 2, the left pixel of each pair supplies the chroma and the right one is
  // ignored, with no averaging. This undoes Widen, which gave both the same value; at width 5 the
  // last sample comes from pixel 4, which has no partner.
  const int32_t step = chroma_ == ChromaLayout::C444 ? 1 : 2;
  for (int32_t row = 0; row < layout_.chromaHeight; ++row) {
    // In 4:2:0, chroma row 3 is read from luma row 5, the first row that Widen fills from it.
    const YcPixel* in = rows + lumaRowOfChromaRow_[row] * pitch;
    const size_t chromaRow = size_t(row) * layout_.chromaWidth;
    for (int32_t c = 0; c < layout_.chromaWidth; ++c) {
      PutCode<Code>(cb, chromaRow + c, chromaCode[in[c * step].cb]);
      PutCode<Code>(cr, chromaRow + c, chromaCode[in[c * step].cr]);
    }
  }
}

void FrameConverter::ToPicture(std::span<const uint8_t> frame, std::span<YcPixel> picture) const {
  if (layout_.bytesPerSample == 1) {
    Widen<uint8_t>(frame, picture);
  } else {
    Widen<uint16_t>(frame, picture);
  }
}

void FrameConverter::FromPicture(std::span<const YcPixel> picture, std::span<uint8_t> frame) const {
  // A picture is stored without gaps, so its pitch equals its width.
  FromRows(picture.data(), width_, frame);
}

// Lets a caller narrow straight from a buffer with room beside its rows; rows points to the
// frame's first pixel, not to the start of the storage.
void FrameConverter::FromRows(const YcPixel* rows, ptrdiff_t pitch, std::span<uint8_t> frame) const {
  if (layout_.bytesPerSample == 1) {
    Narrow<uint8_t>(rows, pitch, frame);
  } else {
    Narrow<uint16_t>(rows, pitch, frame);
  }
}
