// What the engine's revision stepping asks of a package: the author of a revision the base
// steps to.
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
