// Printing numbers through spreadsheet number formats: General, digit placeholders,
// thousands separators, percent, scientific notation, fractions, dates, times and elapsed
// time, literals and section colours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "sheet/core/base/font-metrics.h"
#include "sheet/core/base/xls-locale.h"

/// The longest text printed; the output buffer holds this many units and a terminator.
constexpr uint32_t kXlsFormattedMax = 252;

/// One section of a format as the printer reads it.
struct xls_nf_section {
    uint16_t* text = nullptr; ///< malloc'd, without colour and conditions
    uint8_t has_colour = 0;
    uint8_t red = 0, green = 0, blue = 0;
    uint8_t colour_given = 0;
    uint8_t has_date = 0;    ///< D H M S Y outside quotes and brackets
    uint8_t has_elapsed = 0; ///< [h], [m] or [s]
    uint8_t has_ampm = 0;
    uint8_t has_point = 0;
    uint8_t has_fraction = 0;
};

/// Copies the first two sections of `format` into `out` (free each text with free()).
/// kErrNoMemory when a copy fails; the copies made so far are then freed.
OSTX_NODISCARD ResultCode xls_nf_parse_sections(const uint16_t* format, xls_nf_section out[2]);

/// "%.*f" of `value` with 0 to 9 places, its trailing zeros and then a trailing point removed
/// and "-0" as "0" (General's fixed form), worked out in integers for |value| below 1E15: the
/// length written to `text` (not terminated), or 0 outside that range.
size_t xls_nf_fixed_trimmed(double value, int places, char (&text)[40]);
/// Whether a number under this format prints as General does: "General" in any case, "@",
/// or no format.
bool xls_nf_is_general(const uint16_t* format);

/// Continued-fraction approximation of x with a denominator of at most `bound` (the closer of
/// the last convergent and the best semiconvergent within the bound).
void xls_nf_fraction_approx(double x, int32_t bound, int32_t* numerator, int32_t* denominator);

/// Prints `value` through `format` (null or "General": General) into out, which holds
/// kXlsFormattedMax + 1 units; the colour is cleared and set when the chosen section has one
/// (then its extra byte is 1). Answers the units written; 0 when the sections cannot be
/// copied. A text too long, or a date that cannot be shown, is kXlsFormattedMax '#'.
uint32_t xls_print_formatted_number(double value, bool date1904, const xls_locale* locale,
                                    const uint16_t* format, uint16_t* out, DRGBValue* colour);

/// The same, except that General (null, "General" or the lone at sign) is fitted to `width`
/// pixels in the font (10 points of the sans family without one): fewer decimals first, then
/// the scientific form with fewer decimals. A width of 0 fits nothing.
uint32_t xls_print_formatted_number(double value, bool date1904, uint32_t width,
                                    const biff_font* font, const xls_locale* locale,
                                    const uint16_t* format, uint16_t* out, DRGBValue* colour);
