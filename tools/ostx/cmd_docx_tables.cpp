// ostx docx tables: every position table the model fills when it opens a package.
#include <cstring>
#include <string>

#include "commands.h"
#include "core/result-names.h"
#include "core/vstring.h"
#include "docx-document.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/references.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

namespace {

constexpr const char kTablesUsage[] = "docx tables FILE [--password P]";

std::string N(unsigned value) {
    return std::to_string(value);
}

// Takes a non-const reference because Convert works on the string itself. Text that cannot be
// converted becomes "?", which keeps the line and its other fields.
std::string Utf8(VString& text) {
    if (text.Convert(VString::kEncodeUTF8) != kResultOk || !text.GetNarrowStringPointer())
        return "?";
    return text.GetNarrowStringPointer();
}

/// "LABEL FIRST END" per range, then what `data` adds about the record of range i.
template <typename Data>
void Ranges(DRangePlex* plex, const char* label, std::string* out, Data data) {
    // A package without this table leaves a null pointer and adds no lines.
    if (!plex)
        return;
    for (unsigned i = 0; i < plex->GetCount(); ++i) {
        unsigned first = 0, end = 0;
        // Sized for the largest record, so one buffer serves all tables, and cleared each time so
        // that no bytes remain from the range before. The callback receives it raw and must know
        // the layout of its own table's record.
        uint8_t record[DPlex::kMaxRecordSize] = {};
        if (plex->GetRangeByIndex(i, &first, &end, record) != kResultOk) {
            *out += std::string(label) + "\terror\n";
            // An error ends this table after a single error line; the tables after it are still
            // listed.
            return;
        }
        *out += std::string(label) + '\t' + N(first) + '\t' + N(end) + data(i, record) + '\n';
    }
}

// The counterpart of Ranges for tables that hold one position per record, with the same handling
// of null tables and errors.
template <typename Data>
void Points(DPointPlex* plex, const char* label, std::string* out, Data data) {
    if (!plex)
        return;
    for (unsigned i = 0; i < plex->GetCount(); ++i) {
        unsigned cp = 0;
        uint8_t record[DPlex::kMaxRecordSize] = {};
        if (plex->GetPointByIndex(i, &cp, record) != kResultOk) {
            *out += std::string(label) + "\terror\n";
            return;
        }
        *out += std::string(label) + '\t' + N(cp) + data(i, record) + '\n';
    }
}

// For tables where only the positions are shown; it matches the callback signature and adds
// nothing to the line.
std::string NoData(unsigned, const uint8_t*) {
    return {};
}

} // namespace

// Opens the package, then walks the model's tables in a fixed order and gathers all lines into one
// text, written at the end. Errors inside a table become lines of the output and do not change the
// exit status.
int RunDocxTables(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(kTablesUsage, problem);
    if (args.size() != 1)
        return FailUsage(kTablesUsage, "give one file");
    const std::string& path = args.front();
    if (const int status = CheckInputFile(path))
        return status;
    const std::string password = options.Has("--password") ? options.Value("--password") : "";
    DocxDocument doc;
    if (const ResultCode rc = doc.Open(path, options.Has("--password") ? &password : nullptr))
        return FailCode(path, rc, ResultPlaces::kWordModel);
    DXmlWordModel& m = doc.model;
    DXmlFib* fib = m.GetXmlFib();
    std::string text = "counts\tmain=" + N(fib->GetMainTextCount()) +
                       "\tfootnotes=" + N(fib->GetFootnoteTextCount()) +
                       "\tendnotes=" + N(fib->GetEndnoteTextCount()) +
                       "\tcomments=" + N(fib->GetCommentTextCount()) +
                       "\ttextboxes=" + N(fib->GetTextboxTextCount()) + '\n';

    DXmlByteCache* bytes = m.GetByteCache();
    // The byte cache is looked up by the paragraph's index i, so its entries run in parallel with
    // this table.
    Ranges(m.GetLvcPointer(), "para", &text, [bytes](unsigned i, const uint8_t* r) {
        LvcEntry e{};
        // Copied because the record is a plain byte buffer with no promise of alignment for the
        // struct.
        std::memcpy(&e, r, sizeof e);
        unsigned offset = 0;
        // An unknown offset prints as "-", to keep it apart from a real offset of 0.
        const bool known = bytes && bytes->GetEntry(i, &offset) == kResultOk;
        return "\tdepth=" + N(e.depth) + "\tflags=" + N(e.flags) + "\tlist=" + N(e.ilfo) +
               "\tlsid=" + N(e.lsid) + "\tbyte=" + (known ? N(offset) : std::string("-"));
    });
    Ranges(m.GetSectionPlex(), "section", &text, NoData);

    static const struct {
        DomainType domain;
        const char* name;
    } kDomains[] = {{kDomainMain, "main"},
                    {kDomainFootnotes, "footnotes"},
                    {kDomainEndnotes, "endnotes"},
                    {kDomainComments, "comments"},
                    {kDomainTextBoxes, "textboxes"}};
    for (const auto& d : kDomains) {
        // The label contains a tab of its own, so these lines have the domain as a second field:
        // "field", then "main". The string must outlive the call that uses its c_str().
        const std::string label = std::string("field\t") + d.name;
        Points(m.GetFieldPlex(d.domain), label.c_str(), &text, [](unsigned, const uint8_t* r) {
            // Only the low five bits of the first byte are the character: 0x93 prints as ch=19.
            // The second byte is printed whole.
            return "\tch=" + N(r[0] & 0x1F) + "\tvalue=" + N(r[1]);
        });
    }

    if (DBkmkMgr* bookmarks = m.GetBookmarkManagerPointer()) {
        for (unsigned i = 0; i < bookmarks->GetCount(); ++i) {
            unsigned start = 0, end = 0;
            VString name;
            // Range and name must both be read for a line to be written; the first failure ends
            // the bookmark list.
            if (bookmarks->GetBookmarkRange(i, &start, &end) != kResultOk ||
                bookmarks->GetBookmarkName(i, &name) != kResultOk) {
                text += "bookmark\terror\n";
                break;
            }
            text += "bookmark\t" + N(start) + '\t' + N(end) + '\t' + Utf8(name) + '\n';
        }
    }

    Points(m.GetFootnoteRefs(), "footnote-ref", &text, NoData);
    Ranges(m.GetFootnoteTexts(), "footnote-text", &text, NoData);
    Points(m.GetEndnoteRefs(), "endnote-ref", &text, NoData);
    Ranges(m.GetEndnoteTexts(), "endnote-text", &text, NoData);
    DAndRef* comments = m.GetCommentRefs();
    // The record starts with a 16-bit count, followed by the initials as 16-bit units from byte 2.
    // Unit k is at 2 + 2 * k, so with a count of 2 the units are at bytes 2 and 4.
    Points(comments, "comment-ref", &text, [](unsigned, const uint8_t* r) {
        uint16_t count = 0;
        std::memcpy(&count, r, 2);
        std::string initials;
        // At most nine units are read whatever the count says, which bounds the reads to the first
        // 20 bytes.
        for (unsigned k = 0; k < count && k < 9; ++k) {
            uint16_t unit = 0;
            std::memcpy(&unit, r + 2 + 2 * k, 2);
            // Units outside ASCII become "?", one for each unit, so the output needs no further
            // encoding.
            initials += unit < 0x80 ? char(unit) : '?';
        }
        return "\tinitials=" + initials;
    });
    if (comments) {
        for (unsigned i = 0; i < comments->GetCount(); ++i) {
            bool found = false;
            unsigned start = 0, end = 0;
            // A comment without a range is normal and gives no line. The index i is printed
            // because of these gaps: it ties the line to the comment at that place among the
            // "comment-ref" lines.
            if (comments->GetCommentRange(i, &found, &start, &end) == kResultOk && found)
                text += "comment-range\t" + N(i) + '\t' + N(start) + '\t' + N(end) + '\n';
        }
    }
    Ranges(m.GetCommentTexts(), "comment-text", &text, NoData);
    Points(m.GetTextboxRefs(), "textbox-ref", &text, NoData);
    Ranges(m.GetTextboxTexts(), "textbox-text", &text, [](unsigned, const uint8_t* r) {
        uint32_t anchor = 0;
        std::memcpy(&anchor, r, 4);
        // This one value is shown as "-"; every other anchor is printed as a number.
        return "\tanchor=" + (anchor == 0x7FFF7FFF ? std::string("-") : N(anchor));
    });

    if (DSttbfRMark* authors = m.GetRevisionAuthors()) {
        for (unsigned i = 0; i < authors->GetCount(); ++i) {
            VString name;
            // As with bookmarks, the first author that cannot be read ends the list.
            if (authors->GetRMarkAuthor(i, &name) != kResultOk) {
                text += "author\terror\n";
                break;
            }
            text += "author\t" + N(i) + '\t' + Utf8(name) + '\n';
        }
    }
    // Shared by insertions and deletions, whose records both begin with a 4-byte author and a
    // 4-byte date. The author is signed, so -1 prints as -1; the date is printed as the raw
    // number.
    auto tracked = [](unsigned, const uint8_t* r) {
        int32_t author = 0;
        uint32_t date = 0;
        std::memcpy(&author, r, 4);
        std::memcpy(&date, r + 4, 4);
        return "\tauthor=" + std::to_string(author) + "\tdate=" + N(date);
    };
    Ranges(m.GetTrackedInsertions(), "insertion", &text, tracked);
    Ranges(m.GetTrackedDeletions(), "deletion", &text, tracked);
    Ranges(m.GetEditablePlex(), "editable", &text, [](unsigned, const uint8_t* r) {
        // Only the first two bytes of the record are shown.
        uint16_t value = 0;
        std::memcpy(&value, r, 2);
        return "\tvalue=" + N(value);
    });
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}
