// The word screen's text-input bridge, free of the toolkit: what the keyboard and the input
// method ask of the document, turned into calls of the engine's module interface (pgw_). Typed
// and marked (predictive) text, deletions and keys, the selection, reads of the main text for
// the input method (through a small cache), and geometry (caret and text rectangles, the
// character under a point). Positions are character positions (CPs) of the main text, counted
// in UTF-16 units as the engine counts them; every engine call passes the main-text view.
//
// Every engine call is made under the file object's recursive lock. All operations run on the
// main thread; the screen's render queue locks the same file object, so a probing move and the
// restore of the selection it moved happen inside one lock span.
#pragma once

#include "app/ui/device-profile.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class IScheduler;
class NotificationCenter;
class PagewellFile;
class DFontManagerQuartz;

/// Asks the word screen to scroll the selection into view (sender none); user information:
/// kPagewellShowSelectionBottomBiasKey (true: the selection's end, false: its start) and
/// kPagewellShowSelectionAnimatedKey.
inline constexpr char kPagewellShowSelectionRequestNotification[] =
    "kPagewellShowSelectionRequestNotification";
inline constexpr char kPagewellShowSelectionBottomBiasKey[] = "kPagewellShowSelectionBottomBiasKey";
inline constexpr char kPagewellShowSelectionAnimatedKey[] = "kPagewellShowSelectionAnimatedKey";

/// A range of CPs; location kTextNotFound with length 0 is "none".
struct TextRange {
    static constexpr uint32_t kNotFound = 0x7FFFFFFF;
    uint32_t location = kNotFound;
    uint32_t length = 0;
    bool none() const { return location == kNotFound; }
    uint32_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

/// A position in the main text.
struct IndexedPosition {
    int32_t index = 0;
    static IndexedPosition positionWithIndex(int32_t index) { return {index}; }
    /// "TextPosition: 12".
    std::string description() const;
    bool operator==(const IndexedPosition&) const = default;
};

/// A range of positions.
struct IndexedRange {
    TextRange range;
    /// None for the not-found location.
    static std::optional<IndexedRange> rangeWithNSRange(TextRange range);
    IndexedPosition start() const { return {int32_t(range.location)}; }
    IndexedPosition end() const { return {int32_t(range.location + range.length)}; }
    bool isEmpty() const { return range.length == 0; }
    /// "TextRange: {3, 4}".
    std::string description() const;
};

/// Directions of the text system: storage forward and backward, and the four of the layout.
enum class TextDirection { kForward = 0, kBackward = 1, kRight = 2, kLeft = 3, kUp = 4, kDown = 5 };

/// The engine's reads the text cache and the text styling make; tests count or fail them.
struct TextInputReads {
    decltype(&pgw_file_get_predictive_text) getPredictiveText = &pgw_file_get_predictive_text;
    decltype(&pgw_file_get_character_count) getCharacterCount = &pgw_file_get_character_count;
    decltype(&pgw_file_get_font_name) getFontName = &pgw_file_get_font_name;
};

/// The font the text styling answers: a family found through the platform's font
/// configuration (empty: the system font), its size in points and style.
struct TextInputFont {
    std::string family;
    /// The name the document gives the font (empty when none was read).
    std::u16string documentName;
    uint32_t points = 16;
    bool bold = false;
    bool italic = false;
    bool operator==(const TextInputFont&) const = default;
};

/// Keys as the keyboard gives them.
enum class TextInputKey {
    kBackspace,
    kDelete,
    kReturn,
    kTab,
    kBacktab,
    kLeft,
    kRight,
    kUp,
    kDown,
    kHome,
    kEnd,
};

/// How a caret key moves: `extend` keeps the anchor and moves the selection's other end
/// (Shift); `largerUnit` moves by word sideways, by paragraph up and down, and to the document's
/// start or end on Home and End (Ctrl).
struct TextInputMove {
    bool extend = false;
    bool largerUnit = false;
};

/// The input method's side as the bridge tells it of changes: the toolkit form forwards to
/// QInputMethod (update, reset); tests record.
class ITextInputObserver {
public:
    virtual ~ITextInputObserver() = default;
    /// The selection or the text changed (the will/did pair of the text system).
    virtual void selectionDidChange() {}
    virtual void textDidChange() {}
    /// The text changed by other means while text was marked: the composition is dropped.
    virtual void resetInputMethod() {}
};

class TextInputBridge {
public:
    TextInputBridge();
    ~TextInputBridge();
    TextInputBridge(const TextInputBridge&) = delete;
    TextInputBridge& operator=(const TextInputBridge&) = delete;

    // Set-up (the screen's). The file object is shared; the layout is not owned.
    void setFile(std::shared_ptr<PagewellFile> file);
    const std::shared_ptr<PagewellFile>& file() const { return m_file; }
    void setActivePagination(pgw_pagination* pagination);
    pgw_pagination* activePagination() const { return m_pagination; }
    /// Device pixels per point of the layouts (points in, engine pixels out).
    void setScreenScale(double scale) { m_scale = scale > 0 ? scale : 1.0; }
    double screenScale() const { return m_scale; }
    /// Maps the document's fonts to installed ones; not owned, one reference added.
    void setFontManager(DFontManagerQuartz* manager);
    /// Show-selection requests are posted on `center` 0.1 s after the last edit, on
    /// `scheduler`; either null: none are posted.
    void setNotifications(IScheduler* scheduler, NotificationCenter* center);
    void setObserver(ITextInputObserver* observer) { m_observer = observer; }
    void setReads(const TextInputReads& reads) { m_reads = reads; }
    /// The screen's count of engine edits (every update report, from any thread, under the
    /// file lock); a count that moved without the bridge empties the cache before a read.
    /// Null: only textChangedOutside() and invalidateTextCache() do.
    void setEditCounter(const std::atomic<uint64_t>* edits);
    /// A failed edit's code (the screen's error report, which shows nothing); empty: ignored.
    std::function<void(ResultCode)> handleError;

    // Key input and marked text.
    /// Types `text`: runs between line feeds and tabs go through the engine's typing, each
    /// line feed is a new paragraph and each tab a smart tab, all in order; marked text is
    /// replaced by the first run and the marked state ends.
    void insertText(const std::u16string& text);
    void deleteBackward();
    void setMarkedText(const std::u16string& text);
    void unmarkText();
    void replaceRange(TextRange range, const std::u16string& text);
    /// Arrows, Home, End, Delete, Return, Tab, Shift+Tab (Backspace is deleteBackward); `move`
    /// applies to the arrows, Home and End only.
    void pressKey(TextInputKey key, TextInputMove move = {});
    TextRange markedNSRange() const { return m_marked; }
    std::optional<IndexedRange> markedTextRange() const;

    // The selection.
    TextRange selectedTextRange();
    void setSelectedTextRange(TextRange range);

    // The text cache.
    /// The text of `range` (paragraph marks and other controls read as spaces).
    std::u16string textInRange(TextRange range);
    /// Forgets the cached text.
    void invalidateTextCache();
    /// Something other than the bridge changed the document (cut, paste, undo, redo, replace,
    /// formatting): the cache goes and marked text ends, the input method told to reset.
    void textChangedOutside();
    TextRange cachedTextRange() const { return m_cachedRange; }

    // Positions and ranges.
    IndexedPosition beginningOfDocument() const { return {0}; }
    IndexedPosition endOfDocument();
    std::optional<IndexedPosition> positionFromPosition(IndexedPosition p, int32_t offset);
    std::optional<IndexedPosition> positionFromPosition(IndexedPosition p, TextDirection direction,
                                                        int32_t offset);
    IndexedPosition positionWithinRange(IndexedRange range, TextDirection direction) const;
    IndexedRange characterRangeByExtendingPosition(IndexedPosition p, TextDirection direction);

    // Geometry, in points of the tile container.
    /// The caret's rectangle at `p`; without an engine rectangle the last one answered.
    RectF caretRectForPosition(IndexedPosition p);
    RectF firstRectForRange(TextRange range);
    IndexedPosition closestPositionToPoint(double x, double y);
    IndexedPosition closestPositionToPoint(double x, double y, IndexedRange within);

    // Styling.
    TextInputFont textStylingAtPosition(IndexedPosition p);

    /// Line boundaries in a layout direction, through the engine (the tokenizer's part).
    std::optional<IndexedPosition> lineBoundaryFrom(IndexedPosition p, TextDirection direction);
    /// Paragraph boundaries through the engine's move by paragraph: forward, the start of the
    /// next paragraph (the end of the text from the last one); backward, the start of the
    /// paragraph holding `p`, or of the one before when `p` starts its own. The cached text
    /// cannot answer: it reads paragraph marks as spaces.
    std::optional<IndexedPosition> paragraphBoundaryFrom(IndexedPosition p, bool forward);
    bool isPositionWithinTextUnit(IndexedPosition p);

private:
    friend class TextInputBridgeTestAccess;
    void didReplaceTextInRange(TextRange range, const std::u16string* text);
    void showSelection(bool bottomBias);
    /// One engine move of the caret from `p`, the selection restored afterwards.
    std::optional<IndexedPosition> probeMove(IndexedPosition p, pgw_move_direction_type direction,
                                             int32_t count, bool lineEnd,
                                             pgw_navigation_flags flags = pgw_navigation_flags(0));
    void report(ResultCode rc);
    /// Ends the engine's pending text of a composition that an outside edit cut short.
    void EndStaleComposition(pgw_file* engine);

    std::shared_ptr<PagewellFile> m_file;
    pgw_pagination* m_pagination = nullptr;
    double m_scale = 1.0;
    DFontManagerQuartz* m_fonts = nullptr;
    IScheduler* m_scheduler = nullptr;
    NotificationCenter* m_center = nullptr;
    uint64_t m_showTask = 0;
    ITextInputObserver* m_observer = nullptr;
    TextInputReads m_reads;
    TextRange m_marked;
    std::u16string m_cache;
    TextRange m_cachedRange;
    RectF m_lastCaret;
    /// The engine's edit count when the bridge last knew the text (edits by others since then
    /// empty the cache before it answers).
    const std::atomic<uint64_t>* m_edits = nullptr;
    uint64_t m_knownEdits = 0;
    bool m_editing = false;
    bool m_staleComposition = false;
};
