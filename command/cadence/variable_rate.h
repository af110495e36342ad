// Variable-rate output (--rate vfr): each group of five at its own rate.
// A group with a 3:2 cadence keeps its film frames, as at 24, each timed
// where its picture sits on the film's own grid; a group without one (video)
// keeps every frame at its own time.
#pragma once

#include <cstdint>

#include "command/cadence/cadence_track.h"

// Whether a group the cadence takes for film shows itself to be video: both
// frames that its phase has striped measure clearly whole (their own fields
// fit each other far better than the frame before's), as progressive frames
// do, where film's striped frames fit the frame before.
bool VideoAgainstCadence(const CountsWindow& window, int64_t group, int32_t phase);
// Clearly whole: selfFit above WHOLE_FACTOR times prevFit plus WHOLE_MARGIN.
inline constexpr int32_t WHOLE_FACTOR = 2;
inline constexpr int32_t WHOLE_MARGIN = 32;

// Whether a group without a cadence is interlaced video (each field its own
// moment): at least INTERLACED_FRAMES of its frames (more than film's two
// striped ones) fit the frame before better than themselves (prevFit above
// selfFit, with motion), as a progressive frame never does; and none shows
// a field standing still while the other moves, as 3:2 does (film beside
// an edit).
bool InterlacedGroup(const CountsWindow& window, int64_t group);
inline constexpr int32_t INTERLACED_FRAMES = 3;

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
