// Clips and comparisons shared by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clips/film_clip.h"
#include "editor/frame_source.h"

bool SamePicture(const Picture& a, const Picture& b);

// The index of the film frame equal to `picture`, or -1.
int32_t FindFilmFrame(const std::vector<Picture>& film, const Picture& picture);

ClipSource ClipOf(const std::vector<TelecinedFrame>& video, int32_t width, int32_t height);

// A picture of uniformly random samples (full 16-bit range, or within
// -limit..limit), reproducible from the seed.
Picture RandomPicture(int32_t width, int32_t height, uint32_t seed, int32_t limit = 32768);
