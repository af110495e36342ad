/*
 * Builds test input: a clip source from the pictures of telecined frames, and a picture filled
 * from a seeded generator.
 */
#include "tests/support/clip_fixtures.h"

ClipSource ClipOf(const std::vector<TelecinedFrame>& video, int32_t width, int32_t height) {
  std::vector<std::vector<YcPixel>> pictures;
  for (const TelecinedFrame& frame : video) pictures.push_back(frame.picture);
  return ClipSource(width, height, std::move(pictures));
}

Picture RandomPicture(int32_t width, int32_t height, uint32_t seed, int32_t limit) {
  uint32_t state = seed * 747796405u + 2891336453u;
  Picture picture(static_cast<size_t>(width) * height);
  auto next = [&]() -> int16_t {
    state = state * 1664525u + 1013904223u;
    const int32_t raw = static_cast<int16_t>(state >> 16);
    // The remainder keeps the sign of `raw`: with limit 10, -25 becomes -3.
    return static_cast<int16_t>(limit >= 32768 ? raw : raw % (limit + 1));
  };
  // Braced initializers run left to right, so the draws have the same order with every compiler.
  for (YcPixel& p : picture) p = {next(), next(), next()};
  return picture;
}
