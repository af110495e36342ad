// Which film frames of a telecined clip can come back whole, and which of
// them a filtered output gave back bit for bit: for the demo's verdict and
// the tests alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "clips/film_clip.h"

// The film frames whose two fields both appear somewhere in the clip, in
// order: the ones an inverse telecine can bring back whole.
std::vector<int32_t> WholeFilmFrames(const std::vector<TelecinedFrame>& video);

bool SamePicture(const Picture& a, const Picture& b);

// The index of the film frame equal to `picture` (on the filter's scale) or
// to `frame` (as the file's bytes), or -1.
int32_t FindFilmFrame(const std::vector<Picture>& film, const Picture& picture);
int32_t FindFilmFrame(const std::vector<std::vector<uint8_t>>& film, std::span<const uint8_t> frame);

// What an output gave back of the whole film frames: how many of them appear
// at least once, and how many output frames are none of them (a mixed frame,
// a rebuilt one that differs, a film frame that was not whole in the clip).
struct FilmBack {
  size_t recovered = 0;
  size_t others = 0;
};
// `found` holds, per output frame, the film frame it is or -1.
FilmBack CountFilmBack(const std::vector<int32_t>& whole, const std::vector<int32_t>& found);
