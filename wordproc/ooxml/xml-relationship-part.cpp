// The relationships part: reading the id-to-target map, resolving targets to part names and
// adding a relationship.
#include "wordproc/ooxml/xml-relationship-part.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/xml-generator.h"
#include "wordproc/model/model-strings.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"

namespace {

// Makes a malloc'd, zero-terminated copy that the receiver must free. Empty text gives a one-byte
// block, not null, so a null result always means that memory ran out, and callers rely on that.
char* CopyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    if (length != 0)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

/// The attribute value with its references decoded (the raw text should decoding fail).
std::string Decode(const char* value, size_t length) {
    char* decoded = nullptr;
    // A value with a malformed reference is kept as written, so one bad attribute does not make
    // the whole part unreadable.
    if (DecodeXmlAttributeValue(value, length, &decoded) != kResultOk || !decoded)
        return std::string(value, length);
    std::string text(decoded);
    std::free(decoded);
    return text;
}

/// A decoded internal target against the source folder, with "." and ".." folded.
std::string ResolvePartName(const char* baseFolder, const std::string& target) {
    // The folder and the target are joined without a separator, so baseFolder must end in "/" or
    // be empty. "word/" with "../media/./a.png" folds to "media/a.png". A target starting with "/"
    // ignores the folder, and the result has no leading slash.
    std::string joined;
    if (!target.empty() && target[0] == '/')
        joined = target;
    else
        joined = std::string(baseFolder ? baseFolder : "") + target;
    std::string out;
    size_t i = 0;
    // The bound includes size() so that the segment after the last slash is handled as well; after
    // a trailing slash that segment is empty and is dropped.
    while (i <= joined.size()) {
        size_t slash = joined.find('/', i);
        if (slash == std::string::npos)
            slash = joined.size();
        const std::string segment = joined.substr(i, slash - i);
        if (segment == "..") {
            // Up one folder; above the package root there is nothing to go to.
            const size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (!segment.empty() && segment != ".") {
            if (!out.empty())
                out.push_back('/');
            out += segment;
        }
        i = slash + 1;
    }
    return out;
}

} // namespace

ResultCode ResolveRelationshipTarget(const char* baseFolder, const char* target, size_t length,
                                     bool external, char** out) {
    if (!out || (!target && length != 0))
        return kErrBadArgument;
    // Decoding comes before folding, so a slash or dot written as a character reference counts as
    // part of the path. External targets are only decoded, as folding would damage the "//" of a
    // URL. An empty internal target yields the base folder without its final slash.
    const std::string decoded = Decode(target ? target : "", length);
    const std::string resolved = external ? decoded : ResolvePartName(baseFolder, decoded);
    *out = CopyText(resolved.data(), resolved.size());
    return *out ? kResultOk : kErrNoMemory;
}

DXmlRelationshipPart::~DXmlRelationshipPart() {
    FreeRels();
    std::free(m_basePath);
}

// The entries hold plain malloc'd pointers that are not released with the vector, so the strings
// must be freed before it is cleared.
void DXmlRelationshipPart::FreeRels() {
    for (RelMap& rel : m_rels) {
        std::free(rel.id);
        std::free(rel.target);
        std::free(rel.type);
    }
    m_rels.clear();
}

ResultCode DXmlRelationshipPart::Load(XmlDataLoadParams* params, const char* basePath,
                                      DataObjectType partType) {
    std::free(m_basePath);
    // A null base path is stored as "", so a null m_basePath can only mean a failed allocation.
    m_basePath = CopyText(basePath ? basePath : "", basePath ? std::strlen(basePath) : 0);
    if (!m_basePath)
        return kErrWordStoreNoMemory;
    OSTX_TRY(DXmlDataObject::Load(params, partType));
    return ParseRelationshipPart();
}

ResultCode DXmlRelationshipPart::ParseRelationshipPart() {
    // Everything derived from the bytes is reset first, because Load, Undo and Redo all come
    // through here and old offsets or ids would no longer match the stream.
    FreeRels();
    m_insertionOffset = kNoInsertionOffset;
    m_emptyRootEnd = kNoInsertionOffset;
    m_rootPrefix.clear();
    if (!m_streamBuffer)
        return kResultOk;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    m_tokenizer.SetPrefixBindings(kXMLPackagePartBindings); // under any prefix
    OSTX_TRY(XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get())));
    DXMLTokenizerItem item{};
    bool inRoot = false;
    for (;;) {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        // Input that ends without a root is accepted: the map stays empty, and with neither offset
        // set AddRelationship answers kErrNotInitialised.
        if (rc == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(XmlTokenizerResult(rc));
        const bool tag = item.type == XMLItemStartTag || item.type == XMLItemEmptyTag;
        if (!inRoot && tag && std::strcmp(item.name, "Relationships") == 0) {
            // Whatever precedes the 13 letters of the name is the prefix with its colon:
            // "pr:Relationships" has 16 bytes, so 3 are kept, "pr:". AddRelationship needs it to
            // write new elements in the same namespace.
            uint32_t length = 0;
            const char* written = m_tokenizer.WrittenName(item, &length);
            m_rootPrefix.assign(written, length - (sizeof "Relationships" - 1));
        }
        if (!inRoot) {
            if (item.type == XMLItemEmptyTag && std::strcmp(item.name, "Relationships") == 0) {
                // A part without relationships (as the model makes one): the root opens up
                // when the first one is added.
                m_emptyRootEnd = item.end;
                return kResultOk;
            }
            if (item.type == XMLItemStartTag && std::strcmp(item.name, "Relationships") == 0) {
                // The offset just behind the root's start tag. Insertions made there leave it
                // valid, so it serves each later addition too.
                m_insertionOffset = item.end;
                inRoot = true;
            }
            continue;
        }
        if (item.type == XMLItemEndTag && std::strcmp(item.name, "Relationships") == 0)
            return kResultOk;
        // A Relationship written with an end tag is the same relationship as an empty one.
        if (!tag || std::strcmp(item.name, "Relationship") != 0)
            continue;
        const char* id = item.GetXMLAttrValue("Id");
        const char* target = item.GetXMLAttrValue("Target");
        // An entry without an Id or a Target cannot be looked up or followed, so it is passed over
        // instead of failing the load.
        if (!id || !target)
            continue;
        const char* mode = item.GetXMLAttrValue("TargetMode");
        const char* type = item.GetXMLAttrValue("Type");
        const std::string decodedId = Decode(id, std::strlen(id));
        const std::string decodedTarget = Decode(target, std::strlen(target));
        const std::string decodedType = type ? Decode(type, std::strlen(type)) : std::string();
        // Only the exact text "External" marks a target as external; a missing or different mode
        // counts as internal. The target is stored unresolved, and the folder is applied when it
        // is looked up.
        OSTX_TRY(StoreRel(decodedId.c_str(), decodedTarget.c_str(),
                          type ? decodedType.c_str() : nullptr,
                          mode && std::strcmp(mode, "External") == 0));
    }
}

// Copies the strings and keeps the map sorted by id in strcmp order, which the binary search in
// GetRelationshipPath depends on. The order is by bytes, so "rId10" stands before "rId2". A null
// type is allowed and stored as null.
ResultCode DXmlRelationshipPart::StoreRel(const char* id, const char* target, const char* type,
                                          bool external) {
    if (!id || !target)
        return kErrBadArgument;
    RelMap rel;
    rel.id = CopyText(id, std::strlen(id));
    rel.target = CopyText(target, std::strlen(target));
    rel.type = type ? CopyText(type, std::strlen(type)) : nullptr;
    rel.external = external;
    // Some copies may have succeeded, so all three are freed; free accepts the null ones.
    if (!rel.id || !rel.target || (type && !rel.type)) {
        std::free(rel.id);
        std::free(rel.target);
        std::free(rel.type);
        return kErrWordStoreNoMemory;
    }
    size_t at = m_rels.size();
    // Stops at the first larger id, so an entry whose id is already present goes in after the
    // existing one.
    for (size_t i = 0; i < m_rels.size(); ++i) {
        if (std::strcmp(m_rels[i].id, id) > 0) {
            at = i;
            break;
        }
    }
    // The vector takes over the three pointers, so the local rel must not free them from here on.
    m_rels.insert(m_rels.begin() + std::ptrdiff_t(at), rel);
    return kResultOk;
}

// Gives a malloc'd copy of the target, which the caller frees. An unknown id is no error: the
// result is kResultOk and *path is left untouched, so the caller should set it to null beforehand
// to tell the two cases apart.
ResultCode DXmlRelationshipPart::GetRelationshipPath(const char* id, char** path, bool withBase) {
    if (!id || !path)
        return kErrBadArgument;
    size_t lo = 0;
    size_t hi = m_rels.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int cmp = std::strcmp(m_rels[mid].id, id);
        if (cmp == 0) {
            const RelMap& rel = m_rels[mid];
            std::string result;
            if (rel.external || !withBase)
                result = rel.target;
            else
                result = ResolvePartName(m_basePath, rel.target);
            *path = CopyText(result.data(), result.size());
            return *path ? kResultOk : kErrWordStoreNoMemory;
        }
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return kResultOk;
}

ResultCode DXmlRelationshipPart::AddRelationship(const char* type, const char* target,
                                                 char** newId) {
    if (!type || !target)
        return kErrBadArgument;
    // Runs only while the root is still an empty element, so the first addition opens it and later
    // ones go straight to the insertion.
    if (m_insertionOffset == kNoInsertionOffset && m_emptyRootEnd != kNoInsertionOffset &&
        m_streamBuffer && m_emptyRootEnd >= 2) {
        // "<Relationships .../>" becomes "<Relationships ...></Relationships>" (not tracked,
        // like the relationship itself).
        const std::string close = "></" + m_rootPrefix + "Relationships>";
        OSTX_TRY(
            m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(m_emptyRootEnd - 2)));
        OSTX_TRY(m_streamBuffer->RemoveData(2));
        OSTX_TRY(m_streamBuffer->InsertData(unsigned(close.size()), close.data()));
        // If the empty tag ended at 80, its "/>" stood at 78 and the new ">" now takes 78 alone,
        // so content starts at 79, one less than the old end.
        m_insertionOffset = m_emptyRootEnd - 1;
        m_emptyRootEnd = kNoInsertionOffset;
    }
    if (m_insertionOffset == kNoInsertionOffset || !m_streamBuffer)
        return kErrNotInitialised;
    // Starting from "0" makes the first id "rId1" in a part without such ids. The number stays a
    // string, so long ids are not limited by an integer type.
    char* largest = CopyText("0", 1);
    if (!largest)
        return kErrWordStoreNoMemory;
    for (const RelMap& rel : m_rels) {
        // Only ids that begin with "rId" and have something after it count; a bare "rId" or
        // another naming scheme does not influence the new number.
        if (std::strlen(rel.id) > 3 && std::strncmp(rel.id, "rId", 3) == 0) {
            const ResultCode rc = GetMaxIntegerId(rel.id + 3, &largest);
            if (rc != kResultOk) {
                std::free(largest);
                return rc;
            }
        }
    }
    ResultCode rc = IncrementIntegerString(&largest);
    std::string id;
    if (rc == kResultOk)
        id = std::string("rId") + largest;
    std::free(largest);
    // Checked only after the number has been freed, so a failed increment does not leak it; id
    // already holds its own copy.
    OSTX_TRY(rc);

    DXMLGenerator generator;
    char* xml = nullptr;
    unsigned size = 0;
    const std::string element = m_rootPrefix + "Relationship";
    // Each step runs only if the one before succeeded, so the first error is kept and the single
    // block below can free xml for all of them.
    unsigned grc = generator.Initialize(element.c_str(), unsigned(element.size()), XMLItemEmptyTag);
    if (grc == 0)
        grc = generator.AddOrUpdateAttributeText("Id", 2, id.c_str(), unsigned(id.size()));
    if (grc == 0)
        grc = generator.AddOrUpdateAttributeText("Type", 4, type, unsigned(std::strlen(type)));
    if (grc == 0)
        grc =
            generator.AddOrUpdateAttributeText("Target", 6, target, unsigned(std::strlen(target)));
    if (grc == 0)
        grc = generator.GenerateXML(&xml, &size);
    if (grc != 0) {
        std::free(xml);
        return grc == 1 ? kErrWordStoreNoMemory : ResultCode(grc);
    }
    // New relationships go first in the part. The insertion is not tracked: undo keeps a
    // relationship that a story may already point at.
    rc = m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(m_insertionOffset));
    if (rc == kResultOk)
        rc = m_streamBuffer->InsertData(size, xml);
    std::free(xml);
    OSTX_TRY(rc);
    // The map is updated only after the stream took the element, so it never lists a relationship
    // whose insertion failed. No TargetMode is written, which matches storing it as internal.
    OSTX_TRY(StoreRel(id.c_str(), target, type, false));
    if (newId) {
        *newId = CopyText(id.data(), id.size());
        if (!*newId)
            return kErrWordStoreNoMemory;
    }
    return kResultOk;
}

ResultCode DXmlRelationshipPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}

ResultCode DXmlRelationshipPart::Undo() {
    bool done = false;
    OSTX_TRY(DXmlDataObject::Undo(&done));
    // When nothing was undone the bytes are unchanged, and the map and offsets still fit them.
    // Otherwise both are rebuilt from the stream.
    if (!done)
        return kResultOk;
    return ParseRelationshipPart();
}

ResultCode DXmlRelationshipPart::Redo() {
    bool done = false;
    OSTX_TRY(DXmlDataObject::Redo(&done));
    // As in Undo, the part is parsed again only if a step was really redone.
    if (!done)
        return kResultOk;
    return ParseRelationshipPart();
}
