// What became of one input frame: the filter's measurement and the save.
#pragma once

#include <cstdint>

struct FrameRecord {
  int32_t frame;
  bool measured;      // the filter measured it (dropped frames at 20, 15 and 10 are not)
  int32_t selfFit;    // 0 unless measured
  int32_t prevFit;
  bool striped;       // the measured verdict
  bool usedStriped;   // the verdict the driver takes, after --invert-stripe
  bool kept;
  int8_t phase = -1;          // the cadence phase the decision used; -1 none
  bool followsCadence = false;  // the verdict used is the tracked cadence's
  bool hasCadence = true;       // a 3:2 cadence is seen around the frame (tracked)
  bool overridden = false;      // the user's overrides forced the verdict or keep/drop
  bool topFieldFirst = true;    // the field order the frame was filtered at
  int8_t orderShown = -1;       // the order its group's fields show: 1 top first, 0 bottom, -1 neither (tracked)
  // Variable rate: the frame's group is film (kept and timed as film), and
  // where a kept frame's picture lies against the frame's own time, in
  // quarters of an input frame.
  bool filmTimed = false;
  int8_t timeQuarters = 0;
  bool orphan = false;  // a picture of one field, rebuilt from it alone
  bool interlaced = false;  // a frame of interlaced video, rebuilt from its first field
  // Interlaced video at a frame a field: the kept frame is written twice,
  // rebuilt from each field at its own moment (the second half a frame
  // after the first). `secondField` marks the copy of the record told
  // before the second frame goes out.
  bool fieldFrames = false;
  bool secondField = false;
  // The second frame's time after the first's, in quarters of an input
  // frame: half a frame for interlaced video; for a film frame that also
  // gives the picture its second field begins alone (before a cut or the
  // clip's end), that field's time after the first picture's.
  int8_t secondQuarters = 2;
  bool damaged = false;     // its picture was concealed or reported corrupt by the decoder
  // The kept frame's time in the output, in TIME_TICKS from its start; -1
  // for a frame dropped, or not yet timed.
  int64_t time = -1;
  int64_t secondTime = -1;  // the second frame's, for a frame written twice
};

// The record told before the second frame of a frame written twice: its
// time `secondQuarters` after the first's.
inline FrameRecord SecondFieldRecord(const FrameRecord& record) {
  FrameRecord second = record;
  second.secondField = true;
  second.timeQuarters = static_cast<int8_t>(record.timeQuarters + record.secondQuarters);
  return second;
}

// Tells `told` the record of each frame the input frame wrote, in order:
// none for a frame dropped, two for one written twice.
template <typename Told>
void TellFramesWritten(const FrameRecord& record, Told&& told) {
  if (!record.kept) return;
  told(record);
  if (record.fieldFrames) told(SecondFieldRecord(record));
}
