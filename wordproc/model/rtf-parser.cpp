#include "wordproc/model/rtf-parser.h"

#include <algorithm>
#include <cstring>

#include "core/vfile.h"

namespace {

struct Keyword {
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

ResultCode DRTFParser::SeekTo(unsigned position) {
    m_cursor = position;
    return kResultOk;
}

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
            if (state != State::kStart) {
                OSTX_TRY(PushBack());
                break;
            }
            state = State::kText;
        } else if (c == ' ') {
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
    if (percent)
        *percent = m_fileSize == 0 ? 100 : int(uint64_t(m_cursor) * 100 / m_fileSize);
    return kResultOk;
}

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

ResultCode DRTFParser::ParseColorTable() {
    uint32_t color = 0;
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
