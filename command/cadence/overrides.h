// Overrides: per-frame verdicts and keep/drop decisions given by the user, in
// the form of the statistics file (CSV or JSON, by the extension), so that the
// statistics of a run, edited, are read back by the next. A row names its
// `frame`; its `used` (striped or whole) forces the verdict the frame is
// rebuilt with, its `output` (kept or dropped) whether it is written; an empty
// value (or null) forces nothing, and other columns are read past.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct FrameOverride {
  std::optional<bool> striped;
  std::optional<bool> kept;
};

using Overrides = std::map<int32_t, FrameOverride>;

// Whether some row forces a frame kept or dropped: the run's output may then
// hold other frame counts per group than the rate's.
bool ForcesKeepOrDrop(const Overrides& overrides);

// Parses the text of an overrides file named `name`; a bad row throws a usage
// error that names its line ("NAME:LINE: ...").
Overrides ParseOverrides(const std::string& text, const std::string& name, bool json);

// Reads and parses the file at `path`; throws an input error when it cannot
// be read.
Overrides ReadOverrides(const std::string& path);
