#include "command/cadence/cadence_track.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "module/command_door.h"

FrameCounts CountsWindow::At(int64_t frame) const {
  if (frame < 0 || frame >= frameCount) return {};
  const int64_t i = frame - first;
  if (i < 0 || i >= static_cast<int64_t>(counts.size())) {
    throw std::logic_error("the counts of frame " + std::to_string(frame) + " are not in the window");
  }
  return counts[static_cast<size_t>(i)];
}

std::array<int64_t, 5> TrackGroupCosts(const CountsWindow& window, int64_t group) {
  CadenceWindow scores{};
  for (int32_t k = CADENCE_WINDOW_FIRST; k <= CADENCE_WINDOW_LAST; ++k) {
    const FrameCounts c = window.At(group * GROUP_FRAMES + k);
    scores[k - CADENCE_WINDOW_FIRST] = c.selfFit | (c.prevFit << 12);
  }
  const std::array<int32_t, 5> costs = CadenceCosts(scores);
  return {costs[0], costs[1], costs[2], costs[3], costs[4]};
}

std::array<int64_t, 5> RepeatCosts(const CountsWindow& window, int64_t group) {
  std::array<FrameCounts, 5> frames;
  int64_t moved = 0;
  int64_t samples = 0;
  for (int32_t p = 0; p < 5; ++p) {
    frames[p] = window.At(group * GROUP_FRAMES + p);
    if (frames[p].measuredMoved < 0 || frames[p].otherMoved < 0 || frames[p].fieldSamples <= 0) return {};
    moved += frames[p].measuredMoved + frames[p].otherMoved;
    samples += 2 * int64_t{frames[p].fieldSamples};
  }
  // Against the group's own level of change, so that a hold whose noise the
  // coding has mostly smoothed away weighs as much as one with all of it;
  // but not below a floor, where hardly anything changes at all.
  const int64_t level = std::max(moved, samples / REPEAT_LEVEL_FLOOR);
  if (level == 0) return {};
  const auto share = [](int32_t movedSamples, int32_t of) { return static_cast<double>(movedSamples) / of; };
  const double mean = static_cast<double>(level) / static_cast<double>(samples);
  std::array<int64_t, 5> costs{};
  for (int32_t m = 0; m < 5; ++m) {
    const FrameCounts& other = frames[(m + 1) % 5];
    const FrameCounts& measured = frames[(m + 3) % 5];
    const double shown = share(other.otherMoved, other.fieldSamples) + share(measured.measuredMoved, measured.fieldSamples);
    costs[m] = std::llround(static_cast<double>(REPEAT_WEIGHT) / 2 * shown / mean);
  }
  return costs;
}

int64_t RepeatedFieldsMoved(const std::array<FrameCounts, GROUP_FRAMES>& frames, int32_t phase) {
  return int64_t{frames[static_cast<size_t>((phase + 1) % GROUP_FRAMES)].otherMoved} +
         frames[static_cast<size_t>((phase + 3) % GROUP_FRAMES)].measuredMoved;
}

namespace {

// The share of a field's samples that moved, -1 where it was not measured.
double MovedShare(int32_t moved, int32_t samples) {
  return moved < 0 || samples <= 0 ? -1.0 : static_cast<double>(moved) / samples;
}

bool RepeatsShowPhaseAt(const std::array<FrameCounts, 5>& frames, int32_t phase, bool far) {
  std::array<double, 5> measured{};
  std::array<double, 5> other{};
  double sum = 0;
  int32_t fields = 0;
  for (int32_t p = 0; p < 5; ++p) {
    const FrameCounts& c = frames[static_cast<size_t>(p)];
    measured[static_cast<size_t>(p)] = MovedShare(far ? c.measuredMovedFar : c.measuredMoved, c.fieldSamples);
    other[static_cast<size_t>(p)] = MovedShare(far ? c.otherMovedFar : c.otherMoved, c.fieldSamples);
    for (const double share : {measured[static_cast<size_t>(p)], other[static_cast<size_t>(p)]}) {
      if (share >= 0) {
        sum += share;
        ++fields;
      }
    }
  }
  // Where hardly anything moves there is nothing to tell.
  if (fields < 8 || sum / fields < 1.0 / REPEAT_LEVEL_FLOOR) return false;
  const double mean = sum / fields;
  // The mean share of a phase's two shown fields, of those measured, on the
  // scale of RepeatCosts (REPEAT_WEIGHT: as much as the mean); -1: neither.
  const auto cost = [&](int32_t m) {
    const double a = other[static_cast<size_t>((m + 1) % 5)];
    const double b = measured[static_cast<size_t>((m + 3) % 5)];
    if (a < 0 && b < 0) return -1.0;
    const double shown = a < 0 ? b : (b < 0 ? a : (a + b) / 2);
    return static_cast<double>(REPEAT_WEIGHT) * shown / mean;
  };
  const double own = cost(phase);
  if (own < 0 || own > PLAIN_REPEAT_MOST) return false;
  for (int32_t m = 0; m < 5; ++m) {
    const double c = cost(m);
    if (m != phase && c >= 0 && c - own < PLAIN_REPEAT_GAP) return false;
  }
  return true;
}

// Noise-free film creeping by whole samples: the two fields the phase shows
// twice moved nowhere, while of every other phase's two some samples moved
// (a new picture, however near the one before), and the group moves on the
// mean. A phase that shows its repeats so is plain, though another phase's
// fields moved nearly as little.
bool RepeatsStandStillAt(const std::array<FrameCounts, 5>& frames, int32_t phase) {
  int64_t moved = 0;
  int64_t samples = 0;
  for (const FrameCounts& c : frames) {
    if (c.measuredMoved < 0 || c.otherMoved < 0 || c.fieldSamples <= 0) return false;
    moved += c.measuredMoved + c.otherMoved;
    samples += 2 * int64_t{c.fieldSamples};
  }
  if (moved * REPEAT_LEVEL_FLOOR < samples) return false;
  if (RepeatedFieldsMoved(frames, phase) != 0) return false;
  for (int32_t m = 0; m < 5; ++m) {
    if (m != phase && RepeatedFieldsMoved(frames, m) == 0) return false;
  }
  return true;
}

}  // namespace

bool RepeatsShowPhase(const CountsWindow& window, int64_t group, int32_t phase) {
  std::array<FrameCounts, 5> frames;
  for (int32_t p = 0; p < 5; ++p) {
    const int64_t frame = group * GROUP_FRAMES + p;
    // A group cut short by the clip's end has too few fields to tell.
    if (frame >= window.frameCount) return false;
    frames[static_cast<size_t>(p)] = window.At(frame);
  }
  return RepeatsShowPhaseAt(frames, phase, false) || RepeatsShowPhaseAt(frames, phase, true) ||
         RepeatsStandStillAt(frames, phase);
}

std::optional<int32_t> PlainPhase(const CountsWindow& window, int64_t group) {
  for (int32_t m = 0; m < 5; ++m) {
    if (RepeatsShowPhase(window, group, m)) return m;
  }
  return std::nullopt;
}

namespace {

using PhaseCosts = std::array<int64_t, 5>;

// Each group's cost of every phase, groups first .. first + span - 1: the
// filter's costs and the repeats', and where the repeated fields show a
// phase plainly, that phase ahead of the others whatever the counts say
// (they may all be at their cap).
std::vector<PhaseCosts> WindowCosts(const CountsWindow& window, int64_t first, int64_t span) {
  std::vector<PhaseCosts> costs(static_cast<size_t>(span));
  for (int64_t k = 0; k < span; ++k) {
    const PhaseCosts filterCosts = TrackGroupCosts(window, first + k);
    const PhaseCosts repeatCosts = RepeatCosts(window, first + k);
    PhaseCosts& cost = costs[static_cast<size_t>(k)];
    for (int32_t m = 0; m < 5; ++m) cost[m] = filterCosts[m] + repeatCosts[m];
    if (const std::optional<int32_t> plain = PlainPhase(window, first + k)) {
      for (int32_t m = 0; m < 5; ++m) {
        if (m != *plain) cost[m] = std::max(cost[m], cost[*plain] + PLAIN_PHASE_MARGIN);
      }
    }
  }
  return costs;
}

// The best path over the groups' phases: total[m] is the least cost of a
// path that ends in phase m, from[k][m] the phase before it. Ties keep the
// phase, then the lower one.
std::vector<int32_t> BestPath(const std::vector<PhaseCosts>& costs) {
  const int64_t span = static_cast<int64_t>(costs.size());
  std::vector<std::array<int8_t, 5>> from(static_cast<size_t>(span));
  PhaseCosts total = costs[0];
  for (int64_t k = 1; k < span; ++k) {
    PhaseCosts next{};
    for (int32_t m = 0; m < 5; ++m) {
      int32_t best = m;
      int64_t bestCost = total[m];
      for (int32_t q = 0; q < 5; ++q) {
        if (q != m && total[q] + PHASE_CHANGE_PENALTY < bestCost) {
          best = q;
          bestCost = total[q] + PHASE_CHANGE_PENALTY;
        }
      }
      next[m] = costs[static_cast<size_t>(k)][m] + bestCost;
      from[static_cast<size_t>(k)][m] = static_cast<int8_t>(best);
    }
    total = next;
  }
  int32_t end = 0;
  for (int32_t m = 1; m < 5; ++m) {
    if (total[m] < total[end]) end = m;
  }
  std::vector<int32_t> path(static_cast<size_t>(span));
  path[static_cast<size_t>(span - 1)] = end;
  for (int64_t k = span - 1; k > 0; --k) {
    path[static_cast<size_t>(k - 1)] = from[static_cast<size_t>(k)][path[static_cast<size_t>(k)]];
  }
  return path;
}

// Whether `phase` is a group's best cost by at least the evidence gap.
bool Evident(PhaseCosts sorted, int32_t phase) {
  const int64_t own = sorted[phase];
  std::sort(sorted.begin(), sorted.end());
  return own == sorted[0] && sorted[1] - sorted[0] >= EVIDENCE_GAP;
}

// Whether `phase` is a group's best cost clearly, by itself.
bool Clear(PhaseCosts sorted, int32_t phase) {
  const int64_t own = sorted[phase];
  std::sort(sorted.begin(), sorted.end());
  return own == sorted[0] && sorted[1] - own >= EVIDENCE_GAP &&
         CONFIDENT_DEN * own <= CONFIDENT_NUM * sorted[1] + CONFIDENT_DEN * CONFIDENT_SLACK;
}

// How sure the path's phase at `at` is: stable over its neighbours, evident
// somewhere in the window, clear by itself, and confident (or still) over
// the group and its neighbours at one phase.
void JudgePhase(GroupDecision& decision, const std::vector<PhaseCosts>& costs, const std::vector<int32_t>& path,
                int64_t at) {
  const int64_t span = static_cast<int64_t>(costs.size());
  decision.phase = path[static_cast<size_t>(at)];
  decision.stable = true;
  for (int64_t k = std::max<int64_t>(0, at - 1); k <= std::min(span - 1, at + 1); ++k) {
    if (path[static_cast<size_t>(k)] != decision.phase) decision.stable = false;
  }
  PhaseCosts near{};
  int64_t groupsNear = 0;
  for (int64_t k = std::max<int64_t>(0, at - 1); k <= std::min(span - 1, at + 1); ++k) {
    for (int32_t m = 0; m < 5; ++m) near[m] += costs[static_cast<size_t>(k)][m];
    ++groupsNear;
  }
  int64_t other = INT64_MAX;
  for (int32_t m = 0; m < 5; ++m) {
    if (m != decision.phase) other = std::min(other, near[m]);
  }
  for (int64_t k = 0; k < span && !decision.evident; ++k) {
    decision.evident = Evident(costs[static_cast<size_t>(k)], decision.phase);
  }
  decision.clear = Clear(costs[static_cast<size_t>(at)], decision.phase);
  const int64_t slack = CONFIDENT_SLACK * groupsNear;
  decision.still = other <= slack;
  decision.confident = CONFIDENT_DEN * near[decision.phase] <= CONFIDENT_NUM * other + CONFIDENT_DEN * slack;
}

}  // namespace

GroupDecision DecideGroup(const CountsWindow& window, int64_t group) {
  const int64_t groups = (window.frameCount + GROUP_FRAMES - 1) / GROUP_FRAMES;
  const int64_t first = std::max<int64_t>(0, group - TRACK_GROUPS_BACK);
  const int64_t last = std::max(group, std::min(groups - 1, group + TRACK_GROUPS_AHEAD));
  const std::vector<PhaseCosts> costs = WindowCosts(window, first, last - first + 1);
  GroupDecision decision;
  JudgePhase(decision, costs, BestPath(costs), group - first);
  decision.repeatsPlain = RepeatsShowPhase(window, group, decision.phase);
  return decision;
}

bool CadenceStriped(int32_t phase, int32_t p) {
  const int32_t d = ((p - phase) % GROUP_FRAMES + GROUP_FRAMES) % GROUP_FRAMES;
  return d == 1 || d == 2;
}

bool GroupDecision::CadenceStripedAt(int32_t p) const { return CadenceStriped(phase, p); }

bool GroupDecision::Keeps(int32_t rate, int64_t frame, int64_t frameCount) const {
  return TrackKeeps(rate, *this, frame, frameCount);
}

bool TrackKeeps(int32_t rate, const GroupDecision& decision, int64_t frame, int64_t frameCount) {
  const int32_t p = static_cast<int32_t>(frame % GROUP_FRAMES);
  if (rate == 24) return p != decision.phase || frame + 1 >= frameCount;
  // At 12 the two frames kept of five are the rebuilt copy and the whole
  // frame two after it; at the end, the redundant frame stands in for its copy.
  if (p == (decision.phase + 1) % 5 || p == (decision.phase + 3) % 5) return true;
  return p == decision.phase && frame + 1 >= frameCount;
}
