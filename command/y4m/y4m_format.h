// The YUV4MPEG2 stream header: its tags and the colour spaces the command
// takes, read into the frames' format and written from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "command/video/frame_format.h"

// The longest header line, and the longest FRAME line, in bytes.
inline constexpr size_t MAX_Y4M_LINE = 4096;

// The colour spaces taken, for messages.
extern const char SUPPORTED_COLOUR_SPACES[];

// Parses the header line without its newline, "YUV4MPEG2 W720 H480 ...".
// Throws an input error that names what is wrong.
Y4mHeader ParseY4mHeader(std::string_view line);

// A short header line, newline included, for the output: the input's size,
// colour space, depth, range and aspect, the given rate, and progressive.
std::string FormatY4mHeader(const Y4mHeader& input, Fraction rate);
