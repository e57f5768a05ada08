// DRTFParser: reads the RTF subset that DRTFGenerator writes (RTF 1.x control words for
// paragraph and character formats, one font table, one colour table, text as raw UTF-8). It
// keeps no group stack: "{" and "}" are reported and change nothing, and "\plain" and "\pard"
// reset the formats. Every other control word (destinations, \u and \' escapes) is an unknown
// token that the paste ignores.
//
// ReadPlainText reads any RTF 1.x file as its text alone (for showing a file read-only): it
// keeps a bounded group stack, skips destination groups (tables, pictures, headers, field
// instructions, every "{\*" group) and decodes \' escapes in the document's code page and
// \u escapes with their \uc fallbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"

class VFile;

class DRTFParser {
public:
    /// 0 text, 1 unknown, 2..43 the keywords of kKeywords, in table order.
    enum RTFToken : uint32_t {
        kTokenText = 0,
        kTokenUnknown = 1,
        kTokenPar = 2,
        kTokenTab = 3,
        kTokenBackslash = 4,
        kTokenLine = 5,
        kTokenPage = 6,
        kTokenStartBrace = 7,
        kTokenEndBrace = 8,
        kTokenOpenGroup = 9,
        kTokenCloseGroup = 10,
        kTokenPlain = 11,
        kTokenBold = 12,
        kTokenItalic = 13,
        kTokenUnderline = 14,
        kTokenFont = 15,
        kTokenFontSize = 16,
        kTokenSubscript = 17,
        kTokenSuperscript = 18,
        kTokenNoSuperSub = 19,
        kTokenCaps = 20,
        kTokenSmallCaps = 21,
        kTokenStrike = 22,
        kTokenDoubleStrike = 23,
        kTokenColor = 24,
        kTokenBackground = 25,
        kTokenPard = 26,
        kTokenCenter = 27,
        kTokenLeft = 28,
        kTokenRight = 29,
        kTokenJustify = 30,
        kTokenLeftIndent = 31,
        kTokenRightIndent = 32,
        kTokenFirstIndent = 33,
        kTokenSpaceBefore = 34,
        kTokenSpaceAfter = 35,
        kTokenLineSpacing = 36,
        kTokenLineMultiple = 37,
        kTokenRtf = 38,
        kTokenFontTable = 39,
        kTokenColorTable = 40,
        kTokenRed = 41,
        kTokenGreen = 42,
        kTokenBlue = 43,
    };
    /// The colour table's automatic entry (the empty first entry of "\colortbl;").
    static constexpr uint32_t kAutoColor = 0x7FFF7FFF;

    /// The formats in force at the current point of the input during a paste.
    struct RTFState {
        DCharFormat characterFormat;
        DParaFormat paragraphFormat;
        /// The RTF left and first-line indents as given (\li, \fi); the paragraph format holds
        /// them the way the model does (a negative first line as a hanging indent).
        int32_t leftIndent = 0;
        int32_t firstIndent = 0;
    };

    /// One token: `text` holds a text token's bytes (UTF-8), `hasParameter` and `parameter` a
    /// keyword's number.
    struct Token {
        RTFToken kind = kTokenUnknown;
        std::string text;
        bool hasParameter = false;
        int32_t parameter = 0;
    };

    DRTFParser() = default;
    DRTFParser(const DRTFParser&) = delete;
    DRTFParser& operator=(const DRTFParser&) = delete;

    /// Keeps the file (open for reading, not owned), takes its size and seeks to its start.
    OSTX_NODISCARD ResultCode Init(VFile* file);
    /// The next token and the percentage of the file read after it. kErrFileEnd at the end of
    /// the file; the file's errors otherwise.
    OSTX_NODISCARD ResultCode GetNextToken(Token* token, int* percent);
    /// The next raw token's bytes; `isText` false for a control word or a brace.
    OSTX_NODISCARD ResultCode GetNextToken(std::string* bytes, bool* isText);
    /// Read a table after its keyword: names up to the table's closing brace, colours up to
    /// the "}" that ends the colour table (left to be read again).
    OSTX_NODISCARD ResultCode ParseFontTable();
    OSTX_NODISCARD ResultCode ParseColorTable();
    /// kErrIndexPastEnd for an index beyond the table (a font or colour reference that the
    /// document's tables do not hold, a font table without names).
    OSTX_NODISCARD ResultCode GetFontName(unsigned index, const std::string** name) const;
    OSTX_NODISCARD ResultCode GetRGBColor(unsigned index, uint32_t* rgb) const;
    unsigned GetNumFonts() const { return unsigned(m_fontNames.size()); }
    unsigned GetNumColors() const { return unsigned(m_colors.size()); }

    /// The whole file's text as UTF-8: paragraphs and line breaks end in "\n", tabs are "\t".
    /// Groups nested deeper than kMaxGroupDepth are counted but share their parent's state, so
    /// that hostile nesting costs no memory. The file's errors are passed on; the end of the
    /// file (also inside open groups) ends the text. kErrBadArgument without a file.
    OSTX_NODISCARD ResultCode ReadPlainText(std::string* text);
    static constexpr unsigned kMaxGroupDepth = 256;

    /// Classifies a raw control word: its keyword's token (kTokenUnknown when none matches)
    /// and its number.
    static void ClassifyControlWord(const std::string& bytes, Token* token);

private:
    OSTX_NODISCARD ResultCode ReadByte(uint8_t* byte);
    OSTX_NODISCARD ResultCode PushBack();
    OSTX_NODISCARD ResultCode Tell(unsigned* position) const;
    OSTX_NODISCARD ResultCode SeekTo(unsigned position);

    VFile* m_file = nullptr;
    unsigned m_fileSize = 0;
    std::vector<std::string> m_fontNames;
    std::vector<uint32_t> m_colors;
    // Bytes are read through a window of the file so that a token costs no call per byte.
    std::vector<uint8_t> m_window;
    unsigned m_windowStart = 0;
    unsigned m_windowUsed = 0;
    unsigned m_cursor = 0; ///< file position of the next byte
};
