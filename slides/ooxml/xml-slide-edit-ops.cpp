// Text editing of shape tree parts: replacing, inserting and removing characters, paragraph
// ends and line breaks, and paragraph levels with their numbering. New XML is fixed text
// around copies of the existing property elements, so formats carry over uninterpreted.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/utf16.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-slide-text.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_slide_edit_ops {

bool TagNamed(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           std::strcmp(item.name, name) == 0;
}
// Matches a start tag only. The caller goes on to read children up to the matching end tag, and
// the empty form has none, so entering it would run past the element.
bool StartNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && std::strcmp(item.name, name) == 0;
}
bool EndNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEndTag && std::strcmp(item.name, name) == 0;
}

/// `element` (a whole element's bytes) under the name `name`.
std::string Renamed(const std::string& element, const char* name) {
    // Bytes that can't be an element come back unchanged, as does an element below that has no
    // closing tag after its name.
    if (element.size() < 3 || element[0] != '<')
        return element;
    // The name ends at the first blank, slash or closing bracket, so everything from nameEnd on,
    // attributes included, is copied as it stands. For an a:endParaRPr with lang="en" renamed to
    // a:rPr, the result is an a:rPr with lang="en".
    size_t nameEnd = 1;
    while (nameEnd < element.size() && element[nameEnd] != ' ' && element[nameEnd] != '/' &&
           element[nameEnd] != '>' && element[nameEnd] != '\t' && element[nameEnd] != '\n' &&
           element[nameEnd] != '\r')
        ++nameEnd;
    std::string out = "<";
    out += name;
    const bool empty = element.size() >= 2 && element.compare(element.size() - 2, 2, "/>") == 0;
    if (empty) {
        out.append(element, nameEnd, std::string::npos);
        return out;
    }
    // The last closing tag in the bytes is the element's own, because the bytes end with the
    // element. Searching from the back keeps the closing tags of children out of it.
    const size_t close = element.rfind("</");
    if (close == std::string::npos || close < nameEnd)
        return element;
    out.append(element, nameEnd, close - nameEnd);
    out += "</";
    out += name;
    out += '>';
    return out;
}

} // namespace xml_slide_edit_ops

/// What a walk over one paragraph of a text body found (part offsets; unset when absent).
struct XmlParagraphLocation {
    uint32_t paraStart = kXmlUnset;    ///< "<a:p"
    uint32_t paraStartEnd = kXmlUnset; ///< after the start tag
    // The a:pPr element from its start tag to past its end; pPrEnd is also where MergeParagraph
    // stops cutting the following paragraph.
    uint32_t pPrStart = kXmlUnset, pPrEnd = kXmlUnset;
    uint32_t endParaStart = kXmlUnset, endParaEnd = kXmlUnset;
    uint32_t paraEndTag = kXmlUnset; ///< "</a:p>"
    uint32_t paraAfter = kXmlUnset;  ///< after "</a:p>"
    int targetKind = 0;              ///< 0 none, 1 run, 2 line break
    // The whole run or line break that was asked for, tags included, so that removing this range
    // leaves well-formed XML.
    uint32_t targetStart = kXmlUnset, targetEnd = kXmlUnset;
    // The a:rPr inside the target, not of other runs; it stays unset when the target has none, and
    // CopyElement then adds nothing.
    uint32_t rPrStart = kXmlUnset, rPrEnd = kXmlUnset;
    // Byte positions of the two character indexes asked for, set only for a run target. An index
    // that falls between the two units of a surrogate pair has no byte position and stays unset.
    uint32_t firstOffset = kXmlUnset, secondOffset = kXmlUnset;
    // True when the first index equals the run's length, as 5 does in "Hello".
    bool atEnd = false;
};

// Reads the bytes from `from` up to but not including `to`, both counted from the start of the
// stream's region. An equal pair gives an empty string without touching the stream; a reversed
// pair is reported as malformed XML, since the unsigned subtraction would otherwise wrap to a huge
// size.
ResultCode DXmlSlidePart::ReadPartBytes(uint32_t from, uint32_t to, std::string* out) {
    if (to < from)
        return kErrPptxMalformedXml;
    try {
        out->resize(to - from);
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    if (to == from)
        return kResultOk;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(from)));
    return m_streamBuffer->ReadData(out->data(), to - from);
}

// Gives the part offset just past the element whose start tag is in `item`. For a start tag it
// moves the tokenizer over the children and the end tag, so the caller continues with the next
// sibling. Tokenizer offsets are relative to m_base, which is added to get part offsets.
ResultCode DXmlSlidePart::ElementEnd(DXMLTokenizerItem* item, uint32_t* end) {
    if (item->type == XMLItemEmptyTag) {
        *end = m_base + item->end;
        return kResultOk;
    }
    unsigned skippedEnd = 0;
    const unsigned code = m_tokenizer.SkipElement(nullptr, &skippedEnd);
    // Input that ends inside an element means a missing end tag, so it becomes an error here and
    // is not taken for the normal end of a walk.
    if (code == kXMLEndOfInput)
        return kErrPptxMalformedXml;
    OSTX_TRY(XmlTokenizerResult(code));
    *end = m_base + skippedEnd;
    return kResultOk;
}

// Leaves the tokenizer just after the start tag of paragraph `index`, counted from 0, with that
// tag in `item`; an empty a:p counts too. Running out of paragraphs gives kErrPptxParagraphIndex,
// which MergeParagraph relies on to recognise the last paragraph.
ResultCode DXmlSlidePart::ParseTextBodyToParagraph(DXmlShape* shape, uint32_t index,
                                                   DXMLTokenizerItem* item) {
    using namespace xml_slide_edit_ops;
    if (shape->textBodyOffset == kXmlUnset)
        return kErrPptxParagraphIndex;
    OSTX_TRY(StartAt(shape->textBodyOffset));
    OSTX_TRY(Next(item));
    if (item->type != XMLItemStartTag)
        return kErrPptxParagraphIndex;
    // Copied because Next overwrites the item, and the body's name is needed later to recognise
    // its end tag.
    const std::string body = item->name;
    uint32_t count = 0;
    for (;;) {
        OSTX_TRY(Next(item));
        if (item->type == XMLItemEndTag && body == item->name)
            return kErrPptxParagraphIndex;
        if (item->type != XMLItemStartTag && item->type != XMLItemEmptyTag)
            continue;
        // The counter moves only for a:p elements. With index 2 the first two compare 0 and 1 and
        // are skipped below, and the third returns.
        if (std::strcmp(item->name, "a:p") == 0 && count++ == index)
            return kResultOk;
        // Skipping whole children keeps the walk on the body's direct children, so the end tag
        // compared above is the body's own.
        if (item->type == XMLItemStartTag)
            OSTX_TRY(Skip());
    }
}

// Turns character indexes into byte positions by decoding the a:t content and counting UTF-16
// units, since one character may take several bytes. In text stored as a&amp;b, index 1 is at byte
// 1 and index 2 at byte 6. Passing kXmlUnset for `second` asks for one position only.
ResultCode DXmlSlidePart::ParseTextForOffsets(DXMLTokenizerItem* item, uint32_t first,
                                              uint32_t second, uint32_t* firstOffset,
                                              uint32_t* secondOffset, uint32_t* characters) {
    using namespace xml_slide_edit_ops;
    uint32_t count = 0;
    for (;;) {
        OSTX_TRY(Next(item));
        if (EndNamed(*item, "a:t"))
            break;
        if (item->type == XMLItemStartTag) {
            OSTX_TRY(Skip());
            continue;
        }
        if (item->type != XMLItemText)
            continue;
        const char* bytes = item->name;
        for (uint32_t i = 0; i < item->length;) {
            if (count == first)
                *firstOffset = m_base + item->start + i;
            if (count == second)
                *secondOffset = m_base + item->start + i;
            uint16_t units[2];
            unsigned n = 0, used = 0;
            OSTX_TRY(DecodeXmlTextUnit(bytes + i, item->length - i, units, &n, &used));
            i += used;
            count += n;
        }
    }
    // An index equal to the length matches no character in the loop; it maps to the start of the
    // closing a:t tag, so text inserted there is appended to the run. This also covers an a:t with
    // no text.
    if (count == first)
        *firstOffset = m_base + item->start;
    if (count == second)
        *secondOffset = m_base + item->start;
    *characters = count;
    return kResultOk;
}

// Walks one paragraph and records its parts and the run or line break numbered `run` within it.
// Passing kXmlUnset as `run` matches nothing and yields just the paragraph's own parts. The
// offsets hold only until the part's bytes change before them, so callers locate again for each
// edit.
ResultCode DXmlSlidePart::LocateInParagraph(DXmlShape* shape, uint32_t paragraph, uint32_t run,
                                            uint32_t first, uint32_t second,
                                            XmlParagraphLocation* loc) {
    using namespace xml_slide_edit_ops;
    DXMLTokenizerItem item{};
    OSTX_TRY(ParseTextBodyToParagraph(shape, paragraph, &item));
    if (item.type == XMLItemEmptyTag) {
        // An edit needs the paragraph's start and end tags: "<a:p/>" becomes "<a:p></a:p>".
        static constexpr char kOpenAndClose[] = "<a:p></a:p>";
        // Both offsets are taken before the edit because the item describes the bytes as they
        // were. The second parse is needed since the tokenizer's position no longer fits the
        // changed part.
        const uint32_t at = m_base + item.start, end = m_base + item.end;
        OSTX_TRY(RemoveBytes(shape, at, end));
        OSTX_TRY(InsertBytes(shape, at, kOpenAndClose, uint32_t(sizeof kOpenAndClose - 1)));
        OSTX_TRY(ParseTextBodyToParagraph(shape, paragraph, &item));
    }
    loc->paraStart = m_base + item.start;
    loc->paraStartEnd = m_base + item.end;
    // Runs count as the text reader records them: runs with characters, and line breaks.
    uint32_t counter = 0;
    // The walk goes on to the paragraph's end even after the target is found, because a:endParaRPr
    // and the end tag come after the runs and callers need them.
    for (;;) {
        OSTX_TRY(Next(&item));
        if (EndNamed(item, "a:p")) {
            loc->paraEndTag = m_base + item.start;
            loc->paraAfter = m_base + item.end;
            return kResultOk;
        }
        if (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag)
            continue;
        if (TagNamed(item, "a:pPr")) {
            loc->pPrStart = m_base + item.start;
            OSTX_TRY(ElementEnd(&item, &loc->pPrEnd));
        } else if (TagNamed(item, "a:endParaRPr")) {
            loc->endParaStart = m_base + item.start;
            OSTX_TRY(ElementEnd(&item, &loc->endParaEnd));
        } else if (StartNamed(item, "a:r")) {
            // Saved now, because the inner loop reuses `item`; when that loop ends, `item` is the
            // run's end tag and supplies targetEnd.
            const uint32_t start = m_base + item.start;
            uint32_t rPrStart = kXmlUnset, rPrEnd = kXmlUnset;
            uint32_t o1 = kXmlUnset, o2 = kXmlUnset, characters = 0;
            for (;;) {
                OSTX_TRY(Next(&item));
                if (EndNamed(item, "a:r"))
                    break;
                if (TagNamed(item, "a:rPr")) {
                    rPrStart = m_base + item.start;
                    OSTX_TRY(ElementEnd(&item, &rPrEnd));
                } else if (StartNamed(item, "a:t")) {
                    OSTX_TRY(ParseTextForOffsets(&item, first, second, &o1, &o2, &characters));
                } else if (item.type == XMLItemStartTag) {
                    OSTX_TRY(Skip());
                }
            }
            // An empty run gets no number. Counting it would shift each later run against the
            // index the callers take from the text cache.
            if (characters == 0)
                continue;
            if (counter++ != run || loc->targetKind)
                continue;
            // An index equal to the length is valid and means the end of the run; anything beyond
            // means the cache and the XML disagree.
            if (first > characters || (second != kXmlUnset && second > characters))
                return kErrPptxRunIndex;
            loc->targetKind = 1;
            loc->targetStart = start;
            loc->targetEnd = m_base + item.end;
            loc->rPrStart = rPrStart;
            loc->rPrEnd = rPrEnd;
            loc->firstOffset = o1;
            loc->secondOffset = o2;
            loc->atEnd = first == characters;
        } else if (TagNamed(item, "a:br")) {
            const uint32_t start = m_base + item.start;
            // This end is right for an empty a:br; one with a start tag replaces it once its end
            // tag has been read.
            uint32_t rPrStart = kXmlUnset, rPrEnd = kXmlUnset, end = m_base + item.end;
            if (item.type == XMLItemStartTag) {
                for (;;) {
                    OSTX_TRY(Next(&item));
                    if (EndNamed(item, "a:br"))
                        break;
                    if (TagNamed(item, "a:rPr")) {
                        rPrStart = m_base + item.start;
                        OSTX_TRY(ElementEnd(&item, &rPrEnd));
                    } else if (item.type == XMLItemStartTag) {
                        OSTX_TRY(Skip());
                    }
                }
                end = m_base + item.end;
            }
            if (counter++ != run || loc->targetKind)
                continue;
            loc->targetKind = 2;
            loc->targetStart = start;
            loc->targetEnd = end;
            loc->rPrStart = rPrStart;
            loc->rPrEnd = rPrEnd;
        } else if (item.type == XMLItemStartTag) {
            // Other elements with content are skipped whole and get no run number, so runs nested
            // in them are not counted.
            OSTX_TRY(Skip());
        }
    }
}

// Appends a copy of the element to `out`, under another name when `name` is given. An unset start
// appends nothing and succeeds, so callers needn't check whether the paragraph had the property
// element.
ResultCode DXmlSlidePart::CopyElement(uint32_t start, uint32_t end, const char* name,
                                      std::string* out) {
    if (start == kXmlUnset)
        return kResultOk;
    std::string bytes;
    OSTX_TRY(ReadPartBytes(start, end, &bytes));
    if (bytes.empty())
        return kErrPptxNoPropertyElement;
    try {
        *out += name ? xml_slide_edit_ops::Renamed(bytes, name) : bytes;
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

// Inserts characters that contain no paragraph or line mark. Inside a run they go straight into
// its a:t and take its format. Next to a line break, or in a paragraph where no run matched, a new
// run is built with a copy of the break's or the paragraph end's properties. `position` is the
// place in the whole shape text, while `index` counts within the run.
ResultCode DXmlSlidePart::InsertText(DXmlShape* shape, uint32_t position, uint32_t paragraph,
                                     uint32_t run, uint32_t index, const uint16_t* text,
                                     uint32_t count, int32_t* delta) {
    XmlParagraphLocation loc;
    OSTX_TRY(LocateInParagraph(shape, paragraph, run, index, kXmlUnset, &loc));
    std::string escaped;
    OSTX_TRY(EscapeText(text, count, &escaped));
    uint32_t point;
    bool newRun = true;
    uint32_t sourceStart = kXmlUnset, sourceEnd = kXmlUnset;
    if (loc.targetKind == 1) {
        point = loc.firstOffset;
        newRun = false;
    } else if (loc.targetKind == 2) {
        // A line break counts as one character, so index 0 is before it and any other index after
        // it.
        point = index == 0 ? loc.targetStart : loc.targetEnd;
        sourceStart = loc.rPrStart;
        sourceEnd = loc.rPrEnd;
    } else if (loc.endParaStart != kXmlUnset) {
        point = loc.endParaStart;
        sourceStart = loc.endParaStart;
        sourceEnd = loc.endParaEnd;
    } else {
        // With neither a target nor a:endParaRPr, the new run goes last in the paragraph and has
        // no properties of its own.
        point = loc.paraEndTag;
    }
    // Reached when `index` falls inside a surrogate pair, where ParseTextForOffsets sets no
    // position; inserting there would tear the character apart.
    if (point == kXmlUnset)
        return kErrPptxRunIndex;
    std::string bytes;
    if (newRun) {
        bytes = "<a:r>";
        OSTX_TRY(CopyElement(sourceStart, sourceEnd, "a:rPr", &bytes));
        bytes += "<a:t>" + escaped + "</a:t></a:r>";
    } else {
        bytes.swap(escaped);
    }
    OSTX_TRY(InsertBytes(shape, point, bytes.data(), uint32_t(bytes.size())));
    // A new run changes the run numbering, which the cached text can't take by a patch, so the
    // cache is rebuilt. Characters added to an existing run leave the numbering alone and are
    // patched in.
    if (newRun || !shape->HasTextCache()) {
        shape->FlagCacheForReparse();
    } else {
        // The cache takes the characters as the part now holds them.
        std::u16string stored;
        try {
            stored.assign(reinterpret_cast<const char16_t*>(text), count);
        } catch (const std::bad_alloc&) {
            return kErrPptxNoMemory;
        }
        // Each replacement swaps one unit for one unit, so `count` stays right for the cache and
        // for `delta`. A valid surrogate pair is stepped over as a whole; a lone half becomes
        // U+FFFD.
        for (uint32_t i = 0; i < count; ++i) {
            const char16_t u = stored[i];
            if (u < 32 && u != 9)
                stored[i] = u'_';
            else if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(stored[i + 1]))
                ++i;
            else if (IsSurrogate(u))
                stored[i] = 0xFFFD;
        }
        OSTX_TRY(shape->UpdateCachedCharacters(
            position, reinterpret_cast<const uint16_t*>(stored.data()), int32_t(count), loc.atEnd));
    }
    if (delta)
        *delta += int32_t(count);
    return kResultOk;
}

// Inserts a paragraph end or a line break. In the middle of a run it closes the run, adds the
// ender and opens a second run with the same properties. A paragraph end at index 2 of "Hello"
// leaves "He" in the first paragraph and starts the next, with a copy of a:pPr, with a run that
// takes over "llo" and the old closing tags.
ResultCode DXmlSlidePart::InsertLineEnder(DXmlShape* shape, bool paragraph, uint32_t paragraphIndex,
                                          uint32_t run, uint32_t index, int32_t* delta) {
    XmlParagraphLocation loc;
    OSTX_TRY(LocateInParagraph(shape, paragraphIndex, run, index, kXmlUnset, &loc));
    uint32_t point = loc.paraEndTag;
    bool split = false;
    uint32_t sourceStart = kXmlUnset, sourceEnd = kXmlUnset;
    if (loc.targetKind == 1) {
        sourceStart = loc.rPrStart;
        sourceEnd = loc.rPrEnd;
        // At either edge of the run the ender goes outside it, so no empty run is left behind.
        if (index == 0) {
            point = loc.targetStart;
        } else if (loc.atEnd) {
            point = loc.targetEnd;
        } else {
            point = loc.firstOffset;
            split = true;
        }
    } else if (loc.targetKind == 2) {
        sourceStart = loc.rPrStart;
        sourceEnd = loc.rPrEnd;
        point = index == 0 ? loc.targetStart : loc.targetEnd;
    } else if (loc.endParaStart != kXmlUnset) {
        // The ender goes before the existing a:endParaRPr. For a paragraph end, the first
        // paragraph gets a copy and the original passes to the new one.
        point = loc.endParaStart;
        sourceStart = loc.endParaStart;
        sourceEnd = loc.endParaEnd;
    }
    if (point == kXmlUnset)
        return kErrPptxRunIndex;
    std::string bytes;
    try {
        if (paragraph) {
            if (split)
                bytes = "</a:t></a:r>";
            OSTX_TRY(CopyElement(sourceStart, sourceEnd, "a:endParaRPr", &bytes));
            bytes += "</a:p><a:p>";
            OSTX_TRY(CopyElement(loc.pPrStart, loc.pPrEnd, nullptr, &bytes));
            if (split) {
                bytes += "<a:r>";
                OSTX_TRY(CopyElement(sourceStart, sourceEnd, "a:rPr", &bytes));
                bytes += "<a:t>";
            } else if (point == loc.paraEndTag) {
                // Here nothing follows in the new paragraph, not even an a:endParaRPr, so it gets
                // a copy to keep the format for text typed there later.
                OSTX_TRY(CopyElement(sourceStart, sourceEnd, "a:endParaRPr", &bytes));
            }
        } else {
            if (split)
                bytes = "</a:t></a:r>";
            bytes += "<a:br>";
            OSTX_TRY(CopyElement(sourceStart, sourceEnd, "a:rPr", &bytes));
            bytes += "</a:br>";
            if (split) {
                bytes += "<a:r>";
                OSTX_TRY(CopyElement(sourceStart, sourceEnd, "a:rPr", &bytes));
                bytes += "<a:t>";
            }
        }
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    OSTX_TRY(InsertBytes(shape, point, bytes.data(), uint32_t(bytes.size())));
    shape->FlagCacheForReparse();
    // Only a paragraph end shifts the indexes of later paragraphs; a line break leaves them alone.
    if (paragraph)
        OSTX_TRY(AddParagraphToTimings(shape, paragraphIndex));
    if (delta)
        *delta += 1;
    return kResultOk;
}

// Inserts `text` at `from`, cut into marks and the stretches between them: "ab", a paragraph mark
// and "cd" make three insertions, at from, from + 2 and from + 3. It removes nothing; `to` only
// tells whether text is being replaced, which affects the lookup for a first piece that is not a
// mark.
ResultCode DXmlSlidePart::AddTextToShape(DXmlShape* shape, uint32_t from, uint32_t to,
                                         const uint16_t* text, uint32_t count, bool* reparsed,
                                         int32_t* delta) {
    if (!shape || (!text && count))
        return kErrBadArgument;
    OSTX_TRY(EnsureText(shape));
    uint32_t position = from;
    bool firstPiece = true;
    for (uint32_t i = 0; i < count;) {
        uint32_t paragraph = 0, runIndex = 0, runStart = 0, firstRun = 0;
        const uint16_t u = text[i];
        if (u == kXmlParagraphMark || u == kXmlLineBreak) {
            OSTX_TRY(shape->FindOffset(position, false, &paragraph, nullptr, nullptr, &runIndex,
                                       &runStart, nullptr, &firstRun, nullptr));
            // FindOffset numbers runs through the whole shape, while the XML walk numbers them
            // within a paragraph, hence the subtraction of firstRun.
            OSTX_TRY(InsertLineEnder(shape, u == kXmlParagraphMark, paragraph, runIndex - firstRun,
                                     position - runStart, delta));
            ++i;
            ++position;
        } else {
            uint32_t j = i;
            while (j < count && text[j] != kXmlParagraphMark && text[j] != kXmlLineBreak)
                ++j;
            OSTX_TRY(shape->FindOffset(position, firstPiece && from != to, &paragraph, nullptr,
                                       nullptr, &runIndex, &runStart, nullptr, &firstRun, nullptr));
            OSTX_TRY(InsertText(shape, position, paragraph, runIndex - firstRun,
                                position - runStart, text + i, j - i, delta));
            position += j - i;
            i = j;
        }
        firstPiece = false;
        // The next piece is looked up in the cache, so a cache dropped by this insertion must be
        // rebuilt before the loop goes on.
        if (!shape->HasTextCache()) {
            OSTX_TRY(ParseTextBody(shape));
            if (reparsed)
                *reparsed = true;
        }
    }
    return kResultOk;
}

// Removes characters `first` up to but not including `last` from one run and leaves the run in
// place. The cache isn't refreshed here; RemoveTextFromShape does that once at its end.
ResultCode DXmlSlidePart::DeleteText(DXmlShape* shape, uint32_t paragraph, uint32_t run,
                                     uint32_t first, uint32_t last, int32_t* delta) {
    // Happens when the range covers only the paragraph mark behind the run; MergeParagraph then
    // does the removal.
    if (first == last)
        return kResultOk;
    XmlParagraphLocation loc;
    OSTX_TRY(LocateInParagraph(shape, paragraph, run, first, last, &loc));
    if (loc.targetKind != 1 || loc.firstOffset == kXmlUnset || loc.secondOffset == kXmlUnset)
        return kResultOk;
    OSTX_TRY(RemoveBytes(shape, loc.firstOffset, loc.secondOffset));
    if (delta)
        *delta += int32_t(first) - int32_t(last);
    return kResultOk;
}

// Removes a whole run or line break, properties included. The two character positions serve only
// to work out the change in length.
ResultCode DXmlSlidePart::DeleteRun(DXmlShape* shape, uint32_t paragraph, uint32_t run,
                                    uint32_t firstCharacter, uint32_t endCharacter,
                                    int32_t* delta) {
    XmlParagraphLocation loc;
    OSTX_TRY(LocateInParagraph(shape, paragraph, run, 0, kXmlUnset, &loc));
    if (!loc.targetKind)
        return kResultOk;
    OSTX_TRY(RemoveBytes(shape, loc.targetStart, loc.targetEnd));
    if (delta)
        *delta += int32_t(firstCharacter) - int32_t(endCharacter);
    return kResultOk;
}

ResultCode DXmlSlidePart::DeleteParagraph(DXmlShape* shape, uint32_t paragraph,
                                          uint32_t firstCharacter, uint32_t endCharacter,
                                          int32_t* delta) {
    XmlParagraphLocation loc;
    OSTX_TRY(LocateInParagraph(shape, paragraph, kXmlUnset, 0, kXmlUnset, &loc));
    OSTX_TRY(RemoveBytes(shape, loc.paraStart, loc.paraAfter));
    if (delta)
        *delta += int32_t(firstCharacter) - int32_t(endCharacter);
    return RemoveParagraphFromTimings(shape, paragraph);
}

// Joins the next paragraph onto this one by cutting from this paragraph's a:endParaRPr, or its end
// tag, through the next one's a:pPr, or its start tag. The joined paragraph thus keeps the first
// one's properties and the second one's ending. For the last paragraph it does nothing.
ResultCode DXmlSlidePart::MergeParagraph(DXmlShape* shape, uint32_t paragraph, int32_t* delta) {
    XmlParagraphLocation loc, next;
    OSTX_TRY(LocateInParagraph(shape, paragraph, kXmlUnset, 0, kXmlUnset, &loc));
    // This call may expand an empty next paragraph and so change the part, but that lies behind
    // the first paragraph, so the offsets in `loc` still hold.
    const ResultCode rc = LocateInParagraph(shape, paragraph + 1, kXmlUnset, 0, kXmlUnset, &next);
    if (rc == kErrPptxParagraphIndex)
        return kResultOk;
    OSTX_TRY(rc);
    const uint32_t from = loc.endParaStart != kXmlUnset ? loc.endParaStart : loc.paraEndTag;
    const uint32_t to = next.pPrStart != kXmlUnset ? next.pPrEnd : next.paraStartEnd;
    OSTX_TRY(RemoveBytes(shape, from, to));
    if (delta)
        *delta -= 1;
    return RemoveParagraphFromTimings(shape, paragraph + 1);
}

// Removes a range that may span runs and paragraphs. Wholly covered paragraphs and runs are
// deleted, partly covered runs are trimmed, and a cut paragraph mark leads to a merge. Removing 1
// to 4 from two paragraphs "ab" and "cd" trims "b", notes the merge, trims "c" and joins the rest
// to "ad", a change of -3.
ResultCode DXmlSlidePart::RemoveTextFromShape(DXmlShape* shape, uint32_t from, uint32_t to,
                                              bool* reparsed, int32_t* delta) {
    if (!shape)
        return kErrBadArgument;
    OSTX_TRY(EnsureText(shape));
    if (to > shape->textLength)
        to = shape->textLength;
    // Every lookup uses the cache as it stood before the removal: the XML indices are
    // corrected for what went already.
    uint32_t deletedParagraphs = 0, runsDeleted = 0, current = kXmlUnset;
    uint32_t merge = kXmlUnset;
    while (from < to) {
        uint32_t p = 0, ps = 0, pe = 0, r = 0, rs = 0, re = 0, firstRun = 0;
        OSTX_TRY(shape->FindOffset(from, true, &p, &ps, &pe, &r, &rs, &re, &firstRun, nullptr));
        // Run indexes restart in each paragraph, so the correction for deleted runs does too.
        if (p != current) {
            current = p;
            runsDeleted = 0;
        }
        if (ps >= from && pe <= to) {
            OSTX_TRY(DeleteParagraph(shape, p - deletedParagraphs, ps, pe, delta));
            from = pe;
            ++deletedParagraphs;
            continue;
        }
        const uint32_t p2 = p - deletedParagraphs;
        const uint32_t r2 = r - firstRun - runsDeleted;
        uint32_t runEnd = re;
        // The cached end of a paragraph's last run includes the mark. When the range stops just
        // before that mark, the run counts as fully covered and is deleted. For "Hello" with its
        // mark at 5, removing 0 to 5 takes the whole run; trimming would leave an empty one.
        if (re == pe && pe == to + 1)
            runEnd = to;
        // True when the range takes in this paragraph's mark. The mark isn't a character in the
        // XML, so it is left out of the run's range and its removal is left to the merge.
        const bool reachesEnd = pe == std::min(to, re);
        const uint32_t mark = reachesEnd ? 1 : 0;
        if (rs < from || to < runEnd) {
            OSTX_TRY(DeleteText(shape, p2, r2, std::max(from, rs) - rs,
                                std::min(runEnd, to) - rs - mark, delta));
        } else {
            OSTX_TRY(DeleteRun(shape, p2, r2, rs, runEnd - mark, delta));
            ++runsDeleted;
        }
        const uint32_t next = std::min(runEnd, to);
        // Each pass must move forward; a lookup that gives an empty run would otherwise loop
        // forever.
        if (next <= from)
            return kErrPptxNoRun;
        from = next;
        if (reachesEnd)
            merge = p2;
    }
    // Merging waits until the loop is done, because joining earlier would change the paragraph
    // indexes the loop still uses.
    if (merge != kXmlUnset)
        OSTX_TRY(MergeParagraph(shape, merge, delta));
    if (reparsed)
        *reparsed = true;
    shape->FlagCacheForReparse();
    return ParseTextBody(shape);
}

// Replaces the range by inserting first and deleting afterwards, so the new text can take its
// format from the run it replaces, which the deletion may remove. Null or empty text only deletes;
// an empty range only inserts.
ResultCode DXmlSlidePart::SetShapeText(DXmlShape* shape, uint32_t from, uint32_t to,
                                       const uint16_t* text, uint32_t count, bool* reparsed,
                                       int32_t* delta) {
    if (!shape)
        return kErrBadArgument;
    OSTX_TRY(EnsureText(shape));
    int32_t local = 0;
    int32_t* d = delta ? delta : &local;
    const int32_t before = *d;
    if (text && count)
        OSTX_TRY(AddTextToShape(shape, from, to, text, count, reparsed, d));
    if (from != to) {
        // The old text has moved by what was inserted. `delta` may already hold a sum from the
        // caller, so only the difference counts: replacing 2 to 5 with four characters deletes 6
        // to 9 and changes the length by +1.
        const int32_t moved = *d - before;
        OSTX_TRY(RemoveTextFromShape(shape, uint32_t(int64_t(from) + moved),
                                     uint32_t(int64_t(to) + moved), reparsed, d));
    }
    return kResultOk;
}

// ---- Levels and numbering ----

ResultCode DXmlSlidePart::SetShapeIndentLevel(DXmlShape* shape, uint32_t from, uint32_t to,
                                              int32_t change) {
    if (!shape)
        return kErrBadArgument;
    OSTX_TRY(EnsureText(shape));
    uint32_t first = 0, last = 0;
    OSTX_TRY(GetShapeParaRun(shape, from, &first));
    // Looks at the last selected character, so a selection ending right at the start of a
    // paragraph doesn't change that one. An empty selection uses its own position.
    OSTX_TRY(GetShapeParaRun(shape, from == to || to == 0 ? to : to - 1, &last));
    for (uint32_t p = first; p <= last && p < shape->paragraphs.size(); ++p) {
        const int64_t level = int64_t(shape->paragraphs[p].level) + change;
        // Levels run from 0 to 8. A paragraph that would leave the range keeps its level while the
        // others still change.
        if (level < 0 || level > 8)
            continue;
        PowerPointParaFormat* numbering = nullptr;
        OSTX_TRY(FindBaseNumberFormat(shape, first, last, p, uint32_t(level), &numbering));
        // The format returned by the search belongs to this function and is freed after each
        // paragraph, also when a later step fails.
        std::unique_ptr<PowerPointParaFormat> owned(numbering);
        OSTX_TRY(SetShapeParaFormat(shape, p, uint32_t(level), numbering));
    }
    return kResultOk;
}

// Writes `level` into the paragraph's a:pPr, creating the element when there is none. With
// `numbering`, margin and indent attributes that are present take its values, and the number
// bullet is rewritten. The cached level is updated in place.
ResultCode DXmlSlidePart::SetShapeParaFormat(DXmlShape* shape, uint32_t paragraph, uint32_t level,
                                             const PowerPointParaFormat* numbering) {
    if (!shape)
        return kErrBadArgument;
    OSTX_TRY(EnsureText(shape));
    if (paragraph >= shape->paragraphs.size())
        return kErrPptxParagraphIndex;
    XmlParagraphLocation loc;
    OSTX_TRY(LocateInParagraph(shape, paragraph, kXmlUnset, 0, kXmlUnset, &loc));
    std::string tag;
    if (loc.pPrStart == kXmlUnset) {
        tag = "<a:pPr lvl=\"" + std::to_string(level) + "\" />";
        OSTX_TRY(InsertBytes(shape, loc.paraStartEnd, tag.data(), uint32_t(tag.size())));
        shape->paragraphs[paragraph].offset = loc.paraStartEnd;
        shape->paragraphs[paragraph].level = int32_t(level);
        return kResultOk;
    }
    OSTX_TRY(StartAt(loc.pPrStart));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    if (!xml_slide_edit_ops::TagNamed(item, "a:pPr"))
        return kErrPptxNoParagraphProperties;
    // Covers the start tag alone, so the children of a:pPr stay untouched. With level 2 and a left
    // margin of 914400, lvl="1" marL="457200" becomes lvl="2" marL="914400", and other attributes
    // keep their values and order.
    const uint32_t oldLength = item.end - item.start;
    try {
        tag = "<a:pPr";
        bool hadLevel = false;
        for (uint32_t i = 0; i < item.attributeCount; ++i) {
            const DXMLTokenizerAttribute& a = item.attributes[i];
            std::string value(a.value, a.valueLength);
            if (std::strcmp(a.name, "lvl") == 0) {
                value = std::to_string(level);
                hadLevel = true;
            } else if (numbering && std::strcmp(a.name, "marL") == 0) {
                value = std::to_string(numbering->leftMarginEmu);
            } else if (numbering && std::strcmp(a.name, "indent") == 0) {
                value = std::to_string(numbering->indentEmu);
            } else {
                // Values copied as they stand; one that came in single quotes may hold '"'.
                for (size_t q = value.find('"'); q != std::string::npos; q = value.find('"', q + 6))
                    value.replace(q, 1, "&quot;");
            }
            tag += ' ';
            tag.append(a.name, a.nameLength);
            tag += "=\"" + value + '"';
        }
        if (!hadLevel)
            tag += " lvl=\"" + std::to_string(level) + '"';
        // The tag keeps its kind: after a start tag the children and the end tag are still in the
        // part and need it open.
        tag += item.type == XMLItemStartTag ? ">" : " />";
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    OSTX_TRY(RemoveBytes(shape, loc.pPrStart, loc.pPrStart + oldLength));
    OSTX_TRY(InsertBytes(shape, loc.pPrStart, tag.data(), uint32_t(tag.size())));
    shape->paragraphs[paragraph].level = int32_t(level);
    if (numbering)
        return UpdateNumberPPrChild(shape, paragraph, numbering);
    return kResultOk;
}

// Replaces the a:buAutoNum directly inside the paragraph's a:pPr with one built from `numbering`.
// A paragraph without that element is left as it is and counts as success. The cached offset still
// points at a:pPr, since SetShapeParaFormat puts the new tag where the old one began.
ResultCode DXmlSlidePart::UpdateNumberPPrChild(DXmlShape* shape, uint32_t paragraph,
                                               const PowerPointParaFormat* numbering) {
    using namespace xml_slide_edit_ops;
    const uint32_t offset = shape->paragraphs[paragraph].offset;
    if (offset == kXmlUnset || StartAt(offset) != kResultOk)
        return kResultOk;
    DXMLTokenizerItem item{};
    if (Next(&item) != kResultOk || !StartNamed(item, "a:pPr"))
        return kResultOk;
    uint32_t at = kXmlUnset, length = 0;
    for (;;) {
        OSTX_TRY(Next(&item));
        if (EndNamed(item, "a:pPr"))
            break;
        if (item.type == XMLItemEmptyTag && std::strcmp(item.name, "a:buAutoNum") == 0) {
            at = m_base + item.start;
            length = item.end - item.start;
            break;
        }
        if (item.type == XMLItemStartTag)
            OSTX_TRY(Skip());
    }
    if (at == kXmlUnset)
        return kResultOk;
    std::string tag = std::string("<a:buAutoNum type=\"") + GetNumberType(numbering) + '"';
    // The upper 16 bits hold the start number: 5 << 16 with the flag set writes startAt="5".
    // Without the flag the attribute is left out, which also drops one the old element had.
    if (numbering->autoNumbering & kXmlAutoStartGiven)
        tag += " startAt=\"" + std::to_string(numbering->autoNumbering >> 16) + '"';
    tag += " />";
    OSTX_TRY(RemoveBytes(shape, at, at + length));
    return InsertBytes(shape, at, tag.data(), uint32_t(tag.size()));
}

} // namespace Brommel_Ostrane_Stagewell
