// The references in every slot, then the vector variants of the build's
// processor family over them.
#include "kernels/dsp.h"

#if defined(CADENZO_X86)
#include "kernels/x86/dsp_init.h"
#endif

void InitDspTable(DspTable& dsp, int tier) {
  dsp = DSP_REFERENCE;
#if defined(CADENZO_X86)
  InitDspTableX86(dsp, tier);
#else
  static_cast<void>(tier);
#endif
}
