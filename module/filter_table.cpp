/*
 * Builds the one table that tells the editor the filter's labels, defaults and callbacks.
 * GetFilterTable returns the same static object on every call, so the pointer stays good while the
 * module is loaded. The table is not const, and its value and service pointers start null.
 */
#include "abi/export.h"

#include "module/callbacks.h"
#include "module/settings.h"

namespace {

// Labels and texts are Shift-JIS, as the editor draws them.
constexpr char kThresholdLabel[] = "\x82\xB5\x82\xAB\x82\xA2\x92\x6C";  // しきい値
// Hex escapes keep these bytes the same whatever encoding the compiler assumes for the source.
constexpr char kRangeLabel[] = "\x94\xCD\x88\xCD";                      // 範囲
constexpr char kStripeDoublingLabel[] =
    "\x89\xA1\x8E\xC8\x95\x94\x95\xAA\x82\xF0\x93\xF1\x8F\x64\x89\xBB";  // 横縞部分を二重化
constexpr char kDotDeinterlaceLabel[] =
    "\x83\x68\x83\x62\x83\x67\x92\x50\x88\xCA\x89\xF0\x8F\x9C";  // ドット単位解除

// Position is the slider's identity: entries follow SliderIndex, and the label and default at one
// index belong together.
const char* const sliderLabels[SLIDER_COUNT] = {kThresholdLabel, kRangeLabel};
const int32_t sliderDefaults[SLIDER_COUNT] = {SLIDER_DEFAULTS[SLIDER_THRESHOLD], SLIDER_DEFAULTS[SLIDER_RANGE]};
const char* const checkBoxLabels[CHECK_BOX_COUNT] = {kStripeDoublingLabel, kDotDeinterlaceLabel};
// In CheckBoxIndex order; both are 0, so by default FilterProc weaves the fields.
const int32_t checkBoxDefaults[CHECK_BOX_COUNT] = {CHECK_BOX_DEFAULTS[CHECK_BOX_STRIPE_DOUBLING],
                                                    CHECK_BOX_DEFAULTS[CHECK_BOX_DOT_DEINTERLACE]};

// Designated initializers must keep the order in which FilterTable declares its members.
FilterTable filterTable = {
    .flags = FILTER_FLAG_INTERLACE | FILTER_FLAG_INFORMATION,
    .reserved4 = {},
    .name = "Cadenzo",
    .sliderCount = SLIDER_COUNT,
    .sliderLabels = sliderLabels,
    .sliderDefaults = sliderDefaults,
    .reserved28 = {},
    .checkBoxCount = CHECK_BOX_COUNT,
    .checkBoxLabels = checkBoxLabels,
    .checkBoxDefaults = checkBoxDefaults,
    .procCallback = FilterProc,
    .initCallback = FilterInit,
    .exitCallback = FilterExit,
    .updateCallback = FilterUpdate,
    .reserved64 = 0,
    .sliderValues = nullptr,
    .checkBoxValues = nullptr,
    .reserved76 = {},
    .infoText = "Cadenzo version 0.01 by Orlek",
    .reserved88 = {},
    .services = nullptr,
    .reserved100 = {},
    .saveFrameCallback = FilterIsSaveFrame,
    .reserved116 = {},
};

}  // namespace

FilterTable* GetFilterTable() { return &filterTable; }
