#include "command/video_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command/errors/command_error.h"
#include "command/video_formats.h"
#include "command/y4m/y4m_reader.h"

namespace {

// Up to PROBE_BYTES of the stream's first bytes, read from the descriptor
// itself: at their place for a regular file (nothing moves), taken from a
// pipe (the reader is handed them).
std::string FirstBytes(int fd, bool regular) {
  std::string bytes(PROBE_BYTES, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = regular ? pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got))
                              : read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// A pipe's reader is woken for every pipe-full the writer puts in: at the
// usual 64 KiB that is some fifty hand-overs a 720x480 frame, and the run
// from a pipe waits on them. A pipe of PIPE_BYTES (what the system lets any
// user ask for) carries a frame in a few. A pipe that cannot grow stays as it is.
constexpr int PIPE_BYTES = 1 << 20;

void WidenPipe(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  if (fcntl(fd, F_GETPIPE_SZ) < PIPE_BYTES) (void)fcntl(fd, F_SETPIPE_SZ, PIPE_BYTES);
}

void SayNotes(std::FILE* messages, const std::string& name, const std::vector<std::string>& notes,
              const char* kind = "") {
  for (const std::string& note : notes) {
    std::fprintf(messages, "cadenzo: %s%s: %s\n", kind, name.c_str(), note.c_str());
  }
}

}  // namespace

InputVideo::InputVideo(const CommandOptions& options, bool forEncodedOutput) {
  const std::string& path = options.input;
  const bool standardInput = path == "-";
  name_ = standardInput ? "standard input" : path;
  if (standardInput) {
    file_ = stdin;
  } else {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw IoError("cannot read " + path + ": it is a directory");
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw IoError("cannot read " + path + ": " + std::strerror(errno));
  }
  InputOpening opening;
  opening.file = file_;
  opening.name = name_;
  struct stat info {};
  opening.regular = fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
  if (!opening.regular) WidenPipe(fileno(file_));
  // A file named as a kind goes to that kind's reader whatever it holds, so
  // that it says what is wrong with it; otherwise the first bytes tell.
  const std::string named = standardInput ? std::string() : path;
  if (!InputKindByName(named)) opening.firstBytes = FirstBytes(fileno(file_), opening.regular);
  opening.filmWhenSoftThroughout = options.filter.rate == 24;
  opening.keepOtherStreams = forEncodedOutput && !options.encode.noAudio;
  opening.strict = options.strict;
  source_ = InputFormatFor(named, opening.firstBytes).open(opening);
  y4m_ = dynamic_cast<Y4mReader*>(source_.get());
}

InputVideo::~InputVideo() {
  source_.reset();
  if (file_ != nullptr && file_ != stdin) std::fclose(file_);
}

void InputVideo::NoteBefore(std::FILE* messages) const { SayNotes(messages, name_, source_->NotesBefore()); }

void InputVideo::NoteAfter(std::FILE* messages) const { SayNotes(messages, name_, source_->NotesAfter()); }

void InputVideo::WarnAfter(std::FILE* messages) const {
  SayNotes(messages, name_, source_->Warnings(), "warning: ");
}

OutputVideo::OutputVideo(const CommandOptions& options, InputVideo& input) : file_(options.output) {
  const OutputFormat* kind = OutputFormatFor(options.output);
  if (kind == nullptr) CheckOutputKind(options.output, {}, options.encode.codec);
  OutputOpening opening;
  opening.stream = file_.Stream();
  opening.path = options.output;
  opening.name = file_.Name();
  opening.codec = options.encode.codec;
  opening.crf = options.encode.crf;
  opening.preset = options.encode.preset;
  opening.copyOtherStreams = !options.encode.noAudio;
  opening.variableRate = options.filter.variableRate;
  opening.segmentFirst = options.seek;
  if (options.frames) opening.segmentFrames = *options.frames;
  opening.input = &input.Source();
  sink_ = kind->open(opening);
}

OutputVideo::~OutputVideo() = default;

void OutputVideo::NoteAfter(std::FILE* messages) const { SayNotes(messages, file_.Name(), sink_->Notes()); }
