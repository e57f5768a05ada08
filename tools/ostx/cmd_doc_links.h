// ostx doc fields, doc bookmarks and doc revisions (rows of the doc verb table): what the
// model answers about a document's fields, bookmarks and tracked changes.
#pragma once

#include <string>

#include "cli.h"
#include "core/vstring.h"
#include "wordproc/store/domain-type.h"

/// doc fields FILE: each field of every story with its kind and target.
int RunDocFields(Args& args);
/// doc bookmarks FILE: each bookmark's name, story, range and flags.
int RunDocBookmarks(Args& args);
/// doc revisions FILE: the revisions in stepping order with their authors and dates.
int RunDocRevisions(Args& args);

namespace doccmd {
/// The story's name as --story spells it.
const char* StoryName(DomainType domain);
/// A name from a document as one escaped UTF-8 word.
std::string EscapedText(const VString& value);
} // namespace doccmd
