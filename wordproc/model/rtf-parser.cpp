/*
 * Reads RTF in two separate ways over one buffered byte reader. In the token way, Init comes
 * first, GetNextToken cuts the bytes into text and control words, and ParseFontTable and
 * ParseColorTable take over inside their tables, whose entries are then looked up by position.
 * ReadPlainText uses neither tokens nor tables and decodes a whole document to UTF-8 in one pass.
 * Both move the same m_cursor, so a call to ReadPlainText loses the token reader's place. The end
 * of the file travels as kErrFileEnd, which the token way passes on and ReadPlainText takes as a
 * normal end.
 */
#include "wordproc/model/rtf-parser.h"

#include <algorithm>
#include <cstring>

#include "core/vfile.h"

namespace {

struct Keyword {
    // Spelled with its leading backslash, as GetNextToken delivers it; the braces have none.
    const char* word;
    DRTFParser::RTFToken token;
};

// Searched in this order; the first keyword of the same length and bytes wins.
constexpr Keyword kKeywords[] = {
    {"\\par", DRTFParser::kTokenPar},
    {"\\tab", DRTFParser::kTokenTab},
    {"\\\\", DRTFParser::kTokenBackslash},
    {"\\line", DRTFParser::kTokenLine},
    {"\\page", DRTFParser::kTokenPage},
    {"\\startbrace", DRTFParser::kTokenStartBrace},
    {"\\endbrace", DRTFParser::kTokenEndBrace},
    {"{", DRTFParser::kTokenOpenGroup},
    {"}", DRTFParser::kTokenCloseGroup},
    {"\\plain", DRTFParser::kTokenPlain},
    {"\\b", DRTFParser::kTokenBold},
    {"\\i", DRTFParser::kTokenItalic},
    {"\\ul", DRTFParser::kTokenUnderline},
    {"\\f", DRTFParser::kTokenFont},
    {"\\fs", DRTFParser::kTokenFontSize},
    {"\\dn", DRTFParser::kTokenSubscript},
    {"\\up", DRTFParser::kTokenSuperscript},
    {"\\nosupersub", DRTFParser::kTokenNoSuperSub},
    {"\\caps", DRTFParser::kTokenCaps},
    {"\\scaps", DRTFParser::kTokenSmallCaps},
    {"\\strike", DRTFParser::kTokenStrike},
    {"\\strikedl", DRTFParser::kTokenDoubleStrike},
    {"\\cf", DRTFParser::kTokenColor},
    {"\\cb", DRTFParser::kTokenBackground},
    {"\\pard", DRTFParser::kTokenPard},
    {"\\qc", DRTFParser::kTokenCenter},
    {"\\ql", DRTFParser::kTokenLeft},
    {"\\qr", DRTFParser::kTokenRight},
    {"\\qj", DRTFParser::kTokenJustify},
    {"\\li", DRTFParser::kTokenLeftIndent},
    {"\\ri", DRTFParser::kTokenRightIndent},
    {"\\fi", DRTFParser::kTokenFirstIndent},
    {"\\sb", DRTFParser::kTokenSpaceBefore},
    {"\\sa", DRTFParser::kTokenSpaceAfter},
    {"\\sl", DRTFParser::kTokenLineSpacing},
    {"\\simult", DRTFParser::kTokenLineMultiple},
    {"\\rtf", DRTFParser::kTokenRtf},
    {"\\fonttbl", DRTFParser::kTokenFontTable},
    {"\\colortbl", DRTFParser::kTokenColorTable},
    {"\\red", DRTFParser::kTokenRed},
    {"\\green", DRTFParser::kTokenGreen},
    {"\\blue", DRTFParser::kTokenBlue},
};
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 42);

constexpr unsigned kWindowSize = 4096;

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// The size is taken once, here, and ReadByte treats it as the end, so bytes added to the file
// later are not seen until Init runs again. The emptied window makes the first ReadByte load from
// the file.
ResultCode DRTFParser::Init(VFile* file) {
    if (!file)
        return kErrBadArgument;
    m_file = file;
    m_fontNames.clear();
    m_colors.clear();
    m_windowStart = m_windowUsed = m_cursor = 0;
    OSTX_TRY(file->GetFileSize(&m_fileSize));
    return file->Seek(0u);
}

// Serves bytes from a window over the file and reloads it, starting at m_cursor, whenever the
// cursor lies outside. PushBack, SeekTo and the \bin skip can therefore just set m_cursor, even to
// a place before the window.
ResultCode DRTFParser::ReadByte(uint8_t* byte) {
    if (m_cursor < m_windowStart || m_cursor >= m_windowStart + m_windowUsed) {
        if (m_cursor >= m_fileSize)
            return kErrFileEnd;
        if (m_window.empty())
            m_window.resize(kWindowSize);
        OSTX_TRY(m_file->Seek(m_cursor));
        const unsigned want = std::min<unsigned>(kWindowSize, m_fileSize - m_cursor);
        unsigned got = 0;
        const ResultCode rc = m_file->Read(want, m_window.data(), &got);
        // An end-of-file code that still brought bytes is no failure yet; only an empty read is
        // the end.
        if (rc != kResultOk && rc != kErrFileEnd)
            return rc;
        m_windowStart = m_cursor;
        m_windowUsed = got;
        if (got == 0)
            return kErrFileEnd;
    }
    *byte = m_window[m_cursor - m_windowStart];
    ++m_cursor;
    return kResultOk;
}

ResultCode DRTFParser::PushBack() {
    if (m_cursor == 0)
        return kErrFileEnd;
    --m_cursor;
    return kResultOk;
}

ResultCode DRTFParser::Tell(unsigned* position) const {
    *position = m_cursor;
    return kResultOk;
}

// The position is not checked; one past the end makes the next ReadByte answer kErrFileEnd.
ResultCode DRTFParser::SeekTo(unsigned position) {
    m_cursor = position;
    return kResultOk;
}

// A token ends either with the byte that completes it (a brace, a second backslash, the space
// after a control word) or before a byte that starts the next one, which is pushed back. "\fs24
// Hi;" yields "\fs24 ", "Hi" and ";". A brace leaves the state at kStart and so is reported as not
// text.
ResultCode DRTFParser::GetNextToken(std::string* bytes, bool* isText) {
    if (!m_file || !bytes || !isText)
        return kErrBadArgument;
    enum class State { kStart, kControl, kText } state = State::kStart;
    bytes->clear();
    for (;;) {
        uint8_t b = 0;
        const ResultCode rc = ReadByte(&b);
        if (rc == kErrFileEnd && !bytes->empty())
            break; // the last token of a file without a closing brace still counts
        OSTX_TRY(rc);
        const char c = char(b);
        if (c == '\\') {
            if (state == State::kStart) {
                state = State::kControl;
            } else if (state == State::kControl && *bytes == "\\") {
                bytes->push_back(c); // "\\" is one token
                break;
            } else {
                OSTX_TRY(PushBack());
                break;
            }
        } else if (c == '{' || c == '}') {
            if (state == State::kStart) {
                bytes->push_back(c);
                break;
            }
            OSTX_TRY(PushBack());
            break;
        } else if (c == ';') {
            // A semicolon opens a new text token, so "Arial;" splits into "Arial" and ";" and the
            // table parsers can see where an entry ends. ";;" gives two tokens.
            if (state != State::kStart) {
                OSTX_TRY(PushBack());
                break;
            }
            state = State::kText;
        } else if (c == ' ') {
            // The space stays in the token, where ClassifyControlWord cuts it off or stops at the
            // digits before it. The text that follows thus does not begin with it.
            if (state == State::kControl) {
                bytes->push_back(c);
                break;
            }
            state = State::kText;
        } else if (state == State::kStart) {
            state = State::kText;
        }
        bytes->push_back(c);
    }
    *isText = state == State::kText;
    return kResultOk;
}

// Splits "\fs24 " into the keyword "\fs" and the parameter 24. The keyword must match whole, so
// "\b" does not catch "\blue255". A word that is not in the table becomes kTokenUnknown and loses
// its number.
void DRTFParser::ClassifyControlWord(const std::string& bytes, Token* token) {
    token->kind = kTokenUnknown;
    token->hasParameter = false;
    token->parameter = 0;
    size_t keyEnd = 0;
    while (keyEnd < bytes.size() && bytes[keyEnd] != '\0' && !IsAsciiDigit(bytes[keyEnd]) &&
           bytes[keyEnd] != '-')
        ++keyEnd;
    // The space that delimits a control word is not part of its keyword.
    size_t keyLength = keyEnd;
    if (keyLength > 1 && bytes[keyLength - 1] == ' ')
        --keyLength;
    for (const Keyword& k : kKeywords) {
        if (std::strlen(k.word) == keyLength && bytes.compare(0, keyLength, k.word) == 0) {
            token->kind = k.token;
            break;
        }
    }
    if (token->kind == kTokenUnknown || keyEnd >= bytes.size())
        return;
    const char* first = bytes.data() + keyEnd;
    const char* last = bytes.data() + bytes.size();
    if (*first != '-' && !IsAsciiDigit(*first))
        return;
    // The running value stops at 2147483648, one above INT32_MAX, so that "-2147483648" keeps its
    // exact value while the same digits without a sign come down to 2147483647.
    int64_t value = 0;
    const bool negative = *first == '-';
    const char* p = negative ? first + 1 : first;
    // Saturates: a hostile number of many digits is clamped, never wrapped.
    for (; p < last && IsAsciiDigit(*p); ++p)
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t(INT32_MAX) + 1);
    if (p == (negative ? first + 1 : first))
        return; // a lone "-"
    value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
    token->hasParameter = true;
    token->parameter = int32_t(value);
}

ResultCode DRTFParser::GetNextToken(Token* token, int* percent) {
    if (!token)
        return kErrBadArgument;
    bool isText = false;
    std::string bytes;
    OSTX_TRY(GetNextToken(&bytes, &isText));
    if (isText) {
        token->kind = kTokenText;
        token->hasParameter = false;
        token->parameter = 0;
        token->text = std::move(bytes);
    } else {
        token->text.clear();
        ClassifyControlWord(bytes, token);
    }
    // The product is formed in 64 bits, as 32 bits would overflow once the cursor is past about 42
    // million bytes. Size 0 is answered apart to avoid a division by zero.
    if (percent)
        *percent = m_fileSize == 0 ? 100 : int(uint64_t(m_cursor) * 100 / m_fileSize);
    return kResultOk;
}

// To be called right after the \fonttbl token. The table's own brace is already open then, so
// depth 0 means directly inside it and the brace that brings depth to -1 closes the table. Names
// are stored in order of appearance; the number after \f is not used. A table that never closes
// ends in kErrFileEnd.
ResultCode DRTFParser::ParseFontTable() {
    int depth = 0;
    Token token;
    for (;;) {
        unsigned mark = 0;
        OSTX_TRY(Tell(&mark));
        OSTX_TRY(GetNextToken(&token, nullptr));
        if (token.kind == kTokenOpenGroup) {
            ++depth;
        } else if (token.kind == kTokenCloseGroup) {
            if (--depth < 0) {
                OSTX_TRY(SeekTo(mark)); // the caller reads the table's "}" again
                return kResultOk;
            }
        } else if (token.kind == kTokenText && token.text != ";") {
            m_fontNames.push_back(token.text);
        }
    }
}

// To be called right after the \colortbl token. ";\red255\green128\blue0;" gives two entries:
// kAutoColor for the empty one, then 0xFF8000.
ResultCode DRTFParser::ParseColorTable() {
    uint32_t color = 0;
    // Tells black, written as three zeros, from an entry without components; color is 0 in both
    // cases.
    bool seen = false;
    Token token;
    for (;;) {
        unsigned mark = 0;
        OSTX_TRY(Tell(&mark));
        OSTX_TRY(GetNextToken(&token, nullptr));
        const uint32_t n = token.hasParameter ? uint32_t(token.parameter) : 0;
        switch (token.kind) {
        case kTokenRed:
            color |= n << 16;
            seen = true;
            break;
        case kTokenGreen:
            color |= n << 8;
            seen = true;
            break;
        case kTokenBlue:
            color |= n;
            seen = true;
            break;
        case kTokenText:
            m_colors.push_back(token.text == ";" && !seen ? kAutoColor : color);
            color = 0;
            seen = false;
            break;
        case kTokenCloseGroup:
            return SeekTo(mark);
        default:
            break;
        }
    }
}

// The pointer leads into m_fontNames, so a later Init or ParseFontTable can leave it dangling. On
// failure *name is not touched.
ResultCode DRTFParser::GetFontName(unsigned index, const std::string** name) const {
    if (index >= m_fontNames.size())
        return kErrIndexPastEnd;
    *name = &m_fontNames[index];
    return kResultOk;
}

ResultCode DRTFParser::GetRGBColor(unsigned index, uint32_t* rgb) const {
    if (index >= m_colors.size())
        return kErrIndexPastEnd;
    *rgb = m_colors[index];
    return kResultOk;
}

// --- Plain text --------------------------------------------------------------------------------

namespace rtf_plain_text {

// Destinations whose text is not part of the document's body.
constexpr const char* kSkippedDestinations[] = {
    "fonttbl",
    "colortbl",
    "stylesheet",
    "info",
    "pict",
    "object",
    "header",
    "headerl",
    "headerr",
    "headerf",
    "footer",
    "footerl",
    "footerr",
    "footerf",
    "fldinst",
    "listtable",
    "listoverridetable",
    "rsidtbl",
    "generator",
    "xmlnstbl",
    "themedata",
    "colorschememapping",
    "datastore",
    "latentstyles",
    "pgdsctbl",
    "filetbl",
    "revtbl",
    "userprops",
    "nonshppict",
    "template",
    "private",
    "xe",
    "tc",
    "bkmkstart",
    "bkmkend",
    "pntext",
    "pntxta",
    "pntxtb",
    "listtext",
    "footnote",
    "annotation",
    "atnid",
    "atnauthor",
};

// Control words that stand for one character.
struct Symbol {
    // Without the leading backslash, unlike Keyword::word, because ReadPlainText collects only the
    // letters.
    const char* word;
    uint32_t ch;
};
constexpr Symbol kSymbols[] = {
    {"tab", '\t'},       {"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},
    {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
    {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},   {"zwj", 0x200D},
    {"zwnj", 0x200C},    {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
};

struct Group {
    uint8_t ucSkip = 1; // fallback characters after a \u
};

// Does not look for surrogates; Output::Put joins or replaces them first. 0x2014 becomes the bytes
// E2 80 94.
void AppendUtf8(uint32_t ch, std::string* out) {
    if (ch < 0x80) {
        out->push_back(char(ch));
    } else if (ch < 0x800) {
        out->push_back(char(0xC0 | (ch >> 6)));
        out->push_back(char(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out->push_back(char(0xE0 | (ch >> 12)));
        out->push_back(char(0x80 | ((ch >> 6) & 0x3F)));
        out->push_back(char(0x80 | (ch & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (ch >> 18)));
        out->push_back(char(0x80 | ((ch >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((ch >> 6) & 0x3F)));
        out->push_back(char(0x80 | (ch & 0x3F)));
    }
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsLetter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Text decoded so far, with the one UTF-16 high surrogate that may wait for its partner.
struct Output {
    std::string* text;
    uint32_t pendingHigh = 0;

    void Put(uint32_t ch) {
        if (pendingHigh != 0) {
            const uint32_t high = pendingHigh;
            pendingHigh = 0;
            if (ch >= 0xDC00 && ch <= 0xDFFF) {
                AppendUtf8(0x10000 + ((high - 0xD800) << 10) + (ch - 0xDC00), text);
                return;
            }
            AppendUtf8(0xFFFD, text); // a lone high surrogate
        }
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            pendingHigh = ch;
            return;
        }
        AppendUtf8(ch >= 0xDC00 && ch <= 0xDFFF ? 0xFFFD : ch, text);
    }
    // Needed once after the last character, or a high half at the very end would be lost.
    void Finish() {
        if (pendingHigh != 0)
            AppendUtf8(0xFFFD, text);
        pendingHigh = 0;
    }
};

uint32_t DecodeByte(uint8_t byte, unsigned codePage) {
    if (byte < 0x80)
        return byte;
    if (codePage == 10000)
        return VString::ConvertCharMacToUnicode(byte);
    if (codePage == 28591)
        return byte; // ISO 8859-1
    // Windows-1252 for the ANSI default and any code page this reader does not know.
    const uint16_t ch = VString::ConvertCharWinToUnicode(byte, VString::kEncodeWindows1252);
    // No byte from 0x80 up is an underscore in Windows-1252, so "_" is read as the converter's
    // sign for no character.
    return ch == '_' ? 0xFFFD : ch;
}

} // namespace rtf_plain_text

// Walks the document byte by byte and collects its visible text. Skipped destinations are still
// parsed, not jumped over, since only counting their braces shows where they end. Reading stops at
// the brace that closes the outermost group; a document cut short returns the text found so far as
// a success. Other read errors are returned and can leave a partial *text.
ResultCode DRTFParser::ReadPlainText(std::string* text) {
    using namespace rtf_plain_text;
    if (!m_file || !text)
        return kErrBadArgument;
    text->clear();
    m_cursor = 0;
    Output out{text};
    // Never empty: a pop needs more entries than depth, which is at least 1 there, so current()
    // has a top to return.
    std::vector<Group> groups(1);
    unsigned depth = 0; // may pass the stack's size: deeper groups share its top
    unsigned codePage = 1252;
    unsigned pendingSkip = 0; // \u fallback characters still to drop
    unsigned skipFrom = 0;    // the depth of the destination being skipped; 0: none

    auto current = [&]() -> Group& { return groups.back(); };
    auto skipping = [&] { return skipFrom != 0; };
    // An outer skipped destination keeps its mark, so the end of a nested one cannot end the skip
    // early.
    auto skipGroup = [&] {
        if (!skipping() && depth > 0)
            skipFrom = depth;
    };
    // One call counts as one fallback character, whether it comes from a plain byte, a \'hh escape
    // or a symbol word.
    auto emit = [&](uint32_t ch) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!skipping())
            out.Put(ch);
    };

    for (;;) {
        uint8_t b = 0;
        ResultCode rc = ReadByte(&b);
        if (rc == kErrFileEnd)
            break;
        OSTX_TRY(rc);
        if (b == '{') {
            pendingSkip = 0;
            ++depth;
            if (groups.size() < kMaxGroupDepth)
                groups.push_back(groups.back());
            continue;
        }
        if (b == '}') {
            pendingSkip = 0;
            if (depth == 0)
                break;
            // Past kMaxGroupDepth "{" no longer pushes, so the matching "}" must not pop. With a
            // limit of 3, depth 3 closes without a pop, while depth 2 finds three entries and pops
            // again.
            if (groups.size() > depth)
                groups.pop_back();
            if (depth == skipFrom)
                skipFrom = 0;
            if (--depth == 0)
                break; // the document's group is closed
            continue;
        }
        // Raw line breaks only fold the RTF source; the document's own breaks come as control
        // words.
        if (b == '\r' || b == '\n')
            continue;
        if (b != '\\') {
            emit(DecodeByte(b, codePage));
            continue;
        }
        uint8_t c = 0;
        rc = ReadByte(&c);
        if (rc == kErrFileEnd)
            break;
        OSTX_TRY(rc);
        if (c == '\'') {
            uint8_t h[2] = {0, 0};
            int value = 0;
            bool ok = true;
            for (uint8_t& digit : h) {
                rc = ReadByte(&digit);
                if (rc == kErrFileEnd) {
                    ok = false;
                    break;
                }
                OSTX_TRY(rc);
                const int v = HexValue(digit);
                if (v < 0) {
                    OSTX_TRY(PushBack()); // not an escape after all; read it as text
                    ok = false;
                    break;
                }
                // "\'e9" gives 14 * 16 + 9 = 233, which DecodeByte turns into U+00E9 under
                // Windows-1252.
                value = value * 16 + v;
            }
            if (ok)
                emit(DecodeByte(uint8_t(value), codePage));
            continue;
        }
        if (c == '*') {
            // "{\*\word ...}": a destination a reader that does not know it must skip.
            skipGroup();
            continue;
        }
        if (!IsLetter(c)) {
            switch (c) {
            case '\\':
            case '{':
            case '}':
                emit(c);
                break;
            case '~':
                emit(0x00A0);
                break;
            case '_':
                emit(0x2011);
                break;
            case '\r':
            case '\n':
                emit('\n'); // "\" at a line end is \par
                break;
            default:
                break; // \- (optional hyphen), \| and the like show nothing
            }
            continue;
        }
        // A control word: up to 32 letters, then an optional signed number of up to 10 digits,
        // then one optional space that belongs to it.
        std::string word(1, char(c));
        // Set when the file ends inside the word: c then holds an old byte and must be neither
        // tested nor pushed back, but the word itself still takes effect.
        bool ended = false;
        for (;;) {
            rc = ReadByte(&c);
            if (rc == kErrFileEnd) {
                ended = true;
                break;
            }
            OSTX_TRY(rc);
            if (!IsLetter(c))
                break;
            if (word.size() < 32)
                word.push_back(char(c)); // the rest of an overlong word is dropped
        }
        bool hasNumber = false;
        bool negative = false;
        int64_t number = 0;
        if (!ended && c == '-') {
            negative = true;
            rc = ReadByte(&c);
            if (rc == kErrFileEnd)
                ended = true;
            else
                OSTX_TRY(rc);
        }
        unsigned digits = 0;
        while (!ended && IsAsciiDigit(char(c))) {
            hasNumber = true;
            // Further digits are read but not added, which keeps number within ten digits and far
            // from overflowing 64 bits; the clamp below then brings it into 32.
            if (digits++ < 10)
                number = number * 10 + (c - '0');
            rc = ReadByte(&c);
            if (rc == kErrFileEnd) {
                ended = true;
                break;
            }
            OSTX_TRY(rc);
        }
        if (!ended && c != ' ')
            OSTX_TRY(PushBack());
        if (negative)
            number = -number;
        const int32_t n = int32_t(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));

        if (word == "u" && hasNumber) {
            // A signed 16-bit value; the fallback characters that follow are dropped.
            if (!skipping() && pendingSkip == 0)
                out.Put(uint32_t(uint16_t(int16_t(n))));
            pendingSkip = current().ucSkip;
            continue;
        }
        if (pendingSkip > 0) {
            --pendingSkip; // a control word counts as one fallback character
            continue;
        }
        if (word == "uc") {
            current().ucSkip = uint8_t(std::clamp(n, 0, 255));
        } else if (word == "ansicpg" && hasNumber && n > 0) {
            codePage = unsigned(n);
        } else if (word == "mac") {
            codePage = 10000;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" ||
                   word == "row") {
            emit('\n');
        } else if (word == "cell") {
            emit('\t');
        } else if (word == "bin" && hasNumber && n > 0) {
            // Binary data: skipped by its length, within the file.
            m_cursor = unsigned(std::min<uint64_t>(uint64_t(m_cursor) + uint64_t(n), m_fileSize));
        } else {
            // A word that is neither a symbol nor a listed destination has no effect, so other
            // formatting leaves no trace in the text.
            bool symbol = false;
            for (const Symbol& s : kSymbols) {
                if (word == s.word) {
                    emit(s.ch);
                    symbol = true;
                    break;
                }
            }
            if (!symbol) {
                for (const char* d : kSkippedDestinations) {
                    if (word == d) {
                        skipGroup();
                        break;
                    }
                }
            }
        }
    }
    out.Finish();
    return kResultOk;
}
