/*
 * Turns the lists of files a sync left behind into table rows, alert texts and details screens.
 * The shared base builds a cell from Row and an alert from Message, and each subclass supplies
 * both from an array of lists indexed by section. FileAt checks every such index first, so one
 * outside the lists gives a blank row, an empty message or no details. The section number ties a
 * list to its header and its message, so their orders must change together.
 */
#include "app/files/sync-results-screens.h"

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "app/ui/localized.h"

#include <filesystem>
#include <system_error>

namespace sync_results_screens {

/// The format with the name put in place of its single "%@".
std::string Fill(const std::string& format, const std::string& name) {
    const size_t at = format.find("%@");
    if (at == std::string::npos)
        return format;
    // The + 2 steps over the two characters of "%@". The inserted name is not searched again, so a
    // file called "a%@b" keeps its own characters.
    return format.substr(0, at) + name + format.substr(at + 2);
}

std::string SizeText(uint64_t bytes) {
    // Integer division drops fractions: 2047 bytes give "1 KB". The comparisons are strict, so a
    // size equal to a unit stays in the smaller one: 1024 bytes read "1024 B" and 1048576 read
    // "1024 KB".
    const uint64_t kGB = uint64_t(1) << 30, kMB = uint64_t(1) << 20, kKB = 1024;
    if (bytes > kGB)
        return std::to_string(bytes / kGB) + " GB";
    if (bytes > kMB)
        return std::to_string(bytes / kMB) + " MB";
    if (bytes > kKB)
        return std::to_string(bytes / kKB) + " KB";
    return std::to_string(bytes) + " B";
}

} // namespace sync_results_screens

std::string SyncResultsViewController::title() const {
    return Localized("Sync Problems");
}

void SyncResultsViewController::done() {
    // Calling an empty std::function throws, so without a delegate Done does nothing.
    if (m_finished)
        m_finished();
}

TableCell SyncResultsViewController::Cell(const TableIndex& index) const {
    // The subclass returns a row even when the index matches no file; its size of 0 then reads "0
    // B".
    const SyncResultRow row = Row(index);
    TableCell cell;
    cell.text = row.title;
    cell.detail = row.dateText + "    " + sync_results_screens::SizeText(row.size);
    cell.image = row.icon;
    cell.accessory = TableCell::Accessory::DetailDisclosureButton;
    return cell;
}

void SyncResultsViewController::DidSelect(const TableIndex& index) {
    const std::string message = Message(index);
    // An empty message means the index matches no file. The alert service is optional, and without
    // it a tap does nothing.
    if (message.empty() || m_services.browser.alerts == nullptr)
        return;
    AlertRequest alert;
    alert.title = Localized("Sync Result Details");
    alert.message = message;
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    m_services.browser.alerts->Show(alert, {});
}

// --- cloud ---

const CSFile* CloudSyncResultsViewController::FileAt(const TableIndex& index) const {
    // A non-null result proves the index valid, so callers may then use it on m_lists directly.
    // The pointer is borrowed from the list's ref and is also null when that ref is empty.
    if (index.section < 0 || index.section > 2 || index.row < 0)
        return nullptr;
    const auto& list = m_lists[index.section];
    return size_t(index.row) < list.size() ? list[size_t(index.row)].get() : nullptr;
}

int CloudSyncResultsViewController::RowCount(int section) const {
    return section >= 0 && section < 3 ? int(m_lists[section].size()) : 0;
}

std::string CloudSyncResultsViewController::SectionTitle(int section) const {
    static const char* const kHeaders[] = {"Conflicts", "Permissions Problems",
                                           "File Size Exceeded"};
    // RowCount is also 0 for a section outside the lists, so this test keeps kHeaders within its
    // three entries as well as hiding the header of an empty section.
    if (RowCount(section) == 0)
        return {};
    return Localized(kHeaders[section]);
}

SyncResultRow CloudSyncResultsViewController::Row(const TableIndex& index) const {
    SyncResultRow row;
    row.dateText = Localized("Tap for Details");
    if (const CSFile* file = FileAt(index)) {
        row.title = file->name;
        row.size = file->size;
    }
    return row;
}

std::string CloudSyncResultsViewController::Message(const TableIndex& index) const {
    const CSFile* file = FileAt(index);
    if (file == nullptr)
        return {};
    // FileAt has already limited the section to 0, 1 or 2, so default is the size list.
    switch (index.section) {
    case 0:
        return sync_results_screens::Fill(
            Localized("This file was updated on both the desktop and device.  A duplicate file "
                      "was created with the name: \"%@\""),
            file->name);
    case 1:
        return Localized("You currently don't have permission to make changes to this file.  "
                         "This may be because the file is being edited or the permissions for the "
                         "file have changed since it was downloaded.  You may want to save a copy "
                         "of this file or send it via email instead.");
    default:
        return Localized("This server reported this file is over the maximum allowed upload file "
                         "size.  You may want to save a copy of this file into another source such "
                         "as a folder syncing with your desktop or send it via email instead.");
    }
}

std::unique_ptr<Screen> CloudSyncResultsViewController::Details(const TableIndex& index) const {
    // This test is what makes the unchecked indexing below valid. The maker gets the list's own
    // ref, not the bare pointer FileAt returns.
    if (FileAt(index) == nullptr || !Services().makeCloudFileDetails)
        return nullptr;
    return Services().makeCloudFileDetails(m_lists[index.section][size_t(index.row)]);
}

// --- online documents ---

const GDFileRef* GDocsSyncResultsViewController::FileAt(const TableIndex& index) const {
    // Unlike the cloud version, this returns the address of the ref inside the list, so the result
    // must not be kept once that list is replaced. Empty refs are refused here, which lets callers
    // write (*file)->title without a further test.
    if (index.section < 0 || index.section > 3 || index.row < 0)
        return nullptr;
    const auto& list = m_lists[index.section];
    if (size_t(index.row) >= list.size() || !list[size_t(index.row)])
        return nullptr;
    return &list[size_t(index.row)];
}

int GDocsSyncResultsViewController::RowCount(int section) const {
    return section >= 0 && section < 4 ? int(m_lists[section].size()) : 0;
}

std::string GDocsSyncResultsViewController::SectionTitle(int section) const {
    static const char* const kHeaders[] = {"Conflicts", "File Size Exceeded", "Other File Types",
                                           "Conversion Failures"};
    if (RowCount(section) == 0)
        return {};
    return Localized(kHeaders[section]);
}

SyncResultRow GDocsSyncResultsViewController::Row(const TableIndex& index) const {
    SyncResultRow row;
    row.dateText = Localized("Tap for Details");
    const GDFileRef* file = FileAt(index);
    if (file == nullptr)
        return row;
    row.title = (*file)->title;
    if (Services().files != nullptr)
        row.icon = GoogleDocsUtils::iconForFile(**file, *Services().files);
    // The device copy's size; a copy that is gone shows 0.
    if ((*file)->localFilePath && Services().files != nullptr) {
        // With an error_code, file_size reports a missing file without throwing but returns the
        // largest uintmax_t, so ec must be tested before the size is used.
        std::error_code ec;
        const auto size = std::filesystem::file_size(
            Services().files->AbsolutePathFromRelativePath(*(*file)->localFilePath), ec);
        row.size = ec ? 0 : uint64_t(size);
    }
    return row;
}

std::string GDocsSyncResultsViewController::Message(const TableIndex& index) const {
    const GDFileRef* file = FileAt(index);
    if (file == nullptr)
        return {};
    // Section 1 is the size list here, not permissions as on the cloud screen; default is section
    // 3, the conversion failures.
    switch (index.section) {
    case 0:
        return sync_results_screens::Fill(
            Localized("This file was updated on both the desktop and device.  A duplicate file "
                      "was created for the device copy: \"%@\""),
            (*file)->title);
    case 1:
        return Localized("The maximum file size for upload of this file type has been exceeded.  "
                         "Please check your Google Docs account for details in regards to file "
                         "size limits for converted files.  You may want to save a copy of this "
                         "file into a folder syncing with your desktop or send it via email "
                         "instead.");
    case 2:
        return Localized("The sync of this file failed as your Google Docs account doesn't "
                         "support the upload of non-converted file formats.  You may want to save "
                         "a copy of this file or send it via email instead.");
    default:
        return Localized("The Google Docs server encountered an error while converting this "
                         "file.  This condition may be temporary, try to sync again later.");
    }
}

std::unique_ptr<Screen> GDocsSyncResultsViewController::Details(const TableIndex& index) const {
    const GDFileRef* file = FileAt(index);
    if (file == nullptr || !Services().makeOnlineDocumentDetails)
        return nullptr;
    return Services().makeOnlineDocumentDetails(*file);
}
