// Characters of a story that stand for more than one character's worth of XML (field
// characters, symbols, positioned tabs, pictures and text boxes) and the range markers the
// first pass records (bookmarks, comment ranges).
#include <cstdlib>
#include <cstring>

#include "core/vstring.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"

namespace {

/// Text with its entity and character references resolved, as UTF-8.
void AppendDecoded(const char* text, uint32_t length, std::string* out) {
    // Copies plain bytes as they are and turns each reference into UTF-8 at the end of `out`,
    // which is never cleared here. So "a&amp;b" adds "a&b", and ParseField can gather one
    // instruction from several calls.
    uint32_t i = 0;
    while (i < length) {
        if (text[i] != '&') {
            out->push_back(text[i]);
            ++i;
            continue;
        }
        uint16_t units[2] = {0, 0};
        unsigned count = 1;
        const unsigned used = ResolveEntity(text + i, length - i, units, &count);
        uint32_t cp = units[0];
        // Two units are a UTF-16 surrogate pair to be joined into one code point before encoding:
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
        if (count == 2)
            cp = 0x10000 + ((uint32_t(units[0]) - 0xD800) << 10) + (uint32_t(units[1]) - 0xDC00);
        if (cp < 0x80) {
            out->push_back(char(cp));
        } else if (cp < 0x800) {
            out->push_back(char(0xC0 | (cp >> 6)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(char(0xE0 | (cp >> 12)));
            out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (cp >> 18)));
            out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        }
        // A reference reported as zero bytes long still moves on by one byte; without that the
        // loop would stay on the same '&' for ever.
        i += used == 0 ? 1 : used;
    }
}

/// A VML length in twips: points and inches only (other units give 0), clamped to 32 bits.
int32_t ConvertToTwip(const std::string& length) {
    // The shortest usable length is one digit and a two-letter unit. The check also keeps `size()
    // - 2` from wrapping around on an empty or one-letter string.
    if (length.size() < 3)
        return 0;
    const std::string unit = length.substr(length.size() - 2);
    // Units other than the two below return before the division, so `factor` is never 0 when it
    // divides the limits.
    int64_t factor = 0;
    if (unit == "pt")
        factor = 20;
    else if (unit == "in")
        factor = 1440;
    else
        return 0;
    // Clamped so that the product stays within a twips field.
    const int64_t whole = ParseXmlInteger(length.c_str(), INT32_MIN / factor, INT32_MAX / factor);
    // "72pt" gives 72 * 20 = 1440, the same as "1in". The largest whole number of inches let
    // through is 1491308, which makes 2147483520 and still fits the 32-bit result.
    return int32_t(whole * factor);
}

/// The "width" and "height" of a VML style ("name:value;name:value").
void StyleSize(const std::string& style, int32_t* width, int32_t* height) {
    // For "width:72pt;height:1in" both results become 1440. A name that is absent leaves the
    // caller's value alone, and when a name is repeated the last one counts.
    size_t at = 0;
    while (at <= style.size()) {
        size_t semi = style.find(';', at);
        // The last pair needs no semicolon after it. `at` then becomes size + 1, which ends the
        // loop; an empty style makes one pass with an empty pair and sets nothing.
        if (semi == std::string::npos)
            semi = style.size();
        const std::string pair = style.substr(at, semi - at);
        const size_t colon = pair.find(':');
        if (colon != std::string::npos) {
            const std::string name = pair.substr(0, colon);
            const std::string value = pair.substr(colon + 1);
            if (name == "width")
                *width = ConvertToTwip(value);
            else if (name == "height")
                *height = ConvertToTwip(value);
        }
        at = semi + 1;
    }
}

} // namespace

// Does two separate jobs for a field character: keeps the nesting depth and the non-editable range
// up to date, then adds a record to the field table. Characters must arrive in document order,
// because depth carries over from one call to the next.
ResultCode DXmlDomainPart::AddFieldChar(uint32_t cp, uint16_t character,
                                        const ParseDataObjects* objects) {
    if (!objects)
        return kResultOk;
    wdFLD record{uint8_t(character), 0};
    if (character == 19) {
        if (objects->editablePlex)
            objects->editablePlex->StartNonEditableRange(cp);
        ++m_fieldDepth;
        record.typeOrFlags = 0x01;
    } else if (character == 21) {
        // The depth before the decrement decides the flag: the end of an inner field sees 2 and is
        // marked nested, the end of the outermost sees 1 and is not. An end without a begin leaves
        // the depth at 0 instead of wrapping.
        const uint32_t before = m_fieldDepth;
        if (m_fieldDepth > 0)
            --m_fieldDepth;
        // The range is closed at the position after the end character, so that the character
        // itself belongs to the range opened at the field's begin.
        if (objects->editablePlex)
            OSTX_TRY(objects->editablePlex->EndNonEditableRange(cp + 1));
        record.typeOrFlags = before > 1 ? wdFLD::kFlagNested : 0;
    }
    // Checked only here because depth and non-editable ranges have to be kept even when the caller
    // collects no field table.
    if (!objects->fields)
        return kResultOk;
    // The field table counts in domain positions, while the editable ranges above take the
    // document position. Without a domain manager the two are taken as equal.
    uint32_t dcp = cp;
    if (m_domainManager)
        m_domainManager->DocumentCP2DomainCP(cp, &dcp, false);
    // One record goes with two positions, its start and its limit: a character at 10 is passed as
    // {10, 11}.
    const unsigned cps[2] = {dcp, dcp + 1};
    return objects->fields->AppendRawData(1, cps, &record);
}

// For callers that do not need to know where the container ends.
ResultCode DXmlDomainPart::ParsePictObjectDrawing(const DXMLTokenizerItem* item,
                                                  uint16_t* character, GraphicType* graphic,
                                                  char** path) {
    uint32_t end = 0;
    return ParsePictObjectDrawingAt(item, character, graphic, path, &end);
}

// Reads from the container's start tag, already taken from the tokenizer, to its matching end tag
// and counts the graphics inside. Exactly one picture gives character 1, exactly one text box
// gives 8, and none or several give 15. Each output pointer may be null. If reading fails,
// `character` and `end` are not set.
ResultCode DXmlDomainPart::ParsePictObjectDrawingAt(const DXMLTokenizerItem* item,
                                                    uint16_t* character, GraphicType* graphic,
                                                    char** path, uint32_t* end) {
    if (!item)
        return kErrBadArgument;
    // `*path` must be null or a malloc'd string on entry, since it is freed here. A path returned
    // through it belongs to the caller, who releases it with free.
    if (path) {
        std::free(*path);
        *path = nullptr;
    }
    if (graphic)
        *graphic = GraphicType{};
    const std::string container = item->name;
    // Text boxes come wrapped in a markup-compatibility choice: a DrawingML shape first and a
    // VML copy as the fallback. The first choice is the one read; the fallback is passed over.
    const bool alternate = container == "mc:AlternateContent";
    // An empty container tag also ends here: it has no end tag, so the loop below would run on
    // into the content that follows. The answer is then 15 and the end of the item itself.
    if (item->type != XMLItemStartTag || (container != "w:pict" && container != "w:object" &&
                                          container != "w:drawing" && !alternate)) {
        if (character)
            *character = 15;
        if (end)
            *end = item->end;
        return kResultOk;
    }
    unsigned graphics = 0;
    uint16_t ch = 15;
    std::string style;
    bool haveStyle = false;
    uint32_t nested = 0;
    bool choiceSeen = false;
    DXMLTokenizerItem it{};
    for (;;) {
        OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.ParseItem(&it)));
        // Counts containers of the same name inside this one, so that an inner end tag is not
        // taken for the outer one. Empty tags are left out because no end tag follows them.
        if (it.type == XMLItemStartTag && container == it.name)
            ++nested;
        if (it.type == XMLItemEndTag && container == it.name) {
            if (nested == 0) {
                if (end)
                    *end = it.end;
                break;
            }
            --nested;
            continue;
        }
        // Reading the fallback as well would count the same graphic a second time, and the total
        // of 2 would turn the result into 15.
        if (alternate && it.type == XMLItemStartTag && Is(it, "mc:Fallback")) {
            OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
            continue;
        }
        if (alternate && it.type == XMLItemStartTag && Is(it, "mc:Choice")) {
            // Only the first choice counts.
            if (choiceSeen) {
                OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
                continue;
            }
            choiceSeen = true;
            continue;
        }
        // The shape's start tag comes before the image data inside it, so its style is kept until
        // an image shows that the size is wanted.
        if (it.type == XMLItemStartTag && Is(it, "v:shape") && graphic) {
            if (const char* s = it.GetXMLAttrValue("style")) {
                style = s;
                haveStyle = true;
            }
        } else if (it.type == XMLItemEmptyTag && Is(it, "v:imagedata")) {
            // Only the first graphic sets the character, size and path; later ones just raise the
            // count, which is enough for the check after the loop to reject them all.
            if (++graphics == 1) {
                ch = 1;
                if (graphic && haveStyle) {
                    StyleSize(style, &graphic->width, &graphic->height);
                    graphic->graphicKind = 8;
                }
                if (path)
                    if (const char* id = it.GetXMLAttrValue("r:id"))
                        if (m_relationships)
                            OSTX_TRY(m_relationships->GetRelationshipPath(id, path, true));
            }
        } else if (it.type == XMLItemStartTag && (Is(it, "v:textbox") || Is(it, "wps:txbx"))) {
            // The box's content is skipped whole, so a picture inside the text box is not counted
            // as a second graphic.
            if (++graphics == 1)
                ch = 8;
            OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
        } else if ((it.type == XMLItemEmptyTag || it.type == XMLItemStartTag) && Is(it, "a:blip")) {
            if (++graphics == 1) {
                ch = 1;
                if (path)
                    if (const char* id = it.GetXMLAttrValue("r:embed"))
                        if (m_relationships)
                            OSTX_TRY(m_relationships->GetRelationshipPath(id, path, true));
            }
        } else if (it.type == XMLItemEmptyTag && Is(it, "a:ext") && graphic) {
            // EMU to twips; sizes are clamped to what a twips field holds.
            const int64_t cx = ParseXmlInteger(it.GetXMLAttrValue("cx"), 0, INT64_C(1) << 40);
            const int64_t cy = ParseXmlInteger(it.GetXMLAttrValue("cy"), 0, INT64_C(1) << 40);
            // There are 635 EMU to a twip: an extent of 914400, one inch, gives 1440. Each further
            // extent in the container overwrites the size, so the last one read stays.
            graphic->width = int32_t(std::min<int64_t>(cx / 635, INT32_MAX));
            graphic->height = int32_t(std::min<int64_t>(cy / 635, INT32_MAX));
            graphic->graphicKind = 8;
        }
    }
    // Undoes what the first graphic stored. With two pictures `ch` was already 1 and the path
    // filled in; the caller must get 15, a null path and an empty graphic instead.
    if (graphics != 1) {
        ch = 15;
        if (path) {
            std::free(*path);
            *path = nullptr;
        }
        if (graphic)
            *graphic = GraphicType{};
    }
    if (character)
        *character = ch;
    return kResultOk;
}

// Splits the instruction at white space and sorts it by its first word: HYPERLINK gives 0, or 1
// with a \l switch, PAGEREF 2, TOC 3 and all else, including an empty instruction, 4. For
// HYPERLINK \l "intro" the type is 1 and the target intro.
void DXmlDomainPart::ParseInstrText(const std::string& instruction, uint32_t* type,
                                    std::string* target) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : instruction) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token.push_back(c);
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    *type = 4;
    if (target)
        target->clear();
    if (tokens.empty())
        return;
    if (tokens[0] == "HYPERLINK")
        *type = 0;
    else if (tokens[0] == "PAGEREF")
        *type = 2;
    else {
        if (tokens[0] == "TOC")
            *type = 3;
        return;
    }
    bool haveTarget = false;
    for (size_t i = 1; i < tokens.size(); ++i) {
        std::string t = tokens[i];
        if (t == "\\l") {
            *type = 1;
            continue;
        }
        if (t[0] == '\\')
            continue;
        // The length check keeps a single quote mark from counting as both the opening and the
        // closing one. A pair with nothing between becomes empty and is passed over below.
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
            t = t.substr(1, t.size() - 2);
        if (t.empty())
            continue;
        // The first target is kept, but the loop goes on, because a \l that comes after it still
        // changes the type.
        if (!haveTarget) {
            haveTarget = true;
            if (target)
                *target = t;
        }
    }
}

// Repositions the part's own tokenizer, so it must not be called in the middle of another read
// that expects to continue from its place. Type 4 with an empty target is the answer when no known
// field stands at the position.
ResultCode DXmlDomainPart::GetFieldInformation(uint32_t domainCp, uint32_t* type,
                                               std::string* target) {
    if (!type)
        return kErrBadArgument;
    *type = 4;
    if (target)
        target->clear();
    uint32_t cp = domainCp;
    if (m_domainManager)
        m_domainManager->DomainCP2DocumentCP(domainCp, &cp);
    uint32_t offset = 0;
    OSTX_TRY(GetCharacterByteLocation(cp, &offset));
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    return ParseField(&item, type, target);
}

// Handles three forms of a field: a run of field characters with instruction text between them, a
// simple field with its instruction in an attribute, and a hyperlink element. Only the first reads
// on from the tokenizer, which must stand just after `item`.
ResultCode DXmlDomainPart::ParseField(const DXMLTokenizerItem* item, uint32_t* type,
                                      std::string* target) {
    if (!item || !type)
        return kErrBadArgument;
    *type = 4;
    if (target)
        target->clear();
    if (Is(*item, "w:fldChar")) {
        if (item->type == XMLItemStartTag)
            OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
        std::string instruction;
        uint32_t nested = 0;
        bool inInstruction = false;
        DXMLTokenizerItem it{};
        for (;;) {
            const unsigned trc = m_tokenizer.ParseItem(&it);
            // Running out of input ends the instruction like a separator would; what was collected
            // so far is still parsed.
            if (trc == kXMLEndOfInput)
                break;
            OSTX_TRY(XmlDomainTokenizerCode(trc));
            if ((it.type == XMLItemEmptyTag || it.type == XMLItemStartTag) && Is(it, "w:fldChar")) {
                const char* t = it.GetXMLAttrValue("w:fldCharType");
                if (it.type == XMLItemStartTag)
                    OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, nullptr)));
                if (!t)
                    continue;
                // A field inside the instruction raises `nested` until its own end. Its separator
                // matches none of the three branches, so only a separator or end at depth 0 stops
                // the loop.
                if (std::strcmp(t, "begin") == 0) {
                    ++nested;
                } else if (std::strcmp(t, "end") == 0 && nested > 0) {
                    --nested;
                } else if (nested == 0) {
                    break; // separate or end of this field
                }
                continue;
            }
            if (it.type == XMLItemStartTag && Is(it, "w:instrText")) {
                inInstruction = nested == 0;
                continue;
            }
            if (it.type == XMLItemEndTag && Is(it, "w:instrText")) {
                inInstruction = false;
                continue;
            }
            // The instruction may be split over several text elements, so the pieces are joined
            // before parsing: "HYPER" and "LINK" make one word.
            if (it.type == XMLItemText && inInstruction)
                AppendDecoded(it.name, it.length, &instruction);
        }
        ParseInstrText(instruction, type, target);
        return kResultOk;
    }
    if (item->type == XMLItemStartTag || item->type == XMLItemEmptyTag) {
        if (Is(*item, "w:fldSimple")) {
            // Decoding has to come first: the attribute holds its quotes as &quot;, and
            // ParseInstrText strips only real quote marks.
            if (const char* instr = item->GetXMLAttrValue("w:instr")) {
                std::string decoded;
                AppendDecoded(instr, uint32_t(std::strlen(instr)), &decoded);
                ParseInstrText(decoded, type, target);
            }
            return kResultOk;
        }
        if (Is(*item, "w:hyperlink")) {
            // An anchor wins over a relationship id when the element has both, and makes the link
            // type 1 instead of 0.
            if (const char* anchor = item->GetXMLAttrValue("w:anchor")) {
                *type = 1;
                if (target)
                    AppendDecoded(anchor, uint32_t(std::strlen(anchor)), target);
            } else if (const char* id = item->GetXMLAttrValue("r:id")) {
                *type = 0;
                if (target && m_relationships) {
                    char* path = nullptr;
                    OSTX_TRY(m_relationships->GetRelationshipPath(id, &path, false));
                    if (path)
                        *target = path;
                    std::free(path);
                }
            }
        }
    }
    return kResultOk;
}

// Leaves both outputs untouched when the item is not an empty w:sym tag or lacks the attribute,
// and still returns success, so the caller has to set them beforehand.
ResultCode DXmlDomainPart::GetSymbolInfo(uint32_t cp, uint16_t* character, uint32_t* font) {
    uint32_t offset = 0;
    OSTX_TRY(GetCharacterByteLocation(cp, &offset));
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    if (item.type != XMLItemEmptyTag || !Is(item, "w:sym"))
        return kResultOk;
    if (font && m_fonts)
        if (const char* name = item.GetXMLAttrValue("w:font"))
            *font = m_fonts->GetIndexFromName(name);
    // The mask drops the top four bits of the code: "F0B7" becomes 0x00B7.
    if (character)
        if (const char* code = item.GetXMLAttrValue("w:char"))
            *character = uint16_t(ParseHexString(code) & 0x0FFF);
    return kResultOk;
}

ResultCode DXmlDomainPart::GetAbsolutelyPositionedTabInfo(uint32_t cp, uint32_t* alignment,
                                                          uint32_t* leader) {
    if (alignment)
        *alignment = 0;
    if (leader)
        *leader = 0;
    uint32_t offset = 0;
    OSTX_TRY(GetCharacterByteLocation(cp, &offset));
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    if (item.type != XMLItemEmptyTag || !Is(item, "w:ptab"))
        return kResultOk;
    // An alignment that is missing or not listed keeps the 0 set at the start, the same value as
    // left.
    if (const char* a = item.GetXMLAttrValue("w:alignment"); a && alignment) {
        if (std::strcmp(a, "left") == 0)
            *alignment = 0;
        else if (std::strcmp(a, "center") == 0)
            *alignment = 1;
        else if (std::strcmp(a, "right") == 0)
            *alignment = 2;
    }
    // A missing or unlisted leader stays 0. The values are not consecutive: middleDot is 5, and 4
    // is not produced.
    if (const char* l = item.GetXMLAttrValue("w:leader"); l && leader) {
        if (std::strcmp(l, "dot") == 0)
            *leader = 1;
        else if (std::strcmp(l, "hyphen") == 0)
            *leader = 2;
        else if (std::strcmp(l, "underscore") == 0)
            *leader = 3;
        else if (std::strcmp(l, "middleDot") == 0)
            *leader = 5;
    }
    return kResultOk;
}

// `path` follows the rules of ParsePictObjectDrawing: null or malloc'd on entry, freed by the
// caller afterwards. It is cleared only once the item has been read, so an earlier failure leaves
// the old string in place.
ResultCode DXmlDomainPart::GetGraphic(uint32_t cp, GraphicType* graphic, char** path) {
    if (graphic)
        *graphic = GraphicType{};
    uint32_t offset = 0;
    OSTX_TRY(GetCharacterByteLocation(cp, &offset));
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    return ParsePictObjectDrawing(&item, nullptr, graphic, path);
}

// ---- Range markers of the first pass ----

ResultCode DXmlDomainPart::HandleBookmarkStart(const ParseDataObjects& objects,
                                               const DXMLTokenizerItem& item, uint32_t cp) {
    // A bookmark without a name is an error that stops the pass, whereas one without an id is
    // simply ignored, since no end marker could be matched to it.
    const char* name = item.GetXMLAttrValue("w:name");
    if (!name)
        return kErrXmlDomainCorrupt;
    const char* id = item.GetXMLAttrValue("w:id");
    if (!id || !objects.bookmarkIds)
        return kResultOk;
    // The index of the id in this list is what HandleBookmarkEnd later passes to the bookmark
    // manager, so ids are added in the order of the starts and none is removed when its bookmark
    // ends.
    objects.bookmarkIds->emplace_back(id);
    if (!objects.bookmarkManager)
        return kResultOk;
    VString text;
    OSTX_TRY(text.SetString(name, unsigned(std::strlen(name)), VString::kEncodeUTF8));
    return objects.bookmarkManager->AppendRawBookmarkStart(cp, text);
}

ResultCode DXmlDomainPart::HandleBookmarkEnd(const ParseDataObjects& objects,
                                             const DXMLTokenizerItem& item, uint32_t cp) {
    const char* id = item.GetXMLAttrValue("w:id");
    if (!id || !objects.bookmarkIds)
        return kResultOk;
    // Searches from the back so that a reused id pairs with its latest start: with ids 0, 1, 0 an
    // end for 0 gives index 2. An empty list runs no pass, and an end without a start is ignored.
    for (size_t k = objects.bookmarkIds->size(); k-- > 0;)
        if ((*objects.bookmarkIds)[k] == id)
            return objects.bookmarkManager
                       ? objects.bookmarkManager->AppendRawBookmarkEnd(cp, unsigned(k))
                       : kResultOk;
    return kResultOk;
}

ResultCode DXmlDomainPart::HandleCommentStart(const ParseDataObjects& objects,
                                              const DXMLTokenizerItem& item, uint32_t cp) {
    const char* id = item.GetXMLAttrValue("w:id");
    if (!id || !objects.commentRangeIds)
        return kResultOk;
    // The start is recorded before its id is listed, so a failure here does not leave an id
    // without a start and shift the indexes HandleCommentEnd passes on.
    if (objects.commentRefs)
        OSTX_TRY(objects.commentRefs->AppendRawCommentStart(cp));
    objects.commentRangeIds->emplace_back(id);
    return kResultOk;
}

ResultCode DXmlDomainPart::HandleCommentEnd(const ParseDataObjects& objects,
                                            const DXMLTokenizerItem& item, uint32_t cp) {
    const char* id = item.GetXMLAttrValue("w:id");
    if (!id || !objects.commentRangeIds)
        return kResultOk;
    // As with bookmarks, the latest start with this id is taken and its list index names the
    // range; an end that matches none is ignored.
    for (size_t k = objects.commentRangeIds->size(); k-- > 0;)
        if ((*objects.commentRangeIds)[k] == id)
            return objects.commentRefs ? objects.commentRefs->AppendRawCommentEnd(cp, unsigned(k))
                                       : kResultOk;
    return kResultOk;
}
