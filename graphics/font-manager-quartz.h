// The font manager over the platform's family list, with the substitution scheme of
// font-substitution.h for office families that the device lacks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/containers.h"
#include "graphics/font-manager.h"

class DFontQuartz;

class DFontManagerQuartz : public IZuvFontManager {
public:
    struct CachedFont {
        unsigned index;
        DFontQuartz* font; // one reference held by the cache
    };
    static constexpr unsigned kCacheSize = 10;

    DFontManagerQuartz();

    // IZuvFontManager
    ResultCode Init() override;
    ResultCode AddRefFontManager() override;
    ResultCode ReleaseFontManager() override;
    ResultCode GetFamilyCount(unsigned* count) override;
    ResultCode MapFont(const DFontSpec& request, unsigned* index, bool* exact) override;
    ResultCode LoadFontFamily(unsigned index, IZuvFont** font) override;
    ResultCode LoadFontFamily(IZuvStream* stream, IZuvFont** font) override;
    CharacterSet GetCharacterSet(unsigned short ch) override;
    ~DFontManagerQuartz() override;

    /// The character set of the device's locale.
    CharacterSet GetDefaultDeviceCharSet();
    /// The PostScript name of the face that a family will be shown with (for font pickers).
    ResultCode MapFontDefinition(const char* family, float size, int familyKind, bool bold,
                                 bool italic, std::string* postScriptName);

    /// The family at a position of the family list (empty outside it).
    std::string GetFamilyName(unsigned position) const;
    /// Indices in the font cache, least recently used first.
    std::vector<unsigned> GetCachedIndices() const;

private:
    /// The base font of a target family, made on first use.
    ResultCode GetBaseFont(DFontQuartz** base, unsigned position);
    /// Index of the target for the request's family kind (no name, or nothing matched).
    unsigned FallbackIndex(int32_t family) const;

    struct Memo {
        unsigned index;
        bool exact; // the family itself was found, not a substitute
    };

    int32_t refCount_ = 1;
    std::vector<std::string> families_;
    DVector<CachedFont*> cache_;
    unsigned serifTarget_ = 0;
    unsigned sansTarget_ = 0;
    unsigned fixedTarget_ = 0;
    unsigned symbolTarget_ = kNoFontIndex; // not listed until Init finds it
    DFontQuartz* serifBase_ = nullptr;
    DFontQuartz* sansBase_ = nullptr;
    DFontQuartz* fixedBase_ = nullptr;
    DFontQuartz* symbolBase_ = nullptr;
    std::unordered_map<std::string, Memo> memo_;
    CharacterSet defaultCharSet_ = kSimplifiedChinese;
};
