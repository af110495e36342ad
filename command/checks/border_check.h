// The range against the frame's size: a border of half the frame or more
// would leave nothing to measure and is refused; one the filter narrows,
// because fewer than 32 rows or columns would be left inside it, is said.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Throws a usage error for a border of half the width or height or more;
// otherwise, unless `quiet`, writes a note to `messages` when the filter
// measures with a narrower border than the one given. A range left at its
// default is never refused: on a small frame the filter narrows it.
void CheckBorder(std::optional<int32_t> range, int32_t width, int32_t height, bool quiet, std::FILE* messages);
