#include "command/cadence/field_pictures.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "command/cadence/progressive_frames.h"
#include "command/cadence/variable_rate.h"

namespace {

// The costs of the chain, on the scale of the filter's counts. A field
// that moves as much as the fields around it costs kFieldWeight where it
// is taken for a repeat; one that stands still costs as much where it is
// taken for a new picture's.
constexpr int64_t kFieldWeight = 512;
// Two pictures in a row with as many fields; a picture of one field beside
// a cut, and anywhere else (it takes a cut to leave one).
constexpr int64_t kBreakCost = 384;
constexpr int64_t kCutOrphanCost = 448;
constexpr int64_t kOrphanCost = 2048;
constexpr int64_t kAcrossCutCost = 4096;
// A cut: both fields of a frame moved far at this share of their samples
// at least, and at kCutRise times the middle share around them (or halfway
// from it to all).
constexpr double kCutShare = 0.25;
constexpr double kCutRise = 2.0;
// How far the filter's counts weigh a frame's pairing, at most.
constexpr int32_t kCountCap = 1024;
// Below these shares of moved samples around a field, the shares tell
// nothing: noise a lossless hold does not have, or sharp detail that
// hardly moves.
constexpr double kNearFloor = 1.0 / 32;
constexpr double kFarFloor = 1.0 / 64;
// A field is taken for a new picture's at no cost from this share of the
// fields around it on.
constexpr double kNewFrom = 0.5;
// A field shown twice for certain: at most this share of the fields around;
// one that may be: clearly less than them (the chain picks the stillest
// fields, so grain alone brings some to 0.9); one that is not: as much.
constexpr double kShownTwice = 0.5;
constexpr double kClearlyLess = 0.8;
constexpr double kLessThanAround = 0.95;
constexpr int64_t kContradictedCost = 1024;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max() / 4;

double Share(int32_t moved, int32_t samples) {
  return moved < 0 || samples <= 0 ? -1.0 : static_cast<double>(moved) / samples;
}

// The middle of the shares measured (-1: none).
double Middle(std::vector<double> shares) {
  shares.erase(std::remove_if(shares.begin(), shares.end(), [](double s) { return s < 0; }), shares.end());
  if (shares.empty()) return -1.0;
  std::nth_element(shares.begin(), shares.begin() + static_cast<ptrdiff_t>(shares.size() / 2), shares.end());
  return shares[shares.size() / 2];
}

// What the fields show: each field's share of moved samples against the
// middle share of the fields of the frames around it (two on each side),
// beyond noise and far beyond it, the lower of the two that tell (near 0
// for a field shown again, near 1 for a new picture's; empty where neither
// tells); and the frames that follow a cut.
struct FieldReading {
  std::vector<std::optional<double>> ratios;
  std::vector<bool> cuts;
  // Which fields stood still beside their frame's other field (StillFieldOf).
  std::vector<bool> stood;
};

// The middle shares, near and far, of the fields of frames lo..hi.
std::array<double, 2> Middles(const std::vector<FrameCounts>& frames, int64_t lo, int64_t hi) {
  std::vector<double> near;
  std::vector<double> far;
  for (int64_t k = lo; k <= hi; ++k) {
    const FrameCounts& c = frames[static_cast<size_t>(k)];
    near.insert(near.end(), {Share(c.otherMoved, c.fieldSamples), Share(c.measuredMoved, c.fieldSamples)});
    far.insert(far.end(), {Share(c.otherMovedFar, c.fieldSamples), Share(c.measuredMovedFar, c.fieldSamples)});
  }
  return {Middle(near), Middle(far)};
}

}  // namespace

std::vector<bool> CutsOf(const std::vector<FrameCounts>& frames) {
  const int64_t count = static_cast<int64_t>(frames.size());
  std::vector<bool> cuts(static_cast<size_t>(count));
  for (int64_t n = 0; n < count; ++n) {
    const double farMiddle = Middles(frames, std::max<int64_t>(0, n - 2), std::min(count - 1, n + 2))[1];
    const FrameCounts& c = frames[static_cast<size_t>(n)];
    const double least = std::min(Share(c.otherMovedFar, c.fieldSamples), Share(c.measuredMovedFar, c.fieldSamples));
    // Far beyond the fields around, or halfway from them to every sample
    // (where the shots move much already).
    const bool beyond = least >= kCutRise * farMiddle || least >= (1 + farMiddle) / 2;
    cuts[static_cast<size_t>(n)] = least >= kCutShare && beyond;
  }
  return cuts;
}

namespace {

FieldReading ReadFields(const std::vector<FrameCounts>& frames) {
  const int64_t count = static_cast<int64_t>(frames.size());
  FieldReading reading{std::vector<std::optional<double>>(static_cast<size_t>(2 * count)), CutsOf(frames),
                       std::vector<bool>(static_cast<size_t>(2 * count))};
  for (int64_t n = 0; n < count; ++n) {
    const StillField still = StillFieldOf(frames[static_cast<size_t>(n)]);
    reading.stood[static_cast<size_t>(2 * n)] = still == StillField::FIRST;
    reading.stood[static_cast<size_t>(2 * n + 1)] = still == StillField::SECOND;
    // The frames around, on the frame's side of a cut.
    int64_t lo = std::max<int64_t>(0, n - 2);
    int64_t hi = std::min(count - 1, n + 2);
    for (int64_t k = n + 1; k <= hi; ++k) {
      if (reading.cuts[static_cast<size_t>(k)]) hi = k - 1;
    }
    for (int64_t k = n - 1; k >= lo; --k) {
      if (reading.cuts[static_cast<size_t>(k + 1)] && k + 1 <= n) lo = std::max(lo, k + 1);
    }
    const auto [nearMiddle, farMiddle] = Middles(frames, lo, hi);
    const FrameCounts& c = frames[static_cast<size_t>(n)];
    const std::array<int32_t, 2> moved{c.otherMoved, c.measuredMoved};
    const std::array<int32_t, 2> movedFar{c.otherMovedFar, c.measuredMovedFar};
    for (size_t which = 0; which < 2; ++which) {
      std::optional<double>& ratio = reading.ratios[static_cast<size_t>(2 * n) + which];
      const double s = Share(moved[which], c.fieldSamples);
      const double t = Share(movedFar[which], c.fieldSamples);
      if (s >= 0 && nearMiddle >= kNearFloor) ratio = s / nearMiddle;
      // Among fields that stand still (a hold without noise), one that moved
      // plainly is a new picture's.
      if (s >= kNearFloor && nearMiddle >= 0 && nearMiddle < kNearFloor) ratio = s / kNearFloor;
      if (t >= 0 && farMiddle >= kFarFloor) ratio = std::min(ratio.value_or(t / farMiddle), t / farMiddle);
    }
  }
  return reading;
}

// A state of the chain at a field: how many fields of its picture it is
// (1..3), and how many the picture before had (1..3; 0 none seen).
struct State {
  int32_t at;
  int32_t before;
};
constexpr int32_t kStates = 12;  // at 1..3, before 0..3
int32_t IndexOf(State s) { return (s.at - 1) * 4 + s.before; }
State StateOf(int32_t i) { return {i / 4 + 1, i % 4}; }

int64_t FieldCost(const std::optional<double>& ratio, bool stood, bool repeat) {
  if (!ratio) return 0;
  if (repeat) {
    // A field that moved as much as those around it is no repeat, whatever
    // 3:2's prior would like (progressive video beside film); but for one
    // that stood still beside its frame's other field, as coding noise
    // leaves a held shot's repeat, where the fields around move by that
    // noise alone.
    const int64_t contradicted = *ratio >= kLessThanAround && !stood ? kContradictedCost : 0;
    return static_cast<int64_t>(static_cast<double>(kFieldWeight) * std::min(*ratio, 1.0)) + contradicted;
  }
  return static_cast<int64_t>(static_cast<double>(kFieldWeight) * std::max(0.0, kNewFrom - *ratio) / kNewFrom);
}

// The filter's say on a frame whose first field starts a picture (or not)
// and whose second field does (or not): its fields pair with each other
// (whole) where selfFit is the higher, with the frame before's where prevFit is.
int64_t PairingCost(const FrameCounts& c, bool firstNew, bool secondNew) {
  if (firstNew && !secondNew) return std::min(kCountCap, std::max(0, c.prevFit - c.selfFit));
  if (!firstNew && secondNew) return std::min(kCountCap, std::max(0, c.selfFit - c.prevFit));
  return 0;
}

// The cost of going from field j - 1 to field j: the same picture across a
// cut; a new picture after one of one field, or after one of as many
// fields as the one before it.
int64_t StepCost(State from, State to, const std::vector<bool>& cuts, size_t j) {
  // No picture goes on across a cut.
  if (to.at > 1) return j % 2 == 0 && cuts[j / 2] ? kAcrossCutCost : 0;
  if (from.at == 1) {
    // The lone field is a cut frame's first, or the last before a cut.
    const bool besideCut = (j - 1) % 2 == 0 ? cuts[(j - 1) / 2] : cuts[j / 2];
    return besideCut ? kCutOrphanCost : kOrphanCost;
  }
  return from.before > 1 && from.at == from.before ? kBreakCost : 0;
}

// The best chain over the fields: for each field, how many fields of its
// picture it is. At the clip's end (`clipEnd`) a last picture of one field
// costs as one beside a cut.
std::vector<int32_t> BestChain(const std::vector<FrameCounts>& frames, const FieldReading& reading, bool clipEnd) {
  const std::vector<std::optional<double>>& ratios = reading.ratios;
  const size_t fields = ratios.size();
  std::vector<std::array<int8_t, kStates>> from(fields);
  std::array<int64_t, kStates> total;
  total.fill(kNever);
  for (int32_t at = 1; at <= 3; ++at) total[static_cast<size_t>(IndexOf({at, 0}))] = 0;
  for (size_t j = 1; j < fields; ++j) {
    std::array<int64_t, kStates> next;
    next.fill(kNever);
    const FrameCounts& frame = frames[j / 2];
    for (int32_t i = 0; i < kStates; ++i) {
      if (total[static_cast<size_t>(i)] >= kNever) continue;
      const State s = StateOf(i);
      const std::array<State, 2> moves{State{s.at + 1, s.before}, State{1, s.at}};
      for (const State t : moves) {
        if (t.at > 3) continue;
        int64_t cost =
            total[static_cast<size_t>(i)] + StepCost(s, t, reading.cuts, j) + FieldCost(ratios[j], reading.stood[j], t.at == 3);
        if (j % 2 == 1) cost += PairingCost(frame, s.at == 1, t.at == 1);
        const size_t k = static_cast<size_t>(IndexOf(t));
        if (cost < next[k]) {
          next[k] = cost;
          from[j][k] = static_cast<int8_t>(i);
        }
      }
    }
    total = next;
  }
  for (int32_t before = 0; clipEnd && before <= 3; ++before) {
    int64_t& lone = total[static_cast<size_t>(IndexOf({1, before}))];
    if (lone < kNever) lone += kCutOrphanCost;
  }
  std::vector<int32_t> chain(fields);
  int32_t best = static_cast<int32_t>(std::min_element(total.begin(), total.end()) - total.begin());
  for (size_t j = fields; j-- > 0;) {
    chain[j] = StateOf(best).at;
    if (j > 0) best = from[j][static_cast<size_t>(best)];
  }
  return chain;
}

// Whether the frames at..at + GROUP_FRAMES - 1 (of those given) are a hold
// without noise: each is a cut, or both its fields stood still, or both moved
// (a new picture from its first field on) while the filter sees no comb
// woven with the frame before; and some frame stood still.
bool HeldStill(const std::vector<FrameCounts>& frames, const std::vector<bool>& cuts, int64_t at) {
  bool still = false;
  for (int64_t n = at; n < std::min<int64_t>(at + GROUP_FRAMES, static_cast<int64_t>(frames.size())); ++n) {
    const FrameCounts& c = frames[static_cast<size_t>(n)];
    if (cuts[static_cast<size_t>(n)]) continue;
    const bool stood = c.measuredMoved == 0 && c.otherMoved == 0;
    const bool newPicture = c.measuredMoved > 0 && c.otherMoved > 0 && c.prevFit <= SILENT_COUNTS &&
                            StillFieldOf(c) == StillField::NONE;
    if (!stood && !newPicture) return false;
    still = still || stood;
  }
  return still;
}

struct Picture {
  int64_t first;  // fields, counted from the window's first
  int64_t last;
};

std::vector<Picture> PicturesOf(const std::vector<int32_t>& chain) {
  std::vector<Picture> pictures;
  for (size_t j = 0; j < chain.size(); ++j) {
    if (chain[j] == 1 || pictures.empty()) pictures.push_back({static_cast<int64_t>(j), static_cast<int64_t>(j)});
    pictures.back().last = static_cast<int64_t>(j);
  }
  return pictures;
}

// Where a picture is kept: the frame of its last field, woven with the
// field before it; a picture of one field, from that field.
struct Claim {
  int64_t frame;
  FramePlan plan;
};

Claim ClaimOf(const Picture& p, bool earlier) {
  const int64_t fields = p.last - p.first + 1;
  // A picture of three fields ending on a first field may be kept from the
  // frame of its first two instead (when the later frame's second field is
  // a picture of its own).
  const int64_t last = earlier ? p.last - 1 : p.last;
  Claim claim{last / 2, {}};
  if (fields == 1) {
    claim.plan.make = last % 2 == 0 ? FrameMake::FIRST_FIELD : FrameMake::SECOND_FIELD;
  } else {
    claim.plan.make = last % 2 == 0 ? FrameMake::STRIPED : FrameMake::WHOLE;
  }
  claim.plan.timeQuarters = static_cast<int8_t>(2 * (p.first - 2 * claim.frame) + (fields == 3 ? 1 : 0));
  return claim;
}

}  // namespace

GroupPlan PlanGroupFields(const CountsWindow& window, int64_t group, int64_t windowEnd) {
  const int64_t groupFirst = group * GROUP_FRAMES;
  const int64_t first = std::max<int64_t>({0, groupFirst - PLAN_FRAMES_BACK, window.first});
  const int64_t end = std::min(windowEnd, window.frameCount);
  std::vector<FrameCounts> frames;
  for (int64_t n = first; n < end; ++n) frames.push_back(window.At(n));
  GroupPlan plan;
  if (frames.empty()) return plan;
  const FieldReading reading = ReadFields(frames);
  const std::vector<Picture> pictures = PicturesOf(BestChain(frames, reading, end == window.frameCount));
  std::vector<std::optional<Claim>> claims(frames.size());
  const int64_t groupFields = 2 * (groupFirst - first);
  bool repeats = true;
  bool threeFields = false;
  bool stillThird = false;
  bool clearlyLess = true;
  int32_t shownTwice = 0;
  for (size_t k = 0; k < pictures.size(); ++k) {
    const Picture& p = pictures[k];
    const int64_t fields = p.last - p.first + 1;
    const bool inGroup = p.last >= groupFields && p.first < groupFields + 2 * GROUP_FRAMES;
    if (inGroup) {
      const std::optional<double>& third = reading.ratios[static_cast<size_t>(p.last)];
      shownTwice += fields == 3 && third && *third <= kShownTwice ? 1 : 0;
      if (fields == 3) {
        repeats = repeats && third && *third < kLessThanAround;
        clearlyLess = clearlyLess && third && *third < kClearlyLess;
        const StillField stood = StillFieldOf(frames[static_cast<size_t>(p.last / 2)]);
        stillThird = stillThird || stood == (p.last % 2 == 0 ? StillField::FIRST : StillField::SECOND);
        threeFields = true;
      }
      const bool sameAsBefore = k > 0 && pictures[k - 1].last - pictures[k - 1].first + 1 == fields;
      plan.broken = plan.broken || fields == 1 || (sameAsBefore && k + 1 < pictures.size());
    }
    Claim claim = ClaimOf(p, false);
    std::optional<Claim>& held = claims[static_cast<size_t>(claim.frame)];
    if (held && held->plan.make == FrameMake::STRIPED && claim.plan.make == FrameMake::SECOND_FIELD &&
        pictures[k - 1].last - pictures[k - 1].first == 2) {
      // The picture before has three fields: kept from its first two.
      const Claim earlier = ClaimOf(pictures[k - 1], true);
      claims[static_cast<size_t>(earlier.frame)] = earlier;
      held = claim;
    } else if (held && held->plan.make == FrameMake::STRIPED && claim.plan.make == FrameMake::SECOND_FIELD) {
      held->plan.secondFieldToo = true;
    } else if (!held) {
      held = claim;
    }
  }
  plan.repeatsFit = repeats && threeFields && (stillThird || clearlyLess);
  plan.film = shownTwice >= 2;
  // A cut in the group, or at the next one's first frame (which leaves the
  // group's last picture short).
  for (int64_t n = groupFirst; n <= std::min(end - 1, groupFirst + GROUP_FRAMES); ++n) {
    plan.cut = plan.cut || reading.cuts[static_cast<size_t>(n - first)];
    plan.cutInGroup = plan.cutInGroup || (n < groupFirst + GROUP_FRAMES && reading.cuts[static_cast<size_t>(n - first)]);
  }
  plan.clipEnd = end == window.frameCount && end <= groupFirst + GROUP_FRAMES;
  plan.countsSilent = true;
  plan.heldStill = HeldStill(frames, reading.cuts, groupFirst - first);
  for (int64_t n = groupFirst; n < std::min(end, groupFirst + GROUP_FRAMES); ++n) {
    const FrameCounts& c = frames[static_cast<size_t>(n - first)];
    plan.countsSilent = plan.countsSilent && c.selfFit <= SILENT_COUNTS && c.prevFit <= SILENT_COUNTS;
    const std::optional<Claim>& claim = claims[static_cast<size_t>(n - first)];
    if (claim) plan.frames[static_cast<size_t>(n - groupFirst)] = claim->plan;
  }
  return plan;
}

bool PlanKeepsOtherFrames(const GroupPlan& plan, const GroupDecision& decision, int64_t group, int64_t frameCount) {
  for (int32_t p = 0; p < GROUP_FRAMES && group * GROUP_FRAMES + p < frameCount; ++p) {
    const bool plannedKeep = plan.frames[static_cast<size_t>(p)].make != FrameMake::DROP;
    if (VariableRateKeeps(true, decision, group * GROUP_FRAMES + p, frameCount) != plannedKeep) return true;
  }
  return false;
}
