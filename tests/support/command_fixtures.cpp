/*
 * Runs the command as a child process and makes clips whose right answer is known. RunCadenzo
 * returns the exit status and both output streams; Y4mStream and WriteFile prepare input, and
 * ReadY4m takes a result apart. MakeTelecinedClip keeps the encoded film beside the telecined
 * video, so FilmFramesOf can match output frames to it. MakeInterlacedClip likewise keeps the
 * single moments beside the frames woven from them.
 */
#include "tests/support/command_fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "command/convert/frame_convert.h"

namespace fs = std::filesystem;

CommandRun RunCadenzo(const std::vector<std::string>& args, const fs::path& input) {
  char outName[] = "/tmp/cadenzo-test-out-XXXXXX";
  char errName[] = "/tmp/cadenzo-test-err-XXXXXX";
  // mkstemp writes the chosen name back into the array; ReadFile and unlink below rely on that.
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot make the files for the command's output");
  std::vector<std::string> argvStrings = {CADENZO_COMMAND_PATH};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers reach into argvStrings, so they are collected only after its last insertion,
  // which could have moved the strings.
  for (std::string& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string inputPath = input.empty() ? "/dev/null" : input.string();

  const pid_t child = fork();
  if (child == 0) {
    const int inFd = open(inputPath.c_str(), O_RDONLY);
    // The child leaves by _exit, so it does not flush stdio buffers copied from the test program.
    // Status 127 stands for an input that did not open or a command that did not start.
    if (inFd < 0) _exit(127);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // The output is complete only once the child has ended. As it goes to files, a command that
  // writes a lot cannot stall on a full pipe during this wait.
  waitpid(child, &status, 0);
  close(outFd);
  close(errFd);
  CommandRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(outName),
                 ReadFile(errName)};
  unlink(outName);
  unlink(errName);
  return run;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "cadenzo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` is the folder's real name only after the call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload reports a failed removal without throwing, which would end the program
  // from inside a destructor.
  std::error_code error;
  fs::remove_all(path_, error);
}

std::vector<std::string> ScratchFolder::Files() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
  // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Y4mStream(const std::string& header, const std::vector<std::vector<uint8_t>>& frames) {
  std::string stream = header + "\n";
  for (const std::vector<uint8_t>& frame : frames) {
    stream += "FRAME\n";
    stream.append(frame.begin(), frame.end());
  }
  return stream;
}

Y4mContent ReadY4m(const fs::path& path, size_t frameBytes) {
  const std::string bytes = ReadFile(path);
  Y4mContent content;
  size_t at = bytes.find('\n');
  // Without a newline there is no header line, and the result stays empty.
  if (at == std::string::npos) return content;
  content.header = bytes.substr(0, at);
  ++at;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos || bytes.compare(at, 5, "FRAME") != 0) throw std::runtime_error("bad FRAME line");
    at = end + 1;
    // A last frame that ends exactly with the file passes; one byte less throws.
    if (at + frameBytes > bytes.size()) throw std::runtime_error("frame cut short");
    content.frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameBytes);
    at += frameBytes;
  }
  return content;
}

TelecinedClip MakeTelecinedClip(int32_t width, int32_t height, int32_t filmFrames, bool topFieldFirst,
                                int32_t phase, uint32_t seed) {
  Y4mHeader header;
  header.width = width;
  header.height = height;
  const FrameConverter converter(header);
  TelecinedClip clip{width, height, {}, {}, {}, converter.Layout().frameBytes};
  // Film and video frames pass through this one conversion, so a film frame and its whole copy in
  // the video can be compared byte for byte.
  const auto encode = [&](const Picture& picture) {
    std::vector<uint8_t> bytes(clip.frameBytes);
    converter.FromPicture(picture, bytes);
    return bytes;
  };
  const std::vector<Picture> film = GenerateFilm(width, height, filmFrames, seed);
  for (const Picture& picture : film) clip.film.push_back(encode(picture));
  clip.fields = Telecine(film, width, height, topFieldFirst, phase);
  for (const TelecinedFrame& frame : clip.fields) clip.video.push_back(encode(frame.picture));
  return clip;
}

std::string LastLine(const std::string& text) {
  if (text.empty()) return text;
  // Leaves a final newline out of the search, which would otherwise find that one. For "a\nb\n"
  // `end` is 3, the search finds the newline at 1, and "b\n" is returned; a single line comes back
  // whole.
  const size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return start == std::string::npos || start >= end ? text : text.substr(start + 1);
}

std::vector<int32_t> FilmFramesOf(const Y4mContent& out, const TelecinedClip& clip) {
  std::vector<int32_t> found;
  for (const std::vector<uint8_t>& frame : out.frames) found.push_back(FindFilmFrame(clip.film, frame));
  return found;
}

InterlacedClip MakeInterlacedClip(int32_t width, int32_t height, int32_t count, std::span<const int32_t> steps) {
  InterlacedClip clip;
  // A hand-held camera over a still scene: a textured block moving across
  // a textured ground by uneven steps (`steps` in turn, from each moment to
  // the next), one moment a field.
  const size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Detail across, smooth down the picture, as a camera's picture is.
  const auto texture = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 37 % 29) * 3 + y / 4); };
  // `at` grows by the current step before j advances: steps 2, 5, 1 put the block at 0, 2, 7, 8.
  // `steps` must not be empty, as its size is a divisor.
  for (int32_t j = 0, at = 0; j < 2 * count; at += steps[static_cast<size_t>(j) % steps.size()], ++j) {
    // Luma, then two quarter-size chroma planes left at the neutral 128.
    std::vector<uint8_t> moment(lumaBytes * 3 / 2, 128);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int32_t bx = x - at % width;
        // The block is a third of the width and wraps round the edge: with width 48 and `at` 2, x
        // = 1 gives bx = -1, which wraps to 47 and is ground. The texture is looked up by bx, so
        // it travels with the block, and adding the width keeps that argument from going negative.
        const bool block = y >= height / 4 && y < height * 3 / 4 && ((bx + width) % width) < width / 3;
        moment[static_cast<size_t>(y) * width + x] =
            block ? static_cast<uint8_t>(150 + texture(bx + width, y)) : static_cast<uint8_t>(20 + texture(x, y) / 2);
      }
    }
    clip.moments.push_back(moment);
  }
  for (int32_t k = 0; k < count; ++k) {
    std::vector<uint8_t> frame = clip.moments[static_cast<size_t>(2 * k)];
    const std::vector<uint8_t>& later = clip.moments[static_cast<size_t>(2 * k + 1)];
    // The odd rows come from the later moment. Only luma is woven, since chroma is the same in
    // every moment.
    for (int32_t y = 1; y < height; y += 2) std::copy_n(later.begin() + y * width, width, frame.begin() + y * width);
    clip.frames.push_back(frame);
  }
  return clip;
}

// Whether the rows of one parity of two frames' luma, `width` samples a
// row, are the same.
bool SameField(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t parity, int32_t width) {
  // Luma is two thirds of a 4:2:0 frame: 48 bytes at width 8 make 4 rows. The count comes from `a`
  // alone, so `b` must be at least as large.
  const size_t rows = a.size() * 2 / 3 / static_cast<size_t>(width);
  for (size_t y = static_cast<size_t>(parity); y < rows; y += 2) {
    if (!std::equal(a.begin() + y * width, a.begin() + (y + 1) * width, b.begin() + y * width)) return false;
  }
  return true;
}
