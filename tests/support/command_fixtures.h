// Running the built cadenzo command, and Y4M files for it to read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "clips/film_clip.h"
#include "clips/film_frames.h"

struct CommandRun {
  int status;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs the command with `args`, standard input from `input` (empty: /dev/null).
CommandRun RunCadenzo(const std::vector<std::string>& args, const std::filesystem::path& input = {});

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& Path() const { return path_; }
  // The names of the files in it, sorted.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
// The last line of a run's standard error, with its newline: the error line,
// after the notes on the field order and the threshold.
std::string LastLine(const std::string& text);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// A Y4M stream: the header line as given (no newline), then plain FRAME lines.
std::string Y4mStream(const std::string& header, const std::vector<std::vector<uint8_t>>& frames);

// The header line and the frames of a Y4M file whose frames are `frameBytes`
// long, read without the command's reader; FRAME parameters are read past.
struct Y4mContent {
  std::string header;
  std::vector<std::vector<uint8_t>> frames;
};
Y4mContent ReadY4m(const std::filesystem::path& path, size_t frameBytes);

// A film clip telecined 3:2 as 8-bit 4:2:0 frames, and its film frames in the
// same form, encoded as the command encodes them.
struct TelecinedClip {
  int32_t width;
  int32_t height;
  std::vector<std::vector<uint8_t>> film;
  std::vector<std::vector<uint8_t>> video;
  std::vector<TelecinedFrame> fields;  // where each video frame's fields came from
  size_t frameBytes;
};
// `seed` picks the film (another seed, another shot).
TelecinedClip MakeTelecinedClip(int32_t width, int32_t height, int32_t filmFrames, bool topFieldFirst,
                                int32_t phase, uint32_t seed = 5);

// Interlaced video of `count` frames (4:2:0): every field a moment of its
// own, the top field first (frame k's fields moments 2k and 2k + 1), the
// moments film frames of a telecined clip's, unevenly apart as from a
// hand-held camera (HAND_HELD_STEPS, or `steps`: the block's move from each
// moment to the next, in turn); each chroma row goes with the field of its
// parity.
struct InterlacedClip {
  std::vector<std::vector<uint8_t>> moments;
  std::vector<std::vector<uint8_t>> frames;
};
inline constexpr int32_t HAND_HELD_STEPS[] = {2, 5, 1, 4, 3, 6};
InterlacedClip MakeInterlacedClip(int32_t width, int32_t height, int32_t count,
                                  std::span<const int32_t> steps = HAND_HELD_STEPS);

// The film frame each output frame is, bit for bit, or -1.
std::vector<int32_t> FilmFramesOf(const Y4mContent& out, const TelecinedClip& clip);

// Whether the rows of one parity of two frames' luma, `width` samples a
// row, are the same.
bool SameField(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t parity, int32_t width);
