// The text layer over FreeType and fontconfig; Cairo draws the same files through cairo-ft.
#include "platform/font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "core/data-folder.h"
#include "platform/font-imp.h"

namespace pf {
namespace {

/// The families the phone offers and the installed families that serve each, the first
/// present one: a face with the same metrics where a free one exists. The symbol and dingbat
/// families are drawn from Unicode faces (the font above translates their codes), the face
/// made for this purpose first. A family none of whose faces is installed is not offered.
struct PhoneFamily {
    const char* name;
    const char* faces[2];
};
constexpr PhoneFamily kPhoneFamilies[] = {
    {"Arial", {"Liberation Sans"}},
    {"Calibri", {"Carlito"}},
    {"Cambria", {"Caladea"}},
    {"Courier New", {"Liberation Mono"}},
    {"Helvetica", {"Liberation Sans"}},
    // Only where a test has added it: a symbol font whose glyphs draw their codes as bars.
    {"RazizUruvUrivada", {"RazizUruvUrivada"}},
    {"Symbol", {"OpenSymbol", "DejaVu Sans"}},
    {"Times New Roman", {"Liberation Serif"}},
    {"Webdings", {"OpenSymbol", "DejaVu Sans"}},
    {"Wingdings", {"OpenSymbol", "DejaVu Sans"}},
    {"Wingdings 2", {"OpenSymbol", "DejaVu Sans"}},
    {"Wingdings 3", {"OpenSymbol", "DejaVu Sans"}},
    {"Zapf Dingbats", {"OpenSymbol", "DejaVu Sans"}},
};

const PhoneFamily* PhoneFamilyOf(const char* family) {
    for (const auto& f : kPhoneFamilies)
        if (std::strcmp(f.name, family) == 0)
            return &f;
    return nullptr;
}

/// Process-wide state of the text layer: one FreeType library and one fontconfig
/// configuration, both guarded by `lock` (FreeType creates and destroys faces through the
/// library, fontconfig's configuration is not safe for concurrent use), and the faces opened
/// so far, kept for the life of the process as the platform's font cache.
struct TextLayer {
    std::mutex lock;
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::map<std::pair<std::string, int>, FaceData*> faces;
};

// The build records the source tree's font configuration for programs run from the build tree; an
// installed program reads the copy in its data folder instead.
#ifndef OSTX_FONTS_CONF
#define OSTX_FONTS_CONF nullptr
#endif

FcConfig* LoadConfig() {
    const std::string own = DataPath("fonts/fonts.conf", OSTX_FONTS_CONF);
    if (std::getenv("FONTCONFIG_FILE") == nullptr && !own.empty()) {
        FcConfig* config = FcConfigCreate();
        if (config != nullptr) {
            if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(own.c_str()),
                                     FcTrue) &&
                FcConfigBuildFonts(config))
                return config;
            FcConfigDestroy(config);
        }
    }
    return FcInitLoadConfigAndFonts();
}

TextLayer& Text() {
    static TextLayer* layer = [] {
        auto* t = new TextLayer;
        if (FT_Init_FreeType(&t->library) != 0)
            t->library = nullptr;
        t->config = LoadConfig();
        return t;
    }();
    return *layer;
}

std::string PatternString(FcPattern* p, const char* object) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || s == nullptr)
        return {};
    return reinterpret_cast<const char*>(s);
}

/// Opens (once) the face at index of a font file. Call with the text layer's lock held.
FaceData* OpenFaceLocked(TextLayer& t, const std::string& path, int index,
                         const std::string& family) {
    auto key = std::make_pair(path, index);
    auto it = t.faces.find(key);
    if (it != t.faces.end())
        return it->second;
    if (t.library == nullptr)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(t.library, path.c_str(), index, &face) != 0)
        return nullptr;
    auto* d = new FaceData;
    d->path = path;
    d->index = index;
    d->face = face;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 &&
        FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0)
        d->symbolMap = true;
    d->unitsPerEm = face->units_per_EM != 0 ? face->units_per_EM : 1000;
    d->ascent = double(face->ascender) / d->unitsPerEm;
    d->descent = -double(face->descender) / d->unitsPerEm;
    if (const char* ps = FT_Get_Postscript_Name(face))
        d->postScriptName = ps;
    d->family = family.empty() && face->family_name != nullptr ? face->family_name : family;
    // Cairo opens the file again for itself and locks its own face while it draws.
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
    FcPatternAddInteger(p, FC_INDEX, index);
    d->cairoFace = cairo_ft_font_face_create_for_pattern(p);
    FcPatternDestroy(p);
    t.faces.emplace(key, d);
    return d;
}

bool WeightMatches(int weight, bool bold) {
    return bold ? weight >= FC_WEIGHT_DEMIBOLD
                : weight >= FC_WEIGHT_BOOK && weight <= FC_WEIGHT_MEDIUM;
}

bool SlantMatches(int slant, bool italic) {
    return italic ? slant == FC_SLANT_ITALIC || slant == FC_SLANT_OBLIQUE : slant == FC_SLANT_ROMAN;
}

Font* NewFont(FaceData* data, double size) {
    if (data == nullptr)
        return nullptr;
    auto* f = new Font;
    f->data = data;
    f->size = size;
    return f;
}

bool FamilyPresentLocked(TextLayer& t, const char* family) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(t.config, p, os);
    const bool present = set != nullptr && set->nfont > 0;
    if (set != nullptr)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    return present;
}

/// The first of a family's serving faces that is installed; null when none is. Call with the
/// text layer's lock held.
const char* ServingFaceLocked(TextLayer& t, const PhoneFamily& f) {
    for (const char* face : f.faces)
        if (face != nullptr && FamilyPresentLocked(t, face))
            return face;
    return nullptr;
}

} // namespace

std::vector<std::string> FontFamilyNames() {
    TextLayer& t = Text();
    std::vector<std::string> names;
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.config == nullptr)
        return names;
    for (const auto& f : kPhoneFamilies)
        if (ServingFaceLocked(t, f) != nullptr)
            names.emplace_back(f.name);
    return names;
}

Font* CreateFont(const char* name, bool byName, bool bold, bool italic, double size) {
    if (name == nullptr)
        return nullptr;
    TextLayer& t = Text();
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.config == nullptr)
        return nullptr;
    const char* wanted = name;
    if (!byName) {
        // A family the phone offers is served by its first installed face; all styles come
        // from that one family, so a bold request never mixes in another family's face.
        if (const PhoneFamily* f = PhoneFamilyOf(name)) {
            wanted = ServingFaceLocked(t, *f);
            if (wanted == nullptr)
                return nullptr;
        }
    }
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, byName ? FC_POSTSCRIPT_NAME : FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(wanted));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(t.config, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(t.config, p, &result);
    FcPatternDestroy(p);
    if (match == nullptr)
        return nullptr;

    // fontconfig always answers something; the face counts only when it is really the one
    // asked for.
    bool same = false;
    if (byName) {
        same = PatternString(match, FC_POSTSCRIPT_NAME) == wanted;
    } else {
        FcChar8* fam = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
            if (FcStrCmpIgnoreCase(fam, reinterpret_cast<const FcChar8*>(wanted)) == 0)
                same = true;
    }
    int weight = 0, slant = 0, index = 0;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    std::string path = PatternString(match, FC_FILE);
    std::string family = PatternString(match, FC_FAMILY);
    FcPatternDestroy(match);
    if (!same || !WeightMatches(weight, bold) || !SlantMatches(slant, italic) || path.empty())
        return nullptr;
    return NewFont(OpenFaceLocked(t, path, index, family), size);
}

Font* RetainFont(Font* font) {
    if (font != nullptr)
        font->refs.fetch_add(1, std::memory_order_relaxed);
    return font;
}

void ReleaseFont(Font* font) {
    if (font != nullptr && font->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete font;
}

double GetFontSize(const Font* font) {
    return font != nullptr ? font->size : 0;
}
double GetFontAscent(const Font* font) {
    return font != nullptr ? font->data->ascent * font->size : 0;
}
double GetFontDescent(const Font* font) {
    return font != nullptr ? font->data->descent * font->size : 0;
}
unsigned GetFontUnitsPerEm(const Font* font) {
    return font != nullptr ? font->data->unitsPerEm : 0;
}
std::string GetFontPostScriptName(const Font* font) {
    return font != nullptr ? font->data->postScriptName : std::string();
}
std::string GetFontFamilyName(const Font* font) {
    return font != nullptr ? font->data->family : std::string();
}

bool GetGlyphForChar(Font* font, char32_t ch, uint16_t* glyph) {
    if (font == nullptr || glyph == nullptr)
        return false;
    FaceData* d = font->data;
    std::lock_guard<std::mutex> hold(d->lock);
    FT_UInt g = FT_Get_Char_Index(d->face, ch);
    if (g == 0 && d->symbolMap && ch >= 0x20 && ch <= 0xFF)
        g = FT_Get_Char_Index(d->face, 0xF000u | ch);
    *glyph = g <= 0xFFFF ? uint16_t(g) : 0;
    return *glyph != 0;
}

double GetGlyphAdvance(Font* font, uint16_t glyph) {
    if (font == nullptr)
        return 0;
    FaceData* d = font->data;
    FT_Fixed advance = 0;
    {
        std::lock_guard<std::mutex> hold(d->lock);
        if (FT_Get_Advance(d->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0)
            return 0;
    }
    return double(advance) * font->size / d->unitsPerEm;
}

Font* CreateFallbackFont(Font* font, char32_t ch) {
    if (font == nullptr)
        return nullptr;
    FaceData* d = font->data;
    {
        std::lock_guard<std::mutex> hold(d->lock);
        auto it = d->fallbacks.find(ch);
        if (it != d->fallbacks.end())
            return NewFont(it->second, font->size);
    }
    FaceData* found = nullptr;
    {
        TextLayer& t = Text();
        std::lock_guard<std::mutex> hold(t.lock);
        if (t.config != nullptr) {
            FcPattern* p = FcPatternCreate();
            FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(d->family.c_str()));
            FcCharSet* want = FcCharSetCreate();
            FcCharSetAddChar(want, ch);
            FcPatternAddCharSet(p, FC_CHARSET, want);
            FcCharSetDestroy(want);
            FcConfigSubstitute(t.config, p, FcMatchPattern);
            FcDefaultSubstitute(p);
            FcResult result = FcResultNoMatch;
            FcFontSet* set = FcFontSort(t.config, p, FcFalse, nullptr, &result);
            FcPatternDestroy(p);
            for (int i = 0; set != nullptr && i < set->nfont && found == nullptr; ++i) {
                FcCharSet* cs = nullptr;
                if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch ||
                    !FcCharSetHasChar(cs, ch))
                    continue;
                int index = 0;
                FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
                std::string path = PatternString(set->fonts[i], FC_FILE);
                if (!path.empty() && path != d->path)
                    found = OpenFaceLocked(t, path, index, PatternString(set->fonts[i], FC_FAMILY));
            }
            if (set != nullptr)
                FcFontSetDestroy(set);
        }
    }
    {
        std::lock_guard<std::mutex> hold(d->lock);
        found = d->fallbacks.emplace(ch, found).first->second;
    }
    return NewFont(found, font->size);
}

bool AddFontFolder(const char* folder) {
    if (folder == nullptr)
        return false;
    TextLayer& t = Text();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.config != nullptr &&
           FcConfigAppFontAddDir(t.config, reinterpret_cast<const FcChar8*>(folder)) == FcTrue;
}

bool CopyFontTable(Font* font, uint32_t tag, std::vector<uint8_t>* data) {
    if (font == nullptr || data == nullptr)
        return false;
    FaceData* d = font->data;
    std::lock_guard<std::mutex> hold(d->lock);
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(d->face, tag, 0, nullptr, &length) != 0 || length == 0)
        return false;
    data->resize(length);
    return FT_Load_Sfnt_Table(d->face, tag, 0, data->data(), &length) == 0;
}

std::string CurrentLocaleIdentifier() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            break;
        value = nullptr;
    }
    if (value == nullptr)
        return {};
    std::string id(value, std::strcspn(value, ".@"));
    if (id == "C" || id == "POSIX")
        return {};
    return id;
}

} // namespace pf
