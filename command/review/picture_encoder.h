// Frames as pictures for the page: a frame's planes (as the sink gets
// them), the whole frame or one of its fields, scaled and encoded as PNG or
// JPEG through FFmpeg's libraries.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "command/video/frame_format.h"

enum class PictureFormat { PNG, JPEG };
// Which rows: the whole frame, or the even (top) or odd (bottom) field,
// drawn at the frame's height with each row twice.
enum class PictureRows { FRAME, TOP_FIELD, BOTTOM_FIELD };

// Encodes the picture at the frame's size divided by `shrink` (1 to 8).
// Throws an output error when the libraries fail.
std::string EncodePicture(std::span<const uint8_t> frame, const Y4mHeader& header, const PlaneLayout& layout,
                          PictureRows rows, PictureFormat format, int32_t shrink);
