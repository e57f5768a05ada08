// Attribute output of the part writers over the package writer's primitives.
#include "sheet/formats/xlx-write-out.h"

#include "sheet/core/base/utf8.h"
#include "sheet/formats/xlx-write.h"

#include <cstdlib>
#include <cstring>

namespace xlx_out {

// Appends one part's XML to a string builder piece by piece: Start opens a tag, attribute calls
// follow, and Close or CloseEmpty ends it. Numbers go through OutAttrPlain unescaped, text through
// the escaping of Text, and values taken from an old part through RawAttr. A caller uses
// MaybeFlush between elements to keep the builder small and Flush at the end of the part; without
// that last call the tail never reaches the archive entry. The first failed append ends a call at
// once, leaving its output half written.
const char kPackageRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kContentTypesNs[] = "http://schemas.openxmlformats.org/package/2006/content-types";

const char* MainNs(bool strict) {
    return strict ? kGdwXlxStrictMainNs
                  : "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
}

const char* RelNs(bool strict) {
    return strict ? kGdwXlxStrictRelNs
                  : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
}

ResultCode Out::Raw(const char* text) {
    return sb_add(builder, text);
}

ResultCode Out::Raw(const char* text, uint32_t length) {
    return sb_add(builder, text, length);
}

ResultCode Out::Start(const char* name) {
    OSTX_TRY(sb_add(builder, '<'));
    return sb_add(builder, name);
}

ResultCode Out::Close() {
    return sb_add(builder, ">");
}

ResultCode Out::CloseEmpty() {
    return sb_add(builder, "/>");
}

namespace {

// Leaves the value's quote open, so the caller must append an already escaped value and the
// closing quote.
ResultCode OutAttrHead(string_builder_t* b, const char* name) {
    OSTX_TRY(sb_add(b, ' '));
    OSTX_TRY(sb_add(b, name));
    return sb_add(b, "=\"");
}

ResultCode OutAttrPlain(string_builder_t* b, const char* name, const char* value) {
    OSTX_TRY(OutAttrHead(b, name));
    OSTX_TRY(sb_add(b, value));
    return sb_add(b, "\"");
}

} // namespace

ResultCode Out::Int(const char* name, int64_t value) {
    char digits[kGdwXlxNumberBufferSize];
    return OutAttrPlain(builder, name, gdw_xlx_format_long(digits, value));
}

ResultCode Out::Fixed5(const char* name, double value) {
    char digits[kGdwXlxNumberBufferSize];
    return OutAttrPlain(builder, name, gdw_xlx_format_f5(digits, value));
}

ResultCode Out::G15(const char* name, double value) {
    char digits[kGdwXlxNumberBufferSize];
    return OutAttrPlain(builder, name, gdw_xlx_format_g15(digits, value));
}

ResultCode Out::Hex(const char* name, uint32_t value) {
    static const char kHex[] = "0123456789ABCDEF";
    char digits[9];
    // Fills from the last digit backwards, so short values get leading zeros: 0x1F gives F, then
    // 1, then six zeros, read as "0000001F".
    for (int i = 7; i >= 0; i--, value >>= 4)
        digits[i] = kHex[value & 15];
    digits[8] = 0;
    return OutAttrPlain(builder, name, digits);
}

ResultCode Out::Text(const char* name, const char* utf8) {
    OSTX_TRY(OutAttrHead(builder, name));
    OSTX_TRY(gdw_xlx_write_attr_value(builder, utf8 ? utf8 : ""));
    return sb_add(builder, "\"");
}

ResultCode Out::Text16(const char* name, const uint16_t* text) {
    static const uint16_t kEmpty[1] = {0};
    char* utf8 = dup2utf8(text ? text : kEmpty);
    if (!utf8)
        return kErrNoMemory;
    const ResultCode rc = Text(name, utf8);
    std::free(utf8);
    return rc;
}

ResultCode Out::RawAttr(const char* name, const char* value) {
    OSTX_TRY(OutAttrHead(builder, name));
    const char* run = value ? value : "";
    // Only the quote is replaced, because the value still carries its old entities; escaping it
    // again would turn "&amp;" into "&amp;amp;".
    for (const char* q = std::strchr(run, '"'); q; q = std::strchr(run, '"')) {
        OSTX_TRY(sb_add(builder, run, uint32_t(q - run)));
        OSTX_TRY(sb_add(builder, "&quot;"));
        run = q + 1;
    }
    OSTX_TRY(sb_add(builder, run));
    return sb_add(builder, "\"");
}

ResultCode Out::MaybeFlush() {
    // Without an archive this does nothing and the builder keeps the whole text.
    return zip ? gdw_xlx_write_flush(builder, zip, false) : kResultOk;
}

ResultCode Out::Flush() {
    return zip ? gdw_xlx_write_flush(builder, zip, true) : kResultOk;
}

ResultCode Out::Copy(DXMLTokenizer* tokenizer, DXMLTokenizerItem* item) {
    return gdw_xlx_copy_element(tokenizer, item, zip, builder, nullptr);
}

} // namespace xlx_out
