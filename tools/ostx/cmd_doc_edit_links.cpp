// ostx doc edit: hyperlinks, bookmarks and revisions lines.
#include "cmd_doc_edit.h"

namespace doccmd {

std::span<const EditLine> EditLinkLines() {
    return {};
}

} // namespace doccmd
