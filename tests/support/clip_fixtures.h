// Clips and comparisons shared by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clips/film_clip.h"
#include "clips/film_frames.h"
#include "editor/frame_source.h"

ClipSource ClipOf(const std::vector<TelecinedFrame>& video, int32_t width, int32_t height);

// A picture of uniformly random samples (full 16-bit range, or within
// -limit..limit), reproducible from the seed.
Picture RandomPicture(int32_t width, int32_t height, uint32_t seed, int32_t limit = 32768);
