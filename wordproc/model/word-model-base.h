// The document model's base: the open and close sequence shared by both file formats. The
// format's model fills the hooks: recognising the file and making its working copies,
// reacting to protection, and creating and loading the data objects.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/result.h"
#include "core/timer.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/rtf-parser.h"
#include "wordproc/model/word-model-search-state.h"

class DDataChangeMessage;
class DDomainManager;
class DDomainManagerMap;
class DGenericChange;
class DDataMessenger;
class DListenerManager;
class DSelectionChange;
class DSelectionManager;
class DBkmkMgr;
class DFld;
class DTrackChangePlex;
class DLvc;
class DParaFormat;
struct Revision;
class DWordState;
class IFib;
class IPlatformExtender;
class ITimerManager;
class VFile;
class VString;
class IStyleInfoProvider;
struct DPasteState;

/// The model was already opened (or opened and closed): a model serves one open only.
constexpr ResultCode kErrModelAlreadyOpen = 0x0737032D;
/// An object of the model could not be allocated, or the binding has no listener manager.
constexpr ResultCode kErrModelNoMemory = 0x073703FD;
/// The document is encrypted and the password is missing or wrong.
constexpr ResultCode kErrModelPasswordNeeded = 0x07370302;

/// Saving in place is refused: the document carries a write reservation.
constexpr ResultCode kErrModelReadOnly = 0x07370323;
/// Not enough disk space for the file a save writes.
constexpr ResultCode kErrModelDiskFullSaving = 0x07370327;
/// Room kept free beyond the new file when saving.
constexpr uint32_t kSaveSpaceMargin = 1024;

/// Bits of the open-flags word that the caller passes to OpenFile.
namespace OpenFlags {
constexpr uint32_t kEncrypted = 0x1;
constexpr uint32_t kResume = 0x2;
constexpr uint32_t kResumedChangedFile = 0x4;
constexpr uint32_t kRestored = 0x8;
constexpr uint32_t kRestoreEdits = 0x10;
constexpr uint32_t kAbandonEdits = 0x20;
} // namespace OpenFlags

/// A range of document CPs, [start, end): a piece of the editable-text buffer.
struct DRange {
    unsigned start;
    unsigned end;
};

/// The caller's initial selection.
class IOpenFileParams {
public:
    virtual ~IOpenFileParams() = default;
    virtual uint32_t GetSelectionStart() = 0;
    virtual uint32_t GetSelectionEnd() = 0;
};

class DWordModelBase;

/// The view's way of setting a selection: forwards to the model.
class DWordModelSelectionChanger : public ISelectionChanger {
public:
    explicit DWordModelSelectionChanger(DWordModelBase* model) : m_model(model) {}
    OSTX_NODISCARD ResultCode SetSelection(DomainType domain, unsigned count,
                                           DSelection* selections, SelectionSourceType source,
                                           uint32_t extra1, uint32_t extra2) override;

private:
    DWordModelBase* m_model;
};

/// The linked-change timer's callback; the timer manager never fires it on this platform.
class DWordModelTimerManagerCallback : public ITimerManagerCallback {
public:
    explicit DWordModelTimerManagerCallback(DWordModelBase* model) : m_model(model) {}
    void TimerCallback(unsigned timerId, void* context) override;

private:
    DWordModelBase* m_model;
};

class DWordModelBase : public IModel {
public:
    DWordModelBase();
    ~DWordModelBase() override;
    DWordModelBase(const DWordModelBase&) = delete;
    DWordModelBase& operator=(const DWordModelBase&) = delete;

    /// Opens `file` with the binding `extender` (which must outlive the model).
    /// kErrModelAlreadyOpen on a model that was opened before (even when it failed or was closed);
    /// kErrModelNoMemory without a listener manager; kErrModelPasswordNeeded for an encrypted
    /// document (nothing is made then); the format's failures otherwise, after which no working
    /// file is left. `password`, `extra`, `params` and `openFlags` may be null.
    OSTX_NODISCARD ResultCode OpenFile(VFile* file, IPlatformExtender* extender, VString* password,
                                       VString* extra, IOpenFileParams* params,
                                       uint32_t* openFlags) override;
    /// Unloads every object and deletes the working files; the result is the unload's.
    OSTX_NODISCARD ResultCode CloseFile() override;

    // ---- The rest of IModel, with one body for every format (inserting tables, rows and
    // columns and applying lists are each format's own). ----
    OSTX_NODISCARD ResultCode SuspendFile(IViewSuspender* view) override;
    OSTX_NODISCARD ResultCode UnsuspendFile(VFile* file, IPlatformExtender* extender,
                                            pgw_file_signature* signature, IViewSuspender* view,
                                            pgw_data_recovery_preference preference,
                                            VString* password, bool* workingFilesMissing,
                                            bool* changesReplayed) override;
    OSTX_NODISCARD ResultCode CloseSuspendedFile(IPlatformExtender* extender,
                                                 pgw_file_signature* signature,
                                                 bool keepData) override;
    OSTX_NODISCARD ResultCode KeepEdits() override;
    OSTX_NODISCARD ResultCode GetFileEdited(bool* edited) override;
    OSTX_NODISCARD ResultCode GetFileSignature(pgw_file_signature* signature) override;
    VFile* GetFile() override;
    OSTX_NODISCARD ResultCode Repoint(VFile* file) override;
    OSTX_NODISCARD ResultCode GetDisplayableSelectedText(VString* text) override;
    OSTX_NODISCARD ResultCode GetCharacterFormat(DomainType domain, DCharFormat* format) override;
    OSTX_NODISCARD ResultCode GetParagraphFormat(DomainType domain, DParaFormat* format) override;
    OSTX_NODISCARD ResultCode GetSectionFormat(DomainType domain, DSectionFormat* format) override;
    OSTX_NODISCARD ResultCode GetAutoNumberFormat(IListFormat** format, bool* mixed,
                                                  bool* listStart) override;
    OSTX_NODISCARD ResultCode GetSelectedListLevels(bool levels[9]) override;
    OSTX_NODISCARD ResultCode GetNumBookmarks(uint32_t* count) override;
    OSTX_NODISCARD ResultCode GetBookmarkName(uint32_t index, VString* name,
                                              uint32_t* flags) override;
    OSTX_NODISCARD ResultCode SelectBookmark(uint32_t index) override;
    OSTX_NODISCARD ResultCode GetWordCount(WordCountInfo* info) override;
    OSTX_NODISCARD ResultCode Copy(DVector<CoreClipboard>* clipboards) override;
    ISelectionChanger* GetSelectionChanger() override;
    OSTX_NODISCARD ResultCode ClearStyles() override;
    OSTX_NODISCARD ResultCode SaveFile() override;
    OSTX_NODISCARD ResultCode SaveFileAs(VFile* target, bool deleteSource) override;
    OSTX_NODISCARD ResultCode CopyFileAs(VFile* target) override;
    OSTX_NODISCARD ResultCode SetText(const VString* text, uint32_t flags) override;
    OSTX_NODISCARD ResultCode DeleteTable() override;
    OSTX_NODISCARD ResultCode DeleteRows() override;
    OSTX_NODISCARD ResultCode SetCharacterFormat(DCharFormat* format) override;
    OSTX_NODISCARD ResultCode SetParagraphFormat(DParaFormat* format) override;
    OSTX_NODISCARD ResultCode IncreaseIndent() override;
    OSTX_NODISCARD ResultCode DecreaseIndent() override;
    OSTX_NODISCARD ResultCode IsValidBookmarkName(const VString* name, bool* valid,
                                                  bool* exists) override;
    OSTX_NODISCARD ResultCode AddBookmark(const VString* name) override;
    OSTX_NODISCARD ResultCode RenameBookmark(uint32_t index, const VString* name) override;
    OSTX_NODISCARD ResultCode DeleteBookmark(uint32_t index) override;
    OSTX_NODISCARD ResultCode GetHyperlink(VString* target, VString* displayText,
                                           uint32_t* status) override;
    OSTX_NODISCARD ResultCode SetHyperlink(const VString* target,
                                           const VString* displayText) override;
    OSTX_NODISCARD ResultCode RemoveHyperlink() override;
    OSTX_NODISCARD ResultCode Cut(DVector<CoreClipboard>* clipboards) override;
    OSTX_NODISCARD ResultCode Paste(const CoreClipboard* clipboard) override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode BeginSpellCheck(ISpellCheckCallback* callback,
                                              SpellCheckResult* result) override;
    OSTX_NODISCARD ResultCode ContinueSpellCheck(ISpellCheckCallback* callback,
                                                 SpellCheckResult* result) override;
    OSTX_NODISCARD ResultCode EndSpellCheck() override;
    OSTX_NODISCARD ResultCode BeginSpellCheck() override;
    OSTX_NODISCARD ResultCode SpellCheckGetNextWord(pgw_spell_check_result* status, VString** word,
                                                    pgw_find_result* location) override;
    OSTX_NODISCARD ResultCode CorrectWord(VString* replacement) override;
    OSTX_NODISCARD ResultCode SpellCheckSelectWord() override;
    OSTX_NODISCARD ResultCode InitializeFindReplace(uint32_t procedureFlags,
                                                    uint32_t window) override;
    OSTX_NODISCARD ResultCode SetFindReplaceParameters(const VString* find, const VString* replace,
                                                       uint32_t findFlags) override;
    OSTX_NODISCARD ResultCode FindNext(pgw_find_status* status) override;
    OSTX_NODISCARD ResultCode Replace(pgw_find_status* status) override;
    OSTX_NODISCARD ResultCode ReplaceAll(pgw_find_status* status, uint32_t* count) override;
    bool IsFindReplaceInitialized() override;
    OSTX_NODISCARD ResultCode GetDefaultFindString(VString* text) override;
    OSTX_NODISCARD ResultCode Find(const VString* text, uint32_t findFlags, IFindCallback* callback,
                                   pgw_find_status* status) override;
    OSTX_NODISCARD ResultCode FindNext(uint32_t findFlags, IFindCallback* callback,
                                       pgw_find_status* status) override;
    OSTX_NODISCARD ResultCode Replace(const VString* find, const VString* replace,
                                      uint32_t findFlags, IFindCallback* callback,
                                      pgw_find_status* status) override;
    OSTX_NODISCARD ResultCode ReplaceAll(const VString* find, const VString* replace,
                                         uint32_t findFlags, IFindCallback* callback,
                                         pgw_find_status* status, uint32_t* count) override;
    OSTX_NODISCARD ResultCode EndFindReplace() override;
    OSTX_NODISCARD ResultCode MultiFind(const VString* text, DomainType domain, uint32_t* start,
                                        uint32_t* end, pgw_find_result** hits,
                                        uint32_t* count) override;
    OSTX_NODISCARD ResultCode EndMultiFind() override;
    OSTX_NODISCARD ResultCode GetNextRevision(Revision* revision) override;
    OSTX_NODISCARD ResultCode GetPreviousRevision(Revision* revision) override;
    /// The kept revision, else the one at the single selection's start (kErrNoTrackedChange).
    OSTX_NODISCARD ResultCode GetCurrentRevision(Revision* revision) override;
    OSTX_NODISCARD ResultCode SetCurrentRevision(const Revision& revision) override;
    OSTX_NODISCARD ResultCode SetShowTrackDeletions(bool show) override;
    OSTX_NODISCARD ResultCode SetPredictiveTextMode(bool on) override;
    /// Keeps the engine's built-in style names (lent; the engine outlives the model), which the
    /// style sheet of every format shows for built-in styles.
    OSTX_NODISCARD ResultCode SetPGWLocale(PGWLocale* locale) override {
        m_locale = locale;
        return kResultOk;
    }
    const PGWLocale* GetPGWLocale() const { return m_locale; }

    bool IsOpenFlagSet() const { return m_open; }
    uint32_t GetProtectionFlags() const { return m_protection; }
    uint32_t GetUniqueId() const { return m_uniqueId; }
    /// The working-file prefix: the unique identifier in decimal ("" before one is drawn).
    const char* GetNamePrefix() const { return m_prefix; }
    DSelectionManager* GetSelectionManager() const { return m_selections.get(); }
    DDomainManager* GetDomainManager() const { return m_domainManager.get(); }
    DGenericChange* GetGenericChange() const { return m_genericChange.get(); }

    virtual DWordState* GetWordStatePointer() = 0;
    virtual IFib* GetFibPointer() = 0;

    /// Whether deleted text of tracked changes is shown (from the document's options).
    bool GetShowTrackDeletions() const { return m_showTrackDeletions[0] != 0; }
    /// No linked-change timer runs.
    static constexpr unsigned kNoTimer = 0x7FFE7FFE;
    unsigned GetTimerId() const { return m_timerId; }
    /// The name of working file `baseName` of this document into `name` (kWorkingFileNameSize
    /// bytes): the identifier's decimal text followed by the base name. kErrBadArgument for a
    /// null argument; the working-file layer's code for a name too long.
    OSTX_NODISCARD ResultCode GenerateTempFileName(char* name, const char* baseName) const;
    /// True in `present` when every working file of `baseNames` exists and the saved state among
    /// them (if listed) is not empty: an empty one is a suspend that never got written.
    /// kErrBadArgument for a null `present`; kErrNotInitialised without an extender.
    OSTX_NODISCARD ResultCode WorkingFilesPresent(std::initializer_list<const char*> baseNames,
                                                  bool* present) const;
    /// True for 0 and for the disk-overflow errors the platform lets the caller recover from.
    bool IsGoodError(ResultCode rc) const;

    /// True in `used` when the working files of identifier `id` exist (the format's probe
    /// file). kErrBadArgument (0x07370004) for a null `used`.
    OSTX_NODISCARD virtual ResultCode UniqueIdUsed(uint32_t id, bool* used) = 0;
    /// Draws the document's identifier and working-file prefix: 1 on a platform that reuses
    /// working files, else a draw from the system's random source in 1 .. 0x7FFFFFFE that no
    /// working file uses yet. kErrWorkingFileName when many draws in a row all meet used
    /// names; kErrFileNative when the random source fails.
    OSTX_NODISCARD ResultCode GenerateUniqueID();

    // ---- Editing: change grouping, undo and redo, selections, the typing entry ----
    /// Kinds of an edit, kept in bits 3-7 of each change record and told to the views.
    enum DataChangeType : uint32_t {
        kChangeText = 0,
        kChangeFormat = 1,
        kChangeReplace = 2,
        kChangeTable = 3,
        kChangeFormat2 = 4,
        kChangeHyperlink = 5,
    };
    /// Flags of SetText (1, 2 and 4-0x10 pass on to EditText).
    static constexpr uint32_t kTextForwardDelete = 0x1;
    static constexpr uint32_t kTextDeleteSelection = 0x2;
    static constexpr uint32_t kTextTableLevelUp = 0x4;
    static constexpr uint32_t kTextInternal = 0x8;
    static constexpr uint32_t kTextStoreSelection = 0x10;
    static constexpr uint32_t kTextSmartTab = 0x20;
    static constexpr uint32_t kTextSmartShiftTab = 0x40;
    /// Bits of the data-change message's flag word.
    static constexpr uint32_t kMessageHidden = 0x1, kMessageUp = 0x2, kMessageDown = 0x4,
                              kMessagePropagated = 0x8, kMessageUndoRedo = 0x40;
    static constexpr unsigned kMaxSelections = 1000;
    static constexpr unsigned kNoVisible = 0x7FFF7FFF;

    /// Opens a linked change of `type`, continues the open one (same type), links a record of
    /// another type to it, or with `forceNew` ends it and opens a new one.
    OSTX_NODISCARD ResultCode StartLinkedChange(uint32_t type, bool forceNew);
    /// Ends the open record and begins the next one of the same linked change.
    OSTX_NODISCARD ResultCode LinkChange(uint32_t type);
    /// Closes the open linked change and flushes every change file.
    OSTX_NODISCARD ResultCode EndLinkedChange();
    OSTX_NODISCARD ResultCode ConditionallyEndLinkedChange();
    bool IsLinkedChangeOpen() const;
    OSTX_NODISCARD ResultCode CreateAutoSaveTimer();
    void TimerCallback(unsigned id, void* data);
    OSTX_NODISCARD ResultCode FlushChangeFiles();
    OSTX_NODISCARD ResultCode TruncateChangeFiles();
    /// Record flag 0x0400 (0x0800) and message flag 2 (4); either pointer may be null.
    void SetRedrawRangeUpParagraphExtension(bool on, DGenericChange* change,
                                            DDataChangeMessage* message);
    void SetRedrawRangeDownParagraphExtension(bool on, DGenericChange* change,
                                              DDataChangeMessage* message);
    /// Stores the selection as the pre- and post-edit range of the domain's last data change
    /// when its pre-edit start is still unset.
    OSTX_NODISCARD ResultCode StoreDataChangeSelection(const DSelection* selection, int textboxId,
                                                       DDataChangeMessage* message);
    /// Sends the model's data-change message on channel 2005 and empties it.
    OSTX_NODISCARD ResultCode BroadcastDataChange();
    DDataChangeMessage* GetDataChangeMessage() const { return m_dataChange; }
    /// Copies (frees, shifts) the current selections.
    OSTX_NODISCARD ResultCode CreateMaintainedSelection(DSelection** out, unsigned* count,
                                                        DomainType* domain);
    static void UpdateMaintainedSelection(DSelection* array, unsigned count,
                                          DomainType arrayDomain, unsigned cp,
                                          DomainType changeDomain, int delta);
    static void DestroyMaintainedSelection(DSelection* array);
    /// Sets the selection and tells the views (channel 2004); a user move ends the open linked
    /// change (in predictive-text mode it links a new record instead).
    OSTX_NODISCARD ResultCode SetSelection(DomainType domain, unsigned count,
                                           const DSelection* ranges, uint32_t source,
                                           bool userMove, unsigned visibleStart = kNoVisible,
                                           unsigned visibleEnd = kNoVisible);
    /// The selection manager's ranges set without messages.
    OSTX_NODISCARD ResultCode SetSelectionInternal(unsigned count, const DSelection* ranges,
                                                   bool userMove);
    /// Replaces (deletes) the document range `doc` / domain range `dom` by `text`; the binary
    /// model's text edit. Both ranges end up empty at their start after a deletion.
    OSTX_NODISCARD virtual ResultCode EditText(DSelection* doc, DSelection* dom,
                                               const VString* text, DDataChangeMessage* message,
                                               uint32_t flags);
    /// Widens an insertion point to the character before (Backspace) or after (Delete); both
    /// halves of a surrogate pair, and for Delete a letter's combining marks, go together.
    OSTX_NODISCARD virtual ResultCode CreateBackspaceSelection(DSelection* doc, DSelection* dom,
                                                               bool forward, bool* extended);
    /// The paragraphs' list and table cache of the open document (null before it is loaded).
    virtual DLvc* GetLvcPointer() const { return nullptr; }
    /// The paragraph format joining list `lfo` (0: leaving lists) at `level`; `setList` and
    /// `setLevel` mark those attributes changed. The format's own failure when `lfo` names no
    /// list.
    OSTX_NODISCARD virtual ResultCode PrepareAutoNumberFormat(uint16_t lfo, bool setList,
                                                              uint8_t level, bool setLevel,
                                                              DParaFormat* format) = 0;
    /// Indents the selection's paragraphs by `delta` twips (kept within 31680 twips either
    /// way), moving list items one level instead (word-model-list-levels.cpp).
    OSTX_NODISCARD ResultCode AdjustIndent(int delta);
    /// The depth of the innermost table holding the whole of document range [docStart, docEnd)
    /// around its start (0: none), from the list and table cache (word-model-table-deletion.cpp).
    OSTX_NODISCARD ResultCode GetTableDepthOfRange(uint32_t docStart, uint32_t docEnd,
                                                   uint32_t* depth);
    /// Deletes whole rows (a whole table) `doc` / `dom` as one table change; the caret goes to
    /// where they were.
    OSTX_NODISCARD ResultCode DeleteTableRange(DSelection* doc, DSelection* dom);
    // Table edits' hook into the typing entry (word-model-table-edits.cpp).
    /// Smart Tab (kTextSmartTab) or Shift-Tab (kTextSmartShiftTab) over document range `doc`:
    /// moves between table cells or indents a paragraph from its start. `*handled` false when a
    /// tab character is to be typed instead. A format without tables types Tab, ignores Shift-Tab.
    OSTX_NODISCARD virtual ResultCode HandleSmartTab(const DSelection* /*doc*/, uint32_t flags,
                                                     bool* handled) {
        *handled = (flags & kTextSmartShiftTab) != 0;
        return kResultOk;
    }
    // The format's share of undo and redo: its objects' messenger (null: nothing recorded),
    // the domain its reading caches follow, and what an undone record leaves stale.
    virtual DDataMessenger* GetChangeMessenger() { return nullptr; }
    virtual void SetDataDomain(DomainType domain);
    virtual void ClearCachesAfterUndo() {}
    virtual void ClearPropogatedEdits() {}
    OSTX_NODISCARD ResultCode WalkChanges(bool undo);
    // Undo and redo of changes over separate ranges: one data change per range.
    /// With two or more data changes in `domain`, those after the last one move by its delta
    /// and the last one's pre-edit range is taken back by the deltas of those before it.
    OSTX_NODISCARD ResultCode UpdateDomainDataChangeOnUndoRedo(DomainType domain);
    OSTX_NODISCARD ResultCode RestoreUndoRedoSelection(bool undo, unsigned changeNumber,
                                                       DomainType domain, bool hadText,
                                                       bool formatting);
    OSTX_NODISCARD ResultCode BroadcastUndoRedoSelection();
    /// The change number the open linked change started at (its selections are kept under it).
    unsigned m_runStartNumber = 0;
    // ---- end of editing ----
    // ---- Find, replace, multi-find, spell checking and word count (word-model-find.cpp,
    // word-model-spell.cpp, word-model-word-count.cpp) ----
    /// Run on every text edit: a step-by-step spell check then restarts from the caret at its
    /// next request (a correction's own edit excepted). Always 0.
    OSTX_NODISCARD ResultCode ConditionallyResetSpellCheck();
    const DFindState& GetFindState() const { return m_find; }
    const DSpellCheckState& GetSpellCheckState() const { return m_spell; }

protected:
    /// Prepares a search from the selection; `defaultText` (may be null) receives the
    /// selected text when it qualifies as a find text, else the current find text.
    OSTX_NODISCARD ResultCode SetParametersForInitialFind(VString* defaultText);
    /// Goes on with the phase the last pass left in the continuation.
    OSTX_NODISCARD ResultCode SetParametersForContinuedFind();
    /// One search pass (and the passes that follow it by the procedure flags).
    OSTX_NODISCARD ResultCode InternalFind(IFindCallback* callback, pgw_find_status* status);
    /// Replaces the selection when it is the current hit, then searches on; `broadcast` the
    /// result of telling the views of the replacement (0 when nothing was replaced).
    OSTX_NODISCARD ResultCode InternalReplace(IFindCallback* callback, pgw_find_status* status,
                                              ResultCode* broadcast);
    /// Replaces hit after hit while the passes find them.
    OSTX_NODISCARD ResultCode ReplaceAllLoop(IFindCallback* callback, pgw_find_status* status,
                                             ResultCode* broadcast);
    /// One replace-all step after the texts and flags are set.
    OSTX_NODISCARD ResultCode ReplaceAllStep(IFindCallback* callback, pgw_find_status* status);
    /// Tells the views of `view`'s hits in `list` from `start` up to `end`.
    OSTX_NODISCARD ResultCode BroadcastMultiFindSelectionChange(
        const DVector<pgw_find_result>& list, pgw_view_mode view, uint32_t start, uint32_t end);
    /// Selects a found range of the current story (domain CPs).
    OSTX_NODISCARD ResultCode SelectFound(uint32_t start, uint32_t end, bool internal);

    OSTX_NODISCARD ResultCode SetInitialSpellCheckParameters();
    OSTX_NODISCARD ResultCode InternalSpellCheck(ISpellCheckCallback* callback,
                                                 SpellCheckResult* result);
    /// The first word from document CP `from` on within its story: `found`, the word, its
    /// first CP and its last CP (inclusive); without a word `*goOn` is where to search next.
    OSTX_NODISCARD ResultCode GetNextSpellCheckWord(VString* word, uint32_t from,
                                                    uint32_t* start, uint32_t* last, bool* found,
                                                    uint32_t* goOn);
    OSTX_NODISCARD ResultCode ResetSpellCheck();
    /// Ends the current pass: the status it reports, and the pass that follows.
    void EndSpellCheckPass(uint32_t searchStood, uint32_t* status);
    /// Selects document range [start, end) in its story (source 0).
    OSTX_NODISCARD ResultCode SelectDocumentRange(uint32_t start, uint32_t end);

    DFindState m_find;
    DSpellCheckState m_spell;

public:
    // ---- Saving ----
    /// Writes the document's edits into `target` (the model's own file or another) through a
    /// new file renamed over it: a failure leaves `target` as it was, and the document open
    /// with its edits. 0 without writing anything when the document has no edits. A save into
    /// the model's own file also empties the change files and sets the counters to 0.
    OSTX_NODISCARD ResultCode SaveChangesToFile(VFile* target);
    /// The checksum of the file as last saved or opened.
    uint32_t GetChecksum() const { return m_checksum; }

protected:
    /// Writes every buffered change and the FIB into the working files. The first failure.
    OSTX_NODISCARD ResultCode FlushObjects();
    /// The format's writer: writes the file at `targetPath` anew from `sourcePath` (the
    /// document's file as it is on disk) with the working streams in place of its own
    /// (`replaceStreams`), through SafeSave. `checksum` (may be null) receives the new file's.
    OSTX_NODISCARD virtual ResultCode ModelSpecificSave(const char* sourcePath,
                                                        const char* targetPath,
                                                        bool replaceStreams, uint32_t* checksum);
    /// The save's steps: `own` when `target` is (or becomes) the document's file; with
    /// `copyUnedited` a document without edits is still copied into `target`.
    OSTX_NODISCARD ResultCode SaveInto(const char* sourcePath, VFile* target, bool own,
                                       bool copyUnedited);
    /// Hook run before the flush of a save; nothing to clean in the binary model.
    OSTX_NODISCARD virtual ResultCode CleanUpMarkers() { return kResultOk; }
    /// Empties every change file after a save in place: undo cannot reach before a save.
    OSTX_NODISCARD virtual ResultCode ResetChangeFiles();

    OSTX_NODISCARD ResultCode InitGeneral();
    OSTX_NODISCARD ResultCode PrepareObjectsOnOpen(unsigned changeCount, bool fresh);
    OSTX_NODISCARD ResultCode LoadGeneralChangeObjects(unsigned changeCount, bool fresh);
    OSTX_NODISCARD virtual ResultCode UnloadFileObjects(bool deleteFiles);

    // The format's hooks, in the order the open calls them.
    OSTX_NODISCARD virtual ResultCode InitModelSpecificData() = 0;
    OSTX_NODISCARD virtual ResultCode OpenModelSpecificFile(VFile* file, uint32_t* protection,
                                                            uint32_t* openFlags, VString* password,
                                                            VString* extra) = 0;
    OSTX_NODISCARD virtual ResultCode OpenWorkingFiles(unsigned* changeCount, uint32_t* openFlags,
                                                       bool* fresh) = 0;
    OSTX_NODISCARD virtual ResultCode CreateFib(IFib** fib) = 0;
    OSTX_NODISCARD virtual ResultCode InitMessagingObjects() = 0;
    OSTX_NODISCARD virtual ResultCode LoadFileObjects(unsigned changeCount, bool fresh) = 0;
    OSTX_NODISCARD virtual ResultCode ConcludeModelSpecificFileOpening(unsigned changeCount,
                                                                       bool fresh) = 0;
    OSTX_NODISCARD virtual ResultCode CloseWorkingFiles(bool deleteFiles) = 0;
    /// After an open failed with `rc` and its files were closed: whether the format opens the
    /// document once more another way (it changes how it opens before answering true).
    virtual bool OpenAgainAfter(ResultCode /*rc*/) { return false; }
    /// Unless the document is encrypted 0; else kErrModelPasswordNeeded unless a password is
    /// given and CheckPassword accepts it (the open-flags bit kEncrypted is set either way).
    OSTX_NODISCARD ResultCode ReactToProtection(uint32_t protection, uint32_t* openFlags,
                                                VString* password, VString* extra);
    /// Creates the first "RecoveredData_<n>.zuv" (n from 1) of the scratch folder that does not
    /// exist yet and opens it for reading and writing. kErrFileCannotCreate when the first
    /// kMaxLeakFiles numbers are all taken.
    OSTX_NODISCARD ResultCode OpenLeakFile(VFile* leak);
    static constexpr unsigned kMaxLeakFiles = 10000;
    /// Appends one record to the leak file: `name` NUL-padded to 32 bytes, the u32 length of
    /// `source`, its bytes. An empty source gets no record. A closed source is opened (and left
    /// open for the caller, who deletes it); one open before is closed at the end. When the
    /// volume lacks room for a second copy, each block copied is cut from the source's front.
    OSTX_NODISCARD ResultCode AppendToLeakFile(VFile* leak, VFile* source, const char* name);
    /// Whether `password` opens the encrypted document; a format that checks no passwords
    /// accepts none.
    virtual bool CheckPassword(VString* /*password*/) { return false; }

    // ---- Suspend, resume and recovery (word-model-suspend.cpp) ----
    /// The save state of "SavedState.zuv" (and, when `changeCount` is not null, the current
    /// change count at offset 6), read without loading the word state. kErrSavedStateVersion
    /// for version 2 or more.
    OSTX_NODISCARD ResultCode GetSavedStateDirect(uint16_t* state, uint32_t* changeCount,
                                                  IPlatformExtender* extender);
    /// Writes the save state at offset 4 of "SavedState.zuv" (the version checked first).
    OSTX_NODISCARD ResultCode SetSavedStateDirect(uint16_t state, IPlatformExtender* extender);
    /// Takes the identifier (and its prefix) of a suspended document.
    void SetUniqueId(uint32_t id);
    /// Forgets the identifier, the checksum and the resume flag.
    void ClearIdentity();
    /// The format's part: whether the working files a resume needs are all there.
    OSTX_NODISCARD virtual ResultCode AreRequiredTempFilesPresent(bool* present);
    /// The format's part: every working and change file of the identifier deleted (first
    /// copied into a leak file with `keepData`).
    OSTX_NODISCARD virtual ResultCode PurgeTempFiles(bool keepData);
    /// After FlushObjects: every buffer written to the working files, so that they hold the
    /// whole document when the objects go. `durable`: also made durable where the format's
    /// files promise it (a suspension); otherwise handed to the system only, which a process
    /// that dies keeps.
    OSTX_NODISCARD virtual ResultCode FlushForSuspend(bool durable);

    bool m_open = false;
    /// The change counters (current in the high half, last in the low) that KeepEdits last
    /// wrote out; all ones before the first.
    uint64_t m_keptCounters = ~uint64_t{0};
    bool m_resume = false;
    IPlatformExtender* m_extender = nullptr;
    DListenerManager* m_listeners = nullptr;
    ITimerManager* m_timers = nullptr;
    std::unique_ptr<VFile> m_file;
    uint32_t m_protection = 0;
    uint32_t m_uniqueId = 0;
    uint32_t m_checksum = 0;
    char m_prefix[16] = {};
    const PGWLocale* m_locale = nullptr;
    std::unique_ptr<DSelectionManager> m_selections;
    /// Reference counted: released, never deleted.
    DDataChangeMessage* m_dataChange = nullptr;
    std::unique_ptr<DDomainManager> m_domainManager;
    std::unique_ptr<DDomainManagerMap> m_domainMap;
    std::unique_ptr<DGenericChange> m_genericChange;
    std::unique_ptr<DSelectionChange> m_selectionChange;
    std::unique_ptr<DSelectionChange> m_redoSelectionChange;
    unsigned m_timerId = kNoTimer;
    std::unique_ptr<DWordModelSelectionChanger> m_selectionChanger;
    std::unique_ptr<DWordModelTimerManagerCallback> m_timerCallback;
    bool m_predictiveText = false;
    /// Both set at the end of opening from the document's revision flag.
    uint8_t m_showTrackDeletions[2] = {};

    // ---- Formats over the selection (word-model-base-formats.cpp) ----
public:
    /// Ends the open linked change; `changePosition` the change number before the edit.
    OSTX_NODISCARD ResultCode StartFormatEdit(unsigned* changePosition);
    /// Tells the views of the formatted domain range (nothing when it is empty) and ends the
    /// linked change; the latter's failure wins.
    OSTX_NODISCARD ResultCode EndFormatEdit(unsigned changePosition, const DSelection& range,
                                            bool characterEdit);
    /// Apply to every selection; `range` the union of the domain ranges changed.
    OSTX_NODISCARD ResultCode SetCharacterFormatMultipleSelection(DCharFormat* format,
                                                                  DSelection* range);
    OSTX_NODISCARD ResultCode SetParagraphFormatMultipleSelection(DParaFormat* format,
                                                                  DSelection* range);
    /// The format's own change over one document range; the paragraph one covers whole
    /// paragraphs (`regenerate` passed to the list cache, `leaveTable` drops the table).
    OSTX_NODISCARD virtual ResultCode SetCharacterFormatSingleSelection(DCharFormat* format,
                                                                        const DSelection* docRange);
    OSTX_NODISCARD virtual ResultCode SetParagraphFormatSingleSelection(DParaFormat* format,
                                                                        const DSelection* docRange,
                                                                        bool regenerate,
                                                                        bool leaveTable);

    // ---- Styles, the follow style and the Return rules (word-model-style-edits.cpp,
    // word-model-return.cpp) ----
    /// Style 0 for the selection's paragraphs (attribute 10 too at an insertion point, which
    /// keeps the text's character formatting); `range` the paragraphs changed.
    OSTX_NODISCARD ResultCode ClearCurrentSelectionParagraphStyle(bool insertionPoint,
                                                                  DSelection* range);
    /// The default character style over the domain range of the selection's domain, each run
    /// apart; hyperlink results take the hyperlink style (blue and underlined without one).
    OSTX_NODISCARD ResultCode SetDefaultCharacterStyle(const DSelection* domRange);
    /// After a Return at document CP `cp` (the old paragraph's new mark): the paragraph after it
    /// takes the next style of the old paragraph's style, when that is another style.
    OSTX_NODISCARD ResultCode FollowStyle(uint32_t cp);
    /// What a Return does besides splitting its paragraph: found before the edit, carried out
    /// after it.
    struct ReturnRules {
        static constexpr unsigned kMarkGrpprlSize = 255;
        bool tableStart = false;
        bool followStyle = false;
        bool clearNumbering = false;
        bool preserveNumbering = false;
        /// The list paragraph's mark formatting that its new mark takes.
        uint8_t markGrpprl[kMarkGrpprlSize] = {};
        uint16_t markLength = 0;
        bool Any() const { return tableStart || followStyle || clearNumbering || preserveNumbering; }
    };
    /// The rules a Return typed over document range `doc` (domain range `dom`) sets off.
    OSTX_NODISCARD virtual ResultCode CheckReturnRules(const DSelection& /*doc*/,
                                                       const DSelection& /*dom*/,
                                                       ReturnRules* rules) {
        *rules = ReturnRules{};
        return kResultOk;
    }
    /// Carries the rules out after the Return was typed at document CP `cp`.
    OSTX_NODISCARD virtual ResultCode ApplyReturnRules(uint32_t /*cp*/,
                                                       const ReturnRules& /*rules*/) {
        return kResultOk;
    }

protected:
    /// The character properties of the run at domain CP `cp` of `domain` and the run's end;
    /// `insertionPoint` lays the insertion point's pending formatting over them.
    OSTX_NODISCARD virtual ResultCode ReadSelectionRun(DomainType domain, uint32_t cp,
                                                       bool insertionPoint, uint32_t* runEnd,
                                                       wdSmallCHP* chp);
    /// Forgets the formatting set for what is typed next at the insertion point; without
    /// `force` a format kept through one clear survives this one.
    OSTX_NODISCARD virtual ResultCode ClearInsertionPointFormatting(bool /*force*/ = true) {
        return kResultOk;
    }
    /// The style (istd) that follows style `istd` after a Return; itself when none.
    OSTX_NODISCARD virtual ResultCode GetFollowStyle(uint16_t istd, uint16_t* next) {
        *next = istd;
        return kResultOk;
    }
    /// Translates style numbers into the style indexes the user interface shows (none: kept).
    virtual IStyleInfoProvider* GetFormatStyleInfo() { return nullptr; }

    // ---- Hyperlinks, bookmarks and revisions (word-model-hyperlinks.cpp,
    // word-model-bookmarks.cpp, word-model-revisions.cpp) ----
public:
    /// Bits of the hyperlink status of the selection.
    static constexpr uint32_t kLinkSeveral = 0x1, kLinkOtherField = 0x2, kLinkNoField = 0x4,
                              kLinkStructure = 0x8, kLinkComplexText = 0x10, kLinkNoteEnd = 0x20;
    /// Text that cannot stand as a hyperlink's display text: 511 characters or more, or any
    /// control character (0x00-0x1F).
    static bool IsHyperlinkTextComplex(const VString& text);
    /// What the selection holds of fields: `status` the kLink bits, `fieldCp` the begin of its
    /// one hyperlink (0x7FFE7FFE with any bit set). Both optional.
    OSTX_NODISCARD ResultCode GetHyperlinkStatusInSelection(uint32_t* fieldCp, uint32_t* status);
    /// Inserts the code text of a HYPERLINK field to `target` at document CP `start` and its end
    /// mark after the text that was [start, end); the marks' document CPs come back (each
    /// optional).
    OSTX_NODISCARD ResultCode InsertHyperlinkText(uint32_t start, uint32_t end,
                                                  const VString& target, uint32_t* begin,
                                                  uint32_t* separator, uint32_t* endMark);
    /// Bookmark names: 1 to 40 word characters that are not joiners, not starting with a digit.
    static constexpr unsigned kMaxBookmarkName = 40;
    /// Name flags of GetBookmarkName.
    static constexpr uint32_t kBookmarkHidden = 0x1, kBookmarkEmpty = 0x2,
                              kBookmarkNotDisplayed = 0x4;
    /// Makes `name` a name the bookmark rules can store (kErrBadArgument for null).
    OSTX_NODISCARD static ResultCode MakeValidBookmarkName(VString* name);
    /// Widens a revision to the non-editable ranges around it (kind 7) and, when that makes it
    /// a whole field, to the field (kind 6).
    OSTX_NODISCARD ResultCode VerifyRevisionRange(Revision* revision);

protected:
    /// The edit kinds every format answers alike: undo (0), redo (1), cut and copy (5, 6), making
    /// a hyperlink (7) and removing one (8); *answered is false for the others. The caller has
    /// checked that the state and the selections exist.
    OSTX_NODISCARD ResultCode AnswerCommonEditType(pgw_conditional_edit_type type, bool* possible,
                                                   bool* answered);
    /// The colour a hyperlink's result takes when no style gives it one (blue, 0x00BBGGRR).
    static constexpr uint32_t kHyperlinkColor = 0x0000FF;
    /// Takes a removed hyperlink's own look off its result, domain CPs [start, end) of `domain`
    /// (`doc` the same range in document CPs): the underline where it is single or differs along
    /// the result, the colour where it is the hyperlink's or differs. Leaves `domain` current.
    OSTX_NODISCARD ResultCode RemoveHyperlinkLook(DomainType domain, uint32_t start, uint32_t end,
                                                  DSelection* doc);
    // The format's halves of the hyperlink and bookmark edits (document CPs); a format without
    // them answers kErrNotImplemented.
    OSTX_NODISCARD virtual ResultCode InsertHyperlinkInternal(uint32_t /*start*/, uint32_t /*end*/,
                                                              const VString& /*target*/,
                                                              bool /*style*/) {
        return kErrNotImplemented;
    }
    OSTX_NODISCARD virtual ResultCode RemoveHyperlinkInternal(uint32_t /*fieldCp*/, bool /*style*/,
                                                              uint32_t* /*removed*/) {
        return kErrNotImplemented;
    }
    OSTX_NODISCARD virtual ResultCode AddBookmarkInternal(uint32_t /*start*/, uint32_t /*end*/,
                                                          const VString& /*name*/) {
        return kErrNotImplemented;
    }
    OSTX_NODISCARD virtual ResultCode RenameBookmarkInternal(uint32_t /*index*/,
                                                             const VString& /*name*/) {
        return kErrNotImplemented;
    }
    OSTX_NODISCARD virtual ResultCode DeleteBookmarkInternal(uint32_t /*index*/) {
        return kErrNotImplemented;
    }
    /// The format's bookmark manager, field tables and tracked-change plexes (null: none).
    virtual DBkmkMgr* GetBookmarks() const { return nullptr; }
    virtual DFld* GetStoryFields(DomainType /*domain*/) const { return nullptr; }
    /// TableFlag bits of document range [docStart, docEnd) (0: no table; a format without
    /// tables has none).
    OSTX_NODISCARD virtual ResultCode GetRangeTableFlags(uint32_t /*docStart*/, uint32_t /*docEnd*/,
                                                         uint32_t* flags) {
        *flags = 0;
        return kResultOk;
    }
    virtual DTrackChangePlex* GetRevisionPlex(bool /*deletions*/) const { return nullptr; }
    /// The author's name of a revision read from a plex (the format's author table).
    OSTX_NODISCARD virtual ResultCode ReadRevisionAuthor(Revision* /*revision*/) {
        return kResultOk;
    }
    /// GetNextRevision and GetPreviousRevision.
    OSTX_NODISCARD ResultCode StepRevision(Revision* revision, bool forward);
    /// The selection's display text for a hyperlink (its first range, displayable text only).
    OSTX_NODISCARD ResultCode ReadLinkDisplayText(VString* text);
    /// The revision the user steps through (null or kind 0: none); cleared by a new selection.
    std::unique_ptr<Revision> m_currentRevision;

    // ---- Clipboard: copy, cut and paste through plain-text and RTF files
    // (word-model-clipboard.cpp, word-model-paste.cpp) ----
public:
    /// Clipboard formats of CoreClipboard::type.
    static constexpr int kClipboardPlainText = 0;
    static constexpr int kClipboardRTF = 1;
    /// Writes the selections (traversal already started) into an open file: UTF-16LE units, no
    /// byte-order mark; or the RTF subset of DRTFGenerator.
    OSTX_NODISCARD ResultCode CopyPlainText(VFile* file);
    OSTX_NODISCARD ResultCode CopyRTF(VFile* file);
    /// Read an open file from its start and insert it at the selection, as one undo step.
    OSTX_NODISCARD ResultCode PastePlainText(VFile* file);
    OSTX_NODISCARD ResultCode PasteRTF(VFile* file);
    /// Cleans control units in place: breaks become 13, other units below 32 "_" (tab, 13 and
    /// 30 stay); with `firstPosition` (the domain CP of the text's first unit, 0x7FFE7FFE when
    /// the text is not in the document) "!" to ")" become "_" unless they are plain characters.
    OSTX_NODISCARD ResultCode FilterClipboardBuffer(VString* text, unsigned firstPosition);
    /// The editable text from document CP `docPosition` to its story's end, at most `maxChars`
    /// units, with the document range of each piece in `ranges` (in order).
    OSTX_NODISCARD ResultCode FillEditableTextBuffer(unsigned docPosition, unsigned maxChars,
                                                     VString* text, DList<DRange>* ranges);
    /// The document CP of buffer offset `offset` of a text FillEditableTextBuffer made with
    /// `ranges`; an offset equal to the text's length maps to the end of the last piece.
    /// kErrBadArgument for a null argument, kErrIndexPastEnd beyond the text.
    OSTX_NODISCARD static ResultCode EditableBufferCP2DocumentCP(unsigned offset,
                                                                 DList<DRange>* ranges,
                                                                 unsigned* docCp);
    /// The format's preparation before an RTF paste inserts anything.
    OSTX_NODISCARD virtual ResultCode PrepareForPaste() { return kResultOk; }
    /// The format's trimming of a range before it is replaced or deleted (closing marks
    /// survive); a format without such marks keeps the range.
    OSTX_NODISCARD virtual ResultCode PrepareSelectionForEdit(DSelection* /*doc*/,
                                                              DSelection* /*dom*/, bool /*hasText*/,
                                                              bool* changed) {
        *changed = false;
        return kResultOk;
    }

protected:
    /// Paste helpers of the RTF reader's tokens (word-model-paste.cpp).
    OSTX_NODISCARD ResultCode AddTextToPaste(const VString* text);
    /// Opens the paste's linked change at its first edit, links a record at every later one.
    OSTX_NODISCARD ResultCode BeginPasteEdit();
    OSTX_NODISCARD ResultCode PasteRTFText(DRTFParser::RTFState* state, bool paragraphEnded,
                                           bool final);
    OSTX_NODISCARD ResultCode ApplyPastedCharFormat(DSelection* range, DCharFormat* stateFormat,
                                                    bool final, DCharFormat* textFormat);
    OSTX_NODISCARD ResultCode ApplyPastedParaFormat(DSelection* range, DParaFormat* stateFormat,
                                                    bool final, DParaFormat* textFormat);
    /// The paste state: set only while an RTF paste runs (it lives on that call's stack).
    DPasteState* m_paste = nullptr;
};
