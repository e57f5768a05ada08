// Tracked changes of the .docx model as the views step through them: the first pass put every
// w:ins and w:del of the stories into the two tracked-change plexes (document CPs), with the
// authors in the revision-author table.
#include <new>

#include "core/vstring.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

// Answers which tracked change covers a character, whether the document has one, and where a
// change lies within its story. GetRevision turns a story position into a document CP, searches
// the plexes, and fills a Revision whose start stays a document CP;
// GetDomainAndCharRangeOfRevision converts that back. Both switch the model's data domain and
// leave it switched.
ResultCode DXmlWordModel::GetRevision(DomainType domain, uint32_t cp, Revision* revision) {
    if (!revision)
        return kErrBadArgument;
    OSTX_TRY(ClearRevision(revision));
    SetDataDomain(domain);
    uint32_t at = cp;
    GetDomainManager()->DomainCP2DocumentCP(cp, &at);
    // A run both inserted and deleted counts as deleted.
    static const struct {
        bool deletions;
        uint32_t kind;
    } tables[] = {{true, 1}, {false, 2}};
    for (const auto& t : tables) {
        DTrackChangePlex* plex = GetRevisionPlex(t.deletions);
        if (!plex || plex->GetCount() == 0)
            continue;
        unsigned index = 0;
        bool tracked = false;
        // A failed lookup counts as no change in this table, so the search moves on to insertions;
        // a failure of GetRevision below goes to the caller instead.
        if (plex->GetRangeIndex(at, &index) != kResultOk ||
            plex->IsTracked(index, &tracked) != kResultOk || !tracked)
            continue;
        TrackedRevision found;
        OSTX_TRY(plex->GetRevision(at, &found));
        revision->authorIndex = found.author;
        revision->start = found.start;
        revision->length = found.length;
        revision->kind = t.kind;
        revision->minute = uint8_t(found.minute);
        revision->hour = uint8_t(found.hour);
        revision->day = uint8_t(found.day);
        revision->month = uint8_t(found.month);
        revision->year = uint16_t(found.year);
        // The sign is tested before the cast, since -1 would become a huge unsigned index. With
        // three authors, 0 to 2 pass; otherwise the author stays as ClearRevision left it and the
        // call still succeeds.
        if (m_authors && found.author >= 0 && unsigned(found.author) < m_authors->GetCount())
            OSTX_TRY(m_authors->GetRMarkAuthor(unsigned(found.author), &revision->author));
        return kResultOk;
    }
    // Finding no change is a success too: kind is then never set to 1 or 2.
    return kResultOk;
}

ResultCode DXmlWordModel::HasTrackedChange(bool* has) {
    if (!has)
        return kErrBadArgument;
    *has = false;
    for (bool deletions : {true, false}) {
        DTrackChangePlex* plex = GetRevisionPlex(deletions);
        if (!plex || plex->GetCount() == 0)
            continue;
        // A false answer for deletions is overwritten by the one for insertions.
        OSTX_TRY(plex->HasTrackedChange(has));
        if (*has)
            return kResultOk;
    }
    return kResultOk;
}

ResultCode DXmlWordModel::GetDomainAndCharRangeOfRevision(const Revision& revision,
                                                          DomainType* domain, uint32_t* start,
                                                          uint32_t* end) {
    if (revision.kind == 0)
        return kErrNoTrackedChange;
    DDomainManager* domains = GetDomainManager();
    // The start alone decides the story.
    const DomainType story = domains->GetDomain(revision.start);
    SetDataDomain(story);
    uint32_t s = 0;
    uint32_t e = 0;
    domains->DocumentCP2DomainCP(revision.start, &s, true);
    // The end is exclusive: start 100 and length 5 convert CP 105, one past the last character.
    domains->DocumentCP2DomainCP(revision.start + revision.length, &e, true);
    if (domain)
        *domain = story;
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

