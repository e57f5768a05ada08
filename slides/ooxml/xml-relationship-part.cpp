/*
 * Keeps relationship parts and the content types part as XML text, which is searched with the
 * tokenizer and changed by splicing new elements in at byte offsets. Loading a relationship part
 * also builds a list of its relationships, which the lookups use; creating one updates the text
 * and then the list, and undo or redo rebuilds the list from the replayed text. The content types
 * have no such list and are scanned anew for each change. Free functions turn part names into
 * relationship part names, and targets into full or relative paths.
 */
#include "slides/ooxml/xml-relationship-part.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/xml-generator.h"
#include "core/xml-references.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-read-utils.h"

namespace Brommel_Ostrane_Stagewell {

namespace relationship_part_imp {

ResultCode CopyOut(std::string_view text, char** out) {
    if (!out)
        return kErrBadArgument;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        return kErrPptxNoMemory;
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    *out = copy;
    return kResultOk;
}

/// The name without its namespace prefix.
std::string_view LocalName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

/// The prefix of a name with its colon, or empty: elements added beside or inside an element
/// take its prefix, so that they are in its namespace however the part declared it.
std::string_view PrefixOf(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? std::string_view(name, size_t(colon + 1 - name)) : std::string_view();
}

bool IsTag(const DXMLTokenizerItem& item) {
    return item.type == XMLItemStartTag || item.type == XMLItemEmptyTag;
}

/// The attribute's value with its references decoded (malloc'd), or null when absent.
ResultCode DecodedAttribute(const DXMLTokenizerItem& item, const char* name, char** out) {
    *out = nullptr;
    // An absent attribute is no failure: the callers test the pointer to learn whether it was
    // there.
    const char* raw = item.GetXMLAttrValue(name);
    if (!raw)
        return kResultOk;
    const ResultCode rc = DecodeXmlAttributeValue(raw, std::strlen(raw), out);
    return rc == kErrNoMemory ? kErrPptxNoMemory : rc;
}

/// `value` escaped as an attribute value between double quotation marks.
void AppendAttribute(std::string* out, const char* name, std::string_view value) {
    *out += ' ';
    *out += name;
    *out += "=\"";
    // The first run has no buffer and only measures; the string is then grown by that size and the
    // second run writes into the new room.
    const size_t size = XmlEscape(value.data(), value.size(), XmlEscapeMode::kAttribute, nullptr);
    const size_t at = out->size();
    out->resize(at + size);
    XmlEscape(value.data(), value.size(), XmlEscapeMode::kAttribute, out->data() + at);
    *out += '"';
}

// Frees a string at the end of the scope. It takes the pointer's value when built, so it must be
// made after the string is allocated, and it must not be copied, or the string would be freed
// twice.
struct Freer {
    char* p;
    ~Freer() { std::free(p); }
};

} // namespace relationship_part_imp

using relationship_part_imp::CopyOut;
using relationship_part_imp::LocalName;
using relationship_part_imp::PrefixOf;

// ---- part names ----

ResultCode GetRelationshipPartName(const char* partName, char** out) {
    if (!partName)
        return kErrBadArgument;
    const std::string_view name(partName);
    if (name.empty())
        return CopyOut("", out);
    // "ppt/slides/slide1.xml" becomes "ppt/slides/_rels/slide1.xml.rels"; a name without a folder,
    // such as "a.xml", becomes "_rels/a.xml.rels".
    const size_t slash = name.rfind('/');
    const size_t fileAt = slash == std::string_view::npos ? 0 : slash + 1;
    std::string result(name.substr(0, fileAt));
    result += "_rels/";
    result += name.substr(fileAt);
    result += ".rels";
    return CopyOut(result, out);
}

ResultCode GetRelationshipPartBasePath(const char* relsName, char** out) {
    if (!relsName)
        return kErrBadArgument;
    const std::string_view name(relsName);
    const size_t slash = name.rfind('/');
    if (slash == std::string_view::npos)
        return CopyOut("", out);
    std::string_view folder = name.substr(0, slash + 1); // "ppt/slides/_rels/"
    constexpr std::string_view kRels = "_rels/";
    // "ppt/slides/_rels/" is cut to "ppt/slides/", the folder of the part that owns the
    // relationships; "_rels/" of the package root is cut to nothing.
    if (folder.size() >= kRels.size() && folder.substr(folder.size() - kRels.size()) == kRels)
        folder.remove_suffix(kRels.size());
    return CopyOut(folder, out);
}

// Joins the two and rebuilds the path segment by segment. Base "ppt/slides/" with target
// "../media/a.png" collects "ppt/slides", drops back to "ppt" and ends as "ppt/media/a.png". The
// base has to end in "/", since the target is appended directly; a target that starts with "/"
// ignores the base.
ResultCode GetFullRelationshipPath(const char* base, const char* target, char** out) {
    if (!out)
        return kErrBadArgument;
    if (!target)
        return kErrPptxNotFound;
    std::string joined;
    if (target[0] == '/')
        joined = target + 1;
    else
        joined = std::string(base ? base : "") + target;
    std::string result;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t slash = joined.find('/', i);
        // The last segment has no slash behind it, so the end of the text stands in for one; i
        // then becomes size + 1 and the loop ends.
        if (slash == std::string::npos)
            slash = joined.size();
        const std::string_view segment(joined.data() + i, slash - i);
        if (segment == "..") {
            // A target may not climb above the package root.
            if (result.empty())
                return kErrPptxNotFound;
            const size_t cut = result.rfind('/');
            result.erase(cut == std::string::npos ? 0 : cut);
        } else if (!segment.empty() && segment != ".") {
            if (!result.empty())
                result += '/';
            result += segment;
        }
        i = slash + 1;
    }
    return CopyOut(result, out);
}

ResultCode GetRelativePath(const char* base, const char* name, char** out) {
    if (!name)
        return kErrBadArgument;
    const std::string_view b(base ? base : "");
    const std::string_view n(name);
    size_t common = 0;
    size_t i = 0;
    // Only whole folders count as common. For base "ppt/slides/" and name "ppt/slideLayouts/x.xml"
    // the characters agree up to "ppt/slide", but common stays at 4, behind "ppt/".
    for (; i < b.size() && i < n.size() && b[i] == n[i]; ++i) {
        if (b[i] == '/')
            common = i + 1;
    }
    std::string result;
    // Each slash left in the base is one folder to leave: one in the example above, which gives
    // "../slideLayouts/x.xml".
    for (; i < b.size(); ++i) {
        if (b[i] == '/')
            result += "../";
    }
    result += n.substr(common);
    return CopyOut(result, out);
}

bool IsTypeSearchable(const char* type) {
    if (!type)
        return false;
    constexpr std::string_view kNamespace =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string_view t(type);
    if (t.size() <= kNamespace.size() || t.substr(0, kNamespace.size()) != kNamespace)
        return false;
    static constexpr std::string_view kTypes[] = {"notesSlide",  "slideLayout",   "slideMaster",
                                                  "theme",       "themeOverride", "vmlDrawing",
                                                  "tableStyles", "presProps",     "viewProps"};
    const std::string_view last = t.substr(kNamespace.size());
    for (std::string_view k : kTypes) {
        if (last == k)
            return true;
    }
    return false;
}

// ---- relationship part ----

DXmlRelationshipPart::~DXmlRelationshipPart() {
    FreeRels();
    std::free(m_basePath);
}

// The strings are freed by hand because clearing the list does not do it. The counter, the offsets
// and the prefix describe the same text as the list, so they are reset with it.
void DXmlRelationshipPart::FreeRels() {
    for (RelMap& rel : m_rels) {
        std::free(rel.id);
        std::free(rel.target);
        std::free(rel.type);
    }
    m_rels.clear();
    m_idCounter = 0;
    m_insertionOffset = kNoInsertionOffset;
    m_emptyRootEnd = kNoInsertionOffset;
    m_rootPrefix.clear();
}

ResultCode DXmlRelationshipPart::Load(XmlDataLoadParams* params, const char* basePath) {
    char* copy = nullptr;
    OSTX_TRY(CopyOut(basePath ? basePath : "", &copy));
    std::free(m_basePath);
    m_basePath = copy;
    OSTX_TRY(DXmlDataObject::Load(params));
    return ReadRelationships();
}

ResultCode DXmlRelationshipPart::StoreRel(const char* id, const char* target, const char* type,
                                          bool external) {
    RelMap rel;
    rel.external = external;
    // The chain stops at the first failed copy, and the cleanup then frees all three pointers, so
    // a new RelMap has to start with null ones.
    if (CopyOut(id, &rel.id) != kResultOk || CopyOut(target, &rel.target) != kResultOk ||
        CopyOut(type ? type : "", &rel.type) != kResultOk) {
        std::free(rel.id);
        std::free(rel.target);
        std::free(rel.type);
        return kErrPptxNoMemory;
    }
    // Keeps the list in strcmp order of the ids, where "rId10" comes before "rId2". A duplicate id
    // goes behind its equal, so lookups by id find the one stored first.
    size_t at = m_rels.size();
    while (at > 0 && std::strcmp(m_rels[at - 1].id, id) > 0)
        --at;
    m_rels.insert(m_rels.begin() + long(at), rel);
    return kResultOk;
}

ResultCode DXmlRelationshipPart::ReadRelationships() {
    using relationship_part_imp::DecodedAttribute;
    using relationship_part_imp::Freer;
    FreeRels();
    if (!m_streamBuffer)
        return kResultOk;
    // Reading starts at the beginning again because this also runs after undo and redo, when the
    // buffer may stand anywhere.
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    OSTX_TRY(XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get())));
    DXMLTokenizerItem item{};
    bool inRoot = false;
    for (;;) {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(XmlTokenizerResult(rc));
        if (!inRoot) {
            if (relationship_part_imp::IsTag(item) && LocalName(item.name) == "Relationships") {
                m_rootPrefix = PrefixOf(item.name);
                if (item.type == XMLItemEmptyTag) {
                    m_emptyRootEnd = item.end;
                    return kResultOk;
                }
                // With no Relationship yet, a new one goes first inside the root.
                m_insertionOffset = item.end;
                inRoot = true;
            }
            continue;
        }
        if (item.type == XMLItemEndTag && LocalName(item.name) == "Relationships")
            return kResultOk;
        if (!relationship_part_imp::IsTag(item) || LocalName(item.name) != "Relationship")
            continue;
        char* id = nullptr;
        char* target = nullptr;
        char* type = nullptr;
        char* mode = nullptr;
        // Once a decode fails the remaining ones are skipped, and got is checked only after all
        // four strings have their Freer, so an early return releases whatever was decoded.
        ResultCode got = DecodedAttribute(item, "Id", &id);
        Freer freeId{id};
        if (got == kResultOk)
            got = DecodedAttribute(item, "Target", &target);
        Freer freeTarget{target};
        if (got == kResultOk)
            got = DecodedAttribute(item, "Type", &type);
        Freer freeType{type};
        if (got == kResultOk)
            got = DecodedAttribute(item, "TargetMode", &mode);
        Freer freeMode{mode};
        OSTX_TRY(got);
        // An entry without Id or Target is left out of the list and moves neither the counter nor
        // the insertion offset.
        if (!id || !target)
            continue;
        const bool external = mode && std::strcmp(mode, "External") == 0;
        // A relationship written with an end tag: its end goes behind that.
        unsigned end = item.end;
        if (item.type == XMLItemStartTag)
            OSTX_TRY(XmlTokenizerResult(m_tokenizer.SkipElement(nullptr, &end)));
        OSTX_TRY(StoreRel(id, target, type, external));
        ++m_idCounter;
        m_insertionOffset = end;
    }
}

// An external target is handed out unchanged, without the base path. With useBase false the target
// is resolved from the package root. An unknown id gives kResultOk and leaves `*path` untouched,
// so only a value set beforehand shows that nothing was found.
ResultCode DXmlRelationshipPart::GetRelationshipPath(const char* id, char** path, bool useBase) {
    if (!id || !path)
        return kErrBadArgument;
    for (const RelMap& rel : m_rels) {
        if (std::strcmp(rel.id, id) != 0)
            continue;
        if (rel.external)
            return CopyOut(rel.target, path);
        return GetFullRelationshipPath(useBase ? m_basePath : nullptr, rel.target, path);
    }
    return kResultOk;
}

ResultCode DXmlRelationshipPart::GetRelationshipPathByType(const char* type, char** path,
                                                           bool useBase) {
    if (!type || !path)
        return kErrBadArgument;
    // Types outside the fixed list answer "not found" even when the part holds such a
    // relationship.
    if (!IsTypeSearchable(type))
        return kErrPptxNotFound;
    for (const RelMap& rel : m_rels) {
        if (!rel.external && std::strcmp(rel.type, type) == 0)
            return GetFullRelationshipPath(useBase ? m_basePath : nullptr, rel.target, path);
    }
    return kErrPptxNotFound;
}

// Compares without the base path: leading "../" steps are dropped and the rest must end the name,
// so "../media/a.png" fits "ppt/media/a.png". The id still belongs to the list and becomes invalid
// when the list is read again.
ResultCode DXmlRelationshipPart::GetRelationshipIdByPath(const char* partName, const char** id) {
    if (!partName || !id)
        return kErrBadArgument;
    const std::string_view name(partName);
    for (const RelMap& rel : m_rels) {
        std::string_view target(rel.target);
        while (target.substr(0, 3) == "../")
            target.remove_prefix(3);
        if (target.size() <= name.size() && name.substr(name.size() - target.size()) == target) {
            *id = rel.id;
            return kResultOk;
        }
    }
    return kErrPptxNotFound;
}

ResultCode DXmlRelationshipPart::CreateRelationship(const char* target, const char* type,
                                                    char** newId) {
    using relationship_part_imp::AppendAttribute;
    using relationship_part_imp::Freer;
    if (!target || !type)
        return kErrBadArgument;
    if (!m_streamBuffer)
        return kErrNotInitialised;
    if (m_insertionOffset == kNoInsertionOffset && m_emptyRootEnd == kNoInsertionOffset)
        return kErrPptxMissingElement;
    char* relative = nullptr;
    OSTX_TRY(GetRelativePath(m_basePath, target, &relative));
    Freer freeRelative{relative};
    std::string id;
    // After reading rId1 to rId3 the counter is 3: "rId3" is taken, "rId4" is free, and the next
    // search starts at 5.
    for (unsigned counter = m_idCounter;; ++counter) {
        id = "rId" + std::to_string(counter);
        bool used = false;
        for (const RelMap& rel : m_rels)
            used = used || id == rel.id;
        if (!used) {
            m_idCounter = counter + 1;
            break;
        }
    }
    std::string element = "<" + m_rootPrefix + "Relationship";
    AppendAttribute(&element, "Id", id);
    AppendAttribute(&element, "Type", type);
    AppendAttribute(&element, "Target", relative);
    element += " />";
    if (m_insertionOffset != kNoInsertionOffset) {
        // The offset stays where it was, so a second new element lands in front of the first.
        OSTX_TRY(InsertTextAt(m_insertionOffset, element.data(), element.size()));
    } else {
        const std::string root = m_rootPrefix + "Relationships";
        OSTX_TRY(
            InsertIntoEmptyElement(m_emptyRootEnd, root.c_str(), element.data(), element.size()));
        // The empty tag loses its "/" when it is opened, so the start tag ends one byte earlier:
        // an empty tag ending at offset 16 leaves 15 as the place for the next element.
        m_insertionOffset = m_emptyRootEnd - 1;
        m_emptyRootEnd = kNoInsertionOffset;
    }
    // The list follows only once the text has been changed, so a failed insertion leaves it as it
    // was. It holds the relative target, the same form that was written into the text.
    OSTX_TRY(StoreRel(id.c_str(), relative, type, false));
    if (newId)
        return CopyOut(id, newId);
    return kResultOk;
}

ResultCode DXmlRelationshipPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}

ResultCode DXmlRelationshipPart::Undo(bool* changed) {
    bool replayed = false;
    OSTX_TRY(DXmlDataObject::Undo(&replayed));
    if (changed)
        *changed = replayed;
    // The list and the offsets describe the text before the replay, so they are read again; with
    // nothing replayed they still hold.
    return replayed ? ReadRelationships() : kResultOk;
}

ResultCode DXmlRelationshipPart::Redo(bool* changed) {
    bool replayed = false;
    OSTX_TRY(DXmlDataObject::Redo(&replayed));
    if (changed && replayed)
        *changed = true;
    return replayed ? ReadRelationships() : kResultOk;
}

// ---- content types ----

ResultCode DXmlContentTypesPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}

// Sets one of the two offsets, depending on whether Types is a start tag or an empty tag. It
// leaves the tokenizer just behind that tag, and DuplicateContentType goes on reading from there.
ResultCode DXmlContentTypesPart::FindTypes(unsigned* insertAt, unsigned* emptyEnd,
                                           std::string* prefix) {
    *insertAt = *emptyEnd = DXmlRelationshipPart::kNoInsertionOffset;
    if (!m_streamBuffer)
        return kErrNotInitialised;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    OSTX_TRY(XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get())));
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrPptxMissingElement;
        OSTX_TRY(XmlTokenizerResult(rc));
        if (relationship_part_imp::IsTag(item) && LocalName(item.name) == "Types") {
            (item.type == XMLItemStartTag ? *insertAt : *emptyEnd) = item.end;
            *prefix = PrefixOf(item.name);
            return kResultOk;
        }
    }
}

// Puts the new element first inside Types. The part name comes without its leading "/", which is
// added here, and neither argument may be null; the callers check that.
ResultCode DXmlContentTypesPart::InsertOverride(const char* partName, const char* contentType) {
    using relationship_part_imp::AppendAttribute;
    unsigned insertAt = 0;
    unsigned emptyEnd = 0;
    std::string prefix;
    OSTX_TRY(FindTypes(&insertAt, &emptyEnd, &prefix));
    std::string element = "<" + prefix + "Override";
    AppendAttribute(&element, "PartName", std::string("/") + partName);
    AppendAttribute(&element, "ContentType", contentType);
    element += " />";
    if (insertAt != DXmlRelationshipPart::kNoInsertionOffset)
        return InsertTextAt(insertAt, element.data(), element.size());
    return InsertIntoEmptyElement(emptyEnd, (prefix + "Types").c_str(), element.data(),
                                  element.size());
}

ResultCode DXmlContentTypesPart::CreateContentType(const char* partName, const char* contentType) {
    if (!partName || !contentType)
        return kErrBadArgument;
    return InsertOverride(partName, contentType);
}

// Gives a new part the content type that an existing part declares. With no Override for the
// existing part, or one without a ContentType, nothing is added and the result is still kResultOk.
ResultCode DXmlContentTypesPart::DuplicateContentType(const char* existing, const char* newName) {
    using relationship_part_imp::DecodedAttribute;
    using relationship_part_imp::Freer;
    if (!existing || !newName)
        return kErrBadArgument;
    const std::string key = std::string("/") + existing;
    unsigned insertAt = 0;
    unsigned emptyEnd = 0;
    std::string prefix;
    OSTX_TRY(FindTypes(&insertAt, &emptyEnd, &prefix));
    if (insertAt == DXmlRelationshipPart::kNoInsertionOffset)
        return kResultOk; // an empty Types declares nothing
    DXMLTokenizerItem item{};
    std::string contentType;
    bool found = false;
    for (;;) {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            break;
        OSTX_TRY(XmlTokenizerResult(rc));
        if (item.type == XMLItemEndTag && LocalName(item.name) == "Types")
            break;
        if (!relationship_part_imp::IsTag(item) || LocalName(item.name) != "Override")
            continue;
        char* name = nullptr;
        OSTX_TRY(DecodedAttribute(item, "PartName", &name));
        Freer freeName{name};
        if (!name || key != name)
            continue;
        char* type = nullptr;
        OSTX_TRY(DecodedAttribute(item, "ContentType", &type));
        Freer freeType{type};
        if (type) {
            // Copied because the decoded string is freed at the end of this round, before the
            // insertion needs it.
            contentType = type;
            found = true;
        }
        break;
    }
    if (!found)
        return kResultOk;
    return InsertOverride(newName, contentType.c_str());
}

} // namespace Brommel_Ostrane_Stagewell
