// Plain-text exports compared line by line with the text a document model reads: both sides in
// one normal form. Byte-order marks, soft hyphens and optional breaks dropped; paragraph marks,
// cell and row marks and line, page and column breaks end a line; non-breaking hyphens plain
// hyphens; tabs, non-breaking spaces and runs of blanks one blank; other control characters
// (pictures, references, placeholders) dropped; blank lines dropped. A line of the export may
// carry a list number or bullet before the text, which a model's story text does not hold: a
// line matches when the export's ends with ours.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

/// Code points of UTF-8 text.
inline std::u32string DecodeUtf8(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = utf8[i];
        unsigned n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (unsigned k = 1; k < n && i + k < utf8.size(); ++k)
            c = (c << 6) | (utf8[i + k] & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

/// The text's lines in the normal form.
inline std::vector<std::u32string> NormalLines(const std::u32string& text) {
    std::vector<std::u32string> lines;
    std::u32string line;
    bool blank = false;
    auto flush = [&] {
        while (!line.empty() && line.back() == U' ')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        line.clear();
        blank = false;
    };
    for (char32_t c : text) {
        if (c == 0xFEFF || c == 0xAD || c == 31)
            continue;
        if (c == U'\n' || c == 13 || c == 7 || c == 11 || c == 12) {
            flush();
            continue;
        }
        if (c == 30 || c == 0x2011)
            c = U'-';
        if (c == U'\t' || c == 0xA0 || c == U' ') {
            blank = !line.empty();
            continue;
        }
        if (c < 0x20)
            continue;
        if (blank)
            line.push_back(U' ');
        blank = false;
        line.push_back(c);
    }
    flush();
    return lines;
}

/// Whether the export's lines `theirs` are ours line by line, each ending with ours.
inline bool SameLines(const std::vector<std::u32string>& ours,
                      const std::vector<std::u32string>& theirs) {
    if (ours.size() != theirs.size())
        return false;
    for (size_t i = 0; i < ours.size(); ++i)
        if (theirs[i].size() < ours[i].size() ||
            theirs[i].compare(theirs[i].size() - ours[i].size(), ours[i].size(), ours[i]) != 0)
            return false;
    return true;
}

} // namespace testsupport
