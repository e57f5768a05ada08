// The word screens' clipboard files: the engine copies into and pastes from files, not memory.
// One folder of the user documents holds a plain-text clip (UTF-16 little-endian, no byte-order
// mark, paragraphs ended by carriage returns) and an RTF clip; every word screen shares them
// and they outlive the program. The plain clip mirrors the system clipboard: text another
// program put there replaces both clips (the RTF one emptied), and what a copy here wrote goes
// back to it.
//
// A copy or cut writes fresh files beside the clips, which replace them only once the engine
// succeeded, so a failed copy leaves both clips and the system clipboard as they were.
// The folder is made 0700 and every file 0600: clips hold document text.
#pragma once

#include "core/result.h"
#include "wordproc/layout/pgw.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IClipboard;

namespace pagewell {

inline constexpr char kClipboardFolderName[] = "zuv_clipboard";
inline constexpr char kPlainClipName[] = "pgw_clip_plain.zuv";
inline constexpr char kRtfClipName[] = "pgw_clip_rtf.zuv";
inline constexpr int32_t kClipTypePlain = 0;
inline constexpr int32_t kClipTypeRtf = 1;

/// Two `pgw_clipboard` records {plain, RTF} with the path buffers they point to.
class ClipRecords {
public:
    ClipRecords(const std::string& plainPath, const std::string& rtfPath);
    ClipRecords(const ClipRecords&) = delete;
    ClipRecords& operator=(const ClipRecords&) = delete;
    const pgw_clipboard* records() const { return m_records.data(); }
    const pgw_clipboard& plain() const { return m_records[0]; }
    const pgw_clipboard& rtf() const { return m_records[1]; }

private:
    std::array<std::u16string, 2> m_paths;
    std::array<pgw_clipboard, 2> m_records{};
};

class ClipboardFiles {
public:
    /// Makes the folder in `userDocuments` (and any folder missing above it) and both files,
    /// empty, when missing, then takes the system clipboard's text when it differs. Null with
    /// `rc` set when the folder or a file cannot be made.
    static std::unique_ptr<ClipboardFiles> create(const std::string& userDocuments,
                                                  IClipboard* system, ResultCode* rc = nullptr);

    const std::string& folder() const { return m_folder; }
    const std::string& plainPath() const { return m_plainPath; }
    const std::string& rtfPath() const { return m_rtfPath; }
    /// The records a paste takes: the RTF clip when it holds anything, else the plain one.
    const ClipRecords& records() const { return *m_records; }
    const pgw_clipboard& pasteRecord() const;

    /// The plain clip's text; none when it cannot be read.
    std::optional<std::u16string> readPlain() const;
    bool rtfEmpty() const;

    /// Takes the system clipboard's text (line feeds as carriage returns) into the plain clip
    /// and empties the RTF clip, unless it equals the plain clip already. A system clipboard
    /// without text empties both. False when a clip could not be written.
    bool syncWithSystemClipboard(IClipboard* system);
    /// The plain clip's text onto the system clipboard (carriage returns as line feeds); the
    /// system clipboard stays as it was when the clip cannot be read.
    bool flushToSystemClipboard(IClipboard* system) const;

    /// Fresh files beside the clips for one copy or cut.
    class Staging {
    public:
        ~Staging();
        Staging(const Staging&) = delete;
        Staging& operator=(const Staging&) = delete;
        const pgw_clipboard* records() const { return m_records->records(); }
        /// The fresh files replace the clips, the plain one first: should the RTF one then
        /// fail, the plain clip no longer equals the system clipboard (which a failure leaves
        /// alone), so the next paste takes the system clipboard's text again rather than the
        /// RTF of an older copy.
        ResultCode commit();

    private:
        friend class ClipboardFiles;
        Staging() = default;
        const ClipboardFiles* m_owner = nullptr;
        std::string m_plain, m_rtf;
        std::unique_ptr<ClipRecords> m_records;
    };
    /// Null with `rc` set when the fresh files cannot be made.
    std::unique_ptr<Staging> stage(ResultCode* rc) const;

private:
    ClipboardFiles() = default;
    std::string m_folder, m_plainPath, m_rtfPath;
    std::unique_ptr<ClipRecords> m_records;
};

/// UTF-16 little-endian bytes of `text` and back (an odd last byte is dropped).
std::vector<uint8_t> Utf16LeBytes(const std::u16string& text);
std::u16string FromUtf16LeBytes(const std::vector<uint8_t>& bytes);

} // namespace pagewell
