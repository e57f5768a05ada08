// Composing mail with attachments through the user's mail program.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct MailAttachment {
    std::string path; // the file to attach
    std::string mimeType;
    std::string fileName;
};

struct MailMessage {
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    std::vector<MailAttachment> attachments;
};

/// The composer's results, as the alerts that report them number them; `NoAccount` is a
/// composer that started and then found nothing to send with.
enum class MailResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3, NoAccount = 4 };

enum class MailAvailability { NoComposer, NoAccount, Available };

class IMailer {
public:
    virtual ~IMailer() = default;
    virtual MailAvailability Availability() const = 0;
    /// Hands the message to the composer; `done` gets the result and, on failure, the reason.
    virtual void Compose(const MailMessage& message,
                         std::function<void(MailResult, const std::string& error)> done) = 0;
};
