// The text layer as the fonts use it: the family list, faces of a family by weight and slant,
// glyphs, advances, metrics, font tables and fallback faces for characters a face lacks.
// Faces come from the program's own fontconfig configuration (platform/fonts/fonts.conf, installed
// as share/ostrane/fonts/fonts.conf) unless FONTCONFIG_FILE names another. Safe to use from several threads at once; one Font object
// may be shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/context.h"

namespace pf {

/// The font families the text layer offers, in its order.
std::vector<std::string> FontFamilyNames();

/// A face of `name` (a family name, or with byName a font's PostScript name) of the given
/// weight and slant at `size` points; null when the family has no such face.
Font* CreateFont(const char* name, bool byName, bool bold, bool italic, double size);
Font* RetainFont(Font* font);
void ReleaseFont(Font* font);

double GetFontSize(const Font* font);
/// Distance from the baseline to the top of the face, at the font's size.
double GetFontAscent(const Font* font);
/// Distance from the baseline to the bottom of the face (positive), at the font's size.
double GetFontDescent(const Font* font);
unsigned GetFontUnitsPerEm(const Font* font);
std::string GetFontPostScriptName(const Font* font);
std::string GetFontFamilyName(const Font* font);

/// The glyph of a character (any code point, a UTF-16 unit included). A face with a symbol
/// character map also answers characters 0x20..0xFF through their symbol codes U+F020..U+F0FF,
/// as symbol fonts are used.
bool GetGlyphForChar(Font* font, char32_t ch, uint16_t* glyph);
/// The horizontal advance of a glyph at the font's size.
double GetGlyphAdvance(Font* font, uint16_t glyph);
/// A face of the same size that has a glyph for `ch`, preferring faces like `font`; null when
/// no face has one. The caller releases it.
Font* CreateFallbackFont(Font* font, char32_t ch);
/// Adds the fonts of a folder to those the text layer offers (tests bring fixture fonts this
/// way); false when the folder cannot be read.
bool AddFontFolder(const char* folder);
/// Copies the font's table `tag` (e.g. 'cmap'); false when the font has none.
bool CopyFontTable(Font* font, uint32_t tag, std::vector<uint8_t>* data);

constexpr uint32_t MakeTag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

/// The identifier of the user's locale ("en_US"), from the environment; empty when none.
std::string CurrentLocaleIdentifier();

} // namespace pf
