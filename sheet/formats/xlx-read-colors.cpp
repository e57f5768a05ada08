// The walk the part readers share, and the colours of styles (SpreadsheetML CT_Color) and of
// themes (DrawingML colour choices, ECMA-376 Part 1 20.1.2.3).
#include "sheet/formats/xlx-read-imp.h"

#include "sheet/formats/xlx-colors.h"
#include "sheet/formats/xlx-xml.h"

#include <cmath>

// Reads one item and keeps the part's nesting in step with it: a start tag raises open, an end tag
// lowers it, and an empty-element tag leaves it alone because it has no end tag of its own. Input
// that ends while open is above 0, or inside markup, marks the part damaged. So two start tags
// followed by one end tag and then the end of input leave open at 1 and set the flag.
ResultCode XlxWalk::Next() {
    const unsigned code = t->ParseItem(&item);
    if ((code == kXMLEndOfInput && (open > 0 || t->EndedInsideMarkup())) ||
        code == kXMLBadAttribute)
        damaged = true;
    else if (code == kXMLOk && item.type == XMLItemStartTag)
        ++open;
    else if (code == kXMLOk && item.type == XMLItemEndTag)
        --open;
    return gdw_xlx_tokenizer_code(code);
}

// Stops at the first element whatever its name, so a wrong root is reported through found with
// kResultOk, not as an error. Items ahead of it are passed over, and a failing code from Next is
// the other way out of the loop.
ResultCode XlxWalk::Root(const char* name, bool* found) {
    *found = false;
    for (;;) {
        OSTX_TRY(Next());
        if (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) {
            *found = Is(name);
            return kResultOk;
        }
    }
}

// depth is that of the parent, not of the child wanted. With depth 2, tags at 3 are returned,
// anything at 4 or deeper is skipped, and the end tag at 2 sets more to false. That end tag is
// then consumed, so calling again with the same depth would read on beyond the parent. A parent
// that is an empty-element tag has no end tag to stop at, which is why callers test IsStart first.
ResultCode XlxWalk::Child(int32_t depth, bool* more) {
    // An element whose start tag was just read and was not entered (an empty-element tag has
    // no content) is passed over by reading on: items deeper than a child are its content.
    for (;;) {
        OSTX_TRY(Next());
        if (item.type == XMLItemEndTag && item.depth <= depth) {
            *more = false;
            return kResultOk;
        }
        if ((item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
            item.depth == depth + 1) {
            *more = true;
            return kResultOk;
        }
    }
}

// An attribute that is there but does not parse gives absent too, so callers cannot tell it from a
// missing one.
int64_t XlxWalk::Int(const char* name, int64_t absent) const {
    const char* v = Attr(name);
    int64_t value = 0;
    if (!v || !gdw_xlx_parse_int(v, std::strlen(v), &value))
        return absent;
    return value;
}

double XlxWalk::Double(const char* name, double absent) const {
    const char* v = Attr(name);
    double value = 0;
    if (!v || !gdw_xlx_parse_double(v, std::strlen(v), &value))
        return absent;
    return value;
}

bool XlxWalk::Bool(const char* name, bool absent) const {
    return gdw_xlx_attr_bool(&item, name, absent, false);
}

// The walk borrows the package's one tokenizer, so a walk must be finished before another part of
// the same package is opened.
ResultCode xlx_walk_part(gdw_zfile_ident_t* package, const char* name,
                         gdw_xlx_part_source_t* source, XlxWalk* walk) {
    OSTX_TRY(gdw_xlx_open_part(package, name, source));
    walk->t = package->tokenizer;
    walk->item = DXMLTokenizerItem{};
    // A count left from an earlier part would make a complete part look cut off at its end.
    walk->open = 0;
    walk->damaged = false;
    return kResultOk;
}

// Takes one to eight hex digits and aligns them to the right: "FF8000" gives 0, 255, 128, 0, so
// six digits leave the alpha byte 0. Null, empty, longer or non-hex text returns false with argb
// untouched.
bool xlx_parse_hex_argb(const char* text, uint8_t argb[4]) {
    if (!text)
        return false;
    uint32_t value = 0;
    size_t n = 0;
    for (; text[n] && n < 8; n++) {
        const char c = text[n];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    // Text left over after eight digits means a ninth character, which is refused.
    if (n == 0 || text[n])
        return false;
    argb[0] = uint8_t(value >> 24);
    argb[1] = uint8_t(value >> 16);
    argb[2] = uint8_t(value >> 8);
    argb[3] = uint8_t(value);
    return true;
}

namespace {

DRGBValue ToRgb(const uint8_t argb[4]) {
    return DRGBValue{argb[0], argb[1], argb[2], argb[3]};
}

void FromRgb(const DRGBValue& c, uint8_t argb[4]) {
    argb[0] = c.extra;
    argb[1] = c.red;
    argb[2] = c.green;
    argb[3] = c.blue;
}

uint8_t Channel(double v) {
    // Written as a negated test so that NaN also ends up as 0; converting it to uint8_t would be
    // undefined.
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : uint8_t(v);
}

// Starts at index 1, so alpha is not scaled.
void Scale(uint8_t argb[4], double factor) {
    for (int i = 1; i < 4; i++)
        argb[i] = Channel(argb[i] * factor);
}

} // namespace

// argb receives the resolved colour, while spec, which may be null, also records where it came
// from: kind 0 for rgb, 1 for indexed, 2 for theme. Without a colour attribute both stay zero.
void xlx_read_style_color(const gdw_wb_cache_data_t* data, const DXMLTokenizerItem& item,
                          uint8_t argb[4], gdw_cache_color_t* spec) {
    std::memset(argb, 0, 4);
    if (spec)
        *spec = gdw_cache_color_t{};
    for (uint32_t i = 0; i < item.attributeCount; i++) {
        const DXMLTokenizerAttribute& a = item.attributes[i];
        const auto is = [&a](const char* n) { return std::strcmp(a.name, n) == 0; };
        int64_t number = 0;
        double real = 0;
        if (is("rgb")) {
            if (!xlx_parse_hex_argb(a.value, argb))
                std::memset(argb, 0, 4);
            if (spec)
                spec->kind = 0;
        } else if (is("theme") && gdw_xlx_parse_int(a.value, a.valueLength, &number)) {
            const xls_array* themes = data ? data->theme_colors : nullptr;
            const auto* entry = number >= 0 && themes
                                    ? static_cast<const gdw_cache_theme_color_t*>(
                                          xls_array_access(themes, uint32_t(number)))
                                    : nullptr;
            if (entry)
                std::memcpy(argb, entry->argb, 4);
            if (spec) {
                spec->kind = 2;
                spec->index = uint32_t(number);
            }
        } else if (is("indexed") && gdw_xlx_parse_int(a.value, a.valueLength, &number)) {
            DRGBValue c{};
            gdw_xlx_indexed_color(
                data, number < 0 || number > UINT32_MAX ? UINT32_MAX : uint32_t(number), &c);
            FromRgb(c, argb);
            if (spec) {
                spec->kind = 1;
                spec->index = uint32_t(number);
            }
        } else if (is("tint") && gdw_xlx_parse_double(a.value, a.valueLength, &real)) {
            FromRgb(tint_color(ToRgb(argb), real), argb);
            if (spec)
                spec->tint = float(real);
        }
    }
    // Copied after the loop so that spec holds the colour with its tint applied.
    if (spec)
        std::memcpy(spec->argb, argb, 4);
}

// The walk stands on the element that contains the colour, and depth is that element's depth. The
// first child decides the colour, its own children modify it, and the container is read through
// its end tag, so the caller can go on with the next sibling.
ResultCode gdw_xlx_read_drawing_color(XlxWalk* w, int32_t depth,
                                      const gdw_chart_callbacks* callbacks, uint8_t argb[4]) {
    std::memset(argb, 0, 4);
    if (!w->IsStart())
        return kResultOk;
    bool more = false;
    OSTX_TRY(w->Child(depth, &more));
    // The container's end tag has been consumed here; falling through to the closing loop would
    // read past it.
    if (!more)
        return kResultOk;
    const int32_t colourDepth = w->item.depth;
    // Cleared where the colour is not resolved: the modifier children are still read, but leave
    // argb as it is.
    bool modifiers = true;
    if (w->Is("a:srgbClr")) {
        if (!xlx_parse_hex_argb(w->Attr("val"), argb))
            std::memset(argb, 0, 4);
    } else if (w->Is("a:sysClr")) {
        if (!xlx_parse_hex_argb(w->Attr("lastClr"), argb))
            std::memset(argb, 0, 4);
    } else if (w->Is("a:scrgbClr")) {
        // Percentages in thousandths of a percent.
        argb[1] = Channel(double(w->Int("r", 0)) * 255 / 100000);
        // A value of 50000 gives 127.5, which Channel cuts to 127.
        argb[2] = Channel(double(w->Int("g", 0)) * 255 / 100000);
        argb[3] = Channel(double(w->Int("b", 0)) * 255 / 100000);
    } else if (w->Is("a:hslClr")) {
        // Hue in 60,000ths of a degree, saturation and luminance in thousandths of a percent.
        DHSLValue hsl{double(w->Int("hue", 0) / 60000), double(w->Int("sat", 0)) / 100000,
                      double(w->Int("lum", 0)) / 100000};
        DRGBValue c{};
        hsl_to_rgb(&c, hsl);
        FromRgb(c, argb);
    } else if (w->Is("a:prstClr")) {
        std::memset(argb, 0xFF, 4);
        modifiers = false;
    } else if (w->Is("a:schemeClr")) {
        const char* name = w->Attr("val");
        DRGBValue c{};
        if (callbacks && callbacks->get_theme_color && name &&
            callbacks->get_theme_color(callbacks->context, name, &c) == kResultOk)
            FromRgb(c, argb);
        else
            modifiers = false;
    } else {
        modifiers = false;
    }
    // An empty-element colour has no children. Asking for them would consume the container's end
    // tag, and the closing loop would then run on into what follows.
    if (w->IsStart()) {
        for (;;) {
            OSTX_TRY(w->Child(colourDepth, &more));
            if (!more)
                break;
            if (!modifiers || w->IsStart())
                continue;
            // 75000 becomes 0.75. A missing val counts as 0, so a shade without one gives black.
            // Modifiers apply in document order, each to the result of the one before.
            const double val = double(w->Int("val", 0)) / 100000;
            if (w->Is("a:shade")) {
                // A shade of n% keeps n% of the colour, the rest black.
                Scale(argb, val);
            } else if (w->Is("a:tint")) {
                // A tint of n% keeps n% of the colour, the rest white.
                FromRgb(tint_color(ToRgb(argb), 1 - val), argb);
            } else if (w->Is("a:lumMod") || w->Is("a:lumOff")) {
                DHSLValue hsl{};
                rgb_to_hsl(&hsl, ToRgb(argb));
                if (w->Is("a:lumMod"))
                    hsl.luminance *= val;
                else
                    hsl.luminance += val;
                // An offset can leave the range: luminance 0.8 with a lumOff of 40000 makes 1.2,
                // which is held at 1.
                hsl.luminance = std::fmin(1.0, std::fmax(0.0, hsl.luminance));
                // Kept aside and put back below, so alpha does not depend on what hsl_to_rgb does
                // with the extra byte.
                const uint8_t alpha = argb[0];
                DRGBValue c{alpha, 0, 0, 0};
                hsl_to_rgb(&c, hsl);
                FromRgb(c, argb);
                argb[0] = alpha;
            }
        }
    }
    // The rest of the container is passed over.
    for (;;) {
        OSTX_TRY(w->Child(depth, &more));
        if (!more)
            return kResultOk;
    }
}
