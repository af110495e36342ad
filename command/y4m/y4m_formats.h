// YUV4MPEG2 as a kind of video file: read from a .y4m file or any stream that
// starts with YUV4MPEG2, written to .y4m files and to standard output.
#pragma once

#include "command/video/video_format.h"

extern const InputFormat Y4M_INPUT;
extern const OutputFormat Y4M_OUTPUT;
