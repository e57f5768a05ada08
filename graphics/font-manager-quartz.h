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
    OSTX_NODISCARD ResultCode Init() override;
    OSTX_NODISCARD ResultCode AddRefFontManager() override;
    OSTX_NODISCARD ResultCode ReleaseFontManager() override;
    OSTX_NODISCARD ResultCode GetFamilyCount(unsigned* count) override;
    OSTX_NODISCARD ResultCode MapFont(const DFontSpec& request, unsigned* index,
                                      bool* exact) override;
    OSTX_NODISCARD ResultCode LoadFontFamily(unsigned index, IZuvFont** font) override;
    OSTX_NODISCARD ResultCode LoadFontFamily(IZuvStream* stream, IZuvFont** font) override;
    CharacterSet GetCharacterSet(unsigned short ch) override;
    ~DFontManagerQuartz() override;

    /// The character set of the device's locale.
    CharacterSet GetDefaultDeviceCharSet();
    /// The PostScript name of the face that a family will be shown with (for font pickers).
    OSTX_NODISCARD ResultCode MapFontDefinition(const char* family, float size, int familyKind,
                                                bool bold, bool italic,
                                                std::string* postScriptName);

    /// The family at a position of the family list (empty outside it).
    std::string GetFamilyName(unsigned position) const;
    /// Indices in the font cache, least recently used first.
    std::vector<unsigned> GetCachedIndices() const;

private:
    /// The base font of a target family, made on first use.
    OSTX_NODISCARD ResultCode GetBaseFont(DFontQuartz** base, unsigned position);
    /// Index of the target for the request's family kind (no name, or nothing matched).
    unsigned FallbackIndex(int32_t family) const;

    struct Memo {
        unsigned index;
        bool exact; // the family itself was found, not a substitute
    };

    int32_t m_refCount = 1;
    std::vector<std::string> m_families;
    DVector<CachedFont*> m_cache;
    unsigned m_serifTarget = 0;
    unsigned m_sansTarget = 0;
    unsigned m_fixedTarget = 0;
    unsigned m_symbolTarget = kNoFontIndex; // not listed until Init finds it
    DFontQuartz* m_serifBase = nullptr;
    DFontQuartz* m_sansBase = nullptr;
    DFontQuartz* m_fixedBase = nullptr;
    DFontQuartz* m_symbolBase = nullptr;
    std::unordered_map<std::string, Memo> m_memo;
    CharacterSet m_defaultCharSet = kSimplifiedChinese;
};
