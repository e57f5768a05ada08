// The saved state "SavedState.zuv": what lets an open document outlive the process. It keeps
// the save state, the change counters, the selections (as document CPs), the positions of the
// engine's own tracked-change plexes and, after those, the view's state. It takes part in the
// change cycle as the last data object, so every other object sees the counters before they
// move; it has no change file of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "wordproc/store/data-object.h"

class DSelectionManager;
class IDomainMap;
class INonWordFibInfoProvider;
class IViewSuspender;
class VFile;

/// A saved state written by a later layout than this one.
constexpr ResultCode kErrSavedStateVersion = 0x07370320;

class DWordState : public DDataObject {
public:
    enum WordSaveState : uint16_t {
        kStateNew = 0,
        kStateOpen = 1,
        kStateSuspending = 2,
        kStateSaving = 3,
        kStateRecovering = 4,
        kStateLoaded = 5,
        kStateClosed = 6,
        kStateSuspended = 7,
        kStateResuming = 8,
    };
    static constexpr uint32_t kVersion = 1;
    /// Version, save state, current and last change numbers, selection count.
    static constexpr unsigned kHeaderSize = 18;
    /// The two plexes' positions and lengths after the selections.
    static constexpr unsigned kPlexBlockSize = 16;
    /// The most of the view's state held in memory while it is written or read: the layouts
    /// of a document of a few thousand pages in one window.
    static constexpr unsigned kViewStateWindow = 8u << 20;

    DWordState();
    ~DWordState() override;

    /// Opens "SavedState.zuv" (created when `params.createFiles`; then written fresh). An
    /// existing file is read: the save state and counters, the selections into `selections`
    /// (converted to CPs of the first selection's domain and clamped to it) and the plex
    /// positions into `provider`. State 4 (recovery) instead leaves one caret at CP 0 and the
    /// current change number 0. kErrWordChangeFileDamaged when the file is shorter than its
    /// selection count says, holds more selections than a manager can, or counts a current
    /// change past the last one; kErrFileCannotOpen when it is missing and not to be created.
    /// `provider` and `domains` may be null (no plexes; one domain).
    OSTX_NODISCARD ResultCode Load(const DataLoadParams& params, DSelectionManager* selections,
                                   INonWordFibInfoProvider* provider,
                                   IDomainMap* domains = nullptr);

    OSTX_NODISCARD ResultCode UnLoad(bool deleteFiles) override;
    /// Writes the model's part of the file; the view's state after it is left alone.
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode FlushChangeFile() override { return Flush(); }
    OSTX_NODISCARD ResultCode StartChange() override { return kResultOk; }
    /// A new change: current + 1, and the redo history ends there.
    OSTX_NODISCARD ResultCode EndChange() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned, int, const IZuvShiftStream*) override {
        return kResultOk;
    }

    /// Keeps the state and writes it at once (16 bits at offset 4).
    OSTX_NODISCARD ResultCode SetState(WordSaveState state);
    WordSaveState GetState() const { return static_cast<WordSaveState>(m_state); }
    unsigned GetCurrentChangeNumber() const { return m_current; }
    /// After a save in place: no change before it can be undone or redone.
    void ResetChangeCounters() { m_current = m_last = 0; }
    unsigned GetLastChangeNumber() const { return m_last; }
    /// A restore keeps only the changes it can replay: the redo history ends there.
    void SetLastChangeNumber(unsigned last) { m_last = last; }

    /// 34 + 8n, n being the stored selection count; kErrWordChangeFileDamaged when the file
    /// cannot hold that much.
    OSTX_NODISCARD ResultCode GetDataLength(unsigned* length);
    /// The view writes its state after the model's data, through a window, and the file is
    /// synced once at the end.
    OSTX_NODISCARD ResultCode WriteViewState(IViewSuspender* view);
    /// The view reads its state back when the file holds one, through a window.
    OSTX_NODISCARD ResultCode ReadViewState(IViewSuspender* view);

    /// The model's direct access to the save state without loading anything: kErrSavedStateVersion
    /// for a file of version 2 or more, kErrWordChangeFileDamaged for one too short to hold it.
    OSTX_NODISCARD static ResultCode ReadSaveState(IPlatformExtender* extender, const char* prefix,
                                                   WordSaveState* state);
    OSTX_NODISCARD static ResultCode WriteSaveState(IPlatformExtender* extender, const char* prefix,
                                                    WordSaveState state);

private:
    OSTX_NODISCARD ResultCode ReadFile();

    std::unique_ptr<VFile> m_file;
    DSelectionManager* m_selections = nullptr;
    IDomainMap* m_domains = nullptr;
    IPlatformExtender* m_extender = nullptr;
    INonWordFibInfoProvider* m_provider = nullptr;
    uint16_t m_state = kStateNew;
    uint32_t m_current = 0;
    uint32_t m_last = 0;
};
