// The two ends of the command's pipeline, whatever the files are: a source
// of frames and a sink for them. Frames travel as the planes of a Y4M frame
// (PlaneLayoutOf the header: luma, then Cb and Cr, rows packed, 16-bit
// little-endian samples above 8 bits), so the Y4M reader and writer serve
// as they are and a media file's frames take one copy of their rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command/video/frame_format.h"

// Frames' times, in ticks of 1/120000 s: exact for every frame and field
// of 24, 25, 30, 50 and 60 frames a second, and of their 1000/1001 rates.
inline constexpr int64_t TIME_TICKS = 120000;

// Frames a source hands out as views of memory it has mapped (a file's own
// pages): each frame's planes, valid while this lives.
class FrameViews {
 public:
  virtual ~FrameViews() = default;
  // One of the frames will not be read again: its pages may go from this
  // process (they stay the file's).
  virtual void Done(std::span<const uint8_t> frame) { (void)frame; }
  std::vector<std::span<const uint8_t>> frames;
};

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // The frames' format; `interlace` is the field order the stream states
  // (UNSTATED where it does not).
  virtual const Y4mHeader& Header() const = 0;
  virtual const PlaneLayout& Layout() const = 0;
  // How messages call the input.
  virtual const std::string& Name() const = 0;
  // The most frames the stream can hold, where that is known (a regular
  // file); used to size the filter's per-frame arrays and the progress line.
  virtual std::optional<int64_t> FrameCountBound() const = 0;
  // About how many frames the stream holds, for the progress line: the
  // bound, or a guess where the stream gives no bound (a media file's
  // duration, which restarting timestamps can make short).
  virtual std::optional<int64_t> FrameCountEstimate() const { return FrameCountBound(); }
  // Reads the next frame's planes into `frame` (Layout().frameBytes bytes).
  // False at the end; throws an input error.
  virtual bool ReadFrame(std::span<uint8_t> frame) = 0;
  // Where the source holds the next frame's planes in memory of its own
  // already (frames kept from a first look), hands them over as they are,
  // without a copy: a view valid until the next read, the frame counted as
  // read. Empty where the next frame is to be read with ReadFrame.
  virtual std::span<const uint8_t> ViewHeldFrame() { return {}; }
  // The next `count` frames (fewer where the stream ends first), read as
  // views of the file's own pages in place of copies: no frame is copied
  // and no memory of the run's is taken for them. Null, with nothing read,
  // where the source cannot.
  virtual std::unique_ptr<FrameViews> ViewNextFrames(int64_t count) {
    (void)count;
    return nullptr;
  }
  virtual int64_t FramesRead() const = 0;
  // The time of the frame last read, in TIME_TICKS on the stream's own
  // clock, where the stream gives one (a media file's timestamps).
  virtual std::optional<int64_t> LastFrameTime() const { return std::nullopt; }
  // Moves past the next `count` frames (fewer where the stream ends first):
  // each one read and let go, unless the source can do better.
  virtual void SkipFrames(int64_t count) {
    std::vector<uint8_t> frame(Layout().frameBytes);
    for (int64_t n = 0; n < count && ReadFrame(frame); ++n) {
    }
  }
  // What gave Header().interlace, as notes call it: "header", "stream".
  virtual const char* OrderGivenBy() const { return "header"; }
  // What it says of the order, for the notes ("flags top field first on 21
  // of its first 22 pictures"); empty: the header's I tag says it.
  virtual std::string OrderSaid() const { return {}; }
  // The stream is film already (soft telecine throughout) and its frames
  // are read as they are, to be written so.
  virtual bool ReadAsFilm() const { return false; }
  // What the user is told of the input before the run and after it, each
  // a line's text after the input's name.
  virtual std::vector<std::string> NotesBefore() const { return {}; }
  virtual std::vector<std::string> NotesAfter() const { return {}; }
  // What the user is warned of after the run, with --quiet too: damage met
  // on the way, each a line's text after the input's name.
  virtual std::vector<std::string> Warnings() const { return {}; }
  // Whether `frame`, read already, came from a damaged picture.
  virtual bool Damaged(int64_t frame) const {
    (void)frame;
    return false;
  }
};

class VideoSink {
 public:
  virtual ~VideoSink() = default;
  // Before the first frame: the input's format and the output's rate.
  // Throws an output error.
  virtual void Begin(const Y4mHeader& input, Fraction rate) = 0;
  // One frame's planes, in the input's layout. Throws an output error.
  virtual void WriteFrame(std::span<const uint8_t> frame) = 0;
  // A variable-rate output: the next frame's time in TIME_TICKS from the
  // output's start, and how long it shows, given before the frame is handed
  // over (perhaps on another thread). A sink that carries times (a media
  // file) takes them; Y4M has none.
  virtual void TimeNextFrame(int64_t time, int64_t duration) {
    (void)time;
    (void)duration;
  }
  // After the last frame: whatever the format keeps to the end. Throws an
  // output error.
  virtual void Finish() {}
  virtual int64_t FramesWritten() const = 0;
  // What the user is told of the output after the run, each a line's text
  // after the output's name.
  virtual std::vector<std::string> Notes() const { return {}; }
};
