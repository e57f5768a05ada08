/*
 * Gathers the text of a CP range by walking the piece table and reading each piece's bytes from
 * the text object, and separately turns UTF-16 into UTF-8.
 */
#include "wordproc/store/document-text.h"

#include <algorithm>

#include "wordproc/store/piece-table.h"
#include "wordproc/store/text-object.h"

ResultCode ReadDocumentText(DPieceTable* pieces, DTextObject* text, unsigned cp, unsigned end,
                            std::u16string* out) {
    if (!pieces || !text || !out)
        return kErrBadArgument;
    while (cp < end) {
        unsigned start = 0;
        unsigned stop = 0;
        unsigned fc = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByCharacter(cp, &start, &stop, &fc, nullptr, &pcd));
        const bool wide = !DPieceTable::IsCompressed(pcd.fc);
        const unsigned width = wide ? 2 : 1;
        // The last piece is cut at the requested end, so a range may stop inside a piece.
        const unsigned upTo = std::min(stop, end);
        // The offset counts from the piece's start: in a wide piece starting at CP 100, CP 110
        // lies 20 bytes past fc, in a compressed one 10.
        OSTX_TRY(text->GetText(fc + (cp - start) * width, (upTo - cp) * width, wide, out));
        cp = upTo;
    }
    return kResultOk;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, written as four bytes. The extra step skips the second unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
