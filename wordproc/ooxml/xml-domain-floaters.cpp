// Floaters: the range markers of a story (bookmark, comment-range, move-range, permission and
// custom-XML-range starts and ends) that sit between characters. Edits of the XML collect the
// floaters next to the edited text and write them back where they keep their meaning; the
// bookmark operations write and find bookmark markers themselves. Every byte change goes
// through the part's tracked insertion and removal, so it is undone with the edit.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/xml-generator.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream-buffer.h"

namespace {

// One row holds both element names of a marker, so a start and its end share one kind number and
// IsPartner can match them by that number together with their id.
struct FloaterNames {
    const char* start;
    const char* end;
};

// Kind k is row k - 1.
constexpr FloaterNames kFloaterNames[] = {
    {"w:bookmarkStart", "w:bookmarkEnd"},
    {"w:commentRangeStart", "w:commentRangeEnd"},
    {"w:moveFromRangeStart", "w:moveFromRangeEnd"},
    {"w:moveToRangeStart", "w:moveToRangeEnd"},
    {"w:permStart", "w:permEnd"},
    {"w:customXmlDeleteRangeStart", "w:customXmlDeleteRangeEnd"},
    {"w:customXmlInsRangeStart", "w:customXmlInsRangeEnd"},
    {"w:customXmlMoveFromRangeStart", "w:customXmlMoveFromRangeEnd"},
    {"w:customXmlMoveToRangeStart", "w:customXmlMoveToRangeEnd"},
};
// Row 0 of the table, as a kind number. Moving the bookmark row changes this value, and then the
// bookmark lookups and the placing after an insertion would act on another marker.
constexpr uint32_t kBookmarkKind = 1;

/// The floater kind of an element name (0 for none) and whether it is a start.
uint32_t FloaterKind(const char* name, bool* start) {
    // The answer is the row number plus one, which leaves 0 free for names that are no floater. In
    // that case start is not written, so a caller gives it a value first.
    for (uint32_t k = 0; k < std::size(kFloaterNames); ++k) {
        if (std::strcmp(name, kFloaterNames[k].start) == 0) {
            *start = true;
            return k + 1;
        }
        if (std::strcmp(name, kFloaterNames[k].end) == 0) {
            *start = false;
            return k + 1;
        }
    }
    return 0;
}

// The generator reports its own codes: 1 becomes the model's out-of-memory error, and other codes
// except 0 pass through with their number unchanged.
ResultCode GeneratorCode(unsigned rc) {
    if (rc == 0)
        return kResultOk;
    return rc == 1 ? kErrModelNoMemory : ResultCode(rc);
}

/// Appends the UTF-8 form of one code point.
void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        // U+00E9 takes this branch: 0xE9 >> 6 is 3, which gives 0xC3, and the low six bits 0x29
        // give 0xA9.
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC gives 0xE2, 0x82, 0xAC: four bits in the first byte, then six in each of the two
        // that follow.
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        // U+1F600 gives 0xF0, 0x9F, 0x98, 0x80. Such code points reach this function from
        // PlainValue, which joins the two surrogates first.
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

/// An attribute value as written (entity and character references) in plain UTF-8, so that a
/// name given by the user compares with the name in the XML however that was escaped.
std::string PlainValue(const char* raw) {
    std::string out;
    const size_t length = std::strlen(raw);
    // The index moves by one for a plain byte and by the length of the reference otherwise, so the
    // loop has no step of its own. Bytes of UTF-8 sequences are copied one at a time and stay as
    // they are.
    for (size_t i = 0; i < length;) {
        if (raw[i] != '&') {
            out.push_back(raw[i++]);
            continue;
        }
        uint16_t units[2] = {};
        unsigned count = 1;
        i += ResolveEntity(raw + i, unsigned(length - i), units, &count);
        // Two units are a surrogate pair and have to be joined before encoding. For 0xD83D and
        // 0xDE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Encoding the halves one by
        // one would give six bytes that match no name typed by a user.
        if (count == 2)
            AppendUtf8(0x10000 + ((uint32_t(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00), &out);
        else
            AppendUtf8(units[0], &out);
    }
    return out;
}

// A marker written as a start tag followed by an end tag does not match here, the same rule that
// ScanForFloaters follows.
bool IsEmptyElement(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEmptyTag && std::strcmp(item.name, name) == 0;
}

// The kind has to agree as well as the id, because bookmark 3 and comment range 3 are unrelated.
// Ids are compared as text, so "3" and "03" are different.
bool IsPartner(const DXmlFloaterElement& a, const DXmlFloaterElement& b) {
    return a.kind == b.kind && a.start != b.start && a.id == b.id;
}

} // namespace

// ---- Whether the part holds floaters at all ----

bool DXmlDomainPart::MarkupScanHolds() const {
    // The stamp is the change count plus one, so 0 can stand for "not scanned" even while the
    // count is 0. A change of the stream moves the count on, and the stamp then no longer fits.
    return m_streamBuffer && m_markupStamp == m_streamBuffer->GetChangeCount() + 1;
}

// Carries the last scan over a change of the stream without reading the bytes again. That is right
// only when the scan held before the change and the change brought in no floater or smart tag;
// with held false the old stamp stays and the next LacksMarkup scans anew.
void DXmlDomainPart::KeepMarkupScan(bool held) {
    if (held && m_streamBuffer)
        m_markupStamp = m_streamBuffer->GetChangeCount() + 1;
}

// The answers are one-sided: true means that no such name occurs in the bytes, false means only
// that one may. A name that merely appears in the text gives false too, which costs the caller a
// search but loses no marker.
ResultCode DXmlDomainPart::LacksMarkup(bool* noFloaters, bool* noSmartTags) {
    *noFloaters = false;
    *noSmartTags = false;
    if (!m_streamBuffer)
        return kResultOk;
    if (!MarkupScanHolds()) {
        // Cleared before the first read, so that a scan that fails half way leaves no stamp behind
        // which would vouch for old answers.
        m_markupStamp = 0;
        const unsigned length = m_streamBuffer->GetLength();
        // A part of unknown length or above the limit is not scanned. Both answers stay false and
        // the callers do their full search.
        if (length == DStreamBuffer::kToStreamEnd || length > kMarkupScanLimit)
            return kResultOk;
        // Every floater name ends in one of these; a zero byte (a part not in UTF-8) counts as
        // holding everything.
        static constexpr std::string_view kFloaterNames[] = {
            "bookmarkStart", "bookmarkEnd", "RangeStart", "RangeEnd", "permStart", "permEnd"};
        static constexpr std::string_view kSmartTagName = "smartTag";
        // The length is given because a view made from the literal alone would stop at the zero
        // and be empty, and an empty view is found in any text.
        static constexpr std::string_view kZero{"\0", 1};
        constexpr unsigned kChunk = 16384;
        constexpr unsigned kOverlap = 32; // longer than every name, so none is missed at a seam
        bool floaters = false;
        bool smartTags = false;
        // Room for one full chunk behind the bytes carried over from the chunk before.
        std::string bytes(kChunk + kOverlap, '\0');
        // The scan moves the position of the stream. It is noted here and put back after the loop,
        // so that the scan does not disturb a reader of the same stream.
        const unsigned position = m_streamBuffer->GetPosition();
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
        unsigned kept = 0;
        // Stops early once both kinds have been seen, since more bytes could not change the
        // answer.
        for (unsigned at = 0; at < length && !(floaters && smartTags);) {
            const unsigned n = std::min(kChunk, length - at);
            OSTX_TRY(m_streamBuffer->ReadData(bytes.data() + kept, n));
            const std::string_view seen(bytes.data(), kept + n);
            if (seen.find(kZero) != std::string_view::npos) {
                floaters = smartTags = true;
                break;
            }
            for (std::string_view name : kFloaterNames)
                floaters = floaters || seen.find(name) != std::string_view::npos;
            smartTags = smartTags || seen.find(kSmartTagName) != std::string_view::npos;
            at += n;
            // The tail of this chunk goes to the front of the buffer and the next read lands
            // behind it. In a part of 20000 bytes the second pass reads 3616 bytes behind 32 kept
            // ones, so a name that begins at byte 16380 is whole in the second view.
            kept = std::min<unsigned>(kOverlap, unsigned(seen.size()));
            // Source and target can overlap when the last chunk is short: with 32 kept and 3 new
            // bytes the tail begins at 3 and moves to 0. Hence memmove and not memcpy.
            std::memmove(bytes.data(), seen.data() + seen.size() - kept, kept);
        }
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(position)));
        m_noFloaters = !floaters;
        m_noSmartTags = !smartTags;
        m_markupStamp = m_streamBuffer->GetChangeCount() + 1;
    }
    *noFloaters = m_noFloaters;
    *noSmartTags = m_noSmartTags;
    return kResultOk;
}

// ---- The gap before a character ----

ResultCode DXmlDomainPart::FloaterSearchRange(uint32_t cp, uint32_t* gapStart, uint32_t* gapEnd) {
    // The gap is the stretch of XML between the end of the character before cp and the start of
    // cp. Either result may be null when the caller needs one side only. The offsets hold until
    // the next change of the stream.
    if (!m_domainManager || !m_streamBuffer)
        return kErrBadArgument;
    // Positions given to this method count in the whole document, so the limits of the current
    // domain are brought to the same scale; end is one past its last character.
    uint32_t first = 0;
    m_domainManager->DomainCP2DocumentCP(0, &first);
    const uint32_t end = first + m_domainManager->GetCurrentDomainSize();
    const bool textBoxes = m_domainManager->GetCurrentDomain() == kDomainTextBoxes;
    // The text box whose first character cp is: its anchor holds the text box's XML.
    uint32_t anchorOffset = 0;
    bool firstOfTextBox = false;
    // In the text box story the character before cp may belong to another text box, whose XML lies
    // elsewhere in the part. For the first character of a text box the gap therefore begins at the
    // anchor of that box.
    if (textBoxes && m_textBoxTexts && m_textBoxAnchors && cp >= first && cp < end) {
        unsigned index = 0;
        unsigned s = 0;
        unsigned e = 0;
        // The text ranges count from the start of the domain, hence cp - first. The index of the
        // range is also the index of the anchor, so it is checked against the number of anchors
        // before use.
        if (m_textBoxTexts->GetRangeIndex(cp - first, &index) == kResultOk &&
            m_textBoxTexts->GetRangeByIndex(index, &s, &e, nullptr) == kResultOk &&
            s == cp - first && index < m_textBoxAnchors->GetCount()) {
            unsigned anchor = 0;
            OSTX_TRY(m_textBoxAnchors->GetPointByIndex(index, &anchor, nullptr));
            CharInfoCacheItem info;
            OSTX_TRY(GetCharacterInfo(anchor, &info));
            anchorOffset = info.byteOffset;
            firstOfTextBox = true;
        }
    }
    if (gapStart) {
        // Stays 0 for the first character of a story, whose gap reaches back to the beginning of
        // the part.
        uint32_t start = 0;
        if (firstOfTextBox) {
            start = anchorOffset;
        } else if (cp > first && end > first) {
            // The character before cp, or the domain's last one when cp lies beyond it.
            CharInfoCacheItem before;
            // With a domain of 0 to 10, cp 10 and cp 12 both look at character 9, and cp 4 looks
            // at character 3.
            OSTX_TRY(GetCharacterInfo(std::min(cp, end) - 1, &before));
            start = before.byteOffset + before.byteLength;
        }
        *gapStart = start;
    }
    if (gapEnd) {
        // With no character at cp the gap runs to the end of the last anchor in the text box
        // story, and to the end of the part in the others.
        uint32_t stop = 0;
        if (cp >= first && cp < end) {
            CharInfoCacheItem at;
            OSTX_TRY(GetCharacterInfo(cp, &at));
            stop = at.byteOffset;
        } else if (textBoxes && m_textBoxAnchors && m_textBoxAnchors->GetCount() > 0) {
            unsigned anchor = 0;
            OSTX_TRY(m_textBoxAnchors->GetPointByIndex(m_textBoxAnchors->GetCount() - 1, &anchor,
                                                       nullptr));
            CharInfoCacheItem info;
            OSTX_TRY(GetCharacterInfo(anchor, &info));
            stop = info.byteOffset + info.byteLength;
        } else {
            stop = uint32_t(m_streamBuffer->GetLength());
        }
        *gapEnd = stop;
    }
    return kResultOk;
}

// ---- Collecting floaters ----

ResultCode DXmlDomainPart::ScanForFloaters(uint32_t fromOffset, uint32_t toOffset,
                                           std::vector<DXmlFloaterElement>* floaters,
                                           bool keepPairs) {
    if (!floaters)
        return kErrBadArgument;
    // An empty or reversed range holds no markers and is not an error. Callers may pass two
    // offsets that meet.
    if (toOffset <= fromOffset)
        return kResultOk;
    // The tokenizer counts from where it is restarted, so fromOffset is added to item positions
    // wherever they are compared or stored.
    OSTX_TRY(RestartTokenizer(fromOffset));
    for (;;) {
        DXMLTokenizerItem item{};
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(rc);
        // An element that reaches past the end of the range ends the scan, so a marker is taken
        // whole or not at all.
        if (fromOffset + item.end > toOffset)
            return kResultOk;
        if (item.type != XMLItemEmptyTag)
            continue;
        bool start = false;
        const uint32_t kind = FloaterKind(item.name, &start);
        const char* id = item.GetXMLAttrValue("w:id");
        // Without an id a marker cannot be matched with its partner, so it is left out of the list
        // and stays in the XML untouched.
        if (kind == 0 || !id)
            continue;
        DXmlFloaterElement floater;
        floater.kind = kind;
        floater.start = start;
        floater.id = id;
        // The partner may come from an earlier scan into the same list. If the list holds the
        // start with id 5 and this item is the end with id 5, the start is erased and the end is
        // not added; markers whose partner lies elsewhere remain.
        if (!keepPairs) {
            const auto partner = std::find_if(
                floaters->begin(), floaters->end(),
                [&](const DXmlFloaterElement& other) { return IsPartner(floater, other); });
            if (partner != floaters->end()) {
                floaters->erase(partner);
                continue;
            }
        }
        // The list keeps two views of a marker: xml is the tag written out for putting it back,
        // offset and length are its bytes in the stream. Removals go by length and insertions by
        // xml.size().
        DXMLGenerator generator;
        OSTX_TRY(GeneratorCode(generator.Initialize(&item)));
        char* bytes = nullptr;
        unsigned size = 0;
        const unsigned generated = generator.GenerateXML(&bytes, &size);
        if (generated == 0 && bytes)
            floater.xml.assign(bytes, size);
        std::free(bytes);
        OSTX_TRY(GeneratorCode(generated));
        floater.offset = fromOffset + item.start;
        floater.length = item.end - item.start;
        floaters->push_back(std::move(floater));
    }
}

// ---- Where floaters may go ----

ResultCode DXmlDomainPart::ValidFloaterOffset(uint32_t cp, uint32_t* offset) {
    // The result 0 means that no place was found, and callers test for it. The call may split a
    // run, which changes the XML, so offsets taken before it have to be looked up again.
    if (!offset || !m_domainManager)
        return kErrBadArgument;
    *offset = 0;
    uint32_t first = 0;
    m_domainManager->DomainCP2DocumentCP(0, &first);
    const uint32_t end = first + m_domainManager->GetCurrentDomainSize();
    if (cp >= first && cp < end) {
        DXmlElementStack stack;
        OSTX_TRY(GetElementStack(cp, &stack));
        // A marker for the first character of a smart tag goes in front of the whole tag, not
        // inside it. The first such entry in stack order decides.
        for (uint32_t i = 0; i < stack.GetCount(); ++i) {
            const DXmlElement& e = stack.GetElement(i);
            if (e.kind == DXmlElement::kSmartTag && e.firstCp == cp) {
                *offset = e.startTagBegin;
                return kResultOk;
            }
        }
        CharInfoCacheItem info;
        stack.GetCharInfo(&info);
        const uint16_t ch = stack.character;
        // For characters 13 and 7 the place is where their own bytes begin, and they are tested
        // before the run so that no run is split for them.
        if (ch == 13 || ch == 7) {
            *offset = info.byteOffset;
        } else if (info.run.startTagBegin != 0) {
            // A marker cannot stand within the text of a run. If the run began at 10 and cp is 14,
            // it is split so that 14 opens a run of its own; the information is then read again,
            // as the old offsets describe the run before the split.
            if (info.run.firstCp < cp) {
                uint32_t gap = 0;
                OSTX_TRY(SplitRun(cp, &gap));
                OSTX_TRY(GetCharacterInfo(cp, &info));
            }
            *offset = info.run.startTagBegin;
        } else if (ch == 19 || ch == 21) {
            *offset = info.byteOffset;
        }
        return kResultOk;
    }
    // Reached with cp one past the last character of the domain. The place is then behind that
    // character, by the mirror image of the rules above; for an empty domain it stays 0.
    if (cp > first && cp - 1 >= first && cp - 1 < end) {
        DXmlElementStack stack;
        OSTX_TRY(GetElementStack(cp - 1, &stack));
        CharInfoCacheItem info;
        stack.GetCharInfo(&info);
        const uint16_t ch = stack.character;
        if (ch == 13 || ch == 7) {
            *offset = info.byteOffset + info.byteLength;
        } else if (info.run.startTagBegin != 0) {
            if (info.run.endCp > cp) {
                uint32_t gap = 0;
                OSTX_TRY(SplitRun(cp, &gap));
                OSTX_TRY(GetCharacterInfo(cp - 1, &info));
            }
            *offset = info.run.endTagEnd;
        } else if (ch == 19 || ch == 21) {
            *offset = info.byteOffset + info.byteLength;
        }
    }
    return kResultOk;
}

// ---- Around deletions and insertions ----

ResultCode DXmlDomainPart::HandleFloatersBeforeDelete(uint32_t firstCp, uint32_t endCp,
                                                      std::vector<DXmlFloaterElement>* floaters) {
    // Has to run while the text is still there, since the bounds come from its characters. The
    // list ends up with the markers that outlive the deletion, for HandleFloatersAfterDelete to
    // write back.
    if (!floaters || !m_domainManager)
        return kErrBadArgument;
    if (endCp <= firstCp)
        return kResultOk;
    bool noFloaters = false;
    bool noSmartTags = false;
    OSTX_TRY(LacksMarkup(&noFloaters, &noSmartTags));
    if (noFloaters)
        return kResultOk;
    uint32_t domainFirst = 0;
    m_domainManager->DomainCP2DocumentCP(0, &domainFirst);
    bool keep = firstCp != domainFirst;
    // The first character of a text box counts as a start as well, because the text before it
    // belongs to another box.
    if (keep && m_domainManager->GetCurrentDomain() == kDomainTextBoxes && m_textBoxTexts) {
        unsigned index = 0;
        unsigned s = 0;
        if (m_textBoxTexts->GetRangeIndex(firstCp - domainFirst, &index) == kResultOk &&
            m_textBoxTexts->GetRangeByIndex(index, &s, nullptr, nullptr) == kResultOk &&
            s == firstCp - domainFirst)
            keep = false;
    }
    uint32_t a = 0;
    uint32_t z = 0;
    // Four offsets cut the XML in three: a to b is the gap before the text, b to c the text
    // itself, c to z the gap after it.
    OSTX_TRY(FloaterSearchRange(firstCp, &a, nullptr));
    OSTX_TRY(FloaterSearchRange(endCp, nullptr, &z));
    CharInfoCacheItem info;
    OSTX_TRY(GetCharacterInfo(firstCp, &info));
    const uint32_t b = info.byteOffset;
    OSTX_TRY(GetCharacterInfo(endCp - 1, &info));
    const uint32_t c = info.byteOffset + info.byteLength;
    // The gap before the text: at the start of a domain nothing precedes the text, so a pair
    // there goes with it.
    OSTX_TRY(ScanForFloaters(a, b, floaters, keep));
    // Inside the text: a range whose both ends are gone goes.
    OSTX_TRY(ScanForFloaters(b, c, floaters, false));
    // The gap after it: an end whose start is already listed (before or inside the text)
    // closes a range that the removal empties. A pair lying wholly after the text (a collapsed
    // bookmark right after it) is not emptied by the removal and stays.
    std::vector<DXmlFloaterElement> after;
    OSTX_TRY(ScanForFloaters(c, z, &after, true));
    // Partners are sought only among markers from the first two scans. Without this limit the end
    // of a collapsed bookmark after the text would find its own start, added a moment before, and
    // both would be lost.
    size_t listed = floaters->size();
    for (DXmlFloaterElement& floater : after) {
        // Worked out anew in each pass, because adding to or erasing from the vector invalidates
        // iterators.
        const auto end = floaters->begin() + std::ptrdiff_t(listed);
        const auto partner =
            std::find_if(floaters->begin(), end, [&](const DXmlFloaterElement& other) {
                return IsPartner(floater, other);
            });
        if (partner != end) {
            floaters->erase(partner);
            // The erased entry was one of those counted, so the limit moves down with it and still
            // separates old entries from new.
            --listed;
        } else {
            floaters->push_back(std::move(floater));
        }
    }
    return kResultOk;
}

ResultCode DXmlDomainPart::HandleFloatersAfterDelete(uint32_t cp,
                                                     std::vector<DXmlFloaterElement>* floaters) {
    if (!floaters || !m_domainManager || !m_streamBuffer)
        return kErrBadArgument;
    bool noFloaters = false;
    bool noSmartTags = false;
    OSTX_TRY(LacksMarkup(&noFloaters, &noSmartTags));
    // A non-empty list has to be written back even when the deletion took the last marker out of
    // the part.
    if (noFloaters && floaters->empty())
        return kResultOk;
    uint32_t first = 0;
    m_domainManager->DomainCP2DocumentCP(0, &first);
    const uint32_t end = first + m_domainManager->GetCurrentDomainSize();
    const bool around = (cp >= first && cp < end) || (cp > first && cp - 1 < end);
    std::vector<DXmlFloaterElement> present;
    if (around) {
        uint32_t a = 0;
        uint32_t z = 0;
        // What stands in the gap now was also collected before the deletion. It is removed and the
        // whole list written instead, so that no marker appears twice and pairs emptied by the
        // deletion disappear.
        OSTX_TRY(FloaterSearchRange(cp, &a, &z));
        OSTX_TRY(ScanForFloaters(a, z, &present, true));
    } else {
        // Nothing of the story is left: its markers go. Only a part that holds this story
        // alone is swept whole; the body part also holds the main text and the text boxes,
        // whose markers are not this story's.
        floaters->clear();
        const DomainType domain = m_domainManager->GetCurrentDomain();
        if (domain != kDomainMain && domain != kDomainTextBoxes && domain != kDomainHeaders &&
            domain != kDomainHeaderTextBoxes)
            OSTX_TRY(ScanForFloaters(0, uint32_t(m_streamBuffer->GetLength()), &present, true));
    }
    // Taken out from the last to the first, so that the offsets of those still to go remain right.
    for (size_t i = present.size(); i-- > 0;)
        OSTX_TRY(RemoveAndTrack(kNoCp, present[i].offset, present[i].length));
    if (floaters->empty())
        return kResultOk;
    uint32_t offset = 0;
    // Looked up after the removals, since these move the bytes behind them.
    OSTX_TRY(ValidFloaterOffset(cp, &offset));
    if (offset == 0)
        return kResultOk;
    for (const DXmlFloaterElement& floater : *floaters) {
        OSTX_TRY(InsertAndTrack(kNoCp, offset, floater.xml.data(), uint32_t(floater.xml.size())));
        // Each marker goes in behind the one before it, which keeps the order of the list.
        offset += uint32_t(floater.xml.size());
    }
    return kResultOk;
}

// Called with the new text already in place; cp is its first character. Markers that stood where
// the text went in are sorted to its two sides.
ResultCode DXmlDomainPart::HandleFloatersAfterInsert(uint32_t cp, uint32_t count) {
    bool noFloaters = false;
    bool noSmartTags = false;
    OSTX_TRY(LacksMarkup(&noFloaters, &noSmartTags));
    if (noFloaters)
        return kResultOk;
    uint32_t from = 0;
    OSTX_TRY(FloaterSearchRange(cp, &from, nullptr));
    uint32_t to = 0;
    OSTX_TRY(FloaterSearchRange(cp + count, nullptr, &to));
    std::vector<DXmlFloaterElement> floaters;
    OSTX_TRY(ScanForFloaters(from, to, &floaters, true));
    if (floaters.empty())
        return kResultOk;
    // The places before and after the new text are found first: when either is missing the
    // markers stay where they are rather than being taken out with nowhere to go. Finding
    // them may split runs, so the markers are looked up again afterwards.
    uint32_t before = 0;
    OSTX_TRY(ValidFloaterOffset(cp, &before));
    uint32_t after = 0;
    OSTX_TRY(ValidFloaterOffset(cp + count, &after));
    // With before at or behind after there is no stretch of text between the two places, so
    // nothing is moved.
    if (before == 0 || after == 0 || before >= after)
        return kResultOk;
    OSTX_TRY(FloaterSearchRange(cp, &from, nullptr));
    OSTX_TRY(FloaterSearchRange(cp + count, nullptr, &to));
    floaters.clear();
    OSTX_TRY(ScanForFloaters(from, to, &floaters, true));
    // Each removal pulls the two places back when the marker lay ahead of them. With before 100,
    // after 180 and a marker of 30 bytes at 60, they become 70 and 150.
    for (size_t i = floaters.size(); i-- > 0;) {
        const DXmlFloaterElement& floater = floaters[i];
        OSTX_TRY(RemoveAndTrack(kNoCp, floater.offset, floater.length));
        if (floater.offset < before)
            before -= floater.length;
        if (floater.offset < after)
            after -= floater.length;
    }
    // Written from the last to the first, each at the front of its place, so that they keep
    // their order. A range start other than a bookmark's whose end is elsewhere goes after the
    // new text: typing at the start of a comment or a move does not enter it. Everything else
    // stays before the new text, which moves the place after it on.
    for (size_t i = floaters.size(); i-- > 0;) {
        const DXmlFloaterElement& floater = floaters[i];
        // A range whose start and end are both in the list is kept together on the front side.
        // Moving its start alone would put it behind its own end.
        bool paired = false;
        for (const DXmlFloaterElement& other : floaters)
            paired = paired || IsPartner(floater, other);
        const uint32_t length = uint32_t(floater.xml.size());
        if (floater.start && floater.kind != kBookmarkKind && !paired) {
            OSTX_TRY(InsertAndTrack(kNoCp, after, floater.xml.data(), length));
        } else {
            // For markers A and B that both stay in front, B is written first and A then at the
            // same offset, which gives A B. The later place moves on by the same length; a marker
            // written there does not move the earlier one.
            OSTX_TRY(InsertAndTrack(kNoCp, before, floater.xml.data(), length));
            after += length;
        }
    }
    return kResultOk;
}

// ---- Bookmarks ----

ResultCode DXmlDomainPart::FindBookmarkFloaters(uint32_t firstCp, uint32_t endCp, const char* name,
                                                uint32_t* startOffset, uint32_t* startLength,
                                                uint32_t* endOffset, uint32_t* endLength) {
    // Results that are not found are left as they were. Callers set the lengths to 0 beforehand
    // and take 0 as "not there".
    if (!name)
        return kErrBadArgument;
    uint32_t a = 0;
    uint32_t z = 0;
    OSTX_TRY(FloaterSearchRange(firstCp, &a, &z));
    std::vector<DXmlFloaterElement> found;
    OSTX_TRY(ScanForFloaters(a, z, &found, true));
    std::string id;
    bool haveStart = false;
    for (const DXmlFloaterElement& floater : found) {
        if (floater.kind != kBookmarkKind || !floater.start)
            continue;
        // The name as written: the generator copied the attributes byte for byte.
        OSTX_TRY(RestartTokenizer(floater.offset));
        DXMLTokenizerItem item{};
        OSTX_TRY(NextItem(&item));
        const char* written = item.GetXMLAttrValue("w:name");
        // Both sides are plain UTF-8 here: a written "A&amp;B" equals the name "A&B".
        if (!written || PlainValue(written) != name)
            continue;
        if (startOffset)
            *startOffset = floater.offset;
        if (startLength)
            *startLength = floater.length;
        id = floater.id;
        haveStart = true;
        break;
    }
    if (!haveStart)
        return kResultOk;
    // The end marker is known by its id, not by name, so the id of the start found above selects
    // it in the gap before endCp.
    found.clear();
    OSTX_TRY(FloaterSearchRange(endCp, &a, &z));
    OSTX_TRY(ScanForFloaters(a, z, &found, true));
    for (const DXmlFloaterElement& floater : found) {
        if (floater.kind == kBookmarkKind && !floater.start && floater.id == id) {
            if (endOffset)
                *endOffset = floater.offset;
            if (endLength)
                *endLength = floater.length;
            break;
        }
    }
    return kResultOk;
}

ResultCode DXmlDomainPart::AddBookmark(uint32_t firstCp, uint32_t endCp, const char* name,
                                       const char* id) {
    if (!name || !id)
        return kErrBadArgument;
    DXMLGenerator start;
    OSTX_TRY(GeneratorCode(start.Initialize("w:bookmarkStart", 15, XMLItemEmptyTag)));
    OSTX_TRY(
        GeneratorCode(start.AddOrUpdateAttributeText("w:id", 4, id, unsigned(std::strlen(id)))));
    OSTX_TRY(GeneratorCode(
        start.AddOrUpdateAttributeText("w:name", 6, name, unsigned(std::strlen(name)))));
    DXMLGenerator finish;
    OSTX_TRY(GeneratorCode(finish.Initialize("w:bookmarkEnd", 13, XMLItemEmptyTag)));
    OSTX_TRY(
        GeneratorCode(finish.AddOrUpdateAttributeText("w:id", 4, id, unsigned(std::strlen(id)))));
    std::string startXml;
    std::string endXml;
    // Both tags are generated before the first insertion, so that a failure in the generator
    // leaves the part unchanged.
    for (auto [generator, out] : {std::pair{&start, &startXml}, std::pair{&finish, &endXml}}) {
        char* bytes = nullptr;
        unsigned size = 0;
        const unsigned rc = generator->GenerateXML(&bytes, &size);
        if (rc == 0 && bytes)
            out->assign(bytes, size);
        std::free(bytes);
        OSTX_TRY(GeneratorCode(rc));
    }
    uint32_t startOffset = 0;
    OSTX_TRY(ValidFloaterOffset(firstCp, &startOffset));
    if (startOffset == 0)
        return kResultOk;
    OSTX_TRY(InsertAndTrack(kNoCp, startOffset, startXml.data(), uint32_t(startXml.size())));
    // For an empty bookmark the end goes directly behind the start. Otherwise its place is looked
    // up after the start has been written, so the offset already includes that insertion.
    uint32_t endOffset = startOffset + uint32_t(startXml.size());
    if (endCp != firstCp)
        OSTX_TRY(ValidFloaterOffset(endCp, &endOffset));
    if (endOffset == 0)
        return kResultOk;
    return InsertAndTrack(kNoCp, endOffset, endXml.data(), uint32_t(endXml.size()));
}

ResultCode DXmlDomainPart::DeleteBookmark(uint32_t firstCp, uint32_t endCp, const char* name) {
    uint32_t startOffset = 0;
    uint32_t startLength = 0;
    uint32_t endOffset = 0;
    uint32_t endLength = 0;
    OSTX_TRY(FindBookmarkFloaters(firstCp, endCp, name, &startOffset, &startLength, &endOffset,
                                  &endLength));
    // Both markers have to be found, or nothing is removed, so that no lone start or end is left
    // behind.
    if (startLength == 0 || endLength == 0)
        return kResultOk;
    // The marker further back goes first, which leaves the offset of the other one valid. The
    // branch below does the same when the end stands before the start.
    if (endOffset > startOffset) {
        OSTX_TRY(RemoveAndTrack(kNoCp, endOffset, endLength));
        return RemoveAndTrack(kNoCp, startOffset, startLength);
    }
    OSTX_TRY(RemoveAndTrack(kNoCp, startOffset, startLength));
    return RemoveAndTrack(kNoCp, endOffset, endLength);
}

ResultCode DXmlDomainPart::RenameBookmark(uint32_t firstCp, uint32_t endCp, const char* oldName,
                                          const char* newName) {
    if (!newName)
        return kErrBadArgument;
    uint32_t offset = 0;
    uint32_t length = 0;
    OSTX_TRY(FindBookmarkFloaters(firstCp, endCp, oldName, &offset, &length, nullptr, nullptr));
    if (length == 0)
        return kResultOk;
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    DXMLGenerator generator;
    // Built from the existing tag, so the id and other attributes are kept and the end marker
    // still belongs to it.
    OSTX_TRY(GeneratorCode(generator.Initialize(&item)));
    // A user's name: escaped as attribute text.
    OSTX_TRY(GeneratorCode(
        generator.AddOrUpdateAttributeText("w:name", 6, newName, unsigned(std::strlen(newName)))));
    char* bytes = nullptr;
    unsigned size = 0;
    const unsigned rc = generator.GenerateXML(&bytes, &size);
    std::string xml;
    if (rc == 0 && bytes)
        xml.assign(bytes, size);
    std::free(bytes);
    OSTX_TRY(GeneratorCode(rc));
    // The new tag goes in before the old one, which is pushed back by its length; the removal that
    // follows therefore starts at offset plus that length.
    OSTX_TRY(InsertAndTrack(kNoCp, offset, xml.data(), uint32_t(xml.size())));
    return RemoveAndTrack(kNoCp, offset + uint32_t(xml.size()), length);
}

ResultCode DXmlDomainPart::GetBookmarkID(uint32_t cp, const char* name, std::string* id) {
    if (!name || !id)
        return kErrBadArgument;
    uint32_t a = 0;
    uint32_t z = 0;
    OSTX_TRY(FloaterSearchRange(cp, &a, &z));
    // With an empty gap there is no bookmark to find. As with a name that does not occur, the id
    // stays untouched and the result is kResultOk.
    if (z <= a)
        return kResultOk;
    OSTX_TRY(RestartTokenizer(a));
    for (;;) {
        DXMLTokenizerItem item{};
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(rc);
        // Item positions count from a, where the tokenizer was restarted. A tag that passes the
        // end of the gap belongs to the XML of the next character.
        if (a + item.end > z)
            return kResultOk;
        if (!IsEmptyElement(item, "w:bookmarkStart"))
            continue;
        const char* written = item.GetXMLAttrValue("w:name");
        const char* value = item.GetXMLAttrValue("w:id");
        if (written && value && PlainValue(written) == name) {
            *id = value;
            return kResultOk;
        }
    }
}
