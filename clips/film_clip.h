// Generated film: progressive frames with texture and motion, and the 3:2
// pulldown that carries them in interlaced video.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/records.h"

using Picture = std::vector<YcPixel>;

// `count` film frames of width x height on the filter's scale (luma 0..4096,
// chroma -2048..2048): a textured background that pans, and a textured
// object that moves across it. The same seed gives the same film.
std::vector<Picture> GenerateFilm(int32_t width, int32_t height, int32_t count, uint32_t seed = 1);

// One video frame of a telecined clip and where its two fields came from.
struct TelecinedFrame {
  Picture picture;
  int32_t topFilmFrame;     // film frame of the even rows
  int32_t bottomFilmFrame;  // film frame of the odd rows
};

// 3:2 pulldown: film frames give two and three fields in turn, top field first
// or bottom field first; `phase` (0..4) drops that many video frames from the
// start, so that the clip begins at another point of the cycle. As many
// video frames are made as the film allows.
std::vector<TelecinedFrame> Telecine(const std::vector<Picture>& film, int32_t width, int32_t height,
                                     bool topFieldFirst, int32_t phase);
