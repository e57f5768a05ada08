// Reading the binary document's text: the characters of a story across 8- and 16-bit pieces,
// what each character is, which ranges are shown and editable, character runs, paragraph ends,
// table cells and rows, and the caches that keep layout's one-character-at-a-time questions
// cheap. DWordModel owns one reader and forwards its read operations to it.
#pragma once

#include <cstdint>
#include <functional>

#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/plex.h"
#include "wordproc/store/small-props.h"

class DWordModel;
class DDomainManager;
class DLvc;
struct LvcEntry;

/// A text request outside the story.
constexpr ResultCode kErrTextOutsideStory = 0x0737030C;
/// No character-property run (or range) holds the position: the plexes' code.
constexpr ResultCode kErrTextNoRun = kErrPlexIndex;

/// Displayability reasons (GetDisplayableRange).
namespace DisplayReason {
constexpr uint32_t kFieldCode = 0x1;
constexpr uint32_t kFieldResult = 0x2;
constexpr uint32_t kDeleted = 0x4;
constexpr uint32_t kHidden = 0x8;
constexpr uint32_t kFieldVanish = 0x10;
} // namespace DisplayReason

/// The bits of ClearCaches.
namespace TextCache {
constexpr uint32_t kText = 0x1;
constexpr uint32_t kDisplayable = 0x2;
constexpr uint32_t kCharFormat = 0x4;
constexpr uint32_t kParaFormat = 0x8;
constexpr uint32_t kAll = 0xF;
/// The last block GetDataRange found (kept until the model's caches are cleared).
constexpr uint32_t kBlock = 0x10;
} // namespace TextCache

/// Break classes (the second answer of GetCharType).
namespace BreakClass {
constexpr uint32_t kNone = 0;
constexpr uint32_t kAfter = 2;
constexpr uint32_t kLineEnd = 3;
constexpr uint32_t kPageEnd = 4;
} // namespace BreakClass

/// The classification of a plain character (no special-character property): its type and break
/// class. Characters without a class of their own are ctNormal with no break.
void ClassifyCharacter(uint16_t ch, IDataProvider::DCharType* type, uint32_t* breakClass);
/// The type of a special character's code (what the generated item is); `known` false for the
/// codes the model decides from the document (1, 2, 5, 8, 40) and for undefined codes (ctNone).
IDataProvider::DCharType SpecialCharacterType(uint16_t code, bool* known);
/// Word characters (word counts, bookmark names); `joiner` set for characters that belong inside
/// a word but not in a bookmark name.
bool IsValidWordCharacter(uint16_t ch, bool* joiner);
/// Whether a character ends a word for word bounds.
bool IsWordEnder(uint16_t ch);
/// Word bounds around cp inside the text window [windowStart, windowEnd): back to the character
/// after the nearest displayed word ender behind a non-blank, forward to the next displayed word
/// ender (at least one character), then over blanks when trailingSpaces. at answers the
/// character at a position, shown whether a position is displayed.
OSTX_NODISCARD ResultCode VisibleWordBoundsInWindow(
    uint32_t cp, uint32_t windowStart, uint32_t windowEnd, bool trailingSpaces,
    const std::function<uint16_t(uint32_t)>& at,
    const std::function<ResultCode(uint32_t, bool*)>& shown, uint32_t* start, uint32_t* end);
/// Remove leading or trailing 0x20 characters in place, keeping the encoding.
OSTX_NODISCARD ResultCode StripLeadingSpaces(VString* text);
OSTX_NODISCARD ResultCode StripTrailingSpaces(VString* text);

class DWordTextReader {
public:
    /// The text cache's buffer: longer results are not cached.
    static constexpr unsigned kTextCacheBytes = 1024;
    static constexpr uint32_t kUnset = 0x7FFE7FFE;

    explicit DWordTextReader(DWordModel* model) : m_model(model) {}

    void ClearCaches(uint32_t bits);
    /// Makes `domain` current; a change clears the text and displayable-range caches.
    void SetDataDomain(DomainType domain);

    // ---- Domain-CP operations (the story named is made current first) ----
    OSTX_NODISCARD ResultCode GetDomainRange(DomainType domain, uint32_t* start, uint32_t* end);
    OSTX_NODISCARD ResultCode GetText(DomainType domain, uint32_t cp, uint32_t count,
                                      VString* text);
    OSTX_NODISCARD ResultCode GetCharType(DomainType domain, uint32_t cp,
                                          IDataProvider::DCharType* type, uint32_t* breakClass);
    OSTX_NODISCARD ResultCode GetDisplayableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                                  uint32_t* end, uint8_t* displayable,
                                                  uint32_t* reasons);
    OSTX_NODISCARD ResultCode GetEditableRange(DomainType domain, uint32_t cp, uint32_t* start,
                                               uint32_t* end, uint8_t* editable);
    OSTX_NODISCARD ResultCode GetCharacterRun(DomainType domain, uint32_t cp, uint32_t* start,
                                              uint32_t* end);
    OSTX_NODISCARD ResultCode GetVisibleWordBounds(DomainType domain, uint32_t cp,
                                                   bool trailingSpaces, uint32_t* start,
                                                   uint32_t* end);
    OSTX_NODISCARD ResultCode GetVisibleParagraphBounds(DomainType domain, uint32_t cp,
                                                        uint32_t* start, uint32_t* end);
    /// `start` and `end` are limits on entry (kUnset: none) and the block on return.
    OSTX_NODISCARD ResultCode GetDataRange(DomainType domain, uint32_t cp, uint32_t depth,
                                           uint32_t* start, uint32_t* end,
                                           IDataProvider::DDataType* type);

    // ---- Current-story operations ----
    /// The character at `cp` (a domain CP of the current story, or a document CP with
    /// `documentCp`), served from the text cache when it holds it.
    OSTX_NODISCARD ResultCode PeekText(uint32_t cp, uint16_t* ch, bool documentCp);
    /// The story entry holding `cp` (domain CPs of the current story): one note, comment,
    /// header or text box; the whole main text.
    OSTX_NODISCARD ResultCode GetSubdocEntryRange(uint32_t cp, uint32_t* start, uint32_t* end);

    // ---- Document-CP operations ----
    OSTX_NODISCARD ResultCode GetFibTotalTextCount(uint32_t* count);
    /// The run of one character-property entry around `cp`: its bytes and its CPs.
    OSTX_NODISCARD ResultCode ComputeCharacterRun(uint32_t cp, uint32_t* fcStart, uint32_t* fcEnd,
                                                  uint32_t* cpStart, uint32_t* cpEnd);
    /// The CP after the paragraph mark of the paragraph holding `cp`, from the paragraph pages.
    OSTX_NODISCARD ResultCode ComputeParagraphEndCP(uint32_t cp, uint32_t* end);
    /// The paragraph mark's CP and its byte offset (optional) from the paragraph bounds.
    OSTX_NODISCARD ResultCode GetParagraphFormatBase(uint32_t cp, uint32_t* markCp,
                                                     uint32_t* markFc);
    OSTX_NODISCARD ResultCode IsStandaloneSectionBreak(unsigned paragraph, bool* standalone);
    OSTX_NODISCARD ResultCode IsEndOfCell(uint32_t cp, bool* end);
    OSTX_NODISCARD ResultCode GetCellRange(uint32_t cp, uint32_t depth, uint32_t* start,
                                           uint32_t* end);
    OSTX_NODISCARD ResultCode GetRowFormat(uint32_t cp, uint32_t depth, uint32_t* start,
                                           uint32_t* end, wdSmallTAP* tap);
    OSTX_NODISCARD ResultCode GetCellIndex(uint32_t cp, uint32_t depth, uint32_t* index);
    /// The cell reached after `count` + 1 steps from the cell at `cp`.
    OSTX_NODISCARD ResultCode GetCellRangeFromIndex(uint32_t cp, uint32_t count, uint32_t depth,
                                                    uint32_t* start, uint32_t* end);
    /// The left and right edges (twips) of the cell at `cp`.
    OSTX_NODISCARD ResultCode GetCellWidth(uint32_t cp, uint32_t depth, int16_t* left,
                                           int16_t* right);
    OSTX_NODISCARD ResultCode ScanForTable(bool* hasTable);

private:
    DDomainManager* Domains() const;
    /// Reads `count` characters from document CP `cp` across pieces: Windows-1252 when the
    /// first piece is 8-bit and every later character has a Windows-1252 code, else UTF-16.
    OSTX_NODISCARD ResultCode ReadPieces(uint32_t cp, uint32_t count, VString* out);
    OSTX_NODISCARD ResultCode IdentifySpecialCharacter(uint32_t cp, uint16_t code,
                                                       IDataProvider::DCharType* type);
    OSTX_NODISCARD ResultCode CheckPictureMarker(uint32_t cp, IDataProvider::DCharType* type);
    /// The character properties at `cp` of the current story and their run.
    OSTX_NODISCARD ResultCode CharacterFormat(uint32_t cp, uint32_t* start, uint32_t* end,
                                              wdSmallCHP* chp);
    /// The paragraph of a document CP in the paragraph bounds.
    OSTX_NODISCARD ResultCode Paragraph(uint32_t cp, unsigned* index, uint32_t* start,
                                        uint32_t* end, uint8_t* depth);
    OSTX_NODISCARD ResultCode ParagraphByIndex(unsigned index, uint32_t* start, uint32_t* end,
                                               uint8_t* depth);
    OSTX_NODISCARD ResultCode IsCellEnd(uint32_t markCp, uint32_t depth, bool* cellEnd);
    /// The outermost field holding `cp` (domain CPs of the current story): begin and end mark.
    OSTX_NODISCARD ResultCode OutermostField(uint32_t cp, bool* found, uint32_t* begin,
                                             uint32_t* endMark);
    bool ShowsHiddenText() const;
    bool ShowsDeletedText() const;

    DWordModel* m_model;

    struct TextCacheState {
        uint32_t start = kUnset;
        uint32_t end = kUnset;
        bool wide = false;
        /// UTF-16 units or Windows-1252 bytes.
        alignas(uint16_t) uint8_t buffer[kTextCacheBytes] = {};
    } m_text;
    struct DisplayableCache {
        uint32_t start = kUnset;
        uint32_t end = kUnset;
        uint32_t reasons = 0;
        bool displayable = true;
        /// The options the answer was made under: a changed option makes it stale.
        bool showsHidden = false;
        bool showsDeleted = false;
    } m_displayable;
    struct CharFormatCache {
        uint32_t start = kUnset;
        uint32_t end = kUnset;
        wdSmallCHP chp;
    } m_charFormat;
    /// The last block GetDataRange found at depth 0 and its limits: layout asks once per
    /// paragraph, and the same paragraph bounds give the same answer.
    struct BlockCache {
        uint32_t start = kUnset;
        uint32_t end = kUnset;
        uint32_t lower = kUnset;
        uint32_t upper = kUnset;
        const void* bounds = nullptr;
        unsigned count = 0;
        uint64_t generation = 0;
    } m_block;
};
