// Copy and cut through the clipboard files (plain UTF-16LE text and the RTF subset), the
// control-character filter they share with the paste, and the two text extractions others
// build on: the displayable text of the selection and the editable-text buffer of find.
#include <algorithm>
#include <string>

#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/model/rtf-generator.h"
#include "wordproc/model/word-model-base.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace {

/// Disk full while copying to the clipboard.
constexpr ResultCode kErrDiskFullCopying = 0x07370335;
/// Characters read from the model at a time.
constexpr unsigned kCopyPiece = 512;
/// The unset marker: a text that is not in the document.
constexpr unsigned kClipNotInDocument = 0x7FFE7FFE;

/// A VString's text as UTF-16, whichever form it holds.
void AppendUnits(const VString& text, std::u16string* out) {
    if (const uint16_t* wide = text.GetWideStringPointer()) {
        out->append(reinterpret_cast<const char16_t*>(wide), text.GetNumChars());
        return;
    }
    const unsigned n = text.GetNumChars();
    for (unsigned i = 0; i < n; ++i)
        out->push_back(char16_t(text.GetUCharAt(i)));
}

ResultCode SetUnits(VString* text, const std::u16string& units) {
    if (units.empty()) {
        text->Clear();
        return kResultOk;
    }
    return text->SetString(reinterpret_cast<const uint16_t*>(units.data()), unsigned(units.size()),
                           VString::kEncodeUTF16LE);
}

/// The order in which a copy visits the selections: ascending document order whether the
/// list is stored ascending or descending.
DSelectionManager::TraversalDirection CopyDirection(const DSelectionManager& selections) {
    // Only the first and last stored selections are compared, so this relies on the list being
    // sorted one way or the other. With starts stored as 40, 25, 10 the last lies before the
    // first, and walking backwards visits 10 first. A failed read falls back to the stored order.
    const unsigned count = selections.GetCount();
    if (count <= 1)
        return DSelectionManager::kForwards;
    DSelection first, last;
    if (selections.GetAt(0, &first, true) != kResultOk ||
        selections.GetAt(count - 1, &last, true) != kResultOk)
        return DSelectionManager::kForwards;
    return last.start >= first.start ? DSelectionManager::kForwards : DSelectionManager::kBackwards;
}

/// The length of `domain`: a selection reaching past it is read up to it.
uint32_t DomainLength(IDataProvider* data, DomainType domain) {
    // A failed lookup or a reversed range gives 0, which clamps a selection's end to 0, so the
    // callers' loops copy nothing instead of running on a wrapped-around length.
    uint32_t start = 0, end = 0;
    if (data->GetDomainRange(domain, &start, &end) != kResultOk || end < start)
        return 0;
    return end - start;
}

/// Opens a clipboard file for writing from its start, creating it when it does not exist yet.
ResultCode OpenEmpty(VFile* file) {
    bool exists = false;
    OSTX_TRY(file->Exists(&exists));
    if (!exists)
        OSTX_TRY(file->Create());
    OSTX_TRY(file->Open(VFile::kReadWrite));
    // The file may still hold an earlier copy; without this the tail of a longer one would stay
    // behind the new text.
    const ResultCode rc = file->SetFileSize(0);
    if (rc != kResultOk)
        (void)file->Close();
    return rc;
}

} // namespace

// ---- The control-character filter ----

namespace {

// Rewrites characters in place, one for one. The length never changes, so unit i stays the
// character at firstPosition + i, which the type lookup below depends on. If a lookup fails,
// `units` is left partly filtered and the callers drop it.
ResultCode FilterUnits(IDataProvider* data, DomainType domain, std::u16string* units,
                       unsigned firstPosition) {
    for (size_t i = 0; i < units->size(); ++i) {
        char16_t& c = (*units)[i];
        switch (c) {
        // The cell mark (7) and the page break (12), like the others listed here, become paragraph
        // marks: a cell holding "ab" leaves as "ab" and 13.
        case 7:
        case 10:
        case 11:
        case 12:
        case 14:
        case 0x2029:
            c = 13;
            continue;
        case 9:
        case 13:
        case 30:
            continue;
        default:
            break;
        }
        if (c < 32) {
            c = u'_';
            continue;
        }
        if (firstPosition == kClipNotInDocument || c < 33 || c > 41)
            continue;
        // "!" to ")" also stand for symbols and note references: only plain ones stay.
        IDataProvider::DCharType type = IDataProvider::ctNone;
        uint32_t breakClass = 0;
        OSTX_TRY(data->GetCharType(domain, firstPosition + unsigned(i), &type, &breakClass));
        if (type != IDataProvider::ctNormal)
            c = u'_';
    }
    return kResultOk;
}

} // namespace

// The filter works on a copy that is written back after it has gone through completely, so a
// failed lookup leaves `text` as it was. `firstPosition` counts within the current domain; the
// unset marker stands for text from elsewhere and skips the type lookup.
ResultCode DWordModelBase::FilterClipboardBuffer(VString* text, unsigned firstPosition) {
    if (!text)
        return kErrBadArgument;
    std::u16string units;
    AppendUnits(*text, &units);
    const DomainType domain =
        m_domainManager ? m_domainManager->GetCurrentDomain() : DomainType(kDomainMain);
    OSTX_TRY(FilterUnits(this, domain, &units, firstPosition));
    return SetUnits(text, units);
}

// ---- Copy ----

ResultCode DWordModelBase::CopyPlainText(VFile* file) {
    // Appends the displayable part of the selections to a file that Copy has already opened and
    // emptied. The traversal is walked to its end, so Copy has to reset it before the call.
    // Reading nests three steps: selection, displayable range, piece of at most 512 characters.
    if (!file || !m_selections || !m_domainManager)
        return kErrBadArgument;
    const DomainType domain = m_domainManager->GetCurrentDomain();
    const uint32_t length = DomainLength(this, domain);
    std::u16string units;
    std::string bytes;
    VString text;
    for (;;) {
        DSelection s;
        const ResultCode step = m_selections->TraverseNext(&s);
        if (step == kErrSelectionTraversalEnd)
            return kResultOk;
        OSTX_TRY(step);
        s.end = std::min(s.end, length);
        for (uint32_t cp = s.start; cp < s.end;) {
            uint32_t ds = 0, de = 0, reasons = 0;
            uint8_t displayable = 0;
            OSTX_TRY(GetDisplayableRange(domain, cp, &ds, &de, &displayable, &reasons));
            // A range that does not reach beyond cp would stall the loop; one character is taken
            // instead, so cp advances in every round.
            const uint32_t pieceEnd = de > cp ? std::min(de, s.end) : cp + 1;
            if (!displayable) {
                cp = pieceEnd;
                continue;
            }
            while (cp < pieceEnd) {
                const uint32_t n = std::min(kCopyPiece, pieceEnd - cp);
                OSTX_TRY(GetText(domain, cp, n, &text));
                units.clear();
                AppendUnits(text, &units);
                if (units.empty())
                    break; // the model has no more text here
                OSTX_TRY(FilterUnits(this, domain, &units, cp));
                bytes.resize(units.size() * 2);
                for (size_t i = 0; i < units.size(); ++i) {
                    bytes[2 * i] = char(units[i] & 0xFF);
                    bytes[2 * i + 1] = char(units[i] >> 8);
                }
                unsigned written = 0;
                OSTX_TRY(file->Write(unsigned(bytes.size()), bytes.data(), &written));
                // A write that reports success but takes fewer bytes counts as a full disk; Copy
                // turns this code into its own.
                if (written != bytes.size())
                    return kErrFileDiskFull;
                cp += unsigned(units.size());
            }
            cp = std::max(cp, pieceEnd);
        }
    }
}

// Writes one RTF group for each piece of displayable text that lies within a single paragraph run
// and a single character run. Like CopyPlainText it uses up the traversal and expects Copy to have
// opened the file. The text goes to the writer without FilterUnits.
ResultCode DWordModelBase::CopyRTF(VFile* file) {
    if (!file || !m_selections || !m_domainManager)
        return kErrBadArgument;
    const DomainType domain = m_domainManager->GetCurrentDomain();
    DRTFGenerator writer;
    OSTX_TRY(writer.Init(file, this));
    bool any = false;
    VString text;
    DParaFormat paragraph;
    DCharFormat character;
    const uint32_t length = DomainLength(this, domain);
    for (;;) {
        DSelection s;
        const ResultCode step = m_selections->TraverseNext(&s);
        if (step == kErrSelectionTraversalEnd)
            break;
        OSTX_TRY(step);
        s.end = std::min(s.end, length);
        for (uint32_t cp = s.start; cp < s.end;) {
            wdSmallPAP pap;
            wdSmallCHP chp;
            uint32_t ps = 0, pe = 0, rs = 0, re = 0, ds = 0, de = 0, reasons = 0;
            uint8_t displayable = 0;
            IDataProvider* data = this;
            OSTX_TRY(data->GetParagraphFormat(domain, cp, &ps, &pe, &pap));
            OSTX_TRY(data->GetCharacterFormat(domain, cp, &rs, &re, &chp));
            OSTX_TRY(GetDisplayableRange(domain, cp, &ds, &de, &displayable, &reasons));
            // The piece ends at the nearest bound past cp. With cp at 100, a selection to 900,
            // displayable text to 700, a character run to 140 and a paragraph to 130, it ends at
            // 130. Bounds at or before cp are ignored, so at least one character is taken.
            uint32_t pieceEnd = std::min({s.end, cp + kCopyPiece});
            for (uint32_t bound : {de, re, pe})
                if (bound > cp)
                    pieceEnd = std::min(pieceEnd, bound);
            if (!displayable) {
                cp = pieceEnd;
                continue;
            }
            OSTX_TRY(GetText(domain, cp, pieceEnd - cp, &text));
            ConvertPapToParaFormat(&pap, &paragraph, false, nullptr);
            ConvertChpToCharFormat(&chp, &character, false, nullptr);
            OSTX_TRY(writer.OpenGroup());
            OSTX_TRY(writer.WriteParaFormat(paragraph));
            OSTX_TRY(writer.WriteCharFormat(character));
            OSTX_TRY(writer.WriteText(&text));
            OSTX_TRY(writer.CloseGroup());
            any = true;
            cp = pieceEnd;
        }
    }
    // The header is asked for last, and only if a group was written; a selection of nothing but
    // hidden text returns without one.
    return any ? writer.WriteHeader() : kResultOk;
}

// Fills the clipboard files in turn: open and empty, reset the traversal, write, close. The first
// failure ends the loop, and files written before it keep their new contents. An entry of a type
// other than the two handled here is left empty.
ResultCode DWordModelBase::Copy(DVector<CoreClipboard>* clipboards) {
    if (!clipboards)
        return kErrBadArgument;
    if (!m_open || !m_selections)
        return kErrBadArgument;
    SetDataDomain(m_selections->GetDomain());
    const unsigned count = m_selections->GetCount();
    if (count == 0)
        return kResultOk;
    // A lone caret returns before a file is opened, so the clipboard keeps what it held.
    if (count == 1) {
        DSelection only;
        OSTX_TRY(m_selections->GetAt(0, &only, true));
        if (only.start == only.end)
            return kResultOk;
    }
    const auto direction = CopyDirection(*m_selections);
    ResultCode rc = kResultOk;
    for (unsigned i = 0; rc == kResultOk && i < clipboards->GetCount(); ++i) {
        const CoreClipboard& entry = clipboards->GetData()[i];
        if (!entry.file) {
            rc = kErrBadArgument;
            break;
        }
        rc = OpenEmpty(entry.file);
        if (rc != kResultOk)
            break;
        // Each copy runs the traversal to its end, so without the reset the next file would get no
        // text.
        rc = m_selections->ResetTraversal(direction);
        if (rc == kResultOk && entry.type == kClipboardPlainText)
            rc = CopyPlainText(entry.file);
        else if (rc == kResultOk && entry.type == kClipboardRTF)
            rc = CopyRTF(entry.file);
        // The file is closed even when the copy failed, but the result of closing counts only if
        // nothing went wrong before, so the first error is the one reported.
        const ResultCode closed = entry.file->Close();
        if (rc == kResultOk)
            rc = closed;
    }
    (void)m_selections->ResetTraversal(DSelectionManager::kForwards);
    return rc == kErrFileDiskFull ? kErrDiskFullCopying : rc;
}

// Trims a single selection, copies, then deletes. The deletion comes last, so when the copy fails
// the document still has its text.
ResultCode DWordModelBase::Cut(DVector<CoreClipboard>* clipboards) {
    if (!clipboards)
        return kErrBadArgument;
    if (!m_open || !m_selections || !m_domainManager)
        return kErrBadArgument;
    const unsigned count = m_selections->GetCount();
    if (count == 0)
        return kResultOk;
    if (count == 1) {
        DSelection dom;
        OSTX_TRY(m_selections->GetAt(0, &dom, true));
        if (dom.start == dom.end)
            return kResultOk;
        // What is copied is what the deletion will take: the closing marks an edit keeps stay
        // out of both.
        const DomainType domain = m_selections->GetDomain();
        SetDataDomain(domain);
        DSelection doc;
        m_domainManager->DomainCP2DocumentCP(dom.start, &doc.start);
        m_domainManager->DomainCP2DocumentCP(dom.end, &doc.end);
        bool changed = false;
        OSTX_TRY(PrepareSelectionForEdit(&doc, &dom, false, &changed));
        // Copy and SetText take their range from the selection and not as an argument, so the
        // trimmed range has to be stored there first.
        OSTX_TRY(SetSelection(domain, 1, &dom, kSelectionByModel, false));
        // Trimming can leave nothing: an empty cell selected with its mark, [20, 21), becomes [20,
        // 20), and neither the clipboard nor the text is touched.
        if (dom.start == dom.end)
            return kResultOk;
    }
    OSTX_TRY(Copy(clipboards));
    VString empty;
    return SetText(&empty, 0);
}

// ---- Text of the selection for others ----

ResultCode DWordModelBase::GetDisplayableSelectedText(VString* text) {
    if (!text)
        return kErrBadArgument;
    text->Clear();
    if (!m_selections || m_selections->GetCount() == 0) {
        std::u16string none;
        return SetUnits(text, none);
    }
    constexpr unsigned kMaxChars = 511;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    DSelection s;
    OSTX_TRY(m_selections->GetAt(0, &s, true));
    s.end = std::min(s.end, DomainLength(this, domain));
    std::u16string units;
    VString piece;
    // With at most 510 units gathered there is room for one more, so n below is never 0.
    for (uint32_t cp = s.start; cp < s.end && units.size() <= 510;) {
        uint32_t ds = 0, de = 0, reasons = 0;
        uint8_t displayable = 0;
        OSTX_TRY(GetDisplayableRange(domain, cp, &ds, &de, &displayable, &reasons));
        const uint32_t pieceEnd = de > cp ? std::min(de, s.end) : cp + 1;
        if (displayable) {
            const uint32_t n =
                std::min<uint32_t>(pieceEnd - cp, kMaxChars - unsigned(units.size()));
            OSTX_TRY(GetText(domain, cp, n, &piece));
            AppendUnits(piece, &units);
        }
        cp = pieceEnd;
    }
    units.resize(std::min<size_t>(units.size(), kMaxChars));
    return SetUnits(text, units);
}

// Joins the editable stretches from docPosition on into one buffer and records for each piece
// where it came from in the document. The ranges stand in buffer order and their lengths add up to
// the buffer's, which EditableBufferCP2DocumentCP needs to map an offset back.
ResultCode DWordModelBase::FillEditableTextBuffer(unsigned docPosition, unsigned maxChars,
                                                  VString* text, DList<DRange>* ranges) {
    if (!text || !ranges)
        return kErrBadArgument;
    if (!m_domainManager)
        return kErrBadArgument;
    constexpr unsigned kPiece = 511;
    const DomainType domain = m_domainManager->GetDomain(docPosition);
    SetDataDomain(domain);
    uint32_t domainStart = 0, domainEnd = 0;
    OSTX_TRY(GetDomainRange(domain, &domainStart, &domainEnd));
    const uint32_t domainLength = domainEnd - std::min(domainStart, domainEnd);
    text->Clear();
    ranges->Clear();
    uint32_t cp = 0;
    m_domainManager->DocumentCP2DomainCP(docPosition, &cp, true);
    std::u16string units;
    VString piece;
    while (cp < domainLength && units.size() < maxChars) {
        uint32_t es = 0, ee = 0;
        uint8_t editable = 0;
        OSTX_TRY(GetEditableRange(domain, cp, &es, &ee, &editable));
        const uint32_t rangeEnd = ee > cp ? std::min(ee, domainLength) : cp + 1;
        if (!editable) {
            cp = rangeEnd;
            continue;
        }
        const uint32_t n = std::min({rangeEnd - cp, kPiece, maxChars - unsigned(units.size())});
        OSTX_TRY(GetText(domain, cp, n, &piece));
        const size_t before = units.size();
        AppendUnits(piece, &units);
        // The range is built from the count received, not the count asked for, so buffer and
        // ranges stay in step after a short read.
        const unsigned got = unsigned(units.size() - before);
        if (got == 0)
            break;
        DRange range;
        m_domainManager->DomainCP2DocumentCP(cp, &range.start);
        range.end = range.start + got;
        OSTX_TRY(ranges->AddItem(range));
        cp += got;
    }
    return SetUnits(text, units);
}

// Walks the ranges, adding up their lengths, until the one that holds the offset. For ranges [10,
// 15) and [40, 50), offset 7 is two characters into the second and gives 42.
ResultCode DWordModelBase::EditableBufferCP2DocumentCP(unsigned offset, DList<DRange>* ranges,
                                                       unsigned* docCp) {
    if (!ranges || !docCp)
        return kErrBadArgument;
    unsigned before = 0;
    for (unsigned i = 0; i < ranges->GetCount(); ++i) {
        DRange r{};
        OSTX_TRY(ranges->GetItem(i, &r));
        const unsigned length = r.end - r.start;
        const bool last = i + 1 == ranges->GetCount();
        // An offset on a seam belongs to the later range: with the same ranges 5 gives 40, not 15.
        // The end itself is accepted for the last range alone, so 15 gives 50, while 16 fails, as
        // does any offset into an empty list.
        if (offset < before + length || (last && offset == before + length)) {
            *docCp = r.start + (offset - before);
            return kResultOk;
        }
        before += length;
    }
    return kErrIndexPastEnd;
}
