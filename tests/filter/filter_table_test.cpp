// The table the editor reads: every slot, the labels as Shift-JIS bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/callbacks.h"
#include "abi/export.h"

namespace {

// Checks the one static record that GetFilterTable hands out, first field by field against the
// expected settings and callbacks, then as raw pointer-sized slots so that a value in a slot no
// test names is noticed too. Bytes turns a label into a std::string, which makes EXPECT_EQ compare
// contents instead of pointers.
std::string Bytes(const char* text) { return std::string(text); }

TEST(FilterTable, SameRecordEveryCall) { EXPECT_EQ(GetFilterTable(), GetFilterTable()); }

TEST(FilterTable, DescribesTheFilterAndItsFourSettings) {
  const FilterTable& table = *GetFilterTable();
  EXPECT_EQ(table.flags, 0x04040000);
  EXPECT_EQ(Bytes(table.name), "Cadenzo");
  EXPECT_EQ(Bytes(table.infoText), "Cadenzo version 0.01 by Orlek");
  ASSERT_EQ(table.sliderCount, 2);
  // Hex escapes fix the expected bytes whatever encoding the compiler assumes for the source text.
  EXPECT_EQ(Bytes(table.sliderLabels[0]), "\x82\xB5\x82\xAB\x82\xA2\x92\x6C");
  EXPECT_EQ(Bytes(table.sliderLabels[1]), "\x94\xCD\x88\xCD");
  EXPECT_EQ(table.sliderDefaults[0], 64);
  EXPECT_EQ(table.sliderDefaults[1], 16);
  ASSERT_EQ(table.checkBoxCount, 2);
  EXPECT_EQ(Bytes(table.checkBoxLabels[0]),
            "\x89\xA1\x8E\xC8\x95\x94\x95\xAA\x82\xF0\x93\xF1\x8F\x64\x89\xBB");
  EXPECT_EQ(Bytes(table.checkBoxLabels[1]), "\x83\x68\x83\x62\x83\x67\x92\x50\x88\xCA\x89\xF0\x8F\x9C");
  EXPECT_EQ(table.checkBoxDefaults[0], 0);
  EXPECT_EQ(table.checkBoxDefaults[1], 0);
  // Compared by address: the slot must hold this very function.
  EXPECT_EQ(table.procCallback, &FilterProc);
  EXPECT_EQ(table.initCallback, &FilterInit);
  EXPECT_EQ(table.exitCallback, &FilterExit);
  EXPECT_EQ(table.updateCallback, &FilterUpdate);
  EXPECT_EQ(table.saveFrameCallback, &FilterIsSaveFrame);
}

TEST(FilterTable, UnnamedAndLiveSlotsHoldZero) {
  // Read the record slot by slot, as the editor does; the named slots are
  // skipped by their offsets in the 35-slot layout.
  const FilterTable& table = *GetFilterTable();
  // The step is one pointer wide, 4 bytes in a 32-bit build and 8 in a 64-bit one, so the walk
  // follows the build's own layout.
  constexpr size_t slot = sizeof(intptr_t);
  // A field that is meant to hold a nonzero value has to be listed here, otherwise the loop below
  // reports its slot.
  const size_t named[] = {offsetof(FilterTable, flags), offsetof(FilterTable, name),
                          offsetof(FilterTable, sliderCount), offsetof(FilterTable, sliderLabels),
                          offsetof(FilterTable, sliderDefaults), offsetof(FilterTable, checkBoxCount),
                          offsetof(FilterTable, checkBoxLabels), offsetof(FilterTable, checkBoxDefaults),
                          offsetof(FilterTable, procCallback), offsetof(FilterTable, initCallback),
                          offsetof(FilterTable, exitCallback), offsetof(FilterTable, updateCallback),
                          offsetof(FilterTable, infoText), offsetof(FilterTable, saveFrameCallback)};
  const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
  // The bound admits whole slots only, so the last memcpy ends inside the record.
  for (size_t offset = 0; offset + slot <= sizeof(FilterTable); offset += slot) {
    if (std::find(std::begin(named), std::end(named), offset) != std::end(named)) continue;
    intptr_t value;
    // memcpy reads the slot as an integer whatever the field's declared type, without breaking the
    // aliasing rules.
    std::memcpy(&value, bytes + offset, slot);
    if (offset == offsetof(FilterTable, flags)) continue;
    EXPECT_EQ(value, 0) << "slot at byte " << offset;
  }
  // These three are absent from named, so the loop has covered their slots already; here a failure
  // gives the field's name instead of a byte offset.
  EXPECT_EQ(table.sliderValues, nullptr);
  EXPECT_EQ(table.checkBoxValues, nullptr);
  EXPECT_EQ(table.services, nullptr);
}

}  // namespace
