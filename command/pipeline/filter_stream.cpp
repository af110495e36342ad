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

StreamResult FilterStream(Y4mReader& reader, Y4mWriter& writer, const FilterSettings& settings,
                          const StreamObserver& observer) {
  const Y4mHeader& header = reader.Header();
  const FrameConverter converter(header);

  EditorOptions options;
  options.patternBuffers = false;
  const std::optional<int64_t> bound = reader.FrameCountBound();
  options.maxFrames = bound ? static_cast<int32_t>(std::clamp<int64_t>(*bound, 1, kMostCachedFrames))
                            : kStreamCachedFrames;
  // The output header goes first, before the writing moves to its own thread.
  writer.WriteHeader(FormatY4mHeader(header, ScaledRate(header.rate, settings.rate)));
  InputStage input(reader, converter, options, InputQueueFrames(header.width, header.height));
  FrameStore store(input, header.width, header.height);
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

  Editor::SaveSteps steps;
  steps.exists = [&](int32_t frame) {
    const int32_t first = FirstFrameStillNeeded(frame, settings.rate);
    editor.ForgetFramesBefore(first);
    store.ForgetFramesBefore(first);
    store.HasFrame(LastFrameNeeded(frame, settings.rate));
    result.peakStoreFrames = std::max(result.peakStoreFrames, store.HeldFrames());
    return store.HasFrame(frame);
  };
  steps.done = [&](int32_t frame, bool kept) {
    if (kept) {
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
    const FrameAnalysis analysis = ViewFrameAnalysis(frame);
    FrameRecord record{};
    record.frame = frame;
    record.measured = analysis.analysed;
    record.selfFit = analysis.selfFit;
    record.prevFit = analysis.prevFit;
    record.striped = analysis.analysed && analysis.striped;
    record.usedStriped = analysis.analysed && (analysis.striped != settings.invertStripe);
    record.kept = kept;
    if (observer.frameDone) observer.frameDone(record);
  };
  editor.Save(settings.rate, flags, steps);
  output.Finish();
  result.framesIn = store.FramesRead();
  if (observer.streamDone) observer.streamDone(static_cast<int32_t>(result.framesIn));
  result.framesOut = writer.FramesWritten();
  result.buffersMade = input.BuffersMade() + editBuffersMade;
  return result;
}
