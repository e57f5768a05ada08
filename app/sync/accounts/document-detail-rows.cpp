/*
 * Turns one synchronised document's record into table rows: who owns it and, if its last
 * synchronisation was refused, why. Each of the two classes works out its problem text once, in
 * the constructor; row counts, titles and cells are then answered from that text and from the
 * owner, which is read from the record at each call. A tap on an owner row goes through DidSelect
 * to ComposeToOwner, which hands the mailer a reply addressed to the owner. The online variant
 * always has two owner rows, the cloud variant only those it has values for.
 */
#include "app/sync/accounts/document-detail-rows.h"

#include "app/ui/localized.h"

namespace document_detail_rows {

std::string QuotedRecipient(const std::string& name, const std::string& email) {
    return "\"" + name + "\" <" + email + ">";
}

} // namespace document_detail_rows


namespace {

// Does nothing without a mailer. The subject is the title behind a reply prefix, so a document
// titled Budget gives "RE: Budget".
void ComposeToOwner(IMailer* mailer, const std::string& recipient, const std::string& title) {
    if (mailer == nullptr)
        return;
    MailMessage message;
    message.to = {recipient};
    message.subject = "RE: " + title;
    // The composer closes itself whatever its result; nothing else follows.
    mailer->Compose(message, [](MailResult, const std::string&) {});
}

} // namespace

GDocsDocumentDetailRows::GDocsDocumentDetailRows(GDFileRef file, std::function<void()> save,
                                                 IMailer* mailer)
    : m_file(std::move(file)), m_save(std::move(save)), m_mailer(mailer) {
    // Reads m_file because the `file` argument has already been moved from. The text is settled
    // here: a cannotBeSynced set on the record later doesn't show until a new object is built.
    // kGDFileOther picks the format message, any other type the size message.
    if (m_file && m_file->cannotBeSynced) {
        m_problemText = Localized(
            m_file->type == kGDFileOther
                ? "The sync of this file failed as your Google Docs account doesn't support the "
                  "upload of non-converted file formats.  You may want to save a copy of this "
                  "file or send it via email instead."
                : "The maximum file size for upload of this file type has been exceeded.  Please "
                  "check your Google Docs account for details in regards to file size limits for "
                  "converted files.  You may want to save a copy of this file into a folder "
                  "syncing with your desktop or send it via email instead.");
    }
}

std::shared_ptr<const GDOwner> GDocsDocumentDetailRows::owner() const {
    // A null m_file and a file that isn't a GDFileRecord both leave the cast as null, so callers
    // need one test for a missing owner.
    const auto record = std::dynamic_pointer_cast<const GDFileRecord>(m_file);
    return record ? record->owner : nullptr;
}

// The owner section keeps its two rows even when owner() is null; Cell then leaves their detail
// text empty.
int GDocsDocumentDetailRows::RowCount(int section) const {
    switch (section) {
    case 0:
    case document_detail_rows::kOwnerSection:
        return 2;
    case document_detail_rows::kProblemSection:
        return m_problemText ? 1 : 0;
    default:
        return 0;
    }
}

std::string GDocsDocumentDetailRows::SectionTitle(int section) const {
    if (section == document_detail_rows::kOwnerSection)
        return Localized("File Owner");
    if (section == document_detail_rows::kProblemSection && m_problemText)
        return Localized("Sync Problem");
    return {};
}

// An index that matches no branch, such as a row of section 0, gets the default cell. The Email
// row is the one not marked unselectable, as DidSelect acts on it alone.
TableCell GDocsDocumentDetailRows::Cell(const TableIndex& index) const {
    TableCell cell;
    const auto who = owner();
    if (index.section == document_detail_rows::kOwnerSection && index.row == 0) {
        cell.text = Localized("Name");
        cell.detail = who ? who->name : std::string();
        cell.selectable = false;
    } else if (index.section == document_detail_rows::kOwnerSection && index.row == 1) {
        cell.text = Localized("Email");
        cell.detail = who ? who->email : std::string();
        cell.accessory = TableCell::Accessory::DisclosureIndicator;
    } else if (index.section == document_detail_rows::kProblemSection && index.row == 0 && m_problemText) {
        cell.text = *m_problemText;
        cell.image = "problemFiles.png";
        cell.selectable = false;
    }
    return cell;
}

void GDocsDocumentDetailRows::StarTap() {
    if (!StarEnabled())
        return;
    m_file->starred = !m_file->starred;
    // Stays set however often the star is switched: two taps bring `starred` back to its first
    // value but leave this mark true.
    m_file->setStarred = true;
    // A failed save leaves the switched star in memory; the next save writes it.
    if (m_save)
        m_save();
}

// The row number tested here is that of the Email row in Cell, so the two must change together.
bool GDocsDocumentDetailRows::DidSelect(const TableIndex& index) {
    if (index.section != document_detail_rows::kOwnerSection || index.row != 1)
        return false;
    const auto who = owner();
    if (!who || who->email.empty() || m_mailer == nullptr)
        return false;
    ComposeToOwner(m_mailer, document_detail_rows::QuotedRecipient(who->name, who->email), m_file ? m_file->title : "");
    return true;
}

CloudDocumentDetailRows::CloudDocumentDetailRows(CSFileRef file, IMailer* mailer)
    : m_file(std::move(file)), m_mailer(mailer) {
    if (!m_file)
        return;
    // At most one text is chosen. Any other lastError leaves m_errorText empty, and the problem
    // section then has neither row nor title.
    if (m_file->lastError == kCSErrorNoPermission)
        m_errorText = Localized(
            "You currently don't have permission to make changes to this file.  This may be "
            "because the file is being edited or the permissions for the file have changed since "
            "it was downloaded.  You may want to save a copy of this file or send it via email "
            "instead.");
    else if (m_file->lastError == kCSErrorFileTooLarge)
        m_errorText = Localized(
            "This server reported this file is over the maximum allowed upload file size.  You "
            "may want to save a copy of this file into another source such as a folder syncing "
            "with your desktop or send it via email instead.");
}

bool CloudDocumentDetailRows::HasNameRow() const {
    // Without a file the conditional gives a temporary null, which the const reference keeps alive
    // to the end of the function.
    const CSOwnerRef& o = m_file ? m_file->owner : nullptr;
    return o && (!o->displayName.empty() || !o->username.empty());
}

bool CloudDocumentDetailRows::HasEmailRow() const {
    const CSOwnerRef& o = m_file ? m_file->owner : nullptr;
    return o && !o->email.empty();
}

int CloudDocumentDetailRows::RowCount(int section) const {
    switch (section) {
    case 0:
        return 2;
    case document_detail_rows::kOwnerSection:
        return (HasNameRow() ? 1 : 0) + (HasEmailRow() ? 1 : 0);
    case document_detail_rows::kProblemSection:
        return m_errorText ? 1 : 0;
    default:
        return 0;
    }
}

std::string CloudDocumentDetailRows::SectionTitle(int section) const {
    if (section == document_detail_rows::kOwnerSection && m_file && m_file->owner)
        return Localized("File Owner");
    if (section == document_detail_rows::kProblemSection && m_errorText)
        return Localized("Sync Problem");
    return {};
}

TableCell CloudDocumentDetailRows::Cell(const TableIndex& index) const {
    TableCell cell;
    // Passing this range test also proves that m_file and its owner are set, because RowCount
    // gives 0 without them; the dereference below relies on that.
    if (index.section == document_detail_rows::kOwnerSection && index.row >= 0 && index.row < RowCount(document_detail_rows::kOwnerSection)) {
        const CSOwner& o = *m_file->owner;
        // The email row has no fixed index. With a name and an address, row 0 is the name and row
        // 1 the email; with an address alone RowCount is 1, HasNameRow is false and row 0 falls
        // through to the email branch.
        if (index.row == 0 && HasNameRow()) {
            // The display name wins; the username appears, under its own label, only when the
            // display name is empty.
            const bool display = !o.displayName.empty();
            cell.text = Localized(display ? "Name" : "Username");
            cell.detail = display ? o.displayName : o.username;
            cell.selectable = false;
        } else {
            cell.text = Localized("Email");
            cell.detail = o.email;
        }
    } else if (index.section == document_detail_rows::kProblemSection && index.row == 0 && m_errorText) {
        cell.text = *m_errorText;
        cell.image = "problemFiles.png";
        cell.selectable = false;
    }
    return cell;
}

bool CloudDocumentDetailRows::DidSelect(const TableIndex& index) {
    // HasEmailRow comes first for the sake of the lines below, which read the owner without a test
    // of their own. The name row passes as well, since the row is checked only against the range.
    if (index.section != document_detail_rows::kOwnerSection || !HasEmailRow() || m_mailer == nullptr ||
        index.row < 0 || index.row >= RowCount(document_detail_rows::kOwnerSection))
        return false;
    const std::string& email = m_file->owner->email;
    ComposeToOwner(m_mailer, document_detail_rows::QuotedRecipient(email, email), m_file->name);
    return true;
}
