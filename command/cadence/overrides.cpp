#include "command/cadence/overrides.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "command/errors/command_error.h"

namespace {

[[noreturn]] void Bad(const std::string& name, int32_t line, const std::string& what) {
  throw UsageError(name + ":" + std::to_string(line) + ": " + what);
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// One row's values by column name, into the overrides.
void TakeRow(Overrides& overrides, const std::string& name, int32_t line, const std::optional<std::string>& frame,
             const std::optional<std::string>& used, const std::optional<std::string>& output) {
  if (!frame || frame->empty()) Bad(name, line, "the row has no frame number");
  int64_t number = -1;
  const auto [end, error] = std::from_chars(frame->data(), frame->data() + frame->size(), number);
  if (error != std::errc() || end != frame->data() + frame->size() || number < 0 || number > INT32_MAX) {
    Bad(name, line, "'" + *frame + "' is not a frame number");
  }
  FrameOverride o;
  if (used && !used->empty()) {
    if (*used == "striped") {
      o.striped = true;
    } else if (*used == "whole") {
      o.striped = false;
    } else {
      Bad(name, line, "used '" + *used + "' is neither striped nor whole");
    }
  }
  if (output && !output->empty()) {
    if (*output == "kept") {
      o.kept = true;
    } else if (*output == "dropped") {
      o.kept = false;
    } else {
      Bad(name, line, "output '" + *output + "' is neither kept nor dropped");
    }
  }
  const int32_t key = static_cast<int32_t>(number);
  if (overrides.count(key) != 0) Bad(name, line, "frame " + *frame + " is given twice");
  if (o.striped || o.kept) overrides[key] = o;
}

std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(Trim(cell));
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

Overrides ParseCsv(const std::string& text, const std::string& name) {
  Overrides overrides;
  std::istringstream in(text);
  std::string line;
  int32_t number = 0;
  std::vector<std::string> columns;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) continue;
    std::vector<std::string> cells = SplitCsv(line);
    if (columns.empty()) {
      columns = cells;
      if (std::find(columns.begin(), columns.end(), "frame") == columns.end()) {
        Bad(name, number, "the first line must name the columns, frame among them");
      }
      continue;
    }
    if (cells.size() != columns.size()) {
      Bad(name, number, std::to_string(cells.size()) + " values for " + std::to_string(columns.size()) + " columns");
    }
    std::optional<std::string> frame, used, output;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == "frame") frame = cells[i];
      if (columns[i] == "used") used = cells[i];
      if (columns[i] == "output") output = cells[i];
    }
    TakeRow(overrides, name, number, frame, used, output);
  }
  if (columns.empty()) Bad(name, std::max(number, 1), "no header line");
  return overrides;
}

// A small reader for the statistics' JSON: an array of flat objects whose
// values are strings, numbers or null.
class JsonRows {
 public:
  JsonRows(const std::string& text, const std::string& name) : text_(text), name_(name) {}

  Overrides Parse() {
    Overrides overrides;
    Skip();
    Expect('[');
    Skip();
    if (Peek() == ']') return overrides;
    for (;;) {
      Skip();
      const int32_t rowLine = line_;
      Expect('{');
      std::optional<std::string> frame, used, output;
      Skip();
      if (Peek() != '}') {
        for (;;) {
          Skip();
          const std::string key = String();
          Skip();
          Expect(':');
          Skip();
          const std::optional<std::string> value = Value();
          if (key == "frame") frame = value;
          if (key == "used") used = value;
          if (key == "output") output = value;
          Skip();
          if (Peek() == ',') {
            ++pos_;
            continue;
          }
          break;
        }
      }
      Expect('}');
      TakeRow(overrides, name_, rowLine, frame, used, output);
      Skip();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect(']');
      Skip();
      if (pos_ != text_.size()) Bad(name_, line_, "text after the end of the array");
      return overrides;
    }
  }

 private:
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
      if (text_[pos_] == '\\' || text_[pos_] == '\n') Bad(name_, line_, "escapes and line breaks are not read in strings");
      s += text_[pos_++];
    }
    Expect('"');
    return s;
  }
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
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool json = lower.size() >= 5 && lower.substr(lower.size() - 5) == ".json";
  return ParseOverrides(text.str(), path, json);
}

bool ForcesKeepOrDrop(const Overrides& overrides) {
  for (const auto& [frame, forced] : overrides) {
    if (forced.kept) return true;
  }
  return false;
}
