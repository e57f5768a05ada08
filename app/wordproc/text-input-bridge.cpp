/*
 * Turns what an input method or keyboard sends into edits of the engine's document, and answers
 * its questions about text, selection, geometry and styling. The edits share one shape: lock the
 * file, mark the edit as the bridge's own, end any composition left over from an outside change,
 * call the engine, then with the lock released patch or empty the text cache and tell the
 * observer. Two pieces of state must stay in step with the document: the marked range, which names
 * the composition's characters, and the cache, a copy of the text from one start position on.
 * Changes made elsewhere are noticed through textChangedOutside() or through the shared edit
 * counter.
 */
#include "app/wordproc/text-input-bridge.h"

#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "app/wordproc/pagewell-file.h"
#include "core/vstring.h"
#include "graphics/font-manager-quartz.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace text_input_bridge {

/// A refill reads this many characters past the asked start (or the asked length when longer),
/// in steps of at most kReadStep through a buffer of that size.
constexpr uint32_t kCacheFill = 1024;
constexpr int32_t kReadStep = 256;
// Only the space reserved when the bridge is built, not a limit: a longer request makes the string
// grow.
constexpr size_t kCacheCapacity = 2048;
/// Show-selection requests wait this long; a newer one replaces a pending one.
constexpr int64_t kShowSelectionDelayMs = 100;
/// The text styling's default (Helvetica at 16 points) and the label size it starts from.
constexpr uint32_t kDefaultFontPoints = 16;
constexpr uint32_t kLabelFontPoints = 17;
// Applied in device pixels, before the view scale is divided out, so the largest size in points
// shrinks as the scale grows.
constexpr double kMaxFontPixels = 72.0;
/// A font name buffer of 256 units, terminator included.
constexpr int32_t kFontNameCapacity = 256;

// What textStylingAtPosition() answers without a file, for a position outside the selection, or
// when the format or the font's name can't be read.
TextInputFont DefaultFont() {
    return {"Helvetica", u"", kDefaultFontPoints, false, false};
}

/// One piece of a typed text: a run of ordinary characters, or one control.
struct Piece {
    enum Kind { kRun, kReturn, kTab } kind = kRun;
    // Filled for kRun only; the two controls leave it empty.
    std::u16string run;
};

/// Splits at line feeds, carriage returns (a CR LF pair is one return), paragraph separators
/// and tabs, keeping the order.
std::vector<Piece> SplitTyped(const std::u16string& text) {
    // For example "a\r\n\tb" becomes the run "a", one return, one tab and the run "b". Two line
    // feeds in a row give two returns with no empty run between them.
    std::vector<Piece> out;
    std::u16string run;
    auto flush = [&] {
        if (!run.empty())
            out.push_back({Piece::kRun, std::move(run)});
        // A moved-from string has no guaranteed content, so it is emptied before the next run is
        // collected.
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n' || c == u'\r' || c == u'\u2029') {
            flush();
            // Steps over the LF of a pair, which would otherwise give a second return.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out.push_back({Piece::kReturn, {}});
        } else if (c == u'\t') {
            flush();
            out.push_back({Piece::kTab, {}});
        } else if (c != 0) {
            // NUL characters are dropped: insertText() hands a run to pgw_file_enter_text()
            // without a length, so a NUL inside it would cut the run short.
            run.push_back(c);
        }
    }
    flush();
    return out;
}

// Engine rectangles are in device pixels; dividing by the view scale gives points. At scale 2, a
// rectangle 40 wide becomes 20. The scale must not be zero.
RectF ToPoints(const ost_rect& r, double scale) {
    return {double(r.x) / scale, double(r.y) / scale, double(r.width) / scale,
            double(r.height) / scale};
}

} // namespace text_input_bridge

using namespace text_input_bridge;

std::string IndexedPosition::description() const {
    return "TextPosition: " + std::to_string(index);
}

// kNotFound is the "no range" value and becomes nullopt. An empty range at a real location is
// kept, since it still names a place.
std::optional<IndexedRange> IndexedRange::rangeWithNSRange(TextRange range) {
    if (range.location == TextRange::kNotFound)
        return std::nullopt;
    return IndexedRange{range};
}

std::string IndexedRange::description() const {
    return "TextRange: {" + std::to_string(range.location) + ", " + std::to_string(range.length) +
           "}";
}

TextInputBridge::TextInputBridge() {
    m_cache.reserve(kCacheCapacity);
}

// The pending show-selection task captures this bridge, so it has to be cancelled before the
// members go. The font manager reference taken in setFontManager() is given back here.
TextInputBridge::~TextInputBridge() {
    if (m_scheduler != nullptr && m_showTask != 0)
        m_scheduler->Cancel(m_showTask);
    if (m_fonts != nullptr)
        (void)m_fonts->ReleaseFontManager();
}

// The marked range and the cached text are positions in the previous file and mean nothing in the
// new one, so both are dropped.
void TextInputBridge::setFile(std::shared_ptr<PagewellFile> file) {
    m_file = std::move(file);
    m_marked = {};
    invalidateTextCache();
}

// Kept as a plain pointer that the bridge neither references nor releases. With null, arrow keys
// report kErrMissingObject, rectangle queries return the last caret, and probes find no position.
void TextInputBridge::setActivePagination(pgw_pagination* pagination) {
    m_pagination = pagination;
}

// Holds one reference on the current manager. The early return matters: setting the same manager
// again would release it first, and if that were the last reference it would be gone before it was
// taken again.
void TextInputBridge::setFontManager(DFontManagerQuartz* manager) {
    if (manager == m_fonts)
        return;
    if (m_fonts != nullptr)
        (void)m_fonts->ReleaseFontManager();
    m_fonts = manager;
    if (m_fonts != nullptr)
        (void)m_fonts->AddRefFontManager();
}

// The task number belongs to the old scheduler, so a pending request is cancelled there before the
// pointer changes.
void TextInputBridge::setNotifications(IScheduler* scheduler, NotificationCenter* center) {
    if (m_scheduler != nullptr && m_showTask != 0)
        m_scheduler->Cancel(m_showTask);
    m_showTask = 0;
    m_scheduler = scheduler;
    m_center = center;
}

// The count at this moment is taken as known, so only later edits make the cache stale. With null,
// staleness is learned only from explicit calls to the invalidating methods.
void TextInputBridge::setEditCounter(const std::atomic<uint64_t>* edits) {
    m_edits = edits;
    m_knownEdits = edits != nullptr ? edits->load() : 0;
}

// Ends the engine's pending text that textChangedOutside() had to leave behind. The caller holds
// the file's lock and an OwnEdit, and calls this before its own edit so that the old composition
// doesn't mix with the new text. The flag is cleared first, so the commit is tried once whatever
// its result.
void TextInputBridge::EndStaleComposition(pgw_file* engine) {
    if (!m_staleComposition)
        return;
    m_staleComposition = false;
    (void)pgw_file_commit_predictive_text(engine);
}

// Accepts success too and then does nothing, so callers may pass a result on unchecked, as
// unmarkText() does.
void TextInputBridge::report(ResultCode rc) {
    if (rc != kResultOk && handleError)
        handleError(rc);
}

namespace text_input_bridge {

/// Marks the bridge's own edits for as long as it lives: the engine's update reports during
/// them are the bridge's, and the edit count they leave is the one the bridge knows.
class OwnEdit {
public:
    // Remembers the flag's former value, so that an edit nested in another doesn't end the outer
    // one's mark. Callers declare this after the lock guard.
    OwnEdit(bool& editing, const std::atomic<uint64_t>* edits, uint64_t& known)
        : m_editing(editing), m_edits(edits), m_known(known), m_was(editing) {
        m_editing = true;
    }
    // Being declared after the lock guard, it is destroyed before it: the new count is read while
    // the file is still locked, so an edit by the next holder of the lock is not taken for the
    // bridge's own.
    ~OwnEdit() {
        m_editing = m_was;
        if (m_edits != nullptr)
            m_known = m_edits->load();
    }
    // A copy would restore the flag and the count a second time, perhaps in the middle of a later
    // edit.
    OwnEdit(const OwnEdit&) = delete;
    OwnEdit& operator=(const OwnEdit&) = delete;

private:
    bool& m_editing;
    const std::atomic<uint64_t>* m_edits;
    uint64_t& m_known;
    bool m_was;
};

} // namespace text_input_bridge

// Key input and marked text.

void TextInputBridge::insertText(const std::u16string& text) {
    if (m_file == nullptr)
        return;
    // Types text as if from the keyboard, replacing the marked text or else the selection. With
    // "xy" marked, typing "ab\ncd" puts "ab" in place of "xy", then enters a return and the run
    // "cd".
    const std::vector<Piece> pieces = SplitTyped(text);
    // Both ranges are kept as they were before the edit, because the cache is patched in those
    // coordinates afterwards. selectedTextRange() takes the file's lock itself, so it is called
    // before the lock below.
    const TextRange selection = selectedTextRange();
    const TextRange marked = m_marked;
    ResultCode rc = kResultOk;
    // True for empty text or one run, the cases whose effect on the cache can be worked out. "abc"
    // is plain; "\n" and "a\n" are not.
    bool plain = pieces.size() <= 1 && (pieces.empty() || pieces[0].kind == Piece::kRun);
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        OwnEdit own(m_editing, m_edits, m_knownEdits);
        pgw_file* engine = m_file->file();
        EndStaleComposition(engine);
        // Index of the first piece still to be typed; it becomes 1 when the leading run has
        // already taken the marked text's place.
        size_t next = 0;
        if (!marked.none()) {
            // The marked text always ends here: replaced by the first run, or taken away
            // before a leading control.
            m_marked = {};
            // Selecting the marked text makes the next call act on exactly that range, wherever
            // the caret has gone meanwhile.
            rc = pgw_file_set_selection(engine, kPgwViewMain, marked.location, marked.end());
            if (rc == kResultOk && !pieces.empty() && pieces[0].kind == Piece::kRun) {
                const std::u16string& run = pieces[0].run;
                rc = pgw_file_set_predictive_text(
                    engine, reinterpret_cast<const uint16_t*>(run.c_str()), int32_t(run.size()));
                next = 1;
            } else if (rc == kResultOk && marked.length > 0) {
                // One backspace removes the whole selected range. With a marked length of 0 it
                // would take the character before the composition instead, hence the length test.
                rc = pgw_file_enter_control_character(engine, kPgwControlBackspace, false);
            }
            // Committed also after a failure, so the engine keeps no pending text either.
            const ResultCode committed = pgw_file_commit_predictive_text(engine);
            // The first failure is the one reported; the commit's result counts only when what
            // came before it succeeded.
            if (rc == kResultOk)
                rc = committed;
        }
        // Stops at the first failure. Pieces already entered stay in the document, which is why
        // the failure path empties the cache rather than patching it.
        for (size_t i = next; rc == kResultOk && i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            switch (piece.kind) {
            case Piece::kRun:
                rc = pgw_file_enter_text(engine,
                                         reinterpret_cast<const uint16_t*>(piece.run.c_str()));
                break;
            case Piece::kReturn:
                rc = pgw_file_enter_control_character(engine, kPgwControlReturn, false);
                break;
            case Piece::kTab:
                rc = pgw_file_enter_control_character(engine, kPgwControlSmartTab, false);
                break;
            }
        }
    }
    // From here on the lock is released and the own-edit mark is gone, so an error handler or
    // observer can call back into the bridge and take the lock anew.
    if (rc != kResultOk) {
        report(rc);
        invalidateTextCache();
    } else {
        showSelection(true);
    }
    // A single run replaced a known range with exactly its characters; anything with controls
    // (a smart tab may indent rather than insert) is read again.
    if (rc == kResultOk && plain && !pieces.empty())
        didReplaceTextInRange(marked.none() ? selection : marked, &pieces[0].run);
    else if (rc == kResultOk && pieces.empty() && !marked.none())
        didReplaceTextInRange(marked, nullptr);
    else
        invalidateTextCache();
    // Told after a failure as well, since part of the text may have been entered by then.
    if (m_observer != nullptr) {
        m_observer->textDidChange();
        m_observer->selectionDidChange();
    }
}

// With a composition, the whole marked text goes; otherwise the engine's backspace deletes the
// selection or what stands before the caret.
void TextInputBridge::deleteBackward() {
    if (m_file == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        OwnEdit own(m_editing, m_edits, m_knownEdits);
        pgw_file* engine = m_file->file();
        EndStaleComposition(engine);
        if (!m_marked.none()) {
            const TextRange marked = m_marked;
            // Cleared before the engine calls, so the composition counts as over even if one of
            // them fails.
            m_marked = {};
            rc = pgw_file_set_selection(engine, kPgwViewMain, marked.location, marked.end());
            // An empty marked range deletes nothing: the character before it is not the
            // composition's.
            if (rc == kResultOk && marked.length > 0)
                rc = pgw_file_enter_control_character(engine, kPgwControlBackspace, false);
            const ResultCode committed = pgw_file_commit_predictive_text(engine);
            if (rc == kResultOk)
                rc = committed;
        } else {
            rc = pgw_file_enter_control_character(engine, kPgwControlBackspace, false);
        }
    }
    if (rc != kResultOk)
        report(rc);
    else
        showSelection(true);
    // The bridge isn't told how much a backspace removed, so the cache can't be patched and is
    // read again on the next request.
    invalidateTextCache();
    if (m_observer != nullptr) {
        m_observer->textDidChange();
        m_observer->selectionDidChange();
    }
}

// Shows text as a composition that is not yet committed; each call replaces the one before. With
// the caret at 10, "ni" replaces {10, 0} and marks {10, 2}; a following one-character text
// replaces {10, 2} and marks {10, 1}. insertText(), deleteBackward() or unmarkText() ends it.
void TextInputBridge::setMarkedText(const std::u16string& text) {
    if (m_file == nullptr)
        return;
    // A local copy, because m_marked gets its new length before the cache is patched with the old
    // range.
    TextRange range = m_marked;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        OwnEdit own(m_editing, m_edits, m_knownEdits);
        pgw_file* engine = m_file->file();
        EndStaleComposition(engine);
        uint32_t cs = 0, ce = 0;
        rc = pgw_file_get_selection(engine, nullptr, &cs, &ce, nullptr);
        // No composition yet: it starts by replacing the selection, whose ends the engine may give
        // in either order.
        if (rc == kResultOk && range.none()) {
            const uint32_t lo = std::min(cs, ce), hi = std::max(cs, ce);
            range = {lo, hi - lo};
        }
        // The engine's selection is the range to replace unless it has moved away from it.
        if (rc == kResultOk &&
            !(std::min(cs, ce) == range.location && std::max(cs, ce) == range.end()))
            rc = pgw_file_set_predictive_selection(engine, kPgwViewMain, range.location,
                                                   range.end());
        if (rc == kResultOk)
            rc = pgw_file_set_predictive_text(
                engine, reinterpret_cast<const uint16_t*>(text.c_str()), int32_t(text.size()));
        // Changed only on success, so after a failure the earlier marked range still stands.
        if (rc == kResultOk)
            m_marked = {range.location, uint32_t(text.size())};
    }
    if (rc != kResultOk) {
        report(rc);
        invalidateTextCache();
    } else {
        showSelection(true);
        didReplaceTextInRange(range, &text);
    }
    if (m_observer != nullptr) {
        m_observer->textDidChange();
        m_observer->selectionDidChange();
    }
}

// Keeps the marked characters in the document and commits them. The text itself stays the same, so
// the cache is left alone and the observer hears only of the selection.
void TextInputBridge::unmarkText() {
    if (m_file == nullptr)
        return;
    m_marked = {};
    ResultCode rc = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        OwnEdit own(m_editing, m_edits, m_knownEdits);
        // The commit below also ends a composition left over from an outside change, so no second
        // commit is owed.
        m_staleComposition = false;
        rc = pgw_file_commit_predictive_text(m_file->file());
    }
    report(rc);
    if (m_observer != nullptr)
        m_observer->selectionDidChange();
}

// Puts text in place of any given range, whether or not it is selected: the range becomes the
// predictive selection, the text is set over it as predictive text and committed at once, so
// nothing stays marked.
void TextInputBridge::replaceRange(TextRange range, const std::u16string& text) {
    if (m_file == nullptr || range.none())
        return;
    // A composition ends first: once the replacement shifts the text, its range would name
    // other characters.
    if (!m_marked.none())
        unmarkText();
    ResultCode rc = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        OwnEdit own(m_editing, m_edits, m_knownEdits);
        pgw_file* engine = m_file->file();
        EndStaleComposition(engine);
        rc = pgw_file_set_predictive_selection(engine, kPgwViewMain, range.location, range.end());
        if (rc == kResultOk)
            rc = pgw_file_set_predictive_text(
                engine, reinterpret_cast<const uint16_t*>(text.c_str()), int32_t(text.size()));
        if (rc == kResultOk)
            rc = pgw_file_commit_predictive_text(engine);
    }
    // The cache is patched with the range as it was before the edit, together with the new text.
    if (rc == kResultOk)
        didReplaceTextInRange(range, &text);
    else
        invalidateTextCache();
    if (m_observer != nullptr) {
        m_observer->textDidChange();
        m_observer->selectionDidChange();
    }
}

void TextInputBridge::pressKey(TextInputKey key, TextInputMove how) {
    if (m_file == nullptr)
        return;
    // These three return before the composition is ended below: their methods deal with marked
    // text themselves and replace or delete it, while the other keys keep it as typed.
    switch (key) {
    case TextInputKey::kBackspace:
        deleteBackward();
        return;
    case TextInputKey::kReturn:
        insertText(u"\n");
        return;
    case TextInputKey::kTab:
        insertText(u"\t");
        return;
    default:
        break;
    }
    // A key ends a composition first: what was marked stays, as typed.
    if (!m_marked.none())
        unmarkText();
    ResultCode rc = kResultOk;
    // Set for keys that change text; the others only move the caret, so the cache and
    // textDidChange() can be left out for them.
    bool edited = false;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        OwnEdit own(m_editing, m_edits, m_knownEdits);
        pgw_file* engine = m_file->file();
        EndStaleComposition(engine);
        // The engine's navigation bits: 1 the larger unit, 2 extend the selection.
        const auto flags = pgw_navigation_flags((how.largerUnit ? 1 : 0) | (how.extend ? 2 : 0));
        // Moves go through the layout, as lines and their ends exist only there. Without one, the
        // key fails with an error rather than doing nothing silently.
        auto move = [&](pgw_move_direction_type d) {
            return m_pagination == nullptr
                       ? kErrMissingObject
                       : pgw_pagination_move_insertion_point(m_pagination, d, flags);
        };
        switch (key) {
        case TextInputKey::kDelete:
            rc = pgw_file_enter_control_character(engine, kPgwControlForwardDelete, false);
            edited = true;
            break;
        case TextInputKey::kBacktab:
            // The same control as the tab key; the last argument, true here and false for a plain
            // tab, selects the backward form.
            rc = pgw_file_enter_control_character(engine, kPgwControlSmartTab, true);
            edited = true;
            break;
        case TextInputKey::kLeft:
            rc = move(kPgwMoveLeft);
            break;
        case TextInputKey::kRight:
            rc = move(kPgwMoveRight);
            break;
        case TextInputKey::kUp:
            rc = move(kPgwMoveUp);
            break;
        case TextInputKey::kDown:
            rc = move(kPgwMoveDown);
            break;
        case TextInputKey::kHome:
            rc = move(kPgwMoveHome);
            break;
        case TextInputKey::kEnd:
            rc = move(kPgwMoveEnd);
            break;
        default:
            break;
        }
    }
    // The bottom bias follows the direction of travel: off for left, up and home, on for the
    // remaining keys.
    if (rc != kResultOk)
        report(rc);
    else
        showSelection(key != TextInputKey::kLeft && key != TextInputKey::kUp &&
                      key != TextInputKey::kHome);
    if (edited)
        invalidateTextCache();
    if (m_observer != nullptr) {
        if (edited)
            m_observer->textDidChange();
        m_observer->selectionDidChange();
    }
}

// The bridge's own record, read without the engine or the lock; nullopt when nothing is marked.
std::optional<IndexedRange> TextInputBridge::markedTextRange() const {
    return IndexedRange::rangeWithNSRange(m_marked);
}

// The selection.

TextRange TextInputBridge::selectedTextRange() {
    // Without a file, or when the engine can't tell, the answer is {0, 0}, the same as a caret at
    // the start of the document.
    if (m_file == nullptr)
        return {0, 0};
    std::lock_guard<PagewellFile> hold(*m_file);
    uint32_t s = 0, e = 0;
    if (pgw_file_get_selection(m_file->file(), nullptr, &s, &e, nullptr) != kResultOk)
        return {0, 0};
    // The engine may report the ends in either order (a selection made backwards).
    return {std::min(s, e), std::max(s, e) - std::min(s, e)};
}

// Failure is reported and ends the call: the view doesn't scroll and the observer isn't told.
void TextInputBridge::setSelectedTextRange(TextRange range) {
    if (m_file == nullptr || range.none())
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        OwnEdit own(m_editing, m_edits, m_knownEdits);
        rc = pgw_file_set_selection(m_file->file(), kPgwViewMain, range.location, range.end());
        // All the outputs are null, so only the result code matters: a selection that can't be
        // read back counts as a failure.
        if (rc == kResultOk)
            rc = pgw_file_get_selection(m_file->file(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != kResultOk) {
        report(rc);
        return;
    }
    // A selection ending at 0 is at the very top of the document, so no bottom bias is asked for.
    showSelection(range.end() != 0);
    if (m_observer != nullptr)
        m_observer->selectionDidChange();
}

// The text cache.

namespace text_input_bridge {

// The sums are made in 64 bits so that a location near the top of the 32-bit range can't wrap. An
// empty range at the cache's end is covered: with {10, 5} cached, {15, 0} passes, which lets text
// typed there be appended to the cache.
bool Covers(TextRange cache, TextRange r) {
    if (cache.none())
        return false;
    return cache.location <= r.location &&
           uint64_t(r.location) + r.length <= uint64_t(cache.location) + cache.length;
}

} // namespace text_input_bridge

// Answers from the cache when it covers the range, else refills it from the range's start. The
// result may be shorter than asked, or empty, where the document ends or a read fails.
std::u16string TextInputBridge::textInRange(TextRange range) {
    if (range.none())
        return {};
    // Edits made by others since the cache was filled make it stale.
    if (m_edits != nullptr && !m_editing && m_edits->load() != m_knownEdits) {
        invalidateTextCache();
        // Without taking over the new count, each later call would empty the cache again.
        m_knownEdits = m_edits->load();
    }
    if (!Covers(m_cachedRange, range)) {
        invalidateTextCache();
        if (m_file == nullptr)
            return {};
        std::lock_guard<PagewellFile> hold(*m_file);
        pgw_file* engine = m_file->file();
        uint32_t first = 0, end = 0;
        uint32_t n = 0;
        // If the count can't be read, n stays 0 and only the asked length is tried.
        if (m_reads.getCharacterCount(engine, kPgwViewMain, &first, &end) == kResultOk) {
            // The last position is the one before the end (the final paragraph mark).
            const uint32_t last = end > 0 ? end - 1 : 0;
            n = last - range.location; // unsigned: a start past the end asks for little
        }
        // With 5000 as the last position, {4900, 20} gives n = 100, and {0, 50} gives 5000, cut to
        // 1024 and read in four steps. A start past the last position wraps to a huge number,
        // which this cap also brings down to 1024; the loop then ends as soon as the engine gives
        // nothing.
        n = std::min(n, kCacheFill);
        // A request longer than the fill is still read in full.
        n = std::max(n, range.length);
        std::array<uint16_t, kReadStep> buffer{};
        uint32_t read = 0;
        while (read < n) {
            const int32_t ask = int32_t(std::min<uint32_t>(n - read, uint32_t(kReadStep)));
            int32_t got = kReadStep;
            if (m_reads.getPredictiveText(engine, kPgwViewMain, range.location + read, ask,
                                          buffer.data(), &got) != kResultOk)
                break;
            // The engine reports what it read, which may exceed the buffer; only what fits
            // and was asked for is taken.
            got = std::clamp(got, 0, ask);
            // An empty read makes no progress, so going on would loop forever.
            if (got == 0)
                break;
            m_cache.append(reinterpret_cast<const char16_t*>(buffer.data()), size_t(got));
            read += uint32_t(got);
        }
        // Records what was read, not what was asked for, so the range's length equals the cache's
        // size. didReplaceTextInRange() relies on that.
        m_cachedRange = {range.location, read};
    }
    if (m_cachedRange == range)
        return m_cache;
    // Can't go below zero: the cache covers the range or was just filled from its start.
    const size_t from = range.location - m_cachedRange.location;
    if (from >= m_cache.size())
        return {};
    // Cut to what is cached, as a refill may have stopped before the end of the range.
    return m_cache.substr(from, std::min<size_t>(range.length, m_cache.size() - from));
}

// Leaves the known edit count alone; the next textInRange() refills from the document.
void TextInputBridge::invalidateTextCache() {
    m_cache.clear();
    m_cachedRange = {};
}

// The engine reports the bridge's own edits too. Those are ignored here, as the method making the
// edit looks after the cache and the marked range itself.
void TextInputBridge::textChangedOutside() {
    if (m_editing)
        return;
    invalidateTextCache();
    if (m_edits != nullptr)
        m_knownEdits = m_edits->load();
    if (!m_marked.none()) {
        // The composition's range no longer names what the input method typed. This may run
        // inside the engine's report of the other edit, so the engine's pending text is ended
        // by the bridge's next call rather than from here.
        m_marked = {};
        m_staleComposition = true;
        if (m_observer != nullptr)
            m_observer->resetInputMethod();
    }
    if (m_observer != nullptr) {
        m_observer->textDidChange();
        m_observer->selectionDidChange();
    }
}

// Applies an edit the engine has already made to the cached copy, with the range in positions from
// before the edit; null text means a deletion. With {0, 10} cached, putting three characters in
// place of {5, 0} gives {0, 13}.
void TextInputBridge::didReplaceTextInRange(TextRange range, const std::u16string* text) {
    // An edit that is not wholly inside the cache may have shifted it, so the cache is dropped
    // rather than corrected.
    if (!Covers(m_cachedRange, range)) {
        invalidateTextCache();
        return;
    }
    const size_t length = text != nullptr ? text->size() : 0;
    const size_t from = range.location - m_cachedRange.location;
    if (from > m_cache.size()) {
        invalidateTextCache();
        return;
    }
    const size_t count = std::min<size_t>(range.length, m_cache.size() - from);
    m_cache.replace(from, count, text != nullptr ? *text : std::u16string());
    // Deleting {4, 3} from a cache of 10 gives 10 + 0 - 3 = 7. The sum runs from left to right,
    // and the covered range is no longer than the cache, so it doesn't go below zero.
    m_cachedRange.length = uint32_t(m_cachedRange.length + length - range.length);
    // Last check of the rule that length and contents agree; if they don't, the text is read
    // again.
    if (m_cachedRange.length != m_cache.size())
        invalidateTextCache();
}

// Asks the screen, by notification, to scroll to the selection. Quick typing restarts the delay
// with each key, so one request goes out after the last. Does nothing until both the scheduler and
// the center are set.
void TextInputBridge::showSelection(bool bottomBias) {
    if (m_scheduler == nullptr || m_center == nullptr)
        return;
    if (m_showTask != 0)
        m_scheduler->Cancel(m_showTask);
    NotificationCenter* center = m_center;
    m_showTask = m_scheduler->After(kShowSelectionDelayMs, [this, center, bottomBias] {
        // Cleared before posting: the task has run and must not be cancelled later, and if a
        // listener causes a new request, its number must not be overwritten.
        m_showTask = 0;
        center->Post(kPagewellShowSelectionRequestNotification, nullptr,
                     {{kPagewellShowSelectionBottomBiasKey, PropertyValue(bottomBias)},
                      {kPagewellShowSelectionAnimatedKey, PropertyValue(false)}});
    });
}

// Positions and ranges.

IndexedPosition TextInputBridge::endOfDocument() {
    // The engine's end is one past the final paragraph mark, so the last position is end - 1: with
    // an end of 1 it is 0. A failure or an end of 0 also gives 0.
    if (m_file == nullptr)
        return {0};
    std::lock_guard<PagewellFile> hold(*m_file);
    uint32_t first = 0, end = 0;
    if (m_reads.getCharacterCount(m_file->file(), kPgwViewMain, &first, &end) != kResultOk ||
        end == 0)
        return {0};
    return {int32_t(end - 1)};
}

std::optional<IndexedPosition> TextInputBridge::positionFromPosition(IndexedPosition p,
                                                                     int32_t offset) {
    if (m_file == nullptr)
        return std::nullopt;
    uint32_t first = 0, end = 0;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        if (m_reads.getCharacterCount(m_file->file(), kPgwViewMain, &first, &end) != kResultOk)
            return std::nullopt;
    }
    // Added in 64 bits so a large offset can't overflow. Valid positions run from first up to but
    // not including end: with end 10, position 9 plus 1 gives nullopt.
    const int64_t target = int64_t(p.index) + offset;
    if (target < int64_t(first) || target >= int64_t(end))
        return std::nullopt;
    return IndexedPosition{int32_t(target)};
}

std::optional<IndexedPosition>
TextInputBridge::positionFromPosition(IndexedPosition p, TextDirection direction, int32_t offset) {
    // Here the offset counts caret moves through the layout, so a step up or down is a line, not a
    // character.
    pgw_move_direction_type d;
    switch (direction) {
    case TextDirection::kRight:
        d = kPgwMoveRight;
        break;
    case TextDirection::kLeft:
        d = kPgwMoveLeft;
        break;
    case TextDirection::kUp:
        d = kPgwMoveUp;
        break;
    case TextDirection::kDown:
        d = kPgwMoveDown;
        break;
    default:
        return std::nullopt;
    }
    return probeMove(p, d, offset, false);
}

// Finds where a caret move would lead by making it: saves the selection, puts the caret at p,
// moves count times, reads the result and restores the selection. The lock is held throughout, so
// no other holder sees the caret in between. Returns nullopt on failure or when the result is p
// itself.
std::optional<IndexedPosition> TextInputBridge::probeMove(IndexedPosition p,
                                                          pgw_move_direction_type direction,
                                                          int32_t count, bool lineEnd,
                                                          pgw_navigation_flags flags) {
    if (m_file == nullptr || m_pagination == nullptr || p.index < 0)
        return std::nullopt;
    std::lock_guard<PagewellFile> hold(*m_file);
    // The probe's selection changes may be reported by the engine; the mark keeps
    // textChangedOutside() from treating them as someone else's edit and ending the composition.
    OwnEdit own(m_editing, m_edits, m_knownEdits);
    pgw_file* engine = m_file->file();
    uint32_t savedStart = 0, savedEnd = 0;
    const bool saved =
        pgw_file_get_selection(engine, nullptr, &savedStart, &savedEnd, nullptr) == kResultOk;
    ResultCode rc = kResultOk;
    if (saved)
        rc = pgw_file_set_selection(engine, kPgwViewMain, uint32_t(p.index), uint32_t(p.index));
    for (int32_t i = 0; rc == kResultOk && i < count; ++i)
        rc = pgw_pagination_move_insertion_point(m_pagination, direction, flags);
    uint32_t start = 0;
    if (rc == kResultOk)
        rc = pgw_file_get_selection(engine, nullptr, &start, nullptr, nullptr);
    // Put back also when a move failed, before the result is looked at.
    if (saved)
        (void)pgw_file_set_selection(engine, kPgwViewMain, savedStart, savedEnd);
    if (rc != kResultOk)
        return std::nullopt;
    int64_t index = start;
    // For a line's end the position one before the caret is returned: a caret at 20 gives 19. If p
    // is already 19, that counts as no move and gives nullopt.
    if (lineEnd)
        index = std::max<int64_t>(0, index - 1);
    if (index == p.index)
        return std::nullopt;
    return IndexedPosition{int32_t(index)};
}

// Only right leads to the range's end; the other directions give its start.
IndexedPosition TextInputBridge::positionWithinRange(IndexedRange range,
                                                     TextDirection direction) const {
    return direction == TextDirection::kRight ? range.end() : range.start();
}

// To the right, the range is the one character at p, or empty when p lies outside the document.
// Other directions give everything from the document's start through p: position 4 gives {0, 5}.
IndexedRange TextInputBridge::characterRangeByExtendingPosition(IndexedPosition p,
                                                                TextDirection direction) {
    if (direction == TextDirection::kRight) {
        const bool inside = p.index >= 0 && p.index <= endOfDocument().index;
        return {{uint32_t(std::max(p.index, 0)), inside ? 1u : 0u}};
    }
    if (p.index < 0)
        return {{0, 0}};
    return {{0, uint32_t(p.index) + 1}};
}

// Geometry.

RectF TextInputBridge::caretRectForPosition(IndexedPosition p) {
    // An empty range at p makes the engine return the caret's place. A success is remembered in
    // m_lastCaret, which firstRectForRange() falls back on too.
    if (m_file != nullptr && m_pagination != nullptr && p.index >= 0) {
        std::lock_guard<PagewellFile> hold(*m_file);
        std::array<ost_rect, 3> rects{};
        uint32_t count = 0;
        if (pgw_pagination_locate_character_range(m_pagination, kPgwViewMain, uint32_t(p.index),
                                                  uint32_t(p.index), rects.data(),
                                                  &count) == kResultOk &&
            count > 0) {
            m_lastCaret = ToPoints(rects[0], m_scale);
            return m_lastCaret;
        }
    }
    // Without an engine rectangle the last one stands, so the candidate window stays put.
    return m_lastCaret;
}

// A range may yield several rectangles, and the first is the answer. It is not stored as the last
// caret.
RectF TextInputBridge::firstRectForRange(TextRange range) {
    if (m_file != nullptr && m_pagination != nullptr && !range.none()) {
        std::lock_guard<PagewellFile> hold(*m_file);
        std::array<ost_rect, 3> rects{};
        uint32_t count = 0;
        if (pgw_pagination_locate_character_range(m_pagination, kPgwViewMain, range.location,
                                                  range.end(), rects.data(), &count) == kResultOk &&
            count > 0)
            return ToPoints(rects[0], m_scale);
    }
    return m_lastCaret;
}

// The point is multiplied by the scale to reach device pixels, the reverse of ToPoints(). A
// missing file or layout, or a failed lookup, gives position 0.
IndexedPosition TextInputBridge::closestPositionToPoint(double x, double y) {
    if (m_file == nullptr || m_pagination == nullptr)
        return {0};
    std::lock_guard<PagewellFile> hold(*m_file);
    uint32_t cp = 0;
    if (pgw_pagination_get_character_offset_at_point(m_pagination, kPgwViewMain,
                                                     int32_t(x * m_scale), int32_t(y * m_scale),
                                                     &cp) != kResultOk)
        cp = 0;
    // Positions are signed, so an offset above the largest int32_t is cut to it instead of turning
    // negative.
    return {int32_t(std::min<uint32_t>(cp, 0x7FFFFFFF))};
}

// A point outside the range gives its nearer end; the range's start must not lie after its end.
IndexedPosition TextInputBridge::closestPositionToPoint(double x, double y, IndexedRange within) {
    const IndexedPosition p = closestPositionToPoint(x, y);
    return {std::clamp(p.index, within.start().index, within.end().index)};
}

// Styling.

TextInputFont TextInputBridge::textStylingAtPosition(IndexedPosition p) {
    const TextInputFont fallback = DefaultFont();
    if (m_file == nullptr)
        return fallback;
    // The engine gives the format of its current selection, not of any position, so a position
    // outside the selection gets the fallback. Read before the lock below, as selectedTextRange()
    // takes it itself.
    const TextRange selection = selectedTextRange();
    if (p.index < 0 || uint32_t(p.index) < selection.location ||
        uint32_t(p.index) > selection.end())
        return fallback;
    std::lock_guard<PagewellFile> hold(*m_file);
    pgw_file* engine = m_file->file();
    pgw_char_format* format = nullptr;
    if (pgw_file_get_character_format(engine, &format) != kResultOk || format == nullptr)
        return fallback;
    // Frees the format on each of the return paths below; declared after the lock guard, it runs
    // while the file is still locked.
    struct Release {
        pgw_char_format** f;
        ~Release() { (void)pgw_release_character_format(f); }
    } release{&format};

    // Sizes come in half points, so the label size of 17 starts as 34.
    uint32_t halfPoints = kLabelFontPoints * 2;
    ResultCode rc = pgw_char_format_get_uint_value(format, kPgwCharFontSize, &halfPoints);
    if (rc == kErrMixedAttribute) {
        halfPoints = 12;
        rc = kResultOk;
    }
    double dpi = 72;
    pgw_pagination_settings settings{};
    if (m_pagination != nullptr &&
        pgw_pagination_get_settings(m_pagination, &settings) == kResultOk)
        dpi = double(settings.resolution);
    // Half points become device pixels, are capped, then become view points. At 144 dpi and scale
    // 2, 24 half points give 24 pixels and so 12 points; 100 half points give 100 pixels, cut to
    // 72, so 36 points. Fractions are dropped.
    const double pixels = std::min(double(halfPoints) * 0.5 * dpi / 72.0, kMaxFontPixels);
    const uint32_t points = uint32_t(double(uint32_t(std::max(pixels, 0.0))) / m_scale);

    TextInputFont font{std::string(), u"", points, false, false};
    if (rc != kResultOk) {
        report(rc);
        return font;
    }
    uint32_t index = 0;
    rc = pgw_char_format_get_boolean_value(format, kPgwCharBold, &font.bold);
    if (rc == kResultOk)
        rc = pgw_char_format_get_boolean_value(format, kPgwCharItalic, &font.italic);
    if (rc == kResultOk)
        rc = pgw_char_format_get_uint_value(format, kPgwCharFont, &index);
    // Returns what was read so far: the size is set, while both names stay empty.
    if (rc != kResultOk) {
        report(rc);
        return font;
    }
    // The name is taken up to its terminator: the engine reports the whole name's length,
    // which for a long name is more than the buffer holds.
    std::array<uint16_t, kFontNameCapacity> buffer{};
    int32_t needed = 0;
    rc = m_reads.getFontName(engine, index, buffer.data(), kFontNameCapacity, &needed);
    if (rc != kResultOk) {
        report(rc);
        return fallback;
    }
    // Stops at 255 units at most, even when the buffer holds no terminator.
    size_t length = 0;
    while (length + 1 < buffer.size() && buffer[length] != 0)
        ++length;
    font.documentName.assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
    // documentName keeps the name the document uses, while family is the one the font manager maps
    // it to. It stays empty without a manager or when the mapping fails.
    if (m_fonts != nullptr && length > 0) {
        VString family;
        if (family.SetString(buffer.data(), unsigned(length), VString::kEncodeUTF16LE) ==
            kResultOk) {
            DFontSpec request{&family, IZuvFontManager::kWestern, 3, points, font.bold, font.italic,
                              1.0f};
            unsigned mapped = kNoFontIndex;
            bool exact = false;
            if (m_fonts->MapFont(request, &mapped, &exact) == kResultOk)
                font.family = m_fonts->GetFamilyName(mapped);
        }
    }
    return font;
}

// Line boundaries.

std::optional<IndexedPosition> TextInputBridge::lineBoundaryFrom(IndexedPosition p,
                                                                 TextDirection direction) {
    // Left and right give the ends of p's line; up and down give the position one line away. As
    // with other probes, nullopt means there was nowhere to move.
    switch (direction) {
    case TextDirection::kRight:
        return probeMove(p, kPgwMoveEnd, 1, true);
    case TextDirection::kLeft:
        return probeMove(p, kPgwMoveHome, 1, false);
    case TextDirection::kUp:
        return probeMove(p, kPgwMoveUp, 1, false);
    case TextDirection::kDown:
        return probeMove(p, kPgwMoveDown, 1, false);
    default:
        return std::nullopt;
    }
}

std::optional<IndexedPosition> TextInputBridge::paragraphBoundaryFrom(IndexedPosition p,
                                                                      bool forward) {
    // Up and down with the larger-unit variant move by paragraph.
    return probeMove(p, forward ? kPgwMoveDown : kPgwMoveUp, 1, false, pgw_navigation_flags(1));
}

// Answers true when in doubt: without a file or layout, for a negative position, or when the
// lookup fails. It is false only when the engine succeeds and finds no rectangle there.
bool TextInputBridge::isPositionWithinTextUnit(IndexedPosition p) {
    if (m_file == nullptr || m_pagination == nullptr || p.index < 0)
        return true;
    std::lock_guard<PagewellFile> hold(*m_file);
    std::array<ost_rect, 3> rects{};
    uint32_t count = 0;
    const ResultCode rc = pgw_pagination_locate_character_range(
        m_pagination, kPgwViewMain, uint32_t(p.index), uint32_t(p.index), rects.data(), &count);
    return rc != kResultOk || count > 0;
}
