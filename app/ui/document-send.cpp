#include "app/ui/document-send.h"

#include "app/base/file-utils.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/ui-utils.h"

namespace {

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    const std::string name = LastComponent(path);
    const size_t dot = name.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string MimeTypeOf(const FileUtils& files, const std::string& path) {
    // The table is looked up through an object of its own (the lookup is not const).
    FileUtils types(files.Folders());
    return types.MimeTypeOfExtension(ExtensionOf(path));
}

} // namespace

MailAttachment StoredDocumentAttachment(const FileUtils& files, const std::string& path) {
    return MailAttachment{path, MimeTypeOf(files, path), LastComponent(path)};
}

void SendStoredDocument(const DocumentSendServices& services, const std::string& path,
                        bool unsavedChanges, std::weak_ptr<bool> alive) {
    IAlerts& alerts = *services.alerts;
    // What is mailed is the file on disk: edits not yet saved would silently be left out.
    if (unsavedChanges) {
        UIUtils::showSaveBeforeSendWarning(alerts);
        return;
    }
    if (services.mailer == nullptr) {
        UIUtils::showSendAttachmentNoMFMailComposerAvailableWarning(alerts);
        return;
    }
    if (!UIUtils::canSendMailUsingMFMailComposer(*services.mailer, alerts))
        return;
    MailMessage message;
    message.attachments.push_back(StoredDocumentAttachment(*services.files, path));
    // The composer may answer after the screen has gone: the answer is then dropped.
    IAlerts* shown = services.alerts;
    services.mailer->Compose(message, [alive, shown](MailResult result, const std::string& error) {
        const std::shared_ptr<bool> live = alive.lock();
        if (live == nullptr || !*live)
            return;
        UIUtils::handleResultsFromMFMailComposer(*shown, result, error);
    });
}

bool HandOverStoredDocument(IDocumentHandOver* handOver, const FileUtils& files,
                            const std::string& path) {
    if (handOver == nullptr)
        return false;
    return handOver->HandOver(path, MimeTypeOf(files, path));
}
