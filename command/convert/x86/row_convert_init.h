// The x86 variants of the row conversion, each giving the reference's bytes
// with the instruction set in its name, and the init that puts them in the
// table. Only the init and the variants' own files include this header.
#pragma once

#include <cstdint>

#include "command/convert/row_convert.h"

// Overwrites the slots of `table` that the tiers up to `tier`, and up to
// what the processor runs, improve. SSE2 improves none.
void InitRowConvertTableX86(RowConvertTable& table, int tier);

void WidenRowAvx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, YcPixel* out, const RowPlan& plan);
void NarrowRowAvx2(const YcPixel* in, uint8_t* luma, uint8_t* cb, uint8_t* cr, const RowPlan& plan);
