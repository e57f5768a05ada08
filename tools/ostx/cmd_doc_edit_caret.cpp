// ostx doc edit: caret moves, presses, drags and selection by pointer lines.
#include "cmd_doc_edit.h"

namespace doccmd {

std::span<const EditLine> EditCaretLines() {
    return {};
}

} // namespace doccmd
