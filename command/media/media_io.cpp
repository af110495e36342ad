/*
 * Supplies FFmpeg with callbacks that read a descriptor or write a stdio stream, and collects the
 * errors its libraries log. OpenInput builds a demuxer on an InputIo, and the demuxer pulls bytes
 * through Read and Seek; a muxer pushes them through OutputIo in the same way. Both keep the errno
 * of a failed call, since FFmpeg may pass on a less exact error. The log and its collected errors
 * are shared by the whole process.
 */
#include "command/media/media_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <new>

#include "command/errors/command_error.h"

namespace {

constexpr int kIoBufferBytes = 1 << 16;

// Has to come from av_malloc, because FFmpeg may free or replace the buffer itself.
uint8_t* IoBuffer() {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

// Frees the buffer the context holds now, which may not be the one it was given; avio_context_free
// releases the context alone.
void FreeIo(AVIOContext*& context) {
  if (context == nullptr) return;
  av_freep(&context->buffer);
  avio_context_free(&context);
}

// Demuxers that name other files inside their input (playlists, concat
// lists, image sequences) open them through here: refused.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

constexpr size_t kErrorsKept = 3;

// Guards `errors`, which library threads add to while a reader may be taking it.
std::mutex errorsLock;
LibraryErrors errors;

// Logged from any of the libraries' threads. A message can come in pieces;
// each piece that ends a line is one error.
void KeepLibraryError(void* from, int level, const char* format, va_list arguments) {
  // Lower levels are graver, so fatal and panic messages pass too. The test is needed here because
  // FFmpeg applies its log level in its default callback, not before a custom one.
  if (level > AV_LOG_ERROR) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return;
  // By FFmpeg's convention a logging object begins with a pointer to its AVClass, which can name
  // it.
  const AVClass* kind = from != nullptr ? *static_cast<AVClass**>(from) : nullptr;
  if (kind != nullptr && kind->item_name != nullptr) line = std::string(kind->item_name(from)) + ": " + line;
  const std::lock_guard<std::mutex> hold(errorsLock);
  // Counts past the kept lines: five errors leave three texts and a count of 5, from which the
  // reader says "and 2 more".
  ++errors.count;
  if (errors.first.size() < kErrorsKept) errors.first.push_back(std::move(line));
}

}  // namespace

void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(KeepLibraryError);
  });
}

// Takes what all inputs and outputs have logged so far, not the errors of one file.
LibraryErrors TakeLibraryErrors() {
  const std::lock_guard<std::mutex> hold(errorsLock);
  LibraryErrors taken = std::move(errors);
  // The move copies the count without clearing it, so the reset keeps old errors out of the next
  // call.
  errors = {};
  return taken;
}

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) != 0) return "error " + std::to_string(code);
  return text;
}

// With custom I/O this leaves the AVIOContext alone; InputIo frees that one.
void AvFormatInputCloser::operator()(AVFormatContext* context) const { avformat_close_input(&context); }

InputIo::InputIo(int fd, std::string alreadyRead) : fd_(fd), alreadyRead_(std::move(alreadyRead)) {
  struct stat info {};
  // A descriptor that fstat can't describe is treated like a pipe.
  seekable_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  if (seekable_) {
    size_ = static_cast<int64_t>(info.st_size);
    alreadyRead_.clear();  // read again at its place
  }
  // A pipe gets no seek callback, and FFmpeg then reads it forward only.
  context_ = avio_alloc_context(IoBuffer(), kIoBufferBytes, 0, this, &InputIo::Read, nullptr,
                                seekable_ ? &InputIo::Seek : nullptr);
  if (context_ == nullptr) throw std::bad_alloc();
  context_->seekable = seekable_ ? AVIO_SEEKABLE_NORMAL : 0;
}

InputIo::~InputIo() { FreeIo(context_); }

int InputIo::Read(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<InputIo*>(opaque);
  // Bytes taken from a pipe earlier come first. A short result is allowed: with 10 bytes left and
  // 65536 asked for, this returns 10 and the next call reads the descriptor.
  if (self->alreadyUsed_ < self->alreadyRead_.size()) {
    const size_t bytes = std::min(static_cast<size_t>(size), self->alreadyRead_.size() - self->alreadyUsed_);
    std::memcpy(buffer, self->alreadyRead_.data() + self->alreadyUsed_, bytes);
    self->alreadyUsed_ += bytes;
    return static_cast<int>(bytes);
  }
  for (;;) {
    // pread uses this object's position_ and leaves the descriptor's shared offset untouched.
    const ssize_t got = self->seekable_ ? pread(self->fd_, buffer, static_cast<size_t>(size), self->position_)
                                        : read(self->fd_, buffer, static_cast<size_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kept so that callers can tell a failed read from the end of the input, which a demuxer may
      // report alike.
      self->lastError_ = errno;
      return AVERROR(errno);
    }
    // FFmpeg wants the end as AVERROR_EOF, not as zero bytes.
    if (got == 0) return AVERROR_EOF;
    self->position_ += got;
    return static_cast<int>(got);
  }
}

int64_t InputIo::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<InputIo*>(opaque);
  // AVSEEK_FORCE is a flag added to the request and is masked off first. AVSEEK_SIZE asks for the
  // size and moves nothing; the other cases only set where the next pread starts.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return self->size_;
    case SEEK_SET: self->position_ = offset; break;
    case SEEK_CUR: self->position_ += offset; break;
    case SEEK_END: self->position_ = self->size_ + offset; break;
    default: return AVERROR(EINVAL);
  }
  return self->position_;
}

OpenedInput OpenInput(int fd, std::string alreadyRead, const std::string& name, bool findStreamInfo,
                      const std::string& demuxers) {
  QuietLibraries();
  // `io` is declared before `format`, so the format context is destroyed first, while the I/O it
  // points to still exists.
  OpenedInput opened;
  opened.io = std::make_unique<InputIo>(fd, std::move(alreadyRead));
  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) throw std::bad_alloc();
  format->pb = opened.io->Context();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = RefuseNestedOpen;
  // Nor any protocol: a session description (.sdp) or RTSP demuxer would
  // otherwise open network sockets that its input names.
  format->protocol_whitelist = av_strdup("");
  // Copied with av_strdup because the format context frees the string itself.
  if (!demuxers.empty()) format->format_whitelist = av_strdup(demuxers.c_str());
  if (format->protocol_whitelist == nullptr || (!demuxers.empty() && format->format_whitelist == nullptr)) {
    avformat_free_context(format);
    throw std::bad_alloc();
  }
  // The name is a hint for the format only: nothing is opened by it.
  const int opened_ = avformat_open_input(&format, name.c_str(), nullptr, nullptr);
  if (opened_ < 0) {
    // avformat_open_input frees the context on failure.
    const int readError = opened.io->LastError();
    throw IoError("cannot read " + name + ": " +
                  (readError != 0 ? std::string(std::strerror(readError)) : AvErrorText(opened_)));
  }
  // Ownership is taken only after a successful open; taken earlier, a failure would free the
  // context twice.
  opened.format.reset(format);
  if (findStreamInfo) {
    const int found = avformat_find_stream_info(format, nullptr);
    if (found < 0) throw IoError("cannot read " + name + ": " + AvErrorText(found));
  }
  return opened;
}

OutputIo::OutputIo(std::FILE* stream) : stream_(stream) {
  QuietLibraries();
  context_ = avio_alloc_context(IoBuffer(), kIoBufferBytes, 1, this, nullptr, &OutputIo::Write, &OutputIo::Seek);
  if (context_ == nullptr) throw std::bad_alloc();
}

OutputIo::~OutputIo() { FreeIo(context_); }

int OutputIo::Write(void* opaque, WriteBuffer buffer, int size) {
  auto* self = static_cast<OutputIo*>(opaque);
  if (std::fwrite(buffer, 1, static_cast<size_t>(size), self->stream_) != static_cast<size_t>(size)) {
    // errno can be 0 after a short write, and AVERROR(0) would look like success, so EIO stands
    // in.
    self->lastError_ = errno != 0 ? errno : EIO;
    return AVERROR(self->lastError_);
  }
  return size;
}

int64_t OutputIo::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<OutputIo*>(opaque);
  if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
    struct stat info {};
    // Flushed first, since fstat doesn't see bytes still in the stdio buffer.
    if (std::fflush(self->stream_) != 0 || fstat(fileno(self->stream_), &info) != 0) return AVERROR(errno);
    return static_cast<int64_t>(info.st_size);
  }
  if (fseeko(self->stream_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) {
    self->lastError_ = errno;
    return AVERROR(errno);
  }
  // fseeko returns 0 on success, but FFmpeg expects the new position.
  return static_cast<int64_t>(ftello(self->stream_));
}
