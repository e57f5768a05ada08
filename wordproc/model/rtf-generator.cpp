/*
 * Turns formats and text into RTF in two stages. WriteParaFormat, WriteCharFormat and WriteText
 * put the body into the file straight away; WriteCharFormat also collects new fonts and colours in
 * m_fonts and m_colors and writes just their list positions. WriteHeader then builds the tables
 * from these lists and inserts them at the front. Init must therefore come first and WriteHeader
 * last and once: a font or colour met after it would be missing from the tables. Both format
 * writers build their words in m_scratch, so neither may call the other midway.
 */
#include "wordproc/model/rtf-generator.h"

#include <charconv>

#include "core/utf16.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/sttbf.h"

namespace {

void AppendNumber(std::string* out, long long value) {
    // A 64-bit number needs at most 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not looked at.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out->append(buffer, r.ptr);
}

void AppendWord(std::string* out, const char* word, long long value) {
    out->append(word);
    AppendNumber(out, value);
}

/// A font name as the table carries it: Windows-1252 bytes, without the bytes that would end
/// the entry or the table early for a reader (braces, backslash, ";", control bytes).
std::string TableFontName(const VString& name) {
    std::string out;
    const unsigned n = name.GetNumChars();
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t b =
            VString::ConvertCharUnicodeToWin(name.GetUCharAt(i), VString::kEncodeWindows1252);
        if (b < 0x20 || b == '\\' || b == '{' || b == '}' || b == ';')
            continue;
        out.push_back(char(b));
    }
    return out;
}

} // namespace

ResultCode DRTFGenerator::Init(VFile* file, IDataProvider* provider) {
    if (!file)
        return kErrBadArgument;
    m_file = file;
    m_provider = provider;
    m_colors.clear();
    m_fonts.clear();
    // Font 0 takes position 0, which \deff0 in the header names as the default. WriteCharFormat
    // relies on this when it leaves out \f for font 0.
    m_fonts.push_back(0);
    return file->Seek(0u);
}

ResultCode DRTFGenerator::WriteBytes(const char* bytes, unsigned count) {
    // WriteText passes empty runs when two special characters adjoin or one stands at an end of
    // the text.
    if (count == 0)
        return kResultOk;
    unsigned written = 0;
    OSTX_TRY(m_file->Write(count, bytes, &written));
    // A short write without an error code counts as a full disk, so a cut-off document is not
    // reported as written.
    return written == count ? kResultOk : kErrFileDiskFull;
}

ResultCode DRTFGenerator::Write(const std::string& bytes) {
    return WriteBytes(bytes.data(), unsigned(bytes.size()));
}

ResultCode DRTFGenerator::OpenGroup() {
    return WriteBytes("{", 1);
}

ResultCode DRTFGenerator::CloseGroup() {
    return WriteBytes("}", 1);
}

// Positions follow the order of first use. Those already written into the body stay right because
// nothing is removed or reordered until the next Init.
ResultCode DRTFGenerator::GetFontListIndex(unsigned fontIndex, unsigned* listIndex) {
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        if (UInt32Compare(m_fonts[i], fontIndex) == 0) {
            *listIndex = unsigned(i);
            return kResultOk;
        }
    }
    m_fonts.push_back(fontIndex);
    *listIndex = unsigned(m_fonts.size() - 1);
    return kResultOk;
}

ResultCode DRTFGenerator::GetColorListIndex(unsigned rgb, unsigned* listIndex) {
    for (size_t i = 0; i < m_colors.size(); ++i) {
        if (UInt32Compare(m_colors[i], rgb) == 0) {
            *listIndex = unsigned(i);
            return kResultOk;
        }
    }
    m_colors.push_back(rgb);
    *listIndex = unsigned(m_colors.size() - 1);
    return kResultOk;
}

void DRTFGenerator::CoreRGBToRTFColorTableEntry(unsigned rgb, std::string* out) {
    AppendWord(out, "\\red", (rgb >> 16) & 0xFF);
    AppendWord(out, "\\green", (rgb >> 8) & 0xFF);
    AppendWord(out, "\\blue", rgb & 0xFF);
    out->push_back(';');
}

ResultCode DRTFGenerator::WriteParaFormat(const DParaFormat& f) {
    std::string& s = m_scratch;
    // \pard sets the paragraph back to its defaults, so only values that differ from them have to
    // follow.
    s.assign("\\pard");
    switch (f.m_alignment) {
    case 1:
        s.append("\\qc");
        break;
    case 2:
        s.append("\\qr");
        break;
    case 3:
    case 4:
        s.append("\\qj");
        break;
    default:
        break;
    }
    // RTF's \li is the paragraph's left edge and \fi the first line's offset from it; the
    // format keeps a hanging first line apart from its left indent.
    const long long left = (long long)f.m_leftIndent + f.m_hangingIndent;
    // A left indent of 720 with a hanging indent of 360 gives \li1080 and \fi-360: the first line
    // starts at 720, the others at 1080. m_firstLineIndent counts only without a hanging indent.
    const long long first =
        f.m_hangingIndent != 0 ? -(long long)f.m_hangingIndent : (long long)f.m_firstLineIndent;
    const std::pair<const char*, long long> measures[] = {
        {"\\li", left},           {"\\ri", f.m_rightIndent},
        {"\\fi", first},          {"\\sb", f.m_spaceBefore},
        {"\\sa", f.m_spaceAfter},
    };
    for (const auto& [word, value] : measures)
        if (value != 0)
            AppendWord(&s, word, value);
    uint32_t line = 0;
    bool exact = false, atLeast = false;
    f.GetLineSpacing(&line, &exact, &atLeast);
    // 240 is taken as the default and not written. Any other value is followed by a flag: 0 for an
    // exact or minimum height, 1 otherwise.
    if (line != 240) {
        AppendWord(&s, "\\sl", line);
        s.append(exact || atLeast ? "\\simult0" : "\\simult1");
    }
    return Write(s);
}

ResultCode DRTFGenerator::WriteCharFormat(const DCharFormat& f) {
    std::string& s = m_scratch;
    // As with \pard, \plain resets first; size 24, colour 0, a white background and font 0 are
    // then left unsaid.
    s.assign("\\plain");
    if (f.m_bold)
        s.append("\\b");
    if (f.m_italic)
        s.append("\\i");
    if (f.m_underline != 0)
        AppendWord(&s, "\\ul", f.m_underline);
    if (f.m_size != 24)
        AppendWord(&s, "\\fs", f.m_size);
    if (f.m_verticalPosition == 2)
        s.append("\\dn");
    else if (f.m_verticalPosition == 1)
        s.append("\\up");
    if (f.m_caps)
        s.append("\\caps");
    if (f.m_smallCaps)
        s.append("\\scaps");
    if (f.m_strike)
        s.append("\\strike");
    if (f.m_doubleStrike)
        s.append("\\strikedl");
    unsigned index = 0;
    if (f.m_color != 0) {
        OSTX_TRY(GetColorListIndex(f.m_color, &index));
        // One is added because the colour table opens with an empty entry at position 0: the first
        // colour collected is \cf1.
        AppendWord(&s, "\\cf", index + 1);
    }
    const uint32_t background = f.GetSimpleTextBackground();
    if (background != 0xFFFFFF) {
        OSTX_TRY(GetColorListIndex(background, &index));
        AppendWord(&s, "\\cb", index + 1);
    }
    if (f.m_font != 0) {
        OSTX_TRY(GetFontListIndex(f.m_font, &index));
        AppendWord(&s, "\\f", index);
    }
    return Write(s);
}

// The word sits in its own group so that the brace ends it: a bare "\tab" before "le" would read
// as the word "\table". Control bytes without a case give an empty group and so vanish.
ResultCode DRTFGenerator::WriteControlChar(char c) {
    const char* word = "";
    switch (uint8_t(c)) {
    case 13:
    case 7:
    case 10:
        word = "\\par";
        break;
    case 9:
        word = "\\tab";
        break;
    case 11:
        word = "\\line";
        break;
    case 12:
        word = "\\page";
        break;
    case '\\':
        word = "\\\\";
        break;
    case '{':
        word = "\\startbrace";
        break;
    case '}':
        word = "\\endbrace";
        break;
    case 1:
    case 8:
    case 15:
    case 16:
    case 17:
    case 18:
    case 24:
    case 31:
        word = " ";
        break;
    default:
        break;
    }
    // The longest word, startbrace, leaves the group well inside a small buffer.
    char group[16];
    unsigned n = 0;
    group[n++] = '{';
    for (const char* p = word; *p != '\0' && n < sizeof group - 1; ++p)
        group[n++] = *p;
    group[n++] = '}';
    return WriteBytes(group, n);
}

ResultCode DRTFGenerator::WriteText(const char16_t* text, unsigned count) {
    // UTF-8 of the text; a surrogate pair is one 4-byte sequence, a lone half becomes "_".
    std::string utf8;
    utf8.reserve(count + 8);
    for (unsigned i = 0; i < count; ++i) {
        uint32_t cp = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < count && IsLowSurrogate(text[i + 1])) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the step after it passes
            // over the low half.
            cp = 0x10000 + ((uint32_t(text[i]) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        char bytes[4];
        const unsigned n = VString::EncodeUTF8Char(cp, bytes);
        utf8.append(bytes, n);
    }
    OSTX_TRY(OpenGroup());
    size_t runStart = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const uint8_t b = uint8_t(utf8[i]);
        // Bytes of multi-byte UTF-8 sequences are 0x80 or more, so none is mistaken for a special
        // character; the uint8_t cast keeps them from looking negative where char is signed. "a{b"
        // is written as "{a{\startbrace}b}".
        if (b >= 0x20 && b != '\\' && b != '{' && b != '}')
            continue;
        OSTX_TRY(WriteBytes(utf8.data() + runStart, unsigned(i - runStart)));
        OSTX_TRY(WriteControlChar(char(b)));
        runStart = i + 1;
    }
    OSTX_TRY(WriteBytes(utf8.data() + runStart, unsigned(utf8.size() - runStart)));
    return CloseGroup();
}

ResultCode DRTFGenerator::WriteText(const VString* text) {
    if (!text)
        return kErrBadArgument;
    std::u16string wide;
    const unsigned n = text->GetNumChars();
    wide.resize(n);
    for (unsigned i = 0; i < n; ++i)
        wide[i] = char16_t(text->GetUCharAt(i));
    return WriteText(wide.data(), n);
}

ResultCode DRTFGenerator::WriteHeader() {
    // The header is built whole first and inserted in front of the body exactly, so that no
    // font name, however long, can make it run into the body.
    std::string header("{\\rtf1\\ansi\\deff0{\\fonttbl");
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        wdSmallFFN font;
        // Without a provider the entry is still written, so that list positions and the table's \f
        // numbers agree.
        if (m_provider)
            OSTX_TRY(m_provider->GetFont(m_fonts[i], &font));
        header.append("{");
        AppendWord(&header, "\\f", (long long)i);
        header.append("\\fnil\\fcharset0\\fprq0 ");
        header.append(TableFontName(font.name));
        header.append(";}");
    }
    header.append("}{\\colortbl;");
    for (unsigned rgb : m_colors)
        CoreRGBToRTFColorTableEntry(rgb, &header);
    header.append("}");
    OSTX_TRY(m_file->Seek(0u));
    OSTX_TRY(m_file->Insert(header.data(), unsigned(header.size())));
    // Insert puts the header before the body; the last brace matches the one that opens the header
    // and must follow the final body byte.
    OSTX_TRY(m_file->Seek(VFile::kFromEnd, 0));
    return WriteBytes("}", 1);
}
