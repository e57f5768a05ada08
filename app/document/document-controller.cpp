#include "app/document/document-controller.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/ui/screen-factory.h"

DocumentController::DocumentController(uint32_t readOnlyMask)
    : m_alive(std::make_shared<bool>(true)), m_readOnlyMask(readOnlyMask) {}

DocumentController::~DocumentController() = default;

bool DocumentController::newDocument() const {
    return (m_flags & kDocumentOpenNew) != 0;
}

bool DocumentController::sentDocument() const {
    return (m_flags & kDocumentOpenHandedOver) != 0;
}

bool DocumentController::NotWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::access(path.c_str(), W_OK) != 0;
}

void DocumentController::setOpenFlags(const std::string& path, uint32_t flags) {
    m_flags = flags;
    if (NotWritable(path))
        m_flags |= kDocumentOpenReadOnly;
}
