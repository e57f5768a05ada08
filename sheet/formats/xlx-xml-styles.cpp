// Colours and cell-format lists of styles.xml, and the small containers the part readers share.
#include "sheet/formats/xlx-xml.h"

#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-styles.h"

#include <cstring>

// ---- Colours ----

void gdw_xlx_argb_to_color(uint32_t argb, DRGBValue* colour) {
    if (!colour)
        return;
    // The top byte goes to extra, so 0x80112233 gives extra 0x80, red 0x11, green 0x22 and blue
    // 0x33.
    colour->extra = uint8_t(argb >> 24);
    colour->red = uint8_t(argb >> 16);
    colour->green = uint8_t(argb >> 8);
    colour->blue = uint8_t(argb);
}

// Ignores extra and always writes an opaque alpha, so a colour read from 0x80112233 comes back as
// 0xFF112233.
uint32_t gdw_xlx_color_to_argb(const DRGBValue& colour) {
    return 0xFF000000u | (uint32_t(colour.red) << 16) | (uint32_t(colour.green) << 8) |
           uint32_t(colour.blue);
}

void gdw_xlx_indexed_color(const gdw_wb_cache_data_t* data, uint32_t index, DRGBValue* colour) {
    if (!colour)
        return;
    const uint8_t* own = nullptr;
    uint32_t count = 0;
    // The palette is reached through two pointers and its size through a third, so all must be
    // there before the workbook's own colours are used.
    if (data && data->palette && *data->palette && data->palette_info) {
        own = *data->palette;
        count = data->palette_info->count;
    }
    const uint8_t* entry = nullptr;
    static const uint8_t kBlack[4] = {0xFF, 0, 0, 0};
    static const uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Indexes 64 and 65 come first, so no workbook palette can replace them. An own palette with
    // entries is indexed from 0 and displaces both built-in tables: an index past its count finds
    // nothing instead of falling back. Without one, 0 to 7 use the fixed colours and 8 to 63 the
    // default palette, so index 10 reads its entry 2.
    if (index == 64)
        entry = kBlack;
    else if (index == 65)
        entry = kWhite;
    else if (count > 0)
        entry = index < count ? own + size_t(index) * kGdwColorBytes : nullptr;
    else if (index < 8)
        entry = kGdwFixedColors[index];
    else if (index < 64)
        entry = kGdwDefaultPalette[index - 8];
    // All zero bytes mark an index without a colour; black differs from it by its leading 0xFF.
    if (!entry) {
        *colour = DRGBValue{0, 0, 0, 0};
        return;
    }
    *colour = DRGBValue{entry[0], entry[1], entry[2], entry[3]};
}

// Accepts exactly six or eight hex digits in either case, with no prefix, and leaves *colour alone
// on failure. The length check also bounds the value: eight digits of four bits fill 32 bits and
// cannot overflow.
bool gdw_xlx_parse_argb(const char* text, DRGBValue* colour) {
    if (!text || !colour)
        return false;
    const size_t n = std::strlen(text);
    if (n != 6 && n != 8)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return false;
        v = v * 16 + d;
    }
    // Six digits carry no alpha and are taken as opaque: "336699" becomes 0xFF336699.
    if (n == 6)
        v |= 0xFF000000u;
    gdw_xlx_argb_to_color(v, colour);
    return true;
}

// ---- The XF list ----

namespace {

// Text that is not an integer gives the absent value, yet *present still reports true, because it
// tells only whether the attribute exists.
uint32_t UnsignedAttr(const DXMLTokenizerItem* item, const char* name, uint32_t absent,
                      bool* present = nullptr) {
    const char* v = item->GetXMLAttrValue(name);
    if (present)
        *present = v != nullptr;
    int64_t n = 0;
    if (!v || !gdw_xlx_parse_int(v, std::strlen(v), &n))
        return absent;
    // Out-of-range numbers are clamped, not wrapped: "-3" gives 0, and anything above UINT32_MAX
    // gives UINT32_MAX.
    return n < 0 ? 0 : n > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(n);
}

// The position in the table is the code. Names must match exactly, case included; a null or
// unknown name gives the fallback.
uint32_t NamedCode(const char* value, const char* const* names, uint32_t count,
                   uint32_t otherwise) {
    if (!value)
        return otherwise;
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(value, names[i]) == 0)
            return i;
    return otherwise;
}

/// BIFF codes, which the style model keeps.
const char* const kHorizontal[] = {"general", "left",    "center",           "right",
                                   "fill",    "justify", "centerContinuous", "distributed"};
// Order matters in both tables, since positions are stored as codes. ReadAlignment passes their
// sizes as plain numbers, which must change along with the entries.
const char* const kVertical[] = {"top", "center", "bottom", "justify", "distributed"};
/// ECMA-376's default vertical alignment.
constexpr uint32_t kVerticalBottom = 2;

// Clears as well as sets, which lets locked="0" remove the GDW_XF_LOCKED that ReadOneXf starts
// with.
void SetXfFlag(uint8_t* flags, uint8_t bit, bool on) {
    *flags = on ? uint8_t(*flags | bit) : uint8_t(*flags & ~bit);
}

// Rewrites each alignment field, so an attribute the element leaves out goes back to its default.
void ReadAlignment(const DXMLTokenizerItem* item, gdw_cache_xf_t* xf) {
    xf->halign = NamedCode(item->GetXMLAttrValue("horizontal"), kHorizontal, 8, 0);
    xf->valign = NamedCode(item->GetXMLAttrValue("vertical"), kVertical, 5, kVerticalBottom);
    SetXfFlag(&xf->align_flags, GDW_XF_WRAP, gdw_xlx_attr_bool(item, "wrapText", false));
    SetXfFlag(&xf->align_flags, GDW_XF_SHRINK, gdw_xlx_attr_bool(item, "shrinkToFit", false));
    SetXfFlag(&xf->align_flags, GDW_XF_JUSTIFY_LAST,
              gdw_xlx_attr_bool(item, "justifyLastLine", false));
    xf->indent = UnsignedAttr(item, "indent", 0);
    xf->relative_indent = UnsignedAttr(item, "relativeIndent", 0);
    xf->rotation = UnsignedAttr(item, "textRotation", 0);
    xf->reading_order = UnsignedAttr(item, "readingOrder", 0);
}

void ReadProtection(const DXMLTokenizerItem* item, gdw_cache_xf_t* xf) {
    // Schema defaults: a cell stays locked unless it says otherwise.
    SetXfFlag(&xf->flags, GDW_XF_LOCKED, gdw_xlx_attr_bool(item, "locked", true, true));
    SetXfFlag(&xf->flags, GDW_XF_HIDDEN, gdw_xlx_attr_bool(item, "hidden", false));
}

/// An apply attribute when given; otherwise, with record_given, whether the thing it governs
/// is there.
void ApplyFlag(const DXMLTokenizerItem* item, const char* name, bool recordGiven, bool given,
               uint8_t* flags, uint8_t bit) {
    // An attribute that is present decides alone, so applyFont="0" keeps the bit off even with a
    // fontId beside it.
    if (item->GetXMLAttrValue(name))
        SetXfFlag(flags, bit, gdw_xlx_attr_bool(item, name, false));
    else
        SetXfFlag(flags, bit, recordGiven && given);
}

/// One "xf" whose tag is in *item; for a start tag its children are read through its end tag.
ResultCode ReadOneXf(DXMLTokenizer* tokenizer, DXMLTokenizerItem* item, bool recordGiven,
                     gdw_cache_xf_t* xf) {
    *xf = gdw_cache_xf_t{};
    // These defaults stand when the record has no protection or alignment child to overwrite them.
    xf->flags = GDW_XF_LOCKED;
    xf->valign = kVerticalBottom;
    bool numFmt = false, font = false, fill = false, border = false;
    xf->numfmt_id = UnsignedAttr(item, "numFmtId", 0, &numFmt);
    xf->font = UnsignedAttr(item, "fontId", 0, &font);
    xf->fill = UnsignedAttr(item, "fillId", 0, &fill);
    xf->border = UnsignedAttr(item, "borderId", 0, &border);
    xf->style = UnsignedAttr(item, "xfId", 0);
    ApplyFlag(item, "applyNumberFormat", recordGiven, numFmt, &xf->flags2, GDW_XF_APPLY_NUMFMT);
    ApplyFlag(item, "applyFont", recordGiven, font, &xf->flags, GDW_XF_APPLY_FONT);
    ApplyFlag(item, "applyFill", recordGiven, fill, &xf->flags, GDW_XF_APPLY_FILL);
    ApplyFlag(item, "applyBorder", recordGiven, border, &xf->flags, GDW_XF_APPLY_BORDER);
    SetXfFlag(&xf->flags, GDW_XF_QUOTE_PREFIX, gdw_xlx_attr_bool(item, "quotePrefix", false));
    SetXfFlag(&xf->flags2, GDW_XF_PIVOT_BUTTON, gdw_xlx_attr_bool(item, "pivotButton", false));
    // Must be noted before the loop, because ParseItem reuses *item for the children and the
    // attributes of the xf are then gone.
    const bool applyAlignGiven = item->GetXMLAttrValue("applyAlignment") != nullptr;
    const bool applyProtGiven = item->GetXMLAttrValue("applyProtection") != nullptr;
    // Whether an alignment or protection child exists is not known yet, so only an explicit
    // attribute counts here; the loop sets the bits for children it finds.
    ApplyFlag(item, "applyAlignment", false, false, &xf->flags, GDW_XF_APPLY_ALIGN);
    ApplyFlag(item, "applyProtection", false, false, &xf->flags, GDW_XF_APPLY_PROT);
    // An empty tag has neither children nor an end tag; reading on would consume the next record
    // of the list.
    if (item->type != XMLItemStartTag)
        return kResultOk;

    const int32_t depth = item->depth;
    while (true) {
        OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
        // Child elements are skipped whole below, so the end tag that arrives at this depth is the
        // one of the xf itself.
        if (item->type == XMLItemEndTag && item->depth <= depth)
            return kResultOk;
        if (item->type != XMLItemStartTag && item->type != XMLItemEmptyTag)
            continue;
        if (gdw_xlx_item_is_element(item, "alignment")) {
            ReadAlignment(item, xf);
            // Only an attribute that was left out is filled in from the child; an explicit
            // applyAlignment="0" stands.
            if (recordGiven && !applyAlignGiven)
                xf->flags |= GDW_XF_APPLY_ALIGN;
        } else if (gdw_xlx_item_is_element(item, "protection")) {
            ReadProtection(item, xf);
            if (recordGiven && !applyProtGiven)
                xf->flags |= GDW_XF_APPLY_PROT;
        }
        if (item->type == XMLItemStartTag)
            OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->SkipElement(nullptr, nullptr)));
    }
}

} // namespace

// Appends the xf records up to the end tag named end_name, after whatever xfs already holds. It
// expects the tokenizer just inside the list, since the depth taken at entry is what reveals a
// list closed too early. Records added before an error stay in xfs, so the caller still has to
// free them.
ResultCode gdw_xlx_read_xf_list(DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                                bool record_given, const char* end_name, xls_array* xfs) {
    if (!tokenizer || !item || !end_name || !xfs)
        return kErrMissingObject;
    // Insertion gets the record as a bare pointer, so a mismatched element size would go unnoticed
    // there.
    if (xfs->element_size != sizeof(gdw_cache_xf_t))
        return kErrBadArgument;
    const size_t endLength = std::strlen(end_name);
    const int32_t depth = tokenizer->GetDepth();
    while (true) {
        OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
        if (item->type == XMLItemEndTag) {
            if (item->length == endLength && std::memcmp(item->name, end_name, endLength) == 0)
                return kResultOk;
            if (item->depth <= depth)
                return kErrCannotHandle; // the list's element closed under another name
            continue;
        }
        if (item->type != XMLItemStartTag && item->type != XMLItemEmptyTag)
            continue;
        if (!gdw_xlx_item_is_element(item, "xf")) {
            // Skipping the whole element keeps an "xf" nested in a foreign one from being taken as
            // a record of this list.
            if (item->type == XMLItemStartTag)
                OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->SkipElement(nullptr, nullptr)));
            continue;
        }
        gdw_cache_xf_t xf;
        OSTX_TRY(ReadOneXf(tokenizer, item, record_given, &xf));
        OSTX_TRY(xls_array_insert(xfs, xfs->count, &xf));
    }
}

// ---- Small containers ----

ResultCode xls_array_copy(xls_array* dst, const xls_array* src) {
    if (!dst || !src)
        return kErrMissingObject;
    *dst = xls_array{};
    // Whatever dst held has been dropped without being freed, so it must own nothing on entry and
    // must not be src. The allocator and the growth settings have to be in place before the first
    // insert.
    dst->mem = src->mem;
    dst->element_size = src->element_size;
    dst->step = src->step;
    dst->steps_per_block = src->steps_per_block;
    for (uint32_t i = 0; i < src->count; ++i) {
        const ResultCode rc = xls_array_insert(dst, i, xls_array_access(src, i));
        if (rc != kResultOk) {
            // A failed copy leaves no partial contents: dst ends as an empty array with the
            // settings of src, ready for use.
            xls_array_free(dst);
            *dst = xls_array{};
            dst->mem = src->mem;
            dst->element_size = src->element_size;
            dst->step = src->step;
            dst->steps_per_block = src->steps_per_block;
            return rc;
        }
    }
    return kResultOk;
}

// Works on arrays whose elements begin with a name pointer, read by memcpy because the element
// type is unknown here. Elements with a null name are passed over, and the first match wins.
void* gdw_xlx_find_by_name(const xls_array* array, const char* name) {
    if (!array || !name)
        return nullptr;
    for (uint32_t i = 0; i < array->count; ++i) {
        void* element = xls_array_access(array, i);
        const char* entry = nullptr;
        std::memcpy(&entry, element, sizeof entry);
        if (entry && zuv_cmpi(entry, name) == 0)
            return element;
    }
    return nullptr;
}

// Elements must begin with a 32-bit key. The sign places the element relative to the key: element
// 5 against key 3 gives 1. Comparing instead of subtracting keeps the sign right for keys more
// than INT_MAX apart.
int gdw_xlx_compare_key(const void* element, const void* key) {
    uint32_t e = 0, k = 0;
    std::memcpy(&e, element, sizeof e);
    std::memcpy(&k, key, sizeof k);
    return k == e ? 0 : k < e ? 1 : -1;
}
