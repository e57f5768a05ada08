// List formats, their levels and the list managers.
#include "wordproc/store/list-format.h"

#include <algorithm>
#include <new>

#include "wordproc/store/auto-number.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/stream-buffer.h"

// ---- Levels ----

DListLevelWord::DListLevelWord() = default;
DListLevelWord::DListLevelWord(uint32_t start, uint8_t nfc, uint8_t jc, uint8_t follow,
                               bool noRestart, uint16_t linkedStyle)
    : m_start(start), m_nfc(nfc), m_jc(jc), m_noRestart(noRestart), m_follow(follow),
      m_linkedStyle(linkedStyle) {}
DListLevelWord::~DListLevelWord() = default;

void DListLevelWord::SetParagraphFormat(DParaFormat* format) {
    m_paraFormat.reset(format);
}

void DListLevelWord::SetCharacterFormat(DCharFormat* format) {
    m_charFormat.reset(format);
}

// Builds the record from the raw grpprls, not from m_paraFormat and m_charFormat, so changes to
// those objects show up here after InterpretOptionalListFormatting has run. The linked style is
// not part of the record; WriteNewList passes it to the list table separately.
LevelRecord DListLevelWord::SerializeOut() const {
    LevelRecord r;
    r.lvlf.iStartAt = static_cast<int32_t>(m_start);
    r.lvlf.nfc = m_nfc;
    // Bits 0 and 1 hold jc, 0x08 no restart and 0x10 fIndentSav, which goes with the dxaIndentSav
    // below. A jc of 2 with no restart gives 0x1A.
    r.lvlf.flags = static_cast<uint8_t>((m_jc & 3) | (m_noRestart ? 0x08 : 0) | 0x10);
    // Characters 0 to 8 in the text stand for a level's number. Their positions are listed
    // counting from 1, since 0 marks an unused slot: the text 0, '.', 1, '.' gives 1 and 3.
    unsigned n = 0;
    for (size_t i = 0; i < m_text.size() && n < 9; ++i)
        if (m_text[i] < 9)
            r.lvlf.rgbxchNums[n++] = static_cast<uint8_t>(i + 1);
    r.lvlf.ixchFollow = m_follow;
    r.lvlf.dxaIndentSav = 360;
    // A grpprl is at most 255 bytes: its length is one byte in the LVLF.
    r.chpx.assign(m_chpx.begin(), m_chpx.begin() + std::min<size_t>(m_chpx.size(), 255));
    r.papx.assign(m_papx.begin(), m_papx.begin() + std::min<size_t>(m_papx.size(), 255));
    r.text = m_text;
    return r;
}

// Leaves the linked style and the two format objects as they were; LoadExistingListFormat fills
// them in afterwards.
void DListLevelWord::SerializeIn(const LevelRecord& r) {
    m_start = static_cast<uint32_t>(r.lvlf.iStartAt);
    m_nfc = r.lvlf.nfc;
    m_jc = r.lvlf.flags & 3;
    m_noRestart = (r.lvlf.flags & 0x08) != 0;
    m_follow = r.lvlf.ixchFollow;
    m_papx = r.papx;
    m_chpx = r.chpx;
    m_text = r.text;
}

// The grpprls are compared byte by byte, so the same properties stored in another order count as
// different. The linked style is not compared.
bool DListLevelWord::operator==(const DListLevelWord& o) const {
    return m_start == o.m_start && m_nfc == o.m_nfc && m_jc == o.m_jc && m_follow == o.m_follow &&
           m_text == o.m_text && m_chpx == o.m_chpx && m_papx == o.m_papx;
}

// ---- List formats ----

DListFormatWord::DListFormatWord() = default;
DListFormatWord::~DListFormatWord() = default;

IListFormat* DListFormatWord::AddRef() {
    ++m_refs;
    return this;
}

// The count starts at 1 for the creator. The last Release destroys the object, so the pointer must
// not be used once 0 comes back.
unsigned DListFormatWord::Release() {
    if (m_refs <= 1) {
        delete this;
        return 0;
    }
    return --m_refs;
}

ResultCode DListFormatWord::GetNumberFormatType(uint32_t level, uint32_t* nfc) {
    if (level >= m_levels.size() || !nfc)
        return kErrIndexPastEnd;
    *nfc = m_levels[level]->m_nfc;
    return kResultOk;
}

// The type is left out of the comparison, so a preset can equal a list read from the document.
bool DListFormatWord::operator==(const IListFormat& other) const {
    const auto* o = dynamic_cast<const DListFormatWord*>(&other);
    if (!o || o->m_levels.size() != m_levels.size())
        return false;
    for (size_t i = 0; i < m_levels.size(); ++i)
        if (!(*m_levels[i] == *o->m_levels[i]))
            return false;
    return true;
}

std::vector<LevelRecord> DListFormatWord::Records() const {
    std::vector<LevelRecord> out;
    for (const auto& l : m_levels)
        out.push_back(l->SerializeOut());
    return out;
}

// The preview gets all nine levels, as one level's text can hold placeholders for others. A newly
// made format has no levels yet and is refused.
ResultCode DListFormatWord::GetPreviewString(uint32_t level, uint32_t number, VString* text) {
    if (!text)
        return kErrWordStoreNoMemory;
    if (m_levels.size() < kLevels)
        return kErrIndexPastEnd;
    return PreviewString(Records(), level, number, text);
}

// The lent pointer dies with the level, so it must not be kept across a rebuild of the levels or
// the format's last Release. It is null, with a success result, for a level that SerializeIn read
// and no provider has interpreted.
ResultCode DListFormatWord::GetParaFormat(uint32_t level, DParaFormat** format) {
    if (level >= m_levels.size() || !format)
        return kErrIndexPastEnd;
    *format = m_levels[level]->m_paraFormat.get();
    return kResultOk;
}

ResultCode DListFormatWord::GetCharFormat(uint32_t level, DCharFormat** format) {
    if (level >= m_levels.size() || !format)
        return kErrIndexPastEnd;
    *format = m_levels[level]->m_charFormat.get();
    return kResultOk;
}

ResultCode DListFormatWord::GetLinkedStyle(uint8_t level, uint16_t* istd) const {
    if (level >= m_levels.size() || !istd)
        return kErrIndexPastEnd;
    *istd = m_levels[level]->m_linkedStyle;
    return kResultOk;
}

ResultCode DListFormatWord::SetLinkedStyle(uint8_t level, uint16_t istd) {
    if (level >= m_levels.size())
        return kErrIndexPastEnd;
    m_levels[level]->m_linkedStyle = istd;
    return kResultOk;
}

// Builds each level from the DAutoNumberUtils presets on top of what the provider makes of an
// empty grpprl. An error midway leaves the levels finished so far: a failure at level 3 leaves
// three, and SerializeOut then refuses the format because it wants nine.
ResultCode DListFormatWord::BuildPreset(IListInfoProvider* provider, uint32_t preset,
                                        pgw_list_format_type type) {
    if (!provider || preset >= DAutoNumberUtils::kPresetCount)
        return kErrBadArgument;
    m_levels.clear();
    // The new levels have format objects but empty grpprls; the flag makes WriteNewList convert
    // them before it writes.
    m_pending = true;
    m_type = type;
    for (uint32_t level = 0; level < kLevels; ++level) {
        std::unique_ptr<DListLevelWord> l(new (std::nothrow)
                                              DListLevelWord(1, 0, 0, 0, false, 0x0FFF));
        std::unique_ptr<DParaFormat> para(new (std::nothrow) DParaFormat());
        std::unique_ptr<DCharFormat> chr(new (std::nothrow) DCharFormat());
        if (!l || !para || !chr)
            return kErrWordStoreNoMemory;
        OSTX_TRY(provider->CreateParaFormat(nullptr, 0, para.get()));
        OSTX_TRY(provider->CreateCharFormat(nullptr, 0, chr.get()));
        ListLevelFormatting f;
        uint16_t text[DAutoNumberUtils::kMaxPresetText];
        uint16_t length = 0;
        // GetBulletedListText hands back neither nfc nor jc, so these values stand for bullets;
        // the other two cases overwrite them.
        uint8_t nfc = kNfcBullet;
        uint8_t jc = 0;
        switch (type) {
        case kListBulleted:
            OSTX_TRY(DAutoNumberUtils::GetBulletedListFormatting(preset, level, &f));
            OSTX_TRY(DAutoNumberUtils::GetBulletedListText(preset, level, text, &length));
            break;
        case kListNumbered:
            OSTX_TRY(DAutoNumberUtils::GetNumberedListFormatting(preset, level, &f));
            OSTX_TRY(
                DAutoNumberUtils::GetNumberedListText(preset, level, &nfc, &jc, text, &length));
            break;
        default:
            OSTX_TRY(DAutoNumberUtils::GetOutlineListFormatting(preset, level, &f));
            OSTX_TRY(DAutoNumberUtils::GetOutlineListText(preset, level, &nfc, &jc, text, &length));
            break;
        }
        para->m_leftIndent = f.left;
        para->m_firstLineIndent = f.firstLine;
        para->m_hangingIndent = 0;
        // The zero hanging indent is marked as changed too, so it counts as a value set by the
        // preset.
        for (unsigned a :
             {DParaFormat::kLeftIndent, DParaFormat::kFirstLineIndent, DParaFormat::kHangingIndent})
            para->SetAttributeChange(a, true);
        // A preset level without a font of its own leaves the provider's font name and its change
        // flag alone.
        if (f.font) {
            OSTX_TRY(chr->m_fontName.Copy(f.font, VString::kEncodeWindows1252));
            chr->SetAttributeChange(DCharFormat::kFontName, true);
        }
        l->m_nfc = nfc;
        l->m_jc = jc;
        l->SetLevelText(text, length);
        l->SetParagraphFormat(para.release());
        l->SetCharacterFormat(chr.release());
        m_levels.push_back(std::move(l));
    }
    return kResultOk;
}

ResultCode DListFormatWord::CreateBulletedList(IListInfoProvider* provider, uint32_t preset) {
    return BuildPreset(provider, preset, kListBulleted);
}
ResultCode DListFormatWord::CreateNumberedList(IListInfoProvider* provider, uint32_t preset) {
    return BuildPreset(provider, preset, kListNumbered);
}
ResultCode DListFormatWord::CreateOutlineNumberedList(IListInfoProvider* provider,
                                                      uint32_t preset) {
    return BuildPreset(provider, preset, kListOutlineNumbered);
}

// LVLs vary in length with their grpprls and text, so they are joined without padding, level 0
// first.
ResultCode DListFormatWord::SerializeOut(std::vector<uint8_t>* bytes) const {
    if (!bytes || m_levels.size() != kLevels)
        return kErrBadArgument;
    bytes->clear();
    for (const auto& l : m_levels) {
        const std::vector<uint8_t> one = l->SerializeOut().Serialize();
        bytes->insert(bytes->end(), one.begin(), one.end());
    }
    return kResultOk;
}

// Old levels are dropped and new ones start with linked style 0x0FFF and no format objects, which
// lets CreateCustomListFormat load one override after another into the same object. The count is
// checked before clearing, so a wrong one leaves the format untouched.
ResultCode DListFormatWord::SerializeIn(const std::vector<LevelRecord>& levels) {
    if (levels.size() != kLevels)
        return kErrBadArgument;
    m_levels.clear();
    for (const LevelRecord& r : levels) {
        std::unique_ptr<DListLevelWord> l(new (std::nothrow) DListLevelWord());
        if (!l)
            return kErrWordStoreNoMemory;
        l->SerializeIn(r);
        m_levels.push_back(std::move(l));
    }
    return kResultOk;
}

// The reverse of InterpretOptionalListFormatting. The grpprls stay as read and the pending flag is
// not touched, so a loaded list is written back with its stored bytes.
ResultCode DListFormatWord::InterpretRequiredListFormatting(IListInfoProvider* provider) {
    if (!provider)
        return kErrBadArgument;
    for (auto& l : m_levels) {
        std::unique_ptr<DCharFormat> chr(new (std::nothrow) DCharFormat());
        std::unique_ptr<DParaFormat> para(new (std::nothrow) DParaFormat());
        if (!chr || !para)
            return kErrWordStoreNoMemory;
        // A level whose grpprl the provider cannot read keeps the defaults it started from.
        (void)provider->CreateCharFormat(reinterpret_cast<char*>(l->m_chpx.data()),
                                         static_cast<uint16_t>(l->m_chpx.size()), chr.get());
        (void)provider->CreateParaFormat(reinterpret_cast<char*>(l->m_papx.data()),
                                         static_cast<uint16_t>(l->m_papx.size()), para.get());
        l->SetCharacterFormat(chr.release());
        l->SetParagraphFormat(para.release());
    }
    return kResultOk;
}

ResultCode DListFormatWord::InterpretOptionalListFormatting(IListInfoProvider* provider) {
    if (!provider)
        return kErrBadArgument;
    for (auto& l : m_levels) {
        char chpx[kChpxBuffer];
        char papx[kPapxBuffer];
        uint16_t chpxLength = 0;
        uint16_t papxLength = 0;
        // A level without a format object keeps length 0, so its grpprl ends up empty.
        if (l->m_charFormat)
            OSTX_TRY(provider->CreateChpx(l->m_charFormat.get(), chpx, &chpxLength));
        if (l->m_paraFormat)
            OSTX_TRY(provider->CreatePapx(l->m_paraFormat.get(), papx, &papxLength));
        // The reported length is capped at the buffer's size, so the copy does not read past it.
        l->m_chpx.assign(chpx, chpx + std::min<unsigned>(chpxLength, kChpxBuffer));
        l->m_papx.assign(papx, papx + std::min<unsigned>(papxLength, kPapxBuffer));
    }
    // Cleared after all levels have succeeded; an error return above leaves the flag set, and the
    // next write converts again.
    m_pending = false;
    return kResultOk;
}

// ---- Managers ----

DListManagerBase::~DListManagerBase() {
    // Gives up the cache's own reference; a format a caller still holds lives on until that caller
    // releases it.
    for (IListFormat* f : m_formats)
        f->Release();
}

ResultCode DListManagerBase::GetUniqueListCount(uint32_t type, uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    if (type <= kListOutlineNumbered)
        *count = DAutoNumberUtils::kPresetCount;
    else if (type == kListCustom)
        return GetCustomListCount(count);
    return kResultOk;
}

// Presets are built anew on each call, while document lists come from the shared cache. An index
// past the end is a success with a null format, so callers must test the pointer as well as the
// result.
ResultCode DListManagerBase::GetUniqueListFormat(uint32_t type, uint32_t index,
                                                 IListFormat** format) {
    if (!format)
        return kErrBadArgument;
    *format = nullptr;
    if (type <= kListOutlineNumbered) {
        if (index >= DAutoNumberUtils::kPresetCount)
            return kResultOk;
        IListFormat* made = nullptr;
        OSTX_TRY(CreateListFormat(&made));
        const ResultCode rc = type == kListBulleted   ? CreateBulletedList(made, index)
                              : type == kListNumbered ? CreateNumberedList(made, index)
                                                      : CreateOutlineNumberedList(made, index);
        if (rc != kResultOk) {
            // CreateListFormat's reference is the sole one here, so this destroys the half-built
            // format.
            made->Release();
            return rc;
        }
        *format = made;
        return kResultOk;
    }
    if (type == kListCustom) {
        IListFormat* cached = nullptr;
        if (index < m_formats.size())
            cached = m_formats[index];
        else
            OSTX_TRY(CreateCustomListFormat(index, &cached));
        // The cache keeps its reference and the caller gets a second one to release.
        if (cached)
            *format = cached->AddRef();
    }
    return kResultOk;
}

// Outline and custom types get numbered preset 0 as well; the bulleted type gets bulleted preset
// 0.
ResultCode DListManagerBase::GetDefaultListFormat(uint32_t type, IListFormat** format) {
    return GetUniqueListFormat(type == kListBulleted ? kListBulleted : kListNumbered, 0, format);
}

bool DListManagerBase::SearchListCache(const IListFormat* format) const {
    for (const IListFormat* f : m_formats)
        if (*f == *format)
            return true;
    return false;
}

// Loads overrides in order until the cache reaches the index, with m_nextOverride holding the
// place between calls. The index counts distinct lists, not overrides: if overrides 1 and 2 hold
// equal lists and 3 another, index 1 loads all three, drops the second and returns the format of
// 3.
ResultCode DListManagerBase::CreateCustomListFormat(uint32_t index, IListFormat** format) {
    *format = nullptr;
    // The overrides are collected once, and the flag is set after success, so a failed attempt is
    // repeated on the next call. Without a paragraph cache the list stays empty and no custom
    // format is found.
    if (!m_collected) {
        if (m_cache)
            OSTX_TRY(m_cache->CountUniqueLfoEntries(&m_overrides));
        m_collected = true;
    }
    IListFormat* made = nullptr;
    while (index >= m_formats.size() && m_nextOverride < m_overrides.size()) {
        if (!made)
            OSTX_TRY(CreateListFormat(&made));
        // The position advances before the result is known, so a call after a failure goes on with
        // the following override.
        const ResultCode rc = LoadExistingListFormat(made, m_overrides[m_nextOverride++]);
        if (rc != kResultOk) {
            made->Release();
            return rc;
        }
        if (SearchListCache(made))
            continue; // an equal list: the next override goes into the same format
        // The cache takes over the creator's reference. Clearing the pointer gives the next
        // override a new object and keeps the Release below from hitting a cached one.
        m_formats.push_back(made);
        made = nullptr;
    }
    // An object is left over when the last overrides loaded all matched cached lists.
    if (made)
        made->Release();
    if (index < m_formats.size())
        *format = m_formats[index];
    return kResultOk;
}

// Asking for the index just past the cache adds one distinct list per call, until null says the
// overrides are used up. Two distinct lists take three calls on an empty cache, so the first count
// loads and compares every list.
ResultCode DListManagerBase::GetCustomListCount(uint32_t* count) {
    IListFormat* format = nullptr;
    do {
        OSTX_TRY(CreateCustomListFormat(static_cast<uint32_t>(m_formats.size()), &format));
    } while (format);
    *count = static_cast<uint32_t>(m_formats.size());
    return kResultOk;
}

// The pointers are borrowed: the manager does not delete them, so they must stay valid while it is
// used. Without a provider, stored lists still load but have no format objects, and presets fail
// with kErrBadArgument.
void DListManagerWord::Init(DLfo* lfo, DLst* lst, DLvl* lvl, DLvc* cache,
                            IListInfoProvider* provider) {
    DListManagerBase::Init(cache);
    m_lfo = lfo;
    m_lst = lst;
    m_lvl = lvl;
    m_provider = provider;
}

ResultCode DListManagerWord::CreateListFormat(IListFormat** format) {
    if (!format)
        return kErrBadArgument;
    *format = new (std::nothrow) DListFormatWord();
    return *format ? kResultOk : kErrWordStoreNoMemory;
}

// The cast turns down null and formats of other classes, since the preset builders belong to
// DListFormatWord.
ResultCode DListManagerWord::CreateNumberedList(IListFormat* format, uint32_t preset) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    return f ? f->CreateNumberedList(m_provider, preset) : kErrBadArgument;
}

ResultCode DListManagerWord::CreateBulletedList(IListFormat* format, uint32_t preset) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    return f ? f->CreateBulletedList(m_provider, preset) : kErrBadArgument;
}

ResultCode DListManagerWord::CreateOutlineNumberedList(IListFormat* format, uint32_t preset) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    return f ? f->CreateOutlineNumberedList(m_provider, preset) : kErrBadArgument;
}

// Follows the document's own chain: the override gives the lsid, the lsid finds the nine levels,
// and the list table supplies each level's linked style, which an LVL does not carry.
ResultCode DListManagerWord::LoadExistingListFormat(IListFormat* format, uint32_t ilfo) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    // The range of ilfo is checked before the cast to 16 bits, which would turn 0x10001 into
    // override 1.
    if (!f || !m_lfo || !m_lvl || !m_lst || ilfo > 0xFFFF)
        return kErrBadArgument;
    uint32_t lsid = 0;
    OSTX_TRY(m_lfo->GetLsid(static_cast<uint16_t>(ilfo), &lsid));
    std::vector<LevelRecord> levels;
    OSTX_TRY(m_lvl->ReadListLevels(lsid, &levels));
    // Has to come before SetLinkedStyle, which fails on a format without levels and whose values
    // would be lost when the levels are replaced.
    OSTX_TRY(f->SerializeIn(levels));
    for (uint8_t level = 0; level < DListFormatWord::kLevels; ++level) {
        uint16_t istd = 0x0FFF;
        OSTX_TRY(m_lst->GetLinkedStyle(lsid, level, &istd));
        OSTX_TRY(f->SetLinkedStyle(level, istd));
    }
    return m_provider ? f->InterpretRequiredListFormatting(m_provider) : kResultOk;
}

// The linked styles and level bytes are gathered before the first table is written, so a format
// without exactly nine levels is refused while the tables are unchanged.
ResultCode DListManagerWord::WriteNewList(IListFormat* format, uint16_t* ilfo) {
    auto* f = dynamic_cast<DListFormatWord*>(format);
    if (!f || !ilfo || !m_lfo || !m_lvl || !m_lst)
        return kErrBadArgument;
    // Preset formats get their grpprls here; a list loaded from the document is not pending and
    // skips this.
    if (f->HasPendingGrpprls())
        OSTX_TRY(f->InterpretOptionalListFormatting(m_provider));
    uint16_t linked[DListFormatWord::kLevels];
    for (uint8_t level = 0; level < DListFormatWord::kLevels; ++level)
        OSTX_TRY(f->GetLinkedStyle(level, &linked[level]));
    std::vector<uint8_t> levels;
    OSTX_TRY(f->SerializeOut(&levels));
    uint32_t lsid = 0;
    // The list table comes first because it yields the lsid that the override must name. The
    // levels follow as one block of nine for that new list.
    OSTX_TRY(m_lst->WriteNewLst(linked, &lsid));
    OSTX_TRY(m_lvl->WriteNewLvl(levels));
    return m_lfo->WriteNewLfo(lsid, ilfo);
}
