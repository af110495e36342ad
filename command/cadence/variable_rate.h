// Variable-rate output (--rate vfr): each group of five at its own rate.
// A group with a 3:2 cadence keeps its film frames, as at 24, each timed
// where its picture sits on the film's own grid; a group without one (video)
// keeps every frame at its own time.
#pragma once

#include <array>
#include <cstdint>

#include "command/cadence/cadence_track.h"
#include "module/command_door.h"

// Whether a group the cadence takes for film shows itself to be video: both
// frames that its phase has striped measure clearly whole (their own fields
// fit each other far better than the frame before's), as progressive frames
// do, where film's striped frames fit the frame before.
bool VideoAgainstCadence(const CountsWindow& window, int64_t group, int32_t phase);
// Clearly whole: selfFit above WHOLE_FACTOR times prevFit plus WHOLE_MARGIN.
inline constexpr int32_t WHOLE_FACTOR = 2;
inline constexpr int32_t WHOLE_MARGIN = 32;

// Whether a frame's counts show two moments, one a field: its first field
// fits the frame before's later field at least half as well as its own
// later one (prevFit at least 1 / TWO_MOMENTS_RATIO of selfFit, with motion
// the filter sees: prevFit above WHOLE_MARGIN), as in interlaced video,
// where each field lies a field from both; a progressive frame's own fields
// are one moment and fit each other far better (30p in motion: prevFit a
// few hundredths of selfFit, a third where it moves slowly). Counts at
// their cap say nothing.
bool TwoMoments(const FrameCounts& counts);
inline constexpr int32_t TWO_MOMENTS_RATIO = 2;

// Whether a frame's two counts differ plainly, either way: the larger above
// WHOLE_FACTOR times the smaller plus WHOLE_MARGIN. Grain makes both counts
// a toss, alike; motion between the fields of interlaced video makes one of
// them win plainly in some frames of every five.
bool CountsDiffer(const FrameCounts& counts);

// Whether a group without a cadence is interlaced video (each field its own
// moment): at least INTERLACED_FRAMES of its frames have counts that differ
// plainly (not grain's toss) and as many show two moments, or one is plainly
// striped (PlainlyStriped: its first field fits the frame before's later
// field far better than its own, which a progressive frame never does); and
// no frame shows a field standing still as 3:2 does (its first field again
// in one frame, its second two frames on), beside an edit too. A field that
// stood still by the far moves alone is 3:2's only where it and its partner
// both moved far at most 1 / REPEAT_FAR_SHARE as much as the other field
// (coded film's repeated field moves a tenth or less; a hand-held camera
// that nearly returns to where it was, a quarter to a half). The window must
// hold the group's frames and two on either side that lie in the clip.
bool InterlacedGroup(const CountsWindow& window, int64_t group);
inline constexpr int32_t INTERLACED_FRAMES = 2;
inline constexpr int32_t REPEAT_FAR_SHARE = 8;

// Which frames of a group of video are interlaced: the group's verdict for
// all (InterlacedGroup; or, where the groups on both sides are interlaced,
// no 3:2 repeat, INTERLACED_FRAMES frames whose counts differ plainly and
// one with two moments), but where a frame after its first follows a cut
// (both fields changed, by the far moves, in more than half their samples):
// then the frames on each side of the cut are interlaced where the group on
// that side is, or where the group is and they are not all clearly whole
// (the progressive frames of a stretch beside it). The window must hold the
// frames of the groups before and after, and two on either side.
std::array<bool, GROUP_FRAMES> InterlacedFrames(const CountsWindow& window, int64_t group);

// Where progressive video is cut in inside group g, which the cadence takes
// for film: the position of the first frame after the group's first that
// follows a cut (both its fields changed, by the far moves, in more than
// half their samples), or the group's first where video was cut in in the
// group before (`cutInBefore`: the cadence still reads the film before it),
// where from it on a whole 3:2 cycle of frames shows every field changing
// alike (FieldsChangeAlike), as progressive frames do and film, which shows
// two fields again in every five, does not; and the group after is not
// interlaced video. -1 where there is none. The window must hold frames
// 5g - 2 .. 5g + 11 that lie in the clip.
int32_t VideoCutInAt(const CountsWindow& window, int64_t group, bool cutInBefore);

// Where progressive video goes on into group g, which the cadence takes for
// film (it reads the film after a cut back to film ahead): how many of the
// group's first frames are still video. Where the group before changed
// alike over all its frames (FieldsChangeAlike), as video does and film
// never: p where frame 5g + p (p from 1) is the first to follow a cut
// (CutBefore) and the whole 3:2 cycle of frames ending before it changed
// alike; without a cut, GROUP_FRAMES where the group's own frames changed
// alike and a frame from 5g + 5 to 5g + 11 follows a cut; 0 where neither.
// The window must hold frames 5g - 7 .. 5g + 11 that lie in the clip.
int32_t VideoBeforeCutOut(const CountsWindow& window, int64_t group);

// Whether the first field of a frame of interlaced video is rebuilt beside
// the frame before's later field rather than its own frame's: both lie a
// field from it, and the one it fits better (by the filter's counts) leaves
// the comb removal less to do.
bool WeaveWithFrameBefore(const FrameAnalysis& analysis);

// Whether a frame's first field shows the same as the frame before's (it
// moved by noise alone, where it was measured): 3:2 shows a field twice.
bool RepeatsFirstField(const FrameCounts& counts);
// Moved by noise alone: at most one sample in REPEAT_SHARE of the field's.
inline constexpr int32_t REPEAT_SHARE = 32;

// Whether frame `frame` of a group decided as `decision` is kept, in a clip
// of frameCount frames: film groups keep what 24 keeps, video groups all.
bool VariableRateKeeps(bool film, const GroupDecision& decision, int64_t frame, int64_t frameCount);

// Where the picture rebuilt at position p of a film group of phase `phase`
// lies against the frame's own time, in quarters of an input frame (a half
// field): 3:2 shows the film's pictures for two fields and three in turn, so
// a picture's time on the film's grid is its first field's, a half field
// later for one shown three times. Positions from the redundant frame on:
// its own picture shown three times (+1), the copy of it rebuilt from the
// frame before (-3), the picture whose first field lies in the frame before
// (-2), the one whose first field is the other frame's later one and shown
// three times (-1), and the whole picture of two fields (0). On pure film
// this puts the kept frames a 24p frame apart.
int32_t FilmTimeQuarters(int32_t phase, int32_t p);

// The place of a kept frame in the output at a constant rate, as the whole
// run counts them (so that a segment's frames get the whole run's times):
// at 24 and 12 the frames its group's phase keeps before it, after four or
// two a group; at the other rates the frames their pattern keeps before it.
int64_t OutputIndex(int32_t rate, int64_t frame, int32_t phase);
