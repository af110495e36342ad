#include "cli/frame_convert.h"

#include <algorithm>

int32_t ChromaRowOf(int32_t y, int32_t chromaRows) { return std::min(2 * (y / 4) + y % 2, chromaRows - 1); }

namespace {

// Sample i of a plane of 8- or 16-bit little-endian code values.
inline int32_t CodeAt(const uint8_t* plane, size_t i, int32_t bytesPerSample) {
  if (bytesPerSample == 1) return plane[i];
  return plane[2 * i] | (plane[2 * i + 1] << 8);
}

inline void PutCode(uint8_t* plane, size_t i, int32_t bytesPerSample, uint16_t code) {
  if (bytesPerSample == 1) {
    plane[i] = static_cast<uint8_t>(code);
  } else {
    plane[2 * i] = static_cast<uint8_t>(code & 0xFF);
    plane[2 * i + 1] = static_cast<uint8_t>(code >> 8);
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
  lumaRowOfChromaRow_.assign(layout_.chromaHeight, -1);
  for (int32_t y = 0; y < height_; ++y) {
    const int32_t row = chroma_ == ChromaLayout::C420 ? ChromaRowOf(y, layout_.chromaHeight) : y;
    chromaRowOfLumaRow_[y] = row;
    if (row < layout_.chromaHeight && lumaRowOfChromaRow_[row] < 0) lumaRowOfChromaRow_[row] = y;
  }
}

void FrameConverter::ToPicture(std::span<const uint8_t> frame, std::span<YcPixel> picture) const {
  const int32_t bytes = layout_.bytesPerSample;
  const uint8_t* luma = frame.data();
  const uint8_t* cb = luma + layout_.lumaBytes;
  const uint8_t* cr = cb + layout_.chromaBytes;
  const int16_t* lumaSample = tables_.lumaSample.data();
  const int16_t* chromaSample = tables_.chromaSample.data();
  const int32_t maxCode = static_cast<int32_t>(tables_.lumaSample.size()) - 1;
  const bool halfWidth = chroma_ == ChromaLayout::C420 || chroma_ == ChromaLayout::C422;
  for (int32_t y = 0; y < height_; ++y) {
    YcPixel* out = &picture[size_t(y) * width_];
    const size_t lumaRow = size_t(y) * width_;
    for (int32_t x = 0; x < width_; ++x) {
      // Codes above the depth's range are held to its largest code.
      out[x].y = lumaSample[std::min(CodeAt(luma, lumaRow + x, bytes), maxCode)];
    }
    if (chroma_ == ChromaLayout::MONO) {
      for (int32_t x = 0; x < width_; ++x) out[x].cb = out[x].cr = 0;
      continue;
    }
    const size_t chromaRow = size_t(chromaRowOfLumaRow_[y]) * layout_.chromaWidth;
    for (int32_t x = 0; x < width_; ++x) {
      const size_t at = chromaRow + (halfWidth ? x / 2 : x);
      out[x].cb = chromaSample[std::min(CodeAt(cb, at, bytes), maxCode)];
      out[x].cr = chromaSample[std::min(CodeAt(cr, at, bytes), maxCode)];
    }
  }
}

void FrameConverter::FromPicture(std::span<const YcPixel> picture, std::span<uint8_t> frame) const {
  const int32_t bytes = layout_.bytesPerSample;
  uint8_t* luma = frame.data();
  uint8_t* cb = luma + layout_.lumaBytes;
  uint8_t* cr = cb + layout_.chromaBytes;
  const uint16_t* lumaCode = tables_.lumaCode.data() + 32768;
  const uint16_t* chromaCode = tables_.chromaCode.data() + 32768;
  for (int32_t y = 0; y < height_; ++y) {
    const YcPixel* in = &picture[size_t(y) * width_];
    const size_t lumaRow = size_t(y) * width_;
    for (int32_t x = 0; x < width_; ++x) PutCode(luma, lumaRow + x, bytes, lumaCode[in[x].y]);
  }
  if (chroma_ == ChromaLayout::MONO) return;
  const int32_t step = chroma_ == ChromaLayout::C444 ? 1 : 2;
  for (int32_t row = 0; row < layout_.chromaHeight; ++row) {
    const YcPixel* in = &picture[size_t(lumaRowOfChromaRow_[row]) * width_];
    const size_t chromaRow = size_t(row) * layout_.chromaWidth;
    for (int32_t c = 0; c < layout_.chromaWidth; ++c) {
      PutCode(cb, chromaRow + c, bytes, chromaCode[in[c * step].cb]);
      PutCode(cr, chromaRow + c, bytes, chromaCode[in[c * step].cr]);
    }
  }
}
