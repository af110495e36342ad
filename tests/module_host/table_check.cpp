/*
 * Compares the filter table of a loaded module with a fixed description of its contents. A row of
 * kSlots gives a slot's offset in a 32-bit table, its kind and its expected content; SlotOffset
 * turns that offset into the one used by this build. CheckFilterTable first makes sure that both
 * ends of the table lie in the module, then passes the rows to one SlotChecker. The checker reads
 * the raw word, follows a pointer only after the module is found to contain its target, and adds
 * differences to a shared list, so one bad slot does not hide the next.
 */
#include "tests/module_host/table_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tests/module_host/loaded_module.h"

namespace {

// A slot holds a 32-bit integer, or a pointer (32 bits in the editor).
enum SlotKind { INT_SLOT, POINTER_SLOT };

enum Expectation {
  ZERO,          // 0 (a null pointer in a pointer slot)
  VALUE,         // the 32-bit integer `value`
  TEXT,          // a pointer to the bytes of `texts[0]`, its terminating zero included
  TEXT_PAIR,     // a pointer to two pointers to the bytes of `texts[0]` and `texts[1]`
  INT_PAIR,      // a pointer to two 32-bit integers, `pair[0]` and `pair[1]`
  CALLBACK,      // a pointer to code inside the module
};

// `expect` decides which of the last three members count: `value` for VALUE, `texts` for the text
// kinds, `pair` for INT_PAIR. The others keep their empty defaults and are not looked at.
struct Slot {
  int offset32;
  const char* name;
  SlotKind kind;
  Expectation expect;
  int32_t value = 0;
  std::string_view texts[2] = {};
  int32_t pair[2] = {};
};

// The labels and texts in Shift-JIS, with their terminating zeros.
constexpr std::string_view kName{"Cadenzo", 8};
// The counted length takes in the terminating zero, here 29 characters and one more. A length one
// short would let a longer text with the same beginning pass.
constexpr std::string_view kInfo{"Cadenzo version 0.01 by Orlek", 30};
constexpr std::string_view kThreshold{"\x82\xB5\x82\xAB\x82\xA2\x92\x6C", 9};  // しきい値
constexpr std::string_view kRange{"\x94\xCD\x88\xCD", 5};                       // 範囲
constexpr std::string_view kStripeDoubling{
    "\x89\xA1\x8E\xC8\x95\x94\x95\xAA\x82\xF0\x93\xF1\x8F\x64\x89\xBB", 17};  // 横縞部分を二重化
constexpr std::string_view kDotDeinterlace{"\x83\x68\x83\x62\x83\x67\x92\x50\x88\xCA\x89\xF0\x8F\x9C",
                                           15};  // ドット単位解除

constexpr Slot kSlots[] = {
    {0, "flags", INT_SLOT, VALUE, 0x04040000},
    {4, "slot 4", POINTER_SLOT, ZERO},
    {8, "slot 8", POINTER_SLOT, ZERO},
    {12, "name", POINTER_SLOT, TEXT, 0, {kName}},
    {16, "sliderCount", INT_SLOT, VALUE, 2},
    {20, "sliderLabels", POINTER_SLOT, TEXT_PAIR, 0, {kThreshold, kRange}},
    {24, "sliderDefaults", POINTER_SLOT, INT_PAIR, 0, {}, {64, 16}},
    {28, "slot 28", POINTER_SLOT, ZERO},
    {32, "slot 32", POINTER_SLOT, ZERO},
    {36, "checkBoxCount", INT_SLOT, VALUE, 2},
    {40, "checkBoxLabels", POINTER_SLOT, TEXT_PAIR, 0, {kStripeDoubling, kDotDeinterlace}},
    {44, "checkBoxDefaults", POINTER_SLOT, INT_PAIR, 0, {}, {0, 0}},
    {48, "procCallback", POINTER_SLOT, CALLBACK},
    {52, "initCallback", POINTER_SLOT, CALLBACK},
    {56, "exitCallback", POINTER_SLOT, CALLBACK},
    {60, "updateCallback", POINTER_SLOT, CALLBACK},
    {64, "slot 64", POINTER_SLOT, ZERO},
    {68, "sliderValues", POINTER_SLOT, ZERO},
    {72, "checkBoxValues", POINTER_SLOT, ZERO},
    {76, "slot 76", POINTER_SLOT, ZERO},
    {80, "slot 80", POINTER_SLOT, ZERO},
    {84, "infoText", POINTER_SLOT, TEXT, 0, {kInfo}},
    {88, "slot 88", POINTER_SLOT, ZERO},
    {92, "slot 92", POINTER_SLOT, ZERO},
    {96, "services", POINTER_SLOT, ZERO},
    {100, "slot 100", POINTER_SLOT, ZERO},
    {104, "slot 104", POINTER_SLOT, ZERO},
    {108, "slot 108", POINTER_SLOT, ZERO},
    {112, "saveFrameCallback", POINTER_SLOT, CALLBACK},
    {116, "slot 116", POINTER_SLOT, ZERO},
    {120, "slot 120", POINTER_SLOT, ZERO},
    {124, "slot 124", POINTER_SLOT, ZERO},
    {128, "slot 128", POINTER_SLOT, ZERO},
    {132, "slot 132", POINTER_SLOT, ZERO},
    {136, "slot 136", POINTER_SLOT, ZERO},
};
constexpr int kSlotCount = sizeof(kSlots) / sizeof(kSlots[0]);
static_assert(kSlotCount == 35, "the table has 35 slots");

// SlotOffset adds up slot sizes in row order, so a missing row would shift the slots behind it;
// this check turns such a slip into a compile error.
constexpr bool SlotsFollowEachOther() {
  for (int i = 0; i < kSlotCount; ++i) {
    if (kSlots[i].offset32 != 4 * i) return false;
  }
  return true;
}
static_assert(SlotsFollowEachOther(), "one four-byte slot after the other, from offset 0 to 136");

int SlotSize(SlotKind kind) { return kind == INT_SLOT ? 4 : static_cast<int>(sizeof(void*)); }

// Reads the slot's word, zero-extended.
uint64_t ReadSlot(const unsigned char* table, const Slot& slot) {
  const int offset = SlotOffset(slot.offset32);
  // An integer slot is read as four bytes even where pointers take eight, so the padding that may
  // follow it is not taken for part of the value.
  if (slot.kind == INT_SLOT) {
    uint32_t word;
    std::memcpy(&word, table + offset, sizeof word);
    return word;
  }
  uintptr_t word;
  std::memcpy(&word, table + offset, sizeof word);
  return word;
}

std::string Hex(const unsigned char* bytes, size_t count) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < count; ++i) {
    // At most a space, two digits and the terminating zero, which just fills `digits`.
    std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : " %02x", bytes[i]);
    text += digits;
  }
  return text;
}

std::string Hex(std::string_view bytes) {
  return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Pads to eight digits but does not cut longer words: a full 64-bit value takes 18 characters and
// the zero, within the 24 available.
std::string HexWord(uint64_t word) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "0x%08llx", static_cast<unsigned long long>(word));
  return digits;
}

// Checks one slot at a time against its row. It keeps references to the module and the fault list,
// so both must outlive it.
class SlotChecker {
 public:
  SlotChecker(const unsigned char* table, const LoadedModule& module, std::vector<std::string>& faults)
      : table_(table), module_(module), faults_(faults) {}

  void Check(const Slot& slot) {
    // Set before anything else, because Fault takes the offset and name in its message from here.
    slot_ = &slot;
    const uint64_t word = ReadSlot(table_, slot);
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(word));
    switch (slot.expect) {
      case ZERO:
        if (word != 0) Fault("holds " + HexWord(word) + ", expected 0");
        break;
      case VALUE:
        // The word was zero-extended, so the expected value goes through uint32_t too; a negative
        // one would otherwise widen with its sign bits and not match.
        if (word != static_cast<uint32_t>(slot.value)) {
          Fault("holds " + HexWord(word) + ", expected " + HexWord(static_cast<uint32_t>(slot.value)));
        }
        break;
      case TEXT:
        CheckText(pointer, slot.texts[0], "");
        break;
      case TEXT_PAIR:
        // The array has to lie in the module before its two pointers are read; each label is then
        // checked again by CheckText, since an array in the module can still point elsewhere.
        if (!Inside(pointer, 2 * sizeof(void*), "the label array")) break;
        for (int i = 0; i < 2; ++i) {
          const void* label;
          // Copied out with memcpy, so the array's address need not be aligned for a pointer.
          std::memcpy(&label, static_cast<const unsigned char*>(pointer) + i * sizeof(void*), sizeof label);
          CheckText(label, slot.texts[i], i == 0 ? "label 0: " : "label 1: ");
        }
        break;
      case INT_PAIR: {
        if (!Inside(pointer, 2 * sizeof(int32_t), "the value array")) break;
        int32_t values[2];
        std::memcpy(values, pointer, sizeof values);
        for (int i = 0; i < 2; ++i) {
          if (values[i] != slot.pair[i]) {
            Fault("value " + std::to_string(i) + " is " + std::to_string(values[i]) + ", expected " +
                  std::to_string(slot.pair[i]));
          }
        }
        break;
      }
      case CALLBACK:
        // Contains also refuses null; testing it first gives a missing callback a message of its
        // own.
        if (pointer == nullptr) {
          Fault("is null, expected a callback");
        } else if (!module_.Contains(pointer)) {
          Fault("points to " + HexWord(word) + ", outside the module");
        }
        break;
    }
  }

 private:
  void Fault(const std::string& what) {
    faults_.push_back("table offset " + std::to_string(slot_->offset32) + " (" + slot_->name + ") " + what);
  }

  // Whether `bytes` bytes from `pointer` lie in the module; reports it when not.
  bool Inside(const void* pointer, size_t bytes, const char* what) {
    const unsigned char* first = static_cast<const unsigned char*>(pointer);
    // Asks about the first and the last byte only. `bytes` must be at least 1, as 0 would ask
    // about the byte before `pointer`.
    if (pointer != nullptr && module_.Contains(first) && module_.Contains(first + bytes - 1)) return true;
    Fault(std::string(what) + " at " + HexWord(reinterpret_cast<uintptr_t>(pointer)) + " is not in the module");
    return false;
  }

  // Compares the terminating zero as well: where "Cadenzo" is expected, "Cadenzo2" fails at its
  // eighth byte. `which` names the label in a pair and is empty for a single text.
  void CheckText(const void* pointer, std::string_view expected, const std::string& which) {
    if (!Inside(pointer, expected.size(), (which + "the text").c_str())) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(pointer);
    if (std::memcmp(bytes, expected.data(), expected.size()) != 0) {
      Fault(which + "bytes " + Hex(bytes, expected.size()) + ", expected " + Hex(expected));
    }
  }

  const unsigned char* table_;
  const LoadedModule& module_;
  std::vector<std::string>& faults_;
  const Slot* slot_ = nullptr;
};

}  // namespace

int SlotOffset(int offset32) {
  int offset = 0;
  for (const Slot& slot : kSlots) {
    const int size = SlotSize(slot.kind);
    // Rounds up to a multiple of the slot's own size, as the compiler aligns such members. With
    // eight-byte pointers flags ends at 4, so slot 4 moves to 8 and name (12) to 24; sliderCount
    // then fills 32 to 36, and sliderLabels (20) lands on 40.
    offset = (offset + size - 1) / size * size;
    if (slot.offset32 == offset32) return offset;
    offset += size;
  }
  // No slot starts at this offset, as with 6 or 140.
  return -1;
}

std::vector<std::string> CheckFilterTable(const void* table, const LoadedModule& module) {
  std::vector<std::string> faults;
  const unsigned char* bytes = static_cast<const unsigned char*>(table);
  const int lastSlot = SlotOffset(kSlots[kSlotCount - 1].offset32);
  // The last slot is a pointer, so the table's final byte is lastSlot + sizeof(void*) - 1, which
  // is 139 with four-byte pointers. Nothing is read from the table before this test passes.
  if (table == nullptr || !module.Contains(bytes) || !module.Contains(bytes + lastSlot + sizeof(void*) - 1)) {
    faults.push_back("the table is not in the module's image");
    return faults;
  }
  SlotChecker checker(bytes, module, faults);
  for (const Slot& slot : kSlots) checker.Check(slot);
  return faults;
}
