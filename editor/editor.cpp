/*
 * Drives one filter instance through its callbacks and answers the services it calls. Each
 * callback runs inside Call, which makes this editor the active one and, in checked mode, looks
 * over the canaries afterwards. Source frames are loaded at their first request and stay in
 * frames_ until ForgetFramesBefore recycles their buffers. Process leaves its result in the edit
 * buffer, so it must be stored or exchanged before the next Process.
 */
#include "editor/editor.h"

#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {
// The editor whose callback is running; QuerySystemInfo comes with no handle.
Editor* activeEditor = nullptr;
}  // namespace

struct EditorServices {
  static Editor& Of(EditHandle edit) {
    // The handle is the Editor's own address, as Process and IsSaveFrame pass it. A null handle
    // works only while a callback runs, as activeEditor is null outside Call.
    return edit != nullptr ? *reinterpret_cast<Editor*>(edit) : *activeEditor;
  }

  static int32_t QuerySystemInfo(EditHandle edit, SystemInfo* info) {
    Editor& editor = Of(edit);
    editor.calls_.push_back({ServiceCall::QUERY_SYSTEM_INFO});
    *info = SystemInfo{};
    info->maxFrames = editor.options_.maxFrames;
    info->vramWidth = editor.vramWidth_;
    info->pixelSize = sizeof(YcPixel);
    return 1;
  }

  static int32_t GetFrameSize(EditHandle edit, int32_t* width, int32_t* height) {
    Editor& editor = Of(edit);
    editor.calls_.push_back({ServiceCall::GET_FRAME_SIZE});
    *width = editor.source_.Width();
    *height = editor.source_.Height();
    return 1;
  }

  static YcBuffer* GetSourceFrame(EditHandle edit, int32_t frame, int32_t offset) {
    Editor& editor = Of(edit);
    editor.calls_.push_back({ServiceCall::GET_SOURCE_FRAME, frame, offset});
    // Added in 64 bits, as frame and offset together can leave the 32-bit range: INT32_MAX + 1 is
    // clamped to INT32_MAX, which NearestFrame then brings into the clip.
    const int64_t wanted = int64_t{frame} + offset;
    const int32_t clamped =
        wanted < INT32_MIN ? INT32_MIN : (wanted > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wanted));
    // The map never moves its elements, so the buffer stays in place while other frames are
    // loaded, until ForgetFramesBefore takes it away.
    return editor.SourceBuffer(clamped).Origin();
  }
};

int32_t VramWidthFor(int32_t width, const EditorOptions& options) {
  // At least 8 pixels are added: a width of 720 gives 728 for an extraPitch of 0 and 736 for one
  // of 16.
  return width + (options.extraPitch < 8 ? 8 : options.extraPitch);
}

RoomBuffer NewSourceBuffer(int32_t width, int32_t height, const EditorOptions& options) {
  return RoomBuffer(width, height, VramWidthFor(width, options), SourceRoom(height));
}

RoomBuffer NewEditBuffer(int32_t width, int32_t height, const EditorOptions& options) {
  return RoomBuffer(width, height, VramWidthFor(width, options), EditRoom(height));
}

Editor::Editor(FilterTable* table, FrameSource& source, EditorOptions options)
    : source_(source),
      options_(options),
      vramWidth_(VramWidthFor(source.Width(), options)),
      instance_(*table) {
  if (source.Width() < 1 || source.Height() < 1) throw std::invalid_argument("empty frame size");
  services_.QuerySystemInfo = EditorServices::QuerySystemInfo;
  services_.GetFrameSize = EditorServices::GetFrameSize;
  services_.GetSourceFrame = EditorServices::GetSourceFrame;
  for (int i = 0; i < 2; ++i) {
    sliderValues_[i] = table->sliderDefaults[i];
    checkBoxValues_[i] = table->checkBoxDefaults[i];
  }
  // The instance points at the editor's own arrays, so a changed setting is visible to the filter
  // without a copy.
  instance_.sliderValues = sliderValues_;
  instance_.checkBoxValues = checkBoxValues_;
  instance_.services = &services_;

  const int32_t width = source.Width();
  const int32_t height = source.Height();
  edit_ = NewEditBuffer();
  scratch_ = RoomBuffer(width, height, vramWidth_, ScratchRoom(height));
  if (options_.patternBuffers) {
    edit_.FillRoom(0);
    scratch_.FillRoom(0);
  }
  if (options_.checked) {
    edit_.ArmCanary();
    scratch_.ArmCanary();
  }
  // Comes last, because the filter may already use the services, settings and buffers here.
  Call([&] { return instance_.initCallback(&instance_); });
}

Editor::~Editor() {
  // Runs before any member is destroyed, so the filter can still reach its settings and the
  // services.
  Call([&] { return instance_.exitCallback(&instance_); });
}

int32_t Editor::Call(const std::function<int32_t()>& callback) {
  // Kept and put back, so that a callback that leads into another editor finds its own editor
  // active again afterwards.
  Editor* outer = activeEditor;
  activeEditor = this;
  const int32_t result = callback();
  activeEditor = outer;
  if (options_.checked) CheckRooms();
  return result;
}

void Editor::CheckRooms() {
  auto check = [&](const RoomBuffer& buffer, const std::string& name) {
    std::string found = buffer.CheckCanary(name.c_str());
    // Findings are collected, not thrown, and the callback's result still reaches the caller.
    // Spare buffers are not looked at; SourceBuffer arms them again on reuse.
    if (!found.empty()) violations_.push_back(std::move(found));
  };
  check(edit_, "edit buffer");
  check(scratch_, "scratch buffer");
  for (const auto& [frame, buffer] : frames_) check(buffer, "source frame " + std::to_string(frame));
}

void Editor::SetSlider(int index, int32_t value) {
  // Stored before the callback, which reads the new value through the instance. `index` is 0 or 1.
  sliderValues_[index] = value;
  Call([&] { return instance_.updateCallback(&instance_); });
}

void Editor::SetCheckBox(int index, bool on) {
  checkBoxValues_[index] = on ? 1 : 0;
  Call([&] { return instance_.updateCallback(&instance_); });
}

RoomBuffer Editor::NewEditBuffer() const { return ::NewEditBuffer(source_.Width(), source_.Height(), options_); }

RoomBuffer Editor::ExchangeEditBuffer(RoomBuffer fresh) {
  // The filter is told the pitch and size of the editor, not of the buffer, so a buffer of another
  // shape would be written in the wrong places.
  if (!fresh.HasShape(Width(), Height(), vramWidth_, EditRoom(Height()))) {
    throw std::invalid_argument("an edit buffer of another shape");
  }
  if (options_.checked) fresh.ArmCanary();
  // After the swap `fresh` holds the old edit buffer, with the latest output.
  std::swap(fresh, edit_);
  return fresh;
}

RoomBuffer& Editor::SourceBuffer(int32_t frame) {
  // The map is keyed by the nearest existing frame, so that requests before the start or past the
  // end share the buffer of the first or last frame.
  const int32_t nearest = source_.NearestFrame(frame);
  auto found = frames_.find(nearest);
  if (found != frames_.end()) return found->second;
  RoomBuffer buffer;
  if (source_.LoadsBuffers()) {
    buffer = source_.TakeLoadedBuffer(nearest);
    if (!buffer.HasShape(Width(), Height(), vramWidth_, SourceRoom(Height()))) {
      throw std::logic_error("the source handed over frame " + std::to_string(nearest) +
                             " in a buffer of another shape");
    }
  } else {
    if (!spareFrames_.empty()) {
      buffer = std::move(spareFrames_.back());
      spareFrames_.pop_back();
    } else {
      buffer = RoomBuffer(source_.Width(), source_.Height(), vramWidth_, SourceRoom(source_.Height()));
    }
    buffer.Load(source_.Picture(nearest));
  }
  // Comes after the loading, which fills the room and would cover the garbage. The seed depends on
  // the frame number alone, so a frame loaded again gets the same garbage: with seed 1, frame 2
  // gets 1 + 15838 = 15839.
  if (options_.garbageSeed != 0) buffer.FillRowsOutside(options_.garbageSeed + 7919u * static_cast<uint32_t>(nearest));
  if (options_.checked) buffer.ArmCanary();
  return frames_.emplace(nearest, std::move(buffer)).first->second;
}

void Editor::ForgetFramesBefore(int32_t frame) {
  // The first held frame not below `frame`: with 3, 4, 5 and 6 held, a call with 5 lets go of 3
  // and 4.
  const auto end = frames_.lower_bound(frame);
  for (auto it = frames_.begin(); it != end; ++it) {
    if (source_.LoadsBuffers()) {
      source_.GiveBackBuffer(std::move(it->second));
    } else {
      spareFrames_.push_back(std::move(it->second));
    }
  }
  // Erased only after the loop, which moves the buffers out but needs the map's entries to step
  // along.
  frames_.erase(frames_.begin(), end);
}

int32_t Editor::Process(int32_t frame, int32_t flags) {
  if (options_.garbageSeed != 0) {
    // The two buffers and successive calls get different seeds: from a seed of 10, the first call
    // uses 10 and 11, the second 12 and 13.
    edit_.FillRoom(options_.garbageSeed + 2 * garbageCount_);
    scratch_.FillRoom(options_.garbageSeed + 2 * garbageCount_ + 1);
    ++garbageCount_;
  }
  ProcInfo info{};
  info.flags = flags;
  // Asked for at each call, since ExchangeEditBuffer may have put another buffer in place.
  info.editBuffer = edit_.Origin();
  info.scratchBuffer = scratch_.Origin();
  info.width = source_.Width();
  info.height = source_.Height();
  info.frame = frame;
  info.editHandle = reinterpret_cast<EditHandle>(this);
  return Call([&] { return instance_.procCallback(&instance_, &info); });
}

int32_t Editor::ProcessWithCheckBox(int32_t frame, int32_t flags, int index) {
  const int32_t was = checkBoxValues_[index];
  checkBoxValues_[index] = 1;
  // A destructor puts the old value back, so that it returns even when Process throws.
  struct Restore {
    int32_t* value;
    int32_t was;
    ~Restore() { *value = was; }
  } restore{&checkBoxValues_[index], was};
  return Process(frame, flags);
}

void Editor::StoreOutput(std::span<YcPixel> picture) const { edit_.Store(picture); }

std::vector<YcPixel> Editor::Output() const {
  // The cast comes before the product, which is then not worked out in 32 bits.
  std::vector<YcPixel> picture(static_cast<size_t>(Width()) * Height());
  edit_.Store(picture);
  return picture;
}

int32_t Editor::IsSaveFrame(int32_t saveIndex, int32_t frame, int32_t rate) {
  return Call([&] {
    return instance_.saveFrameCallback(&instance_, reinterpret_cast<EditHandle>(this), saveIndex, frame,
                                       rate);
  });
}

void Editor::Save(int32_t rate, int32_t flags, int32_t frameCount, const std::function<void(int32_t)>& kept) {
  Save(rate, flags,
       {.exists = [frameCount](int32_t frame) { return frame < frameCount; },
        .done = [&kept](int32_t frame, bool wasKept) {
          if (wasKept) kept(frame);
        }});
}

void Editor::Save(int32_t rate, int32_t flags, const SaveSteps& steps) {
  if (!steps.exists(0)) return;
  // Frame 0 is filtered here whether or not it is kept; at 24 frames per second a kept frame 0 is
  // thus filtered twice, at 30 once.
  if (rate != 30) Process(0, flags);
  for (int32_t frame = 0;; ++frame) {
    // Frame 0 was asked about above and is not asked about again.
    if (frame > 0 && !steps.exists(frame)) break;
    // At 30 the filter is not asked, as the left side already decides.
    const bool kept = rate == 30 || IsSaveFrame(frame, frame, rate) != 0;
    if (kept) Process(frame, flags);
    steps.done(frame, kept);
    // Leaves before the increment would overflow.
    if (frame == INT32_MAX) break;
  }
}
