// The styles part (ECMA-376 Part 1, 18.8): the indexed palette, fonts, fills, number formats,
// borders and the two cell-format lists, into the workbook model's lists.
#include "sheet/formats/xlx-read-imp.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/formats/xlx-xml.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// Value put in the step field of a gradient fill's stops array when ReadFill first sets that array
// up.
constexpr uint32_t kStopStep = 4;
// A font without a size: what the format's readers take.
constexpr uint32_t kDefaultFontPoints = 18;

// Decoded attribute text as a new UCS-2 string (C heap); null for an absent attribute.
ResultCode AttrUcs2(const DXMLTokenizerItem& item, const char* name, uint16_t** out) {
    *out = nullptr;
    // An absent attribute is a success with a null result, so callers must be ready to store a
    // null string after kResultOk.
    const char* raw = item.GetXMLAttrValue(name);
    if (!raw)
        return kResultOk;
    // The text is decoded into a stack string first. ucs2_dup then makes the heap copy that the
    // caller owns and releases with std::free.
    zuv_stack_str_t s;
    zuv_stack_init(&s);
    OSTX_TRY(gdw_xlx_decode_text(raw, std::strlen(raw), &s, 0, false));
    *out = ucs2_dup(zuv_stack_ucs2(&s));
    // Released only after the copy has been made, because the copy is read out of this buffer.
    zuv_stack_free(&s);
    return *out ? kResultOk : kErrNoMemory;
}

// One row of the tables that turn an attribute's keyword into the number the model stores.
struct NamedNumber {
    const char* name;
    uint32_t value;
};

// Exact, case-sensitive search. On a null or unknown text *out is left untouched, so the callers
// put a default there first and ignore the result: patternType="foo" after pattern = 0 stays 0.
bool Lookup(const char* text, const NamedNumber* table, size_t n, uint32_t* out) {
    if (!text)
        return false;
    for (size_t i = 0; i < n; i++) {
        if (std::strcmp(text, table[i].name) == 0) {
            *out = table[i].value;
            return true;
        }
    }
    return false;
}

// Values for gdw_cache_fill_t's pattern. Gradient fills are not in the table; ReadFill gives them
// GDW_FILL_GRADIENT instead.
const NamedNumber kPatterns[] = {
    {"none", 0},           {"solid", 1},          {"mediumGray", 2},   {"darkGray", 3},
    {"lightGray", 4},      {"darkHorizontal", 5}, {"darkVertical", 6}, {"darkDown", 7},
    {"darkUp", 8},         {"darkGrid", 9},       {"darkTrellis", 10}, {"lightHorizontal", 11},
    {"lightVertical", 12}, {"lightDown", 13},     {"lightUp", 14},     {"lightGrid", 15},
    {"lightTrellis", 16},  {"gray125", 17},       {"gray0625", 18},
};

// Values for a border side's style; ReadBorder uses 0 for a side whose style is missing or
// unknown.
const NamedNumber kLineStyles[] = {
    {"none", 0},
    {"thin", 1},
    {"medium", 2},
    {"dashed", 3},
    {"dotted", 4},
    {"thick", 5},
    {"double", 6},
    {"hair", 7},
    {"mediumDashed", 8},
    {"dashDot", 9},
    {"mediumDashDot", 10},
    {"dashDotDot", 11},
    {"mediumDashDotDot", 12},
    {"slantDashDot", 13},
};

const NamedNumber kUnderlines[] = {
    {"none", 0}, {"single", 1}, {"double", 2}, {"singleAccounting", 3}, {"doubleAccounting", 4},
};

const NamedNumber kSchemes[] = {{"none", 0}, {"major", 1}, {"minor", 2}};
const NamedNumber kVertAligns[] = {{"baseline", 0}, {"superscript", 1}, {"subscript", 2}};

// Fills a font that the caller has zeroed, so whatever the element doesn't mention stays 0 or
// null, apart from the size, which starts at 18 * 20 = 360 twips. After a failure font->name may
// already be set, and the caller must free it.
ResultCode ReadFont(XlxWalk& w, gdw_wb_cache_data_t* data, gdw_cache_font_t* font) {
    font->size_twips = kDefaultFontPoints * 20;
    if (!w.IsStart())
        return kResultOk;
    // Taken before the loop because Child moves w.item on to the children, and their depth is not
    // the one to walk by.
    const int32_t depth = w.item.depth;
    bool more = false;
    for (;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        static const struct {
            const char* name;
            uint8_t flag;
        } kFlags[] = {{"b", GDW_FONT_BOLD},
                      {"i", GDW_FONT_ITALIC},
                      {"condense", GDW_FONT_CONDENSE},
                      {"extend", GDW_FONT_EXTEND},
                      {"shadow", GDW_FONT_SHADOW},
                      {"outline", GDW_FONT_OUTLINE},
                      {"strike", GDW_FONT_STRIKE}};
        bool flag = false;
        // The on/off elements share one path. A val of false clears the bit rather than leaving
        // it, so if an element is repeated the last one wins.
        for (const auto& f : kFlags) {
            if (w.Is(f.name)) {
                // xsd:boolean; a flag element without val is on.
                if (w.Bool("val", true))
                    font->flags |= f.flag;
                else
                    font->flags &= uint8_t(~f.flag);
                flag = true;
                break;
            }
        }
        if (flag)
            continue;
        if (w.Is("u")) {
            // A u element without val means single underline; an unknown val keeps the value
            // already there, which is 0 in a fresh font.
            const char* v = w.Attr("val");
            if (!v)
                font->underline = 1;
            else
                (void)Lookup(v, kUnderlines, std::size(kUnderlines), &font->underline);
        } else if (w.Is("sz")) {
            // Sizes are decimals (10.5 points); the model keeps twentieths of a point.
            const double points = w.Double("val", -1);
            // A missing val reads as -1 and fails this test, so the default size stays. The upper
            // bound keeps the product small enough for the cast: 10.5 points give 210 twips, 4096
            // give 81920.
            if (points >= 0 && points <= 4096)
                font->size_twips = uint32_t(std::lround(points * 20));
        } else if (w.Is("name")) {
            // A repeated name element would otherwise leak the earlier string. AttrUcs2 nulls the
            // pointer before anything can fail, so the caller's cleanup cannot free the old string
            // a second time.
            std::free(font->name);
            OSTX_TRY(AttrUcs2(w.item, "val", &font->name));
        } else if (w.Is("color")) {
            xlx_read_style_color(data, w.item, font->color, nullptr);
        } else if (w.Is("family")) {
            font->family = uint32_t(w.Int("val", 0));
        } else if (w.Is("charset")) {
            font->charset = uint32_t(w.Int("val", 0));
        } else if (w.Is("scheme")) {
            (void)Lookup(w.Attr("val"), kSchemes, std::size(kSchemes), &font->scheme);
        } else if (w.Is("vertAlign")) {
            (void)Lookup(w.Attr("val"), kVertAligns, std::size(kVertAligns), &font->valign);
        }
    }
}

// Works in two states. With fallback at -1 it steps through the children of fonts; otherwise
// fallback is the depth of an open mc:Fallback and the fonts come from inside it. With fonts at
// depth 1, AlternateContent is at 2 and its Fallback at 3, hence the depth + 1 and depth + 2
// below.
ResultCode ReadFonts(XlxWalk& w, gdw_wb_cache_data_t* data) {
    const int32_t depth = w.item.depth;
    bool more = w.IsStart();
    // A font may stand in markup compatibility's AlternateContent: of its choices, which need
    // namespaces this reader does not know, the Fallback's font counts (ECMA-376 Part 3).
    int32_t fallback = -1;
    while (more || fallback >= 0) {
        if (fallback >= 0) {
            bool inner = false;
            OSTX_TRY(w.Child(fallback, &inner));
            if (!inner) {
                // The Fallback's end: on to the end of its AlternateContent.
                bool rest = true;
                // Runs through whatever follows the Fallback inside AlternateContent, without
                // reading fonts from it, so that the next step at the outer depth starts from the
                // right place.
                while (rest)
                    OSTX_TRY(w.Child(fallback - 1, &rest));
                // Back to the first state: the next round reads a child of fonts again.
                fallback = -1;
                continue;
            }
        } else {
            OSTX_TRY(w.Child(depth, &more));
            if (more && w.Is("mc:AlternateContent") && w.IsStart()) {
                bool alternative = true;
                // Looks for the Fallback among the children. If there is none, the loop runs to
                // the end of AlternateContent and no font is added for it.
                while (alternative) {
                    OSTX_TRY(w.Child(depth + 1, &alternative));
                    if (alternative && w.Is("mc:Fallback") && w.IsStart()) {
                        fallback = depth + 2;
                        break;
                    }
                }
                // Nothing to store yet: the next round reads either the Fallback's first child or
                // the next child of fonts.
                continue;
            }
        }
        if (!w.Is("font"))
            continue;
        // Zeroed for each element, as ReadFont relies on it. Fonts are appended in document order
        // because cell formats refer to them by index.
        gdw_cache_font_t font{};
        ResultCode rc = ReadFont(w, data, &font);
        if (rc == kResultOk)
            rc = xls_array_insert(data->fonts, data->fonts->count, &font);
        if (rc != kResultOk) {
            // Covers a failure in ReadFont as well as in the insert. After a successful insert the
            // name belongs to the list's record and must not be freed here.
            std::free(font.name);
            return rc;
        }
    }
    return kResultOk;
}

// Fills a zeroed fill from its patternFill or gradientFill child. An empty fill element keeps
// pattern 0. Stops read before a failure stay in fill->stops for the caller to free.
ResultCode ReadFill(XlxWalk& w, gdw_wb_cache_data_t* data, gdw_cache_fill_t* fill) {
    if (!w.IsStart())
        return kResultOk;
    const int32_t depth = w.item.depth;
    bool more = false;
    for (;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        if (w.Is("patternFill")) {
            // Set before the lookup, so a missing or unknown patternType counts as none, even
            // after an earlier child had set another pattern.
            fill->pattern = 0;
            (void)Lookup(w.Attr("patternType"), kPatterns, std::size(kPatterns), &fill->pattern);
            if (!w.IsStart())
                continue;
            const int32_t inner = w.item.depth;
            // This loop shares more with the outer one and leaves it false. That does no harm,
            // since the outer loop calls Child again before testing it.
            for (;;) {
                OSTX_TRY(w.Child(inner, &more));
                if (!more)
                    break;
                if (w.Is("fgColor"))
                    xlx_read_style_color(data, w.item, fill->fg, nullptr);
                else if (w.Is("bgColor"))
                    xlx_read_style_color(data, w.item, fill->bg, nullptr);
            }
        } else if (w.Is("gradientFill")) {
            fill->pattern = GDW_FILL_GRADIENT;
            const char* type = w.Attr("type");
            // Only "path" gives 1; a missing type or any other text is taken as linear, 0.
            fill->gradient_type = type && std::strcmp(type, "path") == 0 ? 1 : 0;
            fill->degree = w.Double("degree", 0);
            fill->left = w.Double("left", 0);
            fill->right = w.Double("right", 0);
            fill->top = w.Double("top", 0);
            fill->bottom = w.Double("bottom", 0);
            // Set up once per fill, even if the gradient turns out to have no stops. A non-null
            // mem is also how FreeFill knows that there is an array to free. The allocator is
            // borrowed from the font list, so data->fonts must exist by now.
            if (!fill->stops.mem) {
                fill->stops.mem = data->fonts->mem;
                fill->stops.element_size = sizeof(gdw_cache_gradient_stop_t);
                fill->stops.step = kStopStep;
            }
            if (!w.IsStart())
                continue;
            const int32_t inner = w.item.depth;
            for (;;) {
                OSTX_TRY(w.Child(inner, &more));
                if (!more)
                    break;
                if (!w.Is("stop"))
                    continue;
                gdw_cache_gradient_stop_t stop{};
                stop.position = w.Double("position", 0);
                // A stop without children is still added, with its colour left at zero.
                if (w.IsStart()) {
                    const int32_t stopDepth = w.item.depth;
                    for (;;) {
                        OSTX_TRY(w.Child(stopDepth, &more));
                        if (!more)
                            break;
                        if (w.Is("color"))
                            xlx_read_style_color(data, w.item, stop.color.argb, &stop.color);
                    }
                }
                // Appended, so the stops keep their document order and are not sorted by position.
                OSTX_TRY(xls_array_insert(&fill->stops, fill->stops.count, &stop));
            }
        }
    }
}

// Does nothing for a fill that never met a gradientFill. ReadFills calls it after failures and for
// a fill whose gradientFill was followed by a patternFill, which leaves stops under a non-gradient
// pattern.
void FreeFill(gdw_cache_fill_t* fill) {
    if (fill->stops.mem)
        xls_array_free(&fill->stops);
}

ResultCode ReadFills(XlxWalk& w, gdw_wb_cache_data_t* data) {
    const int32_t depth = w.item.depth;
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(depth, &more));
        // The end of the list takes this continue too: more is false then, and the while test ends
        // the loop.
        if (!more || !w.Is("fill"))
            continue;
        gdw_cache_fill_t fill{};
        ResultCode rc = ReadFill(w, data, &fill);
        // The model frees stops of gradient fills only.
        if (rc == kResultOk && fill.pattern != GDW_FILL_GRADIENT)
            FreeFill(&fill);
        if (rc == kResultOk)
            rc = xls_array_insert(data->fills, data->fills->count, &fill);
        if (rc != kResultOk) {
            FreeFill(&fill);
            return rc;
        }
    }
    return kResultOk;
}

ResultCode ReadNumFmts(XlxWalk& w, gdw_wb_cache_data_t* data) {
    const int32_t depth = w.item.depth;
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more || !w.Is("numFmt"))
            continue;
        gdw_cache_numfmt_t nf{};
        nf.id = uint32_t(w.Int("numFmtId", 0));
        // A numFmt without formatCode is still added, with a null text. If this call fails,
        // nf.text is null and there is nothing to free.
        OSTX_TRY(AttrUcs2(w.item, "formatCode", &nf.text));
        const ResultCode rc = xls_array_insert(data->numfmts, data->numfmts->count, &nf);
        if (rc != kResultOk) {
            // The list took no record, so the string is still owned here.
            std::free(nf.text);
            return rc;
        }
    }
    return kResultOk;
}

ResultCode ReadBorder(XlxWalk& w, gdw_wb_cache_data_t* data, gdw_cache_border_t* border) {
    if (!w.IsStart())
        return kResultOk;
    // The order fixes the index into style and edge: 0 left, 1 right, 2 top, 3 bottom. Children
    // with other names match no side and are passed over.
    static const char* const kSides[4] = {"left", "right", "top", "bottom"};
    const int32_t depth = w.item.depth;
    bool more = false;
    for (;;) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more)
            return kResultOk;
        for (uint32_t side = 0; side < 4; side++) {
            if (!w.Is(kSides[side]))
                continue;
            border->style[side] = 0;
            (void)Lookup(w.Attr("style"), kLineStyles, std::size(kLineStyles),
                         &border->style[side]);
            // Leaves only the loop over the sides; the outer loop goes on to the border's next
            // child. The side keeps its style and has no colour to read.
            if (!w.IsStart())
                break;
            const int32_t inner = w.item.depth;
            for (;;) {
                OSTX_TRY(w.Child(inner, &more));
                if (!more)
                    break;
                if (w.Is("color"))
                    xlx_read_style_color(data, w.item, border->edge[side].argb,
                                         &border->edge[side]);
            }
            break;
        }
    }
}

ResultCode ReadBorders(XlxWalk& w, gdw_wb_cache_data_t* data) {
    const int32_t depth = w.item.depth;
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(depth, &more));
        if (!more || !w.Is("border"))
            continue;
        gdw_cache_border_t border{};
        // No cleanup on failure, unlike for fonts and number formats: ReadBorder stores only style
        // numbers and colours.
        OSTX_TRY(ReadBorder(w, data, &border));
        OSTX_TRY(xls_array_insert(data->borders, data->borders->count, &border));
    }
    return kResultOk;
}

} // namespace

// Walks the part separately from ReadStyleSheet and takes only the palette. The root is at depth
// 0, so the three nested loops step through children of depths 0, 1 and 2: styleSheet, colors,
// indexedColors.
static ResultCode ReadIndexedColors(XlxWalk& w, gdw_zfile_ident_t* p, const char* styles,
                                    gdw_wb_cache_data_t* data) {
    gdw_xlx_part_source_t source{};
    OSTX_TRY(xlx_walk_part(p, styles, &source, &w));
    bool found = false;
    OSTX_TRY(w.Root("styleSheet", &found));
    if (!found)
        return kErrCannotHandle;
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(0, &more));
        if (!more || !w.Is("colors") || !w.IsStart())
            continue;
        bool inner = true;
        while (inner) {
            OSTX_TRY(w.Child(1, &inner));
            if (!inner || !w.Is("indexedColors") || !w.IsStart())
                continue;
            bool colour = true;
            while (colour) {
                OSTX_TRY(w.Child(2, &colour));
                if (!colour || !w.Is("rgbColor"))
                    continue;
                uint8_t argb[4] = {};
                // A missing or malformed rgb becomes an all-zero entry instead of being skipped,
                // because colours are looked up by position: dropping the third entry would shift
                // every later index down by one.
                if (!xlx_parse_hex_argb(w.Attr("rgb"), argb))
                    std::memset(argb, 0, 4);
                // The push may move the block, so it works on a local pointer that is stored back
                // afterwards. If it fails, *data->palette is left as it was.
                void* block = *data->palette;
                OSTX_TRY(xls_array_push(data->palette_info, &block, argb));
                *data->palette = static_cast<uint8_t*>(block);
            }
        }
        // Only the first colors element with content is used; the rest of the part isn't read.
        return kResultOk;
    }
    return kResultOk;
}

ResultCode xlx_read_indexed_colors(gdw_zfile_ident_t* p, const char* styles,
                                   gdw_wb_cache_data_t* data) {
    // Declared outside the walk so that Damaged can be called on the same walker once the walk has
    // ended, with the error code for this part.
    XlxWalk w;
    return w.Damaged(ReadIndexedColors(w, p, styles, data), kErrXlxStylesDamaged);
}

// Hands each section to its reader, in whatever order the sections come. Each reader works through
// its own element's children, after which Child(0) carries on with the next section. Sections not
// named below are passed over, and an absent one leaves its list as it was.
static ResultCode ReadStyleSheet(XlxWalk& w, gdw_zfile_ident_t* p, const char* styles,
                                 gdw_wb_cache_data_t* data) {
    gdw_xlx_part_source_t source{};
    OSTX_TRY(xlx_walk_part(p, styles, &source, &w));
    bool found = false;
    OSTX_TRY(w.Root("styleSheet", &found));
    if (!found)
        return kErrCannotHandle;
    bool more = w.IsStart();
    while (more) {
        OSTX_TRY(w.Child(0, &more));
        if (!more)
            break;
        // The first four readers check IsStart themselves and so accept an empty element. The two
        // cell-format lists are tested here, before the tokenizer and item are handed to
        // gdw_xlx_read_xf_list.
        if (w.Is("fonts"))
            OSTX_TRY(ReadFonts(w, data));
        else if (w.Is("fills"))
            OSTX_TRY(ReadFills(w, data));
        else if (w.Is("numFmts"))
            OSTX_TRY(ReadNumFmts(w, data));
        else if (w.Is("borders"))
            OSTX_TRY(ReadBorders(w, data));
        else if (w.Is("cellXfs") && w.IsStart())
            // Read with the record-given flag, so that what an xf states without its apply
            // attribute (an alignment, a protection) is kept and written back.
            OSTX_TRY(gdw_xlx_read_xf_list(w.t, &w.item, true, "cellXfs", data->cell_xfs));
        else if (w.Is("cellStyleXfs") && w.IsStart())
            OSTX_TRY(gdw_xlx_read_xf_list(w.t, &w.item, true, "cellStyleXfs", data->style_xfs));
    }
    return kResultOk;
}

ResultCode xlx_read_styles(gdw_zfile_ident_t* p, const char* styles, gdw_wb_cache_data_t* data) {
    XlxWalk w;
    return w.Damaged(ReadStyleSheet(w, p, styles, data), kErrXlxStylesDamaged);
}
