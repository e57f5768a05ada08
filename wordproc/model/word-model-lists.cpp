// The document's lists as the user interface sees them: a list manager over the binary
// document's list tables, whether the list just above the selection has a given format (so
// that a new list can continue it), and the number shown before each list item.
#include <algorithm>
#include <memory>
#include <new>

#include "wordproc/model/word-model.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

// Turns the document's list tables into what is shown and changed on screen. Numbering reads a
// paragraph's properties, walks its list backwards through the paragraph ranges to count items,
// applies start values, and fills the counts into the level's text pattern. Finished walks are
// remembered in m_listWalkMemo, so numbering later items can resume from earlier ones. Applying a
// list first decides between leaving things alone, formatting the selection and re-pointing an
// existing list paragraph by paragraph, then does so inside one linked change.
ResultCode DWordModel::GetListManager(IListManager** manager) {
    if (!manager)
        return kErrBadArgument;
    auto* made = new (std::nothrow) DListManagerWord;
    if (!made)
        return kErrModelNoMemory;
    // The manager works on the document's own tables. Callers here hold it in a unique_ptr, so it
    // is theirs to delete.
    made->Init(GetListOverrides(), GetListTable(), GetListLevels(), GetLvcPointer(),
               GetListInfoProvider());
    *manager = made;
    return kResultOk;
}

// Success with lfo 0 means no match, whether there is no list above or a different one.
ResultCode DWordModel::IsMatchingListAbove(const IListFormat* format, IListManager* manager,
                                           uint16_t* lfo) {
    if (!format || !manager || !lfo)
        return kErrBadArgument;
    *lfo = 0;
    DSelectionManager* selections = GetSelectionManager();
    DLvc* lvc = GetLvcPointer();
    if (!selections || !lvc || selections->GetCount() == 0)
        return kResultOk;
    DSelection combined;
    OSTX_TRY(selections->GetAllCombined(&combined));
    uint32_t start = 0;
    GetDomainManager()->DomainCP2DocumentCP(combined.start, &start);
    unsigned index = 0;
    OSTX_TRY(lvc->GetRangeIndex(start, &index));
    // Only the nearest list paragraph above counts.
    while (index-- > 0) {
        LvcEntry entry;
        OSTX_TRY(lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
        // Ordinary paragraphs between the selection and the list above are stepped over, however
        // many there are.
        if (!entry.InList())
            continue;
        IListFormat* above = nullptr;
        OSTX_TRY(manager->CreateListFormat(&above));
        ResultCode rc = manager->LoadExistingListFormat(above, entry.ilfo);
        // Either way the search ends after this one list paragraph; a matching list further up is
        // not looked for.
        if (rc == kResultOk && *above == *format)
            *lfo = entry.ilfo;
        above->Release();
        return rc;
    }
    return kResultOk;
}

// ---- List numbers ----

namespace {

/// A start value an earlier list override gave a level: the number its items continue from.
struct StartAtTracker {
    uint32_t number = 0;
    uint16_t ilfo = 0;
};

/// The counts of one backward walk over a list.
class LevelWalk {
public:
    // Takes the override and level of the paragraph being numbered. The walk then calls Count from
    // that paragraph backwards, and Finish once at the end.
    LevelWalk(DLvl* levels, uint16_t ilfo, uint8_t level)
        : m_lvl(levels), m_ilfo(ilfo), m_level(level) {}

    /// One more item at `level`, numbered by override `ilfo` (0: an implied item).
    ResultCode Count(uint8_t level, uint16_t ilfo) {
        if (level > m_level)
            return kResultOk; // levels below the paragraph's own never show in its number
        // Any other override, including 0 for an implied item, means the counts depend on more
        // than this one override, so the walk is not remembered.
        if (ilfo != m_ilfo)
            plain = false;
        // Must come before the count goes up, since the recorded number covers only the items that
        // stand after this one in the document.
        if (lastLfo[level] != 0 && lastLfo[level] != ilfo)
            OSTX_TRY(UpdateStartAt(ilfo, lastLfo[level], level));
        lastLfo[level] = ilfo;
        ++counts[level];
        return kResultOk;
    }

    /// Start values applied: a level an overriding list override last numbered continues from
    /// that override's start, others add their start value less one.
    ResultCode Finish(const BasicAutoNumberData levels[9], uint32_t positions[9]) {
        for (unsigned l = 0; l <= m_level; ++l) {
            // A level without any counted item is still shown as its first number.
            if (counts[l] == 0)
                counts[l] = 1;
            // The first recorded override start wins over the plain count. It is the one met
            // nearest to the paragraph, and its number already includes the start value.
            if (!trackers[l].empty()) {
                positions[l] = trackers[l].front().number;
                continue;
            }
            uint32_t start = levels[l].iStartAt;
            // The earliest item counted at this level used another override, so the start value is
            // taken from that one.
            if (lastLfo[l] != 0 && lastLfo[l] != m_ilfo) {
                BasicAutoNumberData other;
                OSTX_TRY(m_lvl->GetBasicLevelData(lastLfo[l], uint8_t(l), &other));
                start = other.iStartAt;
            }
            // Three items in a list starting at 5 give 3 + 5 - 1 = 7.
            positions[l] = counts[l] + start - 1;
        }
        return kResultOk;
    }

    uint32_t counts[9] = {};
    uint16_t lastLfo[9] = {};
    std::vector<StartAtTracker> trackers[9];
    /// Only the paragraph's own override counted and no start-at value met.
    bool plain = true;

private:
    ResultCode UpdateStartAt(uint16_t newLfo, uint16_t oldLfo, uint8_t level) {
        plain = false;
        // An override met again further up has its earlier record dropped, because the walk is now
        // counting its items once more.
        auto& list = trackers[level];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->ilfo == newLfo) {
                list.erase(it);
                break;
            }
        }
        BasicAutoNumberData data;
        OSTX_TRY(m_lvl->GetBasicLevelData(oldLfo, level, &data));
        // Only an override that sets its own start is recorded. With a start of 4 and two items
        // counted so far, the number is 4 - 1 + 2 = 5.
        if (data.overridden)
            list.push_back({data.iStartAt - 1 + counts[level], oldLfo});
        return kResultOk;
    }

    DLvl* m_lvl;
    uint16_t m_ilfo;
    uint8_t m_level;
};

} // namespace

// Fills positions with the number reached at each level as of the paragraph at docCp. For items at
// levels 0, 1 and 1, all starting at 1, the last one yields 1 for level 0 and 2 for level 1, which
// a pattern can show as 1.2. Outside a list all nine stay 0 and the call succeeds.
ResultCode DWordModel::GetAutoNumberListPositions(uint32_t docCp,
                                                  const BasicAutoNumberData levels[9],
                                                  uint32_t positions[9]) {
    if (!levels || !positions)
        return kErrBadArgument;
    for (unsigned l = 0; l < 9; ++l)
        positions[l] = 0;
    DLvc* lvc = GetLvcPointer();
    DLvl* lvl = GetListLevels();
    if (!lvc || !lvl)
        return kErrNotInitialised;
    unsigned own = 0;
    OSTX_TRY(lvc->GetRangeIndex(docCp, &own));
    LvcEntry self;
    OSTX_TRY(lvc->GetRangeByIndex(own, nullptr, nullptr, &self));
    if (!self.InList())
        return kResultOk;
    const uint8_t level = std::min<uint8_t>(self.Level(), 8);
    uint32_t domainStart = 0;
    // The ranges cover the whole document, so the index of the story's first range marks where the
    // walk has to stop.
    GetDomainManager()->DomainCP2DocumentCP(0, &domainStart);
    unsigned domainFirst = 0;
    if (lvc->GetRangeIndex(domainStart, &domainFirst) != kResultOk)
        domainFirst = 0;
    const unsigned rangeCount = lvc->GetCount();

    // The latest plain walk made for an item of this list at each level up to the paragraph's.
    const ListWalkMemo* memos[9] = {};
    // A remembered walk fits only if the list, the override, the story's start and the number of
    // ranges all agree and its item stands before this one. The pointers lead into m_listWalkMemo,
    // so nothing may be added to it until the walk below is over.
    for (const ListWalkMemo& m : m_listWalkMemo) {
        if (m.lsid == self.lsid && m.level <= level && m.ilfo == self.ilfo && m.index < own &&
            m.domainFirst == domainFirst && m.rangeCount == rangeCount)
            memos[m.level] = &m;
    }
    // Levels deeper than `l` up to the paragraph's all restart after their parent level: once
    // the walk has met a level-l item they count nothing more.
    bool restartBelow[10] = {};
    restartBelow[level] = true;
    // One level with bit 0x08 set makes the flag false for all levels above it, so the shortcut is
    // not taken from items there.
    for (int l = int(level) - 1; l >= 0; --l)
        restartBelow[l] = restartBelow[l + 1] && (levels[l + 1].flags & 0x08) == 0;

    LevelWalk walk(lvl, self.ilfo, level);
    // lowest starts at 9, above any real level, so nothing has restarted yet. previous starts at
    // 0, so the paragraph itself implies no skipped levels.
    unsigned lowest = 9, previous = 0;
    uint8_t lastLevel = level;
    bool resumed = false;
    for (unsigned index = own;; --index) {
        LvcEntry entry;
        OSTX_TRY(lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
        // Ranges of other lists are passed over without a trace; they do not interrupt the
        // numbering.
        if (entry.InList() && entry.lsid == self.lsid) {
            const uint8_t l = std::min<uint8_t>(entry.Level(), 8);
            const ListWalkMemo* memo = l <= level ? memos[l] : nullptr;
            // A walk is resumed only while it is still plain and no item above level l has been
            // met, which is the state the remembered walk began in.
            if (memo && index == memo->index && index != own && walk.plain && lowest >= l &&
                restartBelow[l] && entry.ilfo == self.ilfo) {
                // From here on the walk would repeat the one made for that item for every
                // level up to its own (the same state: lowest and previous level both its
                // level, over the same paragraphs), and count nothing deeper.
                for (unsigned u = 0; u <= l; ++u)
                    walk.counts[u] += memo->counts[u];
                lastLevel = memo->lastLevel;
                resumed = true;
                break;
            }
            // Section breaks and items deeper than the paragraph are not counted, but they still
            // set previous and can still end the walk as the list's start.
            if ((entry.flags & LvcEntry::kSectionBreak) == 0 && l <= level) {
                const unsigned restart = DLvl::GetRestartAfterLevel(l, levels[l]);
                // An earlier item counts only while nothing shallower than its level's restart
                // value lies in between. With a restart value of 1 and a level 0 item already met,
                // 1 <= 0 fails, so the item belongs to an earlier group.
                if (restart <= lowest)
                    OSTX_TRY(walk.Count(l, entry.ilfo));
                // Levels skipped between this item and the later one count one implied item.
                for (unsigned u = l + 1u; u < previous; ++u) {
                    // When a level 0 item is followed by one at level 2, u is 1: level 1 gets one
                    // implied item, under the same restart test.
                    const unsigned r = DLvl::GetRestartAfterLevel(uint8_t(u), levels[u]);
                    if (l + 1u <= r && r <= lowest)
                        OSTX_TRY(walk.Count(uint8_t(u), 0));
                }
                lowest = std::min<unsigned>(lowest, l);
            }
            previous = l;
            lastLevel = l;
            if (entry.ListStart())
                break;
        }
        // Testing index for 0 keeps the unsigned counter from wrapping round, and domainFirst
        // keeps the walk inside its story.
        if (index == 0 || index <= domainFirst)
            break;
    }
    // Only full, plain walks are stored. The counts are copied before the implied items below are
    // added, because a later walk that resumes here adds its own.
    if (!resumed && walk.plain && (self.flags & LvcEntry::kSectionBreak) == 0) {
        ListWalkMemo m;
        m.lsid = self.lsid;
        m.ilfo = self.ilfo;
        m.level = level;
        m.lastLevel = lastLevel;
        m.index = own;
        m.domainFirst = domainFirst;
        m.rangeCount = rangeCount;
        for (unsigned u = 0; u < 9; ++u)
            m.counts[u] = walk.counts[u];
        bool replaced = false;
        for (ListWalkMemo& old : m_listWalkMemo) {
            // A newer walk takes the place of the older one for the same list and level, as later
            // paragraphs are better served from a nearer item.
            if (old.lsid == m.lsid && old.level == m.level) {
                old = m;
                replaced = true;
                break;
            }
        }
        constexpr size_t kMaxMemos = 64;
        // At the limit new lists are simply walked in full each time; stored entries can still be
        // replaced.
        if (!replaced && m_listWalkMemo.size() < kMaxMemos)
            m_listWalkMemo.push_back(m);
    } else if (resumed && walk.plain) {
        for (ListWalkMemo& old : m_listWalkMemo) {
            // Moves the entry for this list and level up to this paragraph, so the next item can
            // resume here instead of further back. If there is none, nothing is added.
            if (old.lsid == self.lsid && old.level == level) {
                old.index = own;
                old.lastLevel = lastLevel;
                for (unsigned u = 0; u < 9; ++u)
                    old.counts[u] = walk.counts[u];
                break;
            }
        }
    }
    // Levels above the first item met have items implied before it.
    for (unsigned u = 0; u < lastLevel && u <= level; ++u)
        OSTX_TRY(walk.Count(uint8_t(u), 0));
    // lastLevel is the level of the earliest item reached. If that was 2, levels 0 and 1 have each
    // just received one implied item, so both are numbered.
    return walk.Finish(levels, positions);
}

// The output pointers may be null. Texts are cleared first, but for a paragraph outside lists
// alignment, follow and numberStyle are left as the caller set them.
ResultCode DWordModel::GetAutoNumber(DomainType domain, uint32_t cp, VString* number,
                                     uint32_t* alignment, uint32_t* follow, int8_t* numberStyle,
                                     VString* levelText) {
    if (number)
        number->Clear();
    if (levelText)
        levelText->Clear();
    uint32_t start = 0, end = 0;
    wdSmallPAP pap;
    OSTX_TRY(GetParagraphFormat(domain, cp, &start, &end, &pap));
    if (pap.ilfo == 0)
        return kResultOk;
    DLvl* lvl = GetListLevels();
    if (!lvl)
        return kErrNotInitialised;
    const uint8_t level = std::min<uint8_t>(pap.ilvl, 8);
    LevelRecord record;
    OSTX_TRY(lvl->GetFullLevelData(pap.ilfo, level, &record, nullptr));
    BasicAutoNumberData levels[9];
    // All nine levels are needed, since the pattern of one level may show the numbers of others.
    for (uint8_t l = 0; l < 9; ++l)
        OSTX_TRY(lvl->GetBasicLevelData(pap.ilfo, l, &levels[l]));
    uint32_t docCp = 0;
    GetDomainManager()->DomainCP2DocumentCP(cp, &docCp);
    uint32_t positions[9] = {};
    OSTX_TRY(GetAutoNumberListPositions(docCp, levels, positions));
    constexpr uint8_t kBullet = 23;
    for (uint16_t unit : record.text) {
        // Symbol fonts place bullets in the private range F000 to F0FF. Only the low byte is kept,
        // so F0B7 becomes B7.
        if (record.lvlf.nfc == kBullet && unit >= 0xF000 && unit <= 0xF0FF)
            unit &= 0x00FF;
        if (levelText)
            OSTX_TRY(levelText->Concat(unit, VString::kEncodeUTF16LE));
        if (!number)
            continue;
        // Units 0 to 8 stand for the number of that level, the rest is literal. The pattern 0,
        // ".", 1 with decimal positions 3 and 2 becomes "3.2", while levelText receives the units
        // unformatted.
        if (unit <= 8)
            OSTX_TRY(DAutoNumberUtils::ConcatOneAutoNumber(
                positions[unit], static_cast<int8_t>(levels[unit].nfc), number));
        else
            OSTX_TRY(number->Concat(unit, VString::kEncodeUTF16LE));
    }
    if (alignment)
        *alignment = record.lvlf.flags & 0x3;
    if (follow)
        *follow = record.lvlf.ixchFollow;
    if (numberStyle)
        *numberStyle = static_cast<int8_t>(record.lvlf.nfc);
    return kResultOk;
}

// ---- The selection's lists ----

// ---- Applying, continuing and removing lists ----

ResultCode DWordModel::DetermineSetAutoNumberBehavior(IListFormat* format, IListManager* manager,
                                                      bool continueList, uint32_t* behaviour,
                                                      uint16_t* matchingLfo) {
    // Behaviour 0 tells the caller that nothing needs to change.
    if (!behaviour || !matchingLfo)
        return kErrBadArgument;
    *behaviour = 0;
    *matchingLfo = 0;
    IListFormat* current = nullptr;
    bool mixed = false, listStart = false;
    OSTX_TRY(GetAutoNumberFormat(&current, &mixed, &listStart));
    // The comparison has to be made before the release. After it, current is only tested for null
    // and must not be dereferenced.
    const bool same = current && format && *current == *format;
    if (current)
        current->Release();
    // A null format means taking lists away, which is needed only if the selection holds one or is
    // mixed.
    if (!format) {
        *behaviour = (current || mixed) ? kListApply : 0;
        return kResultOk;
    }
    const uint32_t byParagraph = kListApply | kListByParagraph | kListByParagraphToo;
    // For a new list, a selection that already starts a list of the same format is left alone. The
    // same format in mid-list still has to be split off, paragraph by paragraph.
    if (!continueList) {
        if (!current)
            *behaviour = kListApply;
        else if (!same || !listStart)
            *behaviour = byParagraph;
        return kResultOk;
    }
    // A list above can be joined only from outside a list or from the start of one; in the middle,
    // the items above are already the same list.
    if ((!current || listStart) && manager)
        OSTX_TRY(IsMatchingListAbove(format, manager, matchingLfo));
    // Joining the list above, or changing the format while continuing, re-points the list from its
    // start and not just from the selection.
    if (!current)
        *behaviour = kListApply;
    else if (!same || *matchingLfo != 0)
        *behaviour = byParagraph | kListFromStart;
    return kResultOk;
}

ResultCode DWordModel::CreateListDefinition(IListFormat* format, uint16_t* lfo) {
    if (!format || !lfo)
        return kErrModelNoMemory;
    IListManager* manager = nullptr;
    OSTX_TRY(GetListManager(&manager));
    std::unique_ptr<IListManager> owned(manager);
    // Writing a new list needs the manager of the binary document's tables, so any other kind is
    // refused.
    auto* word = dynamic_cast<DListManagerWord*>(manager);
    if (!word)
        return kErrBadArgument;
    return word->WriteNewList(format, lfo);
}

ResultCode DWordModel::PrepareAutoNumberFormat(uint16_t lfo, bool setList, uint8_t level,
                                               bool setLevel, DParaFormat* format) {
    // Both values are stored, but only the attributes marked as changed are applied. m_listLevel
    // counts from 1: level 0 is stored as 1, level 8 as 9.
    format->m_list = lfo;
    format->m_listLevel = uint8_t(std::min<uint8_t>(level, 8) + 1);
    if (setList)
        format->SetAttributeChange(DParaFormat::kList, true);
    if (setLevel)
        format->SetAttributeChange(DParaFormat::kListLevel, true);
    return kResultOk;
}

ResultCode DWordModel::SetListFormatBySelection(uint16_t lfo, DSelection* range) {
    DParaFormat format;
    // Each selected paragraph goes to the top level, whatever it had before. An lfo of 0 takes the
    // paragraphs out of their list.
    OSTX_TRY(PrepareAutoNumberFormat(lfo, true, 0, true, &format));
    return SetParagraphFormatMultipleSelection(&format, range);
}

// Re-points items of the list at docCp to another override, from that item or from the list's
// start on, up to the end of the story. Items before the starting point keep their override.
ResultCode DWordModel::SetListFormatByParagraph(uint32_t docCp, uint16_t lfo, uint32_t behaviour,
                                                DSelection* range) {
    DLvc* lvc = GetLvcPointer();
    if (!lvc || !range)
        return kErrBadArgument;
    unsigned index = 0;
    LvcEntry entry;
    OSTX_TRY(lvc->GetRangeIndex(docCp, &index));
    OSTX_TRY(lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
    if (!entry.InList())
        return kErrListNotInList;
    const uint32_t lsid = entry.lsid;
    if (behaviour & kListFromStart) {
        unsigned found = DLvc::kNotFound;
        // The search starts at the paragraph's own range and yields the index from which items are
        // re-pointed.
        OSTX_TRY(lvc->SearchBackwardForListStart(lsid, index, true, &found));
        if (found == DLvc::kNotFound)
            return kErrListNotInList;
        index = found;
    }
    uint32_t domainStart = 0, domainEnd = 0;
    OSTX_TRY(GetDomainRange(GetDomainManager()->GetCurrentDomain(), &domainStart, &domainEnd));
    uint32_t docDomainEnd = 0;
    GetDomainManager()->DomainCP2DocumentCP(domainEnd, &docDomainEnd);
    // Consecutive items of the list at one level are re-pointed together, keeping the level.
    bool inRun = false, any = false;
    uint32_t runStart = 0, runEnd = 0, first = 0, last = 0;
    uint8_t runLevel = 0;
    // Applies the pending run and widens the reported range; without a run it does nothing, so it
    // can be called freely between items.
    auto flush = [&]() -> ResultCode {
        if (!inRun)
            return kResultOk;
        inRun = false;
        DParaFormat format;
        // The level is passed but not marked as changed, which is what keeps each item's own
        // level.
        OSTX_TRY(PrepareAutoNumberFormat(lfo, true, runLevel, false, &format));
        DSelection doc{runStart, runEnd};
        OSTX_TRY(SetParagraphFormatSingleSelection(&format, &doc, false, false));
        if (!any)
            first = runStart;
        any = true;
        last = runEnd;
        return kResultOk;
    };
    const unsigned count = lvc->GetCount();
    for (unsigned i = index; i < count; ++i) {
        unsigned start = 0, end = 0;
        LvcEntry e;
        OSTX_TRY(lvc->GetRangeByIndex(i, &start, &end, &e));
        if (start >= docDomainEnd)
            break;
        const bool member = e.InList() && e.lsid == lsid;
        // A range outside the list or a change of level closes the run. Items at levels 0, 0, 1, 0
        // are therefore applied as three runs.
        if (!member || (inRun && e.Level() != runLevel))
            OSTX_TRY(flush());
        if (!member)
            continue;
        if (!inRun) {
            inRun = true;
            runStart = start;
            runLevel = e.Level();
        }
        runEnd = end;
    }
    // The last run has no following range to close it.
    OSTX_TRY(flush());
    // range is written only if something changed, from the first run's start to the last run's
    // end.
    if (any) {
        GetDomainManager()->DocumentCP2DomainCP(first, &range->start, true);
        GetDomainManager()->DocumentCP2DomainCP(last, &range->end, true);
    }
    return kResultOk;
}

// A null format removes lists. The format edit is opened first and the decision made next, so a
// request that changes nothing goes straight to EndFormatEdit.
ResultCode DWordModel::SetAutoNumberFormat(IListFormat* format, IListManager* manager,
                                           bool continueList) {
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    unsigned position = 0;
    OSTX_TRY(StartFormatEdit(&position));
    uint32_t behaviour = 0;
    uint16_t matching = 0;
    OSTX_TRY(DetermineSetAutoNumberBehavior(format, manager, continueList, &behaviour, &matching));
    DSelection range;
    if (behaviour & kListApply) {
        ResultCode rc = StartLinkedChange(kChangeFormat, true);
        SetDataDomain(selections->GetDomain());
        uint16_t lfo = matching;
        // A matching list above lends its override, which makes the items continue it. A new
        // definition is written only if there is none.
        if (rc == kResultOk && format && lfo == 0)
            rc = CreateListDefinition(format, &lfo);
        if (rc == kResultOk) {
            if (!format) {
                rc = SetListFormatBySelection(0, &range);
            } else if (behaviour & kListByParagraph) {
                DSelection first;
                // Only the first selection's start matters here, as the list is followed from
                // there and not through the selections.
                rc = selections->GetAt(0, &first, true);
                uint32_t docCp = 0;
                GetDomainManager()->DomainCP2DocumentCP(first.start, &docCp);
                if (rc == kResultOk)
                    rc = SetListFormatByParagraph(docCp, lfo, behaviour, &range);
            } else {
                rc = SetListFormatBySelection(lfo, &range);
            }
        }
        // Covers every failure since the linked change was opened, so it is closed once, here.
        if (rc != kResultOk) {
            (void)ConditionallyEndLinkedChange();
            return rc;
        }
    }
    return EndFormatEdit(position, range, false);
}
