// Overrides: per-frame verdicts and keep/drop decisions given by the user, in
// the form of the statistics file (CSV or JSON, by the extension), so that the
// statistics of a run, edited, are read back by the next. A row names its
// `frame`; its `used` (striped or whole) forces the verdict the frame is
// rebuilt with, its `output` (kept or dropped) whether it is written; an empty
// value (or null) forces nothing, and other columns are read past.
//
// A second kind of row names a `group` of five frames (frames 5g .. 5g + 4)
// and no frame: its `phase` (0 to 4, the position of the group's redundant
// frame) forces the group's cadence, so that the group is kept and rebuilt as
// that phase says. A frame row's `phase` is read past (the statistics give
// the phase found on every row).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct FrameOverride {
  std::optional<bool> striped;
  std::optional<bool> kept;
  // On a group's first frame: the phase forced on the group.
  std::optional<int8_t> groupPhase;
  bool operator==(const FrameOverride&) const = default;
};

// By frame; a group's phase sits on its first frame.
using Overrides = std::map<int32_t, FrameOverride>;

// The phase forced on group `group`, if any.
std::optional<int32_t> ForcedPhase(const Overrides* overrides, int64_t group);

// Whether some row forces a frame kept or dropped, or a group's phase: the
// run's output may then hold other frame counts per group than the rate's.
bool ForcesKeepOrDrop(const Overrides& overrides);

// Parses the text of an overrides file named `name`; a bad row throws a usage
// error that names its line ("NAME:LINE: ...").
Overrides ParseOverrides(const std::string& text, const std::string& name, bool json);

// Reads and parses the file at `path`; throws an input error when it cannot
// be read.
Overrides ReadOverrides(const std::string& path);

// The text of an overrides file (CSV) that reads back as `overrides`: the
// frame rows, then the group rows.
std::string FormatOverrides(const Overrides& overrides);
