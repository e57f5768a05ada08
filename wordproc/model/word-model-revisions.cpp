// Stepping through tracked changes: the next and previous revision from the selection (a
// revision that only part of a field or of other fixed text covers is widened to it), making a
// revision current by selecting it, and showing or hiding deleted text.
#include <algorithm>
#include <new>

#include "wordproc/model/word-model-base-imp.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

namespace {

/// The plexes in the order a forward step asks them: insertions (kind 2), then deletions (1).
struct Table {
    // Selects the plex that GetRevisionPlex returns: true for deletions, false for insertions.
    bool deletions;
    uint32_t kind;
};
constexpr Table kForward[] = {{false, 2}, {true, 1}};
// The order of these entries does not settle which revision wins: StepRevision compares start and
// kind explicitly, ties included.
constexpr Table kBackward[] = {{true, 1}, {false, 2}};

} // namespace

// Widens a revision that cuts into uneditable text, marking it kind 7, or kind 6 when the widened
// range is exactly one field. For example, a revision at 12 of length 3 inside a fixed range 10 to
// 20 becomes start 10, length 10. A revision of kind 0 is left alone.
ResultCode DWordModelBase::VerifyRevisionRange(Revision* revision) {
    if (!revision)
        return kErrBadArgument;
    if (!m_domainManager || revision->kind == 0)
        return kResultOk;
    const DomainType before = m_domainManager->GetCurrentDomain();
    const DomainType story = m_domainManager->GetDomain(revision->start);
    SetDataDomain(story);
    // The work sits in a lambda because OSTX_TRY returns early: each exit then still passes the
    // line below that restores the data domain.
    auto body = [&]() -> ResultCode {
        uint32_t s = 0;
        m_domainManager->DocumentCP2DomainCP(revision->start, &s, true);
        uint32_t e = s + revision->length;
        uint32_t rs = 0, re = 0;
        uint8_t editable = 1;
        OSTX_TRY(DataOf(this)->GetEditableRange(story, s, &rs, &re, &editable));
        // Only a fixed range that begins before the revision moves its start; one that begins
        // exactly there needs no widening on this side.
        if (!editable && rs < s) {
            e = std::max(e, s);
            s = rs;
            revision->kind = 7;
        }
        // The end is tested through the last character, e - 1, which an empty revision does not
        // have.
        if (e > s) {
            OSTX_TRY(DataOf(this)->GetEditableRange(story, e - 1, &rs, &re, &editable));
            if (!editable && re > e) {
                e = re;
                revision->kind = 7;
            }
        }
        // Only a range that was widened is compared with a field, so a revision that already
        // covered a field exactly keeps its kind 1 or 2.
        if (revision->kind == 7) {
            DFieldInfo info;
            OSTX_TRY(DataOf(this)->GetFieldInformation(story, s, &info));
            if (info.m_type != DFieldInfo::kNone && info.m_beginCp == s && info.m_endCp == e)
                revision->kind = 6;
        }
        // The widening was done in story CPs, while a Revision holds its start as a document CP.
        uint32_t docS = 0;
        m_domainManager->DomainCP2DocumentCP(s, &docS);
        revision->start = docS;
        revision->length = e - s;
        return kResultOk;
    };
    const ResultCode rc = body();
    SetDataDomain(before);
    return rc;
}

namespace {

/// The revision of `plex` that holds document CP `cp`, with its author's name.
ResultCode ReadTrackedRevision(DTrackChangePlex* plex, uint32_t cp, uint32_t kind,
                               Revision* revision) {
    TrackedRevision found;
    OSTX_TRY(plex->GetRevision(cp, &found));
    revision->authorIndex = found.author;
    // Only the index is known here; StepRevision fills in the name afterwards through
    // ReadRevisionAuthor.
    revision->author.Clear();
    revision->start = found.start;
    revision->length = found.length;
    revision->kind = kind;
    revision->minute = uint8_t(found.minute);
    revision->hour = uint8_t(found.hour);
    revision->day = uint8_t(found.day);
    revision->month = uint8_t(found.month);
    revision->year = uint16_t(found.year);
    return kResultOk;
}

} // namespace

ResultCode DWordModelBase::GetNextRevision(Revision* revision) {
    return StepRevision(revision, true);
}

ResultCode DWordModelBase::GetPreviousRevision(Revision* revision) {
    return StepRevision(revision, false);
}

// Asks both plexes for their nearest revision in the wanted direction, takes the nearer one, then
// reads its author and widens its range. It does not change m_currentRevision; SetCurrentRevision
// does that.
ResultCode DWordModelBase::StepRevision(Revision* revision, bool forward) {
    if (!revision)
        return kErrBadArgument;
    *revision = Revision{};
    if (!m_selections || !m_domainManager || m_selections->GetCount() == 0)
        return kErrNoTrackedChange;
    const Revision current = m_currentRevision ? *m_currentRevision : Revision{};
    SetDataDomain(m_selections->GetDomain());
    DSelection first{};
    OSTX_TRY(m_selections->GetAt(0, &first, true));
    uint32_t position = 0;
    m_domainManager->DomainCP2DocumentCP(first.start, &position);
    // A widened revision's own plex entry lies inside the wider range, so a step must start from
    // the edges of that range or it could find the same entry again. With a range of 10 to 20,
    // forward asks from 20 and backward from 9.
    const bool widened = current.kind == 6 || current.kind == 7;
    if (widened) {
        if (forward) {
            position = current.start + current.length;
        } else {
            if (current.start == 0)
                return kErrNoTrackedChange;
            position = current.start - 1;
        }
    }
    bool any = false;
    uint32_t bestStart = 0, bestKind = 0;
    for (const Table& t : forward ? kForward : kBackward) {
        DTrackChangePlex* plex = GetRevisionPlex(t.deletions);
        if (!plex)
            continue;
        unsigned at = 0;
        ResultCode rc = kResultOk;
        if (forward) {
            // The current revision of this kind (or a wider one) is behind us already.
            const bool skip =
                current.kind != 0 && current.start == position && current.kind >= t.kind;
            // With a deletion current at 30, deletions are asked from 31 but insertions from 30,
            // so an insertion starting at the same place comes next. With an insertion current at
            // 30, both are asked from 31.
            rc = plex->GetNextTracked(skip ? position + 1 : position, &at);
        } else {
            rc = plex->GetPreviousTracked(position, &at);
            // The mirror of the forward rule: with an insertion current at 30, a deletion at 30 is
            // kept and comes next, while insertions are asked again from 29. With no current
            // revision, one that starts at the position is passed over.
            if (rc == kResultOk && at == position &&
                (current.kind == 0 || t.kind >= current.kind)) {
                rc = at == 0 ? kErrNoTrackedChange : plex->GetPreviousTracked(at - 1, &at);
            }
        }
        // One plex running out does not end the step, since the other may still have a revision.
        if (rc == kErrNoTrackedChange)
            continue;
        OSTX_TRY(rc);
        // Forward: the smaller start, the deletion at equal starts; backward: the larger start,
        // the insertion at equal starts.
        const bool better =
            !any || (forward ? (at < bestStart || (at == bestStart && t.kind < bestKind))
                             : (at > bestStart || (at == bestStart && t.kind > bestKind)));
        if (better) {
            any = true;
            bestStart = at;
            bestKind = t.kind;
        }
    }
    if (!any)
        return kErrNoTrackedChange;
    DTrackChangePlex* plex = GetRevisionPlex(bestKind == 1);
    // The plex is read with the start it reported, before VerifyRevisionRange can move the start
    // and replace the kind.
    OSTX_TRY(ReadTrackedRevision(plex, bestStart, bestKind, revision));
    OSTX_TRY(ReadRevisionAuthor(revision));
    return VerifyRevisionRange(revision);
}

// Returns the kept revision if there is one, without consulting the selection; otherwise looks one
// up and keeps it.
ResultCode DWordModelBase::GetCurrentRevision(Revision* revision) {
    if (!revision)
        return kErrBadArgument;
    OSTX_TRY(ClearRevision(revision));
    if (!m_currentRevision) {
        m_currentRevision.reset(new (std::nothrow) Revision);
        if (!m_currentRevision)
            return kErrModelNoMemory;
    }
    if (m_currentRevision->kind == 0) {
        // None kept: the revision at the one selection range's start, if any.
        DSelectionManager* selections = GetSelectionManager();
        if (!selections || selections->GetCount() != 1)
            return kErrNoTrackedChange;
        DSelection range;
        OSTX_TRY(selections->GetAt(0, &range, true));
        const DomainType domain = selections->GetDomain();
        // A caret at a paragraph end counts as having no revision; a non-empty range starting
        // there is still looked up.
        if (range.start == range.end) {
            DCharType type = ctParagraphEnd;
            uint32_t breakClass = 0;
            OSTX_TRY(GetCharType(domain, range.start, &type, &breakClass));
            if (type == ctParagraphEnd)
                return kErrNoTrackedChange;
        }
        // The lookup writes straight into the kept revision, so a hit serves later calls and steps
        // too.
        OSTX_TRY(GetRevision(domain, range.start, m_currentRevision.get()));
        if (m_currentRevision->kind == 0)
            return kErrNoTrackedChange;
    }
    *revision = *m_currentRevision;
    return kResultOk;
}

ResultCode DWordModelBase::SetCurrentRevision(const Revision& revision) {
    if (!m_domainManager || revision.kind == 0)
        return kErrNoTrackedChange;
    const DomainType story = m_domainManager->GetDomain(revision.start);
    SetDataDomain(story);
    DSelection range{};
    m_domainManager->DocumentCP2DomainCP(revision.start, &range.start, true);
    m_domainManager->DocumentCP2DomainCP(revision.start + revision.length, &range.end, true);
    // The selection is set first, so if that fails the function returns before storing the new
    // revision.
    OSTX_TRY(SetSelection(story, 1, &range, kSelectionByModel, true));
    if (!m_currentRevision) {
        m_currentRevision.reset(new (std::nothrow) Revision);
        if (!m_currentRevision)
            return kErrModelNoMemory;
    }
    *m_currentRevision = revision;
    return kResultOk;
}

ResultCode DWordModelBase::SetShowTrackDeletions(bool show) {
    if (!show && m_showTrackDeletions[0] != 0 && m_selections && m_domainManager &&
        m_selections->GetCount() > 0) {
        // Hiding deleted text must not leave the selection inside what disappears.
        const DomainType domain = m_selections->GetDomain();
        DSelection combined{};
        OSTX_TRY(m_selections->GetAllCombined(&combined));
        const uint32_t s = std::min(combined.start, combined.end);
        const uint32_t e = std::max(combined.start, combined.end);
        Revision at;
        OSTX_TRY(DataOf(this)->GetRevision(domain, s, &at));
        bool inside = at.kind != 0;
        // Only the first and last characters are tested, so a selection of 5 to 9 looks at 5 and
        // 8. A caret has no last character.
        if (!inside && e > s) {
            OSTX_TRY(DataOf(this)->GetRevision(domain, e - 1, &at));
            inside = at.kind != 0;
        }
        if (inside) {
            const DSelection caret{0, 0};
            OSTX_TRY(SetSelection(kDomainMain, 1, &caret, kSelectionByModel, true));
        }
    }
    // Reached only once any needed move of the selection has succeeded; a failure above leaves the
    // setting as it was.
    m_showTrackDeletions[0] = show ? 1 : 0;
    return kResultOk;
}

ResultCode DWordModel::ReadRevisionAuthor(Revision* revision) {
    DSttbfRMark* authors = GetRevisionAuthors();
    // An index without an entry in the author table is not an error: the name stays as it was and
    // the step goes on.
    if (!revision || !authors || revision->authorIndex < 0 ||
        unsigned(revision->authorIndex) >= authors->GetCount())
        return kResultOk;
    return authors->GetRMarkAuthor(unsigned(revision->authorIndex), &revision->author);
}
