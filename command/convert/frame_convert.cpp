/*
 * Moves whole frames between planar code values and interleaved pixels, one row at a time. The
 * constructor settles everything that depends on the format: the sample tables, the plan handed to
 * the row kernels and the two maps between luma and chroma rows. The conversions then only read
 * that state, work out where each row starts and call a kernel. Whole pictures take the same path,
 * with the width as pitch.
 */
#include "command/convert/frame_convert.h"

#include <algorithm>

#include "kernels/cpu_tier.h"

// Luma rows 0 to 7 take chroma rows 0, 1, 0, 1, 2, 3, 2, 3. With 6 luma and 3 chroma rows, row 5
// would ask for chroma row 3 and is held to 2.
int32_t ChromaRowOf(int32_t y, int32_t chromaRows) { return std::min(2 * (y / 4) + y % 2, chromaRows - 1); }

FrameConverter::FrameConverter(const Y4mHeader& header)
    : width_(header.width),
      height_(header.height),
      chroma_(header.layout),
      layout_(PlaneLayoutOf(header)),
      tables_(MakeSampleTables({header.depth, header.fullRange})) {
  // The tier is read once, here; a later change of the active tier does not reach this converter.
  InitRowConvertTable(rowKernels_, ActiveKernelTier());
  const SampleFormat format{header.depth, header.fullRange};
  const CodeScale luma = LumaScale(format), chroma = ChromaScale(format);
  plan_.width = width_;
  plan_.chroma = chroma_ == ChromaLayout::MONO   ? RowChroma::NONE
                 : chroma_ == ChromaLayout::C444 ? RowChroma::FULL
                                                 : RowChroma::PAIRS;
  plan_.bytesPerCode = layout_.bytesPerSample;
  plan_.maxCode = static_cast<int32_t>(tables_.lumaSample.size()) - 1;
  // The plan holds bare pointers into the vectors of tables_, so those must not be resized or
  // replaced while the plan is in use.
  plan_.lumaSample = tables_.lumaSample.data();
  plan_.chromaSample = tables_.chromaSample.data();
  plan_.lumaCode = tables_.lumaCode.data();
  plan_.chromaCode = tables_.chromaCode.data();
  plan_.lumaSteps = SampleStepsFor(luma.span, luma.zero);
  plan_.chromaSteps = SampleStepsFor(chroma.span, chroma.zero);
  plan_.lumaCodeSteps = {static_cast<int16_t>(luma.span), static_cast<int16_t>(luma.zero)};
  plan_.chromaCodeSteps = {static_cast<int16_t>(chroma.span), static_cast<int16_t>(chroma.zero)};
  chromaRowOfLumaRow_.resize(height_);
  // -1 marks a chroma row that no luma row has claimed yet; the loop runs upwards, so the first
  // claim is the lowest luma row.
  lumaRowOfChromaRow_.assign(layout_.chromaHeight, -1);
  for (int32_t y = 0; y < height_; ++y) {
    const int32_t row = chroma_ == ChromaLayout::C420 ? ChromaRowOf(y, layout_.chromaHeight) : y;
    chromaRowOfLumaRow_[y] = row;
    if (row < layout_.chromaHeight && lumaRowOfChromaRow_[row] < 0) lumaRowOfChromaRow_[row] = y;
  }
}

void FrameConverter::ToRows(std::span<const uint8_t> frame, YcPixel* rows, ptrdiff_t pitch) const {
  const size_t codeBytes = static_cast<size_t>(layout_.bytesPerSample);
  const uint8_t* luma = frame.data();
  const uint8_t* cb = luma + layout_.lumaBytes;
  const uint8_t* cr = cb + layout_.chromaBytes;
  for (int32_t y = 0; y < height_; ++y) {
    // The product is widened to size_t before multiplying, so that offsets in large frames do not
    // overflow 32 bits.
    const size_t chromaRow = size_t(chromaRowOfLumaRow_[y]) * layout_.chromaWidth * codeBytes;
    rowKernels_.widen(luma + size_t(y) * width_ * codeBytes, cb + chromaRow, cr + chromaRow, rows + y * pitch,
                      plan_);
  }
}

void FrameConverter::ToPicture(std::span<const uint8_t> frame, std::span<YcPixel> picture) const {
  ToRows(frame, picture.data(), width_);
}

void FrameConverter::FromPicture(std::span<const YcPixel> picture, std::span<uint8_t> frame) const {
  FromRows(picture.data(), width_, frame);
}

// Each chroma row is narrowed with the first luma row that shows it.
void FrameConverter::FromRows(const YcPixel* rows, ptrdiff_t pitch, std::span<uint8_t> frame) const {
  const size_t codeBytes = static_cast<size_t>(layout_.bytesPerSample);
  uint8_t* luma = frame.data();
  uint8_t* cb = luma + layout_.lumaBytes;
  uint8_t* cr = cb + layout_.chromaBytes;
  for (int32_t y = 0; y < height_; ++y) {
    const int32_t chromaRow = chromaRowOfLumaRow_[y];
    // Mono is tested first, because its chromaRow is just y and need not be a valid index. In
    // 4:2:0, luma rows 0 and 2 share chroma row 0; only row 0 writes it, and row 2 passes null
    // pointers.
    const bool withChroma = chroma_ != ChromaLayout::MONO && lumaRowOfChromaRow_[chromaRow] == y;
    const size_t chromaAt = size_t(chromaRow) * layout_.chromaWidth * codeBytes;
    rowKernels_.narrow(rows + y * pitch, luma + size_t(y) * width_ * codeBytes, withChroma ? cb + chromaAt : nullptr,
                       withChroma ? cr + chromaAt : nullptr, plan_);
  }
}
