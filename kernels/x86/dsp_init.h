// The x86 variants of every kernel, each giving the reference's bytes with
// the instruction set in its name, and the init that puts them in the table.
// Only the init and the variants' own files include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/dsp.h"

// Overwrites the slots of `dsp` that the tiers up to `tier`, and up to what
// the processor runs, improve: SSE2 first, then AVX2 over it.
void InitDspTableX86(DspTable& dsp, int tier);

FieldFitCounts FieldFitSse2(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch, const FieldFitPlan& plan);
FieldFitCounts FieldFitAvx2(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch, const FieldFitPlan& plan);

void DoubleStripeRowsSse2(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                          int32_t groups, int32_t height);
void DoubleStripeRowsAvx2(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                          int32_t groups, int32_t height);

void MapStripesSse2(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                    const CombDotsPlan& plan);
void MapStripesAvx2(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                    const CombDotsPlan& plan);

void RebuildFieldSse2(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                      ptrdiff_t pitch, const CombDotsPlan& plan);
void RebuildFieldAvx2(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                      ptrdiff_t pitch, const CombDotsPlan& plan);
