// The Open XML word-processing model (.docx, .docm). It recognises a package: its main part,
// found through "_rels/.rels" and "[Content_Types].xml" (ECMA-376 Part 2, Open Packaging
// Conventions), must be a word-processing document. It opens one, decrypting a package under
// ECMA-376 standard encryption into the document's scratch folder first, finds the parts it
// works on by following the package's and the main part's relationships, and unpacks each of
// them into a working file of its own, and saves the package anew from them (xml-word-save.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/docprops.h"
#include "core/result.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "wordproc/model/word-model-base.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/model-providers.h"

class DAndRef;
class DBkmkMgr;
class DDataMessenger;
class DDataObject;
class DDeleteQueue;
class DFld;
class DFndRef;
class DLvc;
class DPZFile;
class DRangePlex;
class DStream;
class DSttbfRMark;
class DTrackDeletePlex;
class DTrackInsertPlex;
class DXMLEncryption;
class DXMLTokenizer;
class DXmlByteCache;
class DXmlDomainPart;
class DXmlEditablePlex;
class DXmlFib;
class DXmlFontsPart;
class DXmlMainDocPart;
class DXmlNumbersPart;
class DXmlRefDocPart;
class DXmlRelationshipPart;
class DXmlStylesPart;
struct LvcEntry;
class IZuvShiftStream;
class IZuvStream;
class VFileStream;
struct UnzipArchive;
struct ZipArchive;
struct ZipFileInfo;

/// A package whose relationships or content types cannot be read: "_rels/.rels" or
/// "[Content_Types].xml" missing, malformed XML in them, or a damaged entry; also a damaged
/// "EncryptionInfo", and a part the model reads that is cut short or malformed.
constexpr ResultCode kErrXmlWordCorruptPackage = 0x07370334;
/// A ZIP package that reads but whose main part is no word-processing document (a workbook, a
/// presentation, an archive of other files).
constexpr ResultCode kErrXmlWordNotWordPackage = 0x07370342;

/// The officeDocument relationship type of "_rels/.rels" (transitional ECMA-376 Part 1).
constexpr char kXmlWordOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

/// The package parts the model works on, each a part name without a leading '/' (heap text,
/// null until found).
struct SupportingPartNames {
    enum Index : unsigned {
        kMainDocument,
        kFootnotes,
        kEndnotes,
        kComments,
        kStyles,
        kFonts,
        kNumbering,
        kTheme,
        kSettings,
        kCount
    };
    /// The last segments of the relationship types that name them (after the officeDocument
    /// relationships namespace), in Index order.
    static const char* const kTypeNames[kCount];

    SupportingPartNames() = default;
    ~SupportingPartNames() { Clear(); }
    SupportingPartNames(const SupportingPartNames&) = delete;
    SupportingPartNames& operator=(const SupportingPartNames&) = delete;
    /// Frees every name.
    void Clear();
    /// Replaces name `index` by a copy of `text`; kErrModelNoMemory when it cannot be made.
    OSTX_NODISCARD ResultCode Set(unsigned index, const char* text, size_t length);

    char* names[kCount] = {};
};

/// What the settings part says of notes: starting numbers and number formats (the number-format
/// codes of the Word 97-2003 format: 0 decimal, 1 upper Roman, 2 lower Roman, 3 upper letter,
/// 4 lower letter, 5 ordinal).
struct DocSettings {
    int16_t footnoteStart = 1;
    int16_t endnoteStart = 1;
    int16_t footnoteFormat = 0;
    int16_t endnoteFormat = 2;
};

/// The text-box story around a CP of the text-box domain, from the text-box texts plex (for the
/// bookmark manager). Other domains have no text-box stories: kErrBadArgument.
class DXmlTextBoxBounds : public ITextBoxBoundsHelper {
public:
    void SetTexts(DRangePlex* texts) { m_texts = texts; }
    OSTX_NODISCARD ResultCode GetTextboxRangeByOffset(DomainType domain, unsigned cp,
                                                      unsigned* start, unsigned* end) override;

private:
    DRangePlex* m_texts = nullptr;
};

/// The working files of the parts, each preceded by the document's prefix.
namespace XmlWorkingFile {
constexpr const char* kDecrypted = "DecryptedWordFile.zuv";
constexpr const char* kMainArchive = "XMLMainDocPart.zip";
constexpr const char* kMainTempA = "XMLMainDocPartTempA.zuv";
constexpr const char* kMainTempB = "XMLMainDocPartTempB.zuv";
constexpr const char* kTableStream = "XMLTableStream.zuv";
constexpr const char* kContentTypes = "XMLContentTypes.xml";
constexpr const char* kEncryptScratch = "DecryptedTempFile.zuv";
constexpr const char* kEncryptCopy = "EncryptCopyFile.zuv";
/// Present while the working files hold an encrypted package's plain parts, so that a purge of
/// a suspended document that is not open knows to keep no recovery copy of them.
constexpr const char* kEncryptedMark = "XMLEncryptedPackage.zuv";
} // namespace XmlWorkingFile

class DXmlWordModel : public DWordModelBase {
public:
    /// The part streams, in member order.
    enum PartStream : unsigned {
        kMainRelationships,
        kFootnotes,
        kFootnotesRelationships,
        kEndnotes,
        kEndnotesRelationships,
        kComments,
        kCommentsRelationships,
        kStyles,
        kFonts,
        kNumbering,
        kPartStreamCount
    };
    /// The working-file names of the part streams, in PartStream order.
    static const char* const kPartFileNames[kPartStreamCount];
    /// The size of the main part's store pieces, and of the buffer that unpacks every part.
    static constexpr unsigned kMainPartSize = 200000;
    static constexpr unsigned kUnpackBufferSize = 60000;
    /// The chunk size of decryption (a multiple of 16).
    static constexpr unsigned kDecryptChunkSize = 20480;

    /// The data objects, in creation, load-notification and list order.
    enum ObjectSlot : unsigned {
        kMainDocPart,
        kFootnotesPart,
        kEndnotesPart,
        kCommentsPart,
        kMainRelsPart,
        kFootnotesRelsPart,
        kEndnotesRelsPart,
        kCommentsRelsPart,
        kTextboxRefs,
        kFootnoteRefs,
        kEndnoteRefs,
        kCommentRefs,
        kTextboxTexts,
        kFootnoteTexts,
        kEndnoteTexts,
        kCommentTexts,
        kFontsPart,
        kStylesPart,
        kNumbersPart,
        kMainFields,
        kTextboxFields,
        kFootnoteFields,
        kEndnoteFields,
        kCommentFields,
        kListCache,
        kBookmarks,
        kEditableRanges,
        kByteCache,
        kSections,
        kRevisionAuthors,
        kTrackedInsertions,
        kTrackedDeletions,
        kSavedState,
        kObjectCount
    };

    DXmlWordModel();
    ~DXmlWordModel() override;

    /// 0 when `file` (closed and left closed, or open and left open) is a ZIP package whose main
    /// part is a word-processing
    /// document (.docx or macro-enabled .docm content type). kErrWordNotRecognized for a null
    /// file, a file that is no ZIP archive, or a package whose main part is something else;
    /// kErrXmlWordCorruptPackage for a package whose relationships or content types cannot be
    /// read; the file's own failure when its read buffer cannot be set. `isArchive`, when
    /// given, tells whether the file opened as a ZIP archive at all.
    OSTX_NODISCARD static ResultCode RecognizeWordXMLFile(VFile* file, bool* isArchive = nullptr);

    /// Opens `file` with the binding `extender` and unpacks the parts into working files, as
    /// opening does before the part objects load, and keeps them (for the tools and tests that
    /// look at them; CloseFile removes them). The open's failures as OpenFile's; on a failure
    /// no working file is left.
    OSTX_NODISCARD ResultCode OpenPackage(VFile* file, IPlatformExtender* extender,
                                          VString* password, uint32_t* openFlags);

    // ---- Opening (the base's hooks and their steps) ----
    /// Sets bit 0x1 of `*protection` when `file` is an encrypted package; 0 unless the
    /// recognition itself fails.
    OSTX_NODISCARD ResultCode CheckProtection(VFile* file, uint32_t* protection);
    bool CheckPassword(VString* password) override;
    /// Unpacks every part the model needs from the open archive.
    OSTX_NODISCARD ResultCode DecompressFiles(UnzipArchive* archive);
    /// Appends the whole entry `name` to `target` at its position, through `buffer`. The
    /// entry's declared size must fit in the scratch folder first (kErrFileDiskFull).
    OSTX_NODISCARD ResultCode DecompressFile(UnzipArchive* archive, IZuvShiftStream* target,
                                             const char* name, char* buffer, unsigned size);
    /// Whether the archive holds the entry `name` (case-sensitive). Another ZIP failure than
    /// "not found" is returned.
    OSTX_NODISCARD static ResultCode DoesFileExistInArchive(UnzipArchive* archive, const char* name,
                                                            bool* exists);
    /// Unpacks the part `partName` into the working file `fileName` and a stream over it in
    /// `*stream`; nothing (0, the stream left null) for a null name or a part not in the
    /// archive.
    OSTX_NODISCARD ResultCode InitWorkingFileStream(const char* partName, const char* fileName,
                                                    PartStream which, char* buffer, unsigned size);
    /// The relationships part of `partName` (heap text; word/document.xml gives
    /// word/_rels/document.xml.rels). kErrModelNoMemory when it cannot be made.
    OSTX_NODISCARD static ResultCode GetRelationshipPartName(const char* partName, char** name);
    /// The folder that the targets of relationships part `relsName` are relative to (heap text;
    /// word/_rels/document.xml.rels gives word/).
    OSTX_NODISCARD static ResultCode GetRelationshipPartBasePath(const char* relsName, char** path);
    /// Fills the names of the parts after the main one from the main part's relationships.
    /// The tokenizer's end of input when the stream has no "Relationships" root.
    OSTX_NODISCARD static ResultCode GetSupportingPartNames(IZuvStream* stream, const char* base,
                                                            SupportingPartNames* names);

    /// True in `used` when the working files of identifier `id` exist. kErrBadArgument for a
    /// null `used`.
    OSTX_NODISCARD ResultCode UniqueIdUsed(uint32_t id, bool* used) override;

    // ---- What opening made ----
    const SupportingPartNames& GetSupportingPartNames() const { return m_partNames; }
    /// The main part's store (null before unpacking).
    DPZFile* GetMainDocumentStore() const { return m_mainStore; }
    /// A part stream (null for a part the package lacks).
    VFileStream* GetPartStream(PartStream which) const { return m_partStreams[which]; }
    bool IsEncrypted() const { return m_encryption != nullptr; }

    // ---- The model's objects (null before the open loads them and after close) ----
    DWordState* GetWordStatePointer() override { return m_wordState; }
    IFib* GetFibPointer() override;
    DXmlFib* GetXmlFib() const { return m_fib.get(); }
    DDataMessenger* GetDataMessengerPointer() const { return m_messenger.get(); }
    DLvc* GetLvcPointer() const override { return m_lvc; }
    DBkmkMgr* GetBookmarkManagerPointer() const { return m_bookmarks; }
    /// The story part of a domain: 1 footnotes, 3 comments, 4 endnotes; every other domain the
    /// main document part (text boxes live in it).
    DXmlDomainPart* GetDomainPart(DomainType domain) const;
    DXmlMainDocPart* GetMainDocPart() const { return m_mainDoc; }
    DXmlRefDocPart* GetRefDocPart(DomainType domain) const;
    /// The relationships of a story part (0 main, 1 footnotes, 3 comments, 4 endnotes).
    DXmlRelationshipPart* GetRelationshipPart(DomainType domain) const;
    DXmlFontsPart* GetFontsPart() const { return m_fonts; }
    DXmlStylesPart* GetStylesPart() const { return m_styles; }
    DXmlNumbersPart* GetNumbersPart() const { return m_numbers; }
    DXmlByteCache* GetByteCache() const { return m_byteCache; }
    DXmlEditablePlex* GetEditablePlex() const { return m_editable; }
    /// The field table of a domain (0 main, 1 footnotes, 3 comments, 4 endnotes, 5 text boxes;
    /// null for any other).
    DFld* GetFieldPlex(DomainType domain) const;
    DFndRef* GetFootnoteRefs() const { return m_footnoteRefs; }
    DFndRef* GetEndnoteRefs() const { return m_endnoteRefs; }
    DFndRef* GetTextboxRefs() const { return m_textboxRefs; }
    DAndRef* GetCommentRefs() const { return m_commentRefs; }
    DRangePlex* GetFootnoteTexts() const { return m_footnoteTexts; }
    DRangePlex* GetEndnoteTexts() const { return m_endnoteTexts; }
    DRangePlex* GetTextboxTexts() const { return m_textboxTexts; }
    DRangePlex* GetCommentTexts() const { return m_commentTexts; }
    DRangePlex* GetSectionPlex() const { return m_sections; }
    DSttbfRMark* GetRevisionAuthors() const { return m_authors; }
    DTrackInsertPlex* GetTrackedInsertions() const { return m_insertions; }
    DTrackDeletePlex* GetTrackedDeletions() const { return m_deletions; }
    /// The object in list slot `slot` (null when not made).
    DDataObject* GetObject(unsigned slot) const {
        return slot < kObjectCount ? m_objects[slot] : nullptr;
    }
    const DocSettings& GetDocSettings() const { return m_settings; }
    /// The theme's Latin major and minor typefaces as the open read them ("" when none).
    const std::string& GetThemeMajorFont() const { return m_themeMajor; }
    const std::string& GetThemeMinorFont() const { return m_themeMinor; }
    /// Whether the settings part turns revision tracking on.
    bool GetTrackRevisions() const { return m_trackRevisions; }
    /// The largest integer bookmark id of the document as decimal text (null when none).
    const char* GetMaxIntegerId() const { return m_maxIntegerId; }
    /// The table stream of the model's index tables (null before the open makes it).
    DStream* GetTableStream() const { return m_tableStream; }

    // ---- The data provider and the rest of the model ----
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

    // ---- Reading: position conversion, notes, fields, pictures, lists (xml-word-queries.cpp,
    // xml-word-notes.cpp, xml-word-fields-info.cpp, xml-word-graphic.cpp) ----
    /// Makes the story current and its field table the one field queries walk (the headers
    /// story has none of its own: the table stays).
    void SetDataDomain(DomainType domain) override;
    void ClearCachesAfterUndo() override;
    /// Drops the text windows and format caches of every story part.
    void ClearDataCaches();
    /// The field table SetDataDomain chose (null before any).
    DFld* GetCurrentFieldPlex() const { return m_currentFields; }
    /// The FIB's count of every story's characters. kErrBadArgument for a null `count`;
    /// kErrMissingObject (0 stored) without a FIB.
    OSTX_NODISCARD ResultCode GetFibTotalTextCount(uint32_t* count);
    /// Whether the paragraph holding document CP `cp` ends a cell right after it.
    OSTX_NODISCARD ResultCode IsEndOfCell(uint32_t cp, bool* end);
    /// The cell at nesting `depth` around document CP `cp` (document CPs).
    OSTX_NODISCARD ResultCode GetCellRangeAt(uint32_t cp, uint32_t depth, uint32_t* start,
                                             uint32_t* end);
    /// The stretch `GetDisplayableRange` gives for the position, as a range.
    OSTX_NODISCARD ResultCode GetCharacterRun(DomainType domain, uint32_t cp, DRange* range);
    /// One character of the current story (`documentCp`: `cp` is a document CP).
    OSTX_NODISCARD ResultCode PeekText(uint32_t cp, uint16_t* character, bool documentCp);
    /// The story entry holding domain CP `cp` of the current story: the main text whole, one
    /// note, comment or text box. Nothing is written for another story.
    OSTX_NODISCARD ResultCode GetSubdocEntryRange(uint32_t cp, uint32_t* start, uint32_t* end);
    /// The `w:rPr` XML of the character at document CP `cp`: `*length` holds the room at
    /// `bytes` on entry and the text's length on return (kErrNoRoom, nothing copied, when it
    /// does not fit; null bytes only ask for the length). Empty for a character without one.
    OSTX_NODISCARD ResultCode GetRawCharFormat(uint32_t cp, uint8_t* bytes, uint16_t* length);
    /// Every run and paragraph mark of [start, end) gets `bytes` as its `w:rPr` (0: none), in
    /// the story that holds `start`.
    OSTX_NODISCARD ResultCode SetRawCharFormat(uint32_t start, uint32_t end, const uint8_t* bytes,
                                               uint16_t length);
    /// The largest integer id of the bookmarks: found by the bookmark editing of a later stage;
    /// until then no id is found and the text stays as it is.
    OSTX_NODISCARD ResultCode DetermineMaxBookmarkID();
    /// Styles by index of the style list and by style number.
    unsigned GetIstdFromStyleIndex(unsigned index) const;
    bool GetStyleIndexFromIstd(unsigned istd, unsigned* index) const;
    /// A list level as the numbering part resolves it: the level record, its number text (a new
    /// terminated UTF-16 string the caller frees with delete[]; kErrModelNoMemory) and its count,
    /// and whether an instance override sets the start. Outputs optional.
    OSTX_NODISCARD ResultCode GetFullLevelData(uint32_t list, uint32_t level, wdLVLF* lvlf,
                                               uint16_t** text, uint16_t* count, bool* overridden);
    OSTX_NODISCARD ResultCode GetBasicLevelData(uint32_t list, uint32_t level,
                                                BasicAutoNumberData* data);
    /// The restart-after byte of `data`, whatever the level.
    static uint8_t GetRestartAfterLevel(uint32_t level, const BasicAutoNumberData& data);
    /// The notes' mark texts: the note's number from its story or reference index.
    OSTX_NODISCARD ResultCode GetNoteReferenceText(DomainType kind, DomainType domain, uint32_t cp,
                                                   VString* text);
    /// The style that follows style `istd` after a Return (itself when none).
    OSTX_NODISCARD ResultCode GetFollowStyle(uint16_t istd, uint16_t* next) override;
    /// The insertion point's formatting and where it was set (0x7FFF7FFF: nowhere).
    const DCharFormat& GetInsertionPointFormat() const { return m_insertionFormat; }
    uint32_t GetInsertionPointCp() const { return m_insertionCp; }

protected:
    /// Forgets the formatting kept for what is typed next.
    OSTX_NODISCARD ResultCode ClearInsertionPointFormatting(bool force = true) override;
    DBkmkMgr* GetBookmarks() const override { return m_bookmarks; }
    DFld* GetStoryFields(DomainType domain) const override { return GetFieldPlex(domain); }
    DTrackChangePlex* GetRevisionPlex(bool deletions) const override;
    /// The author's name of a revision read from a tracked-change plex (xml-word-engine.cpp).
    OSTX_NODISCARD ResultCode ReadRevisionAuthor(Revision* revision) override;

public:
    // ---- Editing: text, the editing rules, formats of one selection, lists, rows, hyperlinks
    // and bookmarks (xml-word-editing.cpp, xml-word-edit-rules.cpp). CPs are document CPs
    // unless named domain CPs; property texts are the XML of a `w:rPr` or `w:pPr`. ----
    /// A selection edge between the halves of a surrogate pair is refused (kErrBadArgument)
    /// before anything changes; otherwise the base's typing entry.
    OSTX_NODISCARD ResultCode SetText(const VString* text, uint32_t flags) override;
    OSTX_NODISCARD ResultCode EditText(DSelection* doc, DSelection* dom, const VString* text,
                                       DDataChangeMessage* message, uint32_t flags) override;
    /// Inserts `count` UTF-16 units at `start` (domain CP `domStart`) through the story part and
    /// moves every other position table.
    OSTX_NODISCARD ResultCode AddText(uint32_t start, uint32_t end, uint32_t domStart,
                                      uint32_t domEnd, int textboxId, const uint16_t* text,
                                      uint32_t count, DDataChangeMessage* message);
    OSTX_NODISCARD virtual ResultCode RemoveText(uint32_t start, uint32_t end, uint32_t domStart,
                                                 uint32_t domEnd, int textboxId,
                                                 DDataChangeMessage* message, uint32_t flags);
    /// The tables other than the story part's lose [start, end) (domain CPs for the field and
    /// story tables); the change record counts the removal when all succeeded.
    OSTX_NODISCARD ResultCode UpdateObjectsAfterTextRemoval(DomainType domain, int textboxId,
                                                            uint32_t start, uint32_t end,
                                                            uint32_t domStart, uint32_t domEnd);
    /// Links a new change record unless the edit at `position` continues the open one
    /// (`force`: always).
    OSTX_NODISCARD ResultCode CheckChangeState(uint32_t start, uint32_t position,
                                               const VString* text, bool force);
    OSTX_NODISCARD ResultCode CheckParaMergeExceptionRule(const DSelection* doc, bool* applies,
                                                          std::string* pPr);
    OSTX_NODISCARD ResultCode ApplyParaMergeExceptionRule(uint32_t cp, int textboxId,
                                                          const std::string& pPr, bool* done);
    OSTX_NODISCARD ResultCode CheckParaMerge(const DSelection* doc, DDataChangeMessage* message);
    OSTX_NODISCARD ResultCode CheckPreserveAutoNumberFormatRule(const DSelection* doc,
                                                                bool* applies, std::string* rPr);
    OSTX_NODISCARD ResultCode ApplyPreserveAutoNumberFormatRule(uint32_t cp,
                                                                const std::string& rPr);
    OSTX_NODISCARD ResultCode CheckAutoNumberFormatInsertion(uint32_t start, uint32_t length,
                                                             DDataChangeMessage* message);
    /// A Return in a list paragraph: its new mark keeps the run properties of the old one.
    OSTX_NODISCARD ResultCode CheckReturnRules(const DSelection& doc, const DSelection& dom,
                                               ReturnRules* rules) override;
    OSTX_NODISCARD ResultCode ApplyReturnRules(uint32_t cp, const ReturnRules& rules) override;
    OSTX_NODISCARD ResultCode ApplyChpxGrpprlAsLinkedChange(int textboxId, uint32_t cp,
                                                            const std::string& rPr, bool* done);
    OSTX_NODISCARD ResultCode ApplyPapxGrpprlAsLinkedChange(int textboxId, uint32_t start,
                                                            uint32_t end, const std::string& pPr,
                                                            bool* done);
    /// The list entry of the paragraph at `cp` made again from its properties; `changed` when
    /// its 8 bytes differ.
    OSTX_NODISCARD ResultCode RegenerateLvcEntry(uint32_t cp, bool flag, bool* changed);
    OSTX_NODISCARD ResultCode SetCharacterFormatSingleSelection(DCharFormat* format,
                                                                const DSelection* docRange) override;
    OSTX_NODISCARD ResultCode SetParagraphFormatSingleSelection(DParaFormat* format,
                                                                const DSelection* docRange,
                                                                bool regenerate,
                                                                bool leaveTable) override;
    OSTX_NODISCARD ResultCode PrepareAutoNumberFormat(uint16_t lfo, bool setList, uint8_t level,
                                                      bool setLevel, DParaFormat* format) override;
    /// The selection's paragraphs join a new list of `format` (null: leave their lists).
    OSTX_NODISCARD ResultCode SetAutoNumberFormat(IListFormat* format, IListManager* manager,
                                                  bool continueList) override;
    /// A new list of `format` in the numbering part; kErrModelNoMemory for a null format.
    OSTX_NODISCARD ResultCode CreateListDefinition(IListFormat* format, uint16_t* lfo);
    OSTX_NODISCARD ResultCode UpdateRowFormat(const wdSmallTAP* tap, uint32_t cp, uint32_t depth);
    OSTX_NODISCARD ResultCode PropogateEdits();
    void ClearPropogatedEdits() override;
    OSTX_NODISCARD ResultCode CreateBackspaceSelection(DSelection* doc, DSelection* dom,
                                                       bool forward, bool* extended) override;
    OSTX_NODISCARD ResultCode PrepareSelectionForEdit(DSelection* doc, DSelection* dom,
                                                      bool hasText, bool* changed) override;
    /// No table, row or column is inserted into a package and no column deleted: these return
    /// 0 and change nothing. Whole rows and tables are deleted through the base.
    OSTX_NODISCARD ResultCode InsertTable(uint32_t rows, uint32_t columns) override;
    OSTX_NODISCARD ResultCode InsertRows(pgw_insertion_location_type where) override;
    OSTX_NODISCARD ResultCode InsertColumns(pgw_insertion_location_type where) override;
    OSTX_NODISCARD ResultCode DeleteColumns() override;
    OSTX_NODISCARD ResultCode PrepareForPaste() override;

protected:
    OSTX_NODISCARD ResultCode InsertHyperlinkInternal(uint32_t start, uint32_t end,
                                                      const VString& target, bool style) override;
    OSTX_NODISCARD ResultCode RemoveHyperlinkInternal(uint32_t fieldCp, bool style,
                                                      uint32_t* removed) override;
    OSTX_NODISCARD ResultCode AddBookmarkInternal(uint32_t start, uint32_t end,
                                                  const VString& name) override;
    OSTX_NODISCARD ResultCode RenameBookmarkInternal(uint32_t index, const VString& name) override;
    OSTX_NODISCARD ResultCode DeleteBookmarkInternal(uint32_t index) override;

private:
    OSTX_NODISCARD ResultCode EditParagraphAt(uint32_t cp, uint32_t* start, uint32_t* end,
                                              LvcEntry* entry);
    /// The character at `cp` of the current story (0 outside it).
    OSTX_NODISCARD ResultCode EditCharAt(uint32_t cp, uint16_t* character);
    OSTX_NODISCARD ResultCode SplitsSurrogatePair(uint32_t cp, bool* splits);
    /// Whether domain range [start, end) of the current story takes some of a field's marks
    /// without the whole field (text of a field's result alone is no cut).
    OSTX_NODISCARD ResultCode CutsField(uint32_t start, uint32_t end, bool* cuts);
    /// The text box holding domain CP `domCp` in the text-box story; none elsewhere.
    int EditTextboxId(uint32_t domCp);
    OSTX_NODISCARD ResultCode ShiftPositionTables(int textboxId, uint32_t cp, uint32_t domCp,
                                                  uint32_t count);
    DRangePlex* StoryTexts(DomainType domain) const;
    void ClearStoryCaches();
    /// Empties the cells a range over table structure crosses, each apart (`cellWise`).
    OSTX_NODISCARD ResultCode RemoveTableRange(DSelection* doc, DSelection* dom, int textboxId,
                                               DDataChangeMessage* message, uint32_t flags,
                                               bool* cellWise);
    OSTX_NODISCARD ResultCode ReadParagraphProperties(uint32_t cp, std::string* pPr);
    OSTX_NODISCARD ResultCode ReadRunProperties(uint32_t cp, std::string* rPr);
    /// The mark's run properties a Return in a list paragraph carries to its new mark.
    std::string m_returnMarkRpr;
    /// The begin, separator (the begin when none) and end of the field that begins at domain
    /// CP `domCp` of the current story.
    OSTX_NODISCARD ResultCode LocateFieldMarks(uint32_t domCp, uint32_t* begin,
                                               uint32_t* separator, uint32_t* end);

public:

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
    // Suspend, resume, recovery and purge (xml-word-suspend.cpp).
    OSTX_NODISCARD ResultCode AreRequiredTempFilesPresent(bool* present) override;
    OSTX_NODISCARD ResultCode PurgeTempFiles(bool keepData) override;
    OSTX_NODISCARD ResultCode FlushForSuspend(bool durable) override;

public:
    // ---- Saving (xml-word-save.cpp) ----
    /// The entries a save may rewrite from working streams: the main part, then the part
    /// streams in PartStream order ("[Content_Types].xml" is patched apart).
    static constexpr unsigned kSavedPartCount = 1 + kPartStreamCount;
    /// An encrypted package is saved as a new plain package and a new copy of its container;
    /// a plain one through the base.
    OSTX_NODISCARD ResultCode SaveFileAs(VFile* target, bool deleteSource) override;
    OSTX_NODISCARD ResultCode CopyFileAs(VFile* target) override;
    /// Adds the entry `name` to `writer` holding the whole of `stream` (read from its start),
    /// deflated at level 1; `info` (may be null) gives its date and attributes. kErrBadArgument
    /// for a null writer, stream or name; ZIP failures translated (ZipErrIo as it comes: the
    /// caller knows the file layer's cause).
    OSTX_NODISCARD static ResultCode WriteStreamToZip(ZipArchive* writer, IZuvStream* stream,
                                                      const char* name,
                                                      const ZipFileInfo* info = nullptr);
    /// Inserts `<Override PartName="/partName" ContentType="contentType"/>` at the stream's
    /// position, its name under `prefix` (`ns0:`, or empty: the prefix the part's root was
    /// written with). kErrBadArgument for a null argument.
    OSTX_NODISCARD static ResultCode AddOverrideToContentTypes(IZuvShiftStream* stream,
                                                               const char* partName,
                                                               const char* contentType,
                                                               std::string_view prefix = {});
    /// The package's checksum: CRC-32 of the whole file, 0 counted as 1.
    OSTX_NODISCARD static ResultCode GenerateChecksum(VFile* file, uint32_t* checksum);
    /// Whether a save would write saved part `index` (0 main part, 1 + PartStream) anew rather
    /// than copy the package's entry: it has a stream written since the package was unpacked or
    /// last saved, or one the package never held.
    bool IsPartWrittenSinceSave(unsigned index) const;
    /// The encrypted container the document is bound to (no path for a plain package).
    const VFile& GetEncryptedSource() const { return m_encryptedSource; }

protected:
    OSTX_NODISCARD ResultCode ModelSpecificSave(const char* sourcePath, const char* targetPath,
                                                bool replaceStreams, uint32_t* checksum) override;

public:
    /// Undo, redo and the change files' flushes reach the part objects through the messenger.
    DDataMessenger* GetChangeMessenger() override { return m_messenger.get(); }
    /// Takes over the working files of a suspended document: the main part's store, the part
    /// streams whose files exist, the table stream, and the part names from the main part's
    /// relationships. kErrFileCannotOpen when the table stream's file is missing.
    OSTX_NODISCARD ResultCode UnsuspendStreams();
    /// After a run that ended without a save or suspend: the package unpacked anew, the objects
    /// loaded, the valid recorded changes redone and the change files cut after them; sets
    /// OpenFlags::kRestored.
    OSTX_NODISCARD ResultCode RecoverFromDataError(uint32_t* openFlags);
    /// The checksum of the package file as this open found it (the encrypted container for an
    /// encrypted package).
    uint32_t GetOpenedFileChecksum() const { return m_fileChecksum; }

    // ---- Steps of loading (public for the tests that drive them one by one) ----
    OSTX_NODISCARD ResultCode CreateTableStream();
    /// Loads the relationships part (when both it and the part exist) and the story part.
    OSTX_NODISCARD ResultCode LoadDocAndRelParts(XmlDataLoadParams* params, const char* partName,
                                                 IZuvShiftStream* document,
                                                 IZuvShiftStream* relationships,
                                                 DXmlDomainPart* part,
                                                 DXmlDataObject::DataObjectType partType,
                                                 DXmlRelationshipPart* rels,
                                                 DXmlDataObject::DataObjectType relsType);
    /// Makes the working file `fileName` with `text` (null: empty) and a writable stream over
    /// it in part stream `which`.
    OSTX_NODISCARD ResultCode CreateNewPartFile(const char* fileName, const char* text,
                                                PartStream which);
    /// The package name of a part the model adds: `fileName` in the main part's folder, or,
    /// when the package or an earlier addition already has that name, the first of
    /// "<stem>1<ext>", "<stem>2<ext>", ... that nothing has (heap text, the caller frees it).
    OSTX_NODISCARD ResultCode DetermineNewPartFilename(const char* fileName, char** partName);
    /// Appends [last end, end - 1) and [end - 1, end) with `data` when the plex ends before
    /// `end` (an empty plex ends at 0).
    OSTX_NODISCARD static ResultCode AddLastEntryToRangePlex(DRangePlex* plex, unsigned end,
                                                             const void* data);
    OSTX_NODISCARD ResultCode ParseSettingsPart(DocSettings* settings);
    /// Reads the items after a "w:footnotePr" or "w:endnotePr" start tag up to its end tag.
    OSTX_NODISCARD static ResultCode ParseFootOrEndNoteSettings(DXMLTokenizer* tokenizer,
                                                                int16_t* format, int16_t* start);
    /// The Latin typefaces of the theme's major and minor fonts (malloc'd; null when absent).
    OSTX_NODISCARD ResultCode ParseThemePart(char** majorFont, char** minorFont);
    OSTX_NODISCARD static ResultCode ParseThemeFont(DXMLTokenizer* tokenizer, const char* element,
                                                    char** typeface);
    /// Reads "docProps/core.xml"; the outcome is what GetDocProperties answers.
    void ParseDocPropsPart();
    /// The texts of the parts the model creates (one line, no white space between elements).
    static const char kNewRelationshipsText[];
    static const char kNewFontsText[];
    static const char kNewNumberingText[];
    static const char kNewStylesText[];

private:
    /// Creates the objects in list order into the list and the typed pointers.
    OSTX_NODISCARD ResultCode CreateObjects();
    void FillLoadParams(unsigned changeCount, bool fresh);
    /// Adds a missing fonts, styles or numbering part: a name, an empty working file with
    /// `text`, and a relationship from the main part.
    OSTX_NODISCARD ResultCode AddMissingPart(unsigned nameIndex, const char* fileName,
                                             PartStream which, const char* text);
    OSTX_NODISCARD ResultCode LoadTablePlexes();
    /// Whether the package or an earlier addition has the part name `name`.
    OSTX_NODISCARD ResultCode PartNameTaken(const char* name, bool* taken);
    void ClearObjectPointers();
    void UnregisterListeners();
    /// Opens the archive's entry `name` and starts `tokenizer` on it.
    OSTX_NODISCARD ResultCode OpenArchiveEntry(const char* name, DXMLTokenizer* tokenizer);

    /// Decrypts the package `source` into the working file that the model's file then names.
    OSTX_NODISCARD ResultCode OpenEncryptedPackage(VFile* source, uint32_t* protection,
                                                   uint32_t* openFlags, VString* password,
                                                   VString* extra);
    OSTX_NODISCARD ResultCode OpenMainStore();
    void CloseArchive();
    /// Keeps a reading of the open package for the pictures the pages draw later (a second
    /// descriptor of the open's own opening: drawing opens nothing).
    void KeepPictureSource();
    /// The package's archive for pictures, over the kept reading, current for the file at the
    /// package's path: after a save has put a new file there it is opened once more. Null when
    /// it cannot be read.
    UnzipArchive* PictureArchive();
    void ClosePictureSource();
    /// The resume's choice between the suspended files, a recovery and a fresh unpacking, by the
    /// package's checksum, the saved state and the caller's preference.
    OSTX_NODISCARD ResultCode OpenResumedWorkingFiles(unsigned* changeCount, uint32_t* openFlags,
                                                      bool* fresh);
    OSTX_NODISCARD ResultCode OpenFreshWorkingFiles(unsigned* changeCount, bool* fresh);

    // Saving (xml-word-save.cpp).
    /// The saved part's stream (null when the document has none) and its package name.
    IZuvStream* SavedPartStream(unsigned index) const;
    uint64_t SavedPartWrites(unsigned index) const;
    /// Notes every stream as holding what the package at `packagePath` holds (after unpacking,
    /// after a save into the document's own package).
    void NoteSavedParts(const char* packagePath);
    /// Whether `packagePath` is the very file the streams were last noted against (the same
    /// inode: a package replaced since, or another file, is not).
    bool IsNotedPackage(const char* packagePath) const;
    /// Writes the package `sourcePath` with the changed parts anew into `targetPath` through a
    /// new file renamed over it; `checksum` (may be null) the new file's.
    OSTX_NODISCARD ResultCode WritePackage(const char* sourcePath, const char* targetPath,
                                           bool replaceStreams, uint32_t* checksum);
    /// Encrypts the plain package `plainPath` into a new copy of the container that replaces
    /// `containerPath` (a copy of the document's container when it names another file).
    OSTX_NODISCARD ResultCode EncryptPackageInto(const char* plainPath, const char* containerPath,
                                                 uint32_t* checksum);
    OSTX_NODISCARD ResultCode SaveEncrypted(const char* plainPath, const char* targetPath,
                                            bool replaceStreams, uint32_t* checksum);
    /// Whether the volume of `path` has room for `bytes` more (kErrModelDiskFullSaving).
    OSTX_NODISCARD ResultCode CheckSaveSpace(const char* path, uint64_t bytes);

    UnzipArchive* m_archive = nullptr;
    /// The archive reads m_file through the opening made for it, which closing it ends.
    bool m_archiveKeepsFile = false;
    ZipVFileContext m_zipContext{nullptr, 0};
    ZipIoCallbacks m_zipCallbacks{};
    /// CRC-32 of the user's package file when this open read it (0 becomes 1).
    uint32_t m_fileChecksum = 0;
    SupportingPartNames m_partNames;
    std::unique_ptr<DXMLEncryption> m_encryption;
    /// The decrypted package's working file (encrypted packages only).
    VFile m_decryptedFile;
    /// See KeepPictureSource and PictureArchive; closed with the working files.
    VFile m_pictureSource;
    UnzipArchive* m_pictureArchive = nullptr;
    ZipVFileContext m_pictureZip{nullptr, 0};
    ZipIoCallbacks m_pictureCallbacks{};
    /// The encrypted container the document is bound to (encrypted packages only).
    VFile m_encryptedSource;
    /// What an encrypted save writes: the document's own container, another file that becomes
    /// the document's, or a copy.
    enum class EncryptedSave : uint8_t { kInPlace, kSaveAs, kCopyAs };
    EncryptedSave m_encryptedSave = EncryptedSave::kInPlace;
    /// Per saved part: its stream and write count when it last held what the package holds
    /// (null: never; the part is written at the next save).
    const void* m_savedStreams[kSavedPartCount] = {};
    uint64_t m_savedWrites[kSavedPartCount] = {};
    /// The file (device, inode) the streams were noted against; none before.
    bool m_notedPackage = false;
    uint64_t m_notedDevice = 0;
    uint64_t m_notedInode = 0;
    DPZFile* m_mainStore = nullptr;
    VFile m_mainArchive;
    VFile m_mainTempA;
    VFile m_mainTempB;
    VFileStream* m_partStreams[kPartStreamCount] = {};
    VFile m_partFiles[kPartStreamCount];

    DStream* m_tableStream = nullptr;
    std::unique_ptr<DXmlFib> m_fib;
    std::unique_ptr<DDataMessenger> m_messenger;
    std::unique_ptr<DDeleteQueue> m_deleteQueue;
    bool m_registered = false;
    DocSettings m_settings;
    DXmlTextBoxBounds m_textBoxBounds;
    std::string m_themeMajor;
    std::string m_themeMinor;
    bool m_trackRevisions = false;
    doc_props_t m_docProps{};
    ResultCode m_docPropsResult = kResultOk;
    XmlDataLoadParams m_loadParams;
    /// The names of the parts this open added to the package (heap texts).
    std::vector<char*> m_addedNames;

    DDataObject* m_objects[kObjectCount] = {};
    DXmlMainDocPart* m_mainDoc = nullptr;
    DXmlRefDocPart* m_footnotesPart = nullptr;
    DXmlRefDocPart* m_endnotesPart = nullptr;
    DXmlRefDocPart* m_commentsPart = nullptr;
    DXmlRelationshipPart* m_rels[4] = {};
    DFndRef* m_textboxRefs = nullptr;
    DFndRef* m_footnoteRefs = nullptr;
    DFndRef* m_endnoteRefs = nullptr;
    DAndRef* m_commentRefs = nullptr;
    DRangePlex* m_textboxTexts = nullptr;
    DRangePlex* m_footnoteTexts = nullptr;
    DRangePlex* m_endnoteTexts = nullptr;
    DRangePlex* m_commentTexts = nullptr;
    DXmlFontsPart* m_fonts = nullptr;
    DXmlStylesPart* m_styles = nullptr;
    DXmlNumbersPart* m_numbers = nullptr;
    DFld* m_fields[5] = {}; // main, text boxes, footnotes, endnotes, comments
    DLvc* m_lvc = nullptr;
    /// What the last number asked for a list item counted at one level: the items of that
    /// level from the item's paragraph back to where the level restarts. A later item of the
    /// same list, instance and story continues from there instead of walking back to the list's
    /// start (GetAutoNumber); emptied with the data caches.
    struct ListCountMemo {
        uint32_t lsid = 0;
        uint16_t ilfo = 0;
        uint8_t level = 0;
        uint32_t storyStart = 0;
        unsigned rangeCount = 0;
        unsigned index = 0;      ///< the item's paragraph
        uint32_t indexStart = 0; ///< its first CP, so that a moved paragraph is not taken
        uint32_t count = 0;
    };
    std::vector<ListCountMemo> m_listCounts;
    DBkmkMgr* m_bookmarks = nullptr;
    DXmlEditablePlex* m_editable = nullptr;
    DXmlByteCache* m_byteCache = nullptr;
    DRangePlex* m_sections = nullptr;
    DSttbfRMark* m_authors = nullptr;
    DTrackInsertPlex* m_insertions = nullptr;
    DTrackDeletePlex* m_deletions = nullptr;
    DWordState* m_wordState = nullptr;
    /// The largest integer bookmark id, decimal (heap text).
    char* m_maxIntegerId = nullptr;
    /// The insertion point's formatting: where it was set (0x7FFF7FFF: nowhere).
    uint32_t m_insertionCp = 0x7FFF7FFF;
    DCharFormat m_insertionFormat;
    /// The field table of the current story (SetDataDomain).
    DFld* m_currentFields = nullptr;
};

/// The test of RecognizeWordXMLFile on an open archive. On success with `mainPartName` not
/// null, hands out the main part's name (malloc'd; the caller frees it): the officeDocument
/// relationship's Target resolved as a part name. Results as RecognizeWordXMLFile.
OSTX_NODISCARD ResultCode RecognizeWordXMLAsZipFile(UnzipArchive* archive, char** mainPartName);

