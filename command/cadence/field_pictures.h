// Which fields belong to which picture where the cadence breaks (an edit
// after the telecine, a cut, film beside video), and the frame each picture
// is kept from. The fields of a stretch are read as the best chain of
// pictures of one to three fields: a field that repeats the same field of
// the frame before (against the fields around it, so that coding noise does
// not hide it) is the third field of one picture; the filter's two counts
// say whether a frame's fields pair with each other or with the frame
// before's; 3:2 shows its pictures for two and three fields in turn, and a
// picture of one field is left only by a cut. Each picture is then kept
// once: woven from the frame that holds its last two fields, or rebuilt from
// its one field.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "command/cadence/cadence_track.h"

// What becomes of one frame of a group: dropped, woven from its own two
// fields, woven with the frame before's later field (striped), or rebuilt
// from its first or its second field alone.
enum class FrameMake : int8_t { DROP, WHOLE, STRIPED, FIRST_FIELD, SECOND_FIELD };

struct FramePlan {
  FrameMake make = FrameMake::DROP;
  // The time of the frame's picture against the frame's own, in quarters of
  // an input frame: its first field's, a half field later for a picture of
  // three fields (the film's own grid, as the cadence's keeps are timed).
  int8_t timeQuarters = 0;
  // The frame's second field is a picture alone too (the last before a cut
  // or the clip's end, after a picture of two fields ending on the frame's
  // first): the frame also gives it, rebuilt from that field, at its time.
  bool secondFieldToo = false;
};

struct GroupPlan {
  std::array<FramePlan, GROUP_FRAMES> frames{};
  // The group's pictures break 3:2 (an edit): one of them has one field, or
  // two in a row have as many fields.
  bool broken = false;
  // Two pictures of the group have three fields, the third plainly the
  // first shown again: as film shows a field twice in every five frames, and
  // video does not.
  bool film = false;
  // Every picture of the group with three fields has its third measured
  // and moved less than the fields around it, and either one of them stood
  // still beside its frame's other field (which a frame of grain, its
  // fields changing alike, does not show) or all moved clearly less: film
  // the fields do not contradict, where coding noise blurs what they show.
  bool repeatsFit = false;
  // The filter sees no comb in any frame of the group, woven either way
  // (both its counts at most SILENT_COUNTS): smooth motion, or detail that
  // coding noise blurs, where the counts cannot tell film from video.
  bool countsSilent = false;
  // A hold without noise: every frame of the group but a cut's has both its
  // fields standing still, or both moved as a new picture begins with it
  // (the filter sees no comb woven with the frame before).
  bool heldStill = false;
  // A frame of the group, or the next group's first, follows a cut: both
  // its fields moved far nearly all over, and far more than those around.
  bool cut = false;
  // The cut is one of the group's own frames (not only the next group's
  // first).
  bool cutInGroup = false;
  // The clip ends in the group (or with it), which leaves its last picture
  // short as a cut does.
  bool clipEnd = false;
};

// The pictures of group g's frames, from the counts of the window: the
// fields of PLAN_FRAMES_BACK frames before the group up to the last the
// window holds (the tracker's look-ahead), so that a picture that begins
// before the group or ends after it is seen whole.
GroupPlan PlanGroupFields(const CountsWindow& window, int64_t group, int64_t windowEnd);
inline constexpr int32_t PLAN_FRAMES_BACK = 15;

// Whether group g's plan keeps other frames than its film cadence (as
// `decision` decides it) keeps, in a clip of frameCount frames: its
// pictures go on at another phase.
bool PlanKeepsOtherFrames(const GroupPlan& plan, const GroupDecision& decision, int64_t group, int64_t frameCount);
inline constexpr int32_t SILENT_COUNTS = 8;

// Which of the frames follow a cut: both their fields moved far nearly all
// over, and far more than those of the frames around (two on each side, of
// those given).
std::vector<bool> CutsOf(const std::vector<FrameCounts>& frames);
