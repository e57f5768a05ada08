// ostx doc edit: the format, style and list lines.
#include "cmd_doc_edit.h"

namespace doccmd {
namespace {

ResultCode ClearStylesLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->ClearStyles();
}

ResultCode IndentLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->IncreaseIndent();
}

ResultCode OutdentLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->DecreaseIndent();
}

const EditLine kFormatLines[] = {
    {"clear-styles", ClearStylesLine},
    {"indent", IndentLine},
    {"outdent", OutdentLine},
};

} // namespace

std::span<const EditLine> EditFormatLines() {
    return kFormatLines;
}

} // namespace doccmd
