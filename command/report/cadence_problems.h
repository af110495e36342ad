// What a run leaves for a person to look at: output frames still combed,
// breaks of the cadence, fields whose film frame shows no other field,
// groups whose phase is not sure, stretches with no cadence, counts at
// their cap. Found from the frames' records (and the written frames' comb
// scores, where they were measured), for the review page and the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/report/frame_record.h"

enum class ProblemKind { COMBED, BREAK, ORPHAN_FIELD, UNSURE_PHASE, NO_CADENCE, SATURATED };

struct Problem {
  ProblemKind kind;
  int64_t first;  // the frames it covers
  int64_t last;
  std::string what;  // one line for a person
};

// The kind as one word: combed, break, orphan, unsure, no-cadence, saturated.
const char* ProblemKindName(ProblemKind kind);

// A stretch of no cadence counts from this many frames on.
inline constexpr int64_t NO_CADENCE_LEAST_FRAMES = 10;

// `records` are the clip's frames in order from 0; `groupPhases` each
// group's phase (-1 none); `combScores` each frame's written frame's score
// (CombScore; -1 where the frame was not written or not measured), empty
// when none was measured; `tracked` whether the phase was the tracked one.
// Problems come in the order of their first frame.
std::vector<Problem> FindProblems(const std::vector<FrameRecord>& records, const std::vector<int8_t>& groupPhases,
                                  const std::vector<int32_t>& combScores, bool tracked);
