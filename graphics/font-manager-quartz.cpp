// Font requests to font indices, indices to fonts.
#include "graphics/font-manager-quartz.h"

#include <new>

#include "core/vstring.h"
#include "graphics/font-quartz.h"
#include "graphics/font-substitution.h"
#include "platform/font.h"

namespace {

/// The request's family name as UTF-8; false when it cannot be converted.
bool NameOf(const VString& name, std::string* out) {
    // The conversion changes the string in place, so it works on a copy and the request keeps its
    // own encoding.
    VString copy;
    if (copy.Copy(name) != 0 || copy.Convert(VString::kEncodeUTF8) != 0)
        return false;
    const char* text = copy.GetNarrowStringPointer();
    if (text == nullptr)
        return false;
    out->assign(text, copy.GetNumBytes());
    return true;
}

} // namespace

DFontManagerQuartz::DFontManagerQuartz() : m_cache(kCacheSize, 0) {}

// Each cache entry and each base pointer holds one reference. Giving these back destroys the fonts
// nobody else holds; a font still held by a caller outlives the manager.
DFontManagerQuartz::~DFontManagerQuartz() {
    for (unsigned i = 0; i < m_cache.GetCount(); ++i) {
        CachedFont* entry = nullptr;
        if (m_cache.GetItem(i, &entry) == 0 && entry != nullptr) {
            entry->font->ReleaseFont();
            delete entry;
        }
    }
    for (DFontQuartz* base : {m_serifBase, m_sansBase, m_fixedBase, m_symbolBase})
        if (base != nullptr)
            base->ReleaseFont();
    m_cache.Reset();
}

// A text family that is not installed leaves its target at 0, the first family of the list, while
// a missing symbol family leaves kNoFontIndex, which MapFont tests for.
ResultCode DFontManagerQuartz::Init() {
    m_families = pf::FontFamilyNames();
    for (unsigned i = 0; i < m_families.size(); ++i) {
        const std::string& f = m_families[i];
        if (f == fontsub::TargetOf(fontsub::kSerif))
            m_serifTarget = i;
        else if (f == fontsub::TargetOf(fontsub::kSansSerif))
            m_sansTarget = i;
        else if (f == fontsub::TargetOf(fontsub::kFixedPitch))
            m_fixedTarget = i;
        else if (f == fontsub::TargetOf(fontsub::kSymbol))
            m_symbolTarget = i;
    }
    // Remembered answers hold positions in the family list, so they are void once the list is read
    // again.
    m_memo.clear();
    return kResultOk;
}

ResultCode DFontManagerQuartz::AddRefFontManager() {
    ++m_refCount;
    return kResultOk;
}

ResultCode DFontManagerQuartz::ReleaseFontManager() {
    // The count starts at 1 for the creator. After the last release no member may be touched,
    // hence the constant result.
    if (--m_refCount == 0)
        delete this;
    return kResultOk;
}

ResultCode DFontManagerQuartz::GetFamilyCount(unsigned* count) {
    if (count == nullptr)
        return kErrBadArgument;
    *count = unsigned(m_families.size());
    return kResultOk;
}

std::string DFontManagerQuartz::GetFamilyName(unsigned position) const {
    return position < m_families.size() ? m_families[position] : std::string();
}

unsigned DFontManagerQuartz::FallbackIndex(int32_t family) const {
    switch (family) {
    case 1:
        return m_fixedTarget;
    case 2:
        return m_serifTarget;
    default:
        return m_sansTarget;
    }
}

// The name is tried against remembered answers, then the installed families, then the substitution
// lists; the kind of face decides last. Once `index` is known to be non-null, it gets a value on
// every path, also on the one that returns an error.
ResultCode DFontManagerQuartz::MapFont(const DFontSpec& request, unsigned* index, bool* exact) {
    if (index == nullptr)
        return kErrBadArgument;
    if (exact != nullptr)
        *exact = true;
    ResultCode rc = kResultOk;
    std::string name;
    if (request.faceName != nullptr) {
        // A name that cannot be converted does not end the call: the error is kept, the searches
        // are skipped, and the caller still gets the fallback index along with the error code.
        if (!NameOf(*request.faceName, &name))
            rc = kErrStringNoMemory;
        else
            name = fontsub::RenameSymbolFamily(name.c_str());
    }
    if (request.faceName != nullptr && rc == 0) {
        // The key is the name after RenameSymbolFamily, so a renamed family and its new name share
        // one entry.
        auto memo = m_memo.find(name);
        if (memo != m_memo.end() && memo->second.index != kNoFontIndex) {
            *index = memo->second.index;
            if (exact != nullptr)
                *exact = memo->second.exact;
            return kResultOk;
        }
        for (unsigned i = 0; i < m_families.size(); ++i) {
            if (m_families[i] == name) {
                *index = i;
                m_memo[name] = {i, true};
                return kResultOk;
            }
        }
        struct Search {
            fontsub::List list;
            unsigned target;
        };
        // The order matters for a name found in more than one list: the first list that has it
        // wins.
        const Search searches[] = {{fontsub::kSansSerif, m_sansTarget},
                                   {fontsub::kSerif, m_serifTarget},
                                   {fontsub::kFixedPitch, m_fixedTarget},
                                   {fontsub::kSymbol, m_symbolTarget}};
        for (const Search& s : searches) {
            if (s.target == kNoFontIndex) // the symbol font is not installed
                continue;
            // Find gives a 1-based position, 0 meaning not found, so a substitute never has zero
            // high bits. With the target at position 5 and the name third in the list, the index
            // is 0x00030005.
            if (unsigned position = fontsub::Find(s.list, name.c_str())) {
                *index = s.target | (position << 16);
                if (exact != nullptr)
                    *exact = false;
                m_memo[name] = {*index, false};
                return kResultOk;
            }
        }
    }
    // Nothing matched, or no usable name: the target of the request's kind of face.
    if (exact != nullptr)
        *exact = false;
    *index = FallbackIndex(request.family);
    // The fallback is not remembered in m_memo, because it depends on the request's kind of face
    // as well as on the name.
    return rc;
}

// `*base` is set only after Init succeeds, so a failed attempt leaves it null and the next request
// tries again. The reference from creation stays with the member until the destructor.
ResultCode DFontManagerQuartz::GetBaseFont(DFontQuartz** base, unsigned position) {
    if (*base != nullptr)
        return kResultOk;
    if (position >= m_families.size())
        return kErrFontCreate;
    auto* font = new (std::nothrow) DFontQuartz;
    if (font == nullptr)
        return kErrFontCreate;
    ResultCode rc = font->Init(m_families[position].c_str(), 1.0, 1.0);
    if (rc != 0) {
        font->ReleaseFont();
        return rc;
    }
    *base = font;
    return kResultOk;
}

ResultCode DFontManagerQuartz::LoadFontFamily(unsigned index, IZuvFont** out) {
    if (out == nullptr)
        return kErrBadArgument;
    // The whole index is the key, so one target family with two different substitution positions
    // takes two entries, each with its own factors. A hit hands out the same object to every
    // caller, with whatever size and style were last set on it.
    for (unsigned i = 0; i < m_cache.GetCount(); ++i) {
        CachedFont* entry = nullptr;
        if (m_cache.GetItem(i, &entry) != 0 || entry == nullptr || entry->index != index)
            continue;
        // Most recently used last.
        (void)m_cache.DeleteItem(i); // i is inside the cache: the loop bounds it
        (void)m_cache.AddItem(entry); // cannot fail: the slot just freed is still allocated
        entry->font->AddRefFont();
        *out = entry->font;
        return kResultOk;
    }

    auto* font = new (std::nothrow) DFontQuartz;
    if (font == nullptr)
        return kErrFontCreate;
    // The reverse of MapFont's packing: 0x00030005 gives family position 5 and substitution entry
    // 3.
    const unsigned p = index & 0xFFFF;
    const unsigned k = index >> 16;
    ResultCode rc = kResultOk;
    // A position outside the list is not an error here. The font then stays without a family, and
    // its measuring and drawing methods answer kErrFontNoFace.
    if (p < m_families.size()) {
        if (k == 0) {
            if (p == m_symbolTarget) {
                rc = GetBaseFont(&m_symbolBase, p);
                if (rc == 0)
                    rc = font->Init(m_symbolBase, 1.0, 1.0);
            } else {
                rc = font->Init(m_families[p].c_str(), 1.0, 1.0);
            }
        } else {
            // The factors must come from the same list that MapFont searched, since `k` is a
            // position in that list. A target matching none of the three is built from its family
            // name at factor 1.0.
            DFontQuartz** base = nullptr;
            const fontsub::Entry* factors = nullptr;
            if (p == m_serifTarget) {
                base = &m_serifBase;
                factors = fontsub::At(fontsub::kSerif, k);
            } else if (p == m_sansTarget) {
                base = &m_sansBase;
                factors = fontsub::At(fontsub::kSansSerif, k);
            } else if (p == m_fixedTarget) {
                base = &m_fixedBase;
                factors = fontsub::At(fontsub::kFixedPitch, k);
            }
            if (base != nullptr) {
                rc = GetBaseFont(base, p);
                if (rc == 0)
                    rc = font->Init(*base, factors != nullptr ? factors->horizontal : 1.0,
                                    factors != nullptr ? factors->vertical : 1.0);
            } else {
                rc = font->Init(m_families[p].c_str(), 1.0, 1.0);
            }
        }
    }
    if (rc != 0) {
        font->ReleaseFont();
        return rc;
    }

    // Hits move an entry to the end, so item 0 is the one unused for longest. Only the cache's
    // reference is dropped; a caller still holding the font keeps it alive.
    if (m_cache.GetCount() >= kCacheSize) {
        CachedFont* oldest = nullptr;
        if (m_cache.GetItem(0, &oldest) == 0 && oldest != nullptr) {
            oldest->font->ReleaseFont();
            delete oldest;
        }
        (void)m_cache.DeleteItem(0); // the cache is full here, so item 0 exists
    }
    auto* entry = new (std::nothrow) CachedFont{index, font};
    if (entry == nullptr || m_cache.AddItem(entry) != 0) {
        delete entry;
        *out = font; // the caller still gets its font; only the cache lost it
        return kErrNoMemory;
    }
    // The entry has taken over the reference from creation, so the caller needs one of its own.
    font->AddRefFont();
    *out = font;
    return kResultOk;
}

ResultCode DFontManagerQuartz::LoadFontFamily(IZuvStream*, IZuvFont**) {
    return 0x07371EFE;
}

std::vector<unsigned> DFontManagerQuartz::GetCachedIndices() const {
    std::vector<unsigned> indices;
    for (unsigned i = 0; i < m_cache.GetCount(); ++i) {
        CachedFont* entry = nullptr;
        if (m_cache.GetItem(i, &entry) == 0 && entry != nullptr)
            indices.push_back(entry->index);
    }
    return indices;
}

// Ideographs, their punctuation and the full-width forms are shared by several East Asian scripts,
// so the device's locale decides: 0x4E2D is kJapanese under ja_JP, whereas the kana 0x3042 is
// kJapanese everywhere. The ranges do not overlap.
IZuvFontManager::CharacterSet DFontManagerQuartz::GetCharacterSet(unsigned short ch) {
    if ((ch >= 0x3000 && ch <= 0x303F) || (ch >= 0x4E00 && ch <= 0x9FBF) ||
        (ch >= 0xFE30 && ch <= 0xFE4F) || (ch >= 0xFF00 && ch <= 0xFFEF))
        return GetDefaultDeviceCharSet();
    if (ch >= 0x0590 && ch <= 0x05FF)
        return kHebrew;
    if (ch >= 0x0600 && ch <= 0x06FF)
        return kArabic;
    if (ch >= 0x0E00 && ch <= 0x0E7F)
        return kThai;
    if ((ch >= 0x3040 && ch <= 0x30FF) || (ch >= 0x31F0 && ch <= 0x31FF))
        return kJapanese;
    if ((ch >= 0x1100 && ch <= 0x11FF) || (ch >= 0x3130 && ch <= 0x318F) ||
        (ch >= 0xA960 && ch <= 0xA97F) || (ch >= 0xAC00 && ch <= 0xD7FF))
        return kKorean;
    return kWestern;
}

IZuvFontManager::CharacterSet DFontManagerQuartz::GetDefaultDeviceCharSet() {
    const std::string id = pf::CurrentLocaleIdentifier();
    if (id.empty())
        return kWestern;
    struct LocaleSet {
        const char* id;
        CharacterSet set;
    };
    static constexpr LocaleSet kLocales[] = {
        {"zh_CN", kSimplifiedChinese},
        {"zh_HK", kTraditionalChinese},
        {"zh-Hans_HK", kSimplifiedChinese},
        {"zh_MO", kTraditionalChinese},
        {"zh-Hans_MO", kSimplifiedChinese},
        {"zh_SG", kTraditionalChinese},
        {"zh_TW", kTraditionalChinese},
        {"ja_JP", kJapanese},
        {"ko_KR", kKorean},
    };
    // The whole identifier is compared, so zh_HK and zh-Hans_HK can differ. One that is not
    // listed, such as en_US, ends at m_defaultCharSet.
    for (const LocaleSet& l : kLocales)
        if (id == l.id)
            return l.set;
    return m_defaultCharSet;
}

ResultCode DFontManagerQuartz::MapFontDefinition(const char* family, float size, int familyKind,
                                                 bool bold, bool italic,
                                                 std::string* postScriptName) {
    if (family == nullptr || postScriptName == nullptr)
        return kErrBadArgument;
    VString name;
    ResultCode rc = name.SetString(family, VString::kUncounted, VString::kEncodeUTF8);
    if (rc == 0)
        rc = name.Convert(VString::kEncodeWindows1252);
    if (rc != 0)
        return rc;
    // Converting a negative float to unsigned is undefined, so such sizes, and NaN, become 0.
    // MapFont reads just the name and the kind of face.
    DFontSpec request{&name, kWestern, familyKind, unsigned(size > 0 ? size : 0),
                      bold,  italic,   1.0f};
    unsigned index = kNoFontIndex;
    bool exact = false;
    OSTX_TRY(MapFont(request, &index, &exact));
    IZuvFont* font = nullptr;
    OSTX_TRY(LoadFontFamily(index, &font));
    auto* quartz = static_cast<DFontQuartz*>(font);
    // The style must be set before the name is read, since it selects the face that GetCurrentFont
    // picks.
    rc = quartz->SetBold(bold);
    if (rc == 0)
        rc = quartz->SetItalics(italic);
    if (rc == 0)
        *postScriptName = quartz->GetCurrentPostScriptName();
    // Gives back the reference from LoadFontFamily, also when setting the style failed.
    quartz->ReleaseFont();
    return rc;
}
