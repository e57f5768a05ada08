// Sending a document's file by mail and handing it to another program, as every document screen
// offers them: the file on disk is what goes, so a document with edits not yet saved is refused
// with the save-before-send warning instead.
#pragma once

#include <memory>
#include <string>

class FileUtils;
class IAlerts;
class IDocumentHandOver;
class IMailer;

/// Mails `path` as the one attachment (its MIME type from the extension, its last path component
/// as the name) through `mailer`; a null mailer or one without an account shows its warning. The
/// composer's answer is shown unless `alive` has gone (the screen closed meanwhile).
void SendDocumentFile(const std::string& path, const FileUtils& files, IMailer* mailer,
                      IAlerts& alerts, std::weak_ptr<bool> alive);

/// Hands `path` with its MIME type to another program; false (and logged under `who`) when none
/// took it or there is no hand-over.
bool HandOverDocumentFile(const std::string& path, const FileUtils& files,
                          IDocumentHandOver* handOver, const char* who);
