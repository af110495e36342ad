#include "command/media/field_layout.h"

#include <algorithm>

std::vector<FieldPair> FieldLayout::Push(int64_t picture, bool topFieldFirst, int32_t repeatedFields) {
  std::vector<FieldPair> out;
  const int32_t repeats = std::clamp(repeatedFields, 0, 4);
  if (repeats == 0) {
    // Both fields of one instant: whole when nothing waits; else its field
    // of the second parity completes the waiting one and its other field
    // waits in turn, whichever its flags say comes first.
    if (!waiting_) {
      out.push_back({picture, picture});
    } else {
      out.push_back({*waiting_, picture});
      waiting_ = picture;
    }
    return out;
  }
  bool top = topFieldFirst;
  for (int32_t field = 0; field < 2 + repeats; ++field, top = !top) Field(picture, top, out);
  return out;
}

void FieldLayout::Field(int64_t picture, bool top, std::vector<FieldPair>& out) {
  const bool firstParity = top == topFirst_;
  if (!waiting_) {
    // A field of the second parity with nothing before it goes with the
    // other field of its own picture.
    if (firstParity) {
      waiting_ = picture;
    } else {
      out.push_back({picture, picture});
    }
    return;
  }
  // The waiting field takes this picture's field of the second parity: this
  // one, or, where two fields of the first parity come in a row, the
  // picture's other field, and this one waits.
  out.push_back({*waiting_, picture});
  waiting_ = firstParity ? std::optional<int64_t>(picture) : std::nullopt;
}

std::optional<FieldPair> FieldLayout::Finish() {
  if (!waiting_) return std::nullopt;
  const FieldPair last{*waiting_, *waiting_};
  waiting_.reset();
  return last;
}
