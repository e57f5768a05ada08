// VString: conversions, character stepping, case mapping, comparison and search of the engines'
// text type. Conversions are done here, from the code-page tables below; UTF-8 follows RFC 3629.
#include "core/vstring.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint16_t kSubstitute = 0x5F;      // '_': what a character the target cannot hold becomes
constexpr uint32_t kMaxBytes = 0xFFFFFFFDu; // text plus a two-byte terminator fits 32 bits

// Windows-1252 bytes 0x80..0xFF. The five bytes the code page leaves undefined read as '_'.
constexpr uint16_t kWin1252High[128] = {
    0x20AC, 0x005F, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x005F, 0x017D, 0x005F, 0x005F, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x005F, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Mac OS Roman bytes 0x80..0xFF (every byte is defined).
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

struct CaseRun {
    uint16_t first, last;
    int32_t delta;
    uint8_t step;
};

// Generated from the Unicode Character Database 15.0 (UnicodeData.txt, simple uppercase and
// lowercase mappings of the Basic Multilingual Plane). Each run maps first..last (every
// character, or every second one when step is 2) by adding delta.
constexpr CaseRun kUpperRuns[] = {
    {0x0061, 0x007A, -32, 1},    {0x00B5, 0x00B5, 743, 1},   {0x00E0, 0x00F6, -32, 1},
    {0x00F8, 0x00FE, -32, 1},    {0x00FF, 0x00FF, 121, 1},   {0x0101, 0x012F, -1, 2},
    {0x0131, 0x0131, -232, 1},   {0x0133, 0x0137, -1, 2},    {0x013A, 0x0148, -1, 2},
    {0x014B, 0x0177, -1, 2},     {0x017A, 0x017E, -1, 2},    {0x017F, 0x017F, -300, 1},
    {0x0180, 0x0180, 195, 1},    {0x0183, 0x0185, -1, 2},    {0x0188, 0x0188, -1, 1},
    {0x018C, 0x018C, -1, 1},     {0x0192, 0x0192, -1, 1},    {0x0195, 0x0195, 97, 1},
    {0x0199, 0x0199, -1, 1},     {0x019A, 0x019A, 163, 1},   {0x019E, 0x019E, 130, 1},
    {0x01A1, 0x01A5, -1, 2},     {0x01A8, 0x01A8, -1, 1},    {0x01AD, 0x01AD, -1, 1},
    {0x01B0, 0x01B0, -1, 1},     {0x01B4, 0x01B6, -1, 2},    {0x01B9, 0x01B9, -1, 1},
    {0x01BD, 0x01BD, -1, 1},     {0x01BF, 0x01BF, 56, 1},    {0x01C5, 0x01C5, -1, 1},
    {0x01C6, 0x01C6, -2, 1},     {0x01C8, 0x01C8, -1, 1},    {0x01C9, 0x01C9, -2, 1},
    {0x01CB, 0x01CB, -1, 1},     {0x01CC, 0x01CC, -2, 1},    {0x01CE, 0x01DC, -1, 2},
    {0x01DD, 0x01DD, -79, 1},    {0x01DF, 0x01EF, -1, 2},    {0x01F2, 0x01F2, -1, 1},
    {0x01F3, 0x01F3, -2, 1},     {0x01F5, 0x01F5, -1, 1},    {0x01F9, 0x021F, -1, 2},
    {0x0223, 0x0233, -1, 2},     {0x023C, 0x023C, -1, 1},    {0x023F, 0x0240, 10815, 1},
    {0x0242, 0x0242, -1, 1},     {0x0247, 0x024F, -1, 2},    {0x0250, 0x0250, 10783, 1},
    {0x0251, 0x0251, 10780, 1},  {0x0252, 0x0252, 10782, 1}, {0x0253, 0x0253, -210, 1},
    {0x0254, 0x0254, -206, 1},   {0x0256, 0x0257, -205, 1},  {0x0259, 0x0259, -202, 1},
    {0x025B, 0x025B, -203, 1},   {0x025C, 0x025C, 42319, 1}, {0x0260, 0x0260, -205, 1},
    {0x0261, 0x0261, 42315, 1},  {0x0263, 0x0263, -207, 1},  {0x0265, 0x0265, 42280, 1},
    {0x0266, 0x0266, 42308, 1},  {0x0268, 0x0268, -209, 1},  {0x0269, 0x0269, -211, 1},
    {0x026A, 0x026A, 42308, 1},  {0x026B, 0x026B, 10743, 1}, {0x026C, 0x026C, 42305, 1},
    {0x026F, 0x026F, -211, 1},   {0x0271, 0x0271, 10749, 1}, {0x0272, 0x0272, -213, 1},
    {0x0275, 0x0275, -214, 1},   {0x027D, 0x027D, 10727, 1}, {0x0280, 0x0280, -218, 1},
    {0x0282, 0x0282, 42307, 1},  {0x0283, 0x0283, -218, 1},  {0x0287, 0x0287, 42282, 1},
    {0x0288, 0x0288, -218, 1},   {0x0289, 0x0289, -69, 1},   {0x028A, 0x028B, -217, 1},
    {0x028C, 0x028C, -71, 1},    {0x0292, 0x0292, -219, 1},  {0x029D, 0x029D, 42261, 1},
    {0x029E, 0x029E, 42258, 1},  {0x0345, 0x0345, 84, 1},    {0x0371, 0x0373, -1, 2},
    {0x0377, 0x0377, -1, 1},     {0x037B, 0x037D, 130, 1},   {0x03AC, 0x03AC, -38, 1},
    {0x03AD, 0x03AF, -37, 1},    {0x03B1, 0x03C1, -32, 1},   {0x03C2, 0x03C2, -31, 1},
    {0x03C3, 0x03CB, -32, 1},    {0x03CC, 0x03CC, -64, 1},   {0x03CD, 0x03CE, -63, 1},
    {0x03D0, 0x03D0, -62, 1},    {0x03D1, 0x03D1, -57, 1},   {0x03D5, 0x03D5, -47, 1},
    {0x03D6, 0x03D6, -54, 1},    {0x03D7, 0x03D7, -8, 1},    {0x03D9, 0x03EF, -1, 2},
    {0x03F0, 0x03F0, -86, 1},    {0x03F1, 0x03F1, -80, 1},   {0x03F2, 0x03F2, 7, 1},
    {0x03F3, 0x03F3, -116, 1},   {0x03F5, 0x03F5, -96, 1},   {0x03F8, 0x03F8, -1, 1},
    {0x03FB, 0x03FB, -1, 1},     {0x0430, 0x044F, -32, 1},   {0x0450, 0x045F, -80, 1},
    {0x0461, 0x0481, -1, 2},     {0x048B, 0x04BF, -1, 2},    {0x04C2, 0x04CE, -1, 2},
    {0x04CF, 0x04CF, -15, 1},    {0x04D1, 0x052F, -1, 2},    {0x0561, 0x0586, -48, 1},
    {0x10D0, 0x10FA, 3008, 1},   {0x10FD, 0x10FF, 3008, 1},  {0x13F8, 0x13FD, -8, 1},
    {0x1C80, 0x1C80, -6254, 1},  {0x1C81, 0x1C81, -6253, 1}, {0x1C82, 0x1C82, -6244, 1},
    {0x1C83, 0x1C84, -6242, 1},  {0x1C85, 0x1C85, -6243, 1}, {0x1C86, 0x1C86, -6236, 1},
    {0x1C87, 0x1C87, -6181, 1},  {0x1C88, 0x1C88, 35266, 1}, {0x1D79, 0x1D79, 35332, 1},
    {0x1D7D, 0x1D7D, 3814, 1},   {0x1D8E, 0x1D8E, 35384, 1}, {0x1E01, 0x1E95, -1, 2},
    {0x1E9B, 0x1E9B, -59, 1},    {0x1EA1, 0x1EFF, -1, 2},    {0x1F00, 0x1F07, 8, 1},
    {0x1F10, 0x1F15, 8, 1},      {0x1F20, 0x1F27, 8, 1},     {0x1F30, 0x1F37, 8, 1},
    {0x1F40, 0x1F45, 8, 1},      {0x1F51, 0x1F57, 8, 2},     {0x1F60, 0x1F67, 8, 1},
    {0x1F70, 0x1F71, 74, 1},     {0x1F72, 0x1F75, 86, 1},    {0x1F76, 0x1F77, 100, 1},
    {0x1F78, 0x1F79, 128, 1},    {0x1F7A, 0x1F7B, 112, 1},   {0x1F7C, 0x1F7D, 126, 1},
    {0x1F80, 0x1F87, 8, 1},      {0x1F90, 0x1F97, 8, 1},     {0x1FA0, 0x1FA7, 8, 1},
    {0x1FB0, 0x1FB1, 8, 1},      {0x1FB3, 0x1FB3, 9, 1},     {0x1FBE, 0x1FBE, -7205, 1},
    {0x1FC3, 0x1FC3, 9, 1},      {0x1FD0, 0x1FD1, 8, 1},     {0x1FE0, 0x1FE1, 8, 1},
    {0x1FE5, 0x1FE5, 7, 1},      {0x1FF3, 0x1FF3, 9, 1},     {0x214E, 0x214E, -28, 1},
    {0x2170, 0x217F, -16, 1},    {0x2184, 0x2184, -1, 1},    {0x24D0, 0x24E9, -26, 1},
    {0x2C30, 0x2C5F, -48, 1},    {0x2C61, 0x2C61, -1, 1},    {0x2C65, 0x2C65, -10795, 1},
    {0x2C66, 0x2C66, -10792, 1}, {0x2C68, 0x2C6C, -1, 2},    {0x2C73, 0x2C73, -1, 1},
    {0x2C76, 0x2C76, -1, 1},     {0x2C81, 0x2CE3, -1, 2},    {0x2CEC, 0x2CEE, -1, 2},
    {0x2CF3, 0x2CF3, -1, 1},     {0x2D00, 0x2D25, -7264, 1}, {0x2D27, 0x2D27, -7264, 1},
    {0x2D2D, 0x2D2D, -7264, 1},  {0xA641, 0xA66D, -1, 2},    {0xA681, 0xA69B, -1, 2},
    {0xA723, 0xA72F, -1, 2},     {0xA733, 0xA76F, -1, 2},    {0xA77A, 0xA77C, -1, 2},
    {0xA77F, 0xA787, -1, 2},     {0xA78C, 0xA78C, -1, 1},    {0xA791, 0xA793, -1, 2},
    {0xA794, 0xA794, 48, 1},     {0xA797, 0xA7A9, -1, 2},    {0xA7B5, 0xA7C3, -1, 2},
    {0xA7C8, 0xA7CA, -1, 2},     {0xA7D1, 0xA7D1, -1, 1},    {0xA7D7, 0xA7D9, -1, 2},
    {0xA7F6, 0xA7F6, -1, 1},     {0xAB53, 0xAB53, -928, 1},  {0xAB70, 0xABBF, -38864, 1},
    {0xFF41, 0xFF5A, -32, 1},
};

constexpr CaseRun kLowerRuns[] = {
    {0x0041, 0x005A, 32, 1},     {0x00C0, 0x00D6, 32, 1},     {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2},      {0x0130, 0x0130, -199, 1},   {0x0132, 0x0136, 1, 2},
    {0x0139, 0x0147, 1, 2},      {0x014A, 0x0176, 1, 2},      {0x0178, 0x0178, -121, 1},
    {0x0179, 0x017D, 1, 2},      {0x0181, 0x0181, 210, 1},    {0x0182, 0x0184, 1, 2},
    {0x0186, 0x0186, 206, 1},    {0x0187, 0x0187, 1, 1},      {0x0189, 0x018A, 205, 1},
    {0x018B, 0x018B, 1, 1},      {0x018E, 0x018E, 79, 1},     {0x018F, 0x018F, 202, 1},
    {0x0190, 0x0190, 203, 1},    {0x0191, 0x0191, 1, 1},      {0x0193, 0x0193, 205, 1},
    {0x0194, 0x0194, 207, 1},    {0x0196, 0x0196, 211, 1},    {0x0197, 0x0197, 209, 1},
    {0x0198, 0x0198, 1, 1},      {0x019C, 0x019C, 211, 1},    {0x019D, 0x019D, 213, 1},
    {0x019F, 0x019F, 214, 1},    {0x01A0, 0x01A4, 1, 2},      {0x01A6, 0x01A6, 218, 1},
    {0x01A7, 0x01A7, 1, 1},      {0x01A9, 0x01A9, 218, 1},    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 218, 1},    {0x01AF, 0x01AF, 1, 1},      {0x01B1, 0x01B2, 217, 1},
    {0x01B3, 0x01B5, 1, 2},      {0x01B7, 0x01B7, 219, 1},    {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1},      {0x01C4, 0x01C4, 2, 1},      {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 2, 1},      {0x01C8, 0x01C8, 1, 1},      {0x01CA, 0x01CA, 2, 1},
    {0x01CB, 0x01DB, 1, 2},      {0x01DE, 0x01EE, 1, 2},      {0x01F1, 0x01F1, 2, 1},
    {0x01F2, 0x01F4, 1, 2},      {0x01F6, 0x01F6, -97, 1},    {0x01F7, 0x01F7, -56, 1},
    {0x01F8, 0x021E, 1, 2},      {0x0220, 0x0220, -130, 1},   {0x0222, 0x0232, 1, 2},
    {0x023A, 0x023A, 10795, 1},  {0x023B, 0x023B, 1, 1},      {0x023D, 0x023D, -163, 1},
    {0x023E, 0x023E, 10792, 1},  {0x0241, 0x0241, 1, 1},      {0x0243, 0x0243, -195, 1},
    {0x0244, 0x0244, 69, 1},     {0x0245, 0x0245, 71, 1},     {0x0246, 0x024E, 1, 2},
    {0x0370, 0x0372, 1, 2},      {0x0376, 0x0376, 1, 1},      {0x037F, 0x037F, 116, 1},
    {0x0386, 0x0386, 38, 1},     {0x0388, 0x038A, 37, 1},     {0x038C, 0x038C, 64, 1},
    {0x038E, 0x038F, 63, 1},     {0x0391, 0x03A1, 32, 1},     {0x03A3, 0x03AB, 32, 1},
    {0x03CF, 0x03CF, 8, 1},      {0x03D8, 0x03EE, 1, 2},      {0x03F4, 0x03F4, -60, 1},
    {0x03F7, 0x03F7, 1, 1},      {0x03F9, 0x03F9, -7, 1},     {0x03FA, 0x03FA, 1, 1},
    {0x03FD, 0x03FF, -130, 1},   {0x0400, 0x040F, 80, 1},     {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0480, 1, 2},      {0x048A, 0x04BE, 1, 2},      {0x04C0, 0x04C0, 15, 1},
    {0x04C1, 0x04CD, 1, 2},      {0x04D0, 0x052E, 1, 2},      {0x0531, 0x0556, 48, 1},
    {0x10A0, 0x10C5, 7264, 1},   {0x10C7, 0x10C7, 7264, 1},   {0x10CD, 0x10CD, 7264, 1},
    {0x13A0, 0x13EF, 38864, 1},  {0x13F0, 0x13F5, 8, 1},      {0x1C90, 0x1CBA, -3008, 1},
    {0x1CBD, 0x1CBF, -3008, 1},  {0x1E00, 0x1E94, 1, 2},      {0x1E9E, 0x1E9E, -7615, 1},
    {0x1EA0, 0x1EFE, 1, 2},      {0x1F08, 0x1F0F, -8, 1},     {0x1F18, 0x1F1D, -8, 1},
    {0x1F28, 0x1F2F, -8, 1},     {0x1F38, 0x1F3F, -8, 1},     {0x1F48, 0x1F4D, -8, 1},
    {0x1F59, 0x1F5F, -8, 2},     {0x1F68, 0x1F6F, -8, 1},     {0x1F88, 0x1F8F, -8, 1},
    {0x1F98, 0x1F9F, -8, 1},     {0x1FA8, 0x1FAF, -8, 1},     {0x1FB8, 0x1FB9, -8, 1},
    {0x1FBA, 0x1FBB, -74, 1},    {0x1FBC, 0x1FBC, -9, 1},     {0x1FC8, 0x1FCB, -86, 1},
    {0x1FCC, 0x1FCC, -9, 1},     {0x1FD8, 0x1FD9, -8, 1},     {0x1FDA, 0x1FDB, -100, 1},
    {0x1FE8, 0x1FE9, -8, 1},     {0x1FEA, 0x1FEB, -112, 1},   {0x1FEC, 0x1FEC, -7, 1},
    {0x1FF8, 0x1FF9, -128, 1},   {0x1FFA, 0x1FFB, -126, 1},   {0x1FFC, 0x1FFC, -9, 1},
    {0x2126, 0x2126, -7517, 1},  {0x212A, 0x212A, -8383, 1},  {0x212B, 0x212B, -8262, 1},
    {0x2132, 0x2132, 28, 1},     {0x2160, 0x216F, 16, 1},     {0x2183, 0x2183, 1, 1},
    {0x24B6, 0x24CF, 26, 1},     {0x2C00, 0x2C2F, 48, 1},     {0x2C60, 0x2C60, 1, 1},
    {0x2C62, 0x2C62, -10743, 1}, {0x2C63, 0x2C63, -3814, 1},  {0x2C64, 0x2C64, -10727, 1},
    {0x2C67, 0x2C6B, 1, 2},      {0x2C6D, 0x2C6D, -10780, 1}, {0x2C6E, 0x2C6E, -10749, 1},
    {0x2C6F, 0x2C6F, -10783, 1}, {0x2C70, 0x2C70, -10782, 1}, {0x2C72, 0x2C72, 1, 1},
    {0x2C75, 0x2C75, 1, 1},      {0x2C7E, 0x2C7F, -10815, 1}, {0x2C80, 0x2CE2, 1, 2},
    {0x2CEB, 0x2CED, 1, 2},      {0x2CF2, 0x2CF2, 1, 1},      {0xA640, 0xA66C, 1, 2},
    {0xA680, 0xA69A, 1, 2},      {0xA722, 0xA72E, 1, 2},      {0xA732, 0xA76E, 1, 2},
    {0xA779, 0xA77B, 1, 2},      {0xA77D, 0xA77D, -35332, 1}, {0xA77E, 0xA786, 1, 2},
    {0xA78B, 0xA78B, 1, 1},      {0xA78D, 0xA78D, -42280, 1}, {0xA790, 0xA792, 1, 2},
    {0xA796, 0xA7A8, 1, 2},      {0xA7AA, 0xA7AA, -42308, 1}, {0xA7AB, 0xA7AB, -42319, 1},
    {0xA7AC, 0xA7AC, -42315, 1}, {0xA7AD, 0xA7AD, -42305, 1}, {0xA7AE, 0xA7AE, -42308, 1},
    {0xA7B0, 0xA7B0, -42258, 1}, {0xA7B1, 0xA7B1, -42282, 1}, {0xA7B2, 0xA7B2, -42261, 1},
    {0xA7B3, 0xA7B3, 928, 1},    {0xA7B4, 0xA7C2, 1, 2},      {0xA7C4, 0xA7C4, -48, 1},
    {0xA7C5, 0xA7C5, -42307, 1}, {0xA7C6, 0xA7C6, -35384, 1}, {0xA7C7, 0xA7C9, 1, 2},
    {0xA7D0, 0xA7D0, 1, 1},      {0xA7D6, 0xA7D8, 1, 2},      {0xA7F5, 0xA7F5, 1, 1},
    {0xFF21, 0xFF3A, 32, 1},
};

uint16_t MapCase(const CaseRun* runs, size_t count, uint16_t ch) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (runs[mid].last < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == count || ch < runs[lo].first)
        return ch;
    const CaseRun& r = runs[lo];
    if (r.step == 2 && ((ch - r.first) & 1) != 0)
        return ch;
    return static_cast<uint16_t>(ch + r.delta);
}

bool IsHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool IsSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}
bool IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 sequence (RFC 3629); 0 when the bytes at p are not one.
unsigned DecodeUTF8Strict(const uint8_t* p, size_t available, uint32_t* cp) {
    if (available == 0)
        return 0;
    uint8_t b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    unsigned len;
    uint32_t value;
    uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong below U+0800
        else if (b0 == 0xED)
            hi = 0x9F; // encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong below U+10000
        else if (b0 == 0xF4)
            hi = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    if (available < len || p[1] < lo || p[1] > hi)
        return 0;
    for (unsigned i = 1; i < len; ++i) {
        if (!IsContinuation(p[i]))
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    *cp = value;
    return len;
}

bool IsDBCSLead(uint8_t b, VString::EncodeType e) {
    switch (e) {
    case VString::kEncodeCP932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case VString::kEncodeCP936:
    case VString::kEncodeCP950:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

bool IsDBCS(VString::EncodeType e) {
    return e == VString::kEncodeCP932 || e == VString::kEncodeCP936 || e == VString::kEncodeCP950;
}

// Bytes of the narrow character at p and the UTF-16 units it stands for. UTF-8 never fails (a
// bad byte is one '_'); the code pages follow their lead bytes (a lead without its trail byte
// is one character); tags without an encoding of their own (8..10) step only over ASCII.
// 0 when the text cannot be stepped.
unsigned StepNarrow(const uint8_t* p, size_t available, VString::EncodeType e, unsigned* units) {
    *units = 1;
    if (available == 0)
        return 0;
    if (e == VString::kEncodeUTF8) {
        uint32_t cp;
        unsigned len = DecodeUTF8Strict(p, available, &cp);
        if (len == 0)
            return 1;
        if (cp > 0xFFFF)
            *units = 2;
        return len;
    }
    if (IsDBCS(e))
        return (IsDBCSLead(p[0], e) && available >= 2) ? 2 : 1;
    if (VString::IsMultiByteEncoding(e))
        return p[0] < 0x80 ? 1 : 0;
    return 1;
}

// Marks a value that stands for bytes, not a character: it never folds and never equals a
// Unicode value.
constexpr uint32_t kOpaque = 0x80000000u;

// The character at p of narrow text as a comparable value: a Unicode code point for the
// encodings that define one, an opaque value otherwise. Answers the bytes taken (at least 1
// while bytes remain).
unsigned NextNarrowValue(const uint8_t* p, size_t available, VString::EncodeType e,
                         uint32_t* value) {
    uint8_t b = p[0];
    switch (e) {
    case VString::kEncodeWindows1252:
    case VString::kEncodeWindows1252Suits:
        *value = VString::ConvertCharWinToUnicode(b, e);
        if (*value == kSubstitute && b != kSubstitute)
            *value = kOpaque | b;
        return 1;
    case VString::kEncodeMacRoman:
        *value = VString::ConvertCharMacToUnicode(b);
        return 1;
    case VString::kEncodeUTF8: {
        unsigned len = DecodeUTF8Strict(p, available, value);
        if (len == 0) {
            *value = kOpaque | b;
            return 1;
        }
        return len;
    }
    default:
        if (IsDBCS(e) && IsDBCSLead(b, e) && available >= 2) {
            *value = kOpaque | (uint32_t(b) << 8) | p[1];
            return 2;
        }
        *value = b < 0x80 ? b : (kOpaque | b);
        return 1;
    }
}

uint32_t FoldValue(uint32_t v) {
    if (v <= 0xFFFF && !IsSurrogate(v))
        return VString::FoldUnit(static_cast<uint16_t>(v));
    return v;
}

uint16_t ReadUnit(const char* p, VString::EncodeType e) {
    auto* b = reinterpret_cast<const uint8_t*>(p);
    return e == VString::kEncodeUTF16BE ? uint16_t((b[0] << 8) | b[1])
                                        : uint16_t(b[0] | (b[1] << 8));
}

void WriteUnit(char* p, uint16_t u, VString::EncodeType e) {
    if (e == VString::kEncodeUTF16BE) {
        p[0] = char(u >> 8);
        p[1] = char(u & 0xFF);
    } else {
        p[0] = char(u & 0xFF);
        p[1] = char(u >> 8);
    }
}

int Sign(long v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Orders two UTF-16 texts given as bytes in their byte orders.
int CompareUnits(const char* a, size_t aUnits, VString::EncodeType ae, const char* b, size_t bUnits,
                 VString::EncodeType be, bool matchCase) {
    size_t n = aUnits < bUnits ? aUnits : bUnits;
    for (size_t i = 0; i < n; ++i) {
        uint16_t x = ReadUnit(a + 2 * i, ae), y = ReadUnit(b + 2 * i, be);
        if (!matchCase) {
            x = VString::FoldUnit(x);
            y = VString::FoldUnit(y);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    return aUnits == bUnits ? 0 : (aUnits < bUnits ? -1 : 1);
}

bool UnitsMatchAt(const char* text, const char* pattern, size_t patUnits, VString::EncodeType e,
                  bool matchCase) {
    if (matchCase)
        return std::memcmp(text, pattern, 2 * patUnits) == 0;
    for (size_t i = 0; i < patUnits; ++i)
        if (VString::FoldUnit(ReadUnit(text + 2 * i, e)) !=
            VString::FoldUnit(ReadUnit(pattern + 2 * i, e)))
            return false;
    return true;
}

// Unit offset of the first occurrence, or kNotFound. Both texts in byte order e.
unsigned FindUnits(const char* text, size_t units, const char* pattern, size_t patUnits,
                   VString::EncodeType e, bool matchCase) {
    if (patUnits == 0 || patUnits > units)
        return VString::kNotFound;
    for (size_t i = 0; i + patUnits <= units; ++i)
        if (UnitsMatchAt(text + 2 * i, pattern, patUnits, e, matchCase))
            return static_cast<unsigned>(i);
    return VString::kNotFound;
}

bool NarrowMatchAt(const uint8_t* text, size_t avail, const uint8_t* pat, size_t patBytes,
                   VString::EncodeType e, bool matchCase) {
    if (matchCase)
        return avail >= patBytes && std::memcmp(text, pat, patBytes) == 0;
    size_t t = 0, p = 0;
    while (p < patBytes) {
        if (t >= avail)
            return false;
        uint32_t x, y;
        t += NextNarrowValue(text + t, avail - t, e, &x);
        p += NextNarrowValue(pat + p, patBytes - p, e, &y);
        if (FoldValue(x) != FoldValue(y))
            return false;
    }
    return true;
}

// Byte offset of the first occurrence starting at a character boundary, or kNotFound.
unsigned FindNarrow(const char* text, size_t bytes, const char* pattern, size_t patBytes,
                    VString::EncodeType e, bool matchCase) {
    if (patBytes == 0 || !text || !pattern)
        return VString::kNotFound;
    auto* t = reinterpret_cast<const uint8_t*>(text);
    auto* p = reinterpret_cast<const uint8_t*>(pattern);
    size_t off = 0;
    while (off < bytes) {
        if (NarrowMatchAt(t + off, bytes - off, p, patBytes, e, matchCase))
            return static_cast<unsigned>(off);
        unsigned units;
        unsigned len = StepNarrow(t + off, bytes - off, e, &units);
        off += len ? len : 1;
    }
    return VString::kNotFound;
}

// Writes the UTF-8 form of a code point at dst, exactly its length (EncodeUTF8Char fills all
// four bytes of its output).
unsigned PutUTF8(char* dst, uint32_t cp) {
    char seq[4];
    unsigned n = VString::EncodeUTF8Char(cp, seq);
    std::memcpy(dst, seq, n);
    return n;
}

// Decodes text of a convertible encoding into native UTF-16 units (malloc'd; *units set).
ResultCode DecodeToUnits(const char* text, size_t bytes, VString::EncodeType e, uint16_t** out,
                         size_t* units) {
    size_t cap = VString::IsWideEncoding(e) ? bytes / 2 : bytes; // never more units than bytes
    auto* u = static_cast<uint16_t*>(std::malloc((cap ? cap : 1) * sizeof(uint16_t)));
    if (!u)
        return kErrStringNoMemory;
    auto* b = reinterpret_cast<const uint8_t*>(text);
    size_t n = 0;
    switch (e) {
    case VString::kEncodeUTF16LE:
    case VString::kEncodeUTF16BE:
        for (size_t i = 0; i + 1 < bytes; i += 2)
            u[n++] = ReadUnit(text + i, e);
        break;
    case VString::kEncodeWindows1252:
    case VString::kEncodeWindows1252Suits:
        for (size_t i = 0; i < bytes; ++i)
            u[n++] = VString::ConvertCharWinToUnicode(b[i], e);
        break;
    case VString::kEncodeMacRoman:
        for (size_t i = 0; i < bytes; ++i)
            u[n++] = VString::ConvertCharMacToUnicode(b[i]);
        break;
    case VString::kEncodeUTF8:
        for (size_t i = 0; i < bytes;) {
            uint32_t cp;
            unsigned len = DecodeUTF8Strict(b + i, bytes - i, &cp);
            if (len == 0) {
                u[n++] = kSubstitute;
                ++i;
                continue;
            }
            i += len;
            if (cp > 0xFFFF) { // a four-byte sequence: two units, never more than its bytes
                cp -= 0x10000;
                u[n++] = uint16_t(0xD800 + (cp >> 10));
                u[n++] = uint16_t(0xDC00 + (cp & 0x3FF));
            } else {
                u[n++] = uint16_t(cp);
            }
        }
        break;
    default:
        std::free(u);
        return kErrStringNoConversion;
    }
    *out = u;
    *units = n;
    return kResultOk;
}

// Encodes native UTF-16 units into a convertible encoding: a malloc'd, zero-terminated buffer,
// its byte count and its character count. A character the target cannot hold is one '_' (a
// surrogate pair being one character), and a lone surrogate is '_' in every narrow target.
ResultCode EncodeFromUnits(const uint16_t* u, size_t n, VString::EncodeType e, char** out,
                           size_t* bytesOut, unsigned* charsOut) {
    bool wide = VString::IsWideEncoding(e);
    size_t need = 0;
    for (size_t i = 0; i < n; ++i) {
        bool pair = i + 1 < n && IsHighSurrogate(u[i]) && IsLowSurrogate(u[i + 1]);
        if (wide)
            need += 2;
        else if (e == VString::kEncodeUTF8)
            need += pair ? 4 : (u[i] < 0x80 ? 1 : u[i] < 0x800 ? 2 : IsSurrogate(u[i]) ? 1 : 3);
        else
            need += 1;
        if (pair) {
            if (wide)
                need += 2;
            ++i;
        }
    }
    if (need > kMaxBytes)
        return kErrStringNoMemory;
    size_t term = wide ? 2 : 1;
    char* buf = static_cast<char*>(std::calloc(need + term, 1));
    if (!buf)
        return kErrStringNoMemory;
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        bool pair = i + 1 < n && IsHighSurrogate(u[i]) && IsLowSurrogate(u[i + 1]);
        switch (e) {
        case VString::kEncodeUTF16LE:
        case VString::kEncodeUTF16BE:
            WriteUnit(buf + pos, u[i], e);
            pos += 2;
            break;
        case VString::kEncodeUTF8: {
            uint32_t cp = u[i];
            if (pair)
                cp = 0x10000 + ((uint32_t(u[i] - 0xD800) << 10) | (u[i + 1] - 0xDC00));
            pos += PutUTF8(buf + pos, cp);
            if (pair)
                ++i;
            break;
        }
        case VString::kEncodeWindows1252:
        case VString::kEncodeWindows1252Suits:
        case VString::kEncodeMacRoman: {
            uint8_t byte = pair ? uint8_t(kSubstitute)
                           : e == VString::kEncodeMacRoman
                               ? VString::ConvertCharUnicodeToMac(u[i])
                               : VString::ConvertCharUnicodeToWin(u[i], e);
            buf[pos++] = char(byte);
            if (pair)
                ++i;
            break;
        }
        default:
            std::free(buf);
            return kErrStringNoConversion;
        }
    }
    *out = buf;
    *bytesOut = pos;
    // UTF-8 and UTF-16 are counted in UTF-16 units (lone surrogates became one '_' each).
    *charsOut = static_cast<unsigned>(VString::IsSingleByteEncoding(e) ? pos : n);
    return kResultOk;
}

bool IsConvertible(VString::EncodeType e) {
    return e == VString::kEncodeUTF16LE || e == VString::kEncodeUTF16BE ||
           e == VString::kEncodeWindows1252 || e == VString::kEncodeMacRoman ||
           e == VString::kEncodeUTF8 || e == VString::kEncodeWindows1252Suits;
}

} // namespace

// ---- construction and storage ----

VString::VString() {
    ConstructCoreMembers();
}

VString::~VString() {
    FreeBuffer();
}

VString::VString(const VString& other) {
    ConstructCoreMembers();
    m_inputEncoding = other.m_inputEncoding;
    Copy(other);
}

VString& VString::operator=(const VString& other) {
    if (this != &other) {
        m_inputEncoding = other.m_inputEncoding;
        Copy(other);
    }
    return *this;
}

VString::VString(VString&& other) noexcept {
    ConstructCoreMembers();
    *this = std::move(other);
}

VString& VString::operator=(VString&& other) noexcept {
    if (this == &other)
        return *this;
    FreeBuffer();
    m_buffer = other.m_buffer;
    m_bytes = other.m_bytes;
    m_encoding = other.m_encoding;
    m_inputEncoding = other.m_inputEncoding;
    m_chars = other.m_chars;
    m_seekIndex = other.m_seekIndex;
    m_seekOffset = other.m_seekOffset;
    other.m_buffer = nullptr;
    other.m_bytes = 0;
    other.m_chars = 0;
    other.m_seekIndex = other.m_seekOffset = 0;
    return *this;
}

void VString::ConstructCoreMembers() {
    m_buffer = nullptr;
    m_bytes = 0;
    m_encoding = kEncodeNone;
    m_inputEncoding = kEncodeNone;
    m_zero = 0;
    m_chars = kUncounted;
    m_seekIndex = 0;
    m_seekOffset = 0;
}

void VString::FreeBuffer() {
    std::free(m_buffer);
    m_buffer = nullptr;
}

void VString::Clear() {
    FreeBuffer();
    m_bytes = 0;
    m_chars = 0;
    m_seekIndex = m_seekOffset = 0;
}

void VString::Adopt(char* buffer, unsigned bytes, EncodeType encoding, unsigned chars) {
    FreeBuffer();
    m_buffer = buffer;
    m_bytes = bytes;
    m_encoding = encoding;
    m_chars = chars;
    m_seekIndex = m_seekOffset = 0;
}

void VString::SetInputEncoding(EncodeType encoding) {
    m_inputEncoding = encoding;
}

// ---- setting and copying ----

ResultCode VString::SetString(const char* text, unsigned bytes, EncodeType encoding) {
    EncodeType e = Resolve(encoding);
    if (IsWideEncoding(e))
        return kErrStringWrongKind;
    if (IsValidEncoding(encoding))
        m_inputEncoding = encoding;
    if (!text) {
        Clear();
        m_encoding = e;
        return kResultOk;
    }
    size_t n = bytes == kUncounted ? std::strlen(text) : bytes;
    if (n > kMaxBytes)
        return kErrStringNoMemory;
    char* buf = nullptr;
    if (n > 0) {
        buf = static_cast<char*>(std::malloc(n + 1));
        if (!buf)
            return kErrStringNoMemory;
        std::memcpy(buf, text, n);
        buf[n] = 0;
    }
    unsigned chars = (n == 0 || IsSingleByteEncoding(e)) ? unsigned(n) : kUncounted;
    Adopt(buf, unsigned(n), e, chars);
    return kResultOk;
}

ResultCode VString::SetString(const uint16_t* text, unsigned units, EncodeType encoding) {
    EncodeType e = Resolve(encoding);
    if (!IsWideEncoding(e))
        return kErrStringWrongKind;
    if (IsValidEncoding(encoding))
        m_inputEncoding = encoding;
    if (!text) {
        Clear();
        m_encoding = e;
        return kResultOk;
    }
    size_t n = units == kUncounted ? GetWideStrLen(text) : units;
    if (n > kMaxBytes / 2)
        return kErrStringNoMemory;
    char* buf = nullptr;
    if (n > 0) {
        buf = static_cast<char*>(std::malloc(2 * n + 2));
        if (!buf)
            return kErrStringNoMemory;
        std::memcpy(buf, text, 2 * n);
        buf[2 * n] = buf[2 * n + 1] = 0;
    }
    Adopt(buf, unsigned(2 * n), e, unsigned(n));
    return kResultOk;
}

ResultCode VString::Copy(const char* text, EncodeType encoding) {
    return SetString(text, kUncounted, encoding);
}

ResultCode VString::Copy(const uint16_t* text, EncodeType encoding) {
    return SetString(text, kUncounted, encoding);
}

ResultCode VString::Copy(const VString& other) {
    if (&other == this)
        return kResultOk;
    if (other.m_bytes == 0) {
        Clear();
        m_encoding = other.m_encoding;
        return kResultOk;
    }
    size_t term = IsWideEncoding(other.m_encoding) ? 2 : 1;
    char* buf = static_cast<char*>(std::malloc(size_t(other.m_bytes) + term));
    if (!buf)
        return kErrStringNoMemory;
    std::memcpy(buf, other.m_buffer, other.m_bytes);
    std::memset(buf + other.m_bytes, 0, term);
    Adopt(buf, other.m_bytes, other.m_encoding, other.m_chars);
    return kResultOk;
}

ResultCode VString::Copy(const VString& other, unsigned start, unsigned count) {
    if (&other == this)
        return kResultOk;
    bool wide = IsWideEncoding(other.m_encoding);
    // The range is in code units of the other's text, so it is checked against those.
    uint64_t units = wide ? other.m_bytes / 2 : other.m_bytes;
    if (uint64_t(start) + count > units)
        return kErrBadArgument;
    size_t unitSize = wide ? 2 : 1;
    size_t n = size_t(count) * unitSize;
    char* buf = nullptr;
    if (n > 0) {
        buf = static_cast<char*>(std::malloc(n + unitSize));
        if (!buf)
            return kErrStringNoMemory;
        std::memcpy(buf, other.m_buffer + size_t(start) * unitSize, n);
        std::memset(buf + n, 0, unitSize);
    }
    unsigned chars = (n == 0 || !IsMultiByteEncoding(other.m_encoding)) ? count : kUncounted;
    Adopt(buf, unsigned(n), other.m_encoding, chars);
    return kResultOk;
}

// ---- reading ----

const char* VString::GetNarrowStringPointer() const {
    if (!m_buffer)
        return reinterpret_cast<const char*>(&m_zero);
    return IsWideEncoding(m_encoding) ? nullptr : m_buffer;
}

const uint16_t* VString::GetWideStringPointer() const {
    if (!m_buffer)
        return reinterpret_cast<const uint16_t*>(&m_zero);
    return IsWideEncoding(m_encoding) ? reinterpret_cast<const uint16_t*>(m_buffer) : nullptr;
}

void VString::GetStringPointer(const char** narrow, const uint16_t** wide) const {
    bool isWide = IsWideEncoding(m_encoding);
    if (narrow)
        *narrow = isWide ? nullptr : GetNarrowStringPointer();
    if (wide)
        *wide = isWide ? GetWideStringPointer() : nullptr;
}

ResultCode VString::GetString(char* buffer, unsigned capacity) const {
    if (!buffer)
        return kErrBadArgument;
    if (IsWideEncoding(m_encoding) && m_bytes > 0)
        return kErrStringWrongKind;
    if (uint64_t(capacity) < uint64_t(m_bytes) + 1)
        return kErrStringBufferTooSmall;
    std::memset(buffer, 0, size_t(m_bytes) + 1);
    if (m_bytes)
        std::memcpy(buffer, m_buffer, m_bytes);
    return kResultOk;
}

ResultCode VString::GetString(uint16_t* buffer, unsigned capacity) const {
    if (!buffer)
        return kErrBadArgument;
    if (!IsWideEncoding(m_encoding) && m_bytes > 0)
        return kErrStringWrongKind;
    if (2 * uint64_t(capacity) < uint64_t(m_bytes) + 2)
        return kErrStringBufferTooSmall;
    std::memset(buffer, 0, size_t(m_bytes) + 2);
    if (m_bytes)
        std::memcpy(buffer, m_buffer, m_bytes);
    return kResultOk;
}

ResultCode VString::GetString(char* buffer, unsigned capacity, EncodeType encoding) const {
    if (!IsValidEncoding(encoding) || encoding == m_encoding)
        return GetString(buffer, capacity);
    VString temp(*this);
    OSTX_TRY(temp.Convert(encoding));
    return temp.GetString(buffer, capacity);
}

ResultCode VString::GetString(uint16_t* buffer, unsigned capacity, EncodeType encoding) const {
    if (!IsValidEncoding(encoding) || encoding == m_encoding)
        return GetString(buffer, capacity);
    VString temp(*this);
    OSTX_TRY(temp.Convert(encoding));
    return temp.GetString(buffer, capacity);
}

unsigned VString::CountChars() const {
    if (m_bytes == 0)
        return 0;
    if (IsWideEncoding(m_encoding))
        return m_bytes / 2;
    if (IsSingleByteEncoding(m_encoding))
        return m_bytes;
    if (m_encoding == kEncodeUTF8 || IsDBCS(m_encoding)) {
        auto* p = reinterpret_cast<const uint8_t*>(m_buffer);
        size_t off = 0, count = 0;
        while (off < m_bytes) {
            unsigned units;
            off += StepNarrow(p + off, m_bytes - off, m_encoding, &units);
            count += units;
        }
        return unsigned(count);
    }
    return 0xFFFFFFFFu; // tags without an encoding of their own cannot be counted
}

unsigned VString::GetNumChars() const {
    if (m_chars == kUncounted)
        m_chars = CountChars();
    return m_chars;
}

ResultCode VString::SeekUnit(unsigned charIndex, unsigned* byteOffset, bool* secondHalf) const {
    *secondHalf = false;
    if (!IsMultiByteEncoding(m_encoding)) {
        uint64_t off = IsWideEncoding(m_encoding) ? uint64_t(charIndex) * 2 : charIndex;
        if (off > m_bytes)
            return kErrBadArgument;
        *byteOffset = unsigned(off);
        return kResultOk;
    }
    uint32_t idx = 0, off = 0;
    // Resume from the last seek when it lies before the target and still fits the text.
    if (m_seekIndex <= charIndex && m_seekOffset < m_bytes &&
        (m_chars == kUncounted || m_seekIndex <= m_chars)) {
        idx = m_seekIndex;
        off = m_seekOffset;
    }
    auto* p = reinterpret_cast<const uint8_t*>(m_buffer);
    while (idx < charIndex) {
        unsigned units;
        unsigned len = off < m_bytes ? StepNarrow(p + off, m_bytes - off, m_encoding, &units) : 0;
        if (len == 0) {
            m_seekIndex = m_seekOffset = 0;
            return kErrStringBadSequence;
        }
        if (idx + units > charIndex) { // the second unit of a surrogate pair
            *secondHalf = true;
            break;
        }
        idx += units;
        off += len;
    }
    if (off < m_bytes) {
        m_seekIndex = idx;
        m_seekOffset = off;
    }
    *byteOffset = off;
    return kResultOk;
}

ResultCode VString::MBSeekTo(unsigned charIndex, unsigned* byteOffset) const {
    if (!byteOffset)
        return kErrBadArgument;
    bool second;
    return SeekUnit(charIndex, byteOffset, &second);
}

uint16_t VString::GetUCharAt(unsigned index) const {
    if (index >= GetNumChars())
        return 0;
    switch (m_encoding) {
    case kEncodeUTF16LE:
    case kEncodeUTF16BE:
        return ReadUnit(m_buffer + 2 * size_t(index), m_encoding);
    case kEncodeWindows1252:
    case kEncodeWindows1252Suits:
        return ConvertCharWinToUnicode(uint8_t(m_buffer[index]), m_encoding);
    case kEncodeMacRoman:
        return ConvertCharMacToUnicode(uint8_t(m_buffer[index]));
    case kEncodeUTF8: {
        unsigned off;
        bool second;
        if (SeekUnit(index, &off, &second) != kResultOk || off >= m_bytes)
            return kSubstitute;
        uint32_t cp;
        if (DecodeUTF8Strict(reinterpret_cast<const uint8_t*>(m_buffer) + off, m_bytes - off,
                             &cp) == 0)
            return kSubstitute;
        if (cp <= 0xFFFF)
            return uint16_t(cp);
        cp -= 0x10000;
        return second ? uint16_t(0xDC00 + (cp & 0x3FF)) : uint16_t(0xD800 + (cp >> 10));
    }
    default:
        return kSubstitute;
    }
}

ResultCode VString::SetUCharAt(unsigned index, uint16_t ch) {
    if (index >= GetNumChars())
        return kErrBadArgument;
    switch (m_encoding) {
    case kEncodeUTF16LE:
    case kEncodeUTF16BE:
        WriteUnit(m_buffer + 2 * size_t(index), ch, m_encoding);
        return kResultOk;
    case kEncodeWindows1252:
    case kEncodeWindows1252Suits:
        m_buffer[index] = char(ConvertCharUnicodeToWin(ch, m_encoding));
        return kResultOk;
    case kEncodeMacRoman:
        m_buffer[index] = char(ConvertCharUnicodeToMac(ch));
        return kResultOk;
    case kEncodeUTF8:
        return SetUCharAtUTF8(index, ch);
    default:
        return kErrStringNoConversion; // no character table for this text
    }
}

ResultCode VString::SetUCharAtUTF8(unsigned index, uint16_t ch) {
    unsigned off;
    bool second;
    OSTX_TRY(SeekUnit(index, &off, &second));
    if (off >= m_bytes)
        return kErrStringBadSequence;
    uint32_t cp;
    unsigned len =
        DecodeUTF8Strict(reinterpret_cast<const uint8_t*>(m_buffer) + off, m_bytes - off, &cp);
    char seq[8] = {};
    unsigned n = 0;
    if (len == 4) {
        // One half of a pair changes. UTF-8 cannot hold a lone surrogate, so a half that loses
        // its partner becomes '_' and the text keeps its length in units.
        uint32_t v = cp - 0x10000;
        uint16_t hi = uint16_t(0xD800 + (v >> 10)), lo = uint16_t(0xDC00 + (v & 0x3FF));
        if (second)
            lo = ch;
        else
            hi = ch;
        if (IsHighSurrogate(hi) && IsLowSurrogate(lo)) {
            n = EncodeUTF8Char(0x10000 + ((uint32_t(hi - 0xD800) << 10) | (lo - 0xDC00)), seq);
        } else {
            n = EncodeUTF8Char(hi, seq);
            n += EncodeUTF8Char(lo, seq + n);
        }
    } else {
        n = EncodeUTF8Char(ch, seq);
    }
    return TransferMultibyteChar(seq, n, off);
}

ResultCode VString::TransferMultibyteChar(const char* sequence, unsigned sequenceBytes,
                                          unsigned byteOffset) {
    if (!sequence || byteOffset >= m_bytes)
        return kErrBadArgument;
    unsigned units;
    unsigned oldLen = StepNarrow(reinterpret_cast<const uint8_t*>(m_buffer) + byteOffset,
                                 m_bytes - byteOffset, m_encoding, &units);
    if (oldLen == 0 || sequenceBytes == 0)
        return kErrStringBadSequence;
    if (oldLen == sequenceBytes) {
        std::memcpy(m_buffer + byteOffset, sequence, sequenceBytes);
        return kResultOk;
    }
    size_t newBytes = size_t(m_bytes) - oldLen + sequenceBytes;
    if (newBytes > kMaxBytes)
        return kErrStringNoMemory;
    char* buf = static_cast<char*>(std::malloc(newBytes + 1));
    if (!buf)
        return kErrStringNoMemory;
    std::memcpy(buf, m_buffer, byteOffset);
    std::memcpy(buf + byteOffset, sequence, sequenceBytes);
    std::memcpy(buf + byteOffset + sequenceBytes, m_buffer + byteOffset + oldLen,
                m_bytes - byteOffset - oldLen);
    buf[newBytes] = 0;
    uint32_t seekIndex = m_seekIndex, seekOffset = m_seekOffset;
    Adopt(buf, unsigned(newBytes), m_encoding, kUncounted);
    if (seekOffset <= byteOffset) { // characters before the change keep their offsets
        m_seekIndex = seekIndex;
        m_seekOffset = seekOffset;
    }
    return kResultOk;
}

bool VString::IsEqual(const VString& other, bool matchCase) const {
    if (m_encoding != other.m_encoding || GetNumChars() != other.GetNumChars())
        return false;
    if (m_bytes == 0 || other.m_bytes == 0)
        return m_bytes == other.m_bytes;
    if (IsWideEncoding(m_encoding))
        return CompareUnits(m_buffer, m_bytes / 2, m_encoding, other.m_buffer, other.m_bytes / 2,
                            m_encoding, matchCase) == 0;
    return NativeCompare(m_buffer, m_bytes, other.m_buffer, other.m_bytes, matchCase, m_encoding) ==
           0;
}

ResultCode VString::Find(const VString& pattern, bool matchCase, unsigned* index) const {
    if (!index)
        return kErrBadArgument;
    *index = kNotFound;
    if (m_bytes == 0 || pattern.m_bytes == 0)
        return kResultOk;
    const VString* pat = &pattern;
    VString converted;
    if (pattern.m_encoding != GetFindEncoding()) {
        OSTX_TRY(converted.Copy(pattern));
        OSTX_TRY(converted.Convert(GetFindEncoding()));
        pat = &converted;
    }
    if (IsWideEncoding(m_encoding))
        *index = FindUnits(m_buffer, m_bytes / 2, pat->m_buffer, pat->m_bytes / 2, m_encoding,
                           matchCase);
    else
        *index = FindNarrow(m_buffer, m_bytes, pat->m_buffer, pat->m_bytes, m_encoding, matchCase);
    return kResultOk;
}

// ---- changing ----

ResultCode VString::Convert(EncodeType encoding) {
    if (encoding == m_encoding)
        return kResultOk;
    if (uint32_t(encoding) > 12)
        return kErrStringNoConversion;
    if (m_bytes == 0) {
        // An empty string only takes the tag; UTF-16 text always has its two-byte terminator.
        if (IsWideEncoding(encoding) && !m_buffer) {
            char* buf = static_cast<char*>(std::calloc(2, 1));
            if (!buf)
                return kErrStringNoMemory;
            m_buffer = buf;
        }
        m_encoding = encoding;
        m_chars = 0;
        m_seekIndex = m_seekOffset = 0;
        return kResultOk;
    }
    if (!IsConvertible(m_encoding) || !IsConvertible(encoding)) {
        m_seekIndex = m_seekOffset = 0;
        return kErrStringNoConversion;
    }
    char* buf = nullptr;
    size_t bytes = 0;
    unsigned chars = 0;
    if (IsWideEncoding(m_encoding) && IsWideEncoding(encoding)) {
        // Only the byte order changes.
        buf = static_cast<char*>(std::malloc(size_t(m_bytes) + 2));
        if (!buf)
            return kErrStringNoMemory;
        for (size_t i = 0; i + 1 < m_bytes; i += 2) {
            buf[i] = m_buffer[i + 1];
            buf[i + 1] = m_buffer[i];
        }
        buf[m_bytes] = buf[m_bytes + 1] = 0;
        bytes = m_bytes;
        chars = m_bytes / 2;
    } else {
        uint16_t* units = nullptr;
        size_t n = 0;
        ResultCode rc = DecodeToUnits(m_buffer, m_bytes, m_encoding, &units, &n);
        if (rc == kResultOk) {
            rc = EncodeFromUnits(units, n, encoding, &buf, &bytes, &chars);
            std::free(units);
        }
        if (rc != kResultOk) {
            m_seekIndex = m_seekOffset = 0;
            return rc;
        }
    }
    Adopt(buf, unsigned(bytes), encoding, chars);
    return kResultOk;
}

ResultCode VString::AppendRaw(const char* data, unsigned bytes) {
    if (bytes == 0)
        return kResultOk;
    size_t term = IsWideEncoding(m_encoding) ? 2 : 1;
    size_t total = size_t(m_bytes) + bytes;
    if (total > kMaxBytes)
        return kErrStringNoMemory;
    char* buf = static_cast<char*>(std::realloc(m_buffer, total + term));
    if (!buf)
        return kErrStringNoMemory;
    std::memcpy(buf + m_bytes, data, bytes);
    std::memset(buf + total, 0, term);
    m_buffer = buf;
    m_bytes = unsigned(total);
    // Appended bytes may complete a sequence that the old text ended with, so multi-byte text
    // is counted again when asked.
    if (IsWideEncoding(m_encoding))
        m_chars = m_bytes / 2;
    else if (IsSingleByteEncoding(m_encoding))
        m_chars = m_bytes;
    else
        m_chars = kUncounted;
    return kResultOk;
}

ResultCode VString::Concat(const VString& other) {
    if (m_bytes == 0)
        return Copy(other);
    if (&other == this) {
        VString self(*this);
        return Concat(self);
    }
    if (other.m_bytes == 0)
        return kResultOk;
    if (other.m_encoding == m_encoding)
        return AppendRaw(other.m_buffer, other.m_bytes);
    // Different encodings meet in UTF-16LE; work on copies so that a failure changes nothing.
    VString left(*this), right(other);
    if (left.m_bytes != m_bytes || right.m_bytes != other.m_bytes)
        return kErrStringNoMemory;
    OSTX_TRY(left.Convert(kEncodeUTF16LE));
    OSTX_TRY(right.Convert(kEncodeUTF16LE));
    OSTX_TRY(left.AppendRaw(right.m_buffer, right.m_bytes));
    EncodeType input = m_inputEncoding;
    *this = std::move(left);
    m_inputEncoding = input;
    return kResultOk;
}

ResultCode VString::ConcatNarrow(const char* text, unsigned bytes, EncodeType encoding) {
    if (!text)
        return kResultOk;
    if (m_bytes == 0)
        return SetString(text, bytes, encoding);
    EncodeType e = Resolve(encoding);
    if (IsWideEncoding(e))
        return kErrStringWrongKind;
    if (e != m_encoding) {
        VString temp;
        OSTX_TRY(temp.SetString(text, bytes, e));
        return Concat(temp);
    }
    return AppendRaw(text, bytes);
}

ResultCode VString::ConcatWide(const uint16_t* text, unsigned units, EncodeType encoding) {
    if (!text)
        return kResultOk;
    if (m_bytes == 0)
        return SetString(text, units, encoding);
    EncodeType e = Resolve(encoding);
    if (!IsWideEncoding(e))
        return kErrStringWrongKind;
    if (e != m_encoding) {
        VString temp;
        OSTX_TRY(temp.SetString(text, units, e));
        return Concat(temp);
    }
    if (units > kMaxBytes / 2)
        return kErrStringNoMemory;
    return AppendRaw(reinterpret_cast<const char*>(text), units * 2);
}

ResultCode VString::Concat(const char* text, EncodeType encoding) {
    if (!text)
        return kResultOk;
    size_t n = std::strlen(text);
    if (n > kMaxBytes)
        return kErrStringNoMemory;
    return ConcatNarrow(text, unsigned(n), encoding);
}

ResultCode VString::Concat(const uint16_t* text, EncodeType encoding) {
    if (!text)
        return kResultOk;
    return ConcatWide(text, GetWideStrLen(text), encoding);
}

ResultCode VString::Concat(char ch, EncodeType encoding) {
    return ConcatNarrow(&ch, 1, encoding);
}

ResultCode VString::Concat(uint16_t ch, EncodeType encoding) {
    return ConcatWide(&ch, 1, encoding);
}

ResultCode VString::NativeTransliterate(bool upper) {
    if (m_bytes == 0)
        return kResultOk;
    auto map = [upper](uint16_t u) { return upper ? ToUpperUnit(u) : ToLowerUnit(u); };
    auto* p = reinterpret_cast<uint8_t*>(m_buffer);
    switch (m_encoding) {
    case kEncodeUTF16LE:
    case kEncodeUTF16BE:
        for (size_t i = 0; i + 1 < m_bytes; i += 2)
            WriteUnit(m_buffer + i, map(ReadUnit(m_buffer + i, m_encoding)), m_encoding);
        return kResultOk;
    case kEncodeWindows1252:
    case kEncodeWindows1252Suits:
    case kEncodeMacRoman: {
        // A byte changes only when its mapped character exists in the same code page.
        bool mac = m_encoding == kEncodeMacRoman;
        for (size_t i = 0; i < m_bytes; ++i) {
            uint16_t u =
                mac ? ConvertCharMacToUnicode(p[i]) : ConvertCharWinToUnicode(p[i], m_encoding);
            uint16_t m = map(u);
            if (m == u)
                continue;
            uint8_t b = mac ? ConvertCharUnicodeToMac(m) : ConvertCharUnicodeToWin(m, m_encoding);
            uint16_t back =
                mac ? ConvertCharMacToUnicode(b) : ConvertCharWinToUnicode(b, m_encoding);
            if (back == m)
                p[i] = b;
        }
        return kResultOk;
    }
    case kEncodeUTF8: {
        // Mapped characters may change their byte length (U+0131 -> 'I'), so the text is
        // measured first and rebuilt; bytes that are not valid UTF-8 are kept as they are.
        size_t need = 0;
        for (size_t off = 0; off < m_bytes;) {
            uint32_t cp;
            unsigned len = DecodeUTF8Strict(p + off, m_bytes - off, &cp);
            if (len == 0 || cp > 0xFFFF) {
                need += len ? len : 1;
            } else {
                char seq[4];
                need += EncodeUTF8Char(map(uint16_t(cp)), seq);
            }
            off += len ? len : 1;
        }
        if (need > kMaxBytes)
            return kErrStringNoMemory;
        char* buf = static_cast<char*>(std::malloc(need + 1));
        if (!buf)
            return kErrStringNoMemory;
        size_t pos = 0;
        for (size_t off = 0; off < m_bytes;) {
            uint32_t cp;
            unsigned len = DecodeUTF8Strict(p + off, m_bytes - off, &cp);
            if (len == 0 || cp > 0xFFFF) {
                unsigned n = len ? len : 1;
                std::memcpy(buf + pos, p + off, n);
                pos += n;
            } else {
                pos += PutUTF8(buf + pos, map(uint16_t(cp)));
            }
            off += len ? len : 1;
        }
        buf[pos] = 0;
        Adopt(buf, unsigned(pos), m_encoding, m_chars); // same number of units
        return kResultOk;
    }
    default:
        // No character table: only ASCII changes, stepping over double-byte characters so that
        // their trail bytes are left alone.
        for (size_t off = 0; off < m_bytes;) {
            unsigned units;
            unsigned len = StepNarrow(p + off, m_bytes - off, m_encoding, &units);
            if (len == 0)
                len = 1;
            if (len == 1 && p[off] < 0x80)
                p[off] = uint8_t(map(p[off]));
            off += len;
        }
        return kResultOk;
    }
}

// ---- character operations ----

int VString::GetUTF8CharSize(uint8_t lead) {
    int ones = 0;
    for (int bit = 7; bit >= 0 && (lead & (1 << bit)); --bit)
        ++ones;
    if (ones == 0)
        return 1;
    if (ones == 1 || ones >= 7)
        return 0;
    return ones;
}

unsigned VString::DecodeUTF8Char(const char* text, unsigned available, uint32_t* codePoint) {
    if (!text || available == 0 || !codePoint)
        return 0;
    unsigned len = DecodeUTF8Strict(reinterpret_cast<const uint8_t*>(text), available, codePoint);
    if (len == 0) {
        *codePoint = kSubstitute;
        return 1;
    }
    return len;
}

unsigned VString::EncodeUTF8Char(uint32_t cp, char out[4]) {
    std::memset(out, 0, 4);
    if (IsSurrogate(cp) || cp > 0x10FFFF)
        cp = kSubstitute;
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

int VString::GetCharSize(uint8_t lead, EncodeType encoding) {
    if (IsSingleByteEncoding(encoding))
        return 1;
    if (IsDBCS(encoding))
        return IsDBCSLead(lead, encoding) ? 2 : 1;
    if (encoding == kEncodeUTF8)
        return GetUTF8CharSize(lead);
    return 0;
}

int VString::MBLen(const char* text, EncodeType encoding, unsigned max) {
    if (!text || max == 0)
        return -1;
    auto* p = reinterpret_cast<const uint8_t*>(text);
    if (encoding == kEncodeUTF8) {
        uint32_t cp;
        unsigned len = DecodeUTF8Strict(p, max, &cp);
        return len ? int(len) : -1;
    }
    if (IsDBCS(encoding)) {
        if (!IsDBCSLead(p[0], encoding))
            return 1;
        return max >= 2 ? 2 : -1;
    }
    if (IsWideEncoding(encoding))
        return max >= 2 ? 2 : -1;
    if (IsMultiByteEncoding(encoding))
        return p[0] < 0x80 ? 1 : -1;
    return 1;
}

uint16_t VString::ConvertCharWinToUnicode(uint8_t byte, EncodeType encoding) {
    if (encoding == kEncodeWindows1252Suits) {
        if (byte == 0x8D)
            return 0x2662;
        if (byte == 0x8E)
            return 0x2663;
    }
    if (byte < 0x80)
        return byte;
    return kWin1252High[byte - 0x80];
}

uint8_t VString::ConvertCharUnicodeToWin(uint16_t ch, EncodeType encoding) {
    bool suits = encoding == kEncodeWindows1252Suits;
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return uint8_t(ch);
    if (suits && (ch == 0x2662 || ch == 0x25C7))
        return 0x8D;
    if (suits && ch == 0x2663)
        return 0x8E;
    if (ch == 0x017D) // Z with caron sits where the suit variant has its club
        return suits ? uint8_t(kSubstitute) : 0x8E;
    if (ch == kSubstitute)
        return uint8_t(kSubstitute);
    for (unsigned i = 0; i < 0x20; ++i)
        if (kWin1252High[i] == ch)
            return uint8_t(0x80 + i);
    return uint8_t(kSubstitute);
}

uint16_t VString::ConvertCharMacToUnicode(uint8_t byte) {
    return byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80];
}

uint8_t VString::ConvertCharUnicodeToMac(uint16_t ch) {
    if (ch < 0x80)
        return uint8_t(ch);
    for (unsigned i = 0; i < 128; ++i)
        if (kMacRomanHigh[i] == ch)
            return uint8_t(0x80 + i);
    return uint8_t(kSubstitute);
}

uint16_t VString::ToUpperUnit(uint16_t ch) {
    return MapCase(kUpperRuns, sizeof(kUpperRuns) / sizeof(kUpperRuns[0]), ch);
}

uint16_t VString::ToLowerUnit(uint16_t ch) {
    return MapCase(kLowerRuns, sizeof(kLowerRuns) / sizeof(kLowerRuns[0]), ch);
}

int VString::NativeCompare(const char* a, unsigned aBytes, const char* b, unsigned bBytes,
                           bool matchCase, EncodeType encoding) {
    if (!a)
        aBytes = 0;
    if (!b)
        bBytes = 0;
    if (matchCase) {
        unsigned n = aBytes < bBytes ? aBytes : bBytes;
        int c = n ? std::memcmp(a, b, n) : 0;
        if (c != 0)
            return Sign(c);
        return aBytes == bBytes ? 0 : (aBytes < bBytes ? -1 : 1);
    }
    auto* pa = reinterpret_cast<const uint8_t*>(a);
    auto* pb = reinterpret_cast<const uint8_t*>(b);
    size_t i = 0, j = 0;
    while (i < aBytes && j < bBytes) {
        uint32_t x, y;
        i += NextNarrowValue(pa + i, aBytes - i, encoding, &x);
        j += NextNarrowValue(pb + j, bBytes - j, encoding, &y);
        x = FoldValue(x);
        y = FoldValue(y);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < aBytes)
        return 1;
    if (j < bBytes)
        return -1;
    return 0;
}

int VString::NativeCompareWide(const uint16_t* a, const uint16_t* b, unsigned count,
                               bool matchCase) {
    size_t la = GetWideStrLen(a), lb = GetWideStrLen(b);
    if (la > count)
        la = count;
    if (lb > count)
        lb = count;
    // Native order is little-endian on every target this builds for.
    return CompareUnits(reinterpret_cast<const char*>(a), la, kEncodeUTF16LE,
                        reinterpret_cast<const char*>(b), lb, kEncodeUTF16LE, matchCase);
}

ResultCode VString::Find(const char* text, const char* pattern, bool matchCase, unsigned* index,
                         EncodeType encoding) {
    if (!index)
        return kErrBadArgument;
    *index = kNotFound;
    if (!text || !pattern)
        return kResultOk;
    *index =
        FindNarrow(text, std::strlen(text), pattern, std::strlen(pattern), encoding, matchCase);
    return kResultOk;
}

ResultCode VString::FindWide(const uint16_t* text, const uint16_t* pattern, bool matchCase,
                             unsigned* index) {
    if (!index)
        return kErrBadArgument;
    *index = kNotFound;
    if (!text || !pattern)
        return kResultOk;
    *index = FindUnits(reinterpret_cast<const char*>(text), GetWideStrLen(text),
                       reinterpret_cast<const char*>(pattern), GetWideStrLen(pattern),
                       kEncodeUTF16LE, matchCase);
    return kResultOk;
}

unsigned VString::GetWideStrLen(const uint16_t* text) {
    if (!text)
        return 0;
    unsigned n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}
