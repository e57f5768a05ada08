// The styles part (ECMA-376 Part 1, 18.8) as a save writes it: number formats, fonts, fills,
// borders and cell formats from the workbook model; everything else of an old style sheet (cell
// style formats, named cell styles, differential formats, table styles, colours, extensions)
// copied as it stands, in its place.
#include "sheet/formats/xlx-write-styles.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xlx-write-out.h"
#include "sheet/formats/xlx-write.h"
#include "sheet/formats/xlx-xml.h"

#include <cstring>
#include <iterator>

namespace xlx_styles_writer {

using xlx_out::Out;

// Indexed by a fill's pattern number, so the order is fixed: 2 gives mediumGray, 17 gray125, 18
// gray0625. The first two slots hold no name; WriteFill deals with none and solid before it looks
// here.
const char* const kPatternNames[] = {
    nullptr,          nullptr,           "mediumGray",    "darkGray",  "lightGray",
    "darkHorizontal", "darkVertical",    "darkDown",      "darkUp",    "darkGrid",
    "darkTrellis",    "lightHorizontal", "lightVertical", "lightDown", "lightUp",
    "lightGrid",      "lightTrellis",    "gray125",       "gray0625",
};

// Indexed by the line style number of a border side, so entries cannot be moved: 1 is thin, 13
// slantDashDot. Slot 0 means no line and has no name; gdw_xlx_write_border_side tests for it
// before indexing.
const char* const kLineStyleNames[] = {
    nullptr,
    "thin",
    "medium",
    "dashed",
    "dotted",
    "thick",
    "double",
    "hair",
    "mediumDashed",
    "dashDot",
    "mediumDashDot",
    "dashDotDot",
    "mediumDashDotDot",
    "slantDashDot",
};

// Indexed by halign. WriteAlignment treats "general" as the default that needs no attribute, and a
// number past the end falls back to it too.
const char* const kHorizontalNames[] = {"general", "left",    "center",           "right",
                                        "fill",    "justify", "centerContinuous", "distributed"};
// Indexed by valign; the entry at kVerticalDefault has to remain "bottom", the value left out when
// writing.
const char* const kVerticalNames[] = {"top", "center", "bottom", "justify", "distributed"};
// What a reader assumes without a "vertical" attribute (ECMA-376 Part 1, 18.8.1).
constexpr uint32_t kVerticalDefault = 2;

// Whole elements rather than attribute values, indexed by the font's underline number. Slot 0 is
// no underline and must not reach the output call.
const char* const kUnderlineTags[] = {nullptr, "<u/>", "<u val=\"double\"/>",
                                      "<u val=\"singleAccounting\"/>",
                                      "<u val=\"doubleAccounting\"/>"};

// The cast is unchecked: the caller has to name the type the list really holds and keep i below
// the list's count.
template <typename T> T* At(xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// Treats a missing list like an empty one, so one test in each list writer covers both and the
// list can be dereferenced after it.
uint32_t Count(const xls_array* a) {
    return a ? a->count : 0;
}

// Alpha FF, then red, green and blue of a stored alpha-red-green-blue word.
uint32_t OpaqueArgb(const uint8_t argb[4]) {
    // The stored alpha in argb[0] is ignored: bytes 00 12 34 56 give 0xFF123456.
    return 0xFF000000u | uint32_t(argb[1]) << 16 | uint32_t(argb[2]) << 8 | argb[3];
}

// A fill colour the model does not hold: three colour bytes of 0xFF (what the model sets for
// "none"), or the all-zero word the reader leaves when the file gave no colour element.
bool FillColorAbsent(const uint8_t c[4]) {
    // White counts as absent whatever its alpha, while black is absent only with alpha 0: FF 00 00
    // 00 is a real black, 00 00 00 00 is no colour.
    return (c[1] == 0xFF && c[2] == 0xFF && c[3] == 0xFF) ||
           (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0);
}

// Writes the number formats with the ids the model holds. Unlike fonts, fills and borders, which
// cell formats refer to by position in their list, a number format is found by its numFmtId, so
// its place in the list carries no meaning.
ResultCode WriteNumFmts(Out& o, xls_file* wb) {
    xls_array* list = gdw_cache_nf(wb);
    if (Count(list) == 0)
        return kResultOk;
    OSTX_TRY(o.Start("numFmts"));
    OSTX_TRY(o.Int("count", list->count));
    OSTX_TRY(o.Close());
    for (uint32_t i = 0; i < list->count; i++) {
        const auto* nf = At<gdw_cache_numfmt_t>(list, i);
        OSTX_TRY(o.Start("numFmt"));
        OSTX_TRY(o.Int("numFmtId", nf->id));
        OSTX_TRY(o.Text16("formatCode", nf->text));
        OSTX_TRY(o.CloseEmpty());
        OSTX_TRY(o.MaybeFlush());
    }
    OSTX_TRY(o.Raw("</numFmts>"));
    return o.Flush();
}

// Writes one font, mostly as elements that appear only when a property differs from its default;
// the size is written unconditionally, so the element is not left empty.
ResultCode WriteFont(Out& o, const gdw_cache_font_t* f) {
    OSTX_TRY(o.Raw("<font>"));
    if (f->flags & GDW_FONT_BOLD)
        OSTX_TRY(o.Raw("<b/>"));
    // Both bounds matter: 0 has a null entry and 5 or more lies past the table. Either way the
    // font simply gets no underline element.
    if (f->underline > 0 && f->underline < std::size(kUnderlineTags))
        OSTX_TRY(o.Raw(kUnderlineTags[f->underline]));
    if (f->flags & GDW_FONT_STRIKE)
        OSTX_TRY(o.Raw("<strike/>"));
    if (f->flags & GDW_FONT_CONDENSE)
        OSTX_TRY(o.Raw("<condense/>"));
    if (f->flags & GDW_FONT_EXTEND)
        OSTX_TRY(o.Raw("<extend/>"));
    if (f->flags & GDW_FONT_ITALIC)
        OSTX_TRY(o.Raw("<i/>"));
    if (f->valign == 1)
        OSTX_TRY(o.Raw("<vertAlign val=\"superscript\"/>"));
    else if (f->valign == 2)
        OSTX_TRY(o.Raw("<vertAlign val=\"subscript\"/>"));
    // The model keeps twentieths of a point, so that 10.5 survives.
    OSTX_TRY(o.Start("sz"));
    // Dividing by a double keeps the fraction: 210 twentieths become 10.5, where an integer
    // division would give 10.
    OSTX_TRY(o.G15("val", double(f->size_twips) / 20.0));
    OSTX_TRY(o.CloseEmpty());
    // Black is the automatic colour: no element.
    const uint32_t colour = OpaqueArgb(f->color);
    // OpaqueArgb has already forced the alpha to FF, so this one comparison catches black with any
    // stored alpha.
    if (colour != 0xFF000000u) {
        OSTX_TRY(o.Start("color"));
        OSTX_TRY(o.Hex("rgb", colour));
        OSTX_TRY(o.CloseEmpty());
    }
    // A font read without a name keeps none (an empty one would read back as a name).
    if (f->name) {
        OSTX_TRY(o.Start("name"));
        OSTX_TRY(o.Text16("val", f->name));
        OSTX_TRY(o.CloseEmpty());
    }
    if (f->family) {
        OSTX_TRY(o.Start("family"));
        OSTX_TRY(o.Int("val", f->family));
        OSTX_TRY(o.CloseEmpty());
    }
    if (f->charset) {
        OSTX_TRY(o.Start("charset"));
        OSTX_TRY(o.Int("val", f->charset));
        OSTX_TRY(o.CloseEmpty());
    }
    if (f->flags & GDW_FONT_OUTLINE)
        OSTX_TRY(o.Raw("<outline/>"));
    // Any scheme number other than 1 or 2 writes no element, leaving the font outside the theme's
    // major and minor fonts.
    if (f->scheme == 1)
        OSTX_TRY(o.Raw("<scheme val=\"major\"/>"));
    else if (f->scheme == 2)
        OSTX_TRY(o.Raw("<scheme val=\"minor\"/>"));
    if (f->flags & GDW_FONT_SHADOW)
        OSTX_TRY(o.Raw("<shadow/>"));
    return o.Raw("</font>");
}

// A cell format's fontId is a position in this list, so the fonts must go out in model order, one
// element for each entry.
ResultCode WriteFonts(Out& o, xls_file* wb) {
    xls_array* list = gdw_cache_fonts(wb);
    if (Count(list) == 0)
        return kResultOk;
    OSTX_TRY(o.Start("fonts"));
    OSTX_TRY(o.Int("count", list->count));
    OSTX_TRY(o.Close());
    for (uint32_t i = 0; i < list->count; i++) {
        OSTX_TRY(WriteFont(o, At<gdw_cache_font_t>(list, i)));
        OSTX_TRY(o.MaybeFlush());
    }
    OSTX_TRY(o.Raw("</fonts>"));
    return o.Flush();
}

// The name chooses between the foreground and background element; the colour goes out as an opaque
// rgb value. Callers decide beforehand whether the colour is present.
ResultCode WritePatternColor(Out& o, const char* name, const uint8_t c[4]) {
    OSTX_TRY(o.Start(name));
    OSTX_TRY(o.Hex("rgb", OpaqueArgb(c)));
    return o.CloseEmpty();
}

// Picks the form by pattern number: none, solid, a named pattern, then gradient. The order of the
// tests matters, because the name table has null entries at its start that a pattern must not
// reach.
ResultCode WriteFill(Out& o, const gdw_cache_fill_t* f) {
    if (f->pattern == GDW_FILL_NONE)
        return o.Raw("<fill><patternFill patternType=\"none\"/></fill>");
    // Both colours are written without asking FillColorAbsent, which would take white for a
    // missing colour; a solid white fill therefore keeps its foreground.
    if (f->pattern == GDW_FILL_SOLID) {
        OSTX_TRY(o.Raw("<fill><patternFill patternType=\"solid\">"));
        OSTX_TRY(WritePatternColor(o, "fgColor", f->fg));
        OSTX_TRY(WritePatternColor(o, "bgColor", f->bg));
        return o.Raw("</patternFill></fill>");
    }
    // This range test comes before the gradient test, so GDW_FILL_GRADIENT has to be at least the
    // table's size, 19, for the gradient code below to be reached.
    if (f->pattern < std::size(kPatternNames)) {
        const bool fg = !FillColorAbsent(f->fg), bg = !FillColorAbsent(f->bg);
        OSTX_TRY(o.Raw("<fill>"));
        OSTX_TRY(o.Start("patternFill"));
        OSTX_TRY(o.Text("patternType", kPatternNames[f->pattern]));
        // Without either colour the pattern element closes itself; otherwise it stays open for the
        // foreground and then the background, the order the schema gives them.
        if (!fg && !bg) {
            OSTX_TRY(o.CloseEmpty());
        } else {
            OSTX_TRY(o.Close());
            if (fg)
                OSTX_TRY(WritePatternColor(o, "fgColor", f->fg));
            if (bg)
                OSTX_TRY(WritePatternColor(o, "bgColor", f->bg));
            OSTX_TRY(o.Raw("</patternFill>"));
        }
        return o.Raw("</fill>");
    }
    if (f->pattern != GDW_FILL_GRADIENT)
        return kResultOk; // the model holds no other pattern; "count" still counts it
    OSTX_TRY(o.Raw("<fill>"));
    OSTX_TRY(o.Start("gradientFill"));
    OSTX_TRY(o.Fixed5("bottom", f->bottom));
    OSTX_TRY(o.Fixed5("top", f->top));
    OSTX_TRY(o.Fixed5("left", f->left));
    OSTX_TRY(o.Fixed5("right", f->right));
    OSTX_TRY(o.Fixed5("degree", f->degree));
    // Other gradient types get no attribute, which readers take as a linear gradient.
    if (f->gradient_type == 1)
        OSTX_TRY(o.Text("type", "path"));
    OSTX_TRY(o.Close());
    // An array without memory is read as having no stops, whatever its count says.
    const uint32_t stops = f->stops.mem ? f->stops.count : 0;
    for (uint32_t i = 0; i < stops; i++) {
        // The fill is const here and At takes a non-const array, hence the direct access and cast.
        const auto* stop =
            static_cast<const gdw_cache_gradient_stop_t*>(xls_array_access(&f->stops, i));
        OSTX_TRY(o.Start("stop"));
        OSTX_TRY(o.Fixed5("position", stop->position));
        OSTX_TRY(o.Close());
        // Appends to the same builder that o writes to, so the colour lands between the stop's
        // start and end tags. Theme and indexed colours survive here, unlike in pattern fills,
        // which hold plain rgb.
        OSTX_TRY(gdw_xlx_write_color(o.builder, &stop->color));
        OSTX_TRY(o.Raw("</stop>"));
    }
    return o.Raw("</gradientFill></fill>");
}

ResultCode WriteFills(Out& o, xls_file* wb) {
    xls_array* list = gdw_cache_fills(wb);
    if (Count(list) == 0)
        return kResultOk;
    OSTX_TRY(o.Start("fills"));
    OSTX_TRY(o.Int("count", list->count));
    OSTX_TRY(o.Close());
    for (uint32_t i = 0; i < list->count; i++) {
        OSTX_TRY(WriteFill(o, At<gdw_cache_fill_t>(list, i)));
        OSTX_TRY(o.MaybeFlush());
    }
    OSTX_TRY(o.Raw("</fills>"));
    return o.Flush();
}

// Writes the borders in model order, since a cell format's borderId is a position in this list.
ResultCode WriteBorders(Out& o, xls_file* wb) {
    xls_array* list = gdw_cache_borders(wb);
    if (Count(list) == 0)
        return kResultOk;
    OSTX_TRY(o.Start("borders"));
    OSTX_TRY(o.Int("count", list->count));
    OSTX_TRY(o.Close());
    // The order must match the side numbers of the model: the index picks both the element name
    // here and the style and colour in gdw_xlx_write_border_side.
    static const char* const kSides[4] = {"left", "right", "top", "bottom"};
    for (uint32_t i = 0; i < list->count; i++) {
        const auto* border = At<gdw_cache_border_t>(list, i);
        OSTX_TRY(o.Raw("<border>"));
        for (uint32_t side = 0; side < 4; side++)
            OSTX_TRY(gdw_xlx_write_border_side(o.builder, kSides[side], border, side));
        OSTX_TRY(o.Raw("<diagonal/></border>"));
        OSTX_TRY(o.MaybeFlush());
    }
    OSTX_TRY(o.Raw("</borders>"));
    return o.Flush();
}

// Writes only attributes that differ from what a reader assumes, except when nothing would be
// left. WriteXf decides whether the element is needed at all.
ResultCode WriteAlignment(Out& o, const gdw_cache_xf_t* xf) {
    const char* horizontal =
        xf->halign < std::size(kHorizontalNames) ? kHorizontalNames[xf->halign] : "general";
    // A number past the table is written as bottom, so valign is a valid index from here on.
    const uint32_t valign = xf->valign < std::size(kVerticalNames) ? xf->valign : kVerticalDefault;
    const bool wrap = xf->align_flags & GDW_XF_WRAP;
    const bool justifyLast = xf->align_flags & GDW_XF_JUSTIFY_LAST;
    const bool shrink = xf->align_flags & GDW_XF_SHRINK;
    // True when no attribute other than horizontal or vertical will be written. With general and
    // bottom as well, the vertical test below then writes vertical="bottom" so the element is not
    // bare.
    const bool numbersZero = !wrap && !justifyLast && !shrink && xf->rotation == 0 &&
                             xf->relative_indent == 0 && xf->reading_order == 0 && xf->indent == 0;
    OSTX_TRY(o.Start("alignment"));
    // Compares the text and not halign, because an out-of-range halign has also become "general".
    if (std::strcmp(horizontal, "general") != 0)
        OSTX_TRY(o.Text("horizontal", horizontal));
    // The default a reader assumes is left out; so that the element says something, an
    // alignment of nothing but defaults still names its vertical alignment.
    if (valign != kVerticalDefault || (numbersZero && std::strcmp(horizontal, "general") == 0))
        OSTX_TRY(o.Text("vertical", kVerticalNames[valign]));
    if (wrap)
        OSTX_TRY(o.Int("wrapText", 1));
    if (xf->rotation)
        OSTX_TRY(o.Int("textRotation", xf->rotation));
    if (xf->relative_indent)
        OSTX_TRY(o.Int("relativeIndent", xf->relative_indent));
    if (xf->reading_order)
        OSTX_TRY(o.Int("readingOrder", xf->reading_order));
    if (xf->indent)
        OSTX_TRY(o.Int("indent", xf->indent));
    if (justifyLast)
        OSTX_TRY(o.Int("justifyLastLine", 1));
    if (shrink)
        OSTX_TRY(o.Int("shrinkToFit", 1));
    return o.CloseEmpty();
}

// An alignment a reader would not assume without the element (general, bottom, all zero). A
// top alignment alone does not count: a new book's formats hold 0 there without meaning it.
bool AlignmentSaysSomething(const gdw_cache_xf_t* xf) {
    // A top alignment with nothing else set gives false, so WriteXf writes it only if the format
    // applies its alignment. With halign 1 as well the result is true, and both horizontal="left"
    // and vertical="top" are written.
    return xf->halign != 0 || (xf->valign != kVerticalDefault && xf->valign != 0) ||
           xf->align_flags != 0 || xf->rotation != 0 || xf->indent != 0 ||
           xf->relative_indent != 0 || xf->reading_order != 0;
}

// Writes one cell format: ids first, then the apply flags, then alignment and protection children.
// The two booleans computed at the top steer both the flags and the children, so a child is
// accompanied by its apply attribute. With cell set, clear font, fill, border and number format
// flags are spelled out too.
ResultCode WriteXf(Out& o, const gdw_cache_xf_t* xf, bool cell) {
    // An alignment or protection the format holds without applying it is written too, with
    // its apply flag "0", so that the format reads back as it was.
    const bool alignment = (xf->flags & GDW_XF_APPLY_ALIGN) || AlignmentSaysSomething(xf);
    // A reader assumes locked and not hidden. A format that is unlocked but does not apply its
    // protection thus still writes applyProtection="0" and locked="0".
    const bool protection = (xf->flags & GDW_XF_APPLY_PROT) || !(xf->flags & GDW_XF_LOCKED) ||
                            (xf->flags & GDW_XF_HIDDEN);
    OSTX_TRY(o.Start("xf"));
    OSTX_TRY(o.Int("numFmtId", xf->numfmt_id));
    OSTX_TRY(o.Int("fontId", xf->font));
    OSTX_TRY(o.Int("fillId", xf->fill));
    OSTX_TRY(o.Int("borderId", xf->border));
    OSTX_TRY(o.Int("xfId", xf->style));
    // Readers take a cell format that names a font, fill, border or number format without its
    // apply attribute as applying it; the ids are always written, so a clear flag says "0".
    const struct {
        const char* name;
        bool on;
        // Whether a clear flag is written as "0"; if false, a clear flag leaves the attribute out.
        // A set flag is written as "1" either way.
        bool say_off;
    } flags[] = {
        {"quotePrefix", (xf->flags & GDW_XF_QUOTE_PREFIX) != 0, false},
        {"applyFont", (xf->flags & GDW_XF_APPLY_FONT) != 0, cell},
        {"applyFill", (xf->flags & GDW_XF_APPLY_FILL) != 0, cell},
        {"applyBorder", (xf->flags & GDW_XF_APPLY_BORDER) != 0, cell},
        {"applyNumberFormat", (xf->flags2 & GDW_XF_APPLY_NUMFMT) != 0, cell},
        {"applyAlignment", (xf->flags & GDW_XF_APPLY_ALIGN) != 0, alignment},
        {"applyProtection", (xf->flags & GDW_XF_APPLY_PROT) != 0, protection},
        {"pivotButton", (xf->flags2 & GDW_XF_PIVOT_BUTTON) != 0, false},
    };
    // For example, a cell format with a clear font flag gets applyFont="0", while a clear quote
    // prefix writes nothing.
    for (const auto& f : flags)
        if (f.on || f.say_off)
            OSTX_TRY(o.Int(f.name, f.on ? 1 : 0));
    OSTX_TRY(o.Close());
    // The schema fixes the order of the children: alignment has to stand before protection.
    if (alignment)
        OSTX_TRY(WriteAlignment(o, xf));
    if (protection) {
        OSTX_TRY(o.Start("protection"));
        // The locked state is spelled out even when it is the default, so the element is not empty
        // when only the apply flag called for it.
        OSTX_TRY(o.Int("locked", (xf->flags & GDW_XF_LOCKED) ? 1 : 0));
        if (xf->flags & GDW_XF_HIDDEN)
            OSTX_TRY(o.Int("hidden", 1));
        OSTX_TRY(o.CloseEmpty());
    }
    return o.Raw("</xf>");
}

// Serves both cellXfs and cellStyleXfs; name supplies the start and end tags. Positions are what
// cells and xfId refer to, so entries are neither dropped nor reordered.
ResultCode WriteXfList(Out& o, xls_array* list, const char* name) {
    if (Count(list) == 0)
        return kResultOk;
    OSTX_TRY(o.Start(name));
    OSTX_TRY(o.Int("count", list->count));
    OSTX_TRY(o.Close());
    for (uint32_t i = 0; i < list->count; i++) {
        OSTX_TRY(WriteXf(o, At<gdw_cache_xf_t>(list, i), true));
        OSTX_TRY(o.MaybeFlush());
    }
    OSTX_TRY(o.Raw("</"));
    OSTX_TRY(o.Raw(name));
    OSTX_TRY(o.Raw(">"));
    return o.Flush();
}

// The sections of the fixed child order the model owns; cellStyleXfs (index 4) is copied.
bool Owned(uint32_t section) {
    // WriteMerged relies on this to tell a section it replaces from one it passes through. Section
    // 4 stays with the old part even though WriteNew can write style formats from the model.
    return section != 4;
}

// The case numbers are positions in kGdwXlxStylesOrder, the same ones SectionOf returns; a change
// in that order has to be made here and in Owned too.
ResultCode WriteSection(Out& o, xls_file* wb, uint32_t section) {
    switch (section) {
    case 0:
        return WriteNumFmts(o, wb);
    case 1:
        return WriteFonts(o, wb);
    case 2:
        return WriteFills(o, wb);
    case 3:
        return WriteBorders(o, wb);
    case 5:
        return WriteXfList(o, gdw_cache_cell_xfs(wb), "cellXfs");
    default:
        return kResultOk;
    }
}

// Returns the position of an element in the fixed child order, or -1 for other elements and for
// items that are not a start or empty tag. Callers must test the sign before converting the result
// to unsigned.
int32_t SectionOf(const DXMLTokenizerItem& item) {
    if (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag)
        return -1;
    for (uint32_t i = 0; i < kGdwXlxStylesSections; i++)
        if (gdw_xlx_item_is_element(&item, kGdwXlxStylesOrder[i]))
            return int32_t(i);
    return -1;
}

// Writes a complete part with no old one to draw on, in the schema's child order. Borders and
// style formats get a minimal fallback because cell formats refer to them by index, and an empty
// list would otherwise write no element at all.
ResultCode WriteNew(Out& o, xls_file* wb, bool strict) {
    OSTX_TRY(o.Raw(kGdwXlxDeclaration));
    OSTX_TRY(o.Raw("<styleSheet xmlns=\""));
    OSTX_TRY(o.Raw(xlx_out::MainNs(strict)));
    OSTX_TRY(o.Raw("\">"));
    // Number formats, fonts and fills only; borders, section 3, are handled separately below
    // because WriteBorders writes nothing for an empty list.
    for (uint32_t section = 0; section < 3; section++)
        OSTX_TRY(WriteSection(o, wb, section));
    // A border a cell format of the new book refers to must be there: the model's list (one
    // empty border unless formatting added more).
    if (Count(gdw_cache_borders(wb)) > 0)
        OSTX_TRY(WriteBorders(o, wb));
    else
        OSTX_TRY(o.Raw("<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/>"
                       "</border></borders>"));
    // The fallback gives xfId 0 of the cell formats something to point to.
    if (Count(gdw_cache_style_xfs(wb)) > 0)
        OSTX_TRY(WriteXfList(o, gdw_cache_style_xfs(wb), "cellStyleXfs"));
    else
        OSTX_TRY(o.Raw("<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                       "borderId=\"0\"/></cellStyleXfs>"));
    OSTX_TRY(WriteSection(o, wb, 5));
    OSTX_TRY(o.Raw("</styleSheet>"));
    return o.Flush();
}

// Streams the old part token by token, replacing owned sections and copying the rest. Take an old
// part with only fonts and cellXfs: at fonts, section 1, the model's number formats go in first,
// then its fonts, and next becomes 2. At cellXfs, section 5, fills and borders are written,
// section 4 is passed without output, and the model's cell formats replace the old ones.
ResultCode WriteMerged(Out& o, gdw_zfile_ident_t* old, const char* part, xls_file* wb) {
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(old, part, &source));
    DXMLTokenizer* t = old->tokenizer;
    DXMLTokenizerItem item{};
    // Sections below `next` are behind us: written from the model or copied.
    uint32_t next = 0;
    bool inRoot = false, rootDone = false;
    // Writes the owned sections from next up to, but not including, end. If end is not beyond next
    // it does nothing, so it can be called again at any later point without writing a section
    // twice.
    auto writeUpTo = [&](uint32_t end) -> ResultCode {
        for (; next < end; next++)
            if (Owned(next))
                OSTX_TRY(WriteSection(o, wb, next));
        return kResultOk;
    };
    for (;;) {
        // End of input is the one code that ends the loop normally; the others go through
        // gdw_xlx_tokenizer_code, which turns a parse error into a result.
        const unsigned code = t->ParseItem(&item);
        if (code == kXMLEndOfInput)
            break;
        OSTX_TRY(gdw_xlx_tokenizer_code(code));
        // Items outside the root, such as the declaration or comments before and after it, pass
        // straight through. The root's start tag is written here too, after inRoot is set.
        if (!inRoot || rootDone) {
            if (!rootDone && gdw_xlx_item_is_element(&item, "styleSheet")) {
                if (item.type == XMLItemEmptyTag) {
                    // An empty style sheet: open it, write what the model has, close it.
                    OSTX_TRY(o.Start("styleSheet"));
                    // The root's attributes are carried over, so its namespace declarations stay
                    // in force.
                    for (uint32_t i = 0; i < item.attributeCount; i++)
                        OSTX_TRY(o.RawAttr(item.attributes[i].name, item.attributes[i].value));
                    OSTX_TRY(o.Close());
                    OSTX_TRY(writeUpTo(kGdwXlxStylesSections));
                    OSTX_TRY(o.Raw("</styleSheet>"));
                    // inRoot stays false here, yet rootDone keeps a later item from being taken
                    // for the root; whatever follows is copied by the branch above.
                    rootDone = true;
                    continue;
                }
                inRoot = true;
            }
            OSTX_TRY(gdw_xlx_write_item(&item, o.builder, nullptr));
            OSTX_TRY(o.MaybeFlush());
            continue;
        }
        // Depth 0 or less marks the root's own end tag. Sections not yet written must go out
        // before it, or they would land outside the style sheet.
        if (item.type == XMLItemEndTag && item.depth <= 0) {
            OSTX_TRY(writeUpTo(kGdwXlxStylesSections));
            OSTX_TRY(gdw_xlx_write_item(&item, o.builder, nullptr));
            rootDone = true;
            continue;
        }
        if (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag) {
            // Blank text between children, comments and the like stay where they stand.
            OSTX_TRY(gdw_xlx_write_item(&item, o.builder, nullptr));
            continue;
        }
        const int32_t section = SectionOf(item);
        if (section >= 0) {
            // Owned sections the old part lacks go in at their place in the order.
            OSTX_TRY(writeUpTo(uint32_t(section)));
            // After writeUpTo, next is at least section. Equal means this section has not been
            // written yet; greater means it has. The old content must be skipped after the model's
            // is written, or its children would be read as children of the root; an empty tag has
            // nothing to skip.
            if (Owned(uint32_t(section)) && next == uint32_t(section)) {
                OSTX_TRY(WriteSection(o, wb, next));
                next++;
                if (item.type == XMLItemStartTag)
                    OSTX_TRY(gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr)));
                continue;
            }
            // This also catches a section standing out of order. If fills come before fonts,
            // reaching fills already writes the model's fonts, and the old fonts element met later
            // is dropped here.
            if (Owned(uint32_t(section))) {
                // A second copy of a section already written: left out.
                if (item.type == XMLItemStartTag)
                    OSTX_TRY(gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr)));
                continue;
            }
            // Steps over the copied section, so that it counts as done. If next is already past
            // it, the element is still copied where it stands.
            if (next == uint32_t(section))
                next++;
        } else {
            // Named cell styles, differential formats and the rest follow cellXfs.
            OSTX_TRY(writeUpTo(kGdwXlxStylesSections));
        }
        OSTX_TRY(o.Copy(t, &item));
    }
    // The root never closed, or was not found. Earlier output may already have been flushed to the
    // archive by then, so the caller has to treat the part as incomplete.
    if (!rootDone)
        return kErrCannotHandle;
    return o.Flush();
}

} // namespace xlx_styles_writer

// Appends to the builder only: Out gets no archive, so nothing is flushed from here and a caller
// in the middle of an element keeps control of its buffer.
ResultCode gdw_xlx_write_color(string_builder_t* builder, const gdw_cache_color_t* colour) {
    if (!builder || !colour)
        return kErrMissingObject;
    xlx_out::Out o{builder, nullptr};
    switch (colour->kind) {
    case 0:
        OSTX_TRY(o.Start("color"));
        OSTX_TRY(o.Hex("rgb", xlx_styles_writer::OpaqueArgb(colour->argb)));
        return o.CloseEmpty();
    case 1:
    case 2:
        OSTX_TRY(o.Start("color"));
        // Both kinds share the index field; the kind only decides whether it counts into the
        // indexed palette or the theme colours.
        OSTX_TRY(o.Int(colour->kind == 1 ? "indexed" : "theme", colour->index));
        if (colour->tint != 0)
            OSTX_TRY(o.Fixed5("tint", colour->tint));
        if (colour->shade != 0)
            OSTX_TRY(o.Fixed5("shade", colour->shade));
        return o.CloseEmpty();
    default:
        return kResultOk;
    }
}

// A side number above 3 is refused with the same code as a missing argument, before it can index
// the border's style and edge arrays.
ResultCode gdw_xlx_write_border_side(string_builder_t* builder, const char* side,
                                     const gdw_cache_border_t* border, uint32_t index) {
    if (!builder || !side || !border || index > 3)
        return kErrMissingObject;
    xlx_out::Out o{builder, nullptr};
    const uint32_t style = border->style[index];
    // No line, or a style number of 14 or more, still writes the empty side element, without a
    // style or colour.
    if (style == 0 || style >= std::size(xlx_styles_writer::kLineStyleNames)) {
        OSTX_TRY(o.Raw("<"));
        OSTX_TRY(o.Raw(side));
        return o.Raw("/>");
    }
    OSTX_TRY(o.Start(side));
    OSTX_TRY(o.Text("style", xlx_styles_writer::kLineStyleNames[style]));
    OSTX_TRY(o.Close());
    // A colour kind that gdw_xlx_write_color does not know adds nothing, leaving a side with a
    // line style and no colour child.
    OSTX_TRY(gdw_xlx_write_color(builder, &border->edge[index]));
    OSTX_TRY(o.Raw("</"));
    OSTX_TRY(o.Raw(side));
    return o.Raw(">");
}

// Entry point of the styles part. It merges only when an old package, a part name and that part in
// the package are all there; otherwise it writes a new part. The strict setting affects the new
// part alone, since a merge keeps the old root and its namespace. Output gathers in ctx's buffer
// on its way to the archive.
ResultCode gdw_xlx_write_styles(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old, const char* part,
                                xls_file* wb, ZipArchive* out) {
    if (!ctx || !out || !wb)
        return kErrMissingObject;
    xlx_out::Out o{&ctx->buffer, out};
    if (old && part && gdw_xlx_has_part(old, part))
        return xlx_styles_writer::WriteMerged(o, old, part, wb);
    return xlx_styles_writer::WriteNew(o, wb, gdw_xlx_strict(ctx));
}
