// Lists of the .docx model as layout and the user interface see them: the levels the numbering
// part resolves, the number drawn before a list paragraph, the format of that number and the
// list manager. A paragraph's number counts the paragraphs of its list above it in the
// list-and-table cache, so no XML is read for it.
#include <algorithm>
#include <new>

#include "core/vstring.h"
#include "wordproc/ooxml/xml-list-format.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace {

constexpr unsigned kLevels = 9;
/// The bullet number format: its level text is drawn as it stands.
constexpr uint8_t kBulletFormat = 23;
constexpr uint8_t kDecimalFormat = 0;

} // namespace

ResultCode DXmlWordModel::GetFullLevelData(uint32_t list, uint32_t level, wdLVLF* lvlf,
                                           uint16_t** text, uint16_t* count, bool* overridden) {
    if (text)
        *text = nullptr;
    if (count)
        *count = 0;
    if (!m_numbers)
        return kErrMissingObject;
    const uint16_t* units = nullptr;
    uint16_t length = 0;
    OSTX_TRY(m_numbers->GetNumberDefinition(list, level, text ? &units : nullptr, &length, lvlf,
                                            overridden));
    if (text) {
        // The caller's own copy: the part's text lives only until its next resolution.
        uint16_t* copy = new (std::nothrow) uint16_t[length + 1u];
        if (!copy)
            return kErrModelNoMemory;
        std::copy(units, units + length, copy);
        copy[length] = 0;
        *text = copy;
    }
    if (count)
        *count = length;
    return kResultOk;
}

ResultCode DXmlWordModel::GetBasicLevelData(uint32_t list, uint32_t level,
                                            BasicAutoNumberData* data) {
    if (!data)
        return kErrBadArgument;
    wdLVLF lvlf;
    bool overridden = false;
    OSTX_TRY(GetFullLevelData(list, level, &lvlf, nullptr, nullptr, &overridden));
    data->iStartAt = uint32_t(lvlf.iStartAt);
    data->nfc = lvlf.nfc;
    data->flags = lvlf.flags;
    data->ilvlRestartLim = uint8_t(lvlf.restartAndGrfhic & 0xFF);
    data->grfhic = uint8_t(lvlf.restartAndGrfhic >> 8);
    data->overridden = overridden;
    return kResultOk;
}

uint8_t DXmlWordModel::GetRestartAfterLevel(uint32_t /*level*/, const BasicAutoNumberData& data) {
    return data.ilvlRestartLim;
}

ResultCode DXmlWordModel::GetAutoNumber(DomainType domain, uint32_t cp, VString* number,
                                        uint32_t* alignment, uint32_t* follow, int8_t* numberStyle,
                                        VString* levelText) {
    if (number)
        number->Clear();
    if (levelText)
        levelText->Clear();
    SetDataDomain(domain);
    DDomainManager* domains = GetDomainManager();
    if (!domains || !m_lvc || !m_numbers)
        return kErrMissingObject;
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    unsigned own = 0;
    LvcEntry self;
    OSTX_TRY(m_lvc->GetRangeIndex(documentCp, &own));
    OSTX_TRY(m_lvc->GetRangeByIndex(own, nullptr, nullptr, &self));
    if (!self.InList())
        return kResultOk;
    const uint8_t level = std::min<uint8_t>(self.Level(), kLevels - 1);
    wdLVLF lvlf;
    const uint16_t* units = nullptr;
    uint16_t length = 0;
    const ResultCode rc =
        m_numbers->GetNumberDefinition(self.ilfo, level, &units, &length, &lvlf, nullptr);
    if (rc == kErrXmlListNotFound)
        return kResultOk; // an instance the numbering part lacks numbers nothing
    OSTX_TRY(rc);
    const std::vector<uint16_t> text(units, units + length);

    // A level whose start the paragraph's own instance overrides begins anew with that
    // instance: only the instance's own items count there. Other levels continue every
    // instance of the same abstract list. A level restarts after an item of a level above its
    // restart level (w:lvlRestart; by default every level above it, 0: never).
    bool ownInstanceOnly[kLevels] = {};
    unsigned restartBelow[kLevels] = {};
    for (unsigned l = 0; l <= level; ++l) {
        BasicAutoNumberData data;
        OSTX_TRY(GetBasicLevelData(self.ilfo, l, &data));
        ownInstanceOnly[l] = data.overridden;
        restartBelow[l] = std::min<unsigned>(GetRestartAfterLevel(l, data), l);
    }
    // Backwards through the story's paragraphs of the same list, each level counting its items
    // until an item that restarts it, or until an item of this instance whose count at that
    // level is remembered: from there on the walk would repeat that item's.
    uint32_t counts[kLevels] = {};
    bool stopped[kLevels] = {};
    unsigned running = level + 1;
    uint32_t storyStart = 0;
    domains->DomainCP2DocumentCP(0, &storyStart);
    const unsigned rangeCount = m_lvc->GetCount();
    const ListCountMemo* memos[kLevels] = {};
    for (const ListCountMemo& m : m_listCounts) {
        if (m.lsid == self.lsid && m.ilfo == self.ilfo && m.level <= level &&
            m.storyStart == storyStart && m.rangeCount == rangeCount && m.index <= own)
            memos[m.level] = &m;
    }
    for (unsigned index = own; running > 0; --index) {
        unsigned start = 0;
        LvcEntry entry;
        OSTX_TRY(m_lvc->GetRangeByIndex(index, &start, nullptr, &entry));
        if (start < storyStart)
            break;
        if (entry.InList() && entry.lsid == self.lsid) {
            const unsigned e = std::min<unsigned>(entry.Level(), kLevels - 1);
            const bool counted = e > level || !ownInstanceOnly[e] || entry.ilfo == self.ilfo;
            for (unsigned l = 0; counted && l <= level; ++l) {
                if (stopped[l])
                    continue;
                const ListCountMemo* memo = memos[l];
                if (memo && memo->index == index && memo->indexStart == start &&
                    entry.ilfo == self.ilfo) {
                    counts[l] += memo->count;
                    stopped[l] = true;
                    --running;
                } else if (e == l) {
                    ++counts[l];
                } else if (e < restartBelow[l]) {
                    stopped[l] = true;
                    --running;
                }
            }
            if (entry.ListStart())
                break;
        }
        if (index == 0)
            break;
    }
    // Remembered for the items after this one.
    uint32_t ownStart = 0;
    OSTX_TRY(m_lvc->GetRangeByIndex(own, &ownStart, nullptr, nullptr));
    for (unsigned l = 0; l <= level; ++l) {
        ListCountMemo m;
        m.lsid = self.lsid;
        m.ilfo = self.ilfo;
        m.level = uint8_t(l);
        m.storyStart = storyStart;
        m.rangeCount = rangeCount;
        m.index = own;
        m.indexStart = ownStart;
        m.count = counts[l];
        auto same = std::find_if(m_listCounts.begin(), m_listCounts.end(),
                                 [&](const ListCountMemo& old) {
                                     return old.lsid == m.lsid && old.ilfo == m.ilfo &&
                                            old.level == m.level && old.storyStart == storyStart;
                                 });
        constexpr size_t kMaxMemos = 64;
        if (same != m_listCounts.end())
            *same = m;
        else if (m_listCounts.size() < kMaxMemos)
            m_listCounts.push_back(m);
    }
    uint32_t positions[kLevels] = {};
    int8_t formats[kLevels] = {};
    for (unsigned l = 0; l <= level; ++l) {
        BasicAutoNumberData data;
        OSTX_TRY(GetBasicLevelData(self.ilfo, l, &data));
        positions[l] = std::max<uint32_t>(counts[l], 1) + data.iStartAt - 1;
        formats[l] = int8_t(data.nfc);
    }
    // Legal numbering shows every level's number in decimal.
    const bool legal = (lvlf.flags & kLevelLegalFlag) != 0;
    for (uint16_t unit : text) {
        if (levelText)
            OSTX_TRY(levelText->Concat(unit, VString::kEncodeUTF16LE));
        if (!number)
            continue;
        if (unit < kLevels && lvlf.nfc != kBulletFormat) {
            // A placeholder of a level deeper than the paragraph's shows that level's start.
            if (unit > level) {
                BasicAutoNumberData data;
                OSTX_TRY(GetBasicLevelData(self.ilfo, unit, &data));
                positions[unit] = data.iStartAt;
                formats[unit] = int8_t(data.nfc);
            }
            OSTX_TRY(DAutoNumberUtils::ConcatOneAutoNumber(
                positions[unit], legal ? int8_t(kDecimalFormat) : formats[unit], number));
        } else {
            OSTX_TRY(number->Concat(unit, VString::kEncodeUTF16LE));
        }
    }
    if (alignment)
        *alignment = lvlf.flags & 0x3;
    if (follow)
        *follow = lvlf.ixchFollow;
    if (numberStyle)
        *numberStyle = static_cast<int8_t>(lvlf.nfc);
    return kResultOk;
}

ResultCode DXmlWordModel::GetAutoNumberCharacterFormat(DomainType domain, uint32_t cp,
                                                       uint32_t list, uint32_t level,
                                                       wdSmallCHP* chp) {
    if (!chp)
        return kErrBadArgument;
    SetDataDomain(domain);
    if (!m_lvc || !m_numbers)
        return kErrMissingObject;
    uint32_t paragraphEnd = 0;
    OSTX_TRY(GetParagraphFormat(domain, cp, nullptr, &paragraphEnd, nullptr));
    if (paragraphEnd == 0)
        return kErrPlexIndex;
    wdSmallCHP mark;
    OSTX_TRY(GetCharacterFormat(domain, paragraphEnd - 1, nullptr, nullptr, &mark));
    // The number takes the mark's formatting but neither its underline nor its small capitals;
    // the level's own run properties go on top.
    mark.kul = 0;
    mark.flags &= uint16_t(~ChpFlags::kSmallCaps);
    OSTX_TRY(m_numbers->ApplyNumberCharFormat(list, level, &mark));
    *chp = mark;
    return kResultOk;
}

ResultCode DXmlWordModel::GetListManager(IListManager** manager) {
    if (!manager)
        return kErrBadArgument;
    *manager = nullptr;
    auto* made = new (std::nothrow) DXmlListManager;
    if (!made)
        return kErrModelNoMemory;
    made->Init(m_lvc, m_numbers, m_styles, m_fonts);
    *manager = made;
    return kResultOk;
}

ResultCode DXmlWordModel::IsMatchingListAbove(const IListFormat* format, IListManager* manager,
                                              uint16_t* lfo) {
    if (!format || !manager || !lfo)
        return kErrBadArgument;
    *lfo = 0;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections || !m_lvc || selections->GetCount() == 0)
        return kResultOk;
    DSelection combined;
    OSTX_TRY(selections->GetAllCombined(&combined));
    uint32_t start = 0;
    GetDomainManager()->DomainCP2DocumentCP(combined.start, &start);
    unsigned index = 0;
    OSTX_TRY(m_lvc->GetRangeIndex(start, &index));
    // Only the nearest list paragraph above counts.
    while (index-- > 0) {
        LvcEntry entry;
        OSTX_TRY(m_lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
        if (!entry.InList())
            continue;
        IListFormat* above = nullptr;
        OSTX_TRY(manager->CreateListFormat(&above));
        const ResultCode rc = manager->LoadExistingListFormat(above, entry.ilfo);
        if (rc == kResultOk && *above == *format)
            *lfo = entry.ilfo;
        above->Release();
        return rc;
    }
    return kResultOk;
}
