// What the engine's editing and revision stepping ask of a package while it is read only:
// whether an edit is possible (none is until the package's edits are built), typing (refused
// before anything is recorded), and the author of a revision the base steps to.
#include "core/vstring.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/sttbf.h"

ResultCode DXmlWordModel::ReadRevisionAuthor(Revision* revision) {
    if (!revision || !m_authors || revision->authorIndex < 0 ||
        unsigned(revision->authorIndex) >= m_authors->GetCount())
        return kResultOk;
    return m_authors->GetRMarkAuthor(unsigned(revision->authorIndex), &revision->author);
}

ResultCode DXmlWordModel::IsEditTypePossible(pgw_conditional_edit_type /*type*/, bool* possible) {
    if (!possible)
        return kErrBadArgument;
    *possible = false; // the document is read only until its edits are built
    return kResultOk;
}

ResultCode DXmlWordModel::SetText(const VString* /*text*/, uint32_t /*flags*/) {
    return kErrNotImplemented;
}
