/*
 * Stores a stretch's result in a file as raw memory: two 64-bit counts, then the frame records,
 * then one byte for each phase. The reader follows the same order, so a change to one side needs
 * the same change to the other. Single records can also travel over a channel, one to a message.
 */
#include "command/jobs/job_records.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "command/errors/command_error.h"

namespace {

void WriteAll(int fd, const void* data, size_t bytes) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = write(fd, at, bytes);
    // A write may take only part of the bytes, so the loop goes on from where it stopped; an
    // interrupted one is simply tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw IoError(std::string("cannot write the job's records: ") + std::strerror(errno));
    at += written;
    bytes -= static_cast<size_t>(written);
  }
}

void ReadAll(int fd, off_t& offset, void* data, size_t bytes) {
  char* at = static_cast<char*>(data);
  while (bytes > 0) {
    // The caller's offset moves on with each read, so consecutive calls read consecutive parts,
    // while the descriptor's own position, left at the end by the writing, plays no role.
    const ssize_t got = pread(fd, at, bytes, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw IoError("a job's records are cut short");
    at += got;
    offset += got;
    bytes -= static_cast<size_t>(got);
  }
}

}  // namespace

void WriteJobResult(int fd, const JobResult& result) {
  const uint64_t counts[2] = {result.records.size(), result.phases.size()};
  WriteAll(fd, counts, sizeof counts);
  WriteAll(fd, result.records.data(), result.records.size() * sizeof(FrameRecord));
  WriteAll(fd, result.phases.data(), result.phases.size());
}

JobResult ReadJobResult(int fd) {
  off_t offset = 0;
  uint64_t counts[2];
  ReadAll(fd, offset, counts, sizeof counts);
  // Checked before the vectors grow, so that a damaged header ends in this error and not in a huge
  // allocation.
  if (counts[0] > (uint64_t{1} << 31) || counts[1] > (uint64_t{1} << 31)) throw IoError("a job's records are damaged");
  JobResult result;
  result.records.resize(counts[0]);
  result.phases.resize(counts[1]);
  ReadAll(fd, offset, result.records.data(), result.records.size() * sizeof(FrameRecord));
  ReadAll(fd, offset, result.phases.data(), result.phases.size());
  return result;
}

void SendFrameRecord(int channel, const FrameRecord& record) {
  ssize_t sent = 0;
  do {
    sent = send(channel, &record, sizeof record, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof record)) {
    throw IoError(std::string("cannot send a frame's record: ") + std::strerror(errno));
  }
}

bool ReceiveFrameRecord(int channel, FrameRecord& record) {
  ssize_t got = 0;
  do {
    got = recv(channel, &record, sizeof record, 0);
  } while (got < 0 && errno == EINTR);
  // A closed channel gives 0 bytes and so false; a failed receive or a message of another size
  // does too.
  return got == static_cast<ssize_t>(sizeof record);
}
