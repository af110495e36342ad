// Lays decoded pictures out as fields, the way a player shows them, and
// pairs the fields into frames again: a picture flagged to repeat a field
// (soft telecine) gives three fields, and the frames made from them carry
// fields of two pictures, as hard telecine has them. A picture without a
// repeat gives its own frame back whole whenever the fields line up.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A frame made of the fields of two pictures, by the numbers they were
// pushed with: `first` gives the rows of the parity shown first (the top
// rows of a top-field-first stream), `second` the others. first == second
// is a picture whole.
struct FieldPair {
  int64_t first;
  int64_t second;
  bool operator==(const FieldPair&) const = default;
};

class FieldLayout {
 public:
  // `topFirst`: the frames made start with the top field.
  explicit FieldLayout(bool topFirst) : topFirst_(topFirst) {}

  // One decoded picture: whether its top field is shown first, and how many
  // fields it repeats (0; 1 for a repeated field; 2 or 4 for a picture shown
  // twice or three times). Returns the frames it completes, in order.
  std::vector<FieldPair> Push(int64_t picture, bool topFieldFirst, int32_t repeatedFields);
  // After the last picture: a field left waiting makes a frame with the
  // other field of its own picture.
  std::optional<FieldPair> Finish();
  // The picture whose field waits for a partner, if one does; the caller
  // keeps it until it is paired.
  std::optional<int64_t> Waiting() const { return waiting_; }

 private:
  void Field(int64_t picture, bool top, std::vector<FieldPair>& out);
  bool topFirst_;
  std::optional<int64_t> waiting_;  // a picture whose first-shown-parity field waits
};
