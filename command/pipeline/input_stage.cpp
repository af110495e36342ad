#include "command/pipeline/input_stage.h"

#include <climits>
#include <utility>

InputStage::InputStage(VideoSource& reader, const FrameConverter& converter, const EditorOptions& editorOptions,
                       int32_t ahead, std::optional<int64_t> limit, bool measureFields)
    : reader_(reader),
      converter_(converter),
      editorOptions_(editorOptions),
      pitchPixels_(VramWidthFor(converter.Width(), editorOptions)),
      limit_(limit),
      frames_(static_cast<size_t>(ahead)),
      spare_(SIZE_MAX),
      measureFields_(measureFields),
      thread_([this] { Run(); }) {}

InputStage::~InputStage() {
  frames_.Close();
  thread_.join();
}

void InputStage::Run() {
  try {
    std::vector<uint8_t> bytes(reader_.Layout().frameBytes);
    FieldSamples previous;
    FieldSamples current;
    for (int64_t read = 0; !limit_ || read < *limit_; ++read) {
      if (!reader_.ReadFrame(bytes)) break;
      // A buffer is taken only once the frame has a place in the queue, so
      // that none waits filled outside it.
      if (!frames_.WaitForRoom()) return;  // stopped
      std::optional<RoomBuffer> buffer = spare_.TryPop();
      if (!buffer) {
        buffer = NewSourceBuffer(converter_.Width(), converter_.Height(), editorOptions_);
        ++buffersMade_;
      }
      converter_.ToRows(bytes, buffer->Origin(), pitchPixels_);
      buffer->RepeatEdges();
      FieldChange change;
      if (measureFields_) {
        current.Take(*buffer);
        change = current.ChangeFrom(previous);
        std::swap(previous, current);
      }
      if (!frames_.Push({std::move(*buffer), nullptr, change})) return;  // stopped
    }
    frames_.Push({});
  } catch (...) {
    frames_.Push({RoomBuffer(), std::current_exception(), FieldChange{}});
  }
}

std::optional<RoomBuffer> InputStage::Next() {
  if (ended_) return std::nullopt;
  std::optional<Item> item = frames_.Pop();
  if (!item || item->frame.Origin() == nullptr) {
    ended_ = true;
    if (item && item->error) std::rethrow_exception(item->error);
    return std::nullopt;
  }
  lastChange_ = item->change;
  return std::move(item->frame);
}

void InputStage::GiveBack(RoomBuffer buffer) { spare_.Push(std::move(buffer)); }
