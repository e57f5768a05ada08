// DRTFGenerator: writes copied text as a small, fixed subset of RTF 1.x (one font table, one
// colour table, and for every piece of text a group with its paragraph format, its character
// format and its text as raw UTF-8). The body is written first; the header, whose tables are
// known only then, is put in front of it in the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

class VFile;
class VString;
class IDataProvider;
class DCharFormat;
class DParaFormat;

class DRTFGenerator {
public:
    DRTFGenerator() = default;
    DRTFGenerator(const DRTFGenerator&) = delete;
    DRTFGenerator& operator=(const DRTFGenerator&) = delete;

    /// Keeps the file (open for reading and writing) and the provider (asked for font names),
    /// neither owned; seeks the file to 0 and makes font index 0 the first font.
    OSTX_NODISCARD ResultCode Init(VFile* file, IDataProvider* provider);
    OSTX_NODISCARD ResultCode OpenGroup();
    OSTX_NODISCARD ResultCode CloseGroup();
    OSTX_NODISCARD ResultCode WriteParaFormat(const DParaFormat& format);
    OSTX_NODISCARD ResultCode WriteCharFormat(const DCharFormat& format);
    /// The text as its own group; special characters become control words.
    OSTX_NODISCARD ResultCode WriteText(const VString* text);
    OSTX_NODISCARD ResultCode WriteText(const char16_t* text, unsigned count);
    OSTX_NODISCARD ResultCode WriteControlChar(char c);
    /// Puts the header in front of the body and closes the document.
    OSTX_NODISCARD ResultCode WriteHeader();

    /// Position of a value in its list, appended when new.
    OSTX_NODISCARD ResultCode GetFontListIndex(unsigned fontIndex, unsigned* listIndex);
    OSTX_NODISCARD ResultCode GetColorListIndex(unsigned rgb, unsigned* listIndex);
    /// "\red" R "\green" G "\blue" B ";" of 0x00RRGGBB, appended to `out`.
    static void CoreRGBToRTFColorTableEntry(unsigned rgb, std::string* out);
    /// 0 when equal, 1 when `a` is greater, -1 otherwise.
    static int UInt32Compare(const unsigned& a, const unsigned& b) {
        return a == b ? 0 : (a > b ? 1 : -1);
    }

private:
    OSTX_NODISCARD ResultCode Write(const std::string& bytes);
    OSTX_NODISCARD ResultCode WriteBytes(const char* bytes, unsigned count);

    VFile* m_file = nullptr;
    IDataProvider* m_provider = nullptr;
    std::vector<unsigned> m_colors;
    std::vector<unsigned> m_fonts;
    std::string m_scratch;
};
