/*
 * Puts a wrapper in front of a filter table's five callbacks so that, on 32-bit x86, they are
 * entered with a chosen stack misalignment. WithSkewedStackCalls saves the module's table and
 * returns a second copy whose callback slots hold the wrappers. A wrapper packs its arguments into
 * five words and passes them to CallSkewed with the next skew. The two tables and the counter are
 * unguarded file-level state, so one table is wrapped at a time and the calls belong on one
 * thread.
 */
#include "tests/module_host/skewed_stack_calls.h"

#include <cstdint>

namespace {

FilterTable moduleTable;  // the module's table, its callbacks the real ones
FilterTable skewedTable;  // the copy handed to the editor's stand-in
uint32_t callCount = 0;

#if defined(__i386__)

// Calls `callback` with five 32-bit arguments (cdecl: the callee reads the
// ones it takes) from a stack pointer that is `skew` bytes past a 16-byte
// boundary at the call instruction.
int32_t CallSkewed(const void* callback, const uint32_t (&args)[5], uint32_t skew) {
  // Below the boundary: the padding, then the five argument words.
  uint32_t pad = (16 - (skew + 20) % 16) % 16;
  // Locals for read-write operands: the callee may overwrite ecx and edx, while eax brings the
  // padding in, serves as the copying register and carries the result out.
  const void* target = callback;
  const uint32_t* words = args;
  // ESI holds the old stack pointer, since a cdecl callee preserves it; the last movl restores the
  // stack whatever the padding was. For skew 4 the padding is 8, so the call happens 28 bytes
  // below a 16-byte boundary, which is 4 past a lower one.
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%eax, %%esp\n\t"
      "subl $20, %%esp\n\t"
      "movl 0(%%edx), %%eax\n\t"
      "movl %%eax, 0(%%esp)\n\t"
      "movl 4(%%edx), %%eax\n\t"
      "movl %%eax, 4(%%esp)\n\t"
      "movl 8(%%edx), %%eax\n\t"
      "movl %%eax, 8(%%esp)\n\t"
      "movl 12(%%edx), %%eax\n\t"
      "movl %%eax, 12(%%esp)\n\t"
      "movl 16(%%edx), %%eax\n\t"
      "movl %%eax, 16(%%esp)\n\t"
      "call *%%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "+a"(pad), "+c"(target), "+d"(words)
      :
      : "esi", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"
#if defined(__SSE__)
        , "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#endif
  );
  return static_cast<int32_t>(pad);  // the callback's result, in eax
}

// All five wrappers share the counter, so the skew follows the overall order of calls, not the
// callback: the first call gets 4, the fourth 0, the fifth 4 again.
uint32_t NextSkew() {
  static constexpr uint32_t kSkews[] = {4, 8, 12, 0};
  return kSkews[callCount++ % 4];
}

uint32_t Word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

int32_t SkewedProc(FilterInstance* instance, ProcInfo* info) {
  return CallSkewed(reinterpret_cast<const void*>(moduleTable.procCallback), {Word(instance), Word(info), 0, 0, 0},
                    NextSkew());
}

int32_t SkewedInit(FilterInstance* instance) {
  return CallSkewed(reinterpret_cast<const void*>(moduleTable.initCallback), {Word(instance), 0, 0, 0, 0},
                    NextSkew());
}

int32_t SkewedExit(FilterInstance* instance) {
  return CallSkewed(reinterpret_cast<const void*>(moduleTable.exitCallback), {Word(instance), 0, 0, 0, 0},
                    NextSkew());
}

int32_t SkewedUpdate(FilterInstance* instance) {
  return CallSkewed(reinterpret_cast<const void*>(moduleTable.updateCallback), {Word(instance), 0, 0, 0, 0},
                    NextSkew());
}

int32_t SkewedSaveFrame(FilterInstance* instance, EditHandle edit, int32_t saveIndex, int32_t frame, int32_t rate) {
  return CallSkewed(reinterpret_cast<const void*>(moduleTable.saveFrameCallback),
                    {Word(instance), Word(edit), static_cast<uint32_t>(saveIndex), static_cast<uint32_t>(frame),
                     static_cast<uint32_t>(rate)},
                    NextSkew());
}

#endif

}  // namespace

bool CanSkewStack() {
#if defined(__i386__)
  return true;
#else
  return false;
#endif
}

FilterTable* WithSkewedStackCalls(FilterTable* table) {
#if defined(__i386__)
  // The wrappers find the real callbacks in moduleTable, so `table` must be the module's own:
  // given the table returned earlier, the wrappers would call themselves without end. The caller's
  // table is only read; later writes to either table do not reach the other.
  moduleTable = *table;
  skewedTable = *table;
  skewedTable.procCallback = SkewedProc;
  skewedTable.initCallback = SkewedInit;
  skewedTable.exitCallback = SkewedExit;
  skewedTable.updateCallback = SkewedUpdate;
  skewedTable.saveFrameCallback = SkewedSaveFrame;
  return &skewedTable;
#else
  (void)moduleTable;
  (void)skewedTable;
  (void)callCount;
  return table;
#endif
}
