// Pictures that repeat a field (soft telecine: a decoder's buffer lasting
// three fields, or flagged to repeat one) laid out as fields the way a
// player shows them, and paired into frames again, as the command's media
// reader lays them out: the frames made of fields of two pictures are
// those the filter rebuilds, as hard telecine has them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "command/media/field_layout.h"
#include "command/video/frame_format.h"

class PictureFields {
 public:
  // Frames of `header`'s format that start with the top field when
  // `topFirst`.
  PictureFields(const Y4mHeader& header, bool topFirst);

  // A frame made, its time (nanoseconds, -1 unknown) that of its first field.
  struct Frame {
    std::vector<uint8_t> planes;
    int64_t pts;
    int64_t duration;
  };
  // One picture: its planes, its time, how long a field lasts, whether its
  // top field is shown first, and how many fields it repeats. Returns the
  // frames it completes, in order.
  std::vector<Frame> Push(std::vector<uint8_t> planes, int64_t pts, int64_t fieldTime, bool topFieldFirst,
                          int32_t repeatedFields);
  // After the last picture: the field left waiting, with its own picture's
  // other field.
  std::optional<Frame> Finish();

 private:
  Frame Weave(const FieldPair& pair);

  Y4mHeader header_;
  PlaneLayout layout_;
  bool topFirst_;
  FieldLayout fields_;
  std::map<int64_t, std::vector<uint8_t>> pictures_;  // by number, those a field of still waits
  std::deque<int64_t> fieldTimes_;                     // of the fields not yet paired, in order
  int64_t fieldTime_ = -1;
  int64_t next_ = 0;
};
