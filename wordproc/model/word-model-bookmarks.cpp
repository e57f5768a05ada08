// Bookmarks as the user sees them: their names (the naming rules and the repair of a name that
// breaks them), their ranges in story CPs, and adding, renaming, deleting and selecting them,
// each edit one undoable change. Bookmarks that start in headers are shown but left alone.
#include <algorithm>

#include "core/vstring.h"
#include "wordproc/model/word-model-base-imp.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sttbf.h"

namespace {

// Picks out the stories whose bookmarks are only reported: GetBookmarkName flags them as not
// displayed, while RenameBookmark and DeleteBookmark return kResultOk without touching them.
bool IsHeaderStory(DomainType domain) {
    return domain == kDomainHeaders || domain == kDomainHeaderTextBoxes;
}

bool IsDigitUnit(uint16_t ch) {
    return ch >= u'0' && ch <= u'9';
}

} // namespace

ResultCode DWordModelBase::GetNumBookmarks(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    // A model with no bookmark manager counts as having zero bookmarks; the calls that take an
    // index answer kErrPlexIndex in that case.
    DBkmkMgr* bookmarks = GetBookmarks();
    *count = bookmarks ? bookmarks->GetCount() : 0;
    return kResultOk;
}

ResultCode DWordModelBase::GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) {
    DBkmkMgr* bookmarks = GetBookmarks();
    if (!name)
        return kErrBadArgument;
    if (!bookmarks)
        return kErrPlexIndex;
    OSTX_TRY(bookmarks->GetBookmarkName(index, name));
    // The flags are optional, and a caller that passes null also skips the range lookup below, so
    // it can't fail on the range.
    if (!flags)
        return kResultOk;
    *flags = 0;
    // The empty test has to come first, because the hidden test reads the first character. A name
    // starting with an underscore, such as "_Ref", is reported as hidden.
    if (name->IsEmpty())
        *flags |= kBookmarkEmpty;
    else if (name->GetUCharAt(0) == u'_')
        *flags |= kBookmarkHidden;
    DomainType domain = kDomainMain;
    OSTX_TRY(DataOf(this)->GetBookmarkRange(index, &domain, nullptr, nullptr));
    if (IsHeaderStory(domain))
        *flags |= kBookmarkNotDisplayed;
    return kResultOk;
}

// Turns the manager's document CPs into CPs relative to the story that holds the start. It also
// leaves the data domain set to that story, so callers that need a particular domain set it again
// afterwards. Each output pointer may be null.
ResultCode DWordModel::GetBookmarkRange(uint32_t index, DomainType* domain, uint32_t* start,
                                        uint32_t* end) {
    DBkmkMgr* bookmarks = GetBookmarkManagerPointer();
    if (!bookmarks)
        return kErrPlexIndex;
    unsigned s = 0, e = 0;
    OSTX_TRY(bookmarks->GetBookmarkRange(index, &s, &e));
    DDomainManager* domains = GetDomainManager();
    // The start alone decides the story; the end is converted without checking that it lies in the
    // same one.
    const DomainType story = domains->GetDomain(s);
    SetDataDomain(story);
    uint32_t ds = 0, de = 0;
    domains->DocumentCP2DomainCP(s, &ds, true);
    // An end stored before the start is raised to it, so the range comes out empty and never
    // reversed: a start of 120 with an end of 100 converts 120 twice.
    domains->DocumentCP2DomainCP(std::max(s, e), &de, true);
    if (domain)
        *domain = story;
    if (start)
        *start = ds;
    if (end)
        *end = de;
    return kResultOk;
}

ResultCode DWordModelBase::SelectBookmark(uint32_t index) {
    DomainType domain = kDomainMain;
    uint32_t s = 0, e = 0;
    OSTX_TRY(DataOf(this)->GetBookmarkRange(index, &domain, &s, &e));
    const DSelection range{s, e};
    return SetSelection(domain, 1, &range, kSelectionByModel, true);
}

// Checks the name and looks it up as two separate answers, either of which may be skipped with a
// null pointer. A name that breaks the rules is still looked up, and the result code reports only
// failures, not an invalid name.
ResultCode DWordModelBase::IsValidBookmarkName(const VString* name, bool* valid, bool* exists) {
    if (!name)
        return kErrBadArgument;
    const unsigned n = name->GetNumChars();
    bool ok = n > 0 && n <= kMaxBookmarkName;
    for (unsigned i = 0; ok && i < n; ++i) {
        const uint16_t ch = name->GetUCharAt(i);
        bool joiner = false;
        // Every unit must be a word character that is not a joiner, and the first must not be a
        // digit: "a1" passes where "1a" fails. The loop stops at the first bad unit.
        ok = IsValidWordCharacter(ch, &joiner) && !joiner && !(i == 0 && IsDigitUnit(ch));
    }
    if (valid)
        *valid = ok;
    if (exists) {
        *exists = false;
        if (DBkmkMgr* bookmarks = GetBookmarks()) {
            unsigned index = 0;
            const ResultCode rc = bookmarks->GetBookmarkIndexByName(*name, &index);
            // Not finding the name is an ordinary answer here and leaves *exists false; any other
            // failure goes back to the caller.
            if (rc == kResultOk)
                *exists = true;
            else if (rc != kErrBookmarkNameNotFound)
                return rc;
        }
    }
    return kResultOk;
}

// Repairs the name in place by the same rules IsValidBookmarkName tests, so the two loops must
// stay in step. A name that already passes is left untouched.
ResultCode DWordModelBase::MakeValidBookmarkName(VString* name) {
    if (!name)
        return kErrBadArgument;
    const unsigned n = name->GetNumChars();
    bool valid = n > 0 && n <= kMaxBookmarkName;
    for (unsigned i = 0; valid && i < n; ++i) {
        const uint16_t ch = name->GetUCharAt(i);
        bool joiner = false;
        valid = IsValidWordCharacter(ch, &joiner) && !joiner && !(i == 0 && IsDigitUnit(ch));
    }
    if (valid)
        return kResultOk;
    std::u16string fixed;
    // Units are replaced one for one and anything past kMaxBookmarkName is cut off, so the repair
    // never lengthens a non-empty name. A leading digit becomes "a", turning "1st" into "ast";
    // other unacceptable units become underscores.
    for (unsigned i = 0; i < std::min(n, kMaxBookmarkName); ++i) {
        uint16_t ch = name->GetUCharAt(i);
        bool joiner = false;
        const bool word = IsValidWordCharacter(ch, &joiner);
        if (i == 0 && IsDigitUnit(ch))
            ch = u'a';
        else if (joiner || !word)
            ch = u'_';
        fixed.push_back(char16_t(ch));
    }
    if (fixed.empty())
        fixed.push_back(u'a'); // (an assignment trips a false g++ 12 -Wrestrict warning)
    return name->SetString(reinterpret_cast<const uint16_t*>(fixed.data()), unsigned(fixed.size()),
                           VString::kEncodeUTF16LE);
}

// Bookmarks the first selection under the repaired name. With no open document, no bookmark
// manager or no selection it does nothing and still returns kResultOk.
ResultCode DWordModelBase::AddBookmark(const VString* name) {
    if (!name)
        return kErrBadArgument;
    DBkmkMgr* bookmarks = GetBookmarks();
    if (!m_open || !bookmarks || !m_selections || m_selections->GetCount() == 0)
        return kResultOk;
    VString fixed;
    OSTX_TRY(fixed.Copy(*name));
    OSTX_TRY(MakeValidBookmarkName(&fixed));
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    DSelection original{}, range{};
    // One copy is kept as it was so the selection can be put back later; the other is the range
    // that may be shortened.
    OSTX_TRY(m_selections->GetAt(0, &original, false));
    OSTX_TRY(m_selections->GetAt(0, &range, true));
    bool shortened = false;
    if (range.start != range.end) {
        // A bookmark never takes in its story's (text box's) last mark.
        uint32_t limitStart = 0, limit = 0;
        if (domain == kDomainTextBoxes)
            OSTX_TRY(
                DataOf(this)->GetTextboxRangeByOffset(domain, range.start, &limitStart, &limit));
        else
            OSTX_TRY(DataOf(this)->GetDomainRange(domain, &limitStart, &limit));
        SetDataDomain(domain);
        // With a limit of 50, a selection of 40 to 50 is bookmarked as 40 to 49. The live
        // selection is narrowed to match while the change is made. An empty selection skips this
        // block, so its end is never moved before its start.
        if (range.end == limit) {
            --range.end;
            shortened = true;
            OSTX_TRY(SetSelectionInternal(1, &range, false));
        }
    }
    // Failing to find the text box is not an error: the change is then recorded with kNoTextBox.
    int textboxId = DGenericChange::kNoTextBox;
    if (domain == kDomainTextBoxes) {
        uint32_t id = 0;
        if (DataOf(this)->GetTextboxIDByOffset(domain, range.start, &id) == kResultOk)
            textboxId = int(id);
        SetDataDomain(domain);
    }
    // Selections hold story CPs, but the bookmark manager and the change record are given document
    // CPs.
    DSelection doc{};
    m_domainManager->DomainCP2DocumentCP(range.start, &doc.start);
    m_domainManager->DomainCP2DocumentCP(range.end, &doc.end);

    OSTX_TRY(StartLinkedChange(kChangeFormat, true));
    // The steps sit in a lambda so that an early return from OSTX_TRY leaves only the lambda, and
    // the linked change opened above is still ended.
    auto body = [&]() -> ResultCode {
        unsigned existing = 0;
        const ResultCode lookup = bookmarks->GetBookmarkIndexByName(fixed, &existing);
        if (lookup == kResultOk) {
            // The name moves: the old bookmark goes first.
            m_genericChange->FormatText(textboxId, doc.start, doc.end);
            OSTX_TRY(DeleteBookmarkInternal(existing));
            // Links the removal to the addition that follows, so that both belong to one undoable
            // change.
            OSTX_TRY(LinkChange(kChangeFormat));
        } else if (lookup != kErrBookmarkNameNotFound) {
            return lookup;
        }
        m_genericChange->FormatText(textboxId, doc.start, doc.end);
        return AddBookmarkInternal(doc.start, doc.end, fixed);
    };
    ResultCode rc = body();
    const ResultCode ended = ConditionallyEndLinkedChange();
    // The first failure is the one reported; an error from ending the change counts only if the
    // body succeeded.
    if (rc == kResultOk)
        rc = ended;
    if (shortened) {
        // The user's selection is put back even when the body failed.
        const ResultCode restored = SetSelectionInternal(1, &original, false);
        if (rc == kResultOk)
            rc = restored;
    }
    OSTX_TRY(rc);
    // The stored selection is in story CPs and is the range actually bookmarked, without the final
    // mark if that was dropped.
    OSTX_TRY(StoreDataChangeSelection(&range, textboxId, m_dataChange));
    m_dataChange->SetKind(kChangeFormat);
    return BroadcastDataChange();
}

ResultCode DWordModelBase::RenameBookmark(uint32_t index, const VString* name) {
    if (!name)
        return kErrBadArgument;
    DBkmkMgr* bookmarks = GetBookmarks();
    if (!bookmarks)
        return kErrPlexIndex;
    DomainType domain = kDomainMain;
    uint32_t s = 0, e = 0;
    // The range is read before anything changes, since the index may shift once another bookmark
    // is deleted.
    OSTX_TRY(DataOf(this)->GetBookmarkRange(index, &domain, &s, &e));
    if (IsHeaderStory(domain))
        return kResultOk;
    VString fixed;
    OSTX_TRY(fixed.Copy(*name));
    OSTX_TRY(MakeValidBookmarkName(&fixed));
    SetDataDomain(domain);
    int textboxId = DGenericChange::kNoTextBox;
    if (domain == kDomainTextBoxes) {
        uint32_t id = 0;
        if (DataOf(this)->GetTextboxIDByOffset(domain, s, &id) == kResultOk)
            textboxId = int(id);
        SetDataDomain(domain);
    }
    DSelection doc{};
    m_domainManager->DomainCP2DocumentCP(s, &doc.start);
    m_domainManager->DomainCP2DocumentCP(e, &doc.end);
    OSTX_TRY(StartLinkedChange(kChangeFormat, true));
    auto body = [&]() -> ResultCode {
        unsigned other = 0;
        const ResultCode lookup = bookmarks->GetBookmarkIndexByName(fixed, &other);
        // A bookmark that already has the repaired name finds itself here, and must not be deleted
        // as its own rival.
        if (lookup == kResultOk && other != index) {
            // The name is taken: that bookmark goes, and those after it move down one.
            OSTX_TRY(DeleteBookmarkInternal(other));
            m_genericChange->FormatText(textboxId, doc.start, doc.end);
            OSTX_TRY(LinkChange(kChangeFormat));
            // Renaming bookmark 5 to the name held by bookmark 2 removes 2, so the target is now
            // 4. Had the name belonged to bookmark 7, the target would still be 5.
            if (other < index)
                --index;
        } else if (lookup != kResultOk && lookup != kErrBookmarkNameNotFound) {
            return lookup;
        }
        OSTX_TRY(RenameBookmarkInternal(index, fixed));
        m_genericChange->FormatText(textboxId, doc.start, doc.end);
        return kResultOk;
    };
    ResultCode rc = body();
    const ResultCode ended = ConditionallyEndLinkedChange();
    // Both results are checked only after the linked change has ended, the body's failure first.
    // On either one, nothing is broadcast.
    OSTX_TRY(rc);
    OSTX_TRY(ended);
    const DSelection range{s, e};
    OSTX_TRY(StoreDataChangeSelection(&range, textboxId, m_dataChange));
    m_dataChange->SetKind(kChangeFormat);
    return BroadcastDataChange();
}

ResultCode DWordModelBase::DeleteBookmark(uint32_t index) {
    DBkmkMgr* bookmarks = GetBookmarks();
    if (!bookmarks)
        return kErrPlexIndex;
    DomainType domain = kDomainMain;
    uint32_t s = 0, e = 0;
    // The range must be fetched while the bookmark still exists; it is needed afterwards for the
    // change record and the stored selection.
    OSTX_TRY(DataOf(this)->GetBookmarkRange(index, &domain, &s, &e));
    if (IsHeaderStory(domain))
        return kResultOk;
    SetDataDomain(domain);
    int textboxId = DGenericChange::kNoTextBox;
    if (domain == kDomainTextBoxes) {
        uint32_t id = 0;
        if (DataOf(this)->GetTextboxIDByOffset(domain, s, &id) == kResultOk)
            textboxId = int(id);
        SetDataDomain(domain);
    }
    DSelection doc{};
    m_domainManager->DomainCP2DocumentCP(s, &doc.start);
    m_domainManager->DomainCP2DocumentCP(e, &doc.end);
    OSTX_TRY(StartLinkedChange(kChangeFormat, true));
    // The result is held rather than returned at once, so the linked change is ended even if the
    // removal fails.
    ResultCode rc = DeleteBookmarkInternal(index);
    if (rc == kResultOk)
        m_genericChange->FormatText(textboxId, doc.start, doc.end);
    const ResultCode ended = ConditionallyEndLinkedChange();
    OSTX_TRY(rc);
    OSTX_TRY(ended);
    const DSelection range{s, e};
    OSTX_TRY(StoreDataChangeSelection(&range, textboxId, m_dataChange));
    m_dataChange->SetKind(kChangeFormat);
    return BroadcastDataChange();
}

// Takes document CPs, not story CPs, and passes the name on as given, so the caller must convert
// and repair first. The three Internal methods open no linked change and broadcast nothing; the
// public methods do that around them.
ResultCode DWordModel::AddBookmarkInternal(uint32_t start, uint32_t end, const VString& name) {
    DBkmkMgr* bookmarks = GetBookmarkManagerPointer();
    return bookmarks ? bookmarks->AddBookmark(start, end, name) : kErrNotInitialised;
}

ResultCode DWordModel::RenameBookmarkInternal(uint32_t index, const VString& name) {
    DBkmkMgr* bookmarks = GetBookmarkManagerPointer();
    return bookmarks ? bookmarks->RenameBookmark(index, name) : kErrNotInitialised;
}

// Later bookmarks move down one after a removal, so an index held across this call has to be
// adjusted, as RenameBookmark does.
ResultCode DWordModel::DeleteBookmarkInternal(uint32_t index) {
    DBkmkMgr* bookmarks = GetBookmarkManagerPointer();
    return bookmarks ? bookmarks->RemoveBookmark(index) : kErrNotInitialised;
}
