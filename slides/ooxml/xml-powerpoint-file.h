// DXmlPowerPointFile: the model of an Office Open XML presentation (.pptx, .pptm, .ppsx). The
// package itself is never written while the user works: every part is read through the
// working-file manager, whose editable copies live in the engine's scratch folder under the
// document's unique identifier. Slides, layouts and masters are loaded on demand into two
// caches; the parts and slides reach the package and each other only through this model
// (IXmlPowerPointParentFile).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/result.h"
#include "core/vfile.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "slides/binary/model-base.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/selection.h"
#include "slides/ooxml/xml-data-object.h"
#include "slides/ooxml/xml-table.h"
#include "slides/ooxml/xml-text-flattener.h"

class IZuvStream;
class IZuvShiftStream;
class DListenerManager;
struct UnzipArchive;

namespace Brommel_Ostrane_Stagewell {

class IPlatformExtender;
class DPowerPointDataChangeMessage;
class DPowerPointDataRedrawMessage;
class DXmlContentTypesPart;
class DXmlDocPropsPart;
class DXmlFontTable;
class DXmlGenericChange;
class DXmlPicTable;
class DXmlPowerPointSlide;
class DXmlPowerPointSlideCache;
class DXmlPresentationPart;
class DXmlRelationshipPart;
class DXmlStream;
class DXmlTempFileManager;
class DXmlThemePart;
class DXmlViewPropsPart;

/// The model's own channel: data objects and slides hear the change commands on it.
constexpr unsigned kXmlModelChannel = 2200;

/// The change commands broadcast on kXmlModelChannel; the message type is the command.
enum XmlModelChangeType : uint32_t {
    kXmlStartChange = 200,
    kXmlEndChange = 201,
    kXmlFlushChangeFile = 202,
    kXmlResetChangeFile = 203,
    kXmlTruncateChangeFile = 204,
    kXmlUndoChange = 205,
    kXmlRedoChange = 206,
};
constexpr unsigned kXmlModelChangeTypes = 7;

class DDataObject;
/// Runs one change command on a data object (Undo and Redo without their out flag); a null
/// object or another type has nothing to do.
OSTX_NODISCARD ResultCode RunChangeCommand(DDataObject* part, uint32_t type);

class DXmlModelChangeMessage : public DMessage {
public:
    explicit DXmlModelChangeMessage(uint32_t type) : DMessage(type) {}

protected:
    ~DXmlModelChangeMessage() override = default;
};

/// Modes of the opening sequence.
enum XmlOpenMode : uint32_t {
    kXmlOpenFresh = 0,
    kXmlOpenUnsuspend = 1,
    kXmlOpenRecover = 2,
};

/// Modes of GetTempFiles.
constexpr uint32_t kXmlTempReadOnly = 0;
constexpr uint32_t kXmlTempEditable = 1;

/// Slide identifiers (ECMA-376): slides from 256, masters from 0x80000000.
constexpr uint32_t kXmlFirstSlideId = 256;
constexpr uint32_t kXmlFirstMasterId = 0x80000000u;

/// Kinds of DXmlPowerPointSlide::Init.
enum XmlSlideKind : uint32_t {
    kXmlSlideKindSlide = 1,
    kXmlSlideKindMaster = 2,
    kXmlSlideKindLayout = 3,
    kXmlSlideKindNotes = 4,
};

/// The slide-show settings of the presentation-properties part.
struct XmlPresProps {
    static constexpr uint32_t kUseTimings = 1;
    static constexpr uint32_t kHasRange = 2;
    /// One-based as written; kPptNotSet when not given.
    uint32_t firstSlide = kPptNotSet;
    uint32_t lastSlide = kPptNotSet;
    uint32_t flags = kUseTimings;
};

/// Result codes of the package model.
constexpr ResultCode kErrPptxNullFile = 0x07372CFD;
constexpr ResultCode kErrPptxReaderClosed = 0x07372C23;
constexpr ResultCode kErrPptxReaderOpen = 0x07372C24;
constexpr ResultCode kErrPptxNoTiming = 0x07372C2D;
constexpr ResultCode kErrPptxBufferTooSmall = 0x07372CFC;
constexpr ResultCode kErrPptxNoTitle = 0x07372C07;
constexpr ResultCode kErrPptxThemeNotCached = 0x07372C1E;
constexpr ResultCode kErrPptxFlattenerMemory = kErrNoMemory;
constexpr ResultCode kErrPptxZipEntryNotFound = kErrZipEndOfList;

/// One entry of the theme cache.
struct XmlThemeCacheEntry {
    IZuvShiftStream* stream = nullptr; // held until the cache is cleared
    DXmlThemePart* part = nullptr;     // owned
    char* path = nullptr;              // owned (malloc), the key
};

/// One entry of the title cache, sorted by slide id.
struct XmlTitleCacheEntry {
    uint32_t slideId = 0;
    std::vector<uint16_t> title; // with its terminating 0
};

/// Whether a slide has a note, as last learnt; sorted by slide id.
struct XmlNoteFlag {
    uint32_t slideId = 0;
    bool has = false;
};

/// A slide with text changes that were undone and not redone; its change files lose that
/// tail at the next TruncateChanges. One item per slide, in order of first undo.
struct TruncItem {
    uint32_t slideId = 0;
    uint16_t count = 0;
};

/// One text edit as the model reports it to the views. kDataChangeWhole in every offset and in
/// the length change means the whole block changed.
struct DataChangeInfo {
    static constexpr uint32_t kWhole = 0x7FFF7FFF;
    uint32_t oldStart = kWhole;
    uint32_t oldEnd = kWhole;
    uint32_t newStart = kWhole;
    uint32_t newEnd = kWhole;
    int32_t lengthChange = int32_t(kWhole);
    uint8_t replace = 0;
    uint8_t rebuild = 0;
};

/// A walk over the relationships of a relationships part's stream (ECMA-376 Part 2, 9.3).
struct XmlRelationshipWalk {
    DXMLTokenizer tokenizer;
    /// The relationship found last; valid until the next step.
    DXMLTokenizerItem item{};
    bool started = false;
};

/// The next "Relationship" element, written empty or with start and end tags;
/// kErrPptxNotFound at the end of the list or on any reading failure.
OSTX_NODISCARD ResultCode SeekNextRelationship(IZuvStream* stream, XmlRelationshipWalk* walk);
/// The next relationship whose Type equals `type`; kErrPptxNotFound when none is left.
OSTX_NODISCARD ResultCode SeekRelationship(IZuvStream* stream, const char* type,
                                           XmlRelationshipWalk* walk);
/// Values inside the item (each out may be null); kErrPptxNotFound unless Id, Type and Target
/// are all present.
OSTX_NODISCARD ResultCode ExtractRelationshipAttributes(const DXMLTokenizerItem* item,
                                                        const char** id, const char** type,
                                                        const char** target,
                                                        const char** targetMode);
/// The package path of the first relationship of `type` in the relationships part at
/// `relsPath` read from `stream`; kErrPptxNotFound when there is none.
OSTX_NODISCARD ResultCode FindRelationship(IZuvStream* stream, const char* relsPath,
                                           const char* type, std::string* target);
/// 0 with `*exists` false when the archive has no such entry.
OSTX_NODISCARD ResultCode DoesFileExistInArchive(UnzipArchive* archive, const char* name,
                                                 bool* exists);

class DXmlPowerPointFile : public DSGWModelBase,
                           public IXmlPowerPointParentFile,
                           public IListener,
                           public IXmlTitleCache {
public:
    DXmlPowerPointFile();

    // The model interface.
    OSTX_NODISCARD ResultCode SetSelection(const PptSelection* selection) override;
    OSTX_NODISCARD ResultCode GetSelection(PptSelection* selection) override;
    int32_t AddRef() override;
    int32_t Release() override;
    OSTX_NODISCARD ResultCode GetSlideCount(uint16_t* count, bool displayable) override;
    OSTX_NODISCARD ResultCode GetSlideID(uint16_t index, uint32_t* id, bool displayable) override;
    OSTX_NODISCARD ResultCode GetSlide(uint32_t id, ISlide** slide) override;
    OSTX_NODISCARD ResultCode GetSlideTitle(uint32_t id, VString* title) override;
    OSTX_NODISCARD ResultCode GetSlideTiming(uint32_t id, uint32_t* milliseconds) override;
    OSTX_NODISCARD ResultCode GetSlideshowRange(uint16_t* first, uint16_t* last) override;
    bool IsAutoRunEnabled() override;
    OSTX_NODISCARD ResultCode GetFontInfo(uint16_t font, uint16_t* characterSet, uint16_t* pitch,
                                          uint16_t* family, uint16_t* name,
                                          uint16_t nameBytes) override;
    OSTX_NODISCARD ResultCode GetPictureInfo(uint32_t picture, uint16_t* kind,
                                             IZuvStream** data) override;
    OSTX_NODISCARD ResultCode GetVisibleWordBounds(uint16_t slide, uint16_t block, uint32_t offset,
                                                   bool trailingSpaces, uint32_t* start,
                                                   uint32_t* end) override;
    OSTX_NODISCARD ResultCode FlattenPlaceholderText(DList<CharacterBlock*>* blocks) override;
    OSTX_NODISCARD ResultCode FlattenNoteText(DList<CharacterBlock*>* blocks) override;
    /// Answered from what the last notes walk or slide load learnt, so that the outline's note
    /// icons cost no slide load; a slide not known since the last change is loaded and asked.
    OSTX_NODISCARD ResultCode SlideHasNote(uint16_t index, bool* has) override;
    /// Drops every known answer of SlideHasNote: called before anything that may change a note.
    void ForgetNoteFlags() { m_noteFlags.clear(); }
    /// When set, the two flattenings above also hand each block's text (paragraph marks
    /// included) to `sink`, in block order: for tools that list the flattened text.
    void SetFlattenTextSink(std::vector<std::vector<uint16_t>>* sink) { m_flattenTextSink = sink; }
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

    // IListener: the change commands of channel kXmlModelChannel.
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;

    // IXmlPowerPointParentFile and the parent-file services (xml-powerpoint-parent*.cpp).
    IPlatformExtender* GetPlatformModelExtender() { return m_platform; }
    DListenerManager* GetModelListenerManager() { return m_modelListeners.get(); }
    const char* GetUniqueId() const { return m_uniqueId; }
    DXmlFontTable* GetFontTable() { return m_fontTable.get(); }
    DXmlPicTable* GetPicTable() { return m_picTable.get(); }
    DXmlPresentationPart* GetPresentationPart() { return m_presentation.get(); }
    DXmlTempFileManager* GetTempFileManager() { return m_tempFiles.get(); }
    DXmlGenericChange* GetGenericChange() { return m_change.get(); }
    OSTX_NODISCARD ResultCode GetActiveSelection(PptSelection* selection, uint32_t* slideId);
    void GetDefaultSlideDimensions(uint32_t* width, uint32_t* height);
    /// `path` (malloc) passes to the model.
    OSTX_NODISCARD ResultCode GetLayoutSlide(char* path, DXmlPowerPointSlide** slide);
    OSTX_NODISCARD ResultCode GetMasterSlide(const char* path, DXmlPowerPointSlide** slide);
    /// `path` (malloc) passes to the model.
    OSTX_NODISCARD ResultCode GetTheme(char* path, DXmlThemePart** theme);
    OSTX_NODISCARD ResultCode GetTableStyle(const char* name, DXmlTableStylePart** part) override;
    OSTX_NODISCARD ResultCode GetTempFiles(const char* path, bool relationshipsRequired,
                                           uint32_t mode, IZuvShiftStream** part,
                                           IZuvShiftStream** relationships);
    void ReleaseTempFiles(IZuvShiftStream** part, IZuvShiftStream** relationships);
    OSTX_NODISCARD ResultCode LoadRelationshipPart(XmlDataLoadParams* params, const char* path,
                                                   DXmlRelationshipPart** relationships);
    void InitializeDataLoadParams(DataLoadParams* base, XmlDataLoadParams* params,
                                  IZuvShiftStream* stream, const char* path);
    OSTX_NODISCARD ResultCode CreateNoteFiles(const char* slidePath, char** notesPath);
    OSTX_NODISCARD ResultCode StartTextChange() { return SetupChange(1); }
    OSTX_NODISCARD ResultCode EndTextChange() { return BreakChangesRun(); }
    /// Opens a text change unless one is open (or an undo or redo is playing), so that an edit
    /// made after the selection closed the last change still lands in a change of its own.
    OSTX_NODISCARD ResultCode EnsureTextChange();
    /// The slide object itself (one reference for the caller).
    OSTX_NODISCARD ResultCode GetXmlSlide(uint32_t id, DXmlPowerPointSlide** slide);

    // IXmlTitleCache.
    OSTX_NODISCARD ResultCode CacheTitle(uint32_t slideId, std::vector<uint16_t>* text) override;
    /// The cached text (not a copy) and its position, or kErrPptxNoTitle with the position the
    /// id would take. `position` may be null.
    OSTX_NODISCARD ResultCode GetCachedTitle(uint32_t slideId, const uint16_t** title,
                                             uint32_t* position);
    /// Takes the title block's text of the slide into the cache.
    OSTX_NODISCARD ResultCode UpdateCachedTitle(uint32_t slideId, ISlide* slide);

    // Change runs.
    OSTX_NODISCARD ResultCode SetupChange(uint8_t type);
    OSTX_NODISCARD ResultCode BreakChangesRun();
    OSTX_NODISCARD ResultCode FlushChanges();
    OSTX_NODISCARD ResultCode ResetChanges();
    OSTX_NODISCARD ResultCode TruncateChanges();
    /// Closes the run and writes every pending edit into the working copies.
    OSTX_NODISCARD ResultCode Flush();
    OSTX_NODISCARD ResultCode BroadcastModelChange(uint32_t type);

    // Editing, selection and undo (xml-powerpoint-file-edit.cpp, xml-powerpoint-file-undo.cpp).
    /// What the loaded change touched; every out may be null. `slide` gets one reference (and
    /// is set for text and indent changes even when the call fails later).
    OSTX_NODISCARD ResultCode GetChangeInfo(PptSelection* before, PptSelection* after,
                                            ISlide** slide, uint32_t* slideId,
                                            bool* slideTextChange, bool* titleChange);
    /// Stores the selection (an invalid one too); from the user, the open run is closed first
    /// (or a change opened in replace-all mode). 0x07372C11 for a slide or block not there.
    OSTX_NODISCARD ResultCode SetModelSelection(const PptSelection* selection, bool fromUser);
    void InvalidateModelSelection();
    /// 0x07372C11 unless a valid selection's slide and block exist and its offsets lie within
    /// the block's text (the notes' for the notes block).
    OSTX_NODISCARD ResultCode CheckSelectionText(const PptSelection& selection);
    /// The selection with start and end exchanged when the end offset lies before the start.
    void GetNormalizedSelection(PptSelection* selection) const;
    /// The selection's slide from its first editable block (offset 0), its notes, or the whole
    /// slide; a loading failure is returned with the whole slide chosen.
    OSTX_NODISCARD ResultCode GetLegalDefaultSelection(PptSelection* selection);
    OSTX_NODISCARD ResultCode CheckEditableSelection(const PptSelection* selection,
                                                     bool showMessage, bool* editable);
    OSTX_NODISCARD ResultCode ConditionallySendCursorChangeMessage(bool after);
    OSTX_NODISCARD ResultCode BroadcastDataChangeMessage(const PptSelection& selection,
                                                         const DataChangeInfo& info,
                                                         uint32_t update);
    OSTX_NODISCARD ResultCode BroadcastFullDataChangeMessage(const PptSelection& selection,
                                                             uint32_t update);
    OSTX_NODISCARD ResultCode BroadcastDataRedrawMessage();
    OSTX_NODISCARD ResultCode BroadcastSelectionClearMessage();
    const std::vector<TruncItem>& GetTruncations() const { return m_truncations; }

    // Opening and closing.
    OSTX_NODISCARD ResultCode OpenFileInternal(VFile* file, IPlatformExtender* platform,
                                               XmlOpenMode mode);
    OSTX_NODISCARD ResultCode OpenXmlFile(VFile* file);
    OSTX_NODISCARD ResultCode OpenActiveFileStorage();
    OSTX_NODISCARD ResultCode CloseActiveFileStorage();
    /// Closes the package's archive, and the package's opening when the archive kept it.
    void CloseReader();
    OSTX_NODISCARD ResultCode CreateMessageObjects();
    OSTX_NODISCARD ResultCode DecompressPresentationFiles();
    OSTX_NODISCARD ResultCode PreparePresentation();
    OSTX_NODISCARD ResultCode ParsePresentationProperties(const char* path, XmlPresProps* props);
    OSTX_NODISCARD ResultCode PrepareViewProperties(const char* path);
    OSTX_NODISCARD ResultCode GetDocPropsPart(const char* path);
    /// Draws identifiers until "<id>PptSavedState.zuv" is created exclusively in the scratch
    /// folder; the created file is the document's saved state from then on.
    OSTX_NODISCARD ResultCode GenerateUniqueID();
    /// CRC-32 of the whole file, 0 counted as 1.
    OSTX_NODISCARD static ResultCode GenerateChecksum(VFile* file, uint32_t* checksum);
    OSTX_NODISCARD static ResultCode CheckProtection(VFile* file, uint32_t* flags);
    OSTX_NODISCARD ResultCode PerformLowStorageCheck();
    OSTX_NODISCARD ResultCode CreateFlattener();
    void ClearThemeCache();
    /// Empties both slide caches (the slide cache's own file).
    void ClearSlideCaches();
    /// Deletes both slide caches (the slide cache's own file).
    void DeleteSlideCaches();
    /// Writes the pending edits of every cached slide (the slide cache's own file).
    OSTX_NODISCARD ResultCode FlushSlides();
    /// Makes the two slide caches when missing (the slide cache's own file).
    OSTX_NODISCARD ResultCode CreateSlideCaches();
    OSTX_NODISCARD ResultCode GetThemeFromCache(const char* path, DXmlThemePart** theme);
    OSTX_NODISCARD ResultCode AddThemeToCache(char* path, DXmlThemePart* part,
                                              IZuvShiftStream* stream);

    // State for tools and tests.
    /// The platform binding an open would take, for the steps that need only it.
    OSTX_NODISCARD ResultCode SetPlatform(IPlatformExtender* platform) {
        m_platform = platform;
        return platform ? kResultOk : kErrBadArgument;
    }
    uint32_t GetChecksum() const { return m_checksum; }
    uint32_t GetProtectionFlags() const { return m_protection; }
    const char* GetMainPartPath() const { return m_mainPart.c_str(); }
    const XmlPresProps& GetPresProps() const { return m_presProps; }
    DPowerPointState* GetSavedState() { return m_state.get(); }
    DXmlTableStylePart* GetTableStylePart() { return m_tableStyle; }
    uint32_t GetThemeCacheCount() const { return uint32_t(m_themes.size()); }
    uint32_t GetTitleCacheCount() const { return uint32_t(m_titles.size()); }
    uint32_t GetNoteFlagCount() const { return uint32_t(m_noteFlags.size()); }
    DXmlPowerPointSlideCache* GetSlideCache() { return m_slideCache; }
    DXmlPowerPointSlideCache* GetMasterCache() { return m_masterCache; }
    UnzipArchive* GetPackageReader() { return m_reader; }
    VFile* GetDocumentFile() { return m_document.get(); }

    /// Word characters: letters, digits, apostrophes and joiners; everything else ends a word.
    static bool IsWordEnder(uint16_t ch);

protected:
    ~DXmlPowerPointFile() override;

public:
    // New parts and slide operations (xml-new-parts.cpp, xml-powerpoint-file-slides.cpp).
    /// A new slide beside slide `index`: its part, relationships to a layout of that slide's
    /// master and its content type. kErrPptxNoLayouts when the master offers no layout.
    OSTX_NODISCARD ResultCode CreateSlideFiles(uint16_t index, char** slidePath);
    OSTX_NODISCARD ResultCode CreateNotesMasterFiles(char** path);
    OSTX_NODISCARD ResultCode CreateThemeFiles(char** path);
    /// The layout a new slide next to `slidePath` takes, relative to that slide's folder.
    OSTX_NODISCARD ResultCode GetNewSlideLayoutPath(uint32_t slideId, const char* slidePath,
                                                    char** layoutPath);
    /// A copy of slide `index` with copies of the parts it owns (notes, charts, embeddings,
    /// drawings); layouts, pictures and links stay shared.
    OSTX_NODISCARD ResultCode DuplicateSlideFiles(uint16_t index, char** slidePath);
    OSTX_NODISCARD ResultCode DuplicatePart(const char* partPath, char** newPath);
    OSTX_NODISCARD ResultCode DuplicateRelatedParts(IZuvShiftStream* relsStream,
                                                    const char* relsPath);
    OSTX_NODISCARD ResultCode DuplicateRelatedPart(IZuvShiftStream* relsStream,
                                                   const char* relsPath, uint32_t offset);
    OSTX_NODISCARD ResultCode UpdateDuplicatedNotes(const char* slidePath);
    /// Selects the default place of slide `index` after a slide operation.
    OSTX_NODISCARD ResultCode SelectSlideAfterSlideChange(uint16_t index);
    OSTX_NODISCARD ResultCode BroadcastSlidesRedraw();

private:
    /// Parts being duplicated inside one another (a bound against relationship cycles).
    unsigned m_duplicateDepth = 0;

private:
    OSTX_NODISCARD ResultCode FlattenWalk(DList<CharacterBlock*>* blocks, bool notes);
    OSTX_NODISCARD ResultCode LoadSlideForText(uint16_t index, ISlide** slide);

    int32_t m_refCount = 1;
    std::unique_ptr<VFile> m_document;
    UnzipArchive* m_reader = nullptr;
    /// The archive reads m_io.file through the opening made for it, which closing it ends.
    bool m_readerKeepsFile = false;
    /// The data of the package's ZIP file functions: the file and its last I/O error.
    ZipVFileContext m_io{};
    std::string m_mainPart;
    IZuvShiftStream* m_presStream = nullptr;
    IZuvShiftStream* m_presRelsStream = nullptr;
    char m_uniqueId[12] = {};
    uint32_t m_checksum = 0;
    std::unique_ptr<DXmlPresentationPart> m_presentation;
    DXmlRelationshipPart* m_presRels = nullptr; // owned
    IZuvShiftStream* m_contentTypesStream = nullptr;
    std::unique_ptr<DXmlContentTypesPart> m_contentTypes;
    IZuvShiftStream* m_viewPropsStream = nullptr;
    IZuvShiftStream* m_viewPropsRelsStream = nullptr;
    std::unique_ptr<DXmlViewPropsPart> m_viewProps;
    DXmlRelationshipPart* m_viewPropsRels = nullptr; // owned
    IZuvShiftStream* m_notesMasterStream = nullptr;
    IZuvShiftStream* m_notesMasterRelsStream = nullptr;
    IZuvShiftStream* m_newThemeStream = nullptr;
    std::unique_ptr<DPowerPointState> m_state;
    DListenerManager* m_viewListeners = nullptr;
    std::unique_ptr<DListenerManager> m_modelListeners;
    bool m_listening = false;
    IPlatformExtender* m_platform = nullptr;
    PptSelection m_selection;
    XmlPresProps m_presProps;
    std::unique_ptr<DXmlFontTable> m_fontTable;
    std::unique_ptr<DXmlPicTable> m_picTable;
    /// Not owned.
    std::vector<std::vector<uint16_t>>* m_flattenTextSink = nullptr;
    DXmlPowerPointSlideCache* m_slideCache = nullptr;  // owned
    DXmlPowerPointSlideCache* m_masterCache = nullptr; // owned
    std::unique_ptr<DXmlTempFileManager> m_tempFiles;
    std::unique_ptr<DXmlGenericChange> m_change;
    std::vector<XmlThemeCacheEntry> m_themes;
    std::vector<XmlTitleCacheEntry> m_titles;
    // Any change step, undo, redo or notes edit empties it; the notes walk fills it whole.
    std::vector<XmlNoteFlag> m_noteFlags;
    DXmlTableStylePart* m_tableStyle = nullptr; // owned
    bool m_tableStyleAsked = false;
    uint32_t m_protection = 0;
    DPowerPointDataChangeMessage* m_changeMessage = nullptr;
    DPowerPointDataRedrawMessage* m_redrawMessage = nullptr;
    DXmlModelChangeMessage* m_modelMessages[kXmlModelChangeTypes] = {};
    std::unique_ptr<DXmlDocPropsPart> m_docProps;
    std::vector<TruncItem> m_truncations;

    // Saving, single-slide files, suspend, unsuspend and recovery
    // (xml-powerpoint-file-save.cpp, xml-powerpoint-file-suspend.cpp).
public:
    /// Writes the package with every dirty part into `targetPath` through a new file renamed
    /// over it; `*wrote` false when nothing was dirty and the target is the document's own
    /// file (left as it is). The model's state is not touched; `*checksum` (may be null) is
    /// the CRC-32 of the file written.
    OSTX_NODISCARD ResultCode SaveChangesToFile(const char* targetPath, bool* wrote,
                                                uint32_t* checksum);
    /// One deflated entry (level 1) holding the whole stream.
    OSTX_NODISCARD static ResultCode WriteStreamToZip(ZipArchive* writer, IZuvStream* stream,
                                                      const char* name);
    /// The opening sequence over the scratch folder's working files: kept edits (unsuspend)
    /// or the change files replayed on the package (recovery).
    OSTX_NODISCARD ResultCode UnsuspendFromWorkingFiles(VFile* file, IPlatformExtender* platform);
    OSTX_NODISCARD ResultCode RecoverFile(VFile* file, IPlatformExtender* platform);
    /// The saved-state fields read without a model (each out may be null); 0x07372C17 for a
    /// version this program does not know.
    OSTX_NODISCARD ResultCode GetSavedStateDirect(IPlatformExtender* platform,
                                                  uint32_t* editOffset, uint32_t* tempIdCounter,
                                                  uint16_t* saveState);
    OSTX_NODISCARD ResultCode CheckTempFile(bool* exists, const char* name,
                                            IPlatformExtender* platform);
    /// The saved state and the change log both exist.
    OSTX_NODISCARD ResultCode CheckTempFiles(IPlatformExtender* platform, bool* exist);
    OSTX_NODISCARD ResultCode PurgeTempFile(IPlatformExtender* platform, const char* name);
    /// Every working file of the document (ids 0 to `counter` for the numbered ones); a file
    /// that is missing is skipped, a failure does not stop the others and the first is returned.
    OSTX_NODISCARD ResultCode PurgeTempFiles(IPlatformExtender* platform, uint32_t counter);
    OSTX_NODISCARD ResultCode PurgeTempFilesById(IPlatformExtender* platform, uint32_t counter);
    /// What a finished recovery leaves: the change archive and the numbered files up to
    /// `counter`.
    OSTX_NODISCARD ResultCode PurgeRecoveryFiles(IPlatformExtender* platform, uint32_t counter);
    /// Gathers "archive.zuv" and the loose change files of the recoverable ids into
    /// `changeArchive`, complete and durable before any of them is removed.
    OSTX_NODISCARD ResultCode ArchiveChangeFiles(VFile* changeArchive);

private:
    /// Closes the reader, writes into `targetPath` and reopens the reader on the document
    /// file; the bookkeeping of a save in place follows the rename only.
    OSTX_NODISCARD ResultCode SaveInto(const char* targetPath, bool ownFile);
    /// The model's state after the document's own file took the saved package.
    OSTX_NODISCARD ResultCode AfterSave(uint32_t checksum);
    OSTX_NODISCARD ResultCode PurgeAndReopen(VFile* file, IPlatformExtender* platform,
                                             uint32_t counter);
    /// The change history redone up to the last finished run, the rest dropped.
    OSTX_NODISCARD ResultCode ReplayInterruptedEdits();
    VFile m_changeArchive;
};

} // namespace Brommel_Ostrane_Stagewell
