/*
 * Sends a stored file out of the application, either as a mail attachment or to another program.
 * Both routes take the MIME type from the extension of the path's last component. Mailing ends in
 * a callback, while handing over answers at once with a bool.
 */
#include "app/ui/document-send.h"

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/mailer.h"
#include "app/ui/ui-utils.h"

namespace {

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the last component is searched, so a dot in a folder name does not count: "/a.b/notes"
// gives "", "/a/x.tar.gz" gives "gz".
std::string ExtensionOf(const std::string& path) {
    const std::string name = LastComponent(path);
    const size_t dot = name.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

} // namespace

void SendDocumentFile(const std::string& path, const FileUtils& files, IMailer* mailer,
                      IAlerts& alerts, std::weak_ptr<bool> alive) {
    if (mailer == nullptr) {
        UIUtils::showSendAttachmentNoMFMailComposerAvailableWarning(alerts);
        return;
    }
    // Dereferences the mailer, so the null check has to come first.
    if (!UIUtils::canSendMailUsingMFMailComposer(*mailer, alerts))
        return;
    FileUtils types(files.Folders());
    MailMessage message;
    message.attachments.push_back(
        {path, types.MimeTypeOfExtension(ExtensionOf(path)), LastComponent(path)});
    // The composer may answer later, after the screen has gone: the answer is then dropped.
    IAlerts* shown = &alerts;
    // `shown` is a raw pointer: the owner of `alive` must drop it or set it false before the
    // alerts object goes.
    mailer->Compose(message, [alive, shown](MailResult result, const std::string& error) {
        const std::shared_ptr<bool> live = alive.lock();
        if (live == nullptr || !*live)
            return;
        UIUtils::handleResultsFromMFMailComposer(*shown, result, error);
    });
}

// False covers both a null `handOver` and a refusal; only the refusal is logged, labelled with
// `who`.
bool HandOverDocumentFile(const std::string& path, const FileUtils& files,
                          IDocumentHandOver* handOver, const char* who) {
    if (handOver == nullptr)
        return false;
    FileUtils types(files.Folders());
    if (handOver->HandOver(path, types.MimeTypeOfExtension(ExtensionOf(path))))
        return true;
    ConsoleLog("OSTX %s: no program took %s", who, path.c_str());
    return false;
}
