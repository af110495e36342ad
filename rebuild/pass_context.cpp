/*
 * Holds the state the passes share; SelectKernels refills the one `dsp` table in place.
 */
#include "rebuild/pass_context.h"

int32_t vramWidth = 0;
int32_t pixelSize = 6;
DspTable dsp = DSP_REFERENCE;

void SelectKernels(int tier) { InitDspTable(dsp, tier); }
