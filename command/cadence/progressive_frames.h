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
// moved: the still one moved at most 1 / STILL_RATIO as much as the other,
// which moved beyond noise in more than one sample in MOVED_SHARE; by the
// samples that moved beyond noise, or by those that moved far (where coding
// noise stirs the field shown twice).
inline constexpr int32_t STILL_RATIO = 4;
inline constexpr int32_t MOVED_SHARE = 32;
enum class StillField { NONE, FIRST, SECOND };
StillField StillFieldOf(const FrameCounts& counts, int32_t stillRatio = STILL_RATIO);

// Whether the filter's counts plainly say the frame's measured field belongs
// with the frame before: prevFit above STRIPE_FACTOR times selfFit plus
// STRIPE_MARGIN, as film's woven frames and interlaced video in motion show,
// and noise never does.
bool PlainlyStriped(const FrameCounts& counts);
inline constexpr int32_t STRIPE_FACTOR = 2;
inline constexpr int32_t STRIPE_MARGIN = 32;

// Whether frame `frame` (in a group of video) shows one moment in both
// fields: its fields' change was measured; no field 3:2 shows twice lies
// beside it (its own first field still: the first frame a film picture is
// woven across; the frame before's first field, or the frame after's second:
// the second such frame); and its counts are not plainly striped. The
// window must hold frames frame - 1 .. frame + 1 that lie in the clip.
bool OneMoment(const CountsWindow& window, int64_t frame);

// Whether frame `frame`, which its group's cadence calls striped, is a frame
// of video beside an edit into film (or out of it): it shows one moment
// (OneMoment), the filter sees it move (a count above STRIPE_MARGIN: where
// nothing moves for the filter, film held still keeps its cadence), both its
// fields moved beyond noise, and no field stands still within
// FILM_REPEAT_REACH frames of it on either side, where film in motion shows
// one in every group of five; here a field that moved at most 1 /
// NEAR_FILM_STILL_RATIO as much as the other stands still (coding noise
// stirs the field shown twice, while a progressive frame's two fields move
// alike). The window must hold frames frame - FILM_REPEAT_REACH .. frame +
// FILM_REPEAT_REACH that lie in the clip.
bool VideoBesideFilm(const CountsWindow& window, int64_t frame);
inline constexpr int32_t FILM_REPEAT_REACH = 2;
inline constexpr int32_t NEAR_FILM_STILL_RATIO = 2;

// Whether the filter's counts of group g may be made by noise alone: no
// frame's counts are plainly striped, as grain over a near-static shot
// gives them (each frame's two counts a toss), where interlaced video in
// motion shows two moments plainly in some frame of five.
bool CountsOfNoise(const CountsWindow& window, int64_t group);
