// The two interfaces through which the rest of the engine reaches a document model.
// IDataProvider is the read side that layout, rendering, caret movement, find and the clipboard
// use; IModel adds the document commands that the action manager routes to it (open, save,
// suspend, edits, formats, lists, bookmarks, hyperlinks, clipboard, undo, spell checking, find
// and replace, revisions). Positions are story CPs: 0 is the first character of the story a
// DomainType names; ranges are [start, end).
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/drawing-records.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/stsh.h"

class VFile;
class VString;
class IZuvStream;
class DCharFormat;
class DParaFormat;
class DSectionFormat;
class IListFormat;
class IListManager;
class IOpenFileParams;
class IPlatformExtender;
class IViewSuspender;
struct doc_props_t;
struct wdSmallCHP;
struct wdSmallPAP;
struct wdSmallTAP;
struct wdSmallSEP;
struct wdSmallFFN;
struct DSelection;
struct Revision;

// Records and enumerations of the engine's flat interface (wordproc/layout/pgw.h, a layer
// above) that the model takes or fills; its enumerations are 32-bit signed.
struct pgw_file_signature;
struct pgw_find_result;
enum pgw_data_recovery_preference : int32_t;
enum pgw_insertion_location_type : int32_t;
enum pgw_conditional_edit_type : int32_t;
enum pgw_find_status : int32_t;
enum pgw_spell_check_result : int32_t;

/// The "no story" answer of GetSelectionDomain when nothing is selected.
constexpr DomainType kDomainNone = static_cast<DomainType>(7);

/// Who set a selection.
enum SelectionSourceType : uint32_t {
    kSelectionByModel = 0,
    kSelectionByPointer = 1,
    kSelectionByCaret = 2,
};

/// The four counters of a word count, in this order.
struct WordCountInfo {
    uint32_t words;
    uint32_t characters;
    uint32_t charactersWithSpaces;
    uint32_t paragraphs;
};

/// One clipboard entry handed to the model: the clipboard format and a constructed file object
/// naming the clipboard file (owned by whoever built the list).
struct CoreClipboard {
    int type;
    VFile* file;
};

/// A picture as the model hands it to rendering.
struct GraphicType {
    /// Offset of the picture data in the Data stream; for a drawn object's picture bit 31 set
    /// and the low bits the offset in the main stream.
    uint32_t dataOffset;
    /// 0 none, 1 PICT, 2 WMF, 3 JPEG, 4 DIB, 5 PNG, 6 EMF, 7 old header (not drawable),
    /// 8 detect from the bytes.
    uint32_t graphicKind;
    /// Twips.
    int32_t width;
    int32_t height;
    /// Exactly the picture's bytes (metafiles already inflated); the caller releases it. Null
    /// when there is no picture.
    IZuvStream* dataStream;
};

/// The status a spell-check step reports: 0 a word was found, 1 end of the initial selection,
/// 2 end of the document, 3 done.
struct SpellCheckResult {
    uint32_t status;
};

/// Judges one word of a spell check; may change the word. `verdict`: 0 misspelled,
/// 1 replace the word by the changed text, 2 correct.
class ISpellCheckCallback {
public:
    virtual ~ISpellCheckCallback() = default;
    OSTX_NODISCARD virtual ResultCode CheckWord(VString* word, uint32_t* verdict) = 0;
};

/// Progress of a find: the fraction searched after each chunk; setting `cancel` stops it.
class IFindCallback {
public:
    virtual ~IFindCallback() = default;
    OSTX_NODISCARD virtual ResultCode Progress(float fraction, bool* cancel) = 0;
};

/// The model's object that sets a selection on behalf of the view (caret and pointer input).
class ISelectionChanger {
public:
    virtual ~ISelectionChanger() = default;
    /// `count` ranges of `domain`; the two trailing words are 0x7FFF7FFF when not given.
    OSTX_NODISCARD virtual ResultCode SetSelection(DomainType domain, unsigned count,
                                                   DSelection* selections,
                                                   SelectionSourceType source, uint32_t extra1,
                                                   uint32_t extra2) = 0;
};

/// The read interface of a document. Every operation that takes a DomainType first makes that
/// story current (which may clear reading caches), so reads of one model never interleave.
class IDataProvider {
public:
    /// What a character is (the second answer of GetCharType is its break class: 0 none,
    /// 2 a line may break after it, 3 the line ends, 4 the page or column ends).
    enum DCharType : uint32_t {
        ctNone = 0,
        ctNormal = 1,
        ctSpace = 2,
        ctParagraphEnd = 3,
        ctLineBreak = 4,
        ctCellEnd = 5,
        ctTab = 6,
        ctAbsoluteTab = 7,
        ctPageBreak = 8,
        ctColumnBreak = 9,
        ctOptionalHyphen = 10,
        ctNonBreakingHyphen = 11,
        ctEmDash = 12,
        ctEnDash = 13,
        ctNonBreakingSpace = 14,
        ctPicture = 15,
        ctDrawnObject = 16,
        ctSymbol = 17,
        ctFootnoteReference = 18,
        ctEndnoteReference = 19,
        ctAnnotationReference = 20,
        ctFieldBegin = 21,
        ctFieldSeparator = 22,
        ctFieldEnd = 23,
        // The generated items of the binary format's special characters ([MS-DOC] sprmCFSpec).
        ctPageNumber = 24,
        ctFootnoteSeparator = 25,
        ctFootnoteContinuation = 26,
        ctLineNumber = 27,
        ctHandAnnotation = 28,
        ctAbbreviatedDate = 29,
        ctTimeHMS = 30,
        ctSectionNumber = 31,
        ctAbbreviatedDayOfWeek = 32,
        ctDayOfWeek = 33,
        ctDayShort = 34,
        ctHourNoZero = 35,
        ctHour = 36,
        ctMinuteNoZero = 37,
        ctMinute = 38,
        ctSeconds = 39,
        ctAmPm = 40,
        ctTimeHMSOld = 41,
        ctDateM = 42,
        ctShortDate = 43,
        ctShortMonth = 44,
        ctLongYear = 45,
        ctShortYear = 46,
        ctAbbreviatedMonth = 47,
        ctLongMonth = 48,
        ctTimeHM = 49,
        ctLongDate = 50,
        ctPrintMergeHelper = 51,
    };
    /// The block GetDataRange found: running text or a table.
    enum DDataType : uint32_t { dtText = 0, dtTable = 1 };
    /// The store's answer for a drawn-object anchor.
    using DShapeType = ::DShapeType;

    virtual ~IDataProvider() = default;

    OSTX_NODISCARD virtual ResultCode GetTotalNumChars(uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode GetDomainRange(DomainType domain, uint32_t* start,
                                                     uint32_t* end) = 0;
    /// `start` and `end` limit the search on entry (0x7FFE7FFE: unlimited) and give the block.
    OSTX_NODISCARD virtual ResultCode GetDataRange(DomainType domain, uint32_t cp, uint32_t depth,
                                                   uint32_t* start, uint32_t* end,
                                                   DDataType* type) = 0;
    OSTX_NODISCARD virtual ResultCode GetText(DomainType domain, uint32_t cp, uint32_t count,
                                              VString* text) = 0;
    OSTX_NODISCARD virtual ResultCode GetCharacterFormat(DomainType domain, uint32_t cp,
                                                         uint32_t* runStart, uint32_t* runEnd,
                                                         wdSmallCHP* chp) = 0;
    OSTX_NODISCARD virtual ResultCode GetParagraphFormat(DomainType domain, uint32_t cp,
                                                         uint32_t* start, uint32_t* end,
                                                         wdSmallPAP* pap) = 0;
    OSTX_NODISCARD virtual ResultCode GetDisplayableRange(DomainType domain, uint32_t cp,
                                                          uint32_t* start, uint32_t* end,
                                                          uint8_t* displayable,
                                                          uint32_t* reasons) = 0;
    OSTX_NODISCARD virtual ResultCode GetEditableRange(DomainType domain, uint32_t cp,
                                                       uint32_t* start, uint32_t* end,
                                                       uint8_t* editable) = 0;
    OSTX_NODISCARD virtual ResultCode GetVisibleParagraphBounds(DomainType domain, uint32_t cp,
                                                                uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetVisibleWordBounds(DomainType domain, uint32_t cp,
                                                           bool takeTrailingSpaces, uint32_t* start,
                                                           uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetCharType(DomainType domain, uint32_t cp, DCharType* type,
                                                  uint32_t* breakClass) = 0;
    OSTX_NODISCARD virtual ResultCode GetRowFormat(DomainType domain, uint32_t cp, uint32_t depth,
                                                   uint32_t* rowStart, uint32_t* rowEnd,
                                                   wdSmallTAP* tap) = 0;
    OSTX_NODISCARD virtual ResultCode GetCellRange(DomainType domain, uint32_t cp, uint32_t depth,
                                                   uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetCellIndex(DomainType domain, uint32_t cp, uint32_t depth,
                                                   uint32_t* index) = 0;
    OSTX_NODISCARD virtual ResultCode GetCellRangeFromCellIndex(DomainType domain,
                                                                uint32_t cellIndex, uint32_t depth,
                                                                uint32_t cp, uint32_t* start,
                                                                uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetSectionProperties(DomainType domain, uint32_t cp,
                                                           uint32_t* start, uint32_t* end,
                                                           wdSmallSEP* sep) = 0;
    OSTX_NODISCARD virtual ResultCode GetNumFonts(uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode GetFont(uint32_t index, wdSmallFFN* font) = 0;
    OSTX_NODISCARD virtual ResultCode GetBookmarkRange(uint32_t index, DomainType* domain,
                                                       uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetFieldInformation(DomainType domain, uint32_t cp,
                                                          DFieldInfo* info) = 0;
    /// The first field of `type` whose begin mark lies in [start, end); 0x7FFE7FFE when none.
    OSTX_NODISCARD virtual ResultCode ScanForFieldType(DomainType domain, uint32_t start,
                                                       uint32_t end, DFieldInfo::FieldType type,
                                                       uint32_t* cp) = 0;
    OSTX_NODISCARD virtual ResultCode GetShapeInformation(DomainType domain, uint32_t cp,
                                                          DShapeType* type) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextboxRange(DomainType domain, uint32_t cp,
                                                      uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextboxRangeByOffset(DomainType domain, uint32_t cp,
                                                              uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextboxIDByOffset(DomainType domain, uint32_t cp,
                                                           uint32_t* id) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextboxRangeByID(DomainType domain, uint32_t id,
                                                          uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode DoesTextboxExist(DomainType domain, uint32_t id,
                                                       bool* exists) = 0;
    /// The ranges of the selection when `domain` is its story, else count 0 and a null array.
    OSTX_NODISCARD virtual ResultCode GetSelection(DomainType domain, uint32_t* count,
                                                   DSelection** selections) = 0;
    /// kDomainNone when nothing is selected.
    OSTX_NODISCARD virtual ResultCode GetSelectionDomain(DomainType* domain) = 0;
    OSTX_NODISCARD virtual ResultCode GetMultiFindResults(DVector<pgw_find_result>** results) = 0;
    OSTX_NODISCARD virtual ResultCode GetAutoNumber(DomainType domain, uint32_t cp, VString* number,
                                                    uint32_t* alignment, uint32_t* follow,
                                                    int8_t* numberStyle, VString* levelText) = 0;
    OSTX_NODISCARD virtual ResultCode GetAutoNumberCharacterFormat(DomainType domain, uint32_t cp,
                                                                   uint32_t list, uint32_t level,
                                                                   wdSmallCHP* chp) = 0;
    OSTX_NODISCARD virtual ResultCode GetListManager(IListManager** manager) = 0;
    OSTX_NODISCARD virtual ResultCode IsMatchingListAbove(const IListFormat* format,
                                                          IListManager* manager, uint16_t* lfo) = 0;
    OSTX_NODISCARD virtual ResultCode GetFootnoteReferenceText(DomainType domain, uint32_t cp,
                                                               VString* text) = 0;
    OSTX_NODISCARD virtual ResultCode GetFootnoteRange(DomainType domain, uint32_t cp,
                                                       uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetFootnoteReferenceOffset(DomainType domain, uint32_t cp,
                                                                 uint32_t* referenceCp) = 0;
    OSTX_NODISCARD virtual ResultCode GetEndnoteReferenceText(DomainType domain, uint32_t cp,
                                                              VString* text) = 0;
    OSTX_NODISCARD virtual ResultCode GetEndnoteRange(DomainType domain, uint32_t cp,
                                                      uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetEndnoteReferenceOffset(DomainType domain, uint32_t cp,
                                                                uint32_t* referenceCp) = 0;
    OSTX_NODISCARD virtual ResultCode GetAnnotationReferenceText(DomainType domain, uint32_t cp,
                                                                 VString* text) = 0;
    OSTX_NODISCARD virtual ResultCode GetAnnotationRange(DomainType domain, uint32_t cp,
                                                         uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode GetAnnotationReferenceOffset(DomainType domain, uint32_t cp,
                                                                   uint32_t* referenceCp) = 0;
    OSTX_NODISCARD virtual ResultCode GetSymbolInfo(DomainType domain, uint32_t cp, VString* symbol,
                                                    uint32_t* fontIndex) = 0;
    OSTX_NODISCARD virtual ResultCode GetAbsolutelyPositionedTabInfo(DomainType domain, uint32_t cp,
                                                                     uint32_t* alignment,
                                                                     uint32_t* leader) = 0;
    OSTX_NODISCARD virtual ResultCode GetGraphic(DomainType domain, uint32_t cp, bool drawnObject,
                                                 GraphicType* graphic) = 0;
    OSTX_NODISCARD virtual ResultCode GetRevision(DomainType domain, uint32_t cp,
                                                  Revision* revision) = 0;
    OSTX_NODISCARD virtual ResultCode GetCurrentRevision(Revision* revision) = 0;
    OSTX_NODISCARD virtual ResultCode HasTrackedChange(bool* has) = 0;
    OSTX_NODISCARD virtual ResultCode GetDomainAndCharRangeOfRevision(const Revision& revision,
                                                                      DomainType* domain,
                                                                      uint32_t* start,
                                                                      uint32_t* end) = 0;
};

/// The document interface that the action manager drives. A model serves one document: an
/// open (or an unsuspend) binds it, a close (or a suspend) ends its use, then it is deleted.
class IModel : public IDataProvider {
public:
    /// Releases nothing of its own; the format model's destructor does the work.
    ~IModel() override = default;

    // ---- Life cycle ----
    OSTX_NODISCARD virtual ResultCode OpenFile(VFile* file, IPlatformExtender* extender,
                                               VString* password, VString* extra,
                                               IOpenFileParams* params, uint32_t* openFlags) = 0;
    OSTX_NODISCARD virtual ResultCode CloseFile() = 0;
    OSTX_NODISCARD virtual ResultCode SuspendFile(IViewSuspender* view) = 0;
    OSTX_NODISCARD virtual ResultCode
    UnsuspendFile(VFile* file, IPlatformExtender* extender, pgw_file_signature* signature,
                  IViewSuspender* view, pgw_data_recovery_preference preference, VString* password,
                  bool* workingFilesMissing, bool* changesReplayed) = 0;
    OSTX_NODISCARD virtual ResultCode CloseSuspendedFile(IPlatformExtender* extender,
                                                         pgw_file_signature* signature,
                                                         bool keepData) = 0;
    /// Ends the typing run and writes every edit so far into the working files, the change
    /// files and the saved state, as a suspension does, the document staying open: a process
    /// that dies afterwards leaves them for recovery. Nothing is written when nothing changed
    /// since the last call.
    OSTX_NODISCARD virtual ResultCode KeepEdits() = 0;
    OSTX_NODISCARD virtual ResultCode GetFileEdited(bool* edited) = 0;
    /// A null signature is ignored.
    OSTX_NODISCARD virtual ResultCode GetFileSignature(pgw_file_signature* signature) = 0;
    virtual VFile* GetFile() = 0;
    OSTX_NODISCARD virtual ResultCode Repoint(VFile* file) = 0;

    // ---- Reading the selection ----
    OSTX_NODISCARD virtual ResultCode GetDisplayableSelectedText(VString* text) = 0;
    using IDataProvider::GetCharacterFormat;
    using IDataProvider::GetParagraphFormat;
    OSTX_NODISCARD virtual ResultCode GetCharacterFormat(DomainType domain,
                                                         DCharFormat* format) = 0;
    OSTX_NODISCARD virtual ResultCode GetParagraphFormat(DomainType domain,
                                                         DParaFormat* format) = 0;
    OSTX_NODISCARD virtual ResultCode GetSectionFormat(DomainType domain,
                                                       DSectionFormat* format) = 0;
    /// `mixed`: the selection's paragraphs differ; `listStart`: see the list operations.
    OSTX_NODISCARD virtual ResultCode GetAutoNumberFormat(IListFormat** format, bool* mixed,
                                                          bool* listStart) = 0;
    OSTX_NODISCARD virtual ResultCode GetSelectedListLevels(bool levels[9]) = 0;
    OSTX_NODISCARD virtual ResultCode GetNumBookmarks(uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode GetBookmarkName(uint32_t index, VString* name,
                                                      uint32_t* flags) = 0;
    OSTX_NODISCARD virtual ResultCode SelectBookmark(uint32_t index) = 0;
    OSTX_NODISCARD virtual ResultCode GetWordCount(WordCountInfo* info) = 0;
    OSTX_NODISCARD virtual ResultCode Copy(DVector<CoreClipboard>* clipboards) = 0;
    virtual ISelectionChanger* GetSelectionChanger() = 0;
    OSTX_NODISCARD virtual ResultCode GetDocProperties(doc_props_t* props) = 0;
    OSTX_NODISCARD virtual ResultCode ScanForTable(bool* hasTable) = 0;

    // ---- Styles ----
    OSTX_NODISCARD virtual ResultCode GetNumStyles(uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode GetStyleInformation(uint32_t index, VString* name,
                                                          pgw_style_type* type) = 0;
    OSTX_NODISCARD virtual ResultCode ClearStyles() = 0;
    OSTX_NODISCARD virtual ResultCode GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId id,
                                                                     uint32_t* index) = 0;

    // ---- Saving ----
    OSTX_NODISCARD virtual ResultCode SaveFile() = 0;
    /// `deleteSource`: remove the former file after a successful save.
    OSTX_NODISCARD virtual ResultCode SaveFileAs(VFile* target, bool deleteSource) = 0;
    OSTX_NODISCARD virtual ResultCode CopyFileAs(VFile* target) = 0;

    // ---- Edits ----
    /// Types `text` over the selection (empty text: delete; flags 1 forward delete, 0x20 smart
    /// Tab, 0x40 smart Shift-Tab).
    OSTX_NODISCARD virtual ResultCode SetText(const VString* text, uint32_t flags) = 0;
    OSTX_NODISCARD virtual ResultCode InsertTable(uint32_t rows, uint32_t columns) = 0;
    OSTX_NODISCARD virtual ResultCode DeleteTable() = 0;
    OSTX_NODISCARD virtual ResultCode InsertRows(pgw_insertion_location_type where) = 0;
    OSTX_NODISCARD virtual ResultCode DeleteRows() = 0;
    OSTX_NODISCARD virtual ResultCode InsertColumns(pgw_insertion_location_type where) = 0;
    OSTX_NODISCARD virtual ResultCode DeleteColumns() = 0;
    OSTX_NODISCARD virtual ResultCode SetCharacterFormat(DCharFormat* format) = 0;
    OSTX_NODISCARD virtual ResultCode SetParagraphFormat(DParaFormat* format) = 0;
    /// A null format removes list formatting.
    OSTX_NODISCARD virtual ResultCode
    SetAutoNumberFormat(IListFormat* format, IListManager* manager, bool continueList) = 0;
    OSTX_NODISCARD virtual ResultCode IncreaseIndent() = 0;
    OSTX_NODISCARD virtual ResultCode DecreaseIndent() = 0;

    // ---- Bookmarks and hyperlinks ----
    OSTX_NODISCARD virtual ResultCode IsValidBookmarkName(const VString* name, bool* valid,
                                                          bool* exists) = 0;
    OSTX_NODISCARD virtual ResultCode AddBookmark(const VString* name) = 0;
    OSTX_NODISCARD virtual ResultCode RenameBookmark(uint32_t index, const VString* name) = 0;
    OSTX_NODISCARD virtual ResultCode DeleteBookmark(uint32_t index) = 0;
    OSTX_NODISCARD virtual ResultCode GetHyperlink(VString* target, VString* displayText,
                                                   uint32_t* status) = 0;
    OSTX_NODISCARD virtual ResultCode SetHyperlink(const VString* target,
                                                   const VString* displayText) = 0;
    OSTX_NODISCARD virtual ResultCode RemoveHyperlink() = 0;

    // ---- Clipboard, undo ----
    OSTX_NODISCARD virtual ResultCode Cut(DVector<CoreClipboard>* clipboards) = 0;
    OSTX_NODISCARD virtual ResultCode Paste(const CoreClipboard* clipboard) = 0;
    OSTX_NODISCARD virtual ResultCode Undo() = 0;
    OSTX_NODISCARD virtual ResultCode Redo() = 0;
    OSTX_NODISCARD virtual ResultCode IsEditTypePossible(pgw_conditional_edit_type type,
                                                         bool* possible) = 0;

    // ---- Spell checking ----
    OSTX_NODISCARD virtual ResultCode BeginSpellCheck(ISpellCheckCallback* callback,
                                                      SpellCheckResult* result) = 0;
    OSTX_NODISCARD virtual ResultCode ContinueSpellCheck(ISpellCheckCallback* callback,
                                                         SpellCheckResult* result) = 0;
    OSTX_NODISCARD virtual ResultCode EndSpellCheck() = 0;
    OSTX_NODISCARD virtual ResultCode BeginSpellCheck() = 0;
    /// `word` points at the model's current word, valid until the next call.
    OSTX_NODISCARD virtual ResultCode SpellCheckGetNextWord(pgw_spell_check_result* status,
                                                            VString** word,
                                                            pgw_find_result* location) = 0;
    OSTX_NODISCARD virtual ResultCode CorrectWord(VString* replacement) = 0;
    OSTX_NODISCARD virtual ResultCode SpellCheckSelectWord() = 0;

    // ---- Find and replace ----
    OSTX_NODISCARD virtual ResultCode InitializeFindReplace(uint32_t procedureFlags,
                                                            uint32_t window) = 0;
    /// `replace` may be null.
    OSTX_NODISCARD virtual ResultCode
    SetFindReplaceParameters(const VString* find, const VString* replace, uint32_t findFlags) = 0;
    OSTX_NODISCARD virtual ResultCode FindNext(pgw_find_status* status) = 0;
    OSTX_NODISCARD virtual ResultCode Replace(pgw_find_status* status) = 0;
    OSTX_NODISCARD virtual ResultCode ReplaceAll(pgw_find_status* status, uint32_t* count) = 0;
    /// True when a find text is set.
    virtual bool IsFindReplaceInitialized() = 0;
    OSTX_NODISCARD virtual ResultCode GetDefaultFindString(VString* text) = 0;
    OSTX_NODISCARD virtual ResultCode Find(const VString* text, uint32_t findFlags,
                                           IFindCallback* callback, pgw_find_status* status) = 0;
    OSTX_NODISCARD virtual ResultCode FindNext(uint32_t findFlags, IFindCallback* callback,
                                               pgw_find_status* status) = 0;
    OSTX_NODISCARD virtual ResultCode Replace(const VString* find, const VString* replace,
                                              uint32_t findFlags, IFindCallback* callback,
                                              pgw_find_status* status) = 0;
    OSTX_NODISCARD virtual ResultCode ReplaceAll(const VString* find, const VString* replace,
                                                 uint32_t findFlags, IFindCallback* callback,
                                                 pgw_find_status* status, uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode EndFindReplace() = 0;
    OSTX_NODISCARD virtual ResultCode MultiFind(const VString* text, DomainType domain,
                                                uint32_t* start, uint32_t* end,
                                                pgw_find_result** hits, uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode EndMultiFind() = 0;

    // ---- Revisions ----
    OSTX_NODISCARD virtual ResultCode GetNextRevision(Revision* revision) = 0;
    OSTX_NODISCARD virtual ResultCode GetPreviousRevision(Revision* revision) = 0;
    OSTX_NODISCARD virtual ResultCode SetCurrentRevision(const Revision& revision) = 0;
    OSTX_NODISCARD virtual ResultCode SetShowTrackDeletions(bool show) = 0;

    // ---- Modes and checks ----
    OSTX_NODISCARD virtual ResultCode SetPredictiveTextMode(bool on) = 0;
    OSTX_NODISCARD virtual ResultCode VerifyData() = 0;
    OSTX_NODISCARD virtual ResultCode SetPGWLocale(PGWLocale* locale) = 0;
};
