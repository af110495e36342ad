#include "tests/module_host/clip_runs.h"

#include <cstdint>
#include <string>
#include <vector>

#include "clips/film_clip.h"
#include "editor/editor.h"
#include "editor/frame_source.h"
#include "tests/module_host/frame_checksum.h"

namespace {

struct FilmShape {
  int32_t width;
  int32_t height;
  int32_t filmFrames;
  uint32_t seed;
};

// The clip of the core end-to-end test, and one of odd size, so that rows end
// inside a group of four samples and the frames have an odd height.
constexpr FilmShape kFilms[] = {{96, 64, 22, 3}, {75, 45, 14, 5}};
constexpr int32_t kReducedRates[] = {24, 12, 20, 15, 10};
constexpr int32_t kCheckBoxStripeDoubling = 0;
constexpr int32_t kCheckBoxDotDeinterlace = 1;
constexpr uint32_t kGarbageSeed = 9;

struct Mode {
  bool stripeDoubling;
  bool dotDeinterlace;
  bool invert;
};

class ClipRunner {
 public:
  ClipRunner(FilterTable* table, std::FILE* out) : table_(table), out_(out) {}

  void Run(const FilmShape& shape, bool topFieldFirst, int32_t phase) {
    const std::vector<Picture> film = GenerateFilm(shape.width, shape.height, shape.filmFrames, shape.seed);
    const std::vector<TelecinedFrame> video = Telecine(film, shape.width, shape.height, topFieldFirst, phase);
    std::vector<std::vector<YcPixel>> pictures;
    uint64_t inputHash = 0;
    for (const TelecinedFrame& frame : video) {
      pictures.push_back(frame.picture);
      inputHash = inputHash * 31 + PictureChecksum(frame.picture);
    }
    ClipSource clip(shape.width, shape.height, std::move(pictures));
    clipName_ = std::to_string(shape.width) + "x" + std::to_string(shape.height) + "/" +
                std::to_string(shape.seed) + (topFieldFirst ? " tff" : " bff") + " p" + std::to_string(phase);
    Line(clipName_ + " input " + std::to_string(clip.FrameCount()) + " frames " + ChecksumText(inputHash));

    const int32_t fieldOrder = topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0;
    for (int boxes = 0; boxes < 4; ++boxes) {
      for (bool invert : {false, true}) {
        ThirtyFramesASecond(clip, {(boxes & 1) != 0, (boxes & 2) != 0, invert}, fieldOrder);
      }
      for (int32_t rate : kReducedRates) Saved(clip, {(boxes & 1) != 0, (boxes & 2) != 0, false}, fieldOrder, rate);
    }
  }

  int Faults() const { return faults_; }

 private:
  // Every frame in order, as the editor shows them.
  void ThirtyFramesASecond(ClipSource& clip, Mode mode, int32_t fieldOrder) {
    Editor editor(table_, clip, Options(clip));
    SetBoxes(editor, mode);
    const std::string name = ModeName(mode);
    const int32_t flags = fieldOrder | (mode.invert ? PROC_FLAG_INVERT_STRIPE : 0);
    for (int32_t frame = 0; frame < clip.FrameCount(); ++frame) {
      editor.Process(frame, flags);
      Line(name + " frame " + std::to_string(frame) + " " + ChecksumText(PictureChecksum(editor.Output())));
    }
    CollectFaults(editor, name);
  }

  // The editor writing the clip at `rate`: the answer for each frame, then
  // the output of each kept one.
  void Saved(ClipSource& clip, Mode mode, int32_t fieldOrder, int32_t rate) {
    Editor editor(table_, clip, Options(clip));
    SetBoxes(editor, mode);
    const std::string name = ModeName(mode) + " rate" + std::to_string(rate);
    std::string answers(static_cast<size_t>(clip.FrameCount()), '0');
    std::vector<std::string> kept;
    editor.Save(rate, fieldOrder, clip.FrameCount(), [&](int32_t frame) {
      answers[static_cast<size_t>(frame)] = '1';
      kept.push_back(name + " frame " + std::to_string(frame) + " " +
                     ChecksumText(PictureChecksum(editor.Output())));
    });
    Line(name + " keep " + answers);
    for (const std::string& line : kept) Line(line);
    CollectFaults(editor, name);
  }

  // The editor holds just this clip, so the save question at its end reaches
  // the last entries of the filter's per-frame arrays. It works in test mode.
  static EditorOptions Options(const ClipSource& clip) {
    return {.maxFrames = clip.FrameCount(), .checked = true, .garbageSeed = kGarbageSeed};
  }

  // The user ticks the boxes after the filter is loaded.
  static void SetBoxes(Editor& editor, Mode mode) {
    if (mode.stripeDoubling) editor.SetCheckBox(kCheckBoxStripeDoubling, true);
    if (mode.dotDeinterlace) editor.SetCheckBox(kCheckBoxDotDeinterlace, true);
  }

  std::string ModeName(Mode mode) const {
    return clipName_ + " sd" + (mode.stripeDoubling ? "1" : "0") + " dd" + (mode.dotDeinterlace ? "1" : "0") +
           (mode.invert ? " inv" : "");
  }

  void CollectFaults(const Editor& editor, const std::string& name) {
    for (const std::string& violation : editor.Violations()) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), violation.c_str());
      ++faults_;
    }
  }

  void Line(const std::string& text) {
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
  }

  FilterTable* table_;
  std::FILE* out_;
  std::string clipName_;
  int faults_ = 0;
};

}  // namespace

int RunClips(FilterTable* table, std::FILE* out) {
  ClipRunner runner(table, out);
  for (const FilmShape& shape : kFilms) {
    for (bool topFieldFirst : {true, false}) {
      for (int32_t phase = 0; phase < 5; ++phase) runner.Run(shape, topFieldFirst, phase);
    }
  }
  return runner.Faults();
}
