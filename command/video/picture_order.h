// The field order a stream's first pictures give by their flags: the order
// most of them are flagged with (an encoder can flag the first picture
// otherwise than the rest), the order the stream states deciding a tie.
// The media reader and the GStreamer element both take a stream's order
// by this rule.
#pragma once

#include <cstdint>
#include <optional>

#include "command/video/frame_format.h"

// The pictures whose flags give the stream's field order: as many as the
// command measures at the clip's start.
inline constexpr int32_t ORDER_PICTURES = 22;

// The first pictures that say their field order, counted by it.
struct PictureOrders {
  int32_t top = 0;
  int32_t bottom = 0;
  std::optional<bool> firstTop;  // the first such picture's
  void Add(bool topFirst);
};

// The order most of the pictures that say one give; as many each way, the
// `stated` order where it is top or bottom first, else the first picture's;
// none says one: `stated`, whatever it is.
Interlace OrderOfPictures(const PictureOrders& orders, Interlace stated);
