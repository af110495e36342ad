#include "command/cadence/field_order_track.h"

#include <algorithm>
#include <array>
#include <vector>

std::optional<bool> OrderShown(std::span<const FieldChange> group) {
  if (group.size() != GROUP_FRAMES) return std::nullopt;
  std::array<bool, 2> plain{};
  std::array<int64_t, 2> best{};
  for (const bool top : {true, false}) {
    std::vector<FrameCounts> counts;
    for (const FieldChange& change : group) counts.push_back(CountsOfFrame(FrameAnalysis{}, change, top));
    const CountsWindow window{counts, 0, GROUP_FRAMES};
    plain[top ? 0 : 1] = PlainPhase(window, 0).has_value();
    const std::array<int64_t, 5> costs = RepeatCosts(window, 0);
    best[top ? 0 : 1] = *std::min_element(costs.begin(), costs.end());
  }
  // Plain at one order only, while no phase of the other has both its
  // shown fields near still: held film frames leave still fields at every
  // phase, and may show one order plainly by chance.
  if (plain[0] != plain[1]) {
    const int64_t other = best[plain[0] ? 1 : 0];
    return other >= PLAIN_REPEAT_GAP ? std::optional<bool>(plain[0]) : std::nullopt;
  }
  if (plain[0]) return std::nullopt;
  // Neither plainly (a hold whose noise the coding smoothed): the order
  // whose best phase's repeated fields moved clearly less.
  for (const int32_t o : {0, 1}) {
    const int64_t own = best[static_cast<size_t>(o)];
    const int64_t other = best[static_cast<size_t>(1 - o)];
    if (2 * own <= other && other - own >= ORDER_LEAN_GAP) return o == 0;
  }
  return std::nullopt;
}

void FieldOrderTrack::AddGroup(int64_t group, std::optional<bool> shown) {
  shown_.emplace_back(group, shown);
  while (!shown_.empty() && shown_.front().first < group - 2 * ORDER_LOOK_BACK) shown_.pop_front();
}

bool FieldOrderTrack::TopFieldFirst(int64_t group) const {
  if (!follow_) return clip_;
  // The latest order shown that counts.
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
    if (it->first > group) continue;
    if (it->first < group - ORDER_LOOK_BACK) break;
    if (it->second && Counts(it->first, *it->second)) return *it->second;
  }
  return clip_;
}

bool FieldOrderTrack::Counts(int64_t group, bool shown) const {
  const std::optional<bool> before = Shown(group - 1);
  return !before || *before == shown || Shown(group + 1) == std::optional<bool>(shown);
}

std::optional<bool> FieldOrderTrack::Shown(int64_t group) const {
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
    if (it->first == group) return it->second;
  }
  return std::nullopt;
}
