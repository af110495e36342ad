// Fuzz input bytes as the command meets them: a regular file, or a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file descriptor holding `size` bytes, read from its start: an anonymous
// regular file, or (when `asPipe`) a pipe whose writing end is closed, so the
// reader sees the bytes and then the end. -1 when it cannot be made.
int StreamInput(const uint8_t* data, size_t size, bool asPipe);

// The path that opens the same file or pipe again, as a command line gives it.
std::string PathOf(int fd);
