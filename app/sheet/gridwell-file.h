// GridwellFile: the spreadsheet screen's handle on one open workbook: the shared document object
// (document-file.h) over one instance of the spreadsheet engine (the gdw_ module interface),
// with the engine's typed calls, the deferred part of an open and the sheet list shown while it
// runs.
//
// Its scratch folder is named "gdw_" and a unique part; this object creates and locks it, and the
// engine marks it kept while an unencrypted workbook is open (so its journal outlives a crash)
// and while it is suspended. A suspension gives the folder's lock up; an object made on a
// recorded folder takes it again to resume, or discards the suspended edits with it. A close, a
// discard, or the end of an object that never suspended removes the folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document-file.h"
#include "core/result.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"

class Preferences;

/// The name every spreadsheet scratch folder starts with.
inline constexpr char kGridwellScratchPrefix[] = "gdw_";

/// Save as onto a path where a file exists, unless the replace form was asked for.
inline constexpr ResultCode kGridwellTargetExists = kErrGdwTargetExists;

/// How saveFileAs treats a file that already has the new name.
enum class GridwellSaveAs {
    /// Refused with kGridwellTargetExists; nothing is written.
    kNewFile,
    /// The user confirmed: the new file is written beside it and renamed over it; any failure
    /// leaves it as it was.
    kReplaceExisting,
};

/// Every engine entry point the object and its helpers call. Tests replace entries to count
/// calls or to fail one with a chosen code while the engine answers the rest; the default
/// table is the engine's own.
struct GridwellEngineCalls {
    decltype(&gdw_get_file_instance) getFileInstance = &gdw_get_file_instance;
    decltype(&gdw_release_file_instance) releaseFileInstance = &gdw_release_file_instance;
    decltype(&gdw_open_file) openFile = &gdw_open_file;
    decltype(&gdw_close_file) closeFile = &gdw_close_file;
    decltype(&gdw_save_file) saveFile = &gdw_save_file;
    decltype(&gdw_save_file_as) saveFileAs = &gdw_save_file_as;
    decltype(&gdw_save_file_as_replacing) saveFileAsReplacing = &gdw_save_file_as_replacing;
    decltype(&gdw_file_suspend_file) suspendFile = &gdw_file_suspend_file;
    decltype(&gdw_file_unsuspend_file) unsuspendFile = &gdw_file_unsuspend_file;
    decltype(&gdw_file_discard_suspended) discardSuspended = &gdw_file_discard_suspended;
    decltype(&gdw_file_is_file_changed) isFileChanged = &gdw_file_is_file_changed;
    decltype(&gdw_file_set_deferred_open) setDeferredOpen = &gdw_file_set_deferred_open;
    decltype(&gdw_file_finish_open) finishOpen = &gdw_file_finish_open;
    decltype(&gdw_locale_set) localeSet = &gdw_locale_set;
    decltype(&gdw_locale_load_overlay_string_file) localeLoadOverlay =
        &gdw_locale_load_overlay_string_file;
    // Undo and redo (the undo manager's).
    decltype(&gdw_undo) undo = &gdw_undo;
    decltype(&gdw_redo) redo = &gdw_redo;
    decltype(&gdw_more_to_undo) moreToUndo = &gdw_more_to_undo;
    decltype(&gdw_more_to_redo) moreToRedo = &gdw_more_to_redo;
};

class GridwellFile : public EngineDocumentFile<GridwellEngineCalls, gdw_file, gdw_file_signature> {
public:
    /// The workbook format's limits; dialogs name the last cell with them.
    static constexpr int32_t maxRows = 65536;
    static constexpr int32_t maxColumns = 256;

    // Options: a recorded folder that a live owner holds is refused too (kErrFileAlreadyOpen).

    /// Makes the object, its scratch folder and its engine instance. The object is made also
    /// when the engine instance is not (file() null, instanceResult() the code, logged as
    /// "Error getting gdw_file instance: 0x%lx"); every later engine call then fails with the
    /// engine's code. Null only when memory runs out.
    static std::shared_ptr<GridwellFile> initWithFile(const std::string& path,
                                                      const Options& options);
    static std::shared_ptr<GridwellFile> initWithFile(const std::string& path) {
        return initWithFile(path, Options{});
    }
    /// Closes a workbook still open, releases the engine instance and removes the folder,
    /// except after a suspension, whose folder stays (marked kept) for a later resume.
    ~GridwellFile() override;

    // Open, save and suspend: DocumentFile's. A fresh open sweeps abandoned scratch folders of
    // dead processes (locked and kept ones stay), then opens the workbook under a new journal,
    // stopping once the file is read (finishOpen does the rest). A suspension keeps the journal
    // and marks the folder kept, and this object gives the folder's lock up so that a later
    // object (or process) resumes from it; fileOpen() reads as before.

    /// The rest of a fresh open, which stops once the file is read so that the screen can show
    /// the results it stored: the dependency list and the recalculation (a worker calls this
    /// after the sheet shows). *recalculated tells whether results may have changed. 0 when
    /// nothing is left to do; every edit, save or search through the engine finishes the open
    /// itself if it comes first. 0x07370009 (no engine call) while no workbook is open. While
    /// the engine works, sheetsWhileBusy gives the sheet list it read first.
    ResultCode finishOpen(bool* recalculated);
    /// A sheet of the list.
    struct Sheet {
        std::u16string name;
        bool chart = false;
    };
    /// The sheets as they stood when finishOpen's recalculation (which may take seconds, under
    /// the lock) began, while it runs: the screen reads them here rather than wait for the
    /// lock (sheet-names.h). False, and *out as it was, when no such job runs.
    bool sheetsWhileBusy(std::vector<Sheet>* out) const;
    /// What an engine call's failure stands for: memory refused while the engine could not
    /// write its cell pages out to the scratch folder is the disk being full (0x07370107), not a
    /// lack of memory; every other code as it stands.
    ResultCode failureCause(ResultCode code);
    /// Saves under a new absolute path and goes on on the new file (recorded in the recent
    /// documents); the old file stays. A failure keeps filePath() and leaves a replaced target
    /// byte-identical. 0x07370009 while no workbook is open; 0x07370001 when the text cannot
    /// be made.
    ResultCode saveFileAs(const std::string& path, GridwellSaveAs mode = GridwellSaveAs::kNewFile) {
        return saveDocumentAs(path, mode == GridwellSaveAs::kReplaceExisting);
    }
    // unsuspendFile: resumes the suspended workbook of this object's folder (made with
    // Options::folder). An empty password is passed as a zero-length password. On 0 the object
    // is open with the signature the engine left. The engine's codes otherwise (0x0737174E
    // journal missing, 0x0737174D workbook changed, 0x07371732 password needed or wrong);
    // 0x07370001 when the texts cannot be made.
    /// Gives a suspended workbook's edits up (a declined resumption): the engine deletes the
    /// journal and the kept mark, then the instance and the folder go. The object is done.
    ResultCode discardSuspended(const gdw_file_signature& signature);
    /// Closes the workbook (journal and swap file deleted), releases the engine instance and
    /// removes the folder: 0. While no workbook is open 0x07370009 and no engine call. Either
    /// way fileOpen() is false afterwards.
    ResultCode closeFile();

private:
    GridwellFile(const std::string& path, const Options& options);
    /// Folders of processes that died without suspending go before a fresh open.
    void beforeOpen() override;
    /// Reads the sheet list (under the lock) for sheetsWhileBusy; none when a read fails.
    void publishSheets();

    std::optional<std::vector<Sheet>> m_busySheets; // under m_busyLock
    mutable std::mutex m_busyLock;
};
