/*
 * Reads forced cadence decisions from CSV or JSON text into a map keyed by frame number, answers
 * lookups on that map and writes it back as CSV. Both readers turn each row into the same column
 * values and hand them to one row taker, so the checks and the rule against duplicates are the
 * same for either format. A group's phase shares the map with the frames' own settings, stored
 * under the group's first frame, group * 5. The first bad row ends the parse with a UsageError
 * that carries the source name and line, and no partial result is returned.
 */
#include "command/cadence/overrides.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "command/errors/command_error.h"
#include "command/files/file_extension.h"

namespace {

// Never returns, so the code after a failed check may rely on the check having held.
[[noreturn]] void Bad(const std::string& name, int32_t line, const std::string& what) {
  throw UsageError(name + ":" + std::to_string(line) + ": " + what);
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// The values of one row by column name.
struct RowValues {
  // Unset where the column is absent or the JSON value is null, an empty string where a CSV cell
  // is blank; RowTaker treats both as not given.
  std::optional<std::string> frame, used, output, group, phase;
  // Takes `value` when `key` names a column read here.
  void Take(const std::string& key, const std::optional<std::string>& value) {
    // Other keys fall through unread, so a file with further columns is still accepted.
    if (key == "frame") frame = value;
    if (key == "used") used = value;
    if (key == "output") output = value;
    if (key == "group") group = value;
    if (key == "phase") phase = value;
  }
};

int32_t NumberIn(const std::string& name, int32_t line, const std::string& text, const char* what) {
  int64_t number = -1;
  // from_chars skips no leading space and stops at the first character it cannot use, so the end
  // must be compared too: "12x" and "1.5" both parse a number but stop early and are refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < 0 || number > INT32_MAX) {
    Bad(name, line, "'" + text + "' is not a " + what);
  }
  return static_cast<int32_t>(number);
}

// Parses rows into the overrides; remembers which frames and groups the rows
// gave, so that one given twice is an error.
class RowTaker {
 public:
  explicit RowTaker(const std::string& name) : name_(name) {}

  void Take(int32_t line, const RowValues& row) {
    const bool hasFrame = row.frame && !row.frame->empty();
    const bool hasGroup = row.group && !row.group->empty();
    if (hasGroup) {
      if (hasFrame) Bad(name_, line, "a row names a frame or a group, not both");
      TakeGroup(line, *row.group, row.phase);
      return;
    }
    if (!hasFrame) Bad(name_, line, "the row has no frame number");
    const int32_t key = NumberIn(name_, line, *row.frame, "frame number");
    // Both settings start unset, and a blank cell leaves them so, which is distinct from forcing
    // whole or dropped.
    FrameOverride o;
    if (row.used && !row.used->empty()) {
      if (*row.used == "striped") {
        o.striped = true;
      } else if (*row.used == "whole") {
        o.striped = false;
      } else {
        Bad(name_, line, "used '" + *row.used + "' is neither striped nor whole");
      }
    }
    if (row.output && !row.output->empty()) {
      // A statistics file's "twice": kept, written for each field.
      if (*row.output == "kept" || *row.output == "twice") {
        o.kept = true;
      } else if (*row.output == "dropped") {
        o.kept = false;
      } else {
        Bad(name_, line, "output '" + *row.output + "' is neither kept nor dropped");
      }
    }
    // Recorded before looking at whether the row forces anything, so a row with blank settings
    // still makes a second row for that frame an error.
    if (!frames_.insert(key).second) Bad(name_, line, "frame " + *row.frame + " is given twice");
    if (o.striped || o.kept) {
      // Sets the two fields rather than replacing the entry, because a group row may already have
      // stored its phase under the same key.
      FrameOverride& at = overrides_[key];
      at.striped = o.striped;
      at.kept = o.kept;
    }
  }

  // Moves the map out, so this is the taker's last call.
  Overrides Result() { return std::move(overrides_); }

 private:
  void TakeGroup(int32_t line, const std::string& groupText, const std::optional<std::string>& phase) {
    const int32_t group = NumberIn(name_, line, groupText, "group number");
    // Must come before the multiplication below: the largest group let through, 429496729, gives
    // frame 2147483645, which still fits in int32_t.
    if (group > INT32_MAX / 5) Bad(name_, line, "group " + groupText + " lies past the last frame there can be");
    if (!groups_.insert(group).second) Bad(name_, line, "group " + groupText + " is given twice");
    if (!phase || phase->empty()) return;
    if (phase->size() != 1 || (*phase)[0] < '0' || (*phase)[0] > '4') {
      Bad(name_, line, "phase '" + *phase + "' is not one of 0 to 4");
    }
    // Group 2 with phase 3 lands on key 10 and leaves that frame's own settings alone, so frame
    // and group rows may come in either order.
    overrides_[group * 5].groupPhase = static_cast<int8_t>((*phase)[0] - '0');
  }

  const std::string& name_;
  Overrides overrides_;
  std::set<int32_t> frames_, groups_;
};

// Quotes have no special meaning here: every comma separates cells.
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(Trim(cell));
  // getline yields no cell after a final comma, so "7,striped," would come out one short of its
  // three columns.
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

Overrides ParseCsv(const std::string& text, const std::string& name) {
  RowTaker overrides(name);
  std::istringstream in(text);
  std::string line;
  int32_t number = 0;
  std::vector<std::string> columns;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped but already counted, which keeps the reported line numbers true.
    if (Trim(line).empty()) continue;
    std::vector<std::string> cells = SplitCsv(line);
    if (columns.empty()) {
      columns = cells;
      if (std::find(columns.begin(), columns.end(), "frame") == columns.end() &&
          std::find(columns.begin(), columns.end(), "group") == columns.end()) {
        Bad(name, number, "the first line must name the columns, frame or group among them");
      }
      continue;
    }
    // The exact match also lets the loop below index cells by column.
    if (cells.size() != columns.size()) {
      Bad(name, number, std::to_string(cells.size()) + " values for " + std::to_string(columns.size()) + " columns");
    }
    RowValues row;
    for (size_t i = 0; i < columns.size(); ++i) row.Take(columns[i], cells[i]);
    overrides.Take(number, row);
  }
  if (columns.empty()) Bad(name, std::max(number, 1), "no header line");
  return overrides.Result();
}

// A small reader for the statistics' JSON: an array of flat objects whose
// values are strings, numbers or null.
class JsonRows {
 public:
  JsonRows(const std::string& text, const std::string& name) : text_(text), name_(name) {}

  Overrides Parse() {
    RowTaker overrides(name_);
    Skip();
    Expect('[');
    Skip();
    if (Peek() == ']') return overrides.Result();
    for (;;) {
      Skip();
      // Errors in a row's values point to its opening brace, even where the object spans several
      // lines.
      const int32_t rowLine = line_;
      Expect('{');
      RowValues row;
      Skip();
      if (Peek() != '}') {
        for (;;) {
          Skip();
          const std::string key = String();
          Skip();
          Expect(':');
          Skip();
          const std::optional<std::string> value = Value();
          row.Take(key, value);
          Skip();
          if (Peek() == ',') {
            ++pos_;
            continue;
          }
          break;
        }
      }
      Expect('}');
      overrides.Take(rowLine, row);
      Skip();
      if (Peek() == ',') {
        ++pos_;
        // Back at the top an opening brace is required, so a comma before the closing bracket is
        // an error.
        continue;
      }
      Expect(']');
      Skip();
      if (pos_ != text_.size()) Bad(name_, line_, "text after the end of the array");
      return overrides.Result();
    }
  }

 private:
  // The '\0' at the end matches none of the characters the parser expects, so truncated text fails
  // in Expect instead of being read past.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void Skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  void Expect(char c) {
    if (Peek() != c) {
      Bad(name_, line_, std::string("expected '") + c + "'" +
                            (pos_ < text_.size() ? std::string(" at '") + text_[pos_] + "'" : " before the end"));
    }
    ++pos_;
  }
  std::string String() {
    Expect('"');
    std::string s;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      // Only Skip counts lines, so a line break let through here would also put later line numbers
      // out.
      if (text_[pos_] == '\\' || text_[pos_] == '\n') Bad(name_, line_, "escapes and line breaks are not read in strings");
      s += text_[pos_++];
    }
    Expect('"');
    return s;
  }
  // Numbers stay text for RowTaker to check, so 12 and "12" read alike.
  std::optional<std::string> Value() {
    if (Peek() == '"') return String();
    std::string word;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-' ||
                                   text_[pos_] == '.')) {
      word += text_[pos_++];
    }
    if (word.empty()) Bad(name_, line_, "expected a value");
    if (word == "null") return std::nullopt;
    return word;
  }

  const std::string& text_;
  const std::string& name_;
  size_t pos_ = 0;
  int32_t line_ = 1;
};

}  // namespace

Overrides ParseOverrides(const std::string& text, const std::string& name, bool json) {
  return json ? JsonRows(text, name).Parse() : ParseCsv(text, name);
}

Overrides ReadOverrides(const std::string& path) {
  // Binary mode leaves line endings as they are; ParseCsv strips the '\r' itself and the JSON
  // reader skips it as space.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return ParseOverrides(text.str(), path, HasExtension(path, {".json"}));
}

// A forced striped or whole alone does not count, as it changes only how a frame is woven.
bool ForcesKeepOrDrop(const Overrides& overrides) {
  for (const auto& [frame, forced] : overrides) {
    if (forced.kept || forced.groupPhase) return true;
  }
  return false;
}

std::optional<int32_t> ForcedPhase(const Overrides* overrides, int64_t group) {
  // The bound keeps the narrowing cast below within int32_t.
  if (overrides == nullptr || group > INT32_MAX / 5) return std::nullopt;
  const auto found = overrides->find(static_cast<int32_t>(group * 5));
  if (found == overrides->end() || !found->second.groupPhase) return std::nullopt;
  return *found->second.groupPhase;
}

// Writes frame rows first and group rows after, since the parser refuses a row naming both. Key 10
// with striped and phase 3 becomes "10,striped,,," and ",,,2,3", each with the header's five
// cells.
std::string FormatOverrides(const Overrides& overrides) {
  std::string text = "frame,used,output,group,phase\n";
  for (const auto& [frame, forced] : overrides) {
    if (!forced.striped && !forced.kept) continue;
    text += std::to_string(frame) + ",";
    if (forced.striped) text += *forced.striped ? "striped" : "whole";
    text += ",";
    if (forced.kept) text += *forced.kept ? "kept" : "dropped";
    text += ",,\n";
  }
  for (const auto& [frame, forced] : overrides) {
    if (forced.groupPhase) text += ",,," + std::to_string(frame / 5) + "," + std::to_string(*forced.groupPhase) + "\n";
  }
  return text;
}
