// Text edits of the binary document: a range replaced by a text or deleted, carried through
// every data object (text stream, pieces, character, paragraph and list-cache runs, paragraph
// ranges, references, bookmarks, fields, sections, shapes, proofing and revision plexes), and
// the typing entry with its editing rules (Backspace and Delete at an insertion point, Return,
// smart Tab, page break, deletion over several selections).
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "wordproc/model/word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/fkp.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/headers.h"
#include "wordproc/store/list-cache-pages.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/references.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/shape-manager.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/text-object.h"
#include "wordproc/store/track-changes.h"
#include "wordproc/store/word-state.h"
#include "core/utf16.h"

namespace {

constexpr char16_t kParagraphMark = 0x0D;
constexpr char16_t kCellMark = 0x07;
constexpr char16_t kPageBreak = 0x0C;

ResultCode ToUtf16(const VString* text, std::u16string* out) {
    out->clear();
    if (!text || text->IsEmpty())
        return kResultOk;
    const unsigned n = text->GetNumChars();
    if (const uint16_t* wide = text->GetWideStringPointer()) {
        out->assign(reinterpret_cast<const char16_t*>(wide), n);
        return kResultOk;
    }
    std::vector<uint16_t> buffer(text->GetNumBytes() * 2 + 2, 0);
    OSTX_TRY(text->GetString(buffer.data(), unsigned(buffer.size()), VString::kEncodeUTF16LE));
    size_t len = 0;
    while (len < buffer.size() && buffer[len] != 0)
        ++len;
    out->assign(reinterpret_cast<const char16_t*>(buffer.data()), len);
    return kResultOk;
}


/// A run that new text would copy its properties from is missing or damaged (documents whose
/// pages leave text uncovered, or whose property lists do not parse).
bool IsUnreadableSource(ResultCode rc) {
    // AddText answers these two codes by retrying with plain properties or none; any other failure
    // ends the edit.
    return rc == kErrFkpNoRun || rc == kErrSprmMalformed;
}


} // namespace

// ---- Hooks of undo and redo ----

void DWordModel::SetDataDomain(DomainType domain) {
    DWordModelBase::SetDataDomain(domain);
}

void DWordModel::ClearCachesAfterUndo() {
    ClearDataCaches(0xF);
}

void DWordModel::ClearPropogatedEdits() {
    if (!m_deleteQueue)
        return;
    m_deleteQueue->Clear();
}

// Works off the queue of deletions that follow from an edit. Each goes through EditText with
// kTextInternal, which keeps that call from draining the queue itself, so a message queued by a
// nested removal is taken up by this same loop. The first failure ends the loop, and the domain
// found on entry is restored either way.
ResultCode DWordModel::PropogateEdits() {
    if (!m_deleteQueue)
        return kResultOk;
    const DomainType before = m_domainManager->GetCurrentDomain();
    ResultCode rc = kResultOk;
    while (rc == kResultOk && !m_deleteQueue->IsEmpty()) {
        unsigned channel = 0;
        IMessage* raw = nullptr;
        rc = m_deleteQueue->PopFront(&channel, &raw);
        if (rc != kResultOk || !raw)
            break;
        auto* base = static_cast<DDeleteMessageBase*>(static_cast<DMessage*>(raw));
        // The message's positions count within its own domain, and their conversion to document
        // positions depends on the current one, so the domain is set first.
        SetDataDomain(base->GetDomain());
        // Story text whose owner went (a note, a comment, a section's headers, a text box):
        // removed in the same linked change.
        if (raw->GetType() == WordMessage::kDeleteTxbx) {
            auto* message = static_cast<DDeleteTxbxMessage*>(base);
            DShapeMgr* shapes = GetShapeManager();
            DList<uint32_t>& ids = message->GetTextBoxIds();
            // Ranges are looked up by id just before each removal, because the removal before it
            // may have moved the text of the other boxes.
            for (unsigned i = 0; shapes && rc == kResultOk && i < ids.GetCount(); ++i) {
                uint32_t id = 0;
                unsigned from = 0, to = 0;
                rc = ids.GetItem(i, &id);
                if (rc == kResultOk)
                    rc = shapes->GetTextboxRangeByID(base->GetDomain(), id, &from, &to);
                if (rc != kResultOk || to <= from)
                    continue; // a box without text (or no longer known) has nothing to remove
                DSelection dom{from, to};
                DSelection doc{};
                m_domainManager->DomainCP2DocumentCP(from, &doc.start);
                m_domainManager->DomainCP2DocumentCP(to, &doc.end);
                // Passing `removal` as true gives the deletion a record of its own once the
                // current one holds an edit, so the propagated flag set afterwards does not land
                // on the user's own text change.
                rc = CheckChangeState(doc.start, doc.end, nullptr, true);
                if (rc == kResultOk)
                    rc = EditText(&doc, &dom, nullptr, m_dataChange, kTextInternal);
                if (rc == kResultOk) {
                    m_genericChange->SetFlag(DGenericChange::kPropagated, true);
                    m_dataChange->SetFlags(m_dataChange->GetFlags() | kMessagePropagated);
                }
            }
        } else {
            auto* message = static_cast<DDeleteMessage*>(base);
            uint32_t s = 0, e = 0;
            m_domainManager->DomainCP2DocumentCP(message->GetStartCp(), &s);
            m_domainManager->DomainCP2DocumentCP(message->GetEndCp(), &e);
            if (e > s) {
                DSelection doc{s, e};
                DSelection dom{message->GetStartCp(), message->GetEndCp()};
                rc = CheckChangeState(s, e, nullptr, true);
                if (rc == kResultOk)
                    rc = EditText(&doc, &dom, nullptr, m_dataChange, kTextInternal);
                if (rc == kResultOk) {
                    m_genericChange->SetFlag(DGenericChange::kPropagated, true);
                    m_dataChange->SetFlags(m_dataChange->GetFlags() | kMessagePropagated);
                }
            }
        }
        raw->Release();
    }
    SetDataDomain(before);
    return rc;
}

namespace word_model_edit {

/// The paragraph runs cover every byte of the text stream ([MS-DOC] PlcBtePapx): text written
/// without a paragraph mark gets a run with the properties of the paragraph it goes into (the
/// one whose mark is at `markFc`), never the last run, which is another paragraph's. A reader
/// that finds bytes past the last run joins the paragraphs around them.
ResultCode CoverUnmarkedText(DPapx* paras, unsigned cp, uint32_t end, uint32_t markFc) {
    // Acts only when the text reaches past the last run: with that run ending at 5000, text
    // written up to 4900 is already covered, and text up to 5012 gets a run. A table without runs
    // is left alone.
    const unsigned count = paras->GetBteCount();
    if (count == 0)
        return kResultOk;
    uint32_t last = 0;
    OSTX_TRY(paras->GetBteByIndex(count - 1, nullptr, &last, nullptr));
    return end > last ? paras->AddUnmarkedText(cp, end, markFc) : kResultOk;
}

} // namespace word_model_edit

// ---- The change record ----

ResultCode DWordModel::CheckChangeState(unsigned docStart, unsigned docEnd, const VString* text,
                                        bool removal) {
    // Decides whether an edit can go on in the current change record or needs a linked one.
    // `removal`, set by PropogateEdits, forces a new record as soon as the current one holds an
    // edit; RemoveText passes false, so a Backspace can still continue the typing before it.
    DGenericChange* log = m_genericChange.get();
    const DomainType domain = m_domainManager->GetCurrentDomain();
    if (log->GetFirstCp() == DGenericChange::kNoFirstCp) {
        if (log->GetDomain() == domain)
            return kResultOk;
    } else if (log->GetDomain() == domain && !removal) {
        // The position where the record's last edit left off. Three characters typed at 100 give
        // 103; a Backspace over [102, 103) ends there and continues the record, which then stands
        // at 102.
        const unsigned at = log->GetFirstCp() + log->GetAddedCount() - log->GetRemovedCount();
        DTextObject* stream = GetTextObject();
        const bool room = stream->GetActiveStart() != DTextObject::kNone &&
                          stream->GetActiveUsed() + 2 <= stream->GetActiveSize();
        // The pieces take text of a record as one stretch of the stream: typing continues the
        // record only right after the last character it wrote (a Backspace over typed text
        // leaves that character in the stream, so the next one goes to a new piece).
        bool contiguous = false;
        unsigned before = 0;
        // Characters take two bytes: with an active block starting at 4096 and 20 bytes used, the
        // character before the insertion must sit at 4114. At position 0 there is none, and the
        // text counts as not contiguous.
        if (docEnd > 0 && GetPieceTable()->CP2FC(docEnd - 1, &before) == kResultOk)
            contiguous = before + 2 == stream->GetActiveStart() + stream->GetActiveUsed();
        // An insertion needs the position, the room and the contiguous stream; a removal writes
        // nothing to the stream, so for it the position is enough.
        if (text && !text->IsEmpty() ? (docEnd == at && room && contiguous) : docEnd == at)
            return kResultOk;
    }
    (void)docStart;
    return LinkChange(log->GetKind());
}

// ---- Inserting and removing ----

ResultCode DWordModel::AddText(unsigned docStart, unsigned /*docEnd*/, unsigned domStart,
                               unsigned /*domEnd*/, int textboxId, unsigned charFormatFc,
                               unsigned paraFormatFc, VString* text, DDataChangeMessage* message) {
    // Inserts the text in as many pieces as the stream needs. For each piece the runs, the piece
    // table, the paragraph cache, the comment references and the change record are brought up to
    // date before the next is written; the remaining objects are shifted once, at the end, by the
    // whole length.
    std::u16string rest;
    OSTX_TRY(ToUtf16(text, &rest));
    text->Clear();
    const unsigned n = unsigned(rest.size());
    if (n == 0)
        return kResultOk;
    DTextObject* stream = GetTextObject();
    DPieceTable* pieces = GetPieceTable();
    DChpx* chars = GetCharPages();
    DPapx* paras = GetParaPages();
    DLvcx* listPages = GetListCachePages();
    unsigned cp = docStart;
    bool all = false;
    while (!all && !rest.empty()) {
        VString probe;
        OSTX_TRY(probe.SetString(reinterpret_cast<const uint16_t*>(rest.data()),
                                 unsigned(rest.size()), VString::kEncodeUTF16LE));
        // Asked again for every piece, at the position the previous one reached, because the
        // stream's active block may have filled up.
        OSTX_TRY(CheckChangeState(cp, cp, &probe, false));
        unsigned fc = 0, written = 0;
        bool mark = false;
        OSTX_TRY(stream->AddText(&rest, &fc, &written, &all, &mark));
        const unsigned c = written / 2;
        if (c == 0)
            return kErrModelNoMemory; // the stream took nothing: no room is left
        // A piece that carries a paragraph mark gets a paragraph run ending behind its last byte;
        // text without one only has to be covered by some run.
        if (mark && paras) {
            ResultCode rc = paras->AddText(cp, fc + written, paraFormatFc);
            if (IsUnreadableSource(rc)) {
                // No readable properties where the new mark's come from: the plain style's.
                static const uint8_t kPlain[2] = {0, 0};
                // The override is meant for the one retry. It is ended before the result is
                // tested, since an early return would leave it in force for later paragraphs.
                OSTX_TRY(paras->SetBaseOverrideFormat(kPlain, 2));
                rc = paras->AddText(cp, fc + written, paraFormatFc);
                paras->EndBaseOverrideFormat();
            }
            OSTX_TRY(rc);
        } else if (paras) {
            ResultCode rc =
                word_model_edit::CoverUnmarkedText(paras, cp, fc + written, paraFormatFc);
            if (IsUnreadableSource(rc)) {
                static const uint8_t kPlain[2] = {0, 0};
                OSTX_TRY(paras->SetBaseOverrideFormat(kPlain, 2));
                rc = word_model_edit::CoverUnmarkedText(paras, cp, fc + written, paraFormatFc);
                paras->EndBaseOverrideFormat();
            }
            OSTX_TRY(rc);
        }
        if (chars) {
            uint8_t ip[256];
            uint16_t ipLength = 0;
            chars->GetInsertionPointFormat(ip, &ipLength);
            // The first text of a record, or text with a format chosen at the insertion point,
            // takes its properties by way of a source position. Text that continues a record goes
            // through AppendText, which is given none.
            if (m_genericChange->GetAddedCount() == 0 || ipLength > 0) {
                ResultCode rc = chars->AddText(cp, fc + written, charFormatFc);
                // A format chosen at the insertion point is left alone: the fallback sets and
                // clears that format and would lose it.
                if (IsUnreadableSource(rc) && ipLength == 0) {
                    // The text there has no run, or a damaged one: new text takes none.
                    OSTX_TRY(chars->SetInsertionPointFormat(ip, 0, false));
                    rc = chars->AddText(cp, fc + written, charFormatFc);
                    chars->ClearInsertionPointFormat(true);
                }
                OSTX_TRY(rc);
            } else {
                OSTX_TRY(chars->AppendText(cp, fc + written));
            }
        }
        if (listPages)
            OSTX_TRY(listPages->AppendText(0, fc + written));
        OSTX_TRY(pieces->AddText(cp, fc, c, true, false));
        if (m_lvc)
            OSTX_TRY(m_lvc->AddText(cp, int(c)));
        // Shifted here piece by piece; ShiftOthers leaves these references out of insertions, or
        // they would move twice.
        if (DAndRef* comments = GetCommentReferences())
            OSTX_TRY(comments->AddText(cp, int(c)));
        m_genericChange->AddText(textboxId, cp, c);
        // The paragraph is first lengthened by the AddText above, then split behind the mark. With
        // 6 characters inserted at 40, mark included, the new paragraph begins at 46.
        if (mark && m_lvc)
            OSTX_TRY(m_lvc->CreateNewRange(cp + c));
        cp += c;
        // Later characters of the text take the formatting of those just written.
        charFormatFc = fc + written - 2;
    }
    OSTX_TRY(ShiftOthers(docStart, domStart, int(n), 0));
    if (message) {
        const DomainType domain = m_domainManager->GetCurrentDomain();
        OSTX_TRY(message->UpdateDelta(domain, textboxId, int(n)));
        OSTX_TRY(message->UpdatePostEditRangeByDelta(domain, textboxId, int(n)));
    }
    m_domainManager->UpdateDomainSize(int(n));
    return kResultOk;
}

// Moves the objects that hold positions, apart from the pieces, the runs and the paragraph cache,
// which are left to AddText and RemoveText. Some count in document positions and some within their
// domain, so both starts are passed. Objects the document does not have are null and are passed
// over.
ResultCode DWordModel::ShiftOthers(unsigned docStart, unsigned domStart, int count,
                                   unsigned removeEnd) {
    // count > 0: `count` characters inserted at the positions; else [start, removeEnd) removed
    // (removeEnd in document CPs, the domain end derived).
    const DomainType domain = m_domainManager->GetCurrentDomain();
    // Removing [1200, 1210) of the document with a domain start of 200 gives a domain end of 210.
    // On insertion removeEnd is 0 and the value is not used.
    const unsigned domEnd = removeEnd ? domStart + (removeEnd - docStart) : 0;
    auto onDoc = [&](DPlex* plex) -> ResultCode {
        if (!plex)
            return kResultOk;
        return count > 0 ? plex->AddText(docStart, count) : plex->RemoveText(docStart, removeEnd);
    };
    auto onDom = [&](DPlex* plex) -> ResultCode {
        if (!plex)
            return kResultOk;
        return count > 0 ? plex->AddText(domStart, count) : plex->RemoveText(domStart, domEnd);
    };
    OSTX_TRY(onDoc(GetNoteReferences(false)));
    OSTX_TRY(onDoc(GetNoteReferences(true)));
    if (count <= 0)
        OSTX_TRY(onDoc(GetCommentReferences()));
    if (DBkmkMgr* marks = GetBookmarkManagerPointer())
        OSTX_TRY(count > 0 ? marks->AddText(docStart, count)
                           : marks->RemoveText(docStart, removeEnd));
    OSTX_TRY(onDoc(GetSections()));
    OSTX_TRY(onDoc(GetRangePlex(DataSlot::kSpelling)));
    OSTX_TRY(onDoc(GetRangePlex(DataSlot::kGrammar)));
    OSTX_TRY(onDoc(GetRangePlex(DataSlot::kAutoSummary)));
    OSTX_TRY(onDoc(GetTrackChanges(false)));
    OSTX_TRY(onDoc(GetTrackChanges(true)));
    OSTX_TRY(onDom(GetFields(domain)));
    // In the main domain the call above has already done this, and a second one would shift the
    // fields twice.
    if (domain != kDomainMain)
        OSTX_TRY(onDoc(GetFields(kDomainMain)));
    if (DShapeMgr* shapes = GetShapeManager())
        OSTX_TRY(count > 0 ? shapes->AddText(domStart, count)
                           : shapes->RemoveText(domStart, domEnd));
    switch (domain) {
    case kDomainHeaders:
        return onDom(GetHeaders());
    case kDomainFootnotes:
        return onDom(GetRangePlex(DataSlot::kFootnoteText));
    case kDomainEndnotes:
        return onDom(GetRangePlex(DataSlot::kEndnoteText));
    case kDomainComments:
        return onDom(GetRangePlex(DataSlot::kCommentText));
    default:
        return kResultOk;
    }
}

// Takes the range out of the pieces and the paragraph cache, shifts the other objects and enters
// the removal in the record. An empty or reversed range is a success that leaves no record.
ResultCode DWordModel::RemoveText(unsigned docStart, unsigned docEnd, unsigned domStart,
                                  unsigned /*domEnd*/, int textboxId, DDataChangeMessage* message,
                                  uint32_t /*flags*/) {
    if (docEnd <= docStart)
        return kResultOk;
    OSTX_TRY(CheckChangeState(docStart, docEnd, nullptr, false));
    // The removed characters stay in the text stream, unreferenced, and every run keeps its
    // end: taking a just-typed character back from the stream would shorten a run that may
    // predate this change, and undo restores only the runs a change added.
    OSTX_TRY(GetPieceTable()->RemoveText(docStart, docEnd, false));
    if (m_lvc)
        OSTX_TRY(m_lvc->RemoveText(docStart, docEnd));
    OSTX_TRY(ShiftOthers(docStart, domStart, 0, docEnd));
    m_genericChange->RemoveText(textboxId, docStart, docEnd);
    const int delta = -int(docEnd - docStart);
    if (message) {
        const DomainType domain = m_domainManager->GetCurrentDomain();
        OSTX_TRY(message->UpdateDelta(domain, textboxId, delta));
        OSTX_TRY(message->UpdatePostEditRangeByDelta(domain, textboxId, delta));
    }
    m_domainManager->UpdateDomainSize(delta);
    return kResultOk;
}

// ---- Range preparation ----

ResultCode DWordModel::StoryEnd(unsigned domCp, unsigned* end) {
    // The end of the sub-document entry holding domCp: the story (footnote, comment, ...) for
    // the note domains, the whole domain otherwise.
    const DomainType domain = m_domainManager->GetCurrentDomain();
    // The counts are indexed by the domain's number, so their order has to follow DomainType; a
    // domain beyond the table takes the main text's count.
    const uint32_t counts[] = {m_fib->GetMainTextCount(),         m_fib->GetFootnoteTextCount(),
                               m_fib->GetHeaderTextCount(),       m_fib->GetCommentTextCount(),
                               m_fib->GetEndnoteTextCount(),      m_fib->GetTextboxTextCount(),
                               m_fib->GetHeaderTextboxTextCount()};
    *end = counts[domain < kDomainCount ? uint32_t(domain) : 0u];
    DRangePlex* stories = nullptr;
    switch (domain) {
    case kDomainFootnotes:
        stories = GetRangePlex(DataSlot::kFootnoteText);
        break;
    case kDomainEndnotes:
        stories = GetRangePlex(DataSlot::kEndnoteText);
        break;
    case kDomainComments:
        stories = GetRangePlex(DataSlot::kCommentText);
        break;
    case kDomainHeaders:
        stories = GetHeaders();
        break;
    default:
        break;
    }
    unsigned s = 0, e = 0;
    if (stories && stories->GetRangeByOffset(domCp, &s, &e, nullptr) == kResultOk)
        *end = std::min(*end, e);
    return kResultOk;
}

// The counterpart of StoryEnd for the lower limit: the start of the story that holds the position,
// or 0, the start of the domain, when the domain has no stories or none is found. Backspace uses
// it to stay inside a note.
ResultCode DWordModel::StoryStart(unsigned domCp, unsigned* start) {
    *start = 0;
    DRangePlex* stories = nullptr;
    switch (m_domainManager->GetCurrentDomain()) {
    case kDomainFootnotes:
        stories = GetRangePlex(DataSlot::kFootnoteText);
        break;
    case kDomainEndnotes:
        stories = GetRangePlex(DataSlot::kEndnoteText);
        break;
    case kDomainComments:
        stories = GetRangePlex(DataSlot::kCommentText);
        break;
    case kDomainHeaders:
        stories = GetHeaders();
        break;
    default:
        return kResultOk;
    }
    unsigned s = 0, e = 0;
    if (stories->GetRangeByOffset(domCp, &s, &e, nullptr) == kResultOk)
        *start = s;
    return kResultOk;
}

// `entry` may be null when just the bounds are wanted. Positions are those of the document, and
// `end` lies one past the paragraph's mark, so the mark sits at `end - 1`.
ResultCode DWordModel::ParagraphAt(unsigned docCp, unsigned* start, unsigned* end,
                                   LvcEntry* entry) {
    LvcEntry scratch;
    if (!m_lvc)
        return kErrBadArgument;
    return m_lvc->GetRangeByOffset(docCp, start, end, entry ? entry : &scratch);
}

// The position is converted within the current domain. Where the model returns no text, `c` is 0
// and the call still succeeds, so the callers' tests for marks and surrogates simply do not match.
ResultCode DWordModel::CharAt(unsigned docCp, char16_t* c) {
    VString one;
    *c = 0;
    const DomainType domain = m_domainManager->GetCurrentDomain();
    uint32_t dom = 0;
    m_domainManager->DocumentCP2DomainCP(docCp, &dom, false);
    OSTX_TRY(GetText(domain, dom, 1, &one));
    std::u16string s;
    OSTX_TRY(ToUtf16(&one, &s));
    if (!s.empty())
        *c = s[0];
    return kResultOk;
}

// Cuts from an edit range the marks that have to survive. Document and domain range are shortened
// in step, and `changed` reports whether something was cut. The range can come back empty, which
// leaves nothing to delete.
ResultCode DWordModel::PrepareSelectionForEdit(DSelection* doc, DSelection* dom, bool hasText,
                                               bool* changed) {
    *changed = false;
    // A story's last mark is never replaced nor deleted.
    unsigned entryEnd = 0;
    OSTX_TRY(StoryEnd(dom->start, &entryEnd));
    if (entryEnd > 0 && dom->end >= entryEnd && dom->end > dom->start) {
        // In a story ending at 50, both [40, 50) and [40, 55) become [40, 49). The minimum keeps a
        // range that starts at the story's end from turning around: [50, 52) becomes [50, 50).
        const unsigned cut = dom->end - (entryEnd - 1);
        dom->end -= std::min(cut, dom->end - dom->start);
        doc->end -= std::min(cut, doc->end - doc->start);
        *changed = true;
    }
    if (doc->end <= doc->start)
        return kResultOk;
    unsigned ps = 0, pe = 0;
    LvcEntry entry;
    if (ParagraphAt(doc->end - 1, &ps, &pe, &entry) != kResultOk)
        return kResultOk;
    // A range that stops short of the paragraph's end does not include the mark and needs no cut.
    // Row ends are not cut here; EditText passes the range on to RemoveTableRange.
    if (doc->end != pe || (entry.flags & LvcEntry::kRowEnd))
        return kResultOk;
    char16_t last = 0;
    OSTX_TRY(CharAt(doc->end - 1, &last));
    const bool cellMark = last == kCellMark;
    // Take a paragraph [100, 120) with its mark at 119. New text over a range ending at 120 spares
    // the mark. Deleting [100, 120) takes it, since the whole paragraph goes; deleting [119, 120)
    // takes it and joins the next paragraph; deleting [110, 120) stops at 119. In the two cases
    // that take it, a cell mark is still spared, because it is what closes the cell.
    bool exclude = false;
    if (hasText)
        exclude = true;
    else if (doc->start <= ps)
        exclude = cellMark;
    else if (doc->end - doc->start == 1)
        exclude = cellMark;
    else
        exclude = true;
    if (exclude) {
        doc->end -= 1;
        dom->end -= 1;
        *changed = true;
    }
    return kResultOk;
}

// The base version never extends the caret. SetText then finds the range still empty and ends
// without a change.
ResultCode DWordModelBase::CreateBackspaceSelection(DSelection* /*doc*/, DSelection* /*dom*/,
                                                    bool /*forward*/, bool* extended) {
    *extended = false;
    return kResultOk;
}

// Turns a caret into the range that Backspace, or Delete when `forward` is set, removes. Leaving
// the range empty with `extended` false means that nothing may be deleted here, and SetText then
// ends quietly. Document and domain range move by the same width.
ResultCode DWordModel::CreateBackspaceSelection(DSelection* doc, DSelection* dom, bool forward,
                                                bool* extended) {
    *extended = false;
    const unsigned cp = doc->start;
    LvcEntry here;
    unsigned ps = 0, pe = 0;
    if (!forward) {
        unsigned storyStart = 0;
        OSTX_TRY(StoryStart(dom->start, &storyStart));
        // At the first position of a story the character before it belongs to another story or
        // does not exist; the reads at cp - 1 below rely on this exit.
        if (dom->start <= storyStart)
            return kResultOk;
        LvcEntry before;
        unsigned bs = 0, be = 0;
        OSTX_TRY(ParagraphAt(cp - 1, &bs, &be, &before));
        OSTX_TRY(ParagraphAt(cp, &ps, &pe, &here));
        if (before.depth != here.depth)
            return kResultOk; // beside a table
        if (here.depth > 0) {
            char16_t prev = 0;
            OSTX_TRY(CharAt(cp - 1, &prev));
            if (prev == kCellMark)
                return kResultOk; // at the start of a cell
        }
        // A surrogate pair goes whole: a lone half would save as garbage. Of a letter with
        // combining marks, Backspace takes the last mark only.
        unsigned width = 1;
        char16_t prev = 0;
        OSTX_TRY(CharAt(cp - 1, &prev));
        // The distance to the story's start is checked before reading two characters back. With a
        // pair at 8 and 9 and the caret at 10, the range becomes [8, 10).
        if (IsLowSurrogate(prev) && dom->start >= storyStart + 2) {
            char16_t high = 0;
            OSTX_TRY(CharAt(cp - 2, &high));
            if (IsHighSurrogate(high))
                width = 2;
        }
        doc->start -= width;
        dom->start -= width;
        *extended = true;
        return kResultOk;
    }
    unsigned entryEnd = 0;
    OSTX_TRY(StoryEnd(dom->start, &entryEnd));
    if (dom->start + 1 >= entryEnd)
        return kResultOk; // the story's last mark
    char16_t at = 0;
    OSTX_TRY(CharAt(cp, &at));
    if (at == kCellMark)
        return kResultOk;
    OSTX_TRY(ParagraphAt(cp, &ps, &pe, &here));
    if (at == kParagraphMark && (here.flags & LvcEntry::kRowEnd))
        return kResultOk;
    unsigned width = 1;
    // The limit keeps the story's last mark out of the range: in a story ending at 50, the second
    // half may lie at 48 at most.
    if (IsHighSurrogate(at) && dom->start + 2 < entryEnd) {
        char16_t low = 0;
        OSTX_TRY(CharAt(cp + 1, &low));
        if (IsLowSurrogate(low))
            width = 2;
    }
    // Delete takes a letter with all its combining marks.
    while (dom->start + width + 1 < entryEnd) {
        char16_t next = 0;
        OSTX_TRY(CharAt(cp + width, &next));
        if (!IsCombiningMark(next))
            break;
        ++width;
    }
    doc->end += width;
    dom->end += width;
    *extended = true;
    return kResultOk;
}

// Works on a bare caret too. With a pair at 9 and 10 and the caret at 10, the start moves back to
// 9; the range [9, 10) now ends behind the first half, so the second test moves the end to 11 and
// an insertion replaces the pair. This needs the start to be tested first.
ResultCode DWordModel::WidenOverSurrogates(DSelection* doc, DSelection* dom) {
    // An edit range that starts or ends between the halves of a pair takes the whole pair.
    if (doc->start > 0) {
        char16_t at = 0, before = 0;
        OSTX_TRY(CharAt(doc->start, &at));
        OSTX_TRY(CharAt(doc->start - 1, &before));
        if (IsLowSurrogate(at) && IsHighSurrogate(before) && dom->start > 0) {
            --doc->start;
            --dom->start;
        }
    }
    if (doc->end > doc->start) {
        char16_t last = 0, after = 0;
        OSTX_TRY(CharAt(doc->end - 1, &last));
        OSTX_TRY(CharAt(doc->end, &after));
        if (IsHighSurrogate(last) && IsLowSurrogate(after)) {
            ++doc->end;
            ++dom->end;
        }
    }
    return kResultOk;
}

// ---- EditText ----

ResultCode DWordModel::EditText(DSelection* doc, DSelection* dom, const VString* text,
                                DDataChangeMessage* message, uint32_t flags) {
    // Replaces a range by a text, or deletes it when the text is null or empty. The order is
    // fixed: settle the range, ask for the merge rule and the format sources while the old text
    // still stands, remove, restore the kept paragraph's properties, insert, and last carry out
    // the deletions that follow. On success both ranges come back collapsed at the place of the
    // edit.
    if (!doc || !dom || !m_genericChange || !GetPieceTable() || !GetTextObject())
        return kErrBadArgument;
    *doc = OrderedSelection(*doc);
    *dom = OrderedSelection(*dom);
    const bool hasText = text && !text->IsEmpty();
    const int textboxId = DGenericChange::kNoTextBox;
    bool changed = false;
    // Internal calls bring exact ranges, so neither widening nor trimming is applied. Without this
    // exception a note's text could not be removed whole, since its last mark would be spared.
    if (!(flags & kTextInternal)) {
        OSTX_TRY(WidenOverSurrogates(doc, dom));
        if (doc->start != doc->end)
            OSTX_TRY(PrepareSelectionForEdit(doc, dom, hasText, &changed));
    }
    // A join of paragraphs keeps the first one's properties: its own records, so that the
    // removal and the new properties undo together but apart from typing before them.
    std::vector<uint8_t> mergeGrpprl;
    bool mergeRule = false;
    // Has to run before the removal, while the paragraphs to be joined are still apart. What it
    // puts in mergeGrpprl is given to ApplyParaMergeExceptionRule once the text is gone.
    OSTX_TRY(CheckParaMergeExceptionRule(doc, &mergeRule, &mergeGrpprl));
    if (mergeRule)
        OSTX_TRY(LinkChange(kChangeText));
    OSTX_TRY(StoreDataChangeSelection(dom, textboxId, message));
    // Where the formatting of new text comes from: the paragraph's mark, and the character
    // before an insertion point inside a paragraph (else the first one replaced).
    unsigned paraFc = 0, charFc = 0;
    // Looked up before the removal, as afterwards the same positions stand for other characters.
    if (hasText || (flags & (kTextForwardDelete | kTextDeleteSelection))) {
        unsigned ps = 0, pe = 0;
        const bool found = ParagraphAt(doc->start, &ps, &pe, nullptr) == kResultOk;
        if (hasText && found && pe > 0)
            (void)GetPieceTable()->CP2FC(pe - 1, &paraFc); // none past the end: the last run's
        // In a paragraph starting at 100, a caret at 105 takes the format of 104, a caret at 100
        // that of 100, and a replaced range [105, 110) that of 105.
        const unsigned from =
            (doc->start == doc->end && found && doc->start > ps) ? doc->start - 1 : doc->start;
        (void)GetPieceTable()->CP2FC(from, &charFc);
    }
    if (doc->start != doc->end) {
        bool cellWise = false;
        // Table ranges get the first try. When `cellWise` comes back true the ordinary removal
        // below is skipped, as it would take out the whole range regardless of cells.
        OSTX_TRY(RemoveTableRange(doc, dom, hasText, message, flags, &paraFc, &cellWise));
        if (!cellWise) {
            OSTX_TRY(CheckParaMerge(doc, message));
            OSTX_TRY(
                RemoveText(doc->start, doc->end, dom->start, dom->end, textboxId, message, flags));
        }
        doc->end = doc->start;
        dom->end = dom->start;
    }
    if (mergeRule) {
        bool applied = false;
        OSTX_TRY(ApplyParaMergeExceptionRule(doc->start, textboxId, mergeGrpprl, &applied));
        if (applied) {
            SetRedrawRangeUpParagraphExtension(true, m_genericChange.get(), m_dataChange);
            SetRedrawRangeDownParagraphExtension(true, m_genericChange.get(), m_dataChange);
            // Typing goes on in a text record of its own.
            OSTX_TRY(StartLinkedChange(kChangeText, false));
        }
    }
    if (hasText) {
        VString copy;
        // AddText empties the string it is given, and `text` belongs to the caller.
        OSTX_TRY(copy.Copy(*text));
        OSTX_TRY(AddText(doc->start, doc->end, dom->start, dom->end, textboxId, charFc, paraFc,
                         &copy, message));
    }
    if (!(flags & kTextInternal)) {
        // Left to the outer edit. A nested one from PropogateEdits would otherwise start draining
        // the queue from inside the loop that is already draining it.
        ClearDataCaches(0xF);
        OSTX_TRY(PropogateEdits());
    }
    return kResultOk;
}

// ---- Typing ----

ResultCode DWordModel::IsEditTypePossible(pgw_conditional_edit_type type, bool* possible) {
    // Answers whether a kind of edit is possible for the present selection. Types 2 to 4 are
    // decided here because they need paragraph depths; the others are left to
    // AnswerCommonEditType. A type neither of them handles, or a model without state or
    // selections, gives false and success.
    if (!possible)
        return kErrBadArgument;
    *possible = false;
    DWordState* state = GetWordStatePointer();
    if (!state || !m_selections)
        return kResultOk;
    const unsigned count = m_selections->GetCount();
    DSelection combined{};
    if (count > 0)
        OSTX_TRY(m_selections->GetAllCombined(&combined));
    uint32_t docStart = combined.start, docEnd = combined.end;
    if (type >= 2 && type <= 6) {
        SetDataDomain(m_selections->GetDomain());
        m_domainManager->DomainCP2DocumentCP(combined.start, &docStart);
        m_domainManager->DomainCP2DocumentCP(combined.end, &docEnd);
    }
    auto depthAt = [&](unsigned cp) {
        LvcEntry entry;
        unsigned s = 0, e = 0;
        return ParagraphAt(cp, &s, &e, &entry) == kResultOk ? entry.depth : 0;
    };
    bool answered = false;
    OSTX_TRY(AnswerCommonEditType(type, possible, &answered));
    if (answered)
        return kResultOk;
    switch (unsigned(type)) {
    // Every position is tested, the end included, so a range that stops right before a table is
    // refused as well.
    case 2: {
        bool any = false;
        for (unsigned cp = docStart; cp <= docEnd && !any; ++cp)
            any = depthAt(cp) > 0;
        *possible = !any;
        break;
    }
    // The end is exclusive: for [30, 40) the positions tested are 30 and 39, for a caret the same
    // position twice. Positions between them are not looked at.
    case 3:
        *possible = depthAt(docStart) > 0 && depthAt(docEnd > docStart ? docEnd - 1 : docEnd) > 0;
        break;
    case 4:
        *possible = m_selections->GetDomain() == kDomainMain && count == 1 && depthAt(docEnd) == 0;
        break;
    default:
        break;
    }
    return kResultOk;
}

// Holds the answers that need no paragraph depths. The caller has checked that the state and the
// selections exist and has set `possible` to false, which the branches that do not assign it rely
// on. `answered` turns false for types left to the caller.
ResultCode DWordModelBase::AnswerCommonEditType(pgw_conditional_edit_type type, bool* possible,
                                               bool* answered) {
    *answered = true;
    DWordState* state = GetWordStatePointer();
    switch (unsigned(type)) {
    // With change 3 current out of 5, types 0 and 1 are both possible; at 5 of 5 just type 0 is.
    // An open linked change allows type 0 and rules out type 1.
    case 0:
        *possible = state->GetCurrentChangeNumber() != 0 || IsLinkedChangeOpen();
        break;
    case 1:
        *possible =
            state->GetCurrentChangeNumber() < state->GetLastChangeNumber() && !IsLinkedChangeOpen();
        break;
    // More than one selection passes without a look at their lengths; a single one has to be
    // non-empty.
    case 5:
    case 6: {
        const unsigned count = m_selections->GetCount();
        DSelection combined{};
        if (count > 0)
            OSTX_TRY(m_selections->GetAllCombined(&combined));
        *possible = count > 1 || (count == 1 && combined.start != combined.end);
        break;
    }
    case 7: {
        // A hyperlink can be made unless the selection holds several, another field, table
        // structure, or a note's end.
        uint32_t status = 0;
        OSTX_TRY(GetHyperlinkStatusInSelection(nullptr, &status));
        *possible =
            (status & (kLinkSeveral | kLinkOtherField | kLinkStructure | kLinkNoteEnd)) == 0;
        break;
    }
    case 8: {
        // Only an outside link is removed.
        uint32_t fieldCp = 0, status = 0;
        OSTX_TRY(GetHyperlinkStatusInSelection(&fieldCp, &status));
        if (status == 0 && fieldCp != 0x7FFE7FFE) {
            DFieldInfo info;
            OSTX_TRY(GetFieldInformation(m_selections->GetDomain(), fieldCp, &info));
            *possible = info.m_type == DFieldInfo::kExternalHyperlink;
        }
        break;
    }
    default:
        *answered = false;
        break;
    }
    return kResultOk;
}

// The entry for typed text and for the deleting keys. An empty text deletes the selection or, at a
// caret, what CreateBackspaceSelection picks; other text replaces the selection. Rules that depend
// on the old text are checked first, then the edit runs inside a linked change, then the caret is
// set and the change broadcast. Where a key is refused, the data change is initialised again and
// the call succeeds.
ResultCode DWordModelBase::SetText(const VString* text, uint32_t flags) {
    if (!m_open || !m_selections || !m_domainManager)
        return kErrBadArgument;
    OSTX_TRY(ConditionallyResetSpellCheck());
    std::u16string chars;
    OSTX_TRY(ToUtf16(text, &chars));
    if (chars.size() == 1 && chars[0] == kPageBreak) {
        bool allowed = false;
        OSTX_TRY(IsEditTypePossible(pgw_conditional_edit_type(4), &allowed));
        if (!allowed) {
            m_dataChange->InitDataChanges();
            return kResultOk;
        }
    }
    SetDataDomain(m_selections->GetDomain());
    const unsigned count = m_selections->GetCount();
    if (count == 0)
        return kResultOk;
    const DSelection* all = nullptr;
    m_selections->GetAll(&all);
    if (count >= 2 && chars.empty()) {
        // A deletion over several selections: last to first, so that earlier ranges keep
        // their positions; the caret ends at the start of the first.
        std::vector<DSelection> ranges(all, all + count);
        for (auto& r : ranges)
            r = OrderedSelection(r);
        std::sort(ranges.begin(), ranges.end(),
                  [](const DSelection& a, const DSelection& b) { return a.start < b.start; });
        OSTX_TRY(StartLinkedChange(kChangeText, true));
        for (size_t i = ranges.size(); i-- > 0;) {
            DSelection dom = ranges[i];
            DSelection doc{};
            m_domainManager->DomainCP2DocumentCP(dom.start, &doc.start);
            m_domainManager->DomainCP2DocumentCP(dom.end, &doc.end);
            OSTX_TRY(EditText(&doc, &dom, nullptr, m_dataChange, 0));
        }
        const DSelection caret{ranges[0].start, ranges[0].start};
        OSTX_TRY(SetSelectionInternal(1, &caret, false));
        OSTX_TRY(EndLinkedChange());
        return BroadcastDataChange();
    }
    // Text typed over several selections replaces what lies between them too: [5, 8) and [20, 25),
    // stored in that order, become [5, 25).
    DSelection dom = OrderedSelection(count == 1 ? all[0] : DSelection{all[0].start, all[count - 1].end});
    DSelection doc{};
    m_domainManager->DomainCP2DocumentCP(dom.start, &doc.start);
    m_domainManager->DomainCP2DocumentCP(dom.end, &doc.end);
    bool forceNew = false;
    bool isReturn = false;
    ReturnRules returnRules;
    uint32_t editFlags =
        flags & (kTextForwardDelete | kTextTableLevelUp | kTextInternal | kTextStoreSelection);
    if (chars.empty()) {
        // Decides whether the edit starts a change of its own. Delete does; Backspace at a caret
        // does not, so it can go on in the record of the typing before it.
        forceNew = (flags & kTextForwardDelete) != 0;
        if (!(flags & kTextForwardDelete))
            editFlags |= kTextDeleteSelection;
        if (dom.start == dom.end) {
            bool extended = false;
            OSTX_TRY(
                CreateBackspaceSelection(&doc, &dom, (flags & kTextForwardDelete) != 0, &extended));
        } else if (!m_predictiveText) {
            forceNew = true;
        }
        if (dom.start == dom.end || doc.start == doc.end) {
            m_dataChange->InitDataChanges();
            return kResultOk;
        }
    } else if (chars.size() == 1 && (flags & (kTextSmartTab | kTextSmartShiftTab))) {
        bool handled = false;
        OSTX_TRY(HandleSmartTab(&doc, flags, &handled));
        if (handled) {
            m_dataChange->InitDataChanges();
            return kResultOk;
        }
    } else if (chars.size() == 1 && chars[0] == kParagraphMark) {
        isReturn = true;
        // The rules are worked out from the text as it stands now and applied after the edit, when
        // the new paragraph exists.
        OSTX_TRY(CheckReturnRules(doc, dom, &returnRules));
    } else if (chars.size() > 1) {
        // Text arriving in one go is kept apart from the typing around it, except while
        // m_predictiveText is set.
        forceNew = !m_predictiveText;
    }
    OSTX_TRY(StartLinkedChange(kChangeText, forceNew));
    const unsigned domStart = dom.start;
    OSTX_TRY(EditText(&doc, &dom, chars.empty() ? nullptr : text, m_dataChange, editFlags));
    if (m_genericChange->GetFlag(DGenericChange::kSeparateRegion)) {
        m_genericChange->SetFlag(DGenericChange::kCharFormatSingleSelection, true);
        m_dataChange->SetFlags(m_dataChange->GetFlags() | kMessageHidden);
    }
    if (returnRules.Any())
        OSTX_TRY(ApplyReturnRules(doc.start, returnRules));
    // A Return that left a table keeps the caret in the paragraph it made.
    const unsigned typed = unsigned(chars.size()) - (returnRules.tableStart ? 1 : 0);
    // EditText has collapsed `dom`, so its start is where the text went in, even if the range was
    // widened or trimmed. Three characters at 40 put the caret at 43; a Return with tableStart set
    // leaves it at 40.
    const DSelection caret{dom.start + typed, dom.start + typed};
    (void)domStart;
    OSTX_TRY(SetSelectionInternal(1, &caret, false));
    // Plain typing and Backspace leave the change open, so that the next key can join the same
    // record through CheckChangeState.
    if (forceNew || isReturn)
        OSTX_TRY(EndLinkedChange());
    return BroadcastDataChange();
}
