// ostx doc edit: copy, cut and paste through the clipboard files lines.
#include "cmd_doc_edit.h"

namespace doccmd {

std::span<const EditLine> EditClipboardLines() {
    return {};
}

} // namespace doccmd
