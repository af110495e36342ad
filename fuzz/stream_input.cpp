/*
 * Puts all the bytes into a pipe or an anonymous file before anything reads them, and returns a
 * descriptor that the caller must close.
 */
#include "fuzz/stream_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // May take only part of the data; the loop goes on from there.
    const ssize_t wrote = write(fd, data, size);
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

int StreamInput(const uint8_t* data, size_t size, bool asPipe) {
  if (asPipe) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    // The whole input must fit in the pipe, as nothing reads it yet.
    if (size > 65536 && fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size)) < static_cast<int>(size)) {
      close(ends[0]);
      close(ends[1]);
      return -1;
    }
    const bool wrote = WriteAll(ends[1], data, size);
    // A reader meets the end only once no writing end is open.
    close(ends[1]);
    if (!wrote) {
      close(ends[0]);
      return -1;
    }
    return ends[0];
  }
  const int fd = memfd_create("fuzz-input", 0);
  if (fd < 0) return -1;
  // Writing leaves the offset at the end, so it is moved back for the reader.
  if (!WriteAll(fd, data, size) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Valid only in this process and while fd stays open.
std::string PathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
