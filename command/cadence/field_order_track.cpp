#include "command/cadence/field_order_track.h"

#include <algorithm>
#include <array>
#include <vector>

#include "command/cadence/field_pictures.h"

namespace {

// What a group's repeated fields show at each order (0: top field first):
// whether a phase shows plainly, and the repeat cost of the best phase.
struct OrderEvidence {
  std::array<bool, 2> plain{};
  std::array<int64_t, 2> best{};
};

OrderEvidence MeasureOrders(std::span<const FieldChange> group) {
  OrderEvidence e;
  for (const bool top : {true, false}) {
    std::vector<FrameCounts> counts;
    for (const FieldChange& change : group) counts.push_back(CountsOfFrame(FrameAnalysis{}, change, top));
    const CountsWindow window{counts, 0, GROUP_FRAMES};
    e.plain[top ? 0 : 1] = PlainPhase(window, 0).has_value();
    const std::array<int64_t, 5> costs = RepeatCosts(window, 0);
    e.best[top ? 0 : 1] = *std::min_element(costs.begin(), costs.end());
  }
  return e;
}

// The order whose best phase's repeated fields moved less than the
// other's by the share `own / other` at most, and `gap` below it.
std::optional<bool> LeaningOrder(const OrderEvidence& e, int64_t own, int64_t other, int64_t gap) {
  for (const size_t o : {size_t{0}, size_t{1}}) {
    const int64_t mine = e.best[o];
    const int64_t theirs = e.best[1 - o];
    if (other * mine <= own * theirs && theirs - mine >= gap) return o == 0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> OrderShown(std::span<const FieldChange> group) {
  if (group.size() != GROUP_FRAMES) return std::nullopt;
  const OrderEvidence e = MeasureOrders(group);
  // Plain at one order only, while no phase of the other has both its
  // shown fields near still: held film frames leave still fields at every
  // phase, and may show one order plainly by chance.
  if (e.plain[0] != e.plain[1]) {
    const int64_t other = e.best[e.plain[0] ? 1 : 0];
    return other >= PLAIN_REPEAT_GAP ? std::optional<bool>(e.plain[0]) : std::nullopt;
  }
  if (e.plain[0]) return std::nullopt;
  // Neither plainly (a hold whose noise the coding smoothed): the order
  // whose best phase's repeated fields moved clearly less.
  return LeaningOrder(e, 1, 2, ORDER_LEAN_GAP);
}

std::optional<bool> OrderLean(std::span<const FieldChange> group) {
  if (group.size() != GROUP_FRAMES) return std::nullopt;
  const OrderEvidence e = MeasureOrders(group);
  if (e.plain[0] || e.plain[1]) return std::nullopt;
  return LeaningOrder(e, ORDER_FAINT_OWN, ORDER_FAINT_OTHER, ORDER_LEAN_GAP / 2);
}

std::optional<int32_t> CutInGroup(std::span<const FieldChange> frames, int32_t groupAt) {
  std::vector<FrameCounts> counts;
  for (const FieldChange& change : frames) counts.push_back(CountsOfFrame(FrameAnalysis{}, change, true));
  const std::vector<bool> cuts = CutsOf(counts);
  for (int32_t p = 0; p < GROUP_FRAMES; ++p) {
    const int64_t at = int64_t{groupAt} + p;
    if (at >= 0 && at < static_cast<int64_t>(cuts.size()) && frames[static_cast<size_t>(at)].known &&
        cuts[static_cast<size_t>(at)]) {
      return p;
    }
  }
  return std::nullopt;
}

void FieldOrderTrack::AddGroup(int64_t group, std::optional<bool> shown, std::optional<bool> lean) {
  groups_.push_back(Group{group, shown, std::nullopt, lean, std::nullopt});
  while (!groups_.empty() && groups_.front().group < group - 2 * ORDER_LOOK_BACK) groups_.pop_front();
}

void FieldOrderTrack::AddCut(int64_t group, int32_t cut, std::optional<bool> shownAfter,
                             std::optional<bool> leanAfter) {
  Group* found = Find(group);
  if (found == nullptr) return;
  found->cut = cut;
  if (!EarlyCut(cut)) return;
  found->shown = shownAfter;
  found->lean = leanAfter;
  // Frames after the cut that neither show nor lean an order: the next
  // shot's, as its first whole group shows or leans (for this group alone).
  const Group* next = Find(group + 1);
  if (!shownAfter && !leanAfter && next != nullptr) found->nextShot = next->shown ? next->shown : next->lean;
}

bool FieldOrderTrack::TopFieldFirst(int64_t group) const {
  if (!follow_) return clip_;
  for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
    if (it->group > group) continue;
    if (it->group < group - ORDER_LOOK_BACK) break;
    if (it->shown && Counts(it->group, *it->shown)) return *it->shown;
    if (LeansWithNeighbours(it->group)) return it->nextShot ? *it->nextShot : *it->lean;
  }
  return clip_;
}

bool FieldOrderTrack::LeansWithNeighbours(int64_t group) const {
  const Group* found = Find(group);
  if (found != nullptr && found->nextShot) return true;
  if (found == nullptr || !found->lean || found->shown) return false;
  // The groups on each side of the same shot: not the one before a group
  // that an early cut leaves to the next shot, nor such a group after.
  const Group* before = EarlyCut(found->cut) ? nullptr : Find(group - 1);
  const Group* after = Find(group + 1);
  if (after != nullptr && EarlyCut(after->cut)) after = nullptr;
  bool agreed = false;
  for (const Group* side : {before, after}) {
    if (side == nullptr) continue;
    const std::optional<bool> seen = side->shown ? side->shown : side->lean;
    if (seen && *seen != *found->lean) return false;
    agreed = agreed || seen.has_value();
  }
  return agreed;
}

bool FieldOrderTrack::FrameTopFieldFirst(int64_t frame) const {
  const int64_t group = frame / GROUP_FRAMES;
  const int64_t p = frame % GROUP_FRAMES;
  const std::optional<int32_t> cut = CutOf(group);
  if (!follow_ || !cut || *cut == 0) return TopFieldFirst(group);
  if (*cut <= GROUP_FRAMES / 2) return TopFieldFirst(p < *cut ? group - 1 : group);
  return TopFieldFirst(p < *cut ? group : group + 1);
}

bool FieldOrderTrack::Counts(int64_t group, bool shown) const {
  const std::optional<bool> before = Shown(group - 1);
  return !before || *before == shown || Shown(group + 1) == std::optional<bool>(shown);
}

bool FieldOrderTrack::EarlyCut(std::optional<int32_t> cut) { return cut && *cut <= GROUP_FRAMES / 2; }

std::optional<bool> FieldOrderTrack::Shown(int64_t group) const {
  const Group* found = Find(group);
  return found == nullptr ? std::nullopt : found->shown;
}

std::optional<int32_t> FieldOrderTrack::CutOf(int64_t group) const {
  const Group* found = Find(group);
  return found == nullptr ? std::nullopt : found->cut;
}

const FieldOrderTrack::Group* FieldOrderTrack::Find(int64_t group) const {
  for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
    if (it->group == group) return &*it;
  }
  return nullptr;
}

FieldOrderTrack::Group* FieldOrderTrack::Find(int64_t group) {
  return const_cast<Group*>(static_cast<const FieldOrderTrack*>(this)->Find(group));
}
