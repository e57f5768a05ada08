// The views of ostx wpstore: each prints one part of what the word-processing store reads from
// a binary Word document opened through the document model. A view lives in a file of its own
// (wpstore-*.cpp) and is listed in cmd_wpstore.cpp's table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "wordproc/store/domain-type.h"

class DWordModel;

/// The stories' names in the document's CP order (DomainType's), as `--story` takes them and the
/// FIB view prints them.
extern const char* const kStoryNames[kDomainCount];
/// Where a story begins and ends in the document's CPs, as the model's domain manager counts
/// them. kErrNotInitialised before the document is open.
OSTX_NODISCARD ResultCode StoryRange(DWordModel& model, DomainType story, uint32_t* start,
                                     uint32_t* end);

/// Prints the view of an open document into `out`. `args` are the arguments after FILE.
using WpStoreViewFn = ResultCode (*)(DWordModel& model, const std::vector<std::string>& args,
                                     std::string* out);

/// wpstore-text.cpp: the characters as UTF-8 (all stories up to the pieces' end, or one story
/// with --story NAME), the pieces, and one PLC by its FIB number.
OSTX_NODISCARD ResultCode ShowText(DWordModel& model, const std::vector<std::string>& args,
                                   std::string* out);
OSTX_NODISCARD ResultCode ShowPieces(DWordModel& model, const std::vector<std::string>& args,
                                     std::string* out);
OSTX_NODISCARD ResultCode ShowPlex(DWordModel& model, const std::vector<std::string>& args,
                                   std::string* out);
/// Character and paragraph runs of the formatted disk pages (wpstore-runs.cpp).
OSTX_NODISCARD ResultCode ShowChars(DWordModel& model, const std::vector<std::string>& args,
                                    std::string* out);
OSTX_NODISCARD ResultCode ShowParas(DWordModel& model, const std::vector<std::string>& args,
                                    std::string* out);
// wpstore-styles.cpp: the style sheet, the font table, the list tables.
OSTX_NODISCARD ResultCode ShowStyles(DWordModel& model, const std::vector<std::string>& args,
                                     std::string* out);
OSTX_NODISCARD ResultCode ShowFonts(DWordModel& model, const std::vector<std::string>& args,
                                    std::string* out);
OSTX_NODISCARD ResultCode ShowLists(DWordModel& model, const std::vector<std::string>& args,
                                    std::string* out);

// wpstore-references.cpp: bookmarks, field marks per story, note references with their stories,
// header stories, sections with their page size, shape anchors, revisions.
OSTX_NODISCARD ResultCode ShowBookmarks(DWordModel& model, const std::vector<std::string>& args,
                                        std::string* out);
OSTX_NODISCARD ResultCode ShowFields(DWordModel& model, const std::vector<std::string>& args,
                                     std::string* out);
OSTX_NODISCARD ResultCode ShowNotes(DWordModel& model, const std::vector<std::string>& args,
                                    std::string* out);
OSTX_NODISCARD ResultCode ShowComments(DWordModel& model, const std::vector<std::string>& args,
                                       std::string* out);
OSTX_NODISCARD ResultCode ShowHeaders(DWordModel& model, const std::vector<std::string>& args,
                                      std::string* out);
OSTX_NODISCARD ResultCode ShowSections(DWordModel& model, const std::vector<std::string>& args,
                                       std::string* out);
OSTX_NODISCARD ResultCode ShowShapes(DWordModel& model, const std::vector<std::string>& args,
                                     std::string* out);
OSTX_NODISCARD ResultCode ShowRevisions(DWordModel& model, const std::vector<std::string>& args,
                                        std::string* out);
