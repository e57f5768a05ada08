// The XML output primitives of the package writers: the typed element writer, attribute and
// text escaping, copying an old element token by token, the buffer flush and numbers in the
// C locale's printf forms without touching the process locale.
#include "sheet/formats/xlx-write.h"

#include "core/zip.h"
#include "sheet/core/base/utf8.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <iterator>

const char kGdwXlxDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

namespace {

const char kWriteHex[] = "0123456789ABCDEF";

// Control characters XML cannot carry at all; tab, line feed and carriage return it can.
bool IsForbiddenControl(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// "_xHHHH_" at p (four hexadecimal digits, either case).
bool IsXEscapeAt(const char* p) {
    if (p[0] != '_' || (p[1] != 'x' && p[1] != 'X'))
        return false;
    for (int i = 2; i < 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(p[i])))
            return false;
    return p[6] == '_';
}

ResultCode AddUnitEscape(string_builder_t* out, unsigned unit) {
    char escape[8] = {'_',
                      'x',
                      kWriteHex[(unit >> 12) & 15],
                      kWriteHex[(unit >> 8) & 15],
                      kWriteHex[(unit >> 4) & 15],
                      kWriteHex[unit & 15],
                      '_',
                      0};
    return sb_add(out, escape, 7);
}

// A double in printf's "%.<precision>f" or "%.<precision>g" form. Infinities and NaN, which
// XML numbers cannot hold as printf writes them, come out as 0.
char* FormatDouble(char* buffer, double value, std::chars_format form, int precision) {
    if (!std::isfinite(value))
        value = 0;
    // Room for "%.5f" of the largest doubles is more than the buffer holds: such values fall
    // back to the general form, which always fits.
    auto r = std::to_chars(buffer, buffer + kGdwXlxNumberBufferSize - 1, value, form, precision);
    if (r.ec != std::errc())
        r = std::to_chars(buffer, buffer + kGdwXlxNumberBufferSize - 1, value,
                          std::chars_format::general, 15);
    *r.ptr = 0;
    // printf writes a negative zero with its sign; so does to_chars.
    return buffer;
}

// "%.15g" of a value that is a decimal of at most fifteen digits with at most six after the
// point (most numbers typed into a sheet): m / 10^d == value, with m and 10^d exact doubles and
// the division correctly rounded, says that the decimal m * 10^-d reads back as the value. For
// a normal double such a short decimal is within half a unit in the last place of the value, far
// nearer than the spacing of fifteen-digit decimals, so it is what rounding to fifteen digits
// gives. False (nothing written) for any other value, which the rounding path then writes.
bool FormatG15Short(char* buffer, double value) {
    static constexpr double kPowers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    static constexpr double kBelow = 1e15;
    if (!(std::fabs(value) < kBelow) || !std::isnormal(value))
        return false;
    for (int d = 0; d < int(std::size(kPowers)); ++d) {
        const double scaled = std::nearbyint(value * kPowers[d]);
        if (!(std::fabs(scaled) < kBelow) || scaled / kPowers[d] != value)
            continue;
        char digits[24];
        const int64_t m = int64_t(scaled);
        const uint64_t magnitude = m < 0 ? uint64_t(-m) : uint64_t(m);
        int count = int(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
        // printf writes no trailing zeros after the point.
        int places = d;
        while (places > 0 && digits[count - 1] == '0') {
            --count;
            --places;
        }
        // Below 1e-4 printf turns to the exponent form.
        if (count - places < -3)
            return false;
        char* o = buffer;
        if (m < 0)
            *o++ = '-';
        if (count > places) {
            std::memcpy(o, digits, size_t(count - places));
            o += count - places;
            if (places > 0) {
                *o++ = '.';
                std::memcpy(o, digits + count - places, size_t(places));
                o += places;
            }
        } else {
            *o++ = '0';
            *o++ = '.';
            for (int i = count; i < places; ++i)
                *o++ = '0';
            std::memcpy(o, digits, size_t(count));
            o += count;
        }
        *o = 0;
        return true;
    }
    return false;
}

} // namespace

char* gdw_xlx_format_g15(char* buffer, double value) {
    if (FormatG15Short(buffer, value))
        return buffer;
    return FormatDouble(buffer, value, std::chars_format::general, 15);
}

bool gdw_xlx_same_number_text(double held, double now) {
    if (!std::isfinite(held) || !std::isfinite(now))
        return false;
    char a[kGdwXlxNumberBufferSize], b[kGdwXlxNumberBufferSize];
    const char* text = gdw_xlx_format_g15(a, held);
    if (std::strcmp(text, gdw_xlx_format_g15(b, now)) != 0)
        return false;
    // The held number must be what its fifteen digits read as: one read from a longer text
    // (another program's seventeen digits) is a value the new result does not equal.
    double back = 0;
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), back);
    return ec == std::errc() && *end == 0 && std::memcmp(&back, &held, sizeof back) == 0;
}

char* gdw_xlx_format_f5(char* buffer, double value) {
    return FormatDouble(buffer, value, std::chars_format::fixed, 5);
}

char* gdw_xlx_format_long(char* buffer, int64_t value) {
    auto r = std::to_chars(buffer, buffer + kGdwXlxNumberBufferSize - 1, value);
    *r.ptr = 0;
    return buffer;
}

attr_ref::attr_ref(const char* n, uint32_t col1, uint32_t row1, uint32_t col2, uint32_t row2)
    : name(n), first_col(col1 < col2 ? col1 : col2), first_row(row1 < row2 ? row1 : row2),
      last_col(col1 < col2 ? col2 : col1), last_row(row1 < row2 ? row2 : row1) {}

ResultCode gdw_xlx_write_attr_value(string_builder_t* out, const char* text) {
    if (!out)
        return kErrMissingObject;
    if (!text)
        return kResultOk;
    const char* run = text;
    const char* p = text;
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* entity = nullptr;
        switch (c) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\t':
            entity = "&#9;";
            break;
        case '\n':
            entity = "&#10;";
            break;
        case '\r':
            entity = "&#13;";
            break;
        default:
            break;
        }
        const bool escape = IsForbiddenControl(c) || (c == '_' && IsXEscapeAt(p));
        if (!entity && !escape)
            continue;
        if (p > run)
            OSTX_TRY(sb_add(out, run, uint32_t(p - run)));
        run = p + 1;
        if (entity)
            OSTX_TRY(sb_add(out, entity));
        else
            OSTX_TRY(AddUnitEscape(out, c));
    }
    if (p > run)
        OSTX_TRY(sb_add(out, run, uint32_t(p - run)));
    return kResultOk;
}

bool gdw_xlx_text16_edge_blank(const uint16_t* text, uint32_t length) {
    if (!text || length == 0)
        return false;
    auto blank = [](uint16_t u) { return u == ' ' || u == '\t' || u == '\n' || u == '\r'; };
    return blank(text[0]) || blank(text[length - 1]);
}

ResultCode gdw_xlx_write_text16(string_builder_t* out, const uint16_t* text, uint32_t length,
                                bool* edge_blank) {
    if (edge_blank)
        *edge_blank = gdw_xlx_text16_edge_blank(text, length);
    if (!out)
        return kErrMissingObject;
    if (!text || length == 0)
        return kResultOk;
    OSTX_TRY(sb_reserve_min(out, length + 16));
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // A lone surrogate has no UTF-8 form: the replacement character stands for it.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            const unsigned char c = static_cast<unsigned char>(cp);
            if (c == '&')
                OSTX_TRY(sb_add(out, "&amp;"));
            else if (c == '<')
                OSTX_TRY(sb_add(out, "&lt;"));
            else if (c == '>')
                OSTX_TRY(sb_add(out, "&gt;"));
            else if (IsForbiddenControl(c) || c == '\r')
                // XML readers turn a carriage return in text into a line feed (XML 1.0,
                // 2.11): only the escape keeps it.
                OSTX_TRY(AddUnitEscape(out, c));
            else if (c == '_' && i + 6 < length && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                     text[i + 6] == '_' && std::isxdigit(text[i + 2] < 0x80 ? text[i + 2] : 0) &&
                     std::isxdigit(text[i + 3] < 0x80 ? text[i + 3] : 0) &&
                     std::isxdigit(text[i + 4] < 0x80 ? text[i + 4] : 0) &&
                     std::isxdigit(text[i + 5] < 0x80 ? text[i + 5] : 0))
                // A literal "_xHHHH_" keeps its meaning: its "_" is escaped itself.
                OSTX_TRY(AddUnitEscape(out, '_'));
            else
                OSTX_TRY(sb_add(out, char(c)));
            continue;
        }
        char bytes[4];
        uint32_t n = 0;
        if (cp < 0x800) {
            bytes[n++] = char(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            bytes[n++] = char(0xE0 | (cp >> 12));
            bytes[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        } else {
            bytes[n++] = char(0xF0 | (cp >> 18));
            bytes[n++] = char(0x80 | ((cp >> 12) & 0x3F));
            bytes[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        }
        bytes[n++] = char(0x80 | (cp & 0x3F));
        if (cp >= 0x800 && cp < 0x10000 && (cp == 0xFFFE || cp == 0xFFFF)) {
            // Not XML characters.
            OSTX_TRY(AddUnitEscape(out, cp));
            continue;
        }
        OSTX_TRY(sb_add(out, bytes, n));
    }
    return sb_add(out, "", 0);
}

ResultCode gdw_xlx_write_element(string_builder_t* out, bool empty, const char* name,
                                 const char* format, ...) {
    if (!out || !name)
        return kErrMissingObject;
    if (!format)
        format = "";
    // The format is checked whole before anything is written.
    const size_t flen = std::strlen(format);
    if (flen % 2 != 0)
        return kErrFailed;
    for (size_t i = 0; i < flen; i += 2)
        if (format[i] != '%' || !std::strchr("dDfFgGsSr", format[i + 1]) || format[i + 1] == 0)
            return kErrFailed;
    const uint32_t mark = out->length;
    va_list args;
    va_start(args, format);
    ResultCode rc = sb_add(out, '<');
    if (rc == kResultOk)
        rc = sb_add(out, name);
    char number[kGdwXlxNumberBufferSize];
    char range[kGdwXlxRefBufferSize];
    for (size_t i = 0; i < flen && rc == kResultOk; i += 2) {
        const char* attr_name = nullptr;
        const char* value = nullptr;
        bool escape = false;
        switch (format[i + 1]) {
        case 'd': {
            const auto* a = va_arg(args, const attr_int*);
            attr_name = a->name;
            value = gdw_xlx_format_long(number, a->value);
            break;
        }
        case 'D': {
            const auto* a = va_arg(args, const attr_int_def*);
            attr_name = a->name;
            if (a->value != a->default_value)
                value = gdw_xlx_format_long(number, a->value);
            break;
        }
        case 'f':
        case 'g': {
            const auto* a = va_arg(args, const attr_double*);
            attr_name = a->name;
            value = format[i + 1] == 'f' ? gdw_xlx_format_f5(number, a->value)
                                         : gdw_xlx_format_g15(number, a->value);
            break;
        }
        case 'F':
        case 'G': {
            const auto* a = va_arg(args, const attr_double_def*);
            attr_name = a->name;
            if (a->value != a->default_value)
                value = format[i + 1] == 'F' ? gdw_xlx_format_f5(number, a->value)
                                             : gdw_xlx_format_g15(number, a->value);
            break;
        }
        case 's': {
            const auto* a = va_arg(args, const attr_text*);
            attr_name = a->name;
            value = a->value;
            escape = true;
            break;
        }
        case 'S': {
            const auto* a = va_arg(args, const attr_text_def*);
            attr_name = a->name;
            const bool same =
                a->value == a->default_value ||
                (a->value && a->default_value && std::strcmp(a->value, a->default_value) == 0);
            if (!same)
                value = a->value;
            escape = true;
            break;
        }
        case 'r': {
            const auto* a = va_arg(args, const attr_ref*);
            attr_name = a->name;
            value = gdw_xlx_format_range_ref(range, a->first_col, a->first_row, a->last_col,
                                             a->last_row);
            break;
        }
        default:
            break;
        }
        if (!value || !attr_name)
            continue;
        rc = sb_add(out, ' ');
        if (rc == kResultOk)
            rc = sb_add(out, attr_name);
        if (rc == kResultOk)
            rc = sb_add(out, "=\"");
        if (rc == kResultOk)
            rc = escape ? gdw_xlx_write_attr_value(out, value) : sb_add(out, value);
        if (rc == kResultOk)
            rc = sb_add(out, '"');
    }
    va_end(args);
    if (rc == kResultOk)
        rc = sb_add(out, empty ? "/>" : ">");
    if (rc != kResultOk) {
        // Nothing half-written stays behind.
        out->length = mark;
        if (out->data)
            out->data[mark] = 0;
    }
    return rc;
}

ResultCode gdw_xlx_write_end(string_builder_t* out, const char* name) {
    if (!out || !name)
        return kErrMissingObject;
    OSTX_TRY(sb_add(out, "</"));
    OSTX_TRY(sb_add(out, name));
    return sb_add(out, '>');
}

ResultCode gdw_xlx_write_flush(string_builder_t* buffer, ZipArchive* out, bool force) {
    if (!buffer)
        return kErrMissingObject;
    if (!force && buffer->length <= kGdwXlxFlushSize)
        return kResultOk;
    return gdw_xlx_flush_builder(out, buffer);
}

ResultCode gdw_xlx_write_item(const DXMLTokenizerItem* item, string_builder_t* buffer,
                              const gdw_xlx_attr_replacement_t* overrides) {
    if (!item || !buffer)
        return kErrMissingObject;
    if (item->type == XMLItemDeclaration) {
        // Comments, CDATA sections and the like pass as they stand.
        OSTX_TRY(sb_add(buffer, "<!"));
        OSTX_TRY(sb_add(buffer, item->name, item->length));
        return sb_add(buffer, ">");
    }
    OSTX_TRY(gdw_xlx_xml_write_item(item, buffer, overrides));
    // Terminated, as the builder's text appends leave it.
    return sb_add(buffer, "", 0);
}

ResultCode gdw_xlx_copy_element(DXMLTokenizer* tokenizer, DXMLTokenizerItem* item, ZipArchive* out,
                                string_builder_t* buffer,
                                const gdw_xlx_attr_replacement_t* overrides) {
    if (!tokenizer || !item || !buffer)
        return kErrMissingObject;
    OSTX_TRY(gdw_xlx_write_item(item, buffer, overrides));
    if (item->type != XMLItemStartTag)
        return out ? gdw_xlx_write_flush(buffer, out, false) : kResultOk;
    // Elements nest properly in what the tokenizer gives, so the depth tells the matching end
    // tag apart from those of nested elements of the same name.
    const int32_t depth = tokenizer->GetDepth();
    for (;;) {
        if (out)
            OSTX_TRY(gdw_xlx_write_flush(buffer, out, false));
        const unsigned code = tokenizer->ParseItem(item);
        if (code != kXMLOk)
            return gdw_xlx_tokenizer_code(code);
        OSTX_TRY(gdw_xlx_write_item(item, buffer, nullptr));
        if (item->type == XMLItemEndTag && tokenizer->GetDepth() < depth)
            break;
    }
    return out ? gdw_xlx_write_flush(buffer, out, false) : kResultOk;
}
