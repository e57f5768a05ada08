// The presentation screen's clipboard: one plain-text file the engine copies into and pastes
// from ("sgw_clip_plain.zuv" in the user documents' "zuv_clipboard" folder, UTF-16
// little-endian, carriage returns ending paragraphs), kept in step with the system clipboard:
// a paste first takes what another program put there, and a cut or copy publishes the clip at
// once. Line feeds become carriage returns on the way in (a CRLF pair counts as one line end)
// and carriage returns line feeds on the way out, so text round-trips unchanged.
// The folder is made 0700 and the file 0600: the clip holds document text.
#pragma once

#include "core/result.h"
#include "slides/engine/sgw.h"

#include <memory>
#include <optional>
#include <string>

class IClipboard;

inline constexpr char kStagewellClipFolderName[] = "zuv_clipboard";
inline constexpr char kStagewellPlainClipName[] = "sgw_clip_plain.zuv";

class StagewellClipboard {
public:
    /// Makes the folder in `userDocuments` (and any folder missing above it) and the clip,
    /// empty, when missing, then takes the system clipboard's text once (`system` may be null).
    /// Null with `rc` set when the folder or the file cannot be made.
    static std::unique_ptr<StagewellClipboard> create(const std::string& userDocuments,
                                                      IClipboard* system,
                                                      ResultCode* rc = nullptr);

    const std::string& path() const { return m_path; }
    /// The one entry the engine's cut, copy and paste take: type 0 and the clip's path.
    const sgw_clipboard& entry() const { return m_entry; }

    /// The clip's text; none when it cannot be read.
    std::optional<std::u16string> read() const;
    /// Whether the clip holds anything.
    bool nonEmpty() const;
    /// Takes the system clipboard's text into the clip unless it equals it already (no text
    /// there: the clip is emptied). False when the clip could not be written.
    bool syncWithSystemClipboard(IClipboard* system);
    /// The clip's text onto the system clipboard; nothing when it cannot be read.
    bool flushToSystemClipboard(IClipboard* system) const;

    /// Paragraph ends between the two forms.
    static std::u16string FromSystemText(const std::u16string& text);
    static std::u16string ToSystemText(const std::u16string& text);

private:
    StagewellClipboard() = default;
    std::string m_path;
    std::u16string m_widePath;
    sgw_clipboard m_entry{};
};
