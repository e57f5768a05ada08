// ostx wpstore bookmarks, fields, notes, headers, sections, shapes and revisions: one line per
// item with its CPs and data, tab-separated.
#include <string>

#include "wordproc/model/word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/headers.h"
#include "wordproc/store/references.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/shape-manager.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"
#include "wpstore-views.h"

namespace {

// The conversion changes a string in place, so it runs on a copy and the model's own text keeps
// its encoding. Text that cannot be copied or converted becomes "?", which lets the view go on
// with its other columns.
std::string Utf8(const VString& text) {
    VString copy;
    if (copy.Copy(text) != kResultOk || copy.Convert(VString::kEncodeUTF8) != kResultOk)
        return "?";
    // The byte count sets the length, so a zero character inside the text does not cut it short.
    return std::string(copy.GetNarrowStringPointer(), copy.GetNumBytes());
}

// Tabs go between fields, so an empty field keeps its column: {"a", "", "b"} gives "a\t\tb\n".
void Line(std::string* out, std::initializer_list<std::string> fields) {
    bool first = true;
    for (const std::string& f : fields) {
        if (!first)
            *out += '\t';
        *out += f;
        // A flag is needed because *out already holds the earlier lines, so its being empty cannot
        // tell which field is the first.
        first = false;
    }
    *out += '\n';
}

// The 64-bit parameter takes signed and unsigned 32-bit values without changing them: -1 prints as
// -1, and 0xFFFFFFFF as 4294967295.
std::string N(int64_t v) {
    return std::to_string(v);
}

} // namespace

// A missing manager is an error, but a manager with no bookmarks is a success with empty output.
ResultCode ShowBookmarks(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DBkmkMgr* bookmarks = model.GetBookmarkManagerPointer();
    if (!bookmarks)
        return kErrNotInitialised;
    for (unsigned i = 0; i < bookmarks->GetCount(); ++i) {
        unsigned start = 0, end = 0;
        VString name;
        OSTX_TRY(bookmarks->GetBookmarkRange(i, &start, &end));
        OSTX_TRY(bookmarks->GetBookmarkName(i, &name));
        Line(out, {"bookmark", N(start), N(end), Utf8(name)});
    }
    return kResultOk;
}

// Prints a line for each field character, not for each field, so a field with begin, separator and
// end marks takes three lines. A story without a field plex is passed over and is no error.
ResultCode ShowFields(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    // The order here is the order of the output and differs from the order of the stories in the
    // text: headers come before footnotes. The names are this view's own labels, not the ones
    // --story accepts.
    const struct {
        DomainType domain;
        const char* name;
    } stories[] = {{kDomainMain, "MAIN"},
                   {kDomainHeaders, "HEADER"},
                   {kDomainFootnotes, "FOOTNOTES"},
                   {kDomainComments, "ANNOTATIONS"},
                   {kDomainEndnotes, "ENDNOTES"},
                   {kDomainTextBoxes, "TEXTBOX"},
                   {kDomainHeaderTextBoxes, "HEADER_TEXTBOX"}};
    for (const auto& s : stories) {
        DFld* fields = model.GetFields(s.domain);
        if (!fields)
            continue;
        for (unsigned i = 0; i < fields->GetCount(); ++i) {
            unsigned cp = 0;
            wdFLD mark{};
            OSTX_TRY(fields->GetPointByIndex(i, &cp, &mark));
            // The last column is the raw byte, to be read together with the mark before it: at a
            // begin mark it is the field's type, at an end mark it is flags.
            Line(out, {"field", s.name, N(cp), N(mark.Mark()), N(mark.typeOrFlags)});
        }
    }
    return kResultOk;
}

// Joins two plexes by index: entry i of the references gives the CP of the mark in the text, and
// range i of the story plex gives where that note's own text lies. Footnotes are printed before
// endnotes.
ResultCode ShowNotes(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    for (bool endnotes : {false, true}) {
        DFndRef* refs = model.GetNoteReferences(endnotes);
        // Both plexes are needed to build a line, so a kind of note that lacks either one prints
        // nothing and the other kind is still shown.
        if (!refs || !refs->GetStoryPlex())
            continue;
        for (unsigned i = 0; i < refs->GetCount(); ++i) {
            unsigned cp = 0, start = 0, end = 0;
            OSTX_TRY(refs->GetPointByIndex(i, &cp, nullptr));
            OSTX_TRY(refs->GetStoryPlex()->GetRangeByIndex(i, &start, &end, nullptr));
            Line(out, {endnotes ? "endnote" : "footnote", N(cp), N(start), N(end)});
        }
    }
    return kResultOk;
}

ResultCode ShowHeaders(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DHdd* headers = model.GetHeaders();
    if (!headers)
        return kErrNotInitialised;
    const unsigned sections = headers->ComputeNumSections();
    Line(out, {"sections", N(sections)});
    // Every story as stored, then each section's six stories without their final marks.
    for (unsigned i = 0; i < headers->GetCount(); ++i) {
        unsigned start = 0, end = 0;
        OSTX_TRY(headers->GetUnmodifiedRangeByIndex(i, &start, &end));
        Line(out, {"story", N(i), N(start), N(end)});
    }
    // Counting starts at 1 because group 0 holds the footnote and endnote separators, which belong
    // to no section. With six stories to a group, the first section has stories 6 to 11 and the
    // second 12 to 17.
    for (unsigned g = 1; g <= sections; ++g) {
        for (unsigned k = 0; k < DHdd::kStoriesPerGroup; ++k) {
            const unsigned index = g * DHdd::kStoriesPerGroup + k;
            // The table may end inside a group. This leaves the inner loop alone, but the indexes
            // of later groups are higher still, so they stop here at once too.
            if (index >= headers->GetCount())
                break;
            unsigned start = 0, end = 0;
            OSTX_TRY(headers->GetRangeByIndex(index, &start, &end, nullptr));
            // The section number is printed from 0, hence g - 1, while k is the story's place
            // within its group.
            Line(out, {"section-story", N(g - 1), N(k), N(start), N(end)});
        }
    }
    return kResultOk;
}

ResultCode ShowSections(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DSed* sections = model.GetSections();
    if (!sections)
        return kErrNotInitialised;
    for (unsigned i = 0; i < sections->GetCount(); ++i) {
        unsigned start = 0, end = 0;
        wdSED sed{};
        OSTX_TRY(sections->GetRangeByIndex(i, &start, &end, &sed));
        // Made anew for each section, so that nothing set by one section carries over to the next.
        // A section without a SEPX keeps the initial values and still gets its line.
        wdSmallSEP sep;
        if (sed.fcSepx != wdSED::kNoSepx) {
            // The length is a uint16_t, at most 65535, so 0x10000 bytes hold the longest grpprl it
            // can describe.
            uint8_t grpprl[0x10000];
            uint16_t length = 0;
            OSTX_TRY(sections->GetGrpprlByOffset(sed.fcSepx, &length,
                                                 reinterpret_cast<char*>(grpprl), sizeof grpprl));
            // A sprm's code takes two bytes, so a grpprl of 0 or 1 bytes cannot hold one and is
            // not applied.
            if (length > 1)
                (void)ApplyGrpprl(nullptr, grpprl, length, nullptr, nullptr, nullptr,
                                  &sep); // a damaged SEPX keeps what it set before the damage
        }
        DSectionFormat format;
        // The page size is read from the converted format, so this has to come after the sprms
        // have been applied to sep.
        ConvertSepToSectionFormat(&sep, &format, false);
        Line(out, {"section", N(start), N(end), N(format.m_pageWidth), N(format.m_pageHeight)});
    }
    return kResultOk;
}

ResultCode ShowShapes(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DShapeMgr* shapes = model.GetShapeManager();
    if (!shapes)
        return kErrNotInitialised;
    // The main story's anchors are printed first, then those of the headers. A story without an
    // anchor plex is passed over.
    for (bool header : {false, true}) {
        DSpa* anchors = shapes->GetAnchors(header);
        if (!anchors)
            continue;
        // The lookups below find a shape by story and CP, not by index, so the story must be the
        // one whose plex gave the CP.
        const DomainType domain = header ? kDomainHeaders : kDomainMain;
        for (unsigned i = 0; i < anchors->GetCount(); ++i) {
            unsigned cp = 0;
            wdSPA spa{};
            OSTX_TRY(anchors->GetPointByIndex(i, &cp, &spa));
            DShapeType kind = DShapeType::kOther;
            int32_t width = 0, height = 0;
            uint32_t offset = kDrawingNone;
            OSTX_TRY(shapes->GetShapeType(domain, cp, &kind));
            OSTX_TRY(shapes->GetShapeDimensions(domain, cp, &width, &height));
            OSTX_TRY(shapes->GetAPOGraphicOffset(domain, cp, &offset));
            // The kind is printed as its enum number, so reordering DShapeType would change the
            // output. A shape without a drawing offset shows "-", which cannot be taken for a
            // number.
            Line(out, {"shape", header ? "header" : "main", N(cp), N(spa.lid), N(int(kind)),
                       N(width), N(height), offset == kDrawingNone ? "-" : N(offset)});
        }
    }
    return kResultOk;
}

// Insertions come first, then deletions. The author table is optional: without it the lines still
// carry the author's number, with "-" for the name.
ResultCode ShowRevisions(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DSttbfRMark* authors = model.GetRevisionAuthors();
    for (bool deletions : {false, true}) {
        DTrackChangePlex* plex = model.GetTrackChanges(deletions);
        if (!plex)
            continue;
        // One line per revision: consecutive ranges of one author.
        unsigned i = 0;
        // Here i is the first range of a group and j becomes the first range after it with another
        // author. Authors 2, 2, -1, 2 give two lines: one from the start of range 0 to the end of
        // range 1, and one for range 3.
        while (i < plex->GetCount()) {
            unsigned start = 0, end = 0;
            wdTrackData d{};
            OSTX_TRY(plex->GetRangeByIndex(i, &start, &end, &d));
            unsigned j = i + 1;
            for (; j < plex->GetCount(); ++j) {
                wdTrackData next{};
                unsigned s = 0, e = 0;
                OSTX_TRY(plex->GetRangeByIndex(j, &s, &e, &next));
                // The author alone decides where a group ends. Ranges with different dates are
                // joined, and the date printed is that of the first range, held in d.
                if (next.author != d.author)
                    break;
                end = e;
            }
            // A negative author marks a stretch of text without a revision. It separates groups
            // but prints no line, and the test also keeps negative values out of the unsigned
            // conversion below.
            if (d.author >= 0) {
                VString name;
                std::string author = "-";
                // A failed name lookup leaves "-" in the column and does not end the view.
                if (authors && authors->GetRMarkAuthor(unsigned(d.author), &name) == kResultOk)
                    author = Utf8(name);
                Line(out, {deletions ? "delete" : "insert", N(start), N(end), N(d.author), author,
                           N(d.dttm)});
            }
            // Since j starts at i + 1, this moves forward by at least one range and the loop ends.
            i = j;
        }
    }
    return kResultOk;
}

// Each line joins three things by the comment's index: the reference mark in the text, the range
// of the comment's own text, and the range of text it was attached to.
ResultCode ShowComments(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DAndRef* refs = model.GetCommentReferences();
    if (!refs)
        return kErrNotInitialised;
    for (unsigned i = 0; i < refs->GetCount(); ++i) {
        unsigned cp = 0, start = 0, end = 0;
        wdATRD atrd{};
        OSTX_TRY(refs->GetPointByIndex(i, &cp, &atrd));
        // The placeholder holds two columns in one field, tab included, so lines with and without
        // a story range have the same number of columns.
        std::string story = "-\t-";
        // The story plex may be absent or shorter than the references. Such comments keep the
        // dashes.
        if (refs->GetStoryPlex() && i < refs->GetStoryPlex()->GetCount()) {
            OSTX_TRY(refs->GetStoryPlex()->GetRangeByIndex(i, &start, &end, nullptr));
            story = N(start) + "\t" + N(end);
        }
        // Stays false for a comment attached to no stretch of text, which prints "-". A marked one
        // prints both ends in one column, such as "3-9".
        bool marked = false;
        unsigned from = 0, to = 0;
        OSTX_TRY(refs->GetCommentRange(i, &marked, &from, &to));
        Line(out, {"comment", N(cp), story, N(atrd.ibst),
                   marked ? N(from) + "-" + N(to) : std::string("-")});
    }
    return kResultOk;
}
