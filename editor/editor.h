// The editor's part: it loads the filter through its table, keeps the
// instance with the live settings, offers the services, holds the frames in
// buffers with the promised room, and calls the callbacks in the editor's
// order, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "editor/frame_source.h"
#include "editor/room_buffer.h"
#include "abi/records.h"

struct EditorOptions {
  int32_t maxFrames = 1 << 20;  // the most frames the editor holds
  int32_t extraPitch = 8;       // vramWidth = width + extraPitch (8 at least)
  // Test mode: canaries outside every room, checked after every callback.
  bool checked = false;
  // With a garbage seed: garbage in the edit and scratch buffers before every
  // FilterProc, and in the rows around each source frame when it is loaded
  // (the frame's width of them; the filter fills those itself before it reads).
  uint32_t garbageSeed = 0;
  // The edit and scratch buffers start out filled with a pattern, so that a
  // filter that reads what it never wrote gets noise, not zeros. Off, they
  // start as fresh memory (zeros), and a scratch buffer that the filter
  // never touches takes no memory at all: for the command.
  bool patternBuffers = true;
};

// The pitch, in pixels, of the buffers of an editor with `options` for
// frames `width` pixels wide.
int32_t VramWidthFor(int32_t width, const EditorOptions& options);
// A new buffer of the shape that such an editor holds source frames in.
RoomBuffer NewSourceBuffer(int32_t width, int32_t height, const EditorOptions& options);
// A new buffer of the shape of such an editor's edit buffer.
RoomBuffer NewEditBuffer(int32_t width, int32_t height, const EditorOptions& options);

// One call of a service, as the filter made it.
struct ServiceCall {
  enum Kind { QUERY_SYSTEM_INFO, GET_FRAME_SIZE, GET_SOURCE_FRAME } kind;
  int32_t frame = 0;
  int32_t offset = 0;
  bool operator==(const ServiceCall&) const = default;
};

class Editor {
 public:
  Editor(FilterTable* table, FrameSource& source, EditorOptions options = {});
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Settings, as the user sets them; each change calls FilterUpdate once the
  // filter is initialised.
  void SetSlider(int index, int32_t value);
  void SetCheckBox(int index, bool on);
  int32_t Slider(int index) const { return sliderValues_[index]; }

  int32_t VramWidth() const { return vramWidth_; }
  int32_t Width() const { return source_.Width(); }
  int32_t Height() const { return source_.Height(); }

  // Filters `frame` with the given ProcInfo flags; returns FilterProc's value.
  int32_t Process(int32_t frame, int32_t flags);
  // The same with check box `index` on for this one call, as a preview of
  // the box shows a frame: the box picks the kernel that rebuilds the frame
  // and nothing the filter keeps of its frames, so no FilterUpdate follows.
  int32_t ProcessWithCheckBox(int32_t frame, int32_t flags, int index);
  // The frame in the edit buffer after the latest Process.
  void StoreOutput(std::span<YcPixel> picture) const;
  std::vector<YcPixel> Output() const;
  const RoomBuffer& EditBuffer() const { return edit_; }
  // Hands over the edit buffer, with the output of the latest Process, in
  // exchange for `fresh`, a buffer of the same shape (one handed over before,
  // or from NewEditBuffer(), whose contents are left as they come): the next
  // Process writes there.
  RoomBuffer ExchangeEditBuffer(RoomBuffer fresh);
  RoomBuffer NewEditBuffer() const;
  const RoomBuffer& ScratchBuffer() const { return scratch_; }

  int32_t IsSaveFrame(int32_t saveIndex, int32_t frame, int32_t rate);

  // Writes frames 0 to frameCount - 1 at `rate` frames per second, as the
  // editor saves: one FilterProc to put the field order in force, then for
  // each frame in order the save question (not at 30) and FilterProc for
  // each kept one. `kept` receives the frame number of each kept frame, with
  // its output in the edit buffer.
  void Save(int32_t rate, int32_t flags, int32_t frameCount, const std::function<void(int32_t)>& kept);

  // The same for a clip whose length may be found only at its end, such as a
  // stream: `exists(frame)` is asked before each frame, from 0 on, and the
  // save stops at the first frame that does not exist (it is also the place
  // to let go of frames the filter can no longer ask for); `done(frame, kept)`
  // follows each frame, a kept frame's output in the edit buffer.
  struct SaveSteps {
    std::function<bool(int32_t)> exists;
    std::function<void(int32_t, bool)> done;
  };
  void Save(int32_t rate, int32_t flags, const SaveSteps& steps);

  // The buffer the editor hands out for `frame` (the nearest frame of the clip).
  RoomBuffer& SourceBuffer(int32_t frame);
  // Lets go of the buffers of frames before `frame`; their memory is kept
  // for the next frames loaded.
  void ForgetFramesBefore(int32_t frame);
  // How many source frames the editor holds now.
  int32_t HeldFrames() const { return static_cast<int32_t>(frames_.size()); }

  // What the filter asked of the services, in order, since the last clear.
  const std::vector<ServiceCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // In test mode: every canary found changed, one line each.
  const std::vector<std::string>& Violations() const { return violations_; }

  FilterInstance& Instance() { return instance_; }

 private:
  friend struct EditorServices;
  void CheckRooms();
  int32_t Call(const std::function<int32_t()>& callback);

  FrameSource& source_;
  EditorOptions options_;
  int32_t vramWidth_;
  FilterInstance instance_;
  HostServices services_{};
  int32_t sliderValues_[2];
  int32_t checkBoxValues_[2];
  std::map<int32_t, RoomBuffer> frames_;
  std::vector<RoomBuffer> spareFrames_;  // buffers of forgotten frames, for reuse
  RoomBuffer edit_;
  RoomBuffer scratch_;
  std::vector<ServiceCall> calls_;
  std::vector<std::string> violations_;
  uint32_t garbageCount_ = 0;
};
