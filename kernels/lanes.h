// Lane arithmetic: the operations every kernel is defined in, one signed
// 16-bit sample at a time. The scalar references are written with these and
// nothing else, so a vector variant only has to match them lane for lane.
//
// The functions are static so that a translation unit compiled for a wider
// instruction set never lends its copy of them to the scalar code.
#pragma once

#include <cstdint>

using Lane = int16_t;

static inline Lane ClampLane(int32_t v) {
  return static_cast<Lane>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// a + b and a - b, clamped to -32768..32767.
static inline Lane adds(Lane a, Lane b) { return ClampLane(int32_t{a} + b); }
static inline Lane subs(Lane a, Lane b) { return ClampLane(int32_t{a} - b); }

// a - b with both read as unsigned 16-bit values, 0 where b >= a.
static inline Lane subus(Lane a, Lane b) {
  const uint16_t ua = static_cast<uint16_t>(a);
  const uint16_t ub = static_cast<uint16_t>(b);
  return static_cast<Lane>(ua > ub ? ua - ub : 0);
}

// Arithmetic shift right.
static inline Lane sra(Lane a, int k) { return static_cast<Lane>(a >> k); }

// Left shift inside the lane: the bits moved past bit 15 are lost.
static inline Lane sll(Lane a, int k) {
  return static_cast<Lane>(static_cast<uint16_t>(static_cast<uint16_t>(a) << k));
}

// a XOR sra(a, 15): a for a >= 0, -a - 1 for a < 0.
static inline Lane mag(Lane a) { return static_cast<Lane>(a ^ sra(a, 15)); }

// All ones where a > b as signed values, else 0.
static inline Lane gtmask(Lane a, Lane b) { return static_cast<Lane>(a > b ? -1 : 0); }

static inline Lane lmin(Lane a, Lane b) { return a < b ? a : b; }
static inline Lane lmax(Lane a, Lane b) { return a > b ? a : b; }

static inline Lane land(Lane a, Lane b) { return static_cast<Lane>(a & b); }
// (NOT mask) AND b.
static inline Lane landnot(Lane mask, Lane b) { return static_cast<Lane>(~mask & b); }
static inline Lane lor(Lane a, Lane b) { return static_cast<Lane>(a | b); }
static inline Lane lxor(Lane a, Lane b) { return static_cast<Lane>(a ^ b); }

// Picks a where mask is all ones and b where it is 0.
static inline Lane lselect(Lane mask, Lane a, Lane b) { return lor(land(mask, a), landnot(mask, b)); }

// The number of four-sample groups that cover a row of `width` pixels.
static inline int32_t GroupsPerRow(int32_t width) { return (3 * width + 3) / 4; }
