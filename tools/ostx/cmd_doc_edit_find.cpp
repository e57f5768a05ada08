// ostx doc edit: find, replace, multi-find and the word count lines.
#include "cmd_doc_edit.h"

namespace doccmd {

std::span<const EditLine> EditFindLines() {
    return {};
}

} // namespace doccmd
