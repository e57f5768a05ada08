// DXmlRelationshipPart: one ".rels" part of an open package (of the main document, the
// footnotes, the endnotes or the comments), mapping relationship ids to targets so that a
// story can turn a picture's or a hyperlink's r:id into a part name. Targets resolve as the
// Open Packaging Conventions (ECMA-376 Part 2) resolve part names: relative to the source
// part's folder, "/" from the package root, ".." one folder up; external targets (TargetMode
// "External") are kept as written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/xml-references.h"
#include "wordproc/ooxml/xml-data-object.h"

/// Resolves `target` (`length` bytes as the attribute holds it, entity references and all)
/// against `baseFolder` (the source part's folder, ending in '/', or "" for the package root):
/// entity references decoded, a leading '/' from the package root, "." and ".." segments
/// folded (".." above the root stays at the root). `external` targets are only decoded. The
/// result is malloc'd for the caller to free. kErrNoMemory when it cannot be had;
/// kErrBadArgument for a null out pointer.
OSTX_NODISCARD ResultCode ResolveRelationshipTarget(const char* baseFolder, const char* target,
                                                    size_t length, bool external, char** out);

class DXmlRelationshipPart : public DXmlDataObject {
public:
    /// One relationship. `target` is the decoded target; `type` the relationship type.
    struct RelMap {
        char* id = nullptr;
        char* target = nullptr;
        char* type = nullptr;
        bool external = false;
    };

    static constexpr unsigned kNoInsertionOffset = 0x7FFF7FFF;

    DXmlRelationshipPart() = default;
    ~DXmlRelationshipPart() override;

    /// Copies `basePath` (the source part's folder ending in '/', "" for the root), loads the
    /// part object and reads the relationships.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, const char* basePath,
                                   DataObjectType partType);
    /// Reads the whole part into the map (sorted by id). A relationship written with a
    /// separate end tag counts like an empty one. End of input is success.
    OSTX_NODISCARD ResultCode ParseRelationshipPart();
    /// Copies both strings into the map in id order (byte order).
    OSTX_NODISCARD ResultCode StoreRel(const char* id, const char* target, const char* type,
                                       bool external);
    OSTX_NODISCARD ResultCode StoreRel(const char* id, const char* target) {
        return StoreRel(id, target, nullptr, false);
    }
    /// The target of `id` as a new malloc'd string: with `withBase` the part name resolved
    /// against the base path, without it the decoded target. An unknown id returns 0 and
    /// leaves `*path` untouched. External targets come back as written.
    OSTX_NODISCARD ResultCode GetRelationshipPath(const char* id, char** path, bool withBase);
    /// Adds a relationship with a new id "rId<n+1>" (n the largest numeric suffix of the
    /// stored rId ids) in front of the others. `type` and `target` are escaped as attribute
    /// values. Not recorded for undo. An empty root element "<Relationships/>" is opened up
    /// first; kErrNotInitialised without a Relationships root.
    OSTX_NODISCARD ResultCode AddRelationship(const char* type, const char* target,
                                              char** newId = nullptr);

    // ---- DXmlDataObject ----
    OSTX_NODISCARD ResultCode Flush() override;
    /// Replays through the part object; a replay of this part re-reads the map.
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    using DXmlDataObject::Load;
    using DXmlDataObject::Redo;
    using DXmlDataObject::Undo;

    size_t GetCount() const { return m_rels.size(); }
    const RelMap& GetRel(size_t index) const { return m_rels[index]; }
    const char* GetBasePath() const { return m_basePath; }
    unsigned GetInsertionOffset() const { return m_insertionOffset; }

private:
    void FreeRels();
    /// The end of an empty root element "<Relationships/>" (kNoInsertionOffset when none).
    unsigned m_emptyRootEnd = kNoInsertionOffset;
    /// The root's prefix as written, with its colon (empty for the default namespace): added
    /// relationships and a closing tag take it.
    std::string m_rootPrefix;

    char* m_basePath = nullptr;
    std::vector<RelMap> m_rels;
    unsigned m_insertionOffset = kNoInsertionOffset;
};
