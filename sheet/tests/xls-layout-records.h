// Records of the globals and of worksheets that the format, row and sheet-list tests put into
// their small workbooks (xls-book-fixture.h): FONT, XF with its parent and groups, FORMAT,
// PALETTE, ROW and COLINFO, each laid out as [MS-XLS] gives it.
#pragma once

#include "xls-book-fixture.h"

#include <string>

namespace xlsbook {

/// FONT: height in twips, option flags, colour index, weight, underline and the name.
inline Bytes Font(uint16_t height, uint16_t flags, uint16_t colour, uint16_t weight,
                  const std::string& name = "Arial", uint8_t underline = 0) {
    return Rec(0x0031, Cat({U16(height), U16(flags), U16(colour), U16(weight), U16(0),
                            Bytes{underline, 2, 0, 0}, Str(name, true)}));
}

/// An XF in full.
struct XfSpec {
    uint16_t font = 0;
    uint16_t format = 0;
    bool style = false;
    /// 0xFFF: none.
    uint16_t parent = 0xFFF;
    bool locked = true;
    uint8_t align = 0x20;
    uint8_t used = 0;
    uint32_t border1 = 0;
    uint32_t border2 = 0;
    uint16_t fill = 0x20C0;
};

inline Bytes XfRec(const XfSpec& x) {
    const uint16_t typeProt = uint16_t((x.locked ? 1 : 0) | (x.style ? 4 : 0) | (x.parent << 4));
    return Rec(0x00E0, Cat({U16(x.font), U16(x.format), U16(typeProt), Bytes{x.align, 0, 0, x.used},
                            U32(x.border1), U32(x.border2), U16(x.fill)}));
}

inline Bytes Format(uint16_t index, const std::string& text) {
    return Rec(0x041E, Cat({U16(index), Str(text, false)}));
}

/// PALETTE with the given colours for indexes 8 on.
inline Bytes Palette(const std::vector<std::array<uint8_t, 3>>& colours) {
    Bytes d = U16(uint32_t(colours.size()));
    for (const auto& c : colours)
        d.insert(d.end(), {c[0], c[1], c[2], 0});
    return Rec(0x0092, d);
}

/// ROW: height word, flags (0x20 hidden, 0x40 custom height, 0x80 own format) and XF.
inline Bytes Row(uint32_t row, uint16_t height, uint16_t flags = 0x0100, uint16_t xf = 15) {
    return Rec(0x0208, Cat({U16(row), U16(0), U16(0), U16(height), U16(0), U16(0),
                            U16(flags | 0x0100), U16(xf)}));
}

inline Bytes ColInfo(uint16_t first, uint16_t last, uint16_t width, uint16_t xf,
                     uint16_t options = 0) {
    return Rec(0x007D, Cat({U16(first), U16(last), U16(width), U16(xf), U16(options), U16(0)}));
}

inline Bytes DefaultRowHeight(uint16_t height) {
    return Rec(0x0225, Cat({U16(0), U16(height)}));
}

/// A layout whose globals give `fonts` FONT records (the first one Arial 10) before the XFs.
inline BookLayout WithFonts(int fonts) {
    BookLayout layout;
    for (int i = 0; i < fonts; ++i)
        layout.before.push_back(Font(200, 0, 0x7FFF, 400));
    return layout;
}

inline std::string Narrow(const uint16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

inline std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

inline const uint16_t* P16(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// The whole workbook stream as the io stack now holds it.
inline Bytes StreamBytes(xls_file* wb) {
    const zuv_io* io = wb->book->io;
    Bytes out(io->get_size(io->ctx));
    ResultCode err = 0;
    if (!out.empty())
        io->read(io->ctx, out.data(), uint32_t(out.size()), 0, &err);
    return out;
}

} // namespace xlsbook
