// The first pass over the body, the text boxes and the notes and comments entries.
#include "wordproc/ooxml/xml-main-doc-part.h"

#include <algorithm>
#include <cstring>

#include "core/vstring.h"

#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/plex.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream-buffer.h"

namespace {

// Returned only when the input ends before a w:document start tag is found; a part that has
// w:document but no w:body gives kErrXmlDomainCorrupt instead.
constexpr ResultCode kErrNoDocumentElement = 0x07370301;

/// Appends [first, end) to a text plex; `anchor` (text boxes only) goes in the record's first
/// word, the rest of the record zero.
ResultCode AppendText(DRangePlex* plex, uint32_t first, uint32_t end, const uint32_t* anchor) {
    // A caller that does not collect this table passes null, and the append then counts as done,
    // so the callers need no test of their own.
    if (!plex)
        return kResultOk;
    // One record covers two positions, the start and the exclusive end, so a text that grew the
    // domain from 10 to 25 is passed as {10, 25}.
    const unsigned cps[2] = {first, end};
    uint8_t record[DPlex::kMaxRecordSize] = {};
    if (anchor)
        std::memcpy(record, anchor, sizeof *anchor);
    return plex->AppendRawData(1, cps, anchor ? record : nullptr);
}

} // namespace

DXmlMainDocPart::DXmlMainDocPart() {
    SetWindow(kWindowSize, kWindowPercent);
}

// Selects the domain, then reads either the body or the text boxes. The text-box pass depends on
// an earlier body pass, because it starts from the anchors in textBoxAnchors and turns each one
// into a byte offset in the same part.
ResultCode DXmlMainDocPart::ParseFile(const ParseDataObjects& objects, uint32_t byteBudget,
                                      bool* reachedEnd, DomainType domain) {
    if (domain != kDomainMain && domain != kDomainTextBoxes)
        return kResultOk;
    if (!objects.domainManager)
        return kErrBadArgument;
    objects.domainManager->SetCurrentDomain(domain, nullptr);
    m_resumeOffset = 0;
    ClearCache();
    DXMLTokenizerItem item{};
    if (domain == kDomainMain) {
        OSTX_TRY(RestartTokenizer(m_resumeOffset, true));
        // The two names are searched in this order with one running tokenizer, so a w:body counts
        // only after w:document has been opened. Other items on the way, such as a declaration,
        // are passed over.
        for (const char* name : {"w:document", "w:body"}) {
            for (;;) {
                const ResultCode rc = NextItem(&item);
                if (rc == kXMLEndOfInput)
                    return std::strcmp(name, "w:document") == 0 ? kErrNoDocumentElement
                                                                : kErrXmlDomainCorrupt;
                OSTX_TRY(rc);
                if (item.type == XMLItemStartTag && Is(item, name))
                    break;
            }
        }
        return ParseDomain(kDomainMain, m_resumeOffset, byteBudget, "w:body", objects, reachedEnd,
                           &m_resumeOffset);
    }

    DPointPlex* anchors = objects.textBoxAnchors;
    // Without an anchor table the count is 0: no box is read, but the closing entry is still
    // appended and the check at the end then expects exactly one entry.
    const unsigned count = anchors ? anchors->GetCount() : 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned cp = 0;
        OSTX_TRY(anchors->GetPointByIndex(i, &cp, nullptr));
        uint32_t offset = 0;
        // An anchor is kept as a character position, while the tokenizer needs a byte offset, so
        // each box is located again before its w:txbxContent is searched from there.
        OSTX_TRY(GetCharacterByteLocation(cp, &offset));
        OSTX_TRY(RestartTokenizer(offset));
        for (;;) {
            const ResultCode rc = NextItem(&item);
            if (rc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            OSTX_TRY(rc);
            if (item.type == XMLItemStartTag && Is(item, "w:txbxContent"))
                break;
        }
        // GetCurrentDomainSize measures whichever domain is selected, so the text-box domain has
        // to be current before the size is taken.
        objects.domainManager->SetCurrentDomain(kDomainTextBoxes, nullptr);
        const uint32_t before = objects.domainManager->GetCurrentDomainSize();
        OSTX_TRY(ParseDomain(kDomainTextBoxes, offset, byteBudget, "w:txbxContent", objects,
                             reachedEnd, &m_resumeOffset));
        const uint32_t after = objects.domainManager->GetCurrentDomainSize();
        // The range is appended even when the box added no characters, which keeps entry i paired
        // with anchor i. The index i itself is stored in the first word of the record.
        OSTX_TRY(AppendText(objects.textBoxTexts, before, after, &i));
    }
    objects.domainManager->SetCurrentDomain(kDomainTextBoxes, nullptr);
    const uint32_t length = objects.domainManager->GetCurrentDomainSize();
    const uint32_t closing = 0x7FFF7FFF;
    // The table ends with a one-character range just after the last text. With 3 anchors it must
    // therefore hold 4 entries, and the check below would also fail on entries left from an
    // earlier run.
    OSTX_TRY(AppendText(objects.textBoxTexts, length, length + 1, &closing));
    if (objects.textBoxTexts && objects.textBoxTexts->GetCount() != count + 1)
        return kErrXmlDomainCorrupt;
    return kResultOk;
}

DXmlRefDocPart::DXmlRefDocPart() {
    SetWindow(kWindowSize, kWindowPercent);
}

// Reads the entries of one notes or comments part and appends one text range per reference. Notes
// are chosen by id, comments purely by their position in the part, so for comments the sort is
// what brings entry and reference together.
ResultCode DXmlRefDocPart::ParseFile(const ParseDataObjects& objects, uint32_t byteBudget,
                                     bool* reachedEnd, DomainType domain, bool sort) {
    const std::vector<std::string>* ids = nullptr;
    DRangePlex* texts = nullptr;
    DPointPlex* refs = nullptr;
    const char* root = nullptr;
    const char* entry = nullptr;
    switch (domain) {
    case kDomainFootnotes:
        ids = objects.footnoteRefIds;
        texts = objects.footnoteTexts;
        refs = objects.footnoteRefs;
        root = "w:footnotes";
        entry = "w:footnote";
        break;
    case kDomainEndnotes:
        ids = objects.endnoteRefIds;
        texts = objects.endnoteTexts;
        refs = objects.endnoteRefs;
        root = "w:endnotes";
        entry = "w:endnote";
        break;
    case kDomainComments:
        ids = objects.commentRefIds;
        texts = objects.commentTexts;
        refs = objects.commentRefs;
        root = "w:comments";
        entry = "w:comment";
        break;
    default:
        return kResultOk;
    }
    // The id list may be null, unlike the two tables: the sort is then left out, and no footnote
    // or endnote is accepted, since none can be matched by id.
    if (!objects.domainManager || !texts || !refs)
        return kErrBadArgument;
    objects.domainManager->SetCurrentDomain(domain, nullptr);
    m_resumeOffset = 0;
    ClearCache();
    // Sorting moves bytes and runs the tokenizer to the end of the part, so it must come before
    // the restart below, which reads the entries in their final order.
    if (sort && ids)
        OSTX_TRY(SortFileByIDs(ids, entry));
    OSTX_TRY(RestartTokenizer(0, true));
    DXMLTokenizerItem item{};
    for (;;) {
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        if (item.type == XMLItemStartTag && Is(item, root))
            break;
    }
    const unsigned references = refs->GetCount();
    unsigned parsed = 0;
    // Reading stops once every reference has a text, so entries after that point are not parsed.
    // Running out of entries first is no error here; the count check at the end decides.
    while (parsed < references) {
        ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            break;
        OSTX_TRY(rc);
        if (item.type == XMLItemEndTag && Is(item, root))
            break;
        if (item.type != XMLItemStartTag || !Is(item, entry))
            continue;
        bool take = true;
        // Separator notes are left out whatever their id, and so is a note whose id is not among
        // the references. Either one would otherwise shift the numbering of all texts after it.
        if (domain != kDomainComments) {
            const char* type = item.GetXMLAttrValue("w:type");
            if (type && (std::strcmp(type, "separator") == 0 ||
                         std::strcmp(type, "continuationSeparator") == 0))
                take = false;
            const char* id = item.GetXMLAttrValue("w:id");
            bool named = false;
            if (id && ids)
                for (const std::string& s : *ids)
                    if (s == id) {
                        named = true;
                        break;
                    }
            take = take && named;
        } else if (objects.commentRefs) {
            // The comment's initials go at the head of its reference's record: a 16-bit count,
            // then at most 9 UTF-16 characters.
            uint8_t record[DPlex::kMaxRecordSize] = {};
            if (const char* initials = item.GetXMLAttrValue("w:initials")) {
                VString text;
                OSTX_TRY(text.SetString(initials, unsigned(std::strlen(initials)),
                                        VString::kEncodeUTF8));
                OSTX_TRY(text.Convert(VString::kEncodeUTF16LE));
                const uint16_t* wide = text.GetWideStringPointer();
                // The record needs 2 + 9 * 2 = 20 bytes at most. Initials of 12 characters are cut
                // to a count of 9 and 18 bytes of text; without initials the record is written as
                // zeros.
                const uint16_t n = uint16_t(std::min<unsigned>(text.GetNumChars(), 9));
                std::memcpy(record, &n, 2);
                if (wide)
                    std::memcpy(record + 2, wide, n * 2u);
            }
            unsigned cp = 0;
            if (parsed < objects.commentRefs->GetCount()) {
                OSTX_TRY(objects.commentRefs->GetPointByIndex(parsed, &cp, nullptr));
                OSTX_TRY(objects.commentRefs->SetPointByIndex(parsed, nullptr, record));
            }
        }
        if (!take)
            continue;
        const uint32_t before = objects.domainManager->GetCurrentDomainSize();
        OSTX_TRY(
            ParseDomain(domain, m_resumeOffset, byteBudget, entry, objects, reachedEnd, nullptr));
        // Selected again so that the size after the parse is taken from the same domain as the
        // size before it.
        objects.domainManager->SetCurrentDomain(domain, nullptr);
        const uint32_t after = objects.domainManager->GetCurrentDomainSize();
        // An entry that adds no characters gets no range and does not advance the index, so the
        // next accepted entry is matched with the same reference.
        if (after > before) {
            OSTX_TRY(AppendText(texts, before, after, nullptr));
            ++parsed;
        }
    }
    const uint32_t length = objects.domainManager->GetCurrentDomainSize();
    OSTX_TRY(AppendText(texts, length, length + 1, nullptr));
    // One entry per reference plus the closing one. With 2 references and a single text found, the
    // table holds 2 entries instead of 3 and the part is refused.
    if (texts->GetCount() != references + 1)
        return kErrXmlDomainCorrupt;
    return kResultOk;
}

// Cuts the part into chunks that cover it without gaps, reorders the entry chunks by exchanging
// them, and rewrites the bytes only if something moved. Self-closed entries, separators and
// entries without an id are not chunks of their own; they stay within the text between entries.
ResultCode DXmlRefDocPart::SortFileByIDs(const std::vector<std::string>* ids,
                                         const char* entryName) {
    if (!ids || !entryName || !m_streamBuffer)
        return kErrBadArgument;
    struct Chunk {
        std::string id;
        bool entry;
        uint32_t offset;
        uint32_t length;
    };
    std::vector<Chunk> chunks;
    OSTX_TRY(RestartTokenizer(0, true));
    DXMLTokenizerItem item{};
    uint32_t textStart = 0;
    for (;;) {
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            break;
        OSTX_TRY(rc);
        if (item.type != XMLItemStartTag || !Is(item, entryName))
            continue;
        const char* id = item.GetXMLAttrValue("w:id");
        const char* type = item.GetXMLAttrValue("w:type");
        if (!id || (type && (std::strcmp(type, "separator") == 0 ||
                             std::strcmp(type, "continuationSeparator") == 0)))
            continue;
        // The id and the start are copied here because the chunk outlives the item, which the next
        // NextItem call overwrites.
        const std::string entryId = id;
        const uint32_t start = item.start;
        unsigned end = 0;
        const unsigned trc = m_tokenizer.SkipElement(nullptr, &end);
        if (trc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        if (trc != kXMLOk)
            return trc == kXMLOutOfMemory ? kErrXmlDomainNoMemory : ResultCode(trc);
        if (start > textStart)
            chunks.push_back({std::string(), false, textStart, start - textStart});
        chunks.push_back({entryId, true, start, end - start});
        textStart = end;
    }
    // The tokenizer has read the whole part: its last offset is the part's size.
    const uint32_t size = item.end;
    if (size > textStart)
        chunks.push_back({std::string(), false, textStart, size - textStart});

    // Entries take the order of the ids; text between entries keeps its place.
    std::vector<size_t> entrySlots;
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].entry)
            entrySlots.push_back(i);
    size_t placed = 0;
    bool exchanged = false;
    for (const std::string& id : *ids) {
        if (placed >= entrySlots.size())
            break;
        // The search begins at the first unplaced slot. With entries A, B, C and ids C, A, the
        // first exchange gives C, B, A and the second C, A, B. An id without an entry uses up no
        // slot.
        for (size_t k = placed; k < entrySlots.size(); ++k) {
            if (chunks[entrySlots[k]].id != id)
                continue;
            if (k != placed) {
                std::swap(chunks[entrySlots[k]], chunks[entrySlots[placed]]);
                exchanged = true;
            }
            ++placed;
            break;
        }
    }
    if (!exchanged)
        return kResultOk;
    // Copy the chunks in their new order after the old bytes, then drop the old bytes. The
    // copy is not tracked: the order is the working copy's from the start.
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(size)));
    OSTX_TRY(m_streamBuffer->ShiftData(int(size)));
    uint32_t written = 0;
    for (const Chunk& c : chunks) {
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(c.offset)));
        // The first argument is the distance from the source to the end of the new copy. With a
        // size of 112 and 50 bytes written, a chunk at offset 70 moves by 112 + 50 - 70 = 92 and
        // lands at 162.
        OSTX_TRY(m_streamBuffer->CopyData(int(size + written - c.offset), c.length));
        written += c.length;
    }
    // The chunks add up to exactly the old size, so removing that many bytes from the front leaves
    // only the reordered copy.
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    return m_streamBuffer->RemoveData(size);
}
