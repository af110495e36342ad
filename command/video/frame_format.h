// The frames' format as every source gives it and every sink takes it: the
// size, rate, field order, aspect and samples, in the terms of a YUV4MPEG2
// header (the form frames travel in), and the layout of a frame's planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The largest width and height the command takes, and the most pixels a
// frame may have: 8192 x 4320 (8K), so that memory stays within a few GB.
inline constexpr int32_t MAX_FRAME_SIDE = 8192;
inline constexpr int64_t MAX_FRAME_PIXELS = int64_t{8192} * 4320;

enum class ChromaLayout { C420, C422, C444, MONO };

enum class Interlace { UNSTATED, PROGRESSIVE, TOP_FIRST, BOTTOM_FIRST, MIXED };

struct Fraction {
  int64_t num;
  int64_t den;
  bool operator==(const Fraction&) const = default;
};

// A Y4M header's terms, which a media file's stream is put in too.
struct Y4mHeader {
  int32_t width = 0;
  int32_t height = 0;
  Fraction rate{30000, 1001};
  bool rateGiven = false;
  Interlace interlace = Interlace::UNSTATED;
  char interlaceTag = 0;  // the letter of the I tag, 0 without one
  std::optional<Fraction> aspect;
  ChromaLayout layout = ChromaLayout::C420;
  int32_t depth = 8;
  std::string colourSpace;  // the C tag's colour space, empty without one (420jpeg)
  bool fullRange = false;   // XCOLORRANGE=FULL
};

// The input rate scaled to an output that keeps `outputRate` of every 30
// frames, reduced (30000:1001 at 24 gives 24000:1001).
Fraction ScaledRate(Fraction rate, int32_t outputRate);

// The planes of one frame.
struct PlaneLayout {
  int32_t planes;       // 1 (mono) or 3
  int32_t chromaWidth;  // samples per chroma row
  int32_t chromaHeight;
  int32_t bytesPerSample;  // 1 for 8 bits, 2 (little-endian) above
  size_t lumaBytes;
  size_t chromaBytes;  // one chroma plane
  size_t frameBytes;   // all planes
};
PlaneLayout PlaneLayoutOf(const Y4mHeader& header);
