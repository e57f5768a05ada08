#include "app/document/document-controller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "appbase/notifications.h"
#include "appbase/property-value.h"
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

void DocumentController::adoptSavedPath(const std::string& oldPath, const std::string& path) {
    if ((newDocument() || sentDocument()) && path != oldPath)
        (void)std::remove(oldPath.c_str());
    m_flags &= ~uint32_t(kDocumentOpenReadOnly | kDocumentOpenNew | kDocumentOpenHandedOver);
}

void DocumentController::postFileSaved(NotificationCenter* center, const void* sender,
                                       const std::string& path, std::optional<bool> newFile) {
    if (center == nullptr)
        return;
    PropertyValue::Dict info;
    info[kBrommelFileWasSavedFilePathKey] = PropertyValue(path);
    if (newFile)
        info[kBrommelFileWasSavedNewFileKey] = PropertyValue(*newFile);
    center->Post(kBrommelFileWasSavedNotification, sender, std::move(info));
}
