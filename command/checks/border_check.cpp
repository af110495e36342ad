/*
 * Refuses a border of half the smaller side or more by throwing, and only then asks MeasuredBorder
 * what will be used; a differing answer gives a note, not an error.
 */
#include "command/checks/border_check.h"

#include <algorithm>

#include "command/errors/command_error.h"
#include "module/command_door.h"

void CheckBorder(std::optional<int32_t> range, int32_t width, int32_t height, bool quiet, std::FILE* messages) {
  if (!range) return;
  const std::string frame = std::to_string(width) + "x" + std::to_string(height);
  const int32_t smaller = std::min(width, height);
  // The product is taken in 64 bits so that a huge range cannot overflow. With a smaller side of
  // 480, 240 is refused and 239, the (480 - 1) / 2 of the message, passes.
  if (int64_t{*range} * 2 >= smaller) {
    throw UsageError("--range " + std::to_string(*range) + " is too large for frames of " + frame +
                     ": the border must be less than half the frame (at most " + std::to_string((smaller - 1) / 2) +
                     " here)");
  }
  const int32_t border = MeasuredBorder(width, height, *range);
  if (border != *range && !quiet) {
    std::fprintf(messages,
                 "cadenzo: note: --range %d leaves fewer than 32 rows or columns of a %s frame inside the border; "
                 "the filter measures with a border of %d\n",
                 *range, frame.c_str(), border);
  }
}
