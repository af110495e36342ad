#include "command/pipeline/filter_stream.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "command/errors/command_error.h"
#include "command/convert/frame_convert.h"
#include "command/pipeline/frame_store.h"
#include "command/pipeline/input_stage.h"
#include "command/pipeline/output_stage.h"
#include "editor/editor.h"
#include "module/command_door.h"
#include "abi/export.h"

namespace {

// The filter's per-frame arrays cover the frames the stream can hold, up to
// this many; frames past it are measured afresh at every request.
constexpr int64_t kMostCachedFrames = int64_t{1} << 24;
// For a stream of unknown length.
constexpr int32_t kStreamCachedFrames = 1 << 20;

}  // namespace

int32_t FilterArrayFrames(std::optional<int64_t> frameCountBound) {
  return frameCountBound ? static_cast<int32_t>(std::clamp<int64_t>(*frameCountBound, 1, kMostCachedFrames))
                         : kStreamCachedFrames;
}

int32_t FirstFrameStillNeeded(int32_t frame, int32_t rate) {
  // The window's first frame is measured against the one before it.
  if (RateFollowsCadence(rate)) return frame - frame % GROUP_FRAMES + CADENCE_WINDOW_FIRST - 1;
  return frame - 1;
}

int32_t LastFrameNeeded(int32_t frame, int32_t rate) {
  if (!RateFollowsCadence(rate)) return frame;
  const int32_t groupStart = frame - frame % GROUP_FRAMES;
  return groupStart > INT32_MAX - LOOK_AHEAD_FRAMES ? INT32_MAX : groupStart + LOOK_AHEAD_FRAMES;
}

int32_t InputQueueFrames(int32_t width, int32_t height) {
  const int64_t frameBytes = int64_t{width} * height * static_cast<int64_t>(sizeof(YcPixel));
  return static_cast<int32_t>(std::clamp<int64_t>((int64_t{64} << 20) / frameBytes, 1, 5));
}

StretchFrames StretchInput(int32_t first, std::optional<int32_t> end, int32_t rate) {
  StretchFrames frames{};
  // The first frame saved, and the first one the filter can ask for then.
  const bool cadence = RateFollowsCadence(rate);
  frames.runFirst = first == 0 || cadence ? first : std::max(0, first + CADENCE_WINDOW_FIRST);
  frames.inputFirst =
      std::max(0, std::min(FirstFrameStillNeeded(first, rate), FirstFrameStillNeeded(frames.runFirst, rate)));
  if (end) {
    // The last group with its first frame in the stretch is pictured once its
    // window's last frame is saved; at 24 and 12 its save question has
    // measured the window already.
    const int32_t lastWindowFrame = LastFrameNeeded(std::max(first, *end - 1), 24);
    frames.runEnd = cadence ? *end : lastWindowFrame + 1;
    frames.inputEnd = lastWindowFrame + 1;
  }
  return frames;
}

StreamResult FilterStream(VideoSource& reader, VideoSink& writer, const FilterSettings& settings,
                          const StreamObserver& observer, const StreamStretch& stretch) {
  const Y4mHeader& header = reader.Header();
  const FrameConverter converter(header);
  const int32_t rate = settings.rate;
  const StretchFrames frames = StretchInput(stretch.first, stretch.end, rate);

  EditorOptions options;
  options.patternBuffers = false;
  const std::optional<int64_t> bound = reader.FrameCountBound();
  options.maxFrames = stretch.maxFrames ? *stretch.maxFrames : FilterArrayFrames(bound);
  // The output header goes first, before the writing moves to its own thread.
  if (stretch.writeHeader) writer.Begin(header, ScaledRate(header.rate, rate));
  std::optional<int64_t> limit;
  if (stretch.inputEnd) limit = std::max(0, *stretch.inputEnd - stretch.inputFirst);
  InputStage input(reader, converter, options,
                   stretch.inputQueueFrames.value_or(InputQueueFrames(header.width, header.height)), limit);
  FrameStore store(input, header.width, header.height, 16, stretch.inputFirst, limit);
  Editor editor(GetFilterTable(), store, options);
  if (!AnalysisCachePresent()) {
    throw IoError("not enough memory for the filter's per-frame arrays (" + std::to_string(options.maxFrames) +
                  " frames)");
  }
  if (settings.threshold) editor.SetSlider(0, *settings.threshold);
  if (settings.range) editor.SetSlider(1, *settings.range);
  if (settings.stripeDoubling) editor.SetCheckBox(0, true);
  if (settings.dotDeinterlace) editor.SetCheckBox(1, true);
  const int32_t flags = (settings.topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0) |
                        (settings.invertStripe ? PROC_FLAG_INVERT_STRIPE : 0);

  OutputStage output(writer, converter, editor.VramWidth(), OUTPUT_QUEUE_FRAMES);
  StreamResult result;
  int32_t editBuffersMade = 0;

  const auto exists = [&](int32_t frame) {
    const int32_t first = FirstFrameStillNeeded(frame, rate);
    editor.ForgetFramesBefore(first);
    store.ForgetFramesBefore(first);
    store.HasFrame(LastFrameNeeded(frame, rate));
    result.peakStoreFrames = std::max(result.peakStoreFrames, store.HeldFrames());
    return store.HasFrame(frame);
  };
  const auto done = [&](int32_t frame, bool kept) {
    const bool written = frame >= stretch.first && (!stretch.end || frame < *stretch.end);
    if (kept && written) {
      // The kept frame goes to be written in its edit buffer; the filter
      // goes on in one already written out.
      std::optional<RoomBuffer> fresh = output.FreeBuffer();
      if (!fresh) {
        fresh = editor.NewEditBuffer();
        ++editBuffersMade;
      }
      output.Write(editor.ExchangeEditBuffer(std::move(*fresh)));
    }
    result.peakEditorFrames = std::max(result.peakEditorFrames, editor.HeldFrames());
    if (written) {
      const FrameAnalysis analysis = ViewFrameAnalysis(frame);
      FrameRecord record{};
      record.frame = frame;
      record.measured = analysis.analysed;
      record.selfFit = analysis.selfFit;
      record.prevFit = analysis.prevFit;
      record.striped = analysis.analysed && analysis.striped;
      record.usedStriped = analysis.analysed && (analysis.striped != settings.invertStripe);
      record.kept = kept;
      ++result.framesIn;
      if (observer.frameDone) observer.frameDone(record);
    }
    if (observer.frameRun) observer.frameRun(frame);
  };

  // As the editor saves: a FilterProc puts the field order in force before
  // the first save question that measures; the whole run makes it on frame
  // 0. A stretch further on makes it at 24 and 12 on its first frame, which
  // its first save question measures anyway; at the other rates the save
  // question measures nothing, and the first FilterProc, of a kept frame,
  // puts the order in force itself, so that no dropped frame is measured.
  bool ended = false;
  if (exists(frames.runFirst)) {
    if (frames.runFirst == 0 ? rate != 30 : RateFollowsCadence(rate)) editor.Process(frames.runFirst, flags);
    for (int32_t frame = frames.runFirst; !frames.runEnd || frame < *frames.runEnd; ++frame) {
      if (frame > frames.runFirst && !exists(frame)) {
        ended = true;
        break;
      }
      const bool kept = rate == 30 || editor.IsSaveFrame(frame, frame, rate) != 0;
      if (kept) editor.Process(frame, flags);
      done(frame, kept);
      if (frame == INT32_MAX) break;
    }
  } else {
    ended = true;
  }
  output.Finish();
  writer.Finish();
  if (observer.streamDone) {
    observer.streamDone(ended ? static_cast<int32_t>(store.EndOfFramesRead()) : INT32_MAX);
  }
  result.framesOut = writer.FramesWritten();
  result.buffersMade = input.BuffersMade() + editBuffersMade;
  return result;
}
