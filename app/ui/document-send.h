// Sending a document's stored file, as every document screen does it: mailed as the one
// attachment of an otherwise empty message (the file's own name, the MIME type its extension
// has in FileUtils' table), or handed to another program. What is sent is the file on disk, so a
// document with unsaved edits asks for a save first; without a mail program or account the
// user is told so and nothing is composed.
#pragma once

#include "app/ui/mailer.h"

#include <memory>
#include <string>

class FileUtils;
class IAlerts;
class IDocumentHandOver;

struct DocumentSendServices {
    /// Required.
    IAlerts* alerts = nullptr;
    /// Required: the MIME table.
    const FileUtils* files = nullptr;
    /// Null: no mail program (the user is told).
    IMailer* mailer = nullptr;
};

/// The attachment of the file at `path`: its path, its MIME type, its last path component.
MailAttachment StoredDocumentAttachment(const FileUtils& files, const std::string& path);

/// Send: with unsaved edits the save-first warning and nothing else; otherwise the mail is
/// composed (when mail can be sent) and the composer's result reported, unless `alive` has
/// expired or holds false by then.
void SendStoredDocument(const DocumentSendServices& services, const std::string& path,
                        bool unsavedChanges, std::weak_ptr<bool> alive);

/// Open In: hands the file at `path` to another program with its MIME type; false when none
/// took it (or there is no hand-over).
bool HandOverStoredDocument(IDocumentHandOver* handOver, const FileUtils& files,
                            const std::string& path);
