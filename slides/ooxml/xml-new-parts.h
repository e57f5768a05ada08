// Parts the package model makes itself: the templates of a new slide, notes page, notes master
// and theme with the writers of their relationships, and the rewriting of one relationship in a
// relationships part's stream (ECMA-376 Part 2, 9.3), used when parts are duplicated.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"

class IZuvShiftStream;

namespace Brommel_Ostrane_Stagewell {

struct XmlRelationshipWalk;

namespace xml_new_parts {

/// The transitional relationship types (ECMA-376 Part 1) by their last segment.
constexpr char kRelTypeBase[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kRelSlide[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr char kRelSlideLayout[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
constexpr char kRelNotesSlide[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
constexpr char kRelNotesMaster[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesMaster";
constexpr char kRelTheme[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
constexpr char kRelLegacyDiagramText[] =
    "http://schemas.microsoft.com/office/2006/relationships/legacyDiagramText";

constexpr char kSlideContentType[] =
    "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
constexpr char kNotesSlideContentType[] =
    "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";
constexpr char kNotesMasterContentType[] =
    "application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml";
constexpr char kThemeContentType[] = "application/vnd.openxmlformats-officedocument.theme+xml";

/// The paths new parts are named after (the manager names the copies beside them).
constexpr char kNewSlidePath[] = "ppt/slides/default.xml";
constexpr char kNewNotesPath[] = "ppt/notesSlides/default.xml";
constexpr char kNewNotesMasterPath[] = "ppt/notesMasters/default.xml";
constexpr char kNewThemePath[] = "ppt/theme/theme.xml";

/// True for the relationship types whose targets a duplicated slide gets copies of: parts only
/// the slide uses (notes, charts, embedded objects, diagram parts, legacy drawings).
bool IsDuplicatedRelationshipType(const char* type);

} // namespace xml_new_parts

/// Each writes its template from offset 0 of an empty stream.
OSTX_NODISCARD ResultCode WriteNewSlide(IZuvShiftStream* stream);
OSTX_NODISCARD ResultCode WriteNewNote(IZuvShiftStream* stream);
OSTX_NODISCARD ResultCode WriteNewNotesMaster(IZuvShiftStream* stream);
OSTX_NODISCARD ResultCode WriteNewTheme(IZuvShiftStream* stream);
/// The relationships of the new parts, the given relative targets escaped into them.
OSTX_NODISCARD ResultCode WriteNewSlideRels(IZuvShiftStream* stream, const char* layoutPath);
OSTX_NODISCARD ResultCode WriteNewNoteRels(IZuvShiftStream* stream, const char* slidePath,
                                           const char* notesMasterPath);
OSTX_NODISCARD ResultCode WriteNewNotesMasterRels(IZuvShiftStream* stream, const char* themePath);

/// Replaces the relationship element at [start, end) of the stream with an empty element
/// carrying `id`, `type` and `target` (escaped), named `name` (the replaced element's name as
/// written, prefix included). The span is the whole element: for one written with start and end
/// tags, up to past its end tag (see RelationshipElementSpan).
OSTX_NODISCARD ResultCode ReplaceRelationshipTarget(IZuvShiftStream* stream, uint32_t start,
                                                    uint32_t end, const char* id, const char* type,
                                                    const char* target,
                                                    std::string_view name = "Relationship");
/// The span of the relationship the walk stands on, in stream offsets (`base` added): an empty
/// element's own, or a start tag's up to past its end tag. The walk's item is spent.
OSTX_NODISCARD ResultCode RelationshipElementSpan(XmlRelationshipWalk* walk, uint32_t base,
                                                  uint32_t* start, uint32_t* end);
/// Points the first relationship of `type` in the relationships part at `relsPath` (read from
/// `stream`) at part `newTarget` (a package path). kErrPptxNotFound when none has the type.
OSTX_NODISCARD ResultCode ReplaceDuplicatedRelationship(IZuvShiftStream* stream,
                                                        const char* relsPath, const char* type,
                                                        const char* newTarget);

} // namespace Brommel_Ostrane_Stagewell
