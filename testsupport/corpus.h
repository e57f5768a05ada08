// The sample documents of ../shared/corpus (read-only).
#pragma once

#include <string>

namespace testsupport {

/// The corpus folder: $OSTX_CORPUS_DIR when set, else the folder the build was configured with.
std::string CorpusDir();
/// A file of the corpus by its path relative to the corpus folder.
std::string CorpusPath(const std::string& relative);

} // namespace testsupport
