// Text edits of a .docx: a range replaced by a text or deleted. The story part changes its XML
// (and with it its paragraph table, byte cache and length); the model keeps every other position
// table in step, groups the edits of one user action into one undo step, carries out the
// deletions that other tables queued (the text of a deleted note reference) and answers which
// edits are possible. Table structure is not edited in a package.
#include <algorithm>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "core/utf16.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-main-doc-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/references.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/track-changes.h"
#include "wordproc/store/word-state.h"

namespace {

constexpr uint16_t kRowMark = 0x07;
/// The list-and-table entry of a paragraph that ends a table cell.
constexpr uint8_t kLvcCellEnd = 0x08;

/// A paragraph whose mark is table structure: a cell's last paragraph, or a row mark.
bool IsStructural(const LvcEntry& entry) {
    return (entry.flags & LvcEntry::kRowEnd) || (entry.depth > 0 && (entry.flags & kLvcCellEnd));
}



/// The UTF-16 units of `text` (empty for null).
ResultCode ToUnits(const VString* text, std::vector<uint16_t>* out) {
    out->clear();
    if (!text || text->IsEmpty())
        return kResultOk;
    VString wide;
    OSTX_TRY(wide.Copy(*text));
    OSTX_TRY(wide.Convert(VString::kEncodeUTF16LE));
    const unsigned n = wide.GetNumChars();
    out->reserve(n);
    for (unsigned i = 0; i < n; ++i)
        out->push_back(wide.GetUCharAt(i));
    return kResultOk;
}

} // namespace

// ---- Reading helpers of the edits ----

ResultCode DXmlWordModel::EditParagraphAt(uint32_t docCp, uint32_t* start, uint32_t* end,
                                          LvcEntry* entry) {
    if (!m_lvc)
        return kErrMissingObject;
    unsigned s = 0, e = 0;
    LvcEntry record;
    OSTX_TRY(m_lvc->GetRangeByOffset(docCp, &s, &e, &record));
    if (start)
        *start = s;
    if (end)
        *end = e;
    if (entry)
        *entry = record;
    return kResultOk;
}

ResultCode DXmlWordModel::EditCharAt(uint32_t docCp, uint16_t* character) {
    *character = 0;
    const ResultCode rc = PeekText(docCp, character, true);
    return rc == kErrTextOutsideStory ? kResultOk : rc;
}

ResultCode DXmlWordModel::SplitsSurrogatePair(uint32_t docCp, bool* splits) {
    *splits = false;
    uint32_t domCp = 0;
    GetDomainManager()->DocumentCP2DomainCP(docCp, &domCp, false);
    if (domCp == 0 || domCp >= GetDomainManager()->GetCurrentDomainSize())
        return kResultOk;
    uint16_t before = 0, at = 0;
    OSTX_TRY(EditCharAt(docCp - 1, &before));
    OSTX_TRY(EditCharAt(docCp, &at));
    *splits = IsHighSurrogate(before) && IsLowSurrogate(at);
    return kResultOk;
}

int DXmlWordModel::EditTextboxId(uint32_t domCp) {
    if (GetDomainManager()->GetCurrentDomain() != kDomainTextBoxes)
        return DGenericChange::kNoTextBox;
    uint32_t id = 0;
    if (GetTextboxIDByOffset(kDomainTextBoxes, domCp, &id) != kResultOk)
        return DGenericChange::kNoTextBox;
    return int(id);
}

ResultCode DXmlWordModel::CutsField(uint32_t start, uint32_t end, bool* cuts) {
    *cuts = false;
    DFld* fields = m_currentFields;
    if (!fields)
        return kResultOk;
    struct Open {
        uint32_t begin, separator;
    };
    std::vector<Open> open;
    for (unsigned i = 0; i < fields->GetCount() && !*cuts; ++i) {
        unsigned cp = 0;
        wdFLD mark{};
        OSTX_TRY(fields->GetPointByIndex(i, &cp, &mark));
        if (mark.Mark() == wdFLD::kBegin) {
            open.push_back({cp, cp});
        } else if (mark.Mark() == wdFLD::kSeparator && !open.empty()) {
            open.back().separator = cp;
        } else if (mark.Mark() == wdFLD::kEnd && !open.empty()) {
            const Open field = open.back();
            open.pop_back();
            const bool meets = start <= cp && end > field.begin;
            const bool whole = start <= field.begin && end > cp;
            const bool inResult = field.separator > field.begin && start > field.separator &&
                                  end <= cp;
            *cuts = meets && !whole && !inResult;
        }
    }
    return kResultOk;
}

// ---- The change record ----

ResultCode DXmlWordModel::CheckChangeState(uint32_t /*start*/, uint32_t position,
                                           const VString* /*text*/, bool force) {
    DGenericChange* log = GetGenericChange();
    if (!log)
        return kErrMissingObject;
    const DomainType domain = GetDomainManager()->GetCurrentDomain();
    if (log->GetFirstCp() == DGenericChange::kNoFirstCp) {
        if (log->GetDomain() == domain)
            return kResultOk;
    } else if (log->GetDomain() == domain && !force) {
        // Typing on at the end of what the record changed stays in the record.
        const unsigned end = log->GetFirstCp() + log->GetAddedCount() - log->GetRemovedCount();
        if (end == position)
            return kResultOk;
    }
    return LinkChange(log->GetKind());
}

// ---- Position tables ----

ResultCode DXmlWordModel::ShiftPositionTables(int textboxId, uint32_t docCp, uint32_t domCp,
                                              uint32_t count) {
    const DomainType domain = GetDomainManager()->GetCurrentDomain();
    auto shift = [](DPlex* plex, unsigned cp, unsigned n) -> ResultCode {
        return plex ? plex->AddText(cp, int(n)) : kResultOk;
    };
    OSTX_TRY(shift(m_commentRefs, docCp, count));
    OSTX_TRY(shift(m_footnoteRefs, docCp, count));
    OSTX_TRY(shift(m_endnoteRefs, docCp, count));
    OSTX_TRY(shift(m_textboxRefs, docCp, count));
    if (m_bookmarks)
        OSTX_TRY(m_bookmarks->AddText(docCp, int(count)));
    OSTX_TRY(shift(m_currentFields, domCp, count));
    OSTX_TRY(shift(m_editable, docCp, count));
    if (domain == kDomainMain)
        OSTX_TRY(shift(m_sections, docCp, count));
    OSTX_TRY(shift(m_insertions, docCp, count));
    OSTX_TRY(shift(m_deletions, docCp, count));
    GetGenericChange()->AddText(textboxId, docCp, count);
    return shift(StoryTexts(domain), domCp, count);
}

DRangePlex* DXmlWordModel::StoryTexts(DomainType domain) const {
    switch (domain) {
    case kDomainFootnotes:
        return m_footnoteTexts;
    case kDomainEndnotes:
        return m_endnoteTexts;
    case kDomainComments:
        return m_commentTexts;
    case kDomainTextBoxes:
        return m_textboxTexts;
    default:
        return nullptr;
    }
}

void DXmlWordModel::ClearStoryCaches() {
    // The main part holds the text boxes too: an edit of any story leaves its window stale.
    if (m_mainDoc)
        m_mainDoc->ClearCache();
    for (DXmlRefDocPart* part : {m_footnotesPart, m_endnotesPart, m_commentsPart})
        if (part)
            part->ClearCache();
}

ResultCode DXmlWordModel::UpdateObjectsAfterTextRemoval(DomainType domain, int textboxId,
                                                        uint32_t start, uint32_t end,
                                                        uint32_t domStart, uint32_t domEnd) {
    if (end <= start)
        return kResultOk;
    auto cut = [](DPlex* plex, unsigned from, unsigned to) -> ResultCode {
        return plex ? plex->RemoveText(from, to) : kResultOk;
    };
    ResultCode rc = cut(m_commentRefs, start, end);
    if (rc == kResultOk)
        rc = cut(m_footnoteRefs, start, end);
    if (rc == kResultOk)
        rc = cut(m_endnoteRefs, start, end);
    if (rc == kResultOk)
        rc = cut(m_textboxRefs, start, end);
    if (rc == kResultOk && m_bookmarks)
        rc = m_bookmarks->RemoveText(start, end);
    if (rc == kResultOk)
        rc = cut(m_currentFields, domStart, domEnd);
    if (rc == kResultOk)
        rc = cut(m_editable, start, end);
    if (rc == kResultOk && domain == kDomainMain)
        rc = cut(m_sections, start, end);
    if (rc == kResultOk)
        rc = cut(m_insertions, start, end);
    if (rc == kResultOk)
        rc = cut(m_deletions, start, end);
    if (rc == kResultOk)
        rc = cut(StoryTexts(domain), domStart, domEnd);
    ClearStoryCaches();
    if (rc == kResultOk)
        GetGenericChange()->RemoveText(textboxId, start, end);
    return rc;
}

// ---- Inserting and removing ----

ResultCode DXmlWordModel::AddText(uint32_t start, uint32_t /*end*/, uint32_t domStart,
                                  uint32_t /*domEnd*/, int textboxId, const uint16_t* text,
                                  uint32_t count, DDataChangeMessage* message) {
    if (count == 0)
        return kResultOk;
    if (!text || !m_lvc)
        return kErrBadArgument;
    const DomainType domain = GetDomainManager()->GetCurrentDomain();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!part)
        return kErrMissingObject;
    OSTX_TRY(CheckChangeState(start, start, nullptr, false));
    OSTX_TRY(part->AddText(start, text, count));
    if (start == m_insertionCp) {
        // Text typed where formatting was chosen for it takes that formatting.
        if (m_insertionFormat.GetAttributeChange(DCharFormat::kStyle) && m_styles &&
            !m_styles->DoesStyleExists(m_insertionFormat.m_style))
            OSTX_TRY(m_styles->AddStyle(m_insertionFormat.m_style));
        OSTX_TRY(part->SetCharacterFormat(start, start + count, &m_insertionFormat));
    }
    // A paragraph mark among the new characters makes a new paragraph, whose list entry is
    // made from its properties.
    for (uint32_t cp = start; cp < start + count;) {
        uint32_t ps = 0, pe = 0;
        OSTX_TRY(EditParagraphAt(cp, &ps, &pe, nullptr));
        if (pe <= cp || pe > start + count)
            break;
        bool changed = false;
        OSTX_TRY(RegenerateLvcEntry(pe, true, &changed));
        cp = pe;
    }
    OSTX_TRY(ClearInsertionPointFormatting());
    OSTX_TRY(ShiftPositionTables(textboxId, start, domStart, count));
    ClearStoryCaches();
    if (message) {
        OSTX_TRY(message->UpdateDelta(domain, textboxId, int(count)));
        OSTX_TRY(message->UpdatePostEditRangeByDelta(domain, textboxId, int(count)));
        OSTX_TRY(CheckAutoNumberFormatInsertion(start, count, message));
    }
    return kResultOk;
}

ResultCode DXmlWordModel::RemoveText(uint32_t start, uint32_t end, uint32_t domStart,
                                     uint32_t domEnd, int textboxId, DDataChangeMessage* message,
                                     uint32_t /*flags*/) {
    if (end <= start)
        return kResultOk;
    const DomainType domain = GetDomainManager()->GetCurrentDomain();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!part)
        return kErrMissingObject;
    uint32_t ps = 0, pe = 0;
    OSTX_TRY(EditParagraphAt(start, &ps, &pe, nullptr));
    OSTX_TRY(CheckChangeState(start, end, nullptr, end >= pe));
    OSTX_TRY(part->RemoveText(start, end));
    OSTX_TRY(UpdateObjectsAfterTextRemoval(domain, textboxId, start, end, domStart, domEnd));
    if (message) {
        const int delta = -int(end - start);
        OSTX_TRY(message->UpdateDelta(domain, textboxId, delta));
        OSTX_TRY(message->UpdatePostEditRangeByDelta(domain, textboxId, delta));
    }
    return kResultOk;
}

ResultCode DXmlWordModel::RemoveTableRange(DSelection* doc, DSelection* dom, int textboxId,
                                           DDataChangeMessage* message, uint32_t flags,
                                           bool* cellWise) {
    *cellWise = false;
    // A range that holds a cell or row mark is emptied cell by cell: the marks stay, as the
    // table's structure is not edited.
    std::vector<DSelection> pieces;
    uint32_t from = doc->start;
    for (uint32_t cp = doc->start; cp < doc->end;) {
        uint32_t ps = 0, pe = 0;
        LvcEntry entry;
        OSTX_TRY(EditParagraphAt(cp, &ps, &pe, &entry));
        if (pe <= cp)
            break;
        if (IsStructural(entry) && pe - 1 < doc->end) {
            *cellWise = true;
            if (pe - 1 > from)
                pieces.push_back({from, pe - 1});
            from = pe;
        }
        cp = pe;
    }
    if (!*cellWise)
        return kResultOk;
    if (doc->end > from)
        pieces.push_back({from, doc->end});
    // Backwards, so that the earlier pieces keep their positions.
    for (size_t i = pieces.size(); i-- > 0;) {
        const DSelection& piece = pieces[i];
        const uint32_t domFrom = dom->start + (piece.start - doc->start);
        const uint32_t domTo = domFrom + (piece.end - piece.start);
        OSTX_TRY(RemoveText(piece.start, piece.end, domFrom, domTo, textboxId, message, flags));
    }
    return kResultOk;
}

ResultCode DXmlWordModel::EditText(DSelection* doc, DSelection* dom, const VString* text,
                                   DDataChangeMessage* message, uint32_t flags) {
    if (!doc || !dom || !GetGenericChange() || !GetDomainManager() || !m_lvc)
        return kErrBadArgument;
    *doc = OrderedSelection(*doc);
    *dom = OrderedSelection(*dom);
    DDomainManager* domains = GetDomainManager();
    const DomainType domain = domains->GetCurrentDomain();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!part)
        return kErrMissingObject;
    std::vector<uint16_t> units;
    OSTX_TRY(ToUnits(text, &units));
    const bool hasText = !units.empty();
    // Neither edge may fall between the halves of a surrogate pair: the XML would hold half a
    // character. Refused before anything changes.
    bool splits = false;
    OSTX_TRY(SplitsSurrogatePair(doc->start, &splits));
    if (!splits && doc->end != doc->start)
        OSTX_TRY(SplitsSurrogatePair(doc->end, &splits));
    if (splits)
        return kErrBadArgument;
    if (doc->start != doc->end && !(flags & kTextInternal)) {
        bool changed = false;
        OSTX_TRY(PrepareSelectionForEdit(doc, dom, hasText, &changed));
    }
    // A range that takes part of a field's marks (not the whole field, and not text of its
    // result alone) would leave the field's elements cut in the XML: refused, nothing changes.
    if (doc->start != doc->end && !(flags & kTextInternal)) {
        bool cuts = false;
        OSTX_TRY(CutsField(dom->start, dom->end, &cuts));
        if (cuts)
            return kErrBadArgument;
    }
    const int textboxId = EditTextboxId(dom->start);
    // A join of paragraphs keeps the first one's properties: a record of its own, so that the
    // removal and the properties undo together but apart from what was typed before.
    std::string mergePpr;
    bool mergeRule = false;
    OSTX_TRY(CheckParaMergeExceptionRule(doc, &mergeRule, &mergePpr));
    if (mergeRule)
        OSTX_TRY(LinkChange(kChangeText));
    OSTX_TRY(StoreDataChangeSelection(dom, textboxId, message));
    if (!((flags & kTextInternal) && domain == kDomainTextBoxes)) {
        OSTX_TRY(part->RemoveSmartTagsFromParagraph(doc->start));
        if (doc->end != doc->start)
            OSTX_TRY(part->RemoveSmartTagsFromParagraph(doc->end));
    }
    if (doc->start != doc->end) {
        // A removal over a paragraph mark joins paragraphs: the joined one's list entry is made
        // again from the properties its XML holds afterwards.
        uint32_t firstEnd = 0;
        OSTX_TRY(EditParagraphAt(doc->start, nullptr, &firstEnd, nullptr));
        const bool joins = doc->end >= firstEnd;
        // Whole rows (a whole table) go with their marks; any other range over cell or row
        // marks is emptied cell by cell.
        const bool wholeRows = (flags & kTextTableLevelUp) != 0;
        bool cellWise = false;
        if (!wholeRows)
            OSTX_TRY(RemoveTableRange(doc, dom, textboxId, message, flags, &cellWise));
        if (!cellWise) {
            if (!(flags & kTextInternal))
                OSTX_TRY(CheckParaMerge(doc, message));
            OSTX_TRY(RemoveText(doc->start, doc->end, dom->start, dom->end, textboxId, message,
                                flags));
            if (wholeRows)
                OSTX_TRY(part->RemoveEmptyTables(doc->start));
        }
        doc->end = doc->start;
        dom->end = dom->start;
        if (joins && !cellWise) {
            bool changed = false;
            OSTX_TRY(RegenerateLvcEntry(doc->start, false, &changed));
        }
    }
    if (hasText) {
        if (mergeRule)
            OSTX_TRY(LinkChange(kChangeText));
        OSTX_TRY(AddText(doc->start, doc->start, dom->start, dom->start, textboxId, units.data(),
                         uint32_t(units.size()), message));
    }
    if (mergeRule) {
        bool done = false;
        OSTX_TRY(ApplyParaMergeExceptionRule(doc->start, textboxId, mergePpr, &done));
        if (done) {
            SetRedrawRangeUpParagraphExtension(true, GetGenericChange(), message);
            SetRedrawRangeDownParagraphExtension(true, GetGenericChange(), message);
        }
    }
    ClearDataCaches();
    if (!(flags & kTextInternal))
        OSTX_TRY(PropogateEdits());
    return kResultOk;
}

ResultCode DXmlWordModel::SetText(const VString* text, uint32_t flags) {
    // A selection edge between the halves of a surrogate pair is refused before the base opens
    // a change for the edit: nothing changes.
    DSelectionManager* selections = GetSelectionManager();
    if (IsOpenFlagSet() && selections && GetDomainManager() && selections->GetCount() > 0) {
        SetDataDomain(selections->GetDomain());
        const DSelection* all = nullptr;
        selections->GetAll(&all);
        for (unsigned i = 0; all && i < selections->GetCount(); ++i) {
            for (uint32_t edge : {all[i].start, all[i].end}) {
                uint32_t docCp = 0;
                GetDomainManager()->DomainCP2DocumentCP(edge, &docCp);
                bool splits = false;
                OSTX_TRY(SplitsSurrogatePair(docCp, &splits));
                if (splits)
                    return kErrBadArgument;
            }
        }
    }
    return DWordModelBase::SetText(text, flags);
}

// ---- Backspace, Delete and the ranges they take ----

ResultCode DXmlWordModel::CreateBackspaceSelection(DSelection* doc, DSelection* dom, bool forward,
                                                   bool* extended) {
    *extended = false;
    uint32_t storyStart = 0, storyEnd = 0;
    OSTX_TRY(GetSubdocEntryRange(dom->start, &storyStart, &storyEnd));
    const uint32_t cp = doc->start;
    if (!forward) {
        if (dom->start <= storyStart)
            return kResultOk;
        LvcEntry before, here;
        OSTX_TRY(EditParagraphAt(cp - 1, nullptr, nullptr, &before));
        OSTX_TRY(EditParagraphAt(cp, nullptr, nullptr, &here));
        if (before.depth != here.depth)
            return kResultOk; // beside a table
        uint16_t prev = 0;
        OSTX_TRY(EditCharAt(cp - 1, &prev));
        if (IsStructural(before))
            return kResultOk; // at the start of a cell or after a row
        // A surrogate pair goes whole.
        uint32_t width = 1;
        if (IsLowSurrogate(prev) && dom->start >= storyStart + 2) {
            uint16_t high = 0;
            OSTX_TRY(EditCharAt(cp - 2, &high));
            if (IsHighSurrogate(high))
                width = 2;
        }
        doc->start -= width;
        dom->start -= width;
        *extended = true;
        return kResultOk;
    }
    if (dom->start + 1 >= storyEnd)
        return kResultOk; // the story's last mark stays
    uint16_t at = 0;
    OSTX_TRY(EditCharAt(cp, &at));
    LvcEntry here, next;
    uint32_t ps = 0, pe = 0;
    OSTX_TRY(EditParagraphAt(cp, &ps, &pe, &here));
    if (at == kRowMark || cp + 1 == pe) {
        if (IsStructural(here))
            return kResultOk;
        OSTX_TRY(EditParagraphAt(pe, nullptr, nullptr, &next));
        if (next.depth != here.depth)
            return kResultOk; // a table follows
    }
    uint32_t width = 1;
    if (IsHighSurrogate(at) && dom->start + 2 < storyEnd) {
        uint16_t low = 0;
        OSTX_TRY(EditCharAt(cp + 1, &low));
        if (IsLowSurrogate(low))
            width = 2;
    }
    doc->end += width;
    dom->end += width;
    *extended = true;
    return kResultOk;
}

ResultCode DXmlWordModel::PrepareSelectionForEdit(DSelection* doc, DSelection* dom, bool hasText,
                                                  bool* changed) {
    *changed = false;
    // A story's last mark is never replaced nor deleted.
    uint32_t storyStart = 0, storyEnd = 0;
    OSTX_TRY(GetSubdocEntryRange(dom->start, &storyStart, &storyEnd));
    if (storyEnd > 0 && dom->end >= storyEnd && dom->end > dom->start) {
        const uint32_t cut = std::min(dom->end - (storyEnd - 1), dom->end - dom->start);
        dom->end -= cut;
        doc->end -= cut;
        *changed = true;
    }
    if (doc->end <= doc->start)
        return kResultOk;
    // The paragraph that holds the last selected character, when the range ends at its end
    // and it ends no table row: its mark stays for a replacement, for a deletion that covers
    // only part of the paragraph and more than the mark, and when it ends a cell.
    uint32_t ps = 0, pe = 0;
    LvcEntry entry;
    OSTX_TRY(EditParagraphAt(doc->end - 1, &ps, &pe, &entry));
    if (doc->end != pe || (entry.flags & LvcEntry::kRowEnd))
        return kResultOk;
    const bool cellMark = IsStructural(entry);
    bool exclude = false;
    if (hasText)
        exclude = true;
    else if (doc->start <= ps || doc->end - doc->start == 1)
        exclude = cellMark;
    else
        exclude = true;
    if (exclude) {
        --doc->end;
        --dom->end;
        *changed = true;
    }
    return kResultOk;
}

// ---- Deletions other tables asked for ----

void DXmlWordModel::ClearPropogatedEdits() {
    if (m_deleteQueue)
        m_deleteQueue->Clear();
}

ResultCode DXmlWordModel::PropogateEdits() {
    if (!m_deleteQueue)
        return kResultOk;
    DDomainManager* domains = GetDomainManager();
    const DomainType before = domains->GetCurrentDomain();
    DDataChangeMessage* message = GetDataChangeMessage();
    ResultCode rc = kResultOk;
    auto removeRange = [&](uint32_t from, uint32_t to) -> ResultCode {
        DSelection dom{from, to}, doc{};
        domains->DomainCP2DocumentCP(from, &doc.start);
        domains->DomainCP2DocumentCP(to, &doc.end);
        OSTX_TRY(CheckChangeState(doc.start, doc.end, nullptr, true));
        return EditText(&doc, &dom, nullptr, message, kTextInternal);
    };
    while (rc == kResultOk && !m_deleteQueue->IsEmpty()) {
        unsigned channel = 0;
        IMessage* raw = nullptr;
        rc = m_deleteQueue->PopFront(&channel, &raw);
        if (rc != kResultOk || !raw)
            break;
        auto* base = static_cast<DDeleteMessageBase*>(static_cast<DMessage*>(raw));
        const DomainType domain = base->GetDomain();
        SetDataDomain(domain);
        if (raw->GetType() == WordMessage::kDeleteTxbx) {
            DList<uint32_t>& ids = static_cast<DDeleteTxbxMessage*>(base)->GetTextBoxIds();
            for (unsigned i = 0; rc == kResultOk && i < ids.GetCount(); ++i) {
                uint32_t id = 0, from = 0, to = 0;
                rc = ids.GetItem(i, &id);
                if (rc == kResultOk && GetTextboxRangeByID(domain, id, &from, &to) != kResultOk)
                    continue; // a box no longer known has nothing to remove
                if (rc == kResultOk && to > from)
                    rc = removeRange(from, to);
                if (rc == kResultOk) {
                    GetGenericChange()->SetFlag(DGenericChange::kPropagated, true);
                    if (message)
                        message->SetFlags(message->GetFlags() | kMessagePropagated);
                }
            }
        } else {
            auto* range = static_cast<DDeleteMessage*>(base);
            if (range->GetEndCp() > range->GetStartCp())
                rc = removeRange(range->GetStartCp(), range->GetEndCp());
            if (rc == kResultOk && message) {
                if (domain == kDomainEndnotes)
                    rc = message->AddFlagForDomain(kDomainEndnotes, 2);
                else if (domain == kDomainFootnotes)
                    rc = message->AddFlagForDomain(kDomainFootnotes, 1);
            }
            if (rc == kResultOk && domain == kDomainTextBoxes) {
                GetGenericChange()->SetFlag(DGenericChange::kPropagated, true);
                if (message)
                    message->SetFlags(message->GetFlags() | kMessagePropagated);
            }
        }
        raw->Release();
    }
    SetDataDomain(before);
    return rc;
}

// ---- What may be edited ----

ResultCode DXmlWordModel::IsEditTypePossible(pgw_conditional_edit_type type, bool* possible) {
    if (!possible)
        return kErrBadArgument;
    *possible = false;
    DWordState* state = GetWordStatePointer();
    DSelectionManager* selections = GetSelectionManager();
    if (!state || !selections || !GetDomainManager() || !m_lvc)
        return kResultOk;
    const unsigned count = selections->GetCount();
    DSelection combined{};
    if (count > 0)
        OSTX_TRY(selections->GetAllCombined(&combined));
    uint32_t docStart = combined.start, docEnd = combined.end;
    if (unsigned(type) >= 3 && unsigned(type) <= 4) {
        SetDataDomain(selections->GetDomain());
        GetDomainManager()->DomainCP2DocumentCP(combined.start, &docStart);
        GetDomainManager()->DomainCP2DocumentCP(combined.end, &docEnd);
    }
    auto depthAt = [&](uint32_t cp) {
        LvcEntry entry;
        return EditParagraphAt(cp, nullptr, nullptr, &entry) == kResultOk ? entry.depth : 0;
    };
    bool answered = false;
    OSTX_TRY(AnswerCommonEditType(type, possible, &answered));
    if (answered)
        return kResultOk;
    switch (unsigned(type)) {
    case 2:
        break; // no table is inserted into a package
    case 3:
        *possible =
            count > 0 && depthAt(docStart) > 0 && depthAt(docEnd > docStart ? docEnd - 1 : docEnd);
        break;
    case 4:
        *possible = count == 1 && selections->GetDomain() == kDomainMain && depthAt(docEnd) == 0;
        break;
    default:
        break;
    }
    return kResultOk;
}

ResultCode DXmlWordModel::InsertTable(uint32_t /*rows*/, uint32_t /*columns*/) {
    return kResultOk;
}

ResultCode DXmlWordModel::InsertRows(pgw_insertion_location_type /*where*/) {
    return kResultOk;
}

ResultCode DXmlWordModel::InsertColumns(pgw_insertion_location_type /*where*/) {
    return kResultOk;
}

ResultCode DXmlWordModel::DeleteColumns() {
    return kResultOk;
}

ResultCode DXmlWordModel::PrepareForPaste() {
    return ClearInsertionPointFormatting();
}
