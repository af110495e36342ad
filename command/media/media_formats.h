// Media files as kinds of video file, through FFmpeg's libraries: any input
// their demuxers open, and .mkv, .mp4, .mov and .nut files written.
#pragma once

#include <string>

#include "command/video/video_format.h"

extern const InputFormat MEDIA_INPUT;
extern const OutputFormat MEDIA_OUTPUT;

// The libraries' versions, for --version.
std::string MediaLibrariesText();
