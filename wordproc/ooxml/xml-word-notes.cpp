// Notes, comments and text boxes of the .docx model. Each kind has a references table (main-text
// CPs of the marks or anchors, in story order) and a texts table (CPs of its own story, one range
// per note, comment or text box, and a closing range after the last): a reference's index is its
// text's index.
#include <algorithm>
#include <cstring>

#include "core/vstring.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/plex.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/references.h"

namespace {

/// No reference or text range holds the position.
constexpr ResultCode kErrNoNote = kErrPlexIndex;

// The pointers come from the model's getters and nothing here frees them. Either may be null, so
// the index helpers test both before a lookup.
struct NoteTables {
    DPointPlex* references = nullptr;
    DRangePlex* texts = nullptr;
};

// A kind with no tables gives two null pointers, which ReferenceIndex and TextIndex turn into
// kErrNoNote, so their callers need no check of their own.
NoteTables TablesOf(const DXmlWordModel& model, DomainType kind) {
    switch (kind) {
    case kDomainFootnotes:
        return {model.GetFootnoteRefs(), model.GetFootnoteTexts()};
    case kDomainEndnotes:
        return {model.GetEndnoteRefs(), model.GetEndnoteTexts()};
    case kDomainComments:
        return {model.GetCommentRefs(), model.GetCommentTexts()};
    case kDomainTextBoxes:
        return {model.GetTextboxRefs(), model.GetTextboxTexts()};
    default:
        return {};
    }
}

/// The index of the reference at `cp` (a CP of the main text).
ResultCode ReferenceIndex(const NoteTables& t, uint32_t cp, unsigned* index) {
    // Both tables are required although only the references are searched, because NoteRange uses
    // the texts table straight after success without testing it.
    if (!t.references || !t.texts)
        return kErrNoNote;
    // A search that succeeds need not have hit a reference. The flag tells the two apart, and a
    // position without a reference becomes kErrNoNote.
    bool found = false;
    OSTX_TRY(t.references->GetPointIndex(cp, &found, index));
    return found ? kResultOk : kErrNoNote;
}

/// The index of the text range holding `cp` (a CP of the notes' own story); the closing range
/// after the last text holds no note.
ResultCode TextIndex(const NoteTables& t, uint32_t cp, unsigned* index) {
    if (!t.references || !t.texts)
        return kErrNoNote;
    OSTX_TRY(t.texts->GetRangeIndex(cp, index));
    // With three notes the texts table has four ranges, 0 to 3. A position in the closing range
    // gives index 3, which is not below the reference count of 3, so it is refused before a caller
    // can use it as a reference index.
    return *index < t.references->GetCount() ? kResultOk : kErrNoNote;
}

// Goes from a mark in the main text to its text: if `cp` is the second reference, the index is 1
// and the second text range is returned. Either output may be null, and neither is written unless
// both lookups succeed.
ResultCode NoteRange(const NoteTables& t, uint32_t cp, uint32_t* start, uint32_t* end) {
    unsigned index = 0;
    OSTX_TRY(ReferenceIndex(t, cp, &index));
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(t.texts->GetRangeByIndex(index, &s, &e, nullptr));
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

// The reverse of NoteRange: `cp` may be anywhere inside the note's text, not just at its start,
// and the result is the main-text CP of its reference.
ResultCode ReferenceOffset(const NoteTables& t, uint32_t cp, uint32_t* referenceCp) {
    unsigned index = 0;
    OSTX_TRY(TextIndex(t, cp, &index));
    unsigned at = 0;
    OSTX_TRY(t.references->GetPointByIndex(index, &at, nullptr));
    if (referenceCp)
        *referenceCp = at;
    return kResultOk;
}

} // namespace

// `domain` goes to SetDataDomain, while `kind` alone picks the tables, so the two are independent.
// The domain is set before the lookup and is not put back afterwards, even when the lookup fails.
#define OSTX_XML_NOTE_OPS(Name, kind)                                                              \
    ResultCode DXmlWordModel::Get##Name##Range(DomainType domain, uint32_t cp, uint32_t* start,    \
                                               uint32_t* end) {                                    \
        SetDataDomain(domain);                                                                     \
        return NoteRange(TablesOf(*this, kind), cp, start, end);                                   \
    }                                                                                              \
    ResultCode DXmlWordModel::Get##Name##ReferenceOffset(DomainType domain, uint32_t cp,           \
                                                         uint32_t* referenceCp) {                  \
        SetDataDomain(domain);                                                                     \
        return ReferenceOffset(TablesOf(*this, kind), cp, referenceCp);                            \
    }

OSTX_XML_NOTE_OPS(Footnote, kDomainFootnotes)
OSTX_XML_NOTE_OPS(Endnote, kDomainEndnotes)
OSTX_XML_NOTE_OPS(Annotation, kDomainComments)
#undef OSTX_XML_NOTE_OPS

ResultCode DXmlWordModel::GetNoteReferenceText(DomainType kind, DomainType domain, uint32_t cp,
                                               VString* text) {
    // Tested before SetDataDomain, so a null output leaves the data domain as it was.
    if (!text)
        return kErrBadArgument;
    SetDataDomain(domain);
    const NoteTables t = TablesOf(*this, kind);
    unsigned index = 0;
    // In the notes' own story the position is in a note's text, elsewhere on its reference.
    OSTX_TRY(domain == kind ? TextIndex(t, cp, &index) : ReferenceIndex(t, cp, &index));
    // Any kind other than endnotes takes the footnote settings; the two wrappers below pass only
    // footnotes and endnotes.
    const bool endnotes = kind == kDomainEndnotes;
    const int first = endnotes ? m_settings.endnoteStart : m_settings.footnoteStart;
    const int format = endnotes ? m_settings.endnoteFormat : m_settings.footnoteFormat;
    text->Clear();
    // The number depends only on the note's place in the story and the start value: index 2 with a
    // start of 5 gives 7. The sum is made in 64 bits because the index is unsigned and the start
    // is signed.
    return DAutoNumberUtils::ConcatOneAutoNumber(uint32_t(int64_t(index) + first), int8_t(format),
                                                 text);
}

ResultCode DXmlWordModel::GetFootnoteReferenceText(DomainType domain, uint32_t cp, VString* text) {
    return GetNoteReferenceText(kDomainFootnotes, domain, cp, text);
}

ResultCode DXmlWordModel::GetEndnoteReferenceText(DomainType domain, uint32_t cp, VString* text) {
    return GetNoteReferenceText(kDomainEndnotes, domain, cp, text);
}

// The text is the initials in square brackets, not a number: the units A and B give "[AB]", and a
// count of zero gives "[]". On a failed lookup `text` keeps its old contents.
ResultCode DXmlWordModel::GetAnnotationReferenceText(DomainType domain, uint32_t cp,
                                                     VString* text) {
    if (!text)
        return kErrBadArgument;
    SetDataDomain(domain);
    const NoteTables t = TablesOf(*this, kDomainComments);
    unsigned index = 0;
    OSTX_TRY(domain == kDomainComments ? TextIndex(t, cp, &index) : ReferenceIndex(t, cp, &index));
    // The record starts with the initials: a 16-bit count, then the UTF-16 units (the first
    // pass keeps nine at most).
    uint8_t record[DPlex::kMaxRecordSize] = {};
    // The call is given no buffer length, hence the buffer of the largest record size. The null
    // argument skips the position, which is not needed here.
    OSTX_TRY(t.references->GetPointByIndex(index, nullptr, record));
    constexpr unsigned kMaxInitials = 9;
    uint16_t count = 0;
    // Copied rather than read through a cast pointer, since a byte array need not be aligned for
    // 16-bit access.
    std::memcpy(&count, record, 2);
    // Keeps the loop inside `units`, which has room for nine initials and two brackets. A stored
    // count of 20 is cut to 9, so the last byte read from the record is at offset 19.
    count = uint16_t(std::min<unsigned>(count, kMaxInitials));
    uint16_t units[kMaxInitials + 2];
    unsigned n = 0;
    units[n++] = u'[';
    for (unsigned i = 0; i < count; ++i) {
        uint16_t unit = 0;
        std::memcpy(&unit, record + 2 + 2 * i, 2);
        units[n++] = unit;
    }
    units[n++] = u']';
    text->Clear();
    return text->SetString(units, n, VString::kEncodeUTF16LE);
}

// ---- Text boxes ----

ResultCode DXmlWordModel::GetTextboxRange(DomainType domain, uint32_t cp, uint32_t* start,
                                          uint32_t* end) {
    SetDataDomain(domain);
    return NoteRange(TablesOf(*this, kDomainTextBoxes), cp, start, end);
}

// Here `cp` lies in the text boxes' own story, whereas GetTextboxRange expects the CP of the
// anchor in the main text.
ResultCode DXmlWordModel::GetTextboxRangeByOffset(DomainType domain, uint32_t cp, uint32_t* start,
                                                  uint32_t* end) {
    SetDataDomain(domain);
    const NoteTables t = TablesOf(*this, kDomainTextBoxes);
    unsigned index = 0;
    OSTX_TRY(TextIndex(t, cp, &index));
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(t.texts->GetRangeByIndex(index, &s, &e, nullptr));
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DXmlWordModel::GetTextboxIDByOffset(DomainType domain, uint32_t cp, uint32_t* id) {
    if (!id)
        return kErrBadArgument;
    SetDataDomain(domain);
    const NoteTables t = TablesOf(*this, kDomainTextBoxes);
    unsigned index = 0;
    OSTX_TRY(TextIndex(t, cp, &index));
    uint8_t record[DPlex::kMaxRecordSize] = {};
    // The ID is the first four bytes of the text range's record, in the texts table; the initials
    // of a comment are kept with its reference instead.
    OSTX_TRY(t.texts->GetRangeByIndex(index, nullptr, nullptr, record));
    std::memcpy(id, record, sizeof *id);
    return kResultOk;
}

// An unknown ID is not an error: the result is success with the range 0 to 0, set before the
// search. If two text boxes share an ID, the first in story order wins.
ResultCode DXmlWordModel::GetTextboxRangeByID(DomainType domain, uint32_t id, uint32_t* start,
                                              uint32_t* end) {
    SetDataDomain(domain);
    if (start)
        *start = 0;
    if (end)
        *end = 0;
    const NoteTables t = TablesOf(*this, kDomainTextBoxes);
    // Missing tables count as "not found" here, unlike in the lookups by position, which return
    // kErrNoNote.
    if (!t.references || !t.texts)
        return kResultOk;
    // Leaves out the closing range, whose record belongs to no text box: three anchors and four
    // ranges give three passes. It also keeps the index within the texts table if that is the
    // shorter one.
    const unsigned count = std::min(t.texts->GetCount(), t.references->GetCount());
    for (unsigned i = 0; i < count; ++i) {
        unsigned s = 0;
        unsigned e = 0;
        uint8_t record[DPlex::kMaxRecordSize] = {};
        OSTX_TRY(t.texts->GetRangeByIndex(i, &s, &e, record));
        uint32_t stored = 0;
        std::memcpy(&stored, record, sizeof stored);
        if (stored != id)
            continue;
        if (start)
            *start = s;
        if (end)
            *end = e;
        return kResultOk;
    }
    return kResultOk;
}

// Relies on GetTextboxRangeByID leaving 0 to 0 for an unknown ID. A text box with an empty range,
// such as 12 to 12, is therefore reported as not existing too. If the lookup fails, `*exists` is
// not written.
ResultCode DXmlWordModel::DoesTextboxExist(DomainType domain, uint32_t id, bool* exists) {
    if (!exists)
        return kErrBadArgument;
    uint32_t start = 0;
    uint32_t end = 0;
    OSTX_TRY(GetTextboxRangeByID(domain, id, &start, &end));
    *exists = end > start;
    return kResultOk;
}

// Takes the story from the domain manager's current domain instead of a parameter, so the caller
// must have that domain set to the story `cp` belongs to.
ResultCode DXmlWordModel::GetSubdocEntryRange(uint32_t cp, uint32_t* start, uint32_t* end) {
    DDomainManager* domains = GetDomainManager();
    if (!domains)
        return kErrMissingObject;
    const DomainType domain = domains->GetCurrentDomain();
    uint32_t s = 0;
    uint32_t e = 0;
    switch (domain) {
    case kDomainMain:
        // The main text is a single entry from 0 to its length, whatever `cp` is; without a FIB
        // the range is empty and the call still succeeds.
        e = m_fib ? m_fib->GetMainTextCount() : 0;
        break;
    case kDomainFootnotes:
    case kDomainComments:
    case kDomainEndnotes: {
        const NoteTables t = TablesOf(*this, domain);
        // Only the texts table is needed, as the range is found directly from `cp` with no step
        // through the references.
        if (!t.texts)
            return kErrNoNote;
        unsigned rs = 0;
        unsigned re = 0;
        OSTX_TRY(t.texts->GetRangeByOffset(cp, &rs, &re, nullptr));
        s = rs;
        e = re;
        break;
    }
    case kDomainTextBoxes:
        OSTX_TRY(GetTextboxRangeByOffset(domain, cp, &s, &e));
        break;
    default:
        return kResultOk; // another story: nothing is written
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}
