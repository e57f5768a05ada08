// DPowerPointFile: the model of a PowerPoint 97-2003 presentation or show ([MS-PPT]). It never
// works on the file itself: the "PowerPoint Document" and "Current User" streams are copied into
// working files of the document's scratch folder, and every record offset it keeps lies in the
// working copy of "PowerPoint Document". Slides are read on demand through the slide cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/containers.h"
#include "core/handle.h"
#include "core/messages.h"
#include "core/result.h"
#include "slides/binary/model-base.h"
#include "slides/binary/persist-directory.h"
#include "slides/binary/ppt-formats.h"
#include "slides/binary/ppt-parent-file.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/watched-containers.h"

class VFile;
class DListenerManager;

namespace Brommel_Ostrane_Stagewell {

class DPowerPointState;
class DPowerPointChange;
class DPowerPointDataShiftMessage;
class DPowerPointDataChangeMessage;
class DPowerPointDataRedrawMessage;
class DSelectionChangeMessage;

/// An extended paragraph style atom tied to a slide: its offset and the record instance of the
/// outline header that preceded it.
struct PrvExtParaAtom {
    uint32_t offset;
    uint16_t instance;
};

/// A container met while parsing the document that edits may grow (watched once open).
struct PrvContainerLoc {
    uint16_t type;
    uint32_t offset;
};

/// One slide or master of a slide list; key is the offset of its RT_SlidePersistAtom.
struct PrvSlideEntry {
    uint32_t key;
    DVector<PrvExtParaAtom>* extPara; // owned
    PSR_SlidePersistAtom atom;
};

struct PrvNotesEntry {
    uint32_t key;
    PSR_NotePersistAtom atom;
};

/// The face name field of [MS-PPT] FontEntityAtom holds 32 UTF-16 characters.
constexpr unsigned kPptFontNameChars = 32;

struct PrvPowerPointFont {
    char name[kPptFontNameChars + 1];         // low bytes, zero-terminated
    uint16_t wideName[kPptFontNameChars + 1]; // zero-terminated
    uint8_t charSet;
    uint8_t embedFlags;
    uint8_t fontType;
    uint8_t pitchAndFamily;
};

struct PrvPowerPointPict {
    uint32_t pictOffset; // in "Pictures"
    uint32_t bseOffset;  // of the OfficeArtFBSE in the document stream
    uint16_t type;       // 0 with flags and length when the record could not be read
    uint16_t flags;
    uint32_t length;
};

/// The document atom ([MS-PPT] DocumentAtom).
struct PptDocumentAtom {
    uint32_t slideWidth = 0;
    uint32_t slideHeight = 0;
    uint32_t notesWidth = 0;
    uint32_t notesHeight = 0;
    int32_t zoomNumerator = 0;
    int32_t zoomDenominator = 0;
    uint32_t notesMasterPersistId = 0;
    uint32_t handoutMasterPersistId = 0;
    uint16_t firstSlideNumber = 0;
    uint16_t slideSizeType = 0;
    uint8_t flags[4] = {0, 0, 0, 0};
};

/// The 80 bytes of RT_SlideShowDocInfoAtom.
struct PptSlideShowDocInfo {
    uint32_t penColour = 0;
    uint32_t restartTime = 0;
    uint16_t startSlide = 0x7FFE;
    uint16_t endSlide = 0x7FFE;
    uint16_t namedShow[32] = {};
    uint16_t flags = 1;
    uint16_t unused = 0;
};

/// Picture kinds handed out by GetPictureInfo.
enum PptPictureKind : uint16_t {
    kPptPictureDib = 2,
    kPptPictureJpeg = 3,
    kPptPicturePng = 4,
    kPptPictureWmf = 5,
    kPptPictureEmf = 6,
    kPptPicturePict = 7,
};

/// Bits of GetOptionalDataActions: undo, redo, delete the slide, promote, demote, copy or cut.
constexpr uint32_t kPptActionUndo = 0x80000000;
constexpr uint32_t kPptActionRedo = 0x40000000;
constexpr uint32_t kPptActionDeleteSlide = 0x20000000;
constexpr uint32_t kPptActionPromote = 0x10000000;
constexpr uint32_t kPptActionDemote = 0x08000000;
constexpr uint32_t kPptActionCopy = 0x04000000;
/// A slide index outside 0 to the slide count.
constexpr ResultCode kErrPptSlideIndexRange = 0x07372C02;
/// Internal answer of one replayed change that closed its run (never returned to callers).
constexpr ResultCode kPptReplayRunDone = 0x07372CF0;

/// Free space (bytes) at or below which opening warns the user.
constexpr uint32_t kPptLowStorageLimit = 24999;
/// The text types that have master styles: 0 to 8.
constexpr unsigned kPptMasterStyleTypes = 9;
/// Indent levels of the master styles.
constexpr unsigned kPptMasterLevels = 5;

/// A slide cache entry emptied by RemoveSlideFromCache, and one emptied by FreeAllUnusedSlides.
constexpr uint32_t kPptCacheRemoved = 0x7FFF7FFF;
constexpr uint32_t kPptCacheFreed = 0x7FFE7FFE;

struct PrvSlideCacheEntry {
    uint32_t id;
    DPowerPointSlide* slide; // one reference held; null when the entry is empty
};

/// Flags of a HeadersFootersAtom: which of the date, slide number, header and footer a slide or
/// notes page shows.
constexpr uint16_t kPptHfHasDate = 0x0001;
constexpr uint16_t kPptHfHasTodayDate = 0x0002;
constexpr uint16_t kPptHfHasUserDate = 0x0004;
constexpr uint16_t kPptHfHasSlideNumber = 0x0008;
constexpr uint16_t kPptHfHasHeader = 0x0010;
constexpr uint16_t kPptHfHasFooter = 0x0020;

/// The header and footer settings that apply to a slide or notes page, as stored.
struct PptHeadersFooters {
    bool found = false; ///< false when neither the page nor the document holds any
    uint16_t flags = 0;
    std::u16string userDate;
    std::u16string header;
    std::u16string footer;

    bool ShowsUserDate() const {
        return (flags & kPptHfHasDate) && (flags & kPptHfHasUserDate) && !userDate.empty();
    }
    bool ShowsHeader() const { return (flags & kPptHfHasHeader) && !header.empty(); }
    bool ShowsFooter() const { return (flags & kPptHfHasFooter) && !footer.empty(); }
};

class DPowerPointFile : public DSGWModelBase, public IPowerPointParentFile, public IListener {
public:
    DPowerPointFile();

    // The model interface.
    OSTX_NODISCARD ResultCode SetSelection(const PptSelection* selection) override;
    OSTX_NODISCARD ResultCode GetSelection(PptSelection* selection) override;
    int32_t AddRef() override;
    int32_t Release() override;
    OSTX_NODISCARD ResultCode GetSlideCount(uint16_t* count, bool displayable) override;
    /// kErrPptBadSlideIndex for an index at or past the count.
    OSTX_NODISCARD ResultCode GetSlideID(uint16_t index, uint32_t* id, bool displayable) override;
    OSTX_NODISCARD ResultCode GetSlide(uint32_t id, ISlide** slide) override;
    OSTX_NODISCARD ResultCode GetSlideTitle(uint32_t id, VString* title) override;
    OSTX_NODISCARD ResultCode GetSlideTiming(uint32_t id, uint32_t* milliseconds) override;
    OSTX_NODISCARD ResultCode GetSlideshowRange(uint16_t* first, uint16_t* last) override;
    bool IsAutoRunEnabled() override;
    /// The name is handed out zero-terminated and cut to `nameBytes` (kErrPptBufferTooSmall
    /// when it did not fit whole); kErrPptFontIndex for a bad index.
    OSTX_NODISCARD ResultCode GetFontInfo(uint16_t font, uint16_t* characterSet, uint16_t* pitch,
                                          uint16_t* family, uint16_t* name,
                                          uint16_t nameBytes) override;
    /// A stream over the picture's data with one reference for the caller; metafiles are
    /// inflated. kErrPptPictureIndex, kErrBadArgument for a kind the engine does not draw,
    /// kErrPptDamaged for a record that cannot hold its data or runs past "Pictures".
    OSTX_NODISCARD ResultCode GetPictureInfo(uint32_t picture, uint16_t* kind,
                                             IZuvStream** data) override;
    OSTX_NODISCARD ResultCode GetVisibleWordBounds(uint16_t slide, uint16_t block, uint32_t offset,
                                                   bool trailingSpaces, uint32_t* start,
                                                   uint32_t* end) override;
    OSTX_NODISCARD ResultCode FlattenPlaceholderText(DList<CharacterBlock*>* blocks) override;
    OSTX_NODISCARD ResultCode FlattenNoteText(DList<CharacterBlock*>* blocks) override;
    OSTX_NODISCARD ResultCode OpenFile(VFile* file, IPlatformExtender* platform, VString* password,
                                       VString* params) override;
    OSTX_NODISCARD ResultCode CloseFile() override;
    OSTX_NODISCARD ResultCode SuspendFile(DPresViewState* viewState) override;
    OSTX_NODISCARD ResultCode KeepEdits() override;
    OSTX_NODISCARD ResultCode UnsuspendFile(
        VFile* file, VString* password, IPlatformExtender* platform,
        DataRecoveryPrefType preference, const FileSignature* signature, DPresViewState* viewState,
        bool* declined, bool* editsLost, bool* recovered, bool* viewRestored) override;
    OSTX_NODISCARD ResultCode CloseSuspendedFile(IPlatformExtender* platform,
                                                 const FileSignature& signature,
                                                 bool keepInLeakFile) override;
    OSTX_NODISCARD ResultCode GetFileSignature(FileSignature* signature) override;
    OSTX_NODISCARD ResultCode Repoint(const VFile* file) override;
    OSTX_NODISCARD ResultCode SaveFile() override;
    OSTX_NODISCARD ResultCode SaveFileAs(VFile* target, bool deleteOld) override;
    OSTX_NODISCARD ResultCode CopyFileAs(VFile* target) override;
    OSTX_NODISCARD ResultCode CreateSingleSlideFile(uint16_t slide, const uint16_t* path) override;
    OSTX_NODISCARD ResultCode GetFileEdited(bool* edited) override;
    OSTX_NODISCARD ResultCode GetOptionalDataActions(uint32_t action, uint32_t* answer) override;
    OSTX_NODISCARD ResultCode SetText(const uint16_t* text, uint32_t length,
                                      uint32_t kind) override;
    OSTX_NODISCARD ResultCode InsertSlide() override;
    OSTX_NODISCARD ResultCode InsertSlideAtIndex(int32_t index) override;
    OSTX_NODISCARD ResultCode DuplicateSlide() override;
    OSTX_NODISCARD ResultCode DeleteSlide() override;
    OSTX_NODISCARD ResultCode SetSlideOrder(const uint32_t* order) override;
    OSTX_NODISCARD ResultCode Promote() override;
    OSTX_NODISCARD ResultCode Demote() override;
    OSTX_NODISCARD ResultCode Cut(VFile* clipboard) override;
    OSTX_NODISCARD ResultCode Copy(VFile* clipboard) override;
    OSTX_NODISCARD ResultCode Paste(VFile* clipboard) override;
    OSTX_NODISCARD ResultCode Replace(VString* text) override;
    OSTX_NODISCARD ResultCode ReplaceAll(IFindEngine* engine, VString* find, VString* replace,
                                         uint16_t* count) override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode CheckCanEditInSelection(bool* editable, bool showMessages) override;
    OSTX_NODISCARD ResultCode GetSlideOutline(int32_t slide, SlideOutlineData** outline,
                                              int32_t* count) override;
    OSTX_NODISCARD ResultCode ReleaseSlideOutline(SlideOutlineData** outline) override;
    OSTX_NODISCARD ResultCode GetDocProperties(doc_props_t* props) override;
    OSTX_NODISCARD ResultCode ReleaseMemory() override;

    // IListener: data shifts of the working stream on channel 2000.
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;

    // IPowerPointParentFile.
    OSTX_NODISCARD ResultCode GetSlideFromParent(uint32_t id, DPowerPointSlide** slide) override;
    OSTX_NODISCARD ResultCode GetMasterParaStyle(uint16_t textType, uint16_t level,
                                                 PowerPointParaFormat* format) override;
    OSTX_NODISCARD ResultCode GetMasterCharStyle(uint16_t textType, uint16_t level,
                                                 PowerPointCharFormat* format) override;
    OSTX_NODISCARD ResultCode GetMasterExtendedParaStyle(
        uint16_t textType, uint16_t level, PowerPointExtendedParaFormat* format) override;
    OSTX_NODISCARD ResultCode GetFilePowerPointStream(VFile** stream) override;
    OSTX_NODISCARD ResultCode GetPowerPointChangeEngine(DPowerPointChange** engine) override;
    OSTX_NODISCARD ResultCode GetDefaultSlideDimensions(uint32_t* width, uint32_t* height) override;
    OSTX_NODISCARD ResultCode GetPersistObjStreamPos(uint32_t persistId, uint32_t* offset,
                                                     uint32_t* current) override;
    OSTX_NODISCARD ResultCode SetMasterStyleAtomReference(uint16_t textType,
                                                          uint32_t offset) override;
    OSTX_NODISCARD ResultCode GetMasterStyleAtomReference(uint16_t textType,
                                                          uint32_t* offset) override;
    OSTX_NODISCARD ResultCode SetMasterExtendedStyleAtomReference(uint16_t textType,
                                                                  uint32_t offset) override;
    OSTX_NODISCARD ResultCode GetSlidePersistAtom(uint32_t key,
                                                  PSR_SlidePersistAtom** atom) override;
    OSTX_NODISCARD ResultCode GetNotePersistAtom(uint32_t slideId, uint32_t* key,
                                                 PSR_NotePersistAtom** atom) override;
    void FindWatchedContainer(uint32_t offset, uint32_t* length, bool* found) override;
    OSTX_NODISCARD ResultCode FlushWatchedContainers() override;
    OSTX_NODISCARD ResultCode BroadcastDataShiftMessage(uint32_t offset, int32_t shift) override;
    OSTX_NODISCARD ResultCode SetupFastSaveSlide(PSR_SlidePersistAtom* slide, uint32_t notesId,
                                                 bool* copied, bool* tracked) override;
    OSTX_NODISCARD ResultCode SetupFastSaveNote(PSR_NotePersistAtom* notes,
                                                PSR_SlidePersistAtom* slide, bool* copied) override;
    OSTX_NODISCARD ResultCode CreateRecord(uint32_t offset, uint16_t flags, uint16_t type,
                                           uint32_t length, const uint8_t* data) override;
    OSTX_NODISCARD ResultCode DestroyRecord(uint32_t offset) override;
    OSTX_NODISCARD ResultCode ModifyRecord(uint32_t offset, uint32_t dataOffset, uint32_t oldLength,
                                           uint32_t newLength, const uint8_t* data,
                                           uint16_t newType, uint16_t newFlags) override;

    /// kErrPptNotPresentation when the file is not a compound file. An open file is read as
    /// it stands and stays open; a closed one is opened for the look and closed again.
    OSTX_NODISCARD static ResultCode Recognize(VFile* file);
    /// CRC-32 of the whole file, 0 counted as 1 so that 0 can stand for "none".
    OSTX_NODISCARD static ResultCode GenerateChecksum(VFile* file, uint32_t* checksum);

    // Fast save and record editing used by the open.
    OSTX_NODISCARD ResultCode SetupFastSaveEditStructure();
    OSTX_NODISCARD ResultCode SetupFastSaveNoteEditStructure();
    OSTX_NODISCARD ResultCode RevertStreams();
    OSTX_NODISCARD ResultCode PerformLowStorageCheck();
    /// Appends a copy of the record at `offset` to the working stream.
    OSTX_NODISCARD ResultCode DuplicateContainer(uint32_t offset, uint32_t* newOffset);
    OSTX_NODISCARD ResultCode AddPersistDirectoryEntry(uint32_t offset, uint32_t persistId);
    OSTX_NODISCARD ResultCode HandleDataShiftMessage(uint32_t offset, int32_t shift);

    // Editing (powerpoint-file-edit.cpp).
    /// 0x07372C0D unless start and end lie in one slide and block and name them.
    OSTX_NODISCARD ResultCode CheckSelection(const PptSelection* selection);
    OSTX_NODISCARD ResultCode CheckEditable(const PptSelection* selection, bool* editable,
                                            bool showMessage);
    /// Fills the default selection of the slide named by the selection's start.
    OSTX_NODISCARD ResultCode GetLegalDefaultSelection(PptSelection* selection);
    /// Stores the selection; one the user made ends the run of changes (or opens one in the
    /// replace-all mode) unless an undo or redo is running. A selection naming a missing
    /// slide or block, or offsets past the block's text, gives 0x07372C11.
    OSTX_NODISCARD ResultCode SetSelectionInternal(const PptSelection* selection, bool fromUser);
    /// The stretch whose highlighting changes when `next` replaces the current selection.
    void SetUpSelectionChangeMessage(DSelectionChangeMessage* message, const PptSelection* next,
                                     bool* send);
    OSTX_NODISCARD ResultCode ConditionallySendCursorChangeMessage(bool after);
    // Record and container editing. Positions are those of record headers in the working
    // stream; every insertion or removal is followed by a data shift on channel 2000.
    /// Copies the whole record at `position` of `source` to `destination`'s current position.
    OSTX_NODISCARD static ResultCode CopyRecord(VFile* source, uint32_t position,
                                                VFile* destination);
    OSTX_NODISCARD ResultCode RemovePersistDirectoryEntry(uint32_t offset);
    /// A new slide from the first master at slide-list index `index` (the count appends).
    OSTX_NODISCARD ResultCode CreateSlideContainer(uint32_t index);
    /// A copy of the slide at `index`, put right after it in the slide list.
    OSTX_NODISCARD ResultCode DuplicateSlideContainer(uint32_t index);
    OSTX_NODISCARD ResultCode CreateSlidePersistRecord(uint32_t persistRef, uint32_t slideId,
                                                       uint32_t index);
    OSTX_NODISCARD ResultCode DuplicateSlidePersistRecord(uint32_t persistRef, uint32_t slideId,
                                                          uint32_t index);
    OSTX_NODISCARD ResultCode CreateMasterNoteContainer();
    /// The notes of the slide whose persist atom is `slide` (first written note).
    OSTX_NODISCARD ResultCode CreateNoteContainer(PSR_SlidePersistAtom* slide);
    OSTX_NODISCARD ResultCode CreateNotePersistRecord(uint32_t persistRef, uint32_t notesId);
    /// Append the raw notes master and notes templates to `file`; `position` tells where.
    OSTX_NODISCARD static ResultCode CreateRawMasterNoteContainer(VFile* file, uint32_t* position);
    OSTX_NODISCARD static ResultCode CreateRawNoteContainer(VFile* file, uint32_t slideId,
                                                            uint32_t* position);
    /// Moves the slide `slideId` (found at or after `target`) to index `target`.
    OSTX_NODISCARD ResultCode MoveSlide(uint32_t slideCount, uint32_t target, uint32_t slideId);
    /// Moves slides until the list reads `order` (`count` identifiers).
    OSTX_NODISCARD ResultCode MoveSlides(const uint32_t* order, uint32_t count);
    /// The bytes of a slide's records in the slide list.
    OSTX_NODISCARD ResultCode GetSlidePersistDataSize(uint32_t index, uint32_t* size);
    OSTX_NODISCARD ResultCode EnsureValidShapeAndPicData(uint32_t index);
    OSTX_NODISCARD ResultCode UpdatePicRefs(uint32_t index);

    // One-slide copies: records copied into `file`, each adding (persist id, new offset).
    struct PrvPersDirRef {
        uint32_t persistId;
        uint32_t offset;
        uint32_t unused;
    };
    OSTX_NODISCARD ResultCode CopySlideContainer(VFile* file, uint32_t index,
                                                 DVector<PrvPersDirRef>* refs);
    OSTX_NODISCARD ResultCode CopyMasterSlideContainers(VFile* file, DVector<PrvPersDirRef>* refs);
    OSTX_NODISCARD ResultCode CopyOleObjects(VFile* file, DVector<PrvPersDirRef>* refs);
    OSTX_NODISCARD static ResultCode RemoveNoteRefFromSlideContainer(VFile* file,
                                                                     uint32_t position);
    OSTX_NODISCARD ResultCode RemoveSlidesFromDocumentStream(VFile* file, uint32_t kept);
    OSTX_NODISCARD static ResultCode WritePersistDirectory(VFile* file,
                                                           DVector<PrvPersDirRef>* refs,
                                                           uint32_t* offset);
    OSTX_NODISCARD ResultCode WriteUserEditRecord(VFile* file, uint32_t directory,
                                                  uint32_t seed, uint32_t* offset);

    // Messages.
    OSTX_NODISCARD ResultCode BroadcastSlideReloadMessage(uint32_t index);
    OSTX_NODISCARD ResultCode BroadcastSlideContainerReloadMessage(uint32_t value);
    OSTX_NODISCARD ResultCode BroadcastSlideDeleteMessage(uint32_t slideId);
    /// `info`: old start, old end, new start, new end, length change, flag word.
    OSTX_NODISCARD ResultCode BroadcastDataChangeMessage(const PptSelection& selection,
                                                         const uint32_t info[6]);
    OSTX_NODISCARD ResultCode BroadcastDataRedrawMessage();

    // Undo and redo.
    /// Post-change flags: reload the slide at the selection (1), the slide list (4), the notes
    /// list (8), the document atom (0x10).
    enum PostChangeFlag : uint32_t {
        kPostReloadSlide = 1,
        kPostSlideList = 4,
        kPostNotesList = 8,
        kPostDocumentAtom = 0x10,
    };
    OSTX_NODISCARD ResultCode UndoRecordBasedChange(uint32_t* flags);
    OSTX_NODISCARD ResultCode RedoRecordBasedChange(uint32_t* flags);
    OSTX_NODISCARD ResultCode UndoSlideSorterChange();
    OSTX_NODISCARD ResultCode RedoSlideSorterChange();
    OSTX_NODISCARD ResultCode HandlePostChangeFlags(const PptSelection& selection, uint32_t flags);
    /// Set while Undo or Redo replays changes: storing a selection leaves the tracker alone.
    bool IsUndoing() const { return m_undoing; }
    /// Stores the selection without starting or ending a change.
    OSTX_NODISCARD ResultCode SetSelectionInternal(const PptSelection& selection);
    /// Reads the slide list, notes list and document atom again from the working stream.
    OSTX_NODISCARD ResultCode ReloadSlideList();
    OSTX_NODISCARD ResultCode ReloadNotesList();
    OSTX_NODISCARD ResultCode ReloadDocumentAtom();

    // Saving.
    /// Appends a persist directory and a user edit to the working stream and points the user
    /// stream at it; RevertStreams takes them off again.
    OSTX_NODISCARD ResultCode FinalizeStreams();
    OSTX_NODISCARD ResultCode WriteNewPersistDirectory(uint32_t* offset);
    OSTX_NODISCARD ResultCode WriteNewUserEditAtom(uint32_t* offset);
    OSTX_NODISCARD ResultCode UpdateCurrentUserStreamEditOffset(uint32_t offset);
    /// Writes the edits into the presentation at `path` through a safe save.
    OSTX_NODISCARD ResultCode SaveChangesToFile(const char* path, bool ownFile);
    OSTX_NODISCARD ResultCode PerformLowStorageSaveCheck(const char* path);
    /// The file path the model reads; null before an open.
    const char* GetSourcePath() const;

    // Suspend and recovery.
    OSTX_NODISCARD ResultCode ResumeFromWorkingFiles(VFile* file, IPlatformExtender* platform);
    OSTX_NODISCARD ResultCode RecoverFile(VFile* file, IPlatformExtender* platform);
    OSTX_NODISCARD static ResultCode CheckTempFiles(IPlatformExtender* platform,
                                                    const char* prefix, bool* streams,
                                                    bool* states);
    OSTX_NODISCARD static ResultCode CheckTempFile(IPlatformExtender* platform, const char* prefix,
                                                   const char* name, bool emptyAllowed,
                                                   bool* present);
    OSTX_NODISCARD static ResultCode GetSavedStateDirect(IPlatformExtender* platform,
                                                         const char* prefix, uint32_t* editOffset,
                                                         PptSaveState* state);
    OSTX_NODISCARD static ResultCode PurgeTempFiles(IPlatformExtender* platform,
                                                    const char* prefix, bool keepInLeakFile);
    OSTX_NODISCARD static ResultCode OpenLeakFile(IPlatformExtender* platform, VFile* file);
    OSTX_NODISCARD static ResultCode AppendToLeakFile(IPlatformExtender* platform, VFile* leak,
                                                      VFile* working, const char* name);
    /// Sets the unique id (and the working files' prefix) from a suspended file's signature.
    void SetSignature(const FileSignature& signature);

    // Watched containers.
    OSTX_NODISCARD ResultCode AddWatchedContainer(uint16_t type, uint32_t offset, uint32_t length);
    OSTX_NODISCARD ResultCode RemoveContainerFromWatch(uint32_t offset, uint32_t size);
    OSTX_NODISCARD ResultCode AddNotesOrSlideContainerToWatch(uint32_t offset);

    // What the open read, for listings and tests.
    const char* GetUniqueIdText() const { return m_uniqueId; }
    uint32_t GetChecksum() const { return m_checksum; }
    uint32_t GetCurrentEditOffset() const { return m_currentEditOffset; }
    const PSR_UserEditAtom& GetUserEdit() const { return m_userEdit; }
    const DPersistDirectory& GetPersistDirectory() const { return m_persist; }
    const DWatchedContainers& GetWatchedContainers() const { return m_watched; }
    const PptDocumentAtom& GetDocumentAtom() const { return m_documentAtom; }
    const PptSlideShowDocInfo& GetSlideShowInfo() const { return m_slideShow; }
    uint32_t GetDocumentOffset() const { return m_documentOffset; }
    /// The header, footer and date settings of a slide (of its notes page with `notes`): the
    /// page's own when it keeps them, else the document's for slides or for notes pages. A
    /// slide without a notes page has none for its notes.
    OSTX_NODISCARD ResultCode GetHeadersFooters(uint32_t slideId, bool notes,
                                                PptHeadersFooters* out);
    unsigned GetMasterCount() const { return m_masters.GetCount(); }
    unsigned GetNotesCount() const { return m_notes.GetCount(); }
    OSTX_NODISCARD ResultCode GetSlideEntry(unsigned index, PrvSlideEntry* entry) const {
        return m_slides.GetItem(index, entry);
    }
    OSTX_NODISCARD ResultCode GetMasterEntry(unsigned index, PrvSlideEntry* entry) const {
        return m_masters.GetItem(index, entry);
    }
    OSTX_NODISCARD ResultCode GetNotesEntry(unsigned index, PrvNotesEntry* entry) const {
        return m_notes.GetItem(index, entry);
    }
    unsigned GetFontCount() const { return m_fonts.GetCount(); }
    OSTX_NODISCARD ResultCode GetFontEntry(unsigned index, PrvPowerPointFont* entry) const {
        return m_fonts.GetItem(index, entry);
    }
    unsigned GetPictureCount() const { return m_pictures.GetCount(); }
    OSTX_NODISCARD ResultCode GetPictureEntry(unsigned index, PrvPowerPointPict* entry) const {
        return m_pictures.GetItem(index, entry);
    }
    VFile* GetUserStream() { return m_userStream; }
    VFile* GetDocStream() { return m_docStream; }
    /// Makes the outline and notes flatteners when there are none and fills them from the
    /// slides (after an open).
    OSTX_NODISCARD ResultCode CreateFlattener();

    // The slide cache.
    OSTX_NODISCARD ResultCode RemoveSlideFromCache(uint32_t id);
    void FreeAllUnusedSlides();
    void ClearTextCacheInCachedSlides();
    unsigned GetCachedSlideCount() const;
    OSTX_NODISCARD ResultCode GetCacheEntry(unsigned index, PrvSlideCacheEntry* entry) const {
        return m_slideCache.GetItem(index, entry);
    }

    // Master text styles.
    OSTX_NODISCARD ResultCode LoadMasterStyleAtom(uint16_t textType);
    OSTX_NODISCARD ResultCode ParseTxMasterStyleAtom(uint32_t offset, uint16_t textType,
                                                     PowerPointParaFormat* para,
                                                     PowerPointCharFormat* chars);
    OSTX_NODISCARD ResultCode ParseExtendedParagraphMasterAtom(uint32_t offset, uint16_t textType,
                                                               PowerPointExtendedParaFormat* ext);

    uint32_t GetMasterStyleReference(unsigned textType, bool extended) const {
        return textType < kPptMasterStyleTypes
                   ? (extended ? m_masterStyle9[textType] : m_masterStyle[textType])
                   : 0;
    }

protected:
    ~DPowerPointFile() override;

private:
    // Opening.
    OSTX_NODISCARD ResultCode ListenAndMakeMessages(IPlatformExtender* platform);
    OSTX_NODISCARD ResultCode GenerateUniqueID();
    OSTX_NODISCARD ResultCode FlattenStreams();
    OSTX_NODISCARD ResultCode PrepareFile(bool recovering);
    OSTX_NODISCARD ResultCode ParseCurrentUserStream(uint32_t* offset);
    OSTX_NODISCARD ResultCode ParseUserEditChain(uint32_t offset, bool recovering);
    OSTX_NODISCARD ResultCode ParseForSlides(uint32_t documentPersistId);
    OSTX_NODISCARD ResultCode ParsePowerPointStream(uint32_t offset, uint32_t length,
                                                    unsigned depth);
    OSTX_NODISCARD ResultCode ParseDocumentAtom(uint32_t offset);
    OSTX_NODISCARD ResultCode ParseSlideShowDocInfo(uint32_t offset);
    OSTX_NODISCARD ResultCode ParseSlidePersistAtom(uint32_t offset);
    OSTX_NODISCARD ResultCode ParseFontEntityAtom(uint32_t offset);
    OSTX_NODISCARD ResultCode ScanForPicRefs(uint32_t offset, uint32_t length, unsigned depth);
    OSTX_NODISCARD ResultCode MarkPicture(uint32_t bseOffset, uint32_t size, uint32_t pictOffset);
    OSTX_NODISCARD ResultCode SetExtParaInfoWithSlide(uint32_t slideId, uint16_t instance,
                                                      uint32_t offset);
    OSTX_NODISCARD ResultCode AddContainerLocation(uint16_t type, uint32_t offset);
    OSTX_NODISCARD ResultCode AddSlideEntry(DVector<PrvSlideEntry>* list, uint32_t key,
                                            const PSR_SlidePersistAtom& atom, bool withExtPara);
    OSTX_NODISCARD ResultCode WatchDocument();
    OSTX_NODISCARD ResultCode WatchSlideContainers(uint16_t type);
    OSTX_NODISCARD ResultCode WatchPersistLists();
    OSTX_NODISCARD ResultCode RangeEnd(uint32_t offset, uint32_t length, uint32_t* end);
    void FreeLists();
    // Editing helpers (powerpoint-file-edit.cpp).
    OSTX_NODISCARD ResultCode GetSlideAtIndex(uint16_t index, DPowerPointSlide** slide);
    OSTX_NODISCARD ResultCode StoreSelectionAndTell(const PptSelection* selection);
    OSTX_NODISCARD ResultCode CheckSelectionPlace(const PptSelection& selection);
    OSTX_NODISCARD ResultCode BreakRun();
    OSTX_NODISCARD ResultCode OpenChange(uint8_t type);
    OSTX_NODISCARD ResultCode ReadSelectedText(const PptSelection& selection,
                                               std::unique_ptr<uint16_t[]>* text,
                                               uint32_t* length);
    OSTX_NODISCARD ResultCode BlockIsTitle(const PptSelection& selection, bool* title);
    OSTX_NODISCARD ResultCode ChangeIndent(uint32_t action, int32_t delta);
    OSTX_NODISCARD ResultCode SelectDefault(uint16_t slide, bool fromUser);
    OSTX_NODISCARD ResultCode FindNotesOwners();
    // Editing helpers.
    OSTX_NODISCARD ResultCode CreateNewSlideShape(uint32_t master, uint32_t end, bool title,
                                                  uint32_t* length, bool* group, bool* text,
                                                  uint16_t* textType);
    OSTX_NODISCARD ResultCode CreateNewSlideDrawing(uint32_t master, uint16_t type,
                                                    uint32_t* length, unsigned depth);
    uint32_t NextSlideId(bool notes) const;
    OSTX_NODISCARD ResultCode TrackNewContainer(uint32_t position, uint32_t persistId);
    OSTX_NODISCARD ResultCode InsertListRecords(uint32_t at, const uint8_t* records, uint32_t size);
    OSTX_NODISCARD ResultCode SlideListInsertPoint(uint32_t index, uint32_t* at);
    /// Undoes or redoes one change; kPptReplayRunDone when it closed its run.
    OSTX_NODISCARD ResultCode ReplayChange(bool undo);
    void EmptySlideCache();
    OSTX_NODISCARD ResultCode CheckReplayPosition(uint32_t position, bool exists);
    OSTX_NODISCARD ResultCode BuildOneSlideStreams(uint16_t slide, VFile* doc, VFile* user);
    OSTX_NODISCARD ResultCode CloseActiveFileStorage();
    OSTX_NODISCARD ResultCode OpenActiveFileStorage();
    /// Opens m_dual when the streams live in PP97_DUALSTORAGE; the storage they live in.
    OSTX_NODISCARD ResultCode OpenStreamStorage(DHandleStruct** streams);
    /// Writes the presentation with its edits to `target` (`wrote`: the streams were
    /// replaced); the file there is replaced only when the new one is complete.
    OSTX_NODISCARD ResultCode WriteEditsTo(const char* target, bool* wrote, uint32_t* checksum);
    void AfterSaveInPlace(uint32_t checksum);
    OSTX_NODISCARD ResultCode ReopenAfterSave(ResultCode saved);
    /// Opens the model on working files left by a suspend, or (`fresh`) on new copies of the
    /// file's streams for a replay of the change log.
    OSTX_NODISCARD ResultCode TakeUpWorkingFiles(VFile* file, IPlatformExtender* platform,
                                                 bool fresh);
    OSTX_NODISCARD ResultCode DiscardAndOpen(VFile* file, IPlatformExtender* platform);
    OSTX_NODISCARD ResultCode TrackOnce(uint32_t position, bool newRecord);

    int32_t m_refCount = 1;
    VFile* m_source = nullptr;
    DHandleStruct* m_storage = nullptr;
    /// The PP97_DUALSTORAGE storage while open, when the file keeps its streams there.
    DHandleStruct* m_dual = nullptr;
    /// The file keeps its streams in PP97_DUALSTORAGE: saves write them back there.
    bool m_inDualStorage = false;
    DHandleStruct* m_picStream = nullptr;
    char m_uniqueId[12] = {0};
    uint32_t m_uniqueIdValue = 0;
    uint32_t m_checksum = 0;
    VFile* m_userStream = nullptr;
    VFile* m_docStream = nullptr;
    uint32_t m_progTagsOffset = 0;
    uint32_t m_progTagsLength = 0;
    DVector<PrvContainerLoc> m_containerLocs;
    uint32_t m_documentOffset = 0;
    DPersistDirectory m_persist;
    uint32_t m_masterListOffset = 0;
    DVector<PrvSlideEntry> m_masters;
    uint32_t m_slideListOffset = 0;
    DVector<PrvSlideEntry> m_slides;
    uint32_t m_notesListOffset = 0;
    DVector<PrvNotesEntry> m_notes;
    DWatchedContainers m_watched;
    PSR_UserEditAtom m_userEdit;
    uint32_t m_currentEditOffset = 0;
    PptDocumentAtom m_documentAtom;
    bool m_documentAtomRead = false; // the document's own atom was found by ParseForSlides
    PptSlideShowDocInfo m_slideShow;
    uint32_t m_masterStyle[kPptMasterStyleTypes] = {};
    uint32_t m_masterStyle9[kPptMasterStyleTypes] = {};
    // One text type's decoded master styles and the atoms they came from.
    uint32_t m_styleCacheType = kPptUnknown;
    uint32_t m_styleCacheOffset = 0;
    uint32_t m_styleCacheOffset9 = 0;
    PowerPointParaFormat m_paraStyles[kPptMasterLevels] = {};
    PowerPointCharFormat m_charStyles[kPptMasterLevels] = {};
    PowerPointExtendedParaFormat m_extStyles[kPptMasterLevels] = {};
    DVector<PrvSlideCacheEntry> m_slideCache{8, 0};
    // The slide id each notes entry's NotesAtom names (kPptUnknown: none), while known.
    DVector<uint32_t> m_notesOwners{16, 0};
    bool m_notesOwnersKnown = false;
    DVector<PrvPowerPointFont> m_fonts;
    DVector<PrvPowerPointPict> m_pictures;
    DPowerPointState* m_state = nullptr;
    DListenerManager* m_listeners = nullptr;
    DPowerPointChange* m_change = nullptr;
    IPlatformExtender* m_platform = nullptr;
    PptSelection m_selection{};
    DPowerPointDataShiftMessage* m_shiftMessage = nullptr;
    DPowerPointDataChangeMessage* m_changeMessage = nullptr;
    DPowerPointDataRedrawMessage* m_redrawMessage = nullptr;
    bool m_listening = false;
    bool m_undoing = false;
    // The last RT_OutlineTextPropsHeader9Atom met while parsing.
    uint32_t m_outlineHeaderSlideId = 0;
    uint16_t m_outlineHeaderInstance = 0;
};

} // namespace Brommel_Ostrane_Stagewell
