// Progressive frames in groups of video: which frames show one moment in both
// fields, so that they are rebuilt whole (with themselves) and never woven
// with the frame before, where the filter's two counts are made by noise (a
// near-static shot, grain, coding noise) and its measured verdict is a toss.
//
// The command's field measure tells what the counts cannot: a film picture
// woven across two frames (3:2 beside an edit, or in a group whose cadence
// the tracker does not see) shows a field standing still beside it, the
// field 3:2 shows twice, while a progressive frame's two fields change
// together from the frame before.
#pragma once

#include <cstdint>

#include "command/cadence/cadence_track.h"

// Which field of a frame stood still from the frame before while the other
// moved: the still one moved at most STILL_NUM / STILL_DEN as much as the
// other (a progressive frame's two fields change alike; coding noise stirs
// the field 3:2 shows twice to about half the other's change), which moved
// beyond noise: in more than one sample in MOVED_SHARE by the samples that
// moved beyond noise, or in more than one in FAR_MOVED_SHARE by those that
// moved far (where the field shown twice moved far nowhere).
inline constexpr int32_t STILL_NUM = 2;
inline constexpr int32_t STILL_DEN = 3;
inline constexpr int32_t MOVED_SHARE = 32;
inline constexpr int32_t FAR_MOVED_SHARE = 512;
enum class StillField { NONE, FIRST, SECOND };
StillField StillFieldOf(const FrameCounts& counts);

// Whether the filter's counts plainly say the frame's measured field belongs
// with the frame before: prevFit above STRIPE_FACTOR times selfFit plus
// STRIPE_MARGIN, as film's woven frames and interlaced video in motion show,
// and noise never does.
bool PlainlyStriped(const FrameCounts& counts);
inline constexpr int32_t STRIPE_FACTOR = 2;
inline constexpr int32_t STRIPE_MARGIN = 32;

// Whether the filter's counts of a frame are a toss or say whole: prevFit at
// most TOSS_NUM / TOSS_DEN of selfFit plus TOSS_MARGIN, as grain makes them
// (each count within a half of the other), where film woven across two
// frames shows more, however little moves.
bool CountsATossOrWhole(const FrameCounts& counts);
inline constexpr int32_t TOSS_NUM = 3;
inline constexpr int32_t TOSS_DEN = 2;
inline constexpr int32_t TOSS_MARGIN = 8;

// Whether frame `frame` (in a group of video) shows one moment in both
// fields: its fields' change was measured; no field 3:2 shows twice lies
// beside it (its own first field still: the first frame a film picture is
// woven across; the frame before's first field, or the frame after's second:
// the second such frame); and its counts are a toss or say whole
// (CountsATossOrWhole). The window must hold frames frame - 1 .. frame + 1
// that lie in the clip.
bool OneMoment(const CountsWindow& window, int64_t frame);

// Whether frame `frame`, which its group's cadence (of phase `phase`) calls
// striped, is a frame of video beside an edit into film (or out of it): it
// shows one moment (OneMoment), the filter sees it move (a count above
// MOVING_COUNT) or every field near it changed alike (FieldsChangeAlike)
// while the fields the cadence shows twice in its group do not lean to it
// (RepeatsLeanToPhase: where nothing moves for the filter, film held still
// keeps its cadence unless its fields say otherwise), both its fields moved
// beyond noise, and no field stands still within FILM_REPEAT_REACH frames
// of it on either side, where film in motion shows one in every group of
// five. The window must hold frames frame - FILM_REPEAT_REACH .. frame +
// FILM_REPEAT_REACH that lie in the clip, and the frames of its group.
bool VideoBesideFilm(const CountsWindow& window, int64_t frame, int32_t phase);
inline constexpr int32_t FILM_REPEAT_REACH = 2;
inline constexpr int32_t MOVING_COUNT = 32;

// Whether both fields of every frame from frame - FILM_REPEAT_REACH to
// frame + FILM_REPEAT_REACH (five frames: a whole 3:2 cycle, which shows two
// fields twice) changed alike from the frame before: each moved beyond noise
// (in more than one sample in MOVED_SHARE), and neither moved less than
// ALIKE_NUM / ALIKE_DEN as much as the other, give or take ALIKE_SPREAD
// times the spread that noise alone gives two fields' counts (the square
// root of twice the count: on a small frame few samples are measured). A
// held 30p shot's fields move alike by its sensor noise; held film shows
// its repeated fields still (bit for bit when lossless) or stirred by
// coding noise to a half to three quarters of the others. A frame of the
// reach not measured (outside the clip) says no.
bool FieldsChangeAlike(const CountsWindow& window, int64_t frame);
inline constexpr int32_t ALIKE_NUM = 7;
inline constexpr int32_t ALIKE_DEN = 8;
inline constexpr double ALIKE_SPREAD = 2.0;

// Whether a frame follows a cut: both its fields changed from the frame
// before's, by the far moves, in more than half their samples.
bool CutBefore(const FrameCounts& counts);

// The place in group g of the first frame after the group's first that
// follows a cut (CutBefore), GROUP_FRAMES where none does.
int32_t CutPlaceInGroup(const CountsWindow& window, int64_t group);

// Whether the two fields that phase `phase` shows twice in group g (the
// other field of its frame (phase + 1) mod 5, the measured field of its
// frame (phase + 3) mod 5) moved clearly less than the two of every other
// phase: under ALIKE_NUM / ALIKE_DEN of the least of theirs, by more than
// ALIKE_SPREAD times the spread noise alone gives that count. Film under
// coding noise shows its cadence so where no field of it stands still (its
// repeats stirred to a half to three quarters of the others, smooth motion
// or a hold the filter counts nothing in); a held 30p shot's fields move
// alike whatever the phase. A frame of the group not measured, or a cut
// inside the group (CutBefore of a frame after its first: two shots, whose
// fields tell nothing of each other's cadence), says no.
bool RepeatsLeanToPhase(const CountsWindow& window, int64_t group, int32_t phase);
