// Comparing the text this program reads with what outside readers (Apache POI's WordExtractor,
// antiword) print: their outputs in a common form of words.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "wordproc/store/document-text.h"

namespace docpeers {

/// The blocks of a run over several files: "==> PATH <==" then that file's output.
inline std::map<std::string, std::string> ByFile(const std::string& out) {
    std::map<std::string, std::string> blocks;
    std::string* current = nullptr;
    size_t at = 0;
    while (at < out.size()) {
        size_t eol = out.find('\n', at);
        if (eol == std::string::npos)
            eol = out.size();
        const std::string line = out.substr(at, eol - at);
        if (line.rfind("==> ", 0) == 0 && line.size() > 8 &&
            line.compare(line.size() - 4, 4, " <==") == 0)
            current = &blocks[line.substr(4, line.size() - 8)];
        else if (current)
            current->append(out, at, eol + 1 - at);
        at = eol + 1;
    }
    return blocks;
}

/// Code points of UTF-8 text.
inline std::vector<uint32_t> Decode(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = s[i];
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

/// Whether a code point counts as a letter for the comparison (punctuation, symbols and the
/// private symbol range do not).
inline bool IsLetter(uint32_t c) {
    if (c < 0x80)
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x2BFF) &&
           !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xE000 && c <= 0xF8FF) &&
           !(c >= 0xFF00 && c <= 0xFF0F);
}

/// The comparison's normal form: the words in order, white space of any kind between them, and
/// tokens without a letter dropped: list numbers and bullets (which this program does not
/// print yet and the peers print in their own forms), table borders, lone digits and dashes.
inline std::string Words(std::string text) {
    // A no-break space separates words like any other.
    for (size_t at = 0; (at = text.find("\xC2\xA0", at)) != std::string::npos;)
        text.replace(at, 2, " ");
    std::string out;
    size_t at = 0;
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (at < text.size()) {
        while (at < text.size() && space(text[at]))
            ++at;
        size_t end = at;
        while (end < text.size() && !space(text[end]))
            ++end;
        if (end == at)
            break;
        const std::string token = text.substr(at, end - at);
        const auto cps = Decode(token);
        if (std::any_of(cps.begin(), cps.end(), IsLetter)) {
            if (!out.empty())
                out += ' ';
            out += token;
        }
        at = end;
    }
    return out;
}

/// POI's story text in the comparison's form: field codes (from a begin mark to its separator,
/// or to its end mark when it has none) are left out, as this program leaves them out; a
/// non-breaking hyphen is '-'; marks (tab, paragraph, cell, line, page, column) separate words;
/// other control characters (special characters, optional hyphens) are left out.
inline std::string PoiStory(const std::string& hex) {
    std::u16string text;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        text.push_back(char16_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
    std::u16string shown;
    std::vector<bool> inCode; // one entry per open field: still in its code
    for (char16_t c : text) {
        if (c == 0x13) {
            inCode.push_back(true);
            continue;
        }
        if (c == 0x14) {
            if (!inCode.empty())
                inCode.back() = false;
            continue;
        }
        if (c == 0x15) {
            if (!inCode.empty())
                inCode.pop_back();
            continue;
        }
        if (!inCode.empty() && inCode.back())
            continue;
        if (c == 0x1E) {
            c = u'-';
        } else if ((c >= 0x07 && c <= 0x0E) || c == 0xA0) {
            c = u' ';
        } else if (c < 0x20) {
            continue; // special characters and optional hyphens are not text
        }
        shown.push_back(c);
    }
    return Words(Utf16ToUtf8(shown));
}

/// antiword's text in the comparison's form: what follows its separator line (headers, footers
/// and notes) is left out, and so are its picture placeholders, its table borders, its note
/// references ("[1]", "[i]") and its lettered list labels.
inline std::string AntiwordText(const std::string& out) {
    std::string text = out;
    const size_t separator = text.find("\n-----------------------\n");
    if (separator != std::string::npos)
        text.resize(separator);
    else if (text.rfind("-----------------------\n", 0) == 0)
        text.clear();
    std::string cleaned;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lettered list label ("a) ") at the start of a line.
        if (i == 0 || text[i - 1] == '\n') {
            size_t j = i;
            while (j < text.size() && text[j] == ' ')
                ++j;
            if (j + 2 < text.size() && std::isalpha(uint8_t(text[j])) && text[j + 1] == ')' &&
                text[j + 2] == ' ') {
                i = j + 2;
                continue;
            }
        }
        if (text.compare(i, 5, "[pic]") == 0) {
            cleaned += ' ';
            i += 4;
            continue;
        }
        if (text[i] == '[') {
            size_t j = i + 1;
            while (j < text.size() && j - i <= 5 &&
                   (std::isdigit(uint8_t(text[j])) ||
                    std::string("ivxlc").find(text[j]) != std::string::npos))
                ++j;
            if (j > i + 1 && j < text.size() && text[j] == ']') {
                cleaned += ' ';
                i = j;
                continue;
            }
        }
        cleaned += text[i] == '|' ? ' ' : text[i];
    }
    return Words(cleaned);
}

/// Damaged files on which antiword reads memory it never wrote: its output differs from run to
/// run (about one run in ten here), so no comparison with it can hold.
inline bool AntiwordUnsteady(const std::string& corpusPath) {
    return corpusPath ==
           "poi/document/clusterfuzz-testcase-minimized-POIHWPFFuzzer-4951943183990784.doc";
}

} // namespace docpeers
