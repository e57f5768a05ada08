// DocumentController: what the word, sheet and slides screens' controllers share about the
// document they show: the flags it was opened with (DocumentOpenFlags) and what they make of
// it, the save-as screen's question about a new document, and the token that tells a worker's
// late result that its screen has gone. Each screen's controller extends it with its own
// lifecycle and views.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/files/save-as-screen.h"

class NotificationCenter;

class DocumentController : public SaveAsFileInfoProvider, public SaveAsEventHandler {
public:
    ~DocumentController() override;
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    // The document's flags.
    /// Read-only in effect: any flag of the screen's read-only mask.
    bool readOnly() const { return (m_flags & m_readOnlyMask) != 0; }
    bool newDocument() const;
    /// Handed over by another program.
    bool sentDocument() const;
    uint32_t flags() const { return m_flags; }

    // SaveAsFileInfoProvider.
    bool getNewDocument() override { return newDocument(); }

    /// Whether a file exists that this user may not write (it then opens read-only).
    static bool NotWritable(const std::string& path);

protected:
    /// `readOnlyMask`: the flags that make the document read-only in effect for this screen.
    explicit DocumentController(uint32_t readOnlyMask);
    /// The flags the screen opens `path` with; the read-only flag is added when the file
    /// exists and this user may not write it.
    void setOpenFlags(const std::string& path, uint32_t flags);
    /// After a save under `path` (the document was at `oldPath`) succeeded: a new or handed-over
    /// document's old file goes when the name changed, and the document is an ordinary one
    /// from then on (not new, handed over nor read-only).
    void adoptSavedPath(const std::string& oldPath, const std::string& path);
    /// Tells `center` (none: nobody) that `sender`'s document was saved at `path`; `newFile`,
    /// when given, says whether it was a new document.
    static void postFileSaved(NotificationCenter* center, const void* sender,
                              const std::string& path, std::optional<bool> newFile);

    /// False once the controller is going: results of workers still running are dropped.
    std::shared_ptr<bool> m_alive;
    uint32_t m_flags = 0;

private:
    uint32_t m_readOnlyMask;
};
