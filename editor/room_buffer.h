// A YcBuffer with exactly the room around its frame that the editor promises
// the filter: rows above and below, samples before and after each row. What
// lies between the rooms of two rows can hold a canary that is checked later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "editor/guarded_memory.h"
#include "abi/records.h"

struct Room {
  int32_t rowsAbove = 0;
  int32_t rowsBelow = 0;
  int32_t samplesBefore = 0;
  int32_t samplesAfter = 0;
};

// The room of each kind of buffer, for a frame `height` rows high.
Room SourceRoom(int32_t height);   // 2 rows above, 2 below (3 for odd), a pixel before, two after
Room EditRoom(int32_t height);     // a pixel after each row, a row below for odd
Room ScratchRoom(int32_t height);  // 4 rows above, 4 below (5 for odd), 4 pixels before, 4 and a sample after

class RoomBuffer {
 public:
  RoomBuffer() = default;
  RoomBuffer(int32_t width, int32_t height, int32_t pitchPixels, Room room);

  YcBuffer* Origin() const { return origin_; }  // row 0, pixel 0
  int16_t* Samples(int32_t row) const {
    return reinterpret_cast<int16_t*>(origin_) + static_cast<ptrdiff_t>(row) * pitchSamples_;
  }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  ptrdiff_t PitchSamples() const { return pitchSamples_; }
  const Room& RoomAround() const { return room_; }
  // Whether it has this width, height, pitch and room.
  bool HasShape(int32_t width, int32_t height, int32_t pitchPixels, const Room& room) const;

  // Copies a width x height picture in and fills the room by repeating the
  // nearest edge row and edge pixel.
  void Load(std::span<const YcPixel> picture);
  // Fills the room as Load does, from the frame's rows as they stand: for a
  // frame written into the rows directly.
  void RepeatEdges();
  // Copies the frame's width x height pixels out.
  void Store(std::span<YcPixel> picture) const;
  // Fills the room (the frame included) with a pattern drawn from `seed`.
  void FillRoom(uint32_t seed);
  // Fills the frame's width of every row above and below it with a pattern
  // drawn from `seed`: the part of the room the filter fills itself before
  // it reads it.
  void FillRowsOutside(uint32_t seed);

  // Takes every page of the buffer now, its contents as they stand
  // (GuardedMemory::TakePages).
  template <typename Stop>
  void TakePages(const Stop& stop) {
    memory_.TakePages(stop);
  }

  // Writes the canary into everything outside the room.
  void ArmCanary();
  // Empty when the canary is intact, else where it was first found changed.
  std::string CheckCanary(const char* name) const;

 private:
  template <typename Fn>
  void ForEachGap(Fn fn) const;
  GuardedMemory memory_;
  YcBuffer* origin_ = nullptr;
  ptrdiff_t pitchSamples_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  Room room_{};
};
