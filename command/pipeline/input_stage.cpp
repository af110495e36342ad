#include "command/pipeline/input_stage.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t kReadAheadBytes = size_t{12} << 20;

}  // namespace

int32_t ReadAheadFrames(const VideoSource& source) {
  // A file's frames come as fast as they are asked for.
  if (source.FrameCountBound()) return 0;
  const size_t frameBytes = std::max<size_t>(source.Layout().frameBytes, 1);
  return static_cast<int32_t>(std::clamp<size_t>(kReadAheadBytes / frameBytes, 2, 8));
}

InputStage::InputStage(VideoSource& reader, const FrameConverter& converter, const EditorOptions& editorOptions,
                       int32_t ahead, std::optional<int64_t> limit, bool measureFields,
                       std::optional<int32_t> readAhead)
    : reader_(reader),
      converter_(converter),
      editorOptions_(editorOptions),
      pitchPixels_(VramWidthFor(converter.Width(), editorOptions)),
      limit_(limit),
      read_(SIZE_MAX),
      readSpare_(SIZE_MAX),
      readBuffers_(std::max(0, readAhead.value_or(ReadAheadFrames(reader)))),
      frames_(static_cast<size_t>(ahead)),
      spare_(SIZE_MAX),
      measureFields_(measureFields),
      reading_(readBuffers_ > 0 ? std::thread([this] { Read(); }) : std::thread()),
      widening_([this] { Widen(); }) {}

InputStage::~InputStage() {
  frames_.Close();
  read_.Close();
  readSpare_.Close();
  widening_.join();
  if (reading_.joinable()) reading_.join();
}

// The planes go round a few buffers: each one read into, widened from, and
// handed back for the next frame. So the reading waits only where every
// buffer holds a frame not yet widened.
void InputStage::Read() {
  try {
    const size_t frameBytes = reader_.Layout().frameBytes;
    int32_t made = 0;
    for (int64_t read = 0; !limit_ || read < *limit_; ++read) {
      std::optional<GuardedMemory> bytes = readSpare_.TryPop();
      if (!bytes && made < readBuffers_) {
        bytes = GuardedMemory(frameBytes);
        ++made;
      }
      if (!bytes) bytes = readSpare_.Pop();
      if (!bytes) return;  // stopped
      if (!reader_.ReadFrame({reinterpret_cast<uint8_t*>(bytes->data()), frameBytes})) break;
      const std::span<const uint8_t> planes(reinterpret_cast<const uint8_t*>(bytes->data()), frameBytes);
      if (!read_.Push({std::move(*bytes), planes, nullptr})) return;  // stopped
    }
    read_.Push({});
  } catch (...) {
    read_.Push({GuardedMemory(), {}, std::current_exception()});
  }
}

std::optional<InputStage::Planes> InputStage::NextPlanes(GuardedMemory& own, int64_t& read) {
  if (readBuffers_ > 0) return read_.Pop();
  if (limit_ && read >= *limit_) return Planes{};
  const size_t frameBytes = reader_.Layout().frameBytes;
  // Frames the source holds already are widened from where they are.
  const std::span<const uint8_t> held = reader_.ViewHeldFrame();
  if (!held.empty()) {
    if (held.size() != frameBytes) throw std::logic_error("a frame held by the source is not of the stream's size");
    ++read;
    return Planes{GuardedMemory(), held, nullptr};
  }
  if (own.data() == nullptr) own = GuardedMemory(frameBytes);
  if (!reader_.ReadFrame({reinterpret_cast<uint8_t*>(own.data()), frameBytes})) return Planes{};
  ++read;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(own.data()), frameBytes);
  return Planes{std::move(own), bytes, nullptr};
}

void InputStage::Widen() {
  try {
    FieldSamples previous;
    FieldSamples current;
    GuardedMemory own;  // the one buffer of planes where this thread reads itself
    int64_t read = 0;
    for (;;) {
      std::optional<Planes> planes = NextPlanes(own, read);
      if (!planes) return;  // stopped
      if (planes->error) std::rethrow_exception(planes->error);
      if (planes->planes.empty()) break;
      // A buffer is taken only once the frame has a place in the queue, so
      // that none waits filled outside it.
      if (!frames_.WaitForRoom()) return;  // stopped
      std::optional<RoomBuffer> buffer = spare_.TryPop();
      if (!buffer) {
        buffer = NewSourceBuffer(converter_.Width(), converter_.Height(), editorOptions_);
        ++buffersMade_;
      }
      converter_.ToRows(planes->planes, buffer->Origin(), pitchPixels_);
      if (planes->bytes.data() == nullptr) {
        // A view of a frame the source held.
      } else if (readBuffers_ > 0) {
        readSpare_.Push(std::move(planes->bytes));
      } else {
        own = std::move(planes->bytes);
      }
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
