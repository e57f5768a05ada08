/*
 * Reads and edits the main presentation part and the view properties part directly in their XML
 * bytes. A parse walks the XML once, copies the slide and master entries into lists, and notes the
 * byte offsets at which the slide list, default text style and custom shows start; later calls
 * tokenize again from those offsets. An edit finds its byte range first, changes the stream, then
 * brings lists and offsets back in step, either by shifting them or by parsing again. Slides are
 * known by position, id, relationship id or part path, and the part path is what links a slide to
 * the custom shows and the outline view. A slide must leave the outline view before it leaves the
 * presentation, because the view part looks its path up there.
 */
#include "slides/ooxml/xml-presentation-part.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/xml-generator.h"
#include "core/xml-references.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace presentation_part_imp {

constexpr const char kRelTypes[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The base ends in a slash, so `last` is only the final word of the type, such as "slide" or
// "notesMaster".
std::string RelType(const char* last) {
    return std::string(kRelTypes) + last;
}

// Matches one exact item type; use IsTag for elements that may come either empty or with children.
bool Is(const DXMLTokenizerItem& item, DXMLTokenizerItemType type, const char* name) {
    return item.type == type && std::strcmp(item.name, name) == 0;
}

// List entries pass through here because p:sldId is valid both as an empty tag and as a start tag
// with an extension list inside.
bool IsTag(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           std::strcmp(item.name, name) == 0;
}

/// Whether a tag's name is an XML name (ECMA-376 parts use ASCII names; bytes above 0x7F are
/// let through as parts of other letters). The tokenizer takes a tag up to the next space or
/// bracket, so a damaged part ("<p:sldIdLst<p:sldId ...") shows as a name no XML allows.
bool IsXmlName(const char* name) {
    // The colon counts as a letter, so a prefixed name such as p:sldId passes as one name. Digits,
    // '-' and '.' are accepted only after the first character: "a2" passes, "2a" does not.
    const auto letter = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    };
    if (!name || !letter(static_cast<unsigned char>(*name)))
        return false;
    const char* p = name + 1;
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
            break;
    }
    // An end tag may close with white space ("</p:sldIdLst >").
    for (; *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'; ++p) {
    }
    // Only a name used up to its terminator passes. In "p:sldIdLst<p:sldId" the loop stops at '<',
    // which is neither a name character nor white space, so the result is false.
    return *p == 0;
}

/// A tag whose name is not an XML name: the part is not well-formed.
ResultCode CheckedName(const DXMLTokenizerItem& item) {
    // Text, comments and other items carry no element name to judge, so they pass unchecked.
    const bool tag = item.type == XMLItemStartTag || item.type == XMLItemEmptyTag ||
                     item.type == XMLItemEndTag;
    return tag && !IsXmlName(item.name) ? kErrPptxMalformedXml : kResultOk;
}

/// A tokenizer code as a result: the part ending inside an element is malformed XML.
ResultCode Tokenized(unsigned code) {
    // Meant for SkipElement, which runs while an element is open; there the end of input means a
    // missing end tag and not a normal finish.
    return code == kXMLEndOfInput ? kErrPptxMalformedXml : XmlTokenizerResult(code);
}

/// A malloc'd string freed when the holder goes.
struct Owned {
    char* text = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { std::free(text); }
};

/// The attribute's value with its references decoded (malloc'd), or null when absent.
ResultCode DecodedAttr(const DXMLTokenizerItem& item, const char* name, char** out) {
    *out = nullptr;
    // An absent attribute is a success with `*out` null, so callers that need the value test for
    // null, and usually for an empty string too, themselves.
    const char* raw = item.GetXMLAttrValue(name);
    if (!raw)
        return kResultOk;
    const ResultCode rc = DecodeXmlAttributeValue(raw, std::strlen(raw), out);
    return rc == kErrNoMemory ? kErrPptxNoMemory : rc;
}

/// `text` as an attribute value written between double quotation marks.
std::string Escaped(const char* text) {
    const size_t length = std::strlen(text);
    // XmlEscape runs twice: the first call has no output buffer and yields the escaped length, the
    // second fills a string of exactly that size. Both calls need the same mode, or the length
    // would not fit the text.
    std::string out(XmlEscape(text, length, XmlEscapeMode::kAttribute, nullptr), '\0');
    XmlEscape(text, length, XmlEscapeMode::kAttribute, out.data());
    return out;
}

} // namespace presentation_part_imp

DXmlPresentationPart::~DXmlPresentationPart() {
    FreeLists();
}

// The lists own their relId strings, although the entries are plain structs that copy the pointer
// without copying the text. Clearing the vectors and nulling the notes master id right after the
// frees lets this run before each parse and again in the destructor without freeing twice.
void DXmlPresentationPart::FreeLists() {
    for (XmlSldLstEntry& e : m_slides)
        std::free(e.relId);
    for (XmlSldLstEntry& e : m_masters)
        std::free(e.relId);
    m_slides.clear();
    m_masters.clear();
    std::free(m_notesMasterRelId);
    m_notesMasterRelId = nullptr;
    m_notesMasterPresent = false;
}

// The base load comes first because ParsePresentation needs the stream buffer. Afterwards the
// state's next slide id is set above the highest id in use: ids 256, 260 and 258 give 261, and an
// empty list gives 256. While the state is recovering or resuming, its own counter is left alone.
ResultCode DXmlPresentationPart::Load(XmlDataLoadParams* params,
                                      DXmlRelationshipPart* relationships, DXmlFontTable* fonts,
                                      DXmlPicTable* pictures, DPowerPointState* state) {
    m_relationships = relationships;
    m_state = state;
    OSTX_TRY(DXmlCommonPart::Load(params, fonts, pictures));
    OSTX_TRY(ParsePresentation());
    if (!m_state || m_state->GetState() == kPptStateRecovering ||
        m_state->GetState() == kPptStateResuming)
        return kResultOk;
    uint32_t next = 256;
    for (const XmlSldLstEntry& e : m_slides)
        next = std::max(next, e.id + 1); // ids are below 2^31: no wrap
    return m_state->SetNextSlideId(next);
}

// Restarts the tokenizer at `offset`. Item positions then count from that offset and not from the
// start of the part, which is why callers keep it as `base` and add it to item.start and item.end.
ResultCode DXmlPresentationPart::StartAt(unsigned offset) {
    if (!m_streamBuffer)
        return kErrNotInitialised;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    return XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get()));
}

// Use this only inside an open element, where running out of input is malformed XML. The search
// for the root in ParsePresentation calls ParseItem itself, because there the same code means that
// the root is missing.
ResultCode DXmlPresentationPart::Next(DXMLTokenizerItem* item) {
    const unsigned rc = m_tokenizer.ParseItem(item);
    if (rc == kXMLEndOfInput)
        return kErrPptxMalformedXml;
    OSTX_TRY(XmlTokenizerResult(rc));
    return presentation_part_imp::CheckedName(*item);
}

// Rebuilds everything derived from the bytes, so it can run at any time after an edit, an undo or
// a redo. An offset of 0 marks a slide, master or notes master list that was not met; the text
// style and custom shows use kXmlNotGiven for that. On failure the lists hold whatever was read up
// to that point.
ResultCode DXmlPresentationPart::ParsePresentation() {
    using presentation_part_imp::Is;
    FreeLists();
    m_slideListOffset = m_masterListOffset = m_masterListEnd = m_notesMasterListOffset = 0;
    m_defaultTextStyleOffset = m_customShowListOffset = kXmlNotGiven;
    m_nextMasterId = kFirstGeneratedMasterId;
    // Cached styles were read from the earlier bytes, so they are dropped and read again when next
    // asked for.
    for (StyleLevel& level : m_defaultStyle)
        level = StyleLevel{};
    if (!m_streamBuffer)
        return kErrPptxMissingElement;
    OSTX_TRY(StartAt(0));
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrPptxMissingElement;
        OSTX_TRY(XmlTokenizerResult(rc));
        OSTX_TRY(presentation_part_imp::CheckedName(item));
        if (Is(item, XMLItemStartTag, "p:presentation"))
            break;
    }
    for (;;) {
        OSTX_TRY(Next(&item));
        if (Is(item, XMLItemEndTag, "p:presentation"))
            return kResultOk;
        if (item.type == XMLItemEmptyTag) {
            if (std::strcmp(item.name, "p:sldSz") == 0) {
                // Converts EMU to 576 units per inch: the divisor is 1587.5, written as times 10
                // over 15875 to stay in integers. A cx of 9144000 gives 5760 and a cy of 6858000
                // gives 4320. The 64-bit product keeps values above 429496729 from wrapping before
                // the division; the fraction is cut off.
                m_slideWidth = uint32_t(uint64_t(atoui(item.GetXMLAttrValue("cx"))) * 10 / 15875);
                m_slideHeight = uint32_t(uint64_t(atoui(item.GetXMLAttrValue("cy"))) * 10 / 15875);
            } else if (std::strcmp(item.name, "p:sldIdLst") == 0) {
                // An empty list: AddSlideEntry opens it.
                m_slideListOffset = item.start;
            } else if (std::strcmp(item.name, "p:sldMasterIdLst") == 0) {
                m_masterListOffset = item.start;
                m_masterListEnd = item.end;
            }
            // An empty p:custShowLst or p:defaultTextStyle holds nothing to read or edit.
            continue;
        }
        if (item.type != XMLItemStartTag)
            continue;
        if (std::strcmp(item.name, "p:sldMasterIdLst") == 0) {
            m_masterListOffset = item.start;
            OSTX_TRY(ReadMasterList(&item, 0));
        } else if (std::strcmp(item.name, "p:sldIdLst") == 0) {
            m_slideListOffset = item.start;
            OSTX_TRY(ReadSlideList(&item));
        } else if (std::strcmp(item.name, "p:notesMasterIdLst") == 0) {
            m_notesMasterListOffset = item.start;
            OSTX_TRY(ReadNotesMaster(&item));
        } else {
            // Only the position is kept for these two; their content is read on demand by
            // GetDefaultStyle, GetCustomShowCount and RemoveFromCustomShows.
            if (std::strcmp(item.name, "p:defaultTextStyle") == 0)
                m_defaultTextStyleOffset = item.start;
            else if (std::strcmp(item.name, "p:custShowLst") == 0)
                m_customShowListOffset = item.start;
            // Nothing inside another child is read: pass it over whole, which also bounds the
            // depth that nested unknown elements can reach.
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
        }
    }
}

// Expects the tokenizer just behind the start tag of p:sldIdLst and leaves it behind the end tag.
// One bad entry fails the whole parse, since dropping it would make the positions in m_slides
// differ from those in the XML, and the editing methods count both in step.
ResultCode DXmlPresentationPart::ReadSlideList(DXMLTokenizerItem* item) {
    using presentation_part_imp::DecodedAttr;
    using presentation_part_imp::Is;
    using presentation_part_imp::IsTag;
    for (;;) {
        OSTX_TRY(Next(item));
        if (Is(*item, XMLItemEndTag, "p:sldIdLst"))
            return kResultOk;
        if (IsTag(*item, "p:sldId")) {
            const char* idText = item->GetXMLAttrValue("id");
            // ECMA-376 ST_SlideId: 256 to 2^31 - 1.
            const uint32_t id = atoui(idText);
            // The signed comparison checks both ends of the range at once: 255 is too small, and
            // 2147483648 turns negative and so is also below 256.
            if (!idText || int32_t(id) < 256)
                return kErrPptxBadListEntry;
            char* relId = nullptr;
            OSTX_TRY(DecodedAttr(*item, "r:id", &relId));
            if (!relId || !*relId) {
                std::free(relId);
                return kErrPptxBadListEntry;
            }
            // The list takes over relId here; FreeLists or RemoveSlideEntry frees it.
            m_slides.push_back({id, relId});
        }
        // An entry with children has given its attributes by now, so the rest of it is skipped.
        // Without this the tags inside it would be taken for members of the list.
        if (item->type == XMLItemStartTag)
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
}

// `base` is the offset the tokenizer was started at, needed because the end of the list is stored
// as a position in the part.
ResultCode DXmlPresentationPart::ReadMasterList(DXMLTokenizerItem* item, unsigned base) {
    using presentation_part_imp::DecodedAttr;
    using presentation_part_imp::Is;
    using presentation_part_imp::IsTag;
    for (;;) {
        OSTX_TRY(Next(item));
        if (Is(*item, XMLItemEndTag, "p:sldMasterIdLst")) {
            // This is the position just behind the end tag, where AddNotesMasterEntry inserts its
            // element.
            m_masterListEnd = base + item->end;
            return kResultOk;
        }
        if (IsTag(*item, "p:sldMasterId")) {
            const char* idText = item->GetXMLAttrValue("id");
            // ECMA-376 ST_SlideMasterId: 2^31 and above.
            const uint32_t id = idText ? atoui(idText) : m_nextMasterId++;
            // Read as signed, every valid id is negative: 2147483648 is accepted and 2147483647
            // refused.
            if (int32_t(id) >= 0)
                return kErrPptxBadListEntry;
            char* relId = nullptr;
            OSTX_TRY(DecodedAttr(*item, "r:id", &relId));
            if (!relId || !*relId) {
                std::free(relId);
                return kErrPptxBadListEntry;
            }
            m_masters.push_back({id, relId});
        }
        if (item->type == XMLItemStartTag)
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
}

// Fills in the notes master only when a usable reference is found. If there are several, the last
// one wins and the string of the one before is freed.
ResultCode DXmlPresentationPart::ReadNotesMaster(DXMLTokenizerItem* item) {
    using presentation_part_imp::DecodedAttr;
    using presentation_part_imp::Is;
    using presentation_part_imp::IsTag;
    for (;;) {
        OSTX_TRY(Next(item));
        if (Is(*item, XMLItemEndTag, "p:notesMasterIdLst"))
            return kResultOk;
        if (IsTag(*item, "p:notesMasterId")) {
            char* relId = nullptr;
            OSTX_TRY(DecodedAttr(*item, "r:id", &relId));
            // A reference without a relationship names nothing.
            if (relId && *relId) {
                std::free(m_notesMasterRelId);
                m_notesMasterRelId = relId;
                m_notesMasterPresent = true;
            } else {
                std::free(relId);
            }
        }
        if (item->type == XMLItemStartTag)
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
}

ResultCode DXmlPresentationPart::GetSlideCount(unsigned* count) const {
    if (!count)
        return kErrBadArgument;
    *count = GetSlideCount();
    return kResultOk;
}

// The index is the slide's place in the list, which is unrelated to its id. With the ids 256, 300
// and 257, index 1 gives 300, and SlideIdToIndex(300) gives 1.
ResultCode DXmlPresentationPart::SlideIndexToId(unsigned index, uint32_t* id) const {
    if (!id)
        return kErrBadArgument;
    if (index >= m_slides.size())
        return kErrPptxSlideIndex;
    *id = m_slides[index].id;
    return kResultOk;
}

ResultCode DXmlPresentationPart::SlideIdToIndex(uint32_t id, unsigned* index) const {
    if (!index)
        return kErrBadArgument;
    for (size_t i = 0; i < m_slides.size(); ++i) {
        if (m_slides[i].id == id) {
            *index = unsigned(i);
            return kResultOk;
        }
    }
    return kErrPptxIdNotFound;
}

// Success guarantees a non-null path, which the caller must free; GetMasterId compares the result
// without a null check because of this. Callers for whom a missing relationship is no error ask
// GetRelationshipPath directly.
ResultCode DXmlPresentationPart::ResolveRelId(const char* relId, char** path) {
    if (!path)
        return kErrBadArgument;
    *path = nullptr;
    if (!m_relationships)
        return kErrNotInitialised;
    OSTX_TRY(m_relationships->GetRelationshipPath(relId, path, true));
    // An id the relationships do not hold names no part.
    return *path ? kResultOk : kErrPptxNotFound;
}

// For an unknown id `*path` is not written, so the caller should set it to null beforehand, as
// Owned does.
ResultCode DXmlPresentationPart::GetSlidePath(uint32_t id, char** path) {
    for (const XmlSldLstEntry& e : m_slides) {
        if (e.id == id)
            return ResolveRelId(e.relId, path);
    }
    return kErrPptxIdNotFound;
}

ResultCode DXmlPresentationPart::GetMasterPath(uint32_t id, char** path) {
    for (const XmlSldLstEntry& e : m_masters) {
        if (e.id == id)
            return ResolveRelId(e.relId, path);
    }
    return kErrPptxIdNotFound;
}

// The list stores relationship ids and no paths, so each master is resolved in turn until one
// matches. The first one that fails to resolve ends the search with its code.
ResultCode DXmlPresentationPart::GetMasterId(const char* path, uint32_t* id) {
    if (!path || !id)
        return kErrBadArgument;
    for (const XmlSldLstEntry& e : m_masters) {
        presentation_part_imp::Owned resolved;
        OSTX_TRY(ResolveRelId(e.relId, &resolved.text));
        if (std::strcmp(resolved.text, path) == 0) {
            *id = e.id;
            return kResultOk;
        }
    }
    return kErrPptxIdNotFound;
}

ResultCode DXmlPresentationPart::GetNotesMasterPath(char** path) {
    if (!m_notesMasterPresent)
        return kErrPptxNoNotesMaster;
    return ResolveRelId(m_notesMasterRelId, path);
}

// No list in the presentation names this part, so it is found by the type of its relationship and
// not by an id.
ResultCode DXmlPresentationPart::GetViewPropsPath(char** path) {
    if (!m_relationships)
        return kErrNotInitialised;
    return m_relationships->GetRelationshipPathByType(
        presentation_part_imp::RelType("viewProps").c_str(), path, true);
}

ResultCode DXmlPresentationPart::GetPresPropsPath(char** path) {
    if (!m_relationships)
        return kErrNotInitialised;
    return m_relationships->GetRelationshipPathByType(
        presentation_part_imp::RelType("presProps").c_str(), path, true);
}

// Without a default text style this succeeds and leaves both outputs as they were, so callers fill
// in their own defaults first. That test comes before the level check, so a level out of range is
// refused only when there is a style. Either output may be null.
ResultCode DXmlPresentationPart::GetDefaultStyle(unsigned level, PowerPointParaFormat* paragraph,
                                                 PowerPointCharFormat* character) {
    if (m_defaultTextStyleOffset == kXmlNotGiven)
        return kResultOk;
    if (level >= kStyleLevels)
        return kErrPptxStyleLevel;
    StyleLevel& cached = m_defaultStyle[level];
    if (!cached.parsed) {
        // Parsing goes into a local copy, so a failure leaves the cache entry unparsed and the
        // next call tries again.
        StyleLevel read;
        OSTX_TRY(ParseStyleSheet(level, m_defaultTextStyleOffset, "p:defaultTextStyle",
                                 &read.paragraph, &read.character));
        read.parsed = true;
        cached = read;
    }
    if (paragraph)
        *paragraph = cached.paragraph;
    if (character)
        *character = cached.character;
    return kResultOk;
}

// Counts afresh on every call, as nothing is cached. If the XML fails part-way, `*count` holds the
// shows seen up to there.
ResultCode DXmlPresentationPart::GetCustomShowCount(unsigned* count) {
    using presentation_part_imp::Is;
    using presentation_part_imp::IsTag;
    if (!count)
        return kErrBadArgument;
    *count = 0;
    if (m_customShowListOffset == kXmlNotGiven)
        return kResultOk;
    OSTX_TRY(StartAt(m_customShowListOffset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    // An offset was noted only for a start tag, so anything else here means that the offset no
    // longer matches the bytes.
    if (!Is(item, XMLItemStartTag, "p:custShowLst"))
        return kErrPptxBadListEntry;
    for (;;) {
        OSTX_TRY(Next(&item));
        if (Is(item, XMLItemEndTag, "p:custShowLst"))
            return kResultOk;
        if (IsTag(item, "p:custShow"))
            ++*count;
        if (item.type == XMLItemStartTag)
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
}

// Call this directly after reading `item`, because SkipElement goes on from the tokenizer's
// current position. With base 1000 and a tag from 40 to 70, an empty tag gives 1040 to 1070; a
// start tag whose element ends at 120 gives 1040 to 1120, and the tokenizer then stands behind the
// element.
ResultCode DXmlPresentationPart::ElementRange(DXMLTokenizerItem* item, unsigned base,
                                              unsigned* start, unsigned* end) {
    *start = base + item->start;
    *end = base + item->end;
    if (item->type == XMLItemStartTag) {
        unsigned past = 0;
        OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, &past)));
        *end = base + past;
    }
    return kResultOk;
}

// Shifts what lies behind an edit at `position`. After 60 bytes are inserted at 900, an offset of
// 1200 becomes 1260, while 500 and 900 itself stay. Lists that are absent, with offset 0, never
// lie behind the position; kXmlNotGiven has to be left out by name, or it would be shifted into
// something that looks like an offset.
void DXmlPresentationPart::UpdateCachedOffsets(unsigned position, int delta) {
    unsigned* offsets[] = {&m_masterListOffset, &m_masterListEnd,          &m_notesMasterListOffset,
                           &m_slideListOffset,  &m_defaultTextStyleOffset, &m_customShowListOffset};
    for (unsigned* offset : offsets) {
        if (*offset != kXmlNotGiven && *offset > position)
            *offset = unsigned(int64_t(*offset) + delta);
    }
}

// Inserts a new slide before the entry now at `index`, or at the end when `index` equals the
// number of entries. The order is to check the id, find the place, create the relationship, write
// the bytes, parse again, and only then use up the id in the state.
ResultCode DXmlPresentationPart::AddSlideEntry(unsigned index, const char* slidePath) {
    using presentation_part_imp::Is;
    using presentation_part_imp::IsTag;
    if (!slidePath)
        return kErrBadArgument;
    if (!m_relationships)
        return kErrNotInitialised;
    // The id is checked before anything is written. An id of 2^31 or more would make a list
    // that reading refuses.
    const uint32_t id = m_state ? m_state->GetNextSlideId() : kXmlNotGiven;
    if (id == kXmlNotGiven || id < 256 || int32_t(id) < 0)
        return kErrPptxNoNextSlideId;

    // Find the insertion point before anything is written, so that a bad index leaves the
    // part and its relationships untouched.
    OSTX_TRY(StartAt(m_slideListOffset));
    const unsigned base = m_slideListOffset;
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    unsigned point = 0;
    bool emptyList = false;
    // An empty tag has no inside to insert into, and its only valid index is 0. The point is taken
    // behind the tag, where InsertIntoEmptyElement expects it.
    if (Is(item, XMLItemEmptyTag, "p:sldIdLst")) {
        if (index != 0)
            return kErrPptxIdNotFound;
        emptyList = true;
        point = base + item.end;
    } else if (!Is(item, XMLItemStartTag, "p:sldIdLst")) {
        return kErrPptxBadListEntry;
    } else {
        for (unsigned seen = 0;;) {
            OSTX_TRY(Next(&item));
            if (Is(item, XMLItemEndTag, "p:sldIdLst")) {
                // Reaching the end tag with as many entries seen as `index` means append. With
                // three entries, index 3 inserts before the end tag and index 4 fails.
                if (seen != index)
                    return kErrPptxIdNotFound;
                point = base + item.start;
                break;
            }
            if (IsTag(item, "p:sldId")) {
                if (seen == index) {
                    point = base + item.start;
                    break;
                }
                ++seen;
            }
            if (item.type == XMLItemStartTag)
                OSTX_TRY(
                    presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
        }
    }

    presentation_part_imp::Owned relId;
    OSTX_TRY(m_relationships->CreateRelationship(
        slidePath, presentation_part_imp::RelType("slide").c_str(), &relId.text));
    // Sized to its content: a relationship id has no length limit.
    const std::string text = "<p:sldId id=\"" + std::to_string(id) + "\" r:id=\"" +
                             presentation_part_imp::Escaped(relId.text) + "\" />";
    if (emptyList) {
        OSTX_TRY(InsertIntoEmptyElement(point, "p:sldIdLst", text.data(), text.size()));
        // "/>" became ">" + text + "</p:sldIdLst>": one byte fewer, then the rest added.
        UpdateCachedOffsets(point - 2, int(text.size() + std::strlen("</p:sldIdLst>")) - 1);
    } else {
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(point)));
        OSTX_TRY(InsertAndTrack(text.data(), unsigned(text.size())));
        UpdateCachedOffsets(point, int(text.size()));
    }
    // A full parse puts the new entry in m_slides with its own decoded copy of the relationship
    // id, so relId can be freed on return.
    OSTX_TRY(ParsePresentation());
    // m_state cannot be null here: without a state the id would have been kXmlNotGiven and the
    // call would have ended above.
    return m_state->SetNextSlideId(id + 1);
}

// Takes the entry out of the slide list and then out of the custom shows. The relationship to the
// slide part is left in place. The path must be looked up first, because GetSlidePath searches
// m_slides, from which the entry is about to go.
ResultCode DXmlPresentationPart::RemoveSlideEntry(unsigned index) {
    using presentation_part_imp::Is;
    using presentation_part_imp::IsTag;
    if (index >= m_slides.size())
        return kErrPptxSlideIndex;
    const uint32_t id = m_slides[index].id;
    // The part name is needed only to find the slide in the custom shows: a slide whose
    // relationship is broken can still be deleted from a presentation without them.
    presentation_part_imp::Owned path;
    if (m_customShowListOffset != kXmlNotGiven)
        OSTX_TRY(GetSlidePath(id, &path.text));

    OSTX_TRY(StartAt(m_slideListOffset));
    const unsigned base = m_slideListOffset;
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    if (!Is(item, XMLItemStartTag, "p:sldIdLst"))
        return kErrPptxBadListEntry;
    unsigned start = 0, end = 0;
    for (unsigned seen = 0;;) {
        OSTX_TRY(Next(&item));
        if (Is(item, XMLItemEndTag, "p:sldIdLst"))
            return kErrPptxIdNotFound;
        if (IsTag(item, "p:sldId")) {
            if (seen == index) {
                // The entry found by counting must also carry the id the list has at this place;
                // otherwise the list and the bytes disagree and nothing is removed.
                if (atoui(item.GetXMLAttrValue("id")) != id)
                    return kErrPptxIdNotFound;
                OSTX_TRY(ElementRange(&item, base, &start, &end));
                break;
            }
            ++seen;
        }
        if (item.type == XMLItemStartTag)
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(start)));
    OSTX_TRY(RemoveAndTrack(end - start));
    std::free(m_slides[index].relId);
    m_slides.erase(m_slides.begin() + long(index));
    // This must come before RemoveFromCustomShows, which starts reading at m_customShowListOffset;
    // that offset has just moved down by the removed length if the shows follow the slide list.
    UpdateCachedOffsets(start, -int(end - start));
    if (m_customShowListOffset != kXmlNotGiven)
        return RemoveFromCustomShows(path.text);
    return kResultOk;
}

// Removes every reference to the slide from every custom show. References are compared by resolved
// part path and not by the text of their relationship id, so two ids that lead to the same part
// both match.
ResultCode DXmlPresentationPart::RemoveFromCustomShows(const char* slidePath) {
    using presentation_part_imp::DecodedAttr;
    using presentation_part_imp::Is;
    OSTX_TRY(StartAt(m_customShowListOffset));
    const unsigned base = m_customShowListOffset;
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    if (!Is(item, XMLItemStartTag, "p:custShowLst"))
        return kErrPptxBadListEntry;
    // Ranges are collected first and removed after the walk, since removing bytes during it would
    // move the text under the tokenizer and spoil the positions still to come.
    std::vector<std::pair<unsigned, unsigned>> ranges;
    // Depth below p:custShowLst: 1 inside a p:custShow, 2 inside its p:sldLst.
    int level = 0;
    for (;;) {
        OSTX_TRY(Next(&item));
        if (item.type == XMLItemEndTag) {
            if (level == 0 && std::strcmp(item.name, "p:custShowLst") == 0)
                break;
            // Only p:custShow and p:sldLst are entered, everything else is skipped whole, so an
            // end tag seen here closes exactly one level.
            if (level > 0)
                --level;
            continue;
        }
        if (item.type == XMLItemEmptyTag && level == 2 && std::strcmp(item.name, "p:sld") == 0) {
            presentation_part_imp::Owned relId, resolved;
            OSTX_TRY(DecodedAttr(item, "r:id", &relId.text));
            // A reference whose relationship is missing leaves `resolved` null and is passed over;
            // it does not stop the deletion.
            if (relId.text && m_relationships)
                OSTX_TRY(m_relationships->GetRelationshipPath(relId.text, &resolved.text, true));
            if (resolved.text && std::strcmp(resolved.text, slidePath) == 0)
                ranges.emplace_back(base + item.start, base + item.end);
            continue;
        }
        if (item.type != XMLItemStartTag)
            continue;
        if ((level == 0 && std::strcmp(item.name, "p:custShow") == 0) ||
            (level == 1 && std::strcmp(item.name, "p:sldLst") == 0)) {
            ++level;
            continue;
        }
        OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
    // From the last to the first, so that the earlier ranges stay where they were found.
    for (size_t i = ranges.size(); i-- > 0;) {
        // With ranges 100 to 130 and 200 to 230, removing the second first leaves the first at
        // 100. The other way round, the second would have moved to 170.
        const unsigned start = ranges[i].first, length = ranges[i].second - ranges[i].first;
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(start)));
        OSTX_TRY(RemoveAndTrack(length));
        UpdateCachedOffsets(start, -int(length));
    }
    return kResultOk;
}

// Makes the first `count` slides follow the order of `ids`; the others keep their order behind
// them. With 256, 257, 258 and the ids 258, 256, step 0 gives 258, 256, 257 and step 1 finds its
// slide in place. An id given twice fails at its second use, as the search starts behind the
// places already settled. Moves made before a failure remain.
ResultCode DXmlPresentationPart::MoveSlideEntries(const uint32_t* ids, unsigned count) {
    if (!ids && count)
        return kErrBadArgument;
    for (unsigned i = 0; i < count; ++i) {
        if (i >= m_slides.size())
            return kErrPptxIdNotFound;
        if (m_slides[i].id != ids[i])
            OSTX_TRY(MoveSlideEntry(ids[i], i));
    }
    return kResultOk;
}

// Moves a slide only towards the front: the search starts at `to`, so `from` is never smaller.
// That lets one pass find the target before, or at, the element to be moved.
ResultCode DXmlPresentationPart::MoveSlideEntry(uint32_t id, unsigned to) {
    using presentation_part_imp::Is;
    using presentation_part_imp::IsTag;
    size_t from = to;
    while (from < m_slides.size() && m_slides[from].id != id)
        ++from;
    if (from >= m_slides.size())
        return kErrPptxIdNotFound;
    OSTX_TRY(StartAt(m_slideListOffset));
    const unsigned base = m_slideListOffset;
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    if (!Is(item, XMLItemStartTag, "p:sldIdLst"))
        return kErrPptxBadListEntry;
    unsigned target = 0, start = 0, end = 0;
    for (unsigned seen = 0;;) {
        OSTX_TRY(Next(&item));
        if (Is(item, XMLItemEndTag, "p:sldIdLst"))
            return kErrPptxIdNotFound;
        if (IsTag(item, "p:sldId")) {
            if (seen == to)
                target = base + item.start;
            if (seen == from) {
                // The XML must hold the slide where the list has it.
                if (atoui(item.GetXMLAttrValue("id")) != id)
                    return kErrPptxIdNotFound;
                OSTX_TRY(ElementRange(&item, base, &start, &end));
                break;
            }
            ++seen;
        }
        if (item.type == XMLItemStartTag)
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
    const unsigned length = end - start;
    // The element is copied byte for byte and not written anew, so extension lists and unknown
    // attributes inside it move along.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length ? length : 1]);
    if (!bytes)
        return kErrPptxNoMemory;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(start)));
    OSTX_TRY(m_streamBuffer->ReadData(bytes.get(), length));
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(start)));
    OSTX_TRY(RemoveAndTrack(length));
    // The target lies before the moving element, so the removal did not move it.
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(target)));
    OSTX_TRY(InsertAndTrack(bytes.get(), length));
    // The structs are shifted with their relId pointers, so each string still has one owner and
    // nothing is freed. The cached offsets need no change: the same number of bytes left and
    // entered within the slide list, so what lies behind it is where it was.
    XmlSldLstEntry moving = m_slides[from];
    for (size_t i = from; i > to; --i)
        m_slides[i] = m_slides[i - 1];
    m_slides[to] = moving;
    return kResultOk;
}

// Adds the notes master list directly behind the slide master list, where the schema wants it. The
// checks come before CreateRelationship, so a refused call leaves no relationship behind.
ResultCode DXmlPresentationPart::AddNotesMasterEntry(const char* notesMasterPath) {
    if (!notesMasterPath)
        return kErrBadArgument;
    if (m_notesMasterPresent)
        return kErrPptxNotesMasterExists;
    if (!m_relationships || !m_streamBuffer)
        return kErrNotInitialised;
    // Without a master list there is no place the schema allows: inserting at offset 0 would
    // put the element before the XML declaration.
    if (m_masterListEnd == 0)
        return kErrPptxBadListEntry;
    presentation_part_imp::Owned relId;
    OSTX_TRY(m_relationships->CreateRelationship(
        notesMasterPath, presentation_part_imp::RelType("notesMaster").c_str(), &relId.text));
    const std::string text = "<p:notesMasterIdLst><p:notesMasterId r:id=\"" +
                             presentation_part_imp::Escaped(relId.text) +
                             "\"/></p:notesMasterIdLst>";
    const unsigned point = m_masterListEnd;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(point)));
    OSTX_TRY(InsertAndTrack(text.data(), unsigned(text.size())));
    std::free(m_notesMasterRelId);
    // The string passes to the part; clearing relId.text keeps Owned from freeing it as well.
    m_notesMasterRelId = relId.text;
    relId.text = nullptr;
    m_notesMasterPresent = true;
    // m_masterListEnd equals `point` and so stays, which is right because the master list still
    // ends there. The offsets are adjusted by hand here, as this method does not parse again.
    UpdateCachedOffsets(point, int(text.size()));
    m_notesMasterListOffset = point;
    // An element that started right at the insertion point now starts behind the new one.
    for (unsigned* offset :
         {&m_slideListOffset, &m_defaultTextStyleOffset, &m_customShowListOffset}) {
        // UpdateCachedOffsets leaves an offset equal to the position alone. If the slide list
        // began at 500, the insertion point, and 80 bytes went in, it now begins at 580.
        if (*offset == point)
            *offset += unsigned(text.size());
    }
    return kResultOk;
}

// Cuts the slide list down to the one entry at `index`, with everything else between the list's
// tags removed. Only the bytes change: m_slides and the cached offsets describe the old list until
// the part is parsed again. The removals use RemoveData directly, unlike the other edits, which go
// through RemoveAndTrack.
ResultCode DXmlPresentationPart::RemoveAllSlideEntries(unsigned index) {
    using presentation_part_imp::Is;
    using presentation_part_imp::IsTag;
    OSTX_TRY(StartAt(m_slideListOffset));
    const unsigned base = m_slideListOffset;
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    if (!Is(item, XMLItemStartTag, "p:sldIdLst"))
        return kErrPptxBadListEntry;
    const unsigned listContent = base + item.end;
    unsigned keepStart = 0, keepEnd = 0, listEnd = 0;
    bool found = false;
    for (unsigned seen = 0;;) {
        OSTX_TRY(Next(&item));
        if (Is(item, XMLItemEndTag, "p:sldIdLst")) {
            listEnd = base + item.start;
            break;
        }
        if (IsTag(item, "p:sldId")) {
            if (seen++ == index) {
                OSTX_TRY(ElementRange(&item, base, &keepStart, &keepEnd));
                found = true;
                // ElementRange has already passed the whole entry, so falling through to
                // SkipElement would swallow what follows it.
                continue;
            }
        }
        if (item.type == XMLItemStartTag)
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
    if (!found)
        return kErrPptxIdNotFound;
    // The tail goes first, so that keepStart is still valid for the second cut. With entries at
    // 1020, 1060 and 1100, the list ending at 1140 and index 1, this removes 1100 to 1140 and then
    // 1020 to 1060.
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(keepEnd)));
    OSTX_TRY(m_streamBuffer->RemoveData(listEnd - keepEnd));
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(listContent)));
    return m_streamBuffer->RemoveData(keepStart - listContent);
}

// Shared end of Undo and Redo. When both the replay and the parse fail, the replay's code is
// returned, as it came first.
ResultCode DXmlPresentationPart::Reparse(ResultCode replayed, bool changedHere, bool* changed) {
    if (changed)
        *changed = changedHere;
    // Read the lists again whenever a byte changed, also after a replay that failed part-way,
    // so that they describe the bytes that are there.
    const ResultCode parsed = changedHere ? ParsePresentation() : kResultOk;
    return replayed != kResultOk ? replayed : parsed;
}

ResultCode DXmlPresentationPart::Undo(bool* changed) {
    // The base class reports into a local flag because `changed` may be null, while Reparse needs
    // the answer in any case.
    bool local = false;
    const ResultCode rc = DXmlCommonPart::Undo(&local);
    return Reparse(rc, local, changed);
}

ResultCode DXmlPresentationPart::Redo(bool* changed) {
    bool local = false;
    const ResultCode rc = DXmlCommonPart::Redo(&local);
    return Reparse(rc, local, changed);
}

// ---- View properties ----

ResultCode DXmlViewPropsPart::Load(XmlDataLoadParams* params, DXmlRelationshipPart* relationships,
                                   DXmlFontTable* fonts, DXmlPicTable* pictures,
                                   DXmlPresentationPart* presentation) {
    // The presentation is kept because RemoveSlideEntry gets a slide index and turns it into a
    // part path there.
    m_relationships = relationships;
    m_presentation = presentation;
    OSTX_TRY(DXmlCommonPart::Load(params, fonts, pictures));
    return ParseViewProps();
}

// Finds only where the slide list of the outline view starts. Failures before p:viewPr count as a
// part without such a list, so they do not stop loading; after it, malformed XML is reported.
ResultCode DXmlViewPropsPart::ParseViewProps() {
    using presentation_part_imp::Is;
    m_outlineSlideListOffset = kXmlNotGiven;
    if (!m_streamBuffer)
        return kResultOk;
    if (m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0) != kResultOk ||
        m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get()) != kXMLOk)
        return kResultOk;
    DXMLTokenizerItem item{};
    // Up to p:viewPr, a part that cannot be read is one without an outline list.
    do {
        if (m_tokenizer.ParseItem(&item) != kXMLOk)
            return kResultOk;
    } while (!Is(item, XMLItemStartTag, "p:viewPr"));
    auto next = [&]() -> ResultCode {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        return rc == kXMLEndOfInput ? kErrPptxMalformedXml : XmlTokenizerResult(rc);
    };
    bool inOutline = false;
    for (;;) {
        OSTX_TRY(next());
        if (item.type == XMLItemEndTag) {
            // All elements except p:outlineViewPr are skipped whole, so an end tag met outside it
            // can only be that of p:viewPr.
            if (!inOutline)
                return kResultOk; // p:viewPr ends
            inOutline = false;
            continue;
        }
        if (item.type != XMLItemStartTag)
            continue;
        if (!inOutline && std::strcmp(item.name, "p:outlineViewPr") == 0) {
            inOutline = true;
            continue;
        }
        // Only a start tag is noted: an empty p:sldLst has no entries to remove, so it is treated
        // like a missing one.
        if (inOutline && std::strcmp(item.name, "p:sldLst") == 0)
            m_outlineSlideListOffset = item.start;
        OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
}

// `index` refers to the presentation's slide list, so call this while the slide is still in it.
// Paths are compared because this part has its own relationships, whose ids are unrelated to those
// of the presentation. A part without an outline list, or a list without the slide, is a success
// with nothing changed.
ResultCode DXmlViewPropsPart::RemoveSlideEntry(unsigned index) {
    using presentation_part_imp::DecodedAttr;
    using presentation_part_imp::Is;
    if (m_outlineSlideListOffset == kXmlNotGiven)
        return kResultOk;
    if (!m_presentation || !m_relationships || !m_streamBuffer)
        return kErrNotInitialised;
    uint32_t id = 0;
    OSTX_TRY(m_presentation->SlideIndexToId(index, &id));
    presentation_part_imp::Owned path;
    OSTX_TRY(m_presentation->GetSlidePath(id, &path.text));
    const unsigned base = m_outlineSlideListOffset;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(base)));
    OSTX_TRY(XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get())));
    DXMLTokenizerItem item{};
    auto next = [&]() -> ResultCode {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        return rc == kXMLEndOfInput ? kErrPptxMalformedXml : XmlTokenizerResult(rc);
    };
    OSTX_TRY(next());
    if (!Is(item, XMLItemStartTag, "p:sldLst"))
        return kErrPptxBadListEntry;
    for (;;) {
        OSTX_TRY(next());
        if (Is(item, XMLItemEndTag, "p:sldLst"))
            return kResultOk;
        // Only empty p:sld tags are compared, so an element with children is passed over whole and
        // its inner tags are not mistaken for entries.
        if (item.type == XMLItemStartTag) {
            OSTX_TRY(presentation_part_imp::Tokenized(m_tokenizer.SkipElement(nullptr, nullptr)));
            continue;
        }
        if (!Is(item, XMLItemEmptyTag, "p:sld"))
            continue;
        presentation_part_imp::Owned relId, resolved;
        OSTX_TRY(DecodedAttr(item, "r:id", &relId.text));
        if (!relId.text)
            continue;
        OSTX_TRY(m_relationships->GetRelationshipPath(relId.text, &resolved.text, true));
        if (resolved.text && std::strcmp(resolved.text, path.text) == 0) {
            const unsigned start = base + item.start, length = item.end - item.start;
            OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(start)));
            OSTX_TRY(RemoveAndTrack(length));
            // Returns at the first match, since the tokenizer's position is no longer valid after
            // the removal.
            return ApplyUndoRedoShift(start, -int(length));
        }
    }
}

// Follows the same rule as UpdateCachedOffsets: only an offset strictly behind `position` moves.
// An edit inside the list therefore leaves the list's own start alone, as happens when
// RemoveSlideEntry calls this.
ResultCode DXmlViewPropsPart::ApplyUndoRedoShift(unsigned position, int delta) {
    if (m_outlineSlideListOffset != kXmlNotGiven && m_outlineSlideListOffset > position)
        m_outlineSlideListOffset = unsigned(int64_t(m_outlineSlideListOffset) + delta);
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
