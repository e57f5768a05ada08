// The binary Word document model ([MS-DOC]): recognises the compound file, copies its
// WordDocument, table and Data streams into working files of the document's scratch folder,
// reads the FIB and loads the data objects from those copies. Objects not built yet keep
// empty slots in the data-object array.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/crypt-md5.h"
#include "core/crypt-rc4.h"
#include "core/docprops.h"
#include "core/handle.h"
#include "wordproc/model/word-model-base.h"
#include "wordproc/store/data-object.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/model-providers.h"

class DDataMessenger;
class DDeleteQueue;
class DFib;
class DDop;
class DStream;
class DPieceTable;
class DChpx;
class DPapx;
class DLvcx;
class DTextObject;
class DRangePlex;
struct wdPCD;

/// Not a compound file, or its WordDocument stream is not one of Word 97 or later (first
/// word 0xA5EC, a table stream of the kind its flags name).
constexpr ResultCode kErrWordNotRecognized = 0x07370301;
/// Encrypted with a scheme other than RC4 of encryption header version 1.1.
constexpr ResultCode kErrWordEncryptionUnsupported = 0x07370331;
/// Refused documents: wMagicRevised 0x445A; a glossary; master document (PlcfWkb); document
/// versions (DocUndo data); an attached AutoText document (pnNext).
constexpr ResultCode kErrWordBadMagic = 0x073703FB;
constexpr ResultCode kErrWordGlossary = 0x07370312;
constexpr ResultCode kErrWordMasterDocument = 0x07370313;
constexpr ResultCode kErrWordVersions = 0x07370314;
constexpr ResultCode kErrWordAutoText = 0x07370315;
/// Refused: text boxes linked into chains.
constexpr ResultCode kErrWordLinkedTextboxes = 0x07370316;
/// A fast-saved piece names a Prc record the CLX does not hold.
constexpr ResultCode kErrFastSavePrcMissing = 0x07370307;

/// The tracked-change plexes' positions, kept as the FIB's structures 96 and 97.
class DWordModelNonWordFibInfoProvider : public INonWordFibInfoProvider {
public:
    explicit DWordModelNonWordFibInfoProvider(IFib* fib) : m_fib(fib) {}
    unsigned GetDataPos(NonWordPlexTypes type) override;
    unsigned GetDataLength(NonWordPlexTypes type) override;
    void SetDataPos(NonWordPlexTypes type, unsigned value) override;
    void SetDataLength(NonWordPlexTypes type, unsigned value) override;

private:
    IFib* m_fib;
};

// ---- Styles, fonts and lists: the adapters through which the store's objects reach the model ----
class DWordModel;
class DStsh;
class DSttbf;
class DSttbfffn;
class DSttbfRMark;
class DLst;
class DLvl;
class DLfo;
class PGWLocale;
struct wdSmallPAP;
struct wdSmallCHP;

/// Sprm interpretation's view of the model: forwards to it.
class DWordModelSprmInfoProvider : public ISprmInfoProvider {
public:
    explicit DWordModelSprmInfoProvider(DWordModel* model) : m_model(model) {}
    DStream* CreateDataStream() override;
    DStream* GetDataStream() override;
    unsigned GetMaxILfo() override;
    unsigned GetMaxStyleIndex() override;
    OSTX_NODISCARD ResultCode FindFont(VString* name, unsigned* index) override;
    unsigned GetIstdFromStyleIndex(unsigned index) override;

private:
    DWordModel* m_model;
};

class DWordModelBaseStyleInfoProvider : public IStyleInfoProvider {
public:
    explicit DWordModelBaseStyleInfoProvider(DWordModel* model) : m_model(model) {}
    bool GetStyleIndexFromIstd(unsigned istd, unsigned* index) override;
    unsigned GetIstdFromStyleIndex(unsigned index) override;

private:
    DWordModel* m_model;
};

class DWordModelListInfoProvider : public IListInfoProvider {
public:
    explicit DWordModelListInfoProvider(DWordModel* model) : m_model(model) {}
    OSTX_NODISCARD ResultCode CreateParaFormat(char* grpprl, uint16_t length,
                                               DParaFormat* format) override;
    OSTX_NODISCARD ResultCode CreateCharFormat(char* grpprl, uint16_t length,
                                               DCharFormat* format) override;
    OSTX_NODISCARD ResultCode CreateChpx(DCharFormat* format, char* buffer,
                                         uint16_t* length) override;
    OSTX_NODISCARD ResultCode CreatePapx(DParaFormat* format, char* buffer,
                                         uint16_t* length) override;

private:
    DWordModel* m_model;
};

// ---- The references, shapes, bookmarks, headers, sections, fields and revisions ----
class DShapeMgr;
class DBkmkMgr;
class DHdd;
class DSed;
class DFld;
class DFndRef;
class DAndRef;
class DTrackChangePlex;

/// The text box helper handed to the bookmarks: forwards to the shape manager's query (the
/// story's range with its end reduced by 1).
class DWordModelTextBoxHelper : public ITextBoxBoundsHelper {
public:
    explicit DWordModelTextBoxHelper(DWordModel* model) : m_model(model) {}
    OSTX_NODISCARD ResultCode GetTextboxRangeByOffset(DomainType domain, unsigned cp,
                                                      unsigned* start, unsigned* end) override;

private:
    DWordModel* m_model;
};

class DWordModelFormats;
class DWordTextReader;
class DLvc;

/// Deletes the read operations' state objects; each is defined beside its class.
struct DWordModelPartDeleter {
    void operator()(DWordModelFormats* formats) const;
    void operator()(DWordTextReader* reader) const;
};

/// The paragraph a whole list is re-pointed from is in no list.
constexpr ResultCode kErrListNotInList = 0x07370318;

/// How an edit range lies against the table structure.
namespace TableDeleteMode {
/// Within one paragraph.
constexpr uint32_t kInParagraph = 0;
/// Across a paragraph end.
constexpr uint32_t kAcrossParagraphs = 1;
/// Up to or across a cell's end.
constexpr uint32_t kAcrossCells = 2;
} // namespace TableDeleteMode
namespace TableFlag {
constexpr uint32_t kStartsInTable = 0x1;
constexpr uint32_t kEndsInTable = 0x2;
/// Within one table at the depth reported.
constexpr uint32_t kInOneTable = 0x4;
constexpr uint32_t kInOneCell = 0x8;
/// Start and end at different depths, or the reported depth is not the start's.
constexpr uint32_t kMixedDepths = 0x10;
} // namespace TableFlag

class DWordModel : public DWordModelBase {
public:
    static constexpr unsigned kDataObjectCount = 37;
    /// Encryption header at the start of the table stream: version, salt, verifier, its hash.
    static constexpr unsigned kEncryptionHeaderSize = 52;
    /// Protection bits from the FIB's flags.
    static constexpr uint32_t kProtectEncrypted = 0x1;
    static constexpr uint32_t kProtectWriteReservation = 0x2;
    static constexpr uint32_t kProtectReadOnlyRecommended = 0x100;
    /// The bytes of each stream that the format leaves unencrypted.
    static constexpr unsigned kPlainWordDocumentHeader = 68;
    static constexpr unsigned kPlainTableHeader = kEncryptionHeaderSize;
    /// Encryption keys a new RC4 state every this many bytes of a stream.
    static constexpr unsigned kCryptBlockSize = 512;
    /// The RC4 state for the 512-byte block `block` of an encrypted stream (protection).
    void MakeKey(uint32_t block, Rc4State* state) const;
    /// True once a checked password has left key material for the streams.
    bool HasStreamKey() const { return m_keyReady; }

    DWordModel();
    ~DWordModel() override;

    DWordState* GetWordStatePointer() override { return m_wordState; }

    // ---- IDataProvider, and the IModel operations the binary model answers itself. ----
    using DWordModelBase::GetCharacterFormat;
    using DWordModelBase::GetParagraphFormat;
    OSTX_NODISCARD ResultCode GetTotalNumChars(uint32_t* count) override;
    OSTX_NODISCARD ResultCode GetDomainRange(DomainType domain, uint32_t* start,
                                             uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetDataRange(DomainType domain, uint32_t cp, uint32_t depth,
                                           uint32_t* start, uint32_t* end,
                                           DDataType* type) override;
    OSTX_NODISCARD ResultCode GetText(DomainType domain, uint32_t cp, uint32_t count,
                                      VString* text) override;
    OSTX_NODISCARD ResultCode GetCharacterFormat(DomainType domain, uint32_t cp, uint32_t* runStart,
                                                 uint32_t* runEnd, wdSmallCHP* chp) override;
    OSTX_NODISCARD ResultCode GetParagraphFormat(DomainType domain, uint32_t cp, uint32_t* start,
                                                 uint32_t* end, wdSmallPAP* pap) override;
    OSTX_NODISCARD ResultCode GetDisplayableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                                  uint32_t* end, uint8_t* displayable,
                                                  uint32_t* reasons) override;
    OSTX_NODISCARD ResultCode GetEditableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                               uint32_t* end, uint8_t* editable) override;
    OSTX_NODISCARD ResultCode GetVisibleParagraphBounds(DomainType domain, uint32_t cp,
                                                        uint32_t* start, uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetVisibleWordBounds(DomainType domain, uint32_t cp,
                                                   bool takeTrailingSpaces, uint32_t* start,
                                                   uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetCharType(DomainType domain, uint32_t cp, DCharType* type,
                                          uint32_t* breakClass) override;
    OSTX_NODISCARD ResultCode GetRowFormat(DomainType domain, uint32_t cp, uint32_t depth,
                                           uint32_t* rowStart, uint32_t* rowEnd,
                                           wdSmallTAP* tap) override;
    OSTX_NODISCARD ResultCode GetCellRange(DomainType domain, uint32_t cp, uint32_t depth,
                                           uint32_t* start, uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetCellIndex(DomainType domain, uint32_t cp, uint32_t depth,
                                           uint32_t* index) override;
    OSTX_NODISCARD ResultCode GetCellRangeFromCellIndex(DomainType domain, uint32_t cellIndex,
                                                        uint32_t depth, uint32_t cp,
                                                        uint32_t* start, uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetSectionProperties(DomainType domain, uint32_t cp, uint32_t* start,
                                                   uint32_t* end, wdSmallSEP* sep) override;
    OSTX_NODISCARD ResultCode GetNumFonts(uint32_t* count) override;
    OSTX_NODISCARD ResultCode GetFont(uint32_t index, wdSmallFFN* font) override;
    OSTX_NODISCARD ResultCode GetBookmarkRange(uint32_t index, DomainType* domain, uint32_t* start,
                                               uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetFieldInformation(DomainType domain, uint32_t cp,
                                                  DFieldInfo* info) override;
    OSTX_NODISCARD ResultCode ScanForFieldType(DomainType domain, uint32_t start, uint32_t end,
                                               DFieldInfo::FieldType type, uint32_t* cp) override;
    OSTX_NODISCARD ResultCode GetShapeInformation(DomainType domain, uint32_t cp,
                                                  DShapeType* type) override;
    OSTX_NODISCARD ResultCode GetTextboxRange(DomainType domain, uint32_t cp, uint32_t* start,
                                              uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetTextboxRangeByOffset(DomainType domain, uint32_t cp,
                                                      uint32_t* start, uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetTextboxIDByOffset(DomainType domain, uint32_t cp,
                                                   uint32_t* id) override;
    OSTX_NODISCARD ResultCode GetTextboxRangeByID(DomainType domain, uint32_t id, uint32_t* start,
                                                  uint32_t* end) override;
    OSTX_NODISCARD ResultCode DoesTextboxExist(DomainType domain, uint32_t id,
                                               bool* exists) override;
    OSTX_NODISCARD ResultCode GetSelection(DomainType domain, uint32_t* count,
                                           DSelection** selections) override;
    OSTX_NODISCARD ResultCode GetSelectionDomain(DomainType* domain) override;
    OSTX_NODISCARD ResultCode GetMultiFindResults(DVector<pgw_find_result>** results) override;
    OSTX_NODISCARD ResultCode GetAutoNumber(DomainType domain, uint32_t cp, VString* number,
                                            uint32_t* alignment, uint32_t* follow,
                                            int8_t* numberStyle, VString* levelText) override;
    OSTX_NODISCARD ResultCode GetAutoNumberCharacterFormat(DomainType domain, uint32_t cp,
                                                           uint32_t list, uint32_t level,
                                                           wdSmallCHP* chp) override;
    OSTX_NODISCARD ResultCode GetListManager(IListManager** manager) override;
    OSTX_NODISCARD ResultCode IsMatchingListAbove(const IListFormat* format, IListManager* manager,
                                                  uint16_t* lfo) override;
    OSTX_NODISCARD ResultCode GetFootnoteReferenceText(DomainType domain, uint32_t cp,
                                                       VString* text) override;
    OSTX_NODISCARD ResultCode GetFootnoteRange(DomainType domain, uint32_t cp, uint32_t* start,
                                               uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetFootnoteReferenceOffset(DomainType domain, uint32_t cp,
                                                         uint32_t* referenceCp) override;
    OSTX_NODISCARD ResultCode GetEndnoteReferenceText(DomainType domain, uint32_t cp,
                                                      VString* text) override;
    OSTX_NODISCARD ResultCode GetEndnoteRange(DomainType domain, uint32_t cp, uint32_t* start,
                                              uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetEndnoteReferenceOffset(DomainType domain, uint32_t cp,
                                                        uint32_t* referenceCp) override;
    OSTX_NODISCARD ResultCode GetAnnotationReferenceText(DomainType domain, uint32_t cp,
                                                         VString* text) override;
    OSTX_NODISCARD ResultCode GetAnnotationRange(DomainType domain, uint32_t cp, uint32_t* start,
                                                 uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetAnnotationReferenceOffset(DomainType domain, uint32_t cp,
                                                           uint32_t* referenceCp) override;
    OSTX_NODISCARD ResultCode GetSymbolInfo(DomainType domain, uint32_t cp, VString* symbol,
                                            uint32_t* fontIndex) override;
    OSTX_NODISCARD ResultCode GetAbsolutelyPositionedTabInfo(DomainType domain, uint32_t cp,
                                                             uint32_t* alignment,
                                                             uint32_t* leader) override;
    OSTX_NODISCARD ResultCode GetGraphic(DomainType domain, uint32_t cp, bool drawnObject,
                                         GraphicType* graphic) override;
    OSTX_NODISCARD ResultCode GetRevision(DomainType domain, uint32_t cp,
                                          Revision* revision) override;
    OSTX_NODISCARD ResultCode HasTrackedChange(bool* has) override;
    OSTX_NODISCARD ResultCode GetDomainAndCharRangeOfRevision(const Revision& revision,
                                                              DomainType* domain, uint32_t* start,
                                                              uint32_t* end) override;
    OSTX_NODISCARD ResultCode GetDocProperties(doc_props_t* props) override;
    OSTX_NODISCARD ResultCode ScanForTable(bool* hasTable) override;
    OSTX_NODISCARD ResultCode GetNumStyles(uint32_t* count) override;
    OSTX_NODISCARD ResultCode GetStyleInformation(uint32_t index, VString* name,
                                                  pgw_style_type* type) override;
    OSTX_NODISCARD ResultCode GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId id,
                                                             uint32_t* index) override;
    OSTX_NODISCARD ResultCode IsEditTypePossible(pgw_conditional_edit_type type,
                                                 bool* possible) override;
    OSTX_NODISCARD ResultCode VerifyData() override;

    // ---- Editing: the binary document's text edits ----
    OSTX_NODISCARD ResultCode EditText(DSelection* doc, DSelection* dom, const VString* text,
                                       DDataChangeMessage* message, uint32_t flags) override;
    /// Inserts `text` (consumed) at document CP docStart through every data object.
    OSTX_NODISCARD ResultCode AddText(unsigned docStart, unsigned docEnd, unsigned domStart,
                                      unsigned domEnd, int textboxId, unsigned charFormatFc,
                                      unsigned paraFormatFc, VString* text,
                                      DDataChangeMessage* message);
    /// Removes document range [docStart, docEnd) through every data object.
    OSTX_NODISCARD ResultCode RemoveText(unsigned docStart, unsigned docEnd, unsigned domStart,
                                         unsigned domEnd, int textboxId,
                                         DDataChangeMessage* message, uint32_t flags);
    /// Begins a new change record unless the edit continues the current one.
    OSTX_NODISCARD ResultCode CheckChangeState(unsigned docStart, unsigned docEnd,
                                               const VString* text, bool removal);
    OSTX_NODISCARD ResultCode CreateBackspaceSelection(DSelection* doc, DSelection* dom,
                                                       bool forward, bool* extended) override;
    /// Trims a range before it is replaced or deleted so that closing marks survive.
    OSTX_NODISCARD ResultCode PrepareSelectionForEdit(DSelection* doc, DSelection* dom,
                                                      bool hasText, bool* changed) override;
    /// Carries out (drops) the deletions other objects queued during an edit.
    OSTX_NODISCARD ResultCode PropogateEdits();
    void ClearPropogatedEdits() override;
    DDataMessenger* GetChangeMessenger() override { return m_messenger.get(); }
    /// Moves every object other than the text, pieces, runs and paragraph ranges: `count`
    /// characters inserted at the positions, or (count 0) [docStart, removeEnd) removed.
    OSTX_NODISCARD ResultCode ShiftOthers(unsigned docStart, unsigned domStart, int count,
                                          unsigned removeEnd);
    /// The domain bounds of the story (note, comment, header) holding domain CP `domCp`.
    OSTX_NODISCARD ResultCode StoryStart(unsigned domCp, unsigned* start);
    OSTX_NODISCARD ResultCode StoryEnd(unsigned domCp, unsigned* end);
    /// The paragraph holding document CP `docCp` and its cache entry (may be null).
    OSTX_NODISCARD ResultCode ParagraphAt(unsigned docCp, unsigned* start, unsigned* end,
                                          struct LvcEntry* entry);
    /// The character at document CP `docCp` of the current domain (0 past its end).
    OSTX_NODISCARD ResultCode CharAt(unsigned docCp, char16_t* c);
    OSTX_NODISCARD ResultCode WidenOverSurrogates(DSelection* doc, DSelection* dom);
    void SetDataDomain(DomainType domain) override;
    void ClearCachesAfterUndo() override;
    /// Whether `fc` lies in the bytes of one of the first `pieceCount` pieces.
    OSTX_NODISCARD ResultCode CheckDuplicateFcSpace(unsigned pieceCount, unsigned fc,
                                                    bool* duplicate);
    // ---- Editing rules: joined paragraphs, story markers ----
    /// Deleting from inside a paragraph into another at the same table depth: the first
    /// paragraph's PAPX (istd first), adjusted to the last paragraph's table membership, for
    /// the joined paragraph. `applies` false (and `grpprl` empty) otherwise.
    OSTX_NODISCARD ResultCode CheckParaMergeExceptionRule(const DSelection* doc, bool* applies,
                                                          std::vector<uint8_t>* grpprl);
    /// Gives the paragraph holding document CP `cp` the PAPX kept by the check, as a formatting
    /// record of the open linked change; `applied` false when nothing changed.
    OSTX_NODISCARD ResultCode ApplyParaMergeExceptionRule(unsigned cp, int textboxId,
                                                          const std::vector<uint8_t>& grpprl,
                                                          bool* applied);
    /// A deletion joining paragraphs whose marks differ (PAPX, else CHPX) redraws both whole.
    OSTX_NODISCARD ResultCode CheckParaMerge(const DSelection* doc, DDataChangeMessage* message);
    /// Before a save: shapes told the text length, then UpdateSubdocMarker.
    OSTX_NODISCARD ResultCode CleanUpMarkers() override;
    /// Removes note and comment stories left without references, and text past the stories'
    /// end; the final mark takes the main text's last mark's formatting.
    OSTX_NODISCARD ResultCode UpdateSubdocMarker();
    OSTX_NODISCARD ResultCode TransferFinalEOPFormatting();
    /// The file offset of the paragraph mark (or any character) at document CP `cp`.
    OSTX_NODISCARD ResultCode CharacterFc(unsigned cp, unsigned* fc);
    /// Gives piece `pieceIndex` (CPs [cpStart, cpEnd), bytes [*fcStart, *fcEnd)) a copy of its
    /// text of its own, formatted as the bytes it copies; the new bytes come back.
    OSTX_NODISCARD ResultCode FixDuplicateFcSpace(unsigned pieceIndex, wdPCD* piece,
                                                  unsigned cpStart, unsigned cpEnd,
                                                  unsigned* fcStart, unsigned* fcEnd);
    // ---- end of editing ----

    // ---- Reading state shared by the read operations ----
    /// Resets the reading caches: bit 0x1 text, 0x2 displayable range, 0x4 character format,
    /// 0x8 paragraph format.
    void ClearDataCaches(unsigned flags);
    /// The paragraph-bounds object (null before the end of opening).
    DLvc* GetLvcPointer() const override { return m_lvc; }
    /// The end (after the mark) of the paragraph holding document CP `cp`, from the piece
    /// table and the paragraph pages. kErrPieceNotFound past the last piece.
    OSTX_NODISCARD ResultCode ComputeParagraphEndCP(uint32_t cp, uint32_t* end);
    /// The resolved properties of the paragraph holding document CP `cp` and its range.
    using IDataProvider::GetParagraphFormat;
    OSTX_NODISCARD ResultCode GetParagraphFormat(uint32_t cp, uint32_t* start, uint32_t* end,
                                                 wdSmallPAP* pap);
    /// The paragraph cache entry of paragraph `paragraphIndex` made from its properties;
    /// `replace` edits the stored entry, else a non-empty entry is written.
    OSTX_NODISCARD ResultCode GenerateLvcEntryFromPap(unsigned paragraphIndex,
                                                      const wdSmallPAP* pap, bool replace,
                                                      bool flag);
    /// The entry of the paragraph at `cp` made again (its properties read when `pap` is null).
    OSTX_NODISCARD ResultCode RegenerateLvcEntry(unsigned cp, bool flag, const wdSmallPAP* pap);
    // Field codes, read as UTF-16 from the begin mark (index 0) up to the separator.
    /// The type code of each field name the model recognises; kNoFieldName for any other.
    static constexpr uint32_t kFieldHyperlink = 88, kFieldPageRef = 37, kFieldToc = 13;
    static constexpr uint32_t kNoFieldName = 0x7FFE7FFE;
    /// Moves the position over spaces (0x20) only.
    static void SkipFieldSpaces(const uint16_t* code, unsigned* position, unsigned length);
    /// "HYPERLINK", "PAGEREF" or "TOC" at the position (case-sensitive prefix): its type code,
    /// the position moved past it; otherwise kNoFieldName and the position at the end.
    static uint32_t ParseFieldName(const uint16_t* code, unsigned* position, unsigned length);
    /// A parameter: a quoted one runs to the next quotation mark (both left out; the position
    /// moves past the closing one), any other up to 0x01, a space or a backslash (the position
    /// stays there). Its first index and length.
    static void ParseFieldParam(const uint16_t* code, unsigned* position, unsigned length,
                                unsigned* start, unsigned* count);
    /// The address of the hyperlink object that the special character at CP of `domain`
    /// stores in the Data stream, into *target; anything unreadable leaves *target as it was.
    OSTX_NODISCARD ResultCode GetFieldLinkFromDataStream(DomainType domain, uint32_t cp,
                                                         VString* target);
    // ---- Insertion-point and raw formats ----
    /// Makes the character-property list of CP's run the insertion-point format (kept through
    /// one clear) when CP starts its paragraph or `fc` is the run's first file offset; else
    /// nothing. Text typed where a deletion was keeps the deleted text's format.
    OSTX_NODISCARD ResultCode StoreCharacterFormatBase(uint32_t cp, uint32_t fc);
    /// Forgets the insertion-point format, a kept one too.
    OSTX_NODISCARD ResultCode ClearInsertionPointFormatting(bool force = true) override;
    /// Raw property lists are another format's: the binary model reads and writes none (out
    /// length 0) and has nothing to prepare before a paste.
    OSTX_NODISCARD ResultCode GetRawCharFormat(uint32_t cp, uint8_t* bytes, uint16_t* length);
    OSTX_NODISCARD ResultCode SetRawCharFormat(uint32_t start, uint32_t end, const uint8_t* bytes,
                                               uint16_t length);
    OSTX_NODISCARD ResultCode PrepareForPaste() override;
    /// The read operations' own state, made on first use by their files.
    DWordModelFormats* GetFormats();
    DWordTextReader* GetTextReader();
    /// CRC-32 (as zlib's) of the whole document file; 0 becomes 1 so that 0 keeps meaning
    /// "no checksum". A file replaced by another of the same text length still differs.
    OSTX_NODISCARD static ResultCode GenerateChecksum(VFile* file, uint32_t* checksum);
    /// Deletes every working and change file of the current identifier. With `keepData` each
    /// is first copied into a leak file; while leak files do not exist the copy fails, and
    /// the purge goes on deleting as for a failed copy.
    OSTX_NODISCARD ResultCode PurgeTempFiles(bool keepData) override;
    /// The 51 base names of a document's working and change files, in purge order.
    static constexpr unsigned kWorkingFileNameCount = 51;
    static const char* const kWorkingFileNames[kWorkingFileNameCount];

    // ---- Fast-saved formatting (word-model-fastsave.cpp) ----
    /// Moves the formatting that fast-saved pieces carry in their prms into the character and
    /// paragraph pages, clears the prms and removes the Prc records from the table stream. A
    /// document that is not complex, or was last written by this engine, is left alone.
    OSTX_NODISCARD ResultCode MergeFastSavedFormatting();
    /// The grpprl a prm stands for into `buffer` (grown as needed); size 0 for none.
    OSTX_NODISCARD ResultCode GetGrpprlFromPrm(uint16_t prm, uint16_t* size,
                                               std::vector<uint8_t>* buffer);
    /// A Prm0: the 3-byte grpprl of the isprm's sprm and `val`; size 0 for an isprm the table
    /// does not hold.
    OSTX_NODISCARD static ResultCode FindGrpprlInRgsprm(unsigned isprm, uint8_t val,
                                                        uint16_t* size,
                                                        std::vector<uint8_t>* buffer);
    /// A Prm1: Prc record `igrpprl` of the CLX. kErrPieceTableMalformed for a record of
    /// another type or a CLX cut short; kErrFastSavePrcMissing when the index is past the last.
    OSTX_NODISCARD ResultCode FindGrpprlInClx(unsigned igrpprl, uint16_t* size,
                                              std::vector<uint8_t>* buffer);
    /// The sprm that a Prm0's isprm names (0 when the table has none).
    static uint16_t GetPrm0Sprm(unsigned isprm);
    /// The paragraph and table sprms of a fast-save grpprl (within its own size), and the
    /// character and picture sprms (at most 255 bytes; the walk stops before the one that
    /// would pass it).
    static void ExtractPapxGrpprlFromFastSaveGrpprl(uint16_t size, const uint8_t* grpprl,
                                                    uint16_t* outSize, uint8_t* out);
    static void ExtractChpxGrpprlFromFastSaveGrpprl(uint16_t size, const uint8_t* grpprl,
                                                    uint16_t* outSize, uint8_t* out);
    OSTX_NODISCARD ResultCode ApplyFastSavePapx(uint32_t first, uint32_t end, uint16_t size,
                                                const uint8_t* grpprl);
    OSTX_NODISCARD ResultCode ApplyFastSaveChpx(uint32_t first, uint32_t end, const wdPCD& pcd,
                                                uint32_t fcStart, uint16_t size,
                                                const uint8_t* grpprl);
    OSTX_NODISCARD ResultCode DestroyFastSavedFormatting();

    // ---- References, shapes, bookmarks, headers, sections, fields, revisions ----
    /// Each null before it loads.
    DShapeMgr* GetShapeManager() const;
    DBkmkMgr* GetBookmarkManagerPointer() const;
    DHdd* GetHeaders() const;
    DSed* GetSections() const;
    /// The field plex of a domain.
    DFld* GetFields(DomainType domain) const;
    DFndRef* GetNoteReferences(bool endnotes) const;
    DAndRef* GetCommentReferences() const;
    DTrackChangePlex* GetTrackChanges(bool deletions) const;
    /// Fills both tracked-change plexes from the character runs' revision marks (a document
    /// whose FIB has no position for them).
    OSTX_NODISCARD ResultCode LoadTrackChangesData();
    IFib* GetFibPointer() override;
    DFib* GetFib() const { return m_fib.get(); }
    DDataMessenger* GetDataMessengerPointer() const { return m_messenger.get(); }
    DDop* GetDop() const;
    DStream* GetWordDocumentStream() const { return m_wdDoc; }
    DStream* GetTableStream() const { return m_table; }
    DStream* GetDataStream() const { return m_data; }
    /// The Data working stream, made empty when the document has none; null when it cannot be.
    DStream* CreateDataStream();
    /// The summary information read while opening and the reader's result.
    const doc_props_t& GetDocProps() const { return m_docProps; }
    ResultCode GetDocPropsResult() const { return m_docPropsResult; }
    bool IsStorageOpen() const { return m_storage != nullptr; }
    /// The piece table, the text and the plain range plexes (footnote, comment and endnote
    /// texts, spelling, grammar, auto-summary) by their DataSlot; null before they load.
    DPieceTable* GetPieceTable() const;
    /// The character and paragraph pages (slots 1 and 2); null before they load.
    DChpx* GetCharPages() const;
    DPapx* GetParaPages() const;
    /// The list-level cache pages (slot 3); null before they load.
    DLvcx* GetListCachePages() const;
    DTextObject* GetTextObject() const;
    DRangePlex* GetRangePlex(unsigned slot) const;

    // ---- Styles, fonts and lists (the model owns them and lends them) ----
    /// The engine's built-in style names, handed to every load; null until set.
    DStsh* GetStyleSheet() const;
    DSttbfffn* GetFontTable() const;
    DLst* GetListTable() const;
    DLvl* GetListLevels() const;
    DLfo* GetListOverrides() const;
    DSttbf* GetListNames() const;
    DSttbfRMark* GetRevisionAuthors() const;
    ISprmInfoProvider* GetSprmInfoProvider() const { return m_sprmInfo.get(); }
    IStyleInfoProvider* GetStyleInfoProvider() const { return m_styleInfo.get(); }
    IListInfoProvider* GetListInfoProvider() const { return m_listInfo.get(); }
    /// The font table's index of `name` (a missing font is added).
    OSTX_NODISCARD ResultCode FindFont(VString* name, unsigned* index);
    unsigned GetIstdFromStyleIndex(unsigned index) const;
    bool GetStyleIndexFromIstd(unsigned istd, unsigned* index) const;
    /// The starting records of every resolution: the defaults, the style sheet's fonts.
    void InitPap(wdSmallPAP* pap) const;
    void InitChp(wdSmallCHP* chp) const;
    OSTX_NODISCARD ResultCode CreateParaFormat(const char* grpprl, uint16_t length,
                                               DParaFormat* format);
    OSTX_NODISCARD ResultCode CreateCharFormat(const char* grpprl, uint16_t length,
                                               DCharFormat* format);
    OSTX_NODISCARD ResultCode CreateChpx(DCharFormat* format, char* buffer, uint16_t* length);
    OSTX_NODISCARD ResultCode CreatePapx(DParaFormat* format, char* buffer, uint16_t* length);

    /// Reads the flags word and first bytes of WordDocument: `tableFlag` set for "1Table",
    /// `hasData` when a Data stream exists. kErrWordNotRecognized for a first word other than
    /// 0xA5EC, a stream too short for the flags, or a table stream the file lacks.
    OSTX_NODISCARD ResultCode Recognize(DHandleStruct* storage, bool* tableFlag, bool* hasData);
    /// True in `used` when "WdDoc.zuv" with that identifier's prefix exists. kErrBadArgument
    /// (0x07370004) for a null `used`.
    OSTX_NODISCARD ResultCode UniqueIdUsed(uint32_t id, bool* used) override;

protected:
    OSTX_NODISCARD ResultCode InitModelSpecificData() override;
    OSTX_NODISCARD ResultCode OpenModelSpecificFile(VFile* file, uint32_t* protection,
                                                    uint32_t* openFlags, VString* password,
                                                    VString* extra) override;
    OSTX_NODISCARD ResultCode OpenWorkingFiles(unsigned* changeCount, uint32_t* openFlags,
                                               bool* fresh) override;
    OSTX_NODISCARD ResultCode CreateFib(IFib** fib) override;
    OSTX_NODISCARD ResultCode InitMessagingObjects() override;
    OSTX_NODISCARD ResultCode LoadFileObjects(unsigned changeCount, bool fresh) override;
    OSTX_NODISCARD ResultCode ConcludeModelSpecificFileOpening(unsigned changeCount,
                                                               bool fresh) override;
    OSTX_NODISCARD ResultCode CloseWorkingFiles(bool deleteFiles) override;
    OSTX_NODISCARD ResultCode UnloadFileObjects(bool deleteFiles) override;
    /// A fast-saved document whose formatting could not be merged opens again as it is stored.
    bool OpenAgainAfter(ResultCode rc) override;

    OSTX_NODISCARD ResultCode ModelSpecificSave(const char* sourcePath, const char* targetPath,
                                                bool replaceStreams, uint32_t* checksum) override;
    OSTX_NODISCARD ResultCode ResetChangeFiles() override;
    /// Replaces stream `name` of `storage` by the contents of `working`.
    OSTX_NODISCARD ResultCode WrapStream(DHandleStruct* storage, const char* name, VFile* working);
    /// kErrModelDiskFullSaving unless the volume of `targetPath` holds the whole new file
    /// (`newSize` bytes) plus kSaveSpaceMargin.
    OSTX_NODISCARD ResultCode PerformLowStorageSaveCheck(VFile* target, uint64_t newSize);

    // ---- Protection and encryption (word-model-protection.cpp) ----
    /// Protection bits from the FIB's flags; an encrypted document's header is read, and any
    /// scheme but RC4 of header version 1.1 gives kErrWordEncryptionUnsupported.
    OSTX_NODISCARD ResultCode CheckProtection(uint32_t* protection);
    /// Reads the 52-byte encryption header at the start of the table stream.
    OSTX_NODISCARD ResultCode GetEncryptionInformation();
    /// Derives the key from `password` and checks it against the header's verifier; when it
    /// is right the key material stays in the model for decrypting now and encrypting at save.
    bool CheckPassword(VString* password) override;
    /// Copies stream `name` into `target` at its position, decrypting it, then puts the
    /// stream's plain header (68 bytes of WordDocument, 52 of the table stream) back over the
    /// start of what was written.
    OSTX_NODISCARD ResultCode DecryptStream(VFile* target, const char* name, char* buffer,
                                            unsigned bufferSize);
    /// Writes the whole of `working` encrypted into `out` (open, written from its start), its
    /// first `plainHeader` bytes left plain. `working` is only read: a failure leaves the edits
    /// as they were.
    OSTX_NODISCARD ResultCode EncryptWorkingFile(VFile* working, unsigned plainHeader, VFile* out);
    /// WrapStream's form for an encrypted document: the stream is written from an unnamed
    /// file beside the working files that holds `working` encrypted.
    OSTX_NODISCARD ResultCode WrapEncryptedStream(DHandleStruct* storage, const char* name,
                                                  VFile* working);
    /// Whether the document's working files may hold decrypted content: it is open encrypted,
    /// or its WordDocument working file (whose FIB head is kept as the file's) says so. A file
    /// that cannot be read counts as holding it.
    bool WorkingFilesHoldDecryptedContent();
    /// Forgets the key material, overwriting it.
    void WipeKeyMaterial();
    OSTX_NODISCARD ResultCode FlattenStreams(bool tableFlag, bool flattenData);
    OSTX_NODISCARD ResultCode FlattenStream(VFile* target, const char* name, char* buffer,
                                            unsigned bufferSize);
    OSTX_NODISCARD ResultCode InitDataLoadParameters(DataLoadParams* params, unsigned changeCount,
                                                     bool fresh);
    /// The FIB checks of documents the engine cannot edit.
    OSTX_NODISCARD ResultCode ValidateFile();
    /// A document whose FIB was written by a tool that counted only the main story
    /// (wMagicCreatedPrivate 0x9BAC, the revised words 0, no other story) gets ccpText grown
    /// to the end of its pieces; then every object checks its loaded data.
    OSTX_NODISCARD ResultCode CheckFileIntegrity();
    // ---- Suspend, resume and recovery (word-model-suspend.cpp) ----
    OSTX_NODISCARD ResultCode AreRequiredTempFilesPresent(bool* present) override;
    OSTX_NODISCARD ResultCode FlushForSuspend(bool durable) override;
    /// The resume path of OpenWorkingFiles: reuse, restore or start afresh by the document's
    /// checksum, the saved state and change count, and the caller's preference.
    OSTX_NODISCARD ResultCode OpenResumedWorkingFiles(unsigned* changeCount, uint32_t* openFlags,
                                                      bool* fresh);
    /// The fresh path: a new checksum and identifier, the streams copied out of the file.
    OSTX_NODISCARD ResultCode OpenFreshWorkingFiles(unsigned* changeCount, bool* fresh);
    /// The working streams made on the files a suspend kept ("Data.zuv" may be missing).
    OSTX_NODISCARD ResultCode UnsuspendStreams();
    /// Restores the unsaved edits onto the document as last saved: the streams copied out
    /// again (text that edits appended kept), the objects loaded, the changes replayed.
    OSTX_NODISCARD ResultCode RecoverFromDataError(uint32_t* openFlags);
    OSTX_NODISCARD ResultCode FlattenStreamsForRecovery(unsigned* wordDocumentSize,
                                                        VFile* scratch, bool* scratchMade);
    OSTX_NODISCARD ResultCode AppendStreamsForRecovery(VFile* scratch, unsigned skip);
    /// A restore needs its growth plus this much free space.
    static constexpr unsigned kRecoverySpaceMargin = 25000;

    /// FibRgW97's wMagicCreatedPrivate and wMagicRevisedPrivate (block bytes 38 and 40).
    static constexpr unsigned kShortCreatedPrivate = 3;
    static constexpr unsigned kShortRevisedPrivate = 4;
    static constexpr uint16_t kCreatedPrivateMagic = 0x9BAC;
    void LoadDocProperties();

private:
    // ---- Styles, fonts and lists ----
    /// The style sheet and the font table (after the text in the load order).
    OSTX_NODISCARD ResultCode LoadStylesAndFonts();
    /// The list overrides, the list table and the list levels.
    OSTX_NODISCARD ResultCode LoadListTables();
    /// The revision authors and the list names (last in the load order).
    OSTX_NODISCARD ResultCode LoadAuthorsAndListNames();
    OSTX_NODISCARD ResultCode MakeStyleAdapters();
    std::unique_ptr<DWordModelSprmInfoProvider> m_sprmInfo;
    std::unique_ptr<DWordModelBaseStyleInfoProvider> m_styleInfo;
    std::unique_ptr<DWordModelListInfoProvider> m_listInfo;
    std::unique_ptr<IListTables> m_listTables;

    OSTX_NODISCARD ResultCode LoadPieceTable();
    // word-model-references.cpp: the objects of the references, shapes and revisions.
    OSTX_NODISCARD ResultCode LoadNoteReferences();
    OSTX_NODISCARD ResultCode LoadShapesAndBookmarks();
    OSTX_NODISCARD ResultCode LoadHeadersAndSections();
    OSTX_NODISCARD ResultCode LoadFields();
    OSTX_NODISCARD ResultCode LoadTrackChangePlexes();
    /// The last check of ValidateFile: linked text boxes.
    OSTX_NODISCARD ResultCode ValidateTextboxes();
    /// The tracked-change step of concluding the open.
    OSTX_NODISCARD ResultCode ConcludeTrackChanges();
    std::unique_ptr<DWordModelTextBoxHelper> m_textBoxHelper;
    OSTX_NODISCARD ResultCode LoadFormatPages();
    /// The list-level cache pages, cut to one page over the text.
    OSTX_NODISCARD ResultCode LoadListCachePages();
    OSTX_NODISCARD ResultCode LoadTextObject();
    OSTX_NODISCARD ResultCode LoadStoryPlexes();
    OSTX_NODISCARD ResultCode LoadProofingPlexes();
    OSTX_NODISCARD ResultCode MakeWorkingStream(DStream** stream, const char* name);
    void CloseStorage();
    void UnregisterListeners();
    /// The paragraph bounds: loaded from the file or built, then each paragraph's cache entry.
    OSTX_NODISCARD ResultCode LoadParagraphCharacterBounds(unsigned changeCount, bool fresh);
    OSTX_NODISCARD ResultCode BuildParagraphBounds();
    OSTX_NODISCARD ResultCode GenerateListEntries();
    /// GenerateLvcEntryFromPap's work. With `seen` (the entries are being built in order, from
    /// the first) whether a list has an earlier paragraph is looked up there, by lsid, instead
    /// of searched for backwards; the entry's list is recorded.
    OSTX_NODISCARD ResultCode MakeLvcEntry(unsigned paragraphIndex, const wdSmallPAP* pap,
                                           bool replace, bool flag,
                                           std::unordered_set<uint32_t>* seen);
    /// The read operations' share of ClearDataCaches, defined in their files.
    void ClearTextCaches(unsigned flags);
    void ClearFormatCaches(unsigned flags);
    std::unique_ptr<DWordModelFormats, DWordModelPartDeleter> m_formats;
    std::unique_ptr<DWordTextReader, DWordModelPartDeleter> m_textReader;
    DLvc* m_lvc = nullptr;
    /// The default character properties, set when opening concludes.
    std::unique_ptr<wdSmallCHP> m_scratchChp;

    DHandleStruct* m_storage = nullptr;
    bool m_tableFlag = false;
    /// Cleared when a merge of fast-saved formatting failed: the next open leaves the pieces'
    /// formatting where it is stored.
    bool m_mergeFastSaved = true;
    bool m_fastSaveMergeFailed = false;
    bool m_hasData = false;
    /// The encryption header's version bytes as a little-endian number (0: not encrypted).
    uint32_t m_encryptionVersion = 0;
    uint8_t m_salt[16] = {};
    uint8_t m_verifier[16] = {};
    uint8_t m_verifierHash[16] = {};
    /// Key material of a checked password: the truncated hash (the first 5 bytes of the
    /// intermediate digest), the MD5 context that gave it and the RC4 state of block 0.
    bool m_keyReady = false;
    uint8_t m_truncatedHash[5] = {};
    MD5Context m_keyContext{};
    Rc4State m_block0Key{};
    DStream* m_wdDoc = nullptr;
    DStream* m_table = nullptr;
    DStream* m_data = nullptr;
    std::unique_ptr<DFib> m_fib;
    std::unique_ptr<DWordModelNonWordFibInfoProvider> m_nonWordFib;
    std::unique_ptr<DDataMessenger> m_messenger;
    std::unique_ptr<DDeleteQueue> m_deleteQueue;
    bool m_registered = false;
    DDataObject* m_objects[kDataObjectCount] = {};
    DWordState* m_wordState = nullptr;
    DataLoadParams m_loadParams;
    doc_props_t m_docProps{};
    ResultCode m_docPropsResult = kResultOk;

    // ---- Formats, styles, lists and tables over the selection (word-model-lists.cpp,
    // word-model-formats.cpp) ----
public:
    /// For each level up to the paragraph's, the number of items of its list that precede and
    /// include the paragraph at document CP `docCp`, start values applied. `levels` holds the
    /// paragraph's own list levels (all nine).
    OSTX_NODISCARD ResultCode GetAutoNumberListPositions(uint32_t docCp,
                                                         const BasicAutoNumberData levels[9],
                                                         uint32_t positions[9]);

private:
    /// What a plain backward walk (one list override, no implied levels, no start-at overrides
    /// met) counted for an item: a later item of the same list and level resumes from it instead
    /// of walking back to the list's start, which keeps numbering a long list linear.
    struct ListWalkMemo {
        uint32_t lsid = 0;
        uint16_t ilfo = 0;
        uint8_t level = 0;
        uint8_t lastLevel = 0;
        unsigned index = 0;
        unsigned domainFirst = 0;
        unsigned rangeCount = 0;
        uint32_t counts[9] = {};
    };
    std::vector<ListWalkMemo> m_listWalkMemo;
    /// Where each list's first paragraph was last seen (by lsid), so that a paragraph's entry
    /// need not search back over the whole document for an earlier one. Only trusted while
    /// that paragraph still carries its list's start flag.
    std::unordered_map<uint32_t, unsigned> m_listStartAt;

public:
    OSTX_NODISCARD ResultCode SetAutoNumberFormat(IListFormat* format, IListManager* manager,
                                                  bool continueList) override;
    /// Behaviour bits of a list change: kListApply, kListByParagraph, kListFromStart (with
    /// kListByParagraph also kListByParagraphToo); `matchingLfo` the list above it continues.
    OSTX_NODISCARD ResultCode DetermineSetAutoNumberBehavior(IListFormat* format,
                                                             IListManager* manager,
                                                             bool continueList,
                                                             uint32_t* behaviour,
                                                             uint16_t* matchingLfo);
    static constexpr uint32_t kListApply = 0x1, kListByParagraph = 0x2, kListFromStart = 0x4,
                              kListByParagraphToo = 0x8;
    /// Writes the format as a new list and override: its override index.
    OSTX_NODISCARD ResultCode CreateListDefinition(IListFormat* format, uint16_t* lfo);
    /// The paragraph format joining override `lfo` (0: leaving lists) at `level`.
    OSTX_NODISCARD ResultCode PrepareAutoNumberFormat(uint16_t lfo, bool setList, uint8_t level,
                                                      bool setLevel, DParaFormat* format) override;
    OSTX_NODISCARD ResultCode SetListFormatBySelection(uint16_t lfo, DSelection* range);
    /// Re-points the list of the paragraph at document CP `docCp` (from its first item with
    /// kListFromStart) to `lfo`, every item keeping its level. kErrListNotInList.
    OSTX_NODISCARD ResultCode SetListFormatByParagraph(uint32_t docCp, uint16_t lfo,
                                                       uint32_t behaviour, DSelection* range);

    // Tables (word-model-tables.cpp).
    /// How the document-CP range [docStart, docEnd) lies against the tables: `mode` a
    /// TableDeleteMode, `depth` the depth of the table holding it whole (0: none), `flags`
    /// TableFlag bits. Each output may be null.
    OSTX_NODISCARD ResultCode GetTableSelectionInformation(uint32_t docStart, uint32_t docEnd,
                                                           uint32_t* mode, uint32_t* depth,
                                                           uint32_t* flags);
    /// Columns live in the rows' properties of a binary document: accepted, nothing changes.
    OSTX_NODISCARD ResultCode InsertColumns(pgw_insertion_location_type where) override;
    OSTX_NODISCARD ResultCode DeleteColumns() override;
    /// A table of `rows` by `columns` equal cells at the selection's start (a paragraph split
    /// first when that is inside one); the caret goes to its first cell.
    OSTX_NODISCARD ResultCode InsertTable(uint32_t rows, uint32_t columns) override;

    // Table edits (word-model-table-edits.cpp): rows, whole tables, cell-wise deletion, vertical
    // merge repair and Tab between cells.
    /// Copies of the first (above) or last (below) row the selection touches, one per row it
    /// touches, beside them; the new rows become the selection.
    OSTX_NODISCARD ResultCode InsertRows(pgw_insertion_location_type where) override;
    OSTX_NODISCARD ResultCode HandleSmartTab(const DSelection* doc, uint32_t flags,
                                             bool* handled) override;
    /// EditText's table share for a non-empty range: repairs vertical merges the deletion
    /// breaks and, when the range reaches a cell's end, deletes cell by cell (cell marks stay;
    /// with `hasText` only the first cell's content goes, `*paraFc` becoming that cell's
    /// paragraph mark). `*handled` false leaves the plain deletion to the caller.
    OSTX_NODISCARD ResultCode RemoveTableRange(DSelection* doc, DSelection* dom, bool hasText,
                                               DDataChangeMessage* message, uint32_t flags,
                                               unsigned* paraFc, bool* handled);
    /// Removes the part of the cell at `depth` holding `cp` that lies in `docRange`, never its
    /// mark; `cellStart` and `clippedEnd` (may be null) report the cell's start and the end of
    /// the part removed.
    OSTX_NODISCARD ResultCode RemoveCellText(uint32_t cp, const DSelection* docRange,
                                             uint32_t depth, int textboxId,
                                             DDataChangeMessage* message, uint32_t flags,
                                             uint32_t* cellStart, uint32_t* clippedEnd);
    /// Before a deletion: merges that lose rows are restarted or dropped in the rows around it.
    OSTX_NODISCARD ResultCode CheckVerticallyMergedCells(const DSelection* docRange, uint32_t flags,
                                                         uint32_t depth);
    OSTX_NODISCARD ResultCode CheckVerticallyMergedCellsPrevious(uint32_t cp, uint32_t depth);
    OSTX_NODISCARD ResultCode CheckVerticallyMergedCellsNext(uint32_t cp, uint32_t depth);
    /// The rows the combined selection touches: their count, the template row (first for
    /// above, last for below; document CPs) and the depth (0: not in a table).
    OSTX_NODISCARD ResultCode GetSelectedRowCount(pgw_insertion_location_type where,
                                                  uint32_t* count, DSelection* templateRow,
                                                  uint32_t* depth);
    /// Selects `count` rows from the row starting at domain CP `domStart`, each without its
    /// row-end mark.
    OSTX_NODISCARD ResultCode SelectRows(uint32_t domStart, uint32_t depth, uint32_t count);
    /// Writes the TAP's cell flags back into the row at document CP `cp`.
    OSTX_NODISCARD ResultCode UpdateRowFormat(const wdSmallTAP* tap, uint32_t cp, uint32_t depth);
    /// Tab to the next cell not continuing a merge (adding a row after the last), Shift-Tab to
    /// the previous; the cell's content becomes the selection.
    OSTX_NODISCARD ResultCode HandleTableTabNavigation(const DSelection* doc, uint32_t flags,
                                                       unsigned startDepth);

    // Formats (word-model-format-edits.cpp).
    OSTX_NODISCARD ResultCode SetCharacterFormatSingleSelection(DCharFormat* format,
                                                                const DSelection* docRange) override;
    OSTX_NODISCARD ResultCode SetParagraphFormatSingleSelection(DParaFormat* format,
                                                                const DSelection* docRange,
                                                                bool regenerate,
                                                                bool leaveTable) override;

    // Exact property lists, each one formatting record when it changes something
    // (word-model-format-edits.cpp). The character grpprl (at most 255 bytes) becomes that of
    // the one character at document CP `cp`; the paragraph one (a PAPX: the style word, then
    // the sprms; at most 488 bytes) that of the paragraph ending at `end`.
    OSTX_NODISCARD ResultCode ApplyChpxGrpprlAsLinkedChange(int textboxId, uint32_t cp,
                                                            const uint8_t* grpprl, uint16_t length,
                                                            bool* applied);
    OSTX_NODISCARD ResultCode ApplyPapxGrpprlAsLinkedChange(int textboxId, uint32_t start,
                                                            uint32_t end, const uint8_t* grpprl,
                                                            uint16_t length, bool* applied);
    /// The character grpprl of the character at document CP `cp` without its revision marks
    /// (`grpprl` needs 255 bytes).
    OSTX_NODISCARD ResultCode ReadMarkChpx(uint32_t cp, uint8_t* grpprl, uint16_t* length);

    // The Return rules (word-model-return.cpp).
    OSTX_NODISCARD ResultCode CheckReturnRules(const DSelection& doc, const DSelection& dom,
                                               ReturnRules* rules) override;
    OSTX_NODISCARD ResultCode ApplyReturnRules(uint32_t cp, const ReturnRules& rules) override;
    /// Return at the start of a text that begins with a table, or where a nested table begins
    /// its cell: the new paragraph leaves the table.
    OSTX_NODISCARD ResultCode CheckTableStartRule(const DSelection& doc, const DSelection& dom,
                                                  bool* applies);
    OSTX_NODISCARD ResultCode ApplyTableStartRule(uint32_t cp);
    /// Return at the last position of its paragraph.
    OSTX_NODISCARD ResultCode CheckFollowStyleRule(const DSelection& doc, bool* applies);
    /// Return in an empty list item: both paragraphs leave the list.
    OSTX_NODISCARD ResultCode CheckClearAutoNumberRule(const DSelection& doc, bool* applies);
    OSTX_NODISCARD ResultCode ApplyClearAutoNumberRule(uint32_t cp);
    /// Return in a list item: the new mark keeps the old mark's character formatting.
    OSTX_NODISCARD ResultCode CheckPreserveAutoNumberFormatRule(const DSelection& doc,
                                                                ReturnRules* rules);
    OSTX_NODISCARD ResultCode ApplyPreserveAutoNumberFormatRule(uint32_t cp,
                                                                const ReturnRules& rules);

    // Hyperlinks and bookmarks (word-model-hyperlinks.cpp, word-model-bookmarks.cpp).
    /// Gives the three marks that are set (not 0x7FFE7FFE; document CPs) the special-character
    /// property, one formatting record each.
    OSTX_NODISCARD ResultCode FormatFieldDefinitionAsLinkedChange(uint32_t begin,
                                                                  uint32_t separator, uint32_t end);

protected:
    OSTX_NODISCARD ResultCode InsertHyperlinkInternal(uint32_t start, uint32_t end,
                                                      const VString& target, bool style) override;
    OSTX_NODISCARD ResultCode RemoveHyperlinkInternal(uint32_t fieldCp, bool style,
                                                      uint32_t* removed) override;
    OSTX_NODISCARD ResultCode AddBookmarkInternal(uint32_t start, uint32_t end,
                                                  const VString& name) override;
    OSTX_NODISCARD ResultCode RenameBookmarkInternal(uint32_t index, const VString& name) override;
    OSTX_NODISCARD ResultCode DeleteBookmarkInternal(uint32_t index) override;
    DBkmkMgr* GetBookmarks() const override { return GetBookmarkManagerPointer(); }
    DFld* GetStoryFields(DomainType domain) const override { return GetFields(domain); }
    OSTX_NODISCARD ResultCode ReadRevisionAuthor(Revision* revision) override;
    OSTX_NODISCARD ResultCode GetRangeTableFlags(uint32_t docStart, uint32_t docEnd,
                                                 uint32_t* flags) override {
        return GetTableSelectionInformation(docStart, docEnd, nullptr, nullptr, flags);
    }
    DTrackChangePlex* GetRevisionPlex(bool deletions) const override {
        return GetTrackChanges(deletions);
    }

protected:
    OSTX_NODISCARD ResultCode ReadSelectionRun(DomainType domain, uint32_t cp, bool insertionPoint,
                                               uint32_t* runEnd, wdSmallCHP* chp) override;
    IStyleInfoProvider* GetFormatStyleInfo() override { return GetStyleInfoProvider(); }
    OSTX_NODISCARD ResultCode GetFollowStyle(uint16_t istd, uint16_t* next) override;
};
