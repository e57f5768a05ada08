// Relationship parts (ECMA-376 Part 2, Open Packaging Conventions) and the content-types part
// of an open package, both edited in place through tracked insertions, so that relationships
// and content types added by an edit are undone and redone with it. Part names carry no
// leading '/' (ppt/slides/slide1.xml); the content-types part adds it itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/result.h"
#include "slides/ooxml/xml-data-object.h"

namespace Brommel_Ostrane_Stagewell {

/// "<folder>_rels/<file>.rels" of a part; "" for "". The result is malloc'd.
OSTX_NODISCARD ResultCode GetRelationshipPartName(const char* partName, char** out);
/// The source folder of a relationship part ("ppt/slides/_rels/slide1.xml.rels" gives
/// "ppt/slides/", "_rels/.rels" gives ""). The result is malloc'd.
OSTX_NODISCARD ResultCode GetRelationshipPartBasePath(const char* relsName, char** out);
/// The part name a target denotes from `base` (a folder ending in '/', or null/"" for the
/// package root): a target beginning with '/' from the root; "." and ".." segments folded.
/// kErrPptxNotFound for no target or one that climbs above the root. Malloc'd.
OSTX_NODISCARD ResultCode GetFullRelationshipPath(const char* base, const char* target, char** out);
/// The target that denotes part `name` from folder `base`. Malloc'd.
OSTX_NODISCARD ResultCode GetRelativePath(const char* base, const char* name, char** out);
/// The relationship types found by type: the officeDocument 2006 relationship types notesSlide,
/// slideLayout, slideMaster, theme, themeOverride, vmlDrawing, tableStyles, presProps,
/// viewProps.
bool IsTypeSearchable(const char* type);

class DXmlRelationshipPart : public DXmlDataObject {
public:
    /// One relationship, its texts decoded from the XML.
    struct RelMap {
        char* id = nullptr;
        /// As written, relative to the base path (or a URI for an external target).
        char* target = nullptr;
        char* type = nullptr;
        bool external = false;
    };

    static constexpr unsigned kNoInsertionOffset = 0x7FFF7FFF;

    DXmlRelationshipPart() = default;
    ~DXmlRelationshipPart() override;

    /// Keeps `basePath` (the source part's folder, "" for the package's own relationships),
    /// loads the part and reads its relationships.
    OSTX_NODISCARD ResultCode Load(XmlDataLoadParams* params, const char* basePath);
    using DXmlDataObject::Load;
    /// Reads every Relationship with an Id and a Target into the list (sorted by id, byte
    /// order). The end of the XML ends the reading; tokenizer failures are returned.
    OSTX_NODISCARD ResultCode ReadRelationships();

    /// The target of `id` (resolved against the base path with `useBase`, else against the
    /// root; an external target as written). An unknown id returns 0 and leaves `*path`.
    OSTX_NODISCARD ResultCode GetRelationshipPath(const char* id, char** path, bool useBase);
    /// The first relationship in id order of a searchable `type`. kErrPptxNotFound.
    OSTX_NODISCARD ResultCode GetRelationshipPathByType(const char* type, char** path,
                                                        bool useBase);
    /// The first relationship in id order whose target, without its leading "../" steps, ends
    /// `partName`; `*id` is the list's own text. kErrPptxNotFound.
    OSTX_NODISCARD ResultCode GetRelationshipIdByPath(const char* partName, const char** id);
    /// Adds a relationship of `type` to part `target` with a fresh id (handed out malloc'd when
    /// `newId` is given), its XML escaped, inserted as a tracked edit.
    OSTX_NODISCARD ResultCode CreateRelationship(const char* target, const char* type,
                                                 char** newId);

    OSTX_NODISCARD ResultCode Flush() override;
    /// A replay that changed the part reads the list again.
    OSTX_NODISCARD ResultCode Undo(bool* changed) override;
    OSTX_NODISCARD ResultCode Redo(bool* changed) override;

    size_t GetCount() const { return m_rels.size(); }
    const RelMap& GetRel(size_t index) const { return m_rels[index]; }
    const char* GetBasePath() const { return m_basePath; }
    unsigned GetInsertionOffset() const { return m_insertionOffset; }

private:
    void FreeRels();
    OSTX_NODISCARD ResultCode StoreRel(const char* id, const char* target, const char* type,
                                       bool external);

    char* m_basePath = nullptr;
    std::vector<RelMap> m_rels;
    unsigned m_insertionOffset = kNoInsertionOffset;
    /// The end of an empty root element "<Relationships/>" (kNoInsertionOffset when none).
    unsigned m_emptyRootEnd = kNoInsertionOffset;
    /// The root's prefix as written, with its colon (empty for the default namespace): added
    /// relationships take it.
    std::string m_rootPrefix;
    unsigned m_idCounter = 0;
};

class DXmlContentTypesPart : public DXmlDataObject {
public:
    /// Declares `contentType` for the new part `partName` (an Override), escaped.
    /// kErrPptxMissingElement when the part has no Types element.
    OSTX_NODISCARD ResultCode CreateContentType(const char* partName, const char* contentType);
    /// Gives part `newName` the content type an Override declares for `existing`; 0 and no
    /// change when no Override names it.
    OSTX_NODISCARD ResultCode DuplicateContentType(const char* existing, const char* newName);
    OSTX_NODISCARD ResultCode Flush() override;

private:
    /// Finds the Types element: `*insertAt` just behind its start tag, or, for an empty
    /// element, `*emptyEnd` its end; `*prefix` its prefix as written, with its colon.
    OSTX_NODISCARD ResultCode FindTypes(unsigned* insertAt, unsigned* emptyEnd,
                                        std::string* prefix);
    OSTX_NODISCARD ResultCode InsertOverride(const char* partName, const char* contentType);
};

} // namespace Brommel_Ostrane_Stagewell
