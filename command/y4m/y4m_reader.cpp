/*
 * Parses a YUV4MPEG2 header, then hands out frames either copied through stdio by ReadFrame or
 * viewed in a mapping of the file by ViewNextFrames. The constructor compares a regular file's
 * size with that of whole frames under plain FRAME lines; only an exact fit sets plainFrameCount_,
 * which lets SkipFrames seek and ViewNextFrames map. Each successful call leaves the stdio
 * position just after frame framesRead_ - 1, so the three can be mixed.
 */
#include "command/y4m/y4m_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "command/errors/command_error.h"

namespace {

constexpr std::string_view kFrameMagic = "FRAME";

// Frames viewed in a read-only private mapping of the file, unmapped when
// they go.
class MappedFrames final : public FrameViews {
 public:
  MappedFrames(void* mapping, size_t bytes) : mapping_(mapping), bytes_(bytes) {}
  ~MappedFrames() override { munmap(mapping_, bytes_); }
  // A copy would unmap the same pages a second time.
  MappedFrames(const MappedFrames&) = delete;
  MappedFrames& operator=(const MappedFrames&) = delete;

  // The whole pages inside the frame leave the process's memory; read
  // again, they would come back from the file.
  void Done(std::span<const uint8_t> frame) override {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounded inwards, so that pages shared with a neighbouring frame stay. With 4096-byte pages,
    // a frame of 10000 bytes at 5000 ends at 15000 and gives up 8192 to 12288, one page.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(frame.data()) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(frame.data()) + frame.size()) / page * page;
    // A frame that covers no whole page can have `end` below `first`, and the unsigned difference
    // would wrap to a huge length.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
  }

 private:
  void* mapping_;
  size_t bytes_;
};

}  // namespace

void Y4mReader::Fail(const std::string& what) const { throw IoError(name_ + ": " + what); }

Y4mReader::Y4mReader(std::FILE* in, std::string name, std::string_view alreadyRead)
    : in_(in), name_(std::move(name)) {
  std::string line;
  for (const char c : alreadyRead) {
    if (c == '\n') Fail("not a Y4M stream (it does not start with YUV4MPEG2)");
    line.push_back(c);
  }
  // Fewer than nine bytes are not judged here; the loop below does it when the ninth arrives.
  if (line.size() >= 9 && !line.starts_with("YUV4MPEG2")) Fail("not a Y4M stream (it does not start with YUV4MPEG2)");
  for (;;) {
    const int c = std::getc(in_);
    if (c == EOF) {
      if (std::ferror(in_)) Fail(std::string("cannot read: ") + std::strerror(errno));
      if (line.empty()) Fail("not a Y4M stream (it is empty)");
      Fail(line.starts_with("YUV4MPEG2") ? "the header line has no end"
                                         : "not a Y4M stream (it does not start with YUV4MPEG2)");
    }
    // The newline is consumed but not stored, hence the + 1 wherever the header's length in the
    // file is worked out.
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
    // Judged at the ninth byte, so that some other file is refused at once and not after a search
    // for a newline.
    if (line.size() == 9 && line != "YUV4MPEG2") Fail("not a Y4M stream (it does not start with YUV4MPEG2)");
    if (line.size() > MAX_Y4M_LINE) {
      Fail("the header line is longer than " + std::to_string(MAX_Y4M_LINE) + " bytes");
    }
  }
  try {
    header_ = ParseY4mHeader(line);
  } catch (const CommandError& error) {
    // Thrown again through Fail, which puts the input's name before the parser's message.
    Fail(error.what());
  }
  layout_ = PlaneLayoutOf(header_);

  struct stat info {};
  if (fstat(fileno(in_), &info) == 0 && S_ISREG(info.st_mode)) {
    const int64_t headerBytes = static_cast<int64_t>(line.size()) + 1;
    const int64_t frameBytes = static_cast<int64_t>(layout_.frameBytes + kFrameMagic.size() + 1);
    const int64_t bytes = static_cast<int64_t>(info.st_size);
    // Every frame takes at least its planes and a plain FRAME line.
    frameCountBound_ = bytes > headerBytes ? (bytes - headerBytes) / frameBytes : 0;
    // With a 60-byte header and frames of 12 + 6 bytes, a file of 96 bytes gives a bound of 2 and
    // a plain count of 2; one of 100 bytes keeps the bound but gets no plain count. The fit says
    // nothing of what the FRAME lines hold, so ViewNextFrames still compares each.
    if (bytes >= headerBytes && (bytes - headerBytes) % frameBytes == 0) plainFrameCount_ = frameCountBound_;
  }
  headerLine_ = std::move(line);
}

void Y4mReader::SkipFrames(int64_t count) {
  if (count <= 0) return;
  if (plainFrameCount_) {
    const int64_t frameBytes = static_cast<int64_t>(layout_.frameBytes + kFrameMagic.size() + 1);
    // Stops at the end of the last frame, where the next ReadFrame finds no bytes and returns
    // false.
    const int64_t frame = std::min(framesRead_ + count, *plainFrameCount_);
    const int64_t offset = static_cast<int64_t>(headerLine_.size()) + 1 + frame * frameBytes;
    if (fseeko(in_, static_cast<off_t>(offset), SEEK_SET) != 0) Fail(std::string("cannot seek: ") + std::strerror(errno));
    framesRead_ = frame;
    return;
  }
  std::vector<uint8_t> bytes(layout_.frameBytes);
  for (int64_t i = 0; i < count; ++i) {
    if (!ReadFrame(bytes)) return;
  }
}

std::unique_ptr<FrameViews> Y4mReader::ViewNextFrames(int64_t count) {
  if (!plainFrameCount_) return nullptr;
  const int64_t frames = std::min(count, *plainFrameCount_ - framesRead_);
  if (frames <= 0) return nullptr;
  const int64_t frameBytes = static_cast<int64_t>(layout_.frameBytes + kFrameMagic.size() + 1);
  const int64_t start = static_cast<int64_t>(headerLine_.size()) + 1 + framesRead_ * frameBytes;
  const int64_t page = sysconf(_SC_PAGESIZE);
  // mmap takes only offsets that are multiples of the page size. For a start of 5000 and 4096-byte
  // pages the mapping begins at 4096, and the first FRAME line lies 904 bytes into it.
  const int64_t mapped = start / page * page;
  const auto bytes = static_cast<size_t>(start - mapped + frames * frameBytes);
  // The file's pages are taken into the mapping at once, not a fault at a time.
  void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(in_), static_cast<off_t>(mapped));
  // Neither the position nor framesRead_ has changed on this or the later null returns, except
  // where the seek itself fails, so ReadFrame can go on from the same frame.
  if (mapping == MAP_FAILED) return nullptr;
  // From here `views` owns the mapping, and an early return unmaps it.
  auto views = std::make_unique<MappedFrames>(mapping, bytes);
  const uint8_t* frame = static_cast<const uint8_t*>(mapping) + (start - mapped);
  for (int64_t n = 0; n < frames; ++n, frame += frameBytes) {
    // A FRAME line with parameters makes another size; one damaged is
    // reported as reading it would.
    if (std::memcmp(frame, "FRAME\n", kFrameMagic.size() + 1) != 0) return nullptr;
    views->frames.emplace_back(frame + kFrameMagic.size() + 1, layout_.frameBytes);
  }
  // Mapping does not move the stdio position; it must follow, or the next ReadFrame would return
  // these frames again.
  if (fseeko(in_, static_cast<off_t>(start + frames * frameBytes), SEEK_SET) != 0) return nullptr;
  framesRead_ += frames;
  return views;
}

bool Y4mReader::Salvaged(bool inFrameLine, size_t bytesMissing) {
  // The cut frame was never counted, so framesRead_ is its number. The false returned here becomes
  // ReadFrame's own, the same as at the stream's end.
  cutShort_ = CutShort{framesRead_, inFrameLine, bytesMissing};
  return false;
}

bool Y4mReader::ReadFrame(std::span<uint8_t> frame) {
  const std::string number = "frame " + std::to_string(framesRead_);
  // The FRAME line: the word, then parameters that are read past.
  char magic[5];
  const size_t got = std::fread(magic, 1, sizeof magic, in_);
  // No byte at all, and no error, is the regular end between two frames; one to four bytes are a
  // frame cut short.
  if (got == 0 && !std::ferror(in_)) return false;
  if (got < sizeof magic) {
    if (std::ferror(in_)) Fail(std::string("cannot read: ") + std::strerror(errno));
    if (salvage_) return Salvaged(true, layout_.frameBytes);
    Fail(number + " is cut short (its FRAME line ends early)");
  }
  if (std::string_view(magic, sizeof magic) != kFrameMagic) Fail(number + " does not start with FRAME");
  size_t lineBytes = sizeof magic;
  for (int c = std::getc(in_);; c = std::getc(in_)) {
    if (c == EOF) {
      if (std::ferror(in_)) Fail(std::string("cannot read: ") + std::strerror(errno));
      if (salvage_) return Salvaged(true, layout_.frameBytes);
      Fail(number + " is cut short (its FRAME line ends early)");
    }
    if (c == '\n') break;
    // lineBytes still has its first value only for the byte right after the word, so "FRAMES" is
    // refused while "FRAME" with a space and parameters passes.
    if (lineBytes == sizeof magic && c != ' ') Fail(number + " does not start with FRAME");
    if (++lineBytes > MAX_Y4M_LINE) {
      Fail(number + ": the FRAME line is longer than " + std::to_string(MAX_Y4M_LINE) + " bytes");
    }
  }
  const size_t samples = std::fread(frame.data(), 1, layout_.frameBytes, in_);
  if (samples < layout_.frameBytes) {
    if (std::ferror(in_)) Fail(std::string("cannot read: ") + std::strerror(errno));
    // With planes of 12 bytes and 5 of them read, 7 are reported missing.
    if (salvage_) return Salvaged(false, layout_.frameBytes - samples);
    Fail(number + " is cut short (" + std::to_string(samples) + " of " + std::to_string(layout_.frameBytes) +
         " bytes)");
  }
  ++framesRead_;
  return true;
}
