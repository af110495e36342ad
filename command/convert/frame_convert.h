// Converts between a Y4M frame's planes and the filter's pictures.
//
// Subsampled chroma is widened by repeating samples and narrowed by picking
// the same ones, so a picture that comes back unchanged gives the same
// planes. For 4:2:0 the rows follow the interlaced layout: luma row y takes
// chroma row 2 * (y / 4) + y % 2, so each field keeps its own chroma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "command/convert/row_convert.h"
#include "command/convert/sample_format.h"
#include "command/y4m/y4m_format.h"
#include "abi/records.h"

// The chroma row of luma row `y` in a 4:2:0 frame with `chromaRows` chroma
// rows (the last row serves both fields where the height leaves one over).
int32_t ChromaRowOf(int32_t y, int32_t chromaRows);

class FrameConverter {
 public:
  explicit FrameConverter(const Y4mHeader& header);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const PlaneLayout& Layout() const { return layout_; }
  // What the row kernels are given for a row.
  const RowPlan& Plan() const { return plan_; }

  // `frame` holds Layout().frameBytes bytes; `picture` Width() x Height() pixels.
  // Each row goes through the row kernel of the tier in force when the
  // converter was made; a converter may serve several threads at once.
  void ToPicture(std::span<const uint8_t> frame, std::span<YcPixel> picture) const;
  void FromPicture(std::span<const YcPixel> picture, std::span<uint8_t> frame) const;
  // The same to and from rows `pitch` pixels apart, such as the editor's buffers.
  void ToRows(std::span<const uint8_t> frame, YcPixel* rows, ptrdiff_t pitch) const;
  void FromRows(const YcPixel* rows, ptrdiff_t pitch, std::span<uint8_t> frame) const;

 private:
  int32_t width_;
  int32_t height_;
  ChromaLayout chroma_;
  PlaneLayout layout_;
  SampleTables tables_;
  RowPlan plan_;
  RowConvertTable rowKernels_;  // filled once, for the tier in force
  std::vector<int32_t> chromaRowOfLumaRow_;  // by luma row
  std::vector<int32_t> lumaRowOfChromaRow_;  // the first luma row that takes each chroma row
};
