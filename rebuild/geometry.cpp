/*
 * Gives the row geometry its starting values; a zero vramWidth makes all rows coincide.
 */
#include "rebuild/geometry.h"

int32_t vramWidth = 0;
int32_t pixelSize = 6;
