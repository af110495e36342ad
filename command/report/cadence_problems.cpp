/*
 * Turns the records of a run into a list of problems, each with its kind, its span of frames and a
 * line of text. FindProblems passes one vector through a helper per sort of trouble; each helper
 * appends its finds in frame order, and a stable sort at the end merges them. The helpers that
 * report spans share Stretches, which walks the clip once and calls back for each run that is long
 * enough. Records are looked up by frame number, so they must start at frame 0 and have no gaps.
 */
#include "command/report/cadence_problems.h"

#include <algorithm>
#include <functional>

#include "command/report/comb_measure.h"
#include "command/report/content_stretches.h"

namespace {

std::string Frames(int64_t first, int64_t last) {
  // The line is written with one number when the span is a single frame.
  return first == last ? "frame " + std::to_string(first)
                       : "frames " + std::to_string(first) + "-" + std::to_string(last);
}

// A frame outside the clip counts as not striped, so a caller may ask for n - 1 and n + 1 at
// either end.
bool MeasuredStriped(const std::vector<FrameRecord>& records, int64_t n) {
  return n >= 0 && n < static_cast<int64_t>(records.size()) && records[static_cast<size_t>(n)].measured &&
         records[static_cast<size_t>(n)].striped;
}

// Runs of frames where `holds` is true, of at least `least` frames.
template <typename Holds>
void Stretches(int64_t frames, int64_t least, Holds holds, const std::function<void(int64_t, int64_t)>& found) {
  int64_t start = -1;
  // The extra step at n == frames, where h is false without a call to holds, closes a run that
  // reaches the last frame. Without it a run over frames 3 and 4 of a 5-frame clip would be lost.
  for (int64_t n = 0; n <= frames; ++n) {
    const bool h = n < frames && holds(n);
    if (h && start < 0) start = n;
    if (!h && start >= 0) {
      // n is the first frame after the run, so its length is n - start and its last frame n - 1.
      if (n - start >= least) found(start, n - 1);
      start = -1;
    }
  }
}

// No range check: n must be a frame of the clip.
const FrameRecord& RecordOf(const std::vector<FrameRecord>& records, int64_t n) {
  return records[static_cast<size_t>(n)];
}

// Written frames still combed, one line each.
void AddCombedFrames(const std::vector<FrameRecord>& records, const std::vector<int32_t>& combScores,
                     std::vector<Problem>& problems) {
  const int64_t frames = static_cast<int64_t>(records.size());
  // combScores may be shorter than the records, or empty when nothing was measured; frames without
  // a score get no problem.
  for (int64_t n = 0; n < frames && n < static_cast<int64_t>(combScores.size()); ++n) {
    const int32_t score = combScores[static_cast<size_t>(n)];
    if (score >= COMBED_SAMPLES) {
      problems.push_back({ProblemKind::COMBED, n, n,
                          "frame " + std::to_string(n) + " is written combed (" + std::to_string(score) +
                              " combed samples in a block of " + std::to_string(COMB_BLOCK * COMB_BLOCK) + ", " +
                              (RecordOf(records, n).usedStriped ? "rebuilt as striped" : "taken whole") + ")"});
    }
  }
}

// Where the phase changes from one measured group to the next.
void AddBreaks(const std::vector<int8_t>& groupPhases, int64_t frames, std::vector<Problem>& problems) {
  int8_t before = -1;
  for (size_t g = 0; g < groupPhases.size(); ++g) {
    const int8_t phase = groupPhases[g];
    // An unmeasured group leaves before as it was, so phases 1, -1, 4 make one break, at the third
    // group.
    if (phase < 0) continue;
    if (before >= 0 && phase != before) {
      // g counts from the start of the clip, so groupPhases must begin with group 0. A break at
      // group 3 covers frames 15 to 19, or fewer where the clip ends first.
      const int64_t first = static_cast<int64_t>(g) * 5;
      problems.push_back({ProblemKind::BREAK, first, std::min(frames - 1, first + 4),
                          "cadence break at frame " + std::to_string(first) + ": phase " + std::to_string(before) +
                              " to " + std::to_string(phase)});
    }
    before = phase;
  }
}

// A lone striped frame: one field of a film frame whose other field the
// clip does not hold beside it (an edit cut the film there).
void AddOrphanFields(const std::vector<FrameRecord>& records, std::vector<Problem>& problems) {
  for (int64_t n = 0; n < static_cast<int64_t>(records.size()); ++n) {
    // Both neighbours must lack the stripes; at the first and last frame the missing neighbour
    // counts as lacking them.
    if (MeasuredStriped(records, n) && !MeasuredStriped(records, n - 1) && !MeasuredStriped(records, n + 1) &&
        RecordOf(records, n).hasCadence) {
      problems.push_back({ProblemKind::ORPHAN_FIELD, n, n,
                          "frame " + std::to_string(n) + ": a field whose film frame shows no other field (" +
                              (RecordOf(records, n).kept ? "kept" : "dropped") + ")"});
    }
  }
}

// With the tracked phase: groups with a cadence seen whose verdicts do not
// follow it, and stretches with no cadence.
void AddPhaseDoubts(const std::vector<FrameRecord>& records, std::vector<Problem>& problems) {
  const int64_t frames = static_cast<int64_t>(records.size());
  const auto record = [&](int64_t n) -> const FrameRecord& { return RecordOf(records, n); };
  // Runs shorter than five frames, the length of one group, are passed over.
  Stretches(
      frames, 5, [&](int64_t n) { return record(n).hasCadence && !record(n).followsCadence; },
      [&](int64_t first, int64_t last) {
        problems.push_back({ProblemKind::UNSURE_PHASE, first, last,
                            Frames(first, last) + ": the phase is not sure, the measured verdicts are used"});
      });
  Stretches(
      frames, NO_CADENCE_LEAST_FRAMES, [&](int64_t n) { return !record(n).hasCadence; },
      [&](int64_t first, int64_t last) {
        problems.push_back({ProblemKind::NO_CADENCE, first, last,
                            Frames(first, last) + ": no 3:2 cadence (video, or progressive frames)"});
      });
}

// Stretches whose verdicts the count cap decided.
void AddSaturated(const std::vector<FrameRecord>& records, std::vector<Problem>& problems) {
  // A least length of 1 reports even a single frame.
  Stretches(
      static_cast<int64_t>(records.size()), 1, [&](int64_t n) { return CapDecided(RecordOf(records, n)); },
      [&](int64_t first, int64_t last) {
        problems.push_back({ProblemKind::SATURATED, first, last,
                            Frames(first, last) + ": the count cap (4095) decided the verdict (both counts at "
                                                  "the cap, read as equal)"});
      });
}

}  // namespace

const char* ProblemKindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::COMBED: return "combed";
    case ProblemKind::BREAK: return "break";
    case ProblemKind::ORPHAN_FIELD: return "orphan";
    case ProblemKind::UNSURE_PHASE: return "unsure";
    case ProblemKind::NO_CADENCE: return "no-cadence";
    case ProblemKind::SATURATED: return "saturated";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::vector<Problem> FindProblems(const std::vector<FrameRecord>& records, const std::vector<int8_t>& groupPhases,
                                  const std::vector<int32_t>& combScores, bool tracked) {
  std::vector<Problem> problems;
  AddCombedFrames(records, combScores, problems);
  AddBreaks(groupPhases, static_cast<int64_t>(records.size()), problems);
  AddOrphanFields(records, problems);
  // The doubts rest on the cadence flags in the records, which are read here only when the phase
  // was tracked.
  if (tracked) AddPhaseDoubts(records, problems);
  AddSaturated(records, problems);
  // Stable, so problems that start at the same frame stay in the order of the calls above: combed
  // before break, break before orphan field.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.first < b.first; });
  return problems;
}
