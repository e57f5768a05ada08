// The rows the two synchronised-document details screens add to the common details screen,
// free of the toolkit: the owner with a way to write to them, the reason why the last
// synchronisation refused the document, and (online documents) the star the user switches on
// documents of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appbase/cloud-store.h"
#include "app/ui/mailer.h"
#include "app/ui/table-source.h"
#include "sync/online/gd-database.h"

namespace document_detail_rows {
inline constexpr int kOwnerSection = 1;
inline constexpr int kProblemSection = 2;
/// A problem row's height: the wrapped text's, within the table's width less this, plus the
/// padding.
inline constexpr double kProblemWidthInset = 50;
inline constexpr double kProblemPadding = 30;
inline constexpr double kOwnerRowHeight = 44;
/// The recipient as the composer takes it: the name in double quotes, then the address in
/// angle brackets.
std::string QuotedRecipient(const std::string& name, const std::string& email);
} // namespace document_detail_rows

/// An online document's owner, problem and star. Section 0 is the common screen's.
class GDocsDocumentDetailRows {
public:
    /// `save` writes the store's changes (its failure is ignored); `mailer` may be null.
    GDocsDocumentDetailRows(GDFileRef file, std::function<void()> save, IMailer* mailer);

    const GDFileRef& file() const { return m_file; }
    /// The owner's record, when the store gave one.
    std::shared_ptr<const GDOwner> owner() const;
    /// None when the document has no synchronisation problem.
    const std::optional<std::string>& problemText() const { return m_problemText; }

    int SectionCount() const { return m_problemText ? 3 : 2; }
    int RowCount(int section) const;
    std::string SectionTitle(int section) const;
    /// Sections 1 and 2 (section 0 comes from the common screen).
    TableCell Cell(const TableIndex& index) const;

    /// Whether the star reacts to touches: only on documents the user may edit.
    bool StarEnabled() const { return m_file && m_file->editable; }
    bool Starred() const { return m_file && m_file->starred; }
    /// Switches the star, asks the next synchronisation to send it and saves at once.
    void StarTap();
    /// The "Email" row opens the composer addressed to the owner; other rows do nothing.
    /// True when the composer was asked.
    bool DidSelect(const TableIndex& index);

private:
    GDFileRef m_file;
    std::function<void()> m_save;
    IMailer* m_mailer;
    std::optional<std::string> m_problemText;
};

/// A cloud file's owner and problem. Section 0 is the common screen's.
class CloudDocumentDetailRows {
public:
    CloudDocumentDetailRows(CSFileRef file, IMailer* mailer);

    const CSFileRef& file() const { return m_file; }
    const std::optional<std::string>& errorText() const { return m_errorText; }

    int SectionCount() const { return 3; }
    int RowCount(int section) const;
    /// "" for a section without rows.
    std::string SectionTitle(int section) const;
    TableCell Cell(const TableIndex& index) const;
    /// Any owner row opens the composer when the owner has an e-mail address.
    bool DidSelect(const TableIndex& index);

private:
    bool HasNameRow() const;
    bool HasEmailRow() const;

    CSFileRef m_file;
    IMailer* m_mailer;
    std::optional<std::string> m_errorText;
};
