#include "command/video_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command/errors/command_error.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"
#if defined(CADENZO_MEDIA)
#include "command/media/media_reader.h"
#include "command/media/media_writer.h"
#endif

namespace {

constexpr std::string_view kY4mMagic = "YUV4MPEG2";

bool HasY4mExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string extension = path.substr(path.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".y4m";
}

// Up to the magic's length of the stream's first bytes, read from the
// descriptor itself: at their place for a regular file (nothing moves),
// taken from a pipe (the caller hands them on).
std::string FirstBytes(int fd, bool regular) {
  std::string bytes(kY4mMagic.size(), '\0');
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

}  // namespace

InputVideo::InputVideo(const CommandOptions& options, bool forMediaOutput) {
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
  const int fd = fileno(file_);
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // A .y4m file goes to the Y4M reader whatever it holds, so that it says
  // what is wrong with it; otherwise the first bytes tell.
  const bool y4mByName = !standardInput && HasY4mExtension(path);
  std::string first;
  if (!y4mByName) first = FirstBytes(fd, regular);
  if (!y4mByName && MEDIA_FILES && first.empty()) throw IoError(name_ + ": it is empty");
  const bool y4m = y4mByName || !MEDIA_FILES || std::string_view(first).starts_with(kY4mMagic);
  if (y4m) {
    // From a regular file the bytes were only looked at; from a pipe they
    // were taken, and the reader starts with them.
    auto y4m = std::make_unique<Y4mReader>(file_, name_, regular ? std::string_view() : std::string_view(first));
    y4m_ = y4m.get();
    source_ = std::move(y4m);
    return;
  }
#if defined(CADENZO_MEDIA)
  MediaReadOptions read;
  read.filmWhenSoftThroughout = options.filter.rate == 24;
  read.keepOtherStreams = forMediaOutput && !options.encode.noAudio;
  auto media = std::make_unique<MediaReader>(fd, regular ? std::string() : first, name_, read);
  media_ = media.get();
  source_ = std::move(media);
#else
  (void)forMediaOutput;
#endif
}

InputVideo::~InputVideo() {
  source_.reset();
  if (file_ != nullptr && file_ != stdin) std::fclose(file_);
}

bool InputVideo::ReadAsFilm() const {
#if defined(CADENZO_MEDIA)
  return media_ != nullptr && media_->ReadAsFilm();
#else
  return false;
#endif
}

void InputVideo::NoteBefore(std::FILE* messages) const {
#if defined(CADENZO_MEDIA)
  if (media_ == nullptr) return;
  if (media_->ReadAsFilm()) {
    const Fraction rate = media_->Header().rate;
    std::fprintf(messages,
                 "cadenzo: %s: soft telecine throughout (every picture progressive, fields repeated by flags): "
                 "its film frames are written as they are, at %lld/%lld fps\n",
                 name_.c_str(), static_cast<long long>(rate.num), static_cast<long long>(rate.den));
  }
  if (const std::optional<std::string> from = media_->ConvertedFrom()) {
    std::fprintf(messages, "cadenzo: %s: pixel format %s converted to %s\n", name_.c_str(), from->c_str(),
                 media_->Header().colourSpace.c_str());
  }
#else
  (void)messages;
#endif
}

void InputVideo::NoteAfter(std::FILE* messages) const {
#if defined(CADENZO_MEDIA)
  if (media_ == nullptr || media_->ReadAsFilm() || media_->PicturesRepeatingAField() == 0) return;
  std::fprintf(messages,
               "cadenzo: %s: soft telecine: %lld of %lld pictures repeat a field; their fields were laid out as a "
               "player shows them\n",
               name_.c_str(), static_cast<long long>(media_->PicturesRepeatingAField()),
               static_cast<long long>(media_->PicturesDecoded()));
#else
  (void)messages;
#endif
}

OutputVideo::OutputVideo(const CommandOptions& options, InputVideo& input) : file_(options.output) {
  if (OutputKindOf(options.output) != OutputKind::MEDIA) {
    sink_ = std::make_unique<Y4mWriter>(file_.Stream(), file_.Name());
    return;
  }
#if defined(CADENZO_MEDIA)
  MediaWriteSettings settings;
  settings.container = ContainerFor(options.output);
  settings.codec = options.encode.codec;
  settings.crf = options.encode.crf;
  settings.preset = options.encode.preset;
  settings.copyOtherStreams = !options.encode.noAudio;
  auto media = std::make_unique<MediaWriter>(file_.Stream(), file_.Name(), settings, input.Media());
  media_ = media.get();
  sink_ = std::move(media);
#else
  (void)input;
  throw UsageError("this cadenzo was built without FFmpeg's libraries and writes Y4M only");
#endif
}

OutputVideo::~OutputVideo() = default;

void OutputVideo::NoteAfter(std::FILE* messages) const {
#if defined(CADENZO_MEDIA)
  if (media_ == nullptr) return;
  for (const std::string& note : media_->Notes()) std::fprintf(messages, "cadenzo: %s: %s\n", file_.Name().c_str(), note.c_str());
#else
  (void)messages;
#endif
}

std::string MediaFilesText() {
#if defined(CADENZO_MEDIA)
  const auto version = [](unsigned v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
  };
  return "Media files through FFmpeg's libraries (libavformat " + version(avformat_version()) + ", libavcodec " +
         version(avcodec_version()) + "); Y4M read and written directly";
#else
  return "Y4M only: built without FFmpeg's libraries (no media files)";
#endif
}
