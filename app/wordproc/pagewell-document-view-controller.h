// The word-processing document screen's controller, free of the toolkit: it decides what is
// open, on which thread, and what the user is told. It opens, resumes, recovers or abandons the
// document on a worker thread of its own (each worker holds its own reference to the file
// object; its result is queued to the main thread and dropped once the controller is gone),
// keeps the document's suspension record, saves, saves under a new name, suspends and closes.
// It reaches the user only through the ports of its services; the widget that shows it
// (pagewell-document-screen.h) forwards the screen's moments and keys.
//
// The methods are split by concern over several source files: creation and destruction, the
// open decision and the workers, the finish handlers, saving and closing, suspension.
#pragma once

#include "app/controls/control-geometry.h"
#include "app/document/document-controller.h"
#include "app/document/idle-edit-keeper.h"
#include "app/files/save-as-screen.h"
#include "app/shell/document-records.h"
#include "app/ui/device-profile.h"
#include "app/ui/quit-answer.h"
#include "app/ui/screen-factory.h"
#include "app/ui/screen.h"
#include "app/wordproc/cross-thread-callback.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/document-open-results.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/pagewell-find-steps.h"
#include "appbase/scheduler.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FileUtils;
class IAlerts;
class IClipboard;
class IDesktopSyncServer;
class IDocumentHandOver;
class IMailer;
class IDeviceProfile;
class INavigator;
class IUrlOpener;
class IUserDefaults;
class NotificationCenter;
class PagewellUndoManager;
class Preferences;

/// One tile on screen as the layout side sees it: the layout it shows, its frame in content
/// points, and the view's own handle for it.
struct PagewellVisibleTile {
    pgw_pagination* pagination = nullptr;
    RectF frame;
    void* handle = nullptr;
};

/// What the layout side asks of the document view. The widget answers over its tiled scroll
/// view, canvas cache and progress overlay; tests answer with a fake. Points throughout; all
/// calls on the main thread.
class IPagewellDocumentView {
public:
    virtual ~IPagewellDocumentView() = default;
    /// The visible area: origin the content offset, size the scroll view's size.
    virtual RectF VisibleBounds() const = 0;
    virtual SizeF ContentSize() const = 0;
    /// Sets the content size (the scrollbar follows).
    virtual void SetContentSize(SizeF size) = 0;
    virtual void SetContentOffset(double x, double y) = 0;
    virtual void SetTileSize(SizeF size) = 0;
    /// Every visible tile is asked for again.
    virtual void ReloadTiles() = 0;
    /// Zoom back to 1 with these limits.
    virtual void SetZoomLimits(double minimum, double maximum) = 0;
    virtual std::vector<PagewellVisibleTile> VisibleTiles() const = 0;
    /// Tiles are queued or being drawn.
    virtual bool RendersWaiting() const { return false; }
    /// Draws `region` (tile coordinates) of the tile again.
    virtual void RefreshTile(const PagewellVisibleTile& tile, RectF region) = 0;
    /// Every cached canvas goes and queued renders are cancelled: the layouts are replaced.
    virtual void InvalidateCanvases() = 0;
    /// Cached canvases of `pagination` (main text) whose tile rectangle meets `region` go.
    virtual void DropCanvases(pgw_pagination* pagination, RectF region) = 0;
    /// The progress overlay shows with the bar at `progress` (0..1); `fade` when a zoom asked.
    virtual void ShowProgressOverlay(float progress, bool fade) = 0;
    virtual void SetProgress(float progress) = 0;
    virtual void RemoveProgressOverlay() = 0;
    /// Popups, the popover and the info bubble close before a rotation.
    virtual void ClosePopups() {}
    /// The scrollbar's position and alpha.
    virtual void SetScrollbarPosition(double position) { (void)position; }
    virtual void SetScrollbarAlpha(double alpha) { (void)alpha; }
    /// The undo and redo segments' states.
    virtual void SetUndoRedoEnabled(bool undo, bool redo) {
        (void)undo;
        (void)redo;
    }
};

namespace wordscreen {

/// The eight words of a layout for a screen of `screen` points (either orientation; taken as
/// portrait), `scale` device pixels per point, the tablet idiom or not, at `dpi`.
pgw_pagination_settings PaginationSettingsFor(SizeF screen, double scale, bool tablet, double dpi,
                                              bool portrait);
/// The progress bar's value for the slower layout at `percent` when layout fills `ratio`.
double LayoutProgress(double ratio, uint32_t percent);

inline constexpr int32_t kLayoutChunkCharacters = 5000;
/// While tiles are being drawn the next layout step waits this long, so that the drawing
/// gets the document.
inline constexpr int64_t kLayoutRenderWaitMs = 2;
/// The progress bar is redrawn at most this often while laying out.
inline constexpr int64_t kProgressRedrawMs = 250;
inline constexpr int64_t kRepaginateDelayMs = 100;
/// A resize is over when the window kept its size this long.
inline constexpr int64_t kResizeQuietMs = 300;
inline constexpr double kTileStripHeight = 200;
inline constexpr double kInitialTileSide = 384;
/// Room below the last line, in points.
inline constexpr double kSpaceBelowText = 50;

} // namespace wordscreen

// ---- The popup toolbar and the formatting commands (pagewell-document-toolbar.*,
// pagewell-document-formatting.cpp) ----
namespace wordscreen {

/// Tags of the popup toolbar's items: the five group items of the standard toolbar, the items
/// of their popup lists, and the three items that replace the groups in find mode.
enum ToolbarItemTag : int {
    kFileGroup = 0,
    kCharacterGroup = 1,
    kParagraphGroup = 2,
    kListGroup = 3,
    kToolsGroup = 4,
    kSaveItem = 5,
    kSaveAsItem = 6,
    kSendItem = 7,
    kOpenInItem = 8,
    kBoldItalicUnderlineItem = 9,
    kFontItem = 10,
    kTextColorItem = 11,
    kHighlightColorItem = 12,
    kCharacterMoreItem = 13,
    kAlignmentItem = 14,
    kIncreaseIndentItem = 15,
    kDecreaseIndentItem = 16,
    kParagraphMoreItem = 17,
    kBulletedListItem = 18,
    kNumberedListItem = 19,
    kOutlineItem = 20,
    kListMoreItem = 21,
    kFullScreenItem = 22,
    kFindReplaceItem = 23,
    kWordCountItem = 24,
    kFindNextItem = 25,
    kReplaceItem = 26,
    kReplaceAllItem = 27,
};

/// A popup item's state: 0 normal, 2 disabled (the toolbar's own values).
inline constexpr int kToolbarItemNormal = 0;
inline constexpr int kToolbarItemDisabled = 2;
/// The colour pickers' tags: the text colour and the highlight colour.
inline constexpr int kTextColorPickerTag = 100;
inline constexpr int kHighlightColorPickerTag = 101;
/// The font picker's sizes, in points.
inline constexpr int kFontPickerSizes[] = {8,  9,  10, 11, 12, 14, 16, 18,
                                           20, 22, 24, 26, 28, 36, 48, 72};
inline constexpr int kFontPickerSizeCount = 16;

/// What the bold, italic and underline segments show: each true when the whole selection has it.
struct CharacterSegmentsState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

/// What the font picker starts on: the document's font names by font-table index and the sizes
/// as text; the rows of the selection's font and size, none when mixed or not listed.
struct FontPickerChoices {
    std::vector<std::string> names;
    std::vector<std::string> sizes;
    std::optional<int> nameRow;
    std::optional<int> sizeRow;
};

} // namespace wordscreen

/// Hands a task to the main thread from any thread, without waiting for it.
using MainThreadPoster = DocumentMainThreadPoster;

/// What the word screen uses of the application besides what every document screen does (the
/// defaults keep its resolution too; without a center no undo notifications go out either;
/// without a device it is a phone in portrait). Pointers that may be null say so.
struct WordScreenServices : DocumentScreenServices {
    /// Required: the hand-offs between steps on the main thread.
    IScheduler* scheduler = nullptr;
    /// Null: the invalid-format alert's "Support" only closes.
    IUrlOpener* urlOpener = nullptr;
    /// Where the password is typed; null: the one-field prompt on the screen's navigator.
    IPasswordPrompt* passwordPrompt = nullptr;
    /// The engine's calls as the file objects make them; null: the engine's own.
    const PagewellEngineCalls* engine = nullptr;
    /// The system clipboard the edit commands mirror; null: the desktop's.
    IClipboard* clipboard = nullptr;

    // File commands.
    /// Null: Send finds no mail program.
    IMailer* mailer = nullptr;
    /// Null: Open In does nothing.
    IDocumentHandOver* handOver = nullptr;
};

// ---- Find and replace, and the word count (pagewell-document-find.cpp) ----

/// What find mode asks of the screen's widgets: the two texts and the switches of the find
/// field and the options panel, the bars, the panel, the busy overlay and the selection. The
/// widget answers; tests answer with a fake. Main thread only.
class IPagewellFindChrome {
public:
    virtual ~IPagewellFindChrome() = default;
    virtual std::u16string FindText() const = 0;
    virtual std::u16string ReplaceText() const = 0;
    virtual bool CaseSensitive() const = 0;
    virtual bool WholeWords() const = 0;
    /// On: the find field as the title, no left item and no back button, Done on the right,
    /// the three find items on the toolbar. Off: the standard bars and items again.
    virtual void SetFindBars(bool findMode) = 0;
    virtual void SetFindOptionsViewShown(bool shown, bool animated) = 0;
    virtual bool FindOptionsViewOpen() const = 0;
    /// Opens or closes the panel; its show/hide button is marked selected exactly when open.
    virtual void SetFindOptionsViewOpen(bool open, bool animated) = 0;
    virtual void SetSpinnerViewShown(bool shown, bool animated, bool delayed) = 0;
    /// The find field takes the keyboard (on) or gives it back to the document (off).
    virtual void SetFindFieldFocused(bool focused) = 0;
    /// The selection's start scrolled into view, animated.
    virtual void ShowSelection() = 0;
};

/// The four counts of the word-count screen.
struct PagewellWordCounts {
    uint32_t words = 0;
    uint32_t characters = 0;
    uint32_t charactersWithSpaces = 0;
    uint32_t paragraphs = 0;
    /// The counts are of the selected text only (the engine counts a selection when there is
    /// one), not of the whole document.
    bool selection = false;
};
// ---- end of find and replace ----

// --- File commands, tools, undo and document items ----------------------------------------

/// What the file commands and the taps on document items ask of the screen's widgets. Points
/// throughout; all calls on the main thread.
class IPagewellCommandsView {
public:
    virtual ~IPagewellCommandsView() = default;
    /// The popup toolbar under the document hides or shows.
    virtual void SetToolbarHidden(bool hidden, bool animated) = 0;
    virtual void SetExitFullScreenButtonHidden(bool hidden, bool animated) = 0;
    /// The info bubble with its arrow at `focus`, a point of the document's content (the tile
    /// container's coordinates); the bubble's button calls actionSelected().
    virtual void ShowInfoBubble(const std::string& title, const std::string& message,
                                const std::string& actionText, controls::PointF focus) = 0;
    virtual void DismissInfoBubble() = 0;
    /// The selection's start (or end, `bottomBias`) scrolled into view.
    virtual void ShowSelection(bool bottomBias, bool animated) = 0;
    /// The input method hears before and after the text and the selection change outside it
    /// (an undo or a redo).
    virtual void TextWillChange() {}
    virtual void TextDidChange() {}
};

namespace wordscreen {
/// The longest link address read from the engine, in UTF-16 units.
inline constexpr size_t kMaxLinkAddressUnits = 8192;
/// The longest note, comment or text-box text a bubble shows, in UTF-16 units.
inline constexpr uint32_t kMaxItemTextUnits = 4096;
} // namespace wordscreen

class PagewellDocumentViewController : public DocumentController {
public:
    /// Where the screen stands (the lifecycle's states).
    enum class State { kCreated, kAsking, kOpening, kLayingOut, kOpen, kSuspended, kClosed };

    /// The controller of `host`, the screen on the navigation stack, for the document at
    /// `filePath` (absolute) opened with `flags` (DocumentOpenFlags). Null when the file object
    /// cannot be made. What `services` points to must outlive the controller.
    static std::unique_ptr<PagewellDocumentViewController>
    initWithFilePath(const std::string& filePath, uint32_t flags,
                     const WordScreenServices& services, Screen& host);
    ~PagewellDocumentViewController() override;

    // The document (its path and flags: DocumentController; read-only or handed over is
    // read-only).

    // SaveAsFileInfoProvider (with DocumentController; SaveAsEventHandler: DocumentController).
    /// The extension after the path's last dot ("docx" also for a name that is only ".docx").
    std::string GetExtensionString() override;

    /// The view appeared: the document opens when nothing is open or opening yet.
    void viewDidAppear();
    /// Decides how to open and starts it (Algorithms of the lifecycle).
    void openDocument();
    void openDidFinish(ResultCode result);
    void unsuspendDidFinish(ResultCode result);

    void saveSuspensionPrefs() override;
    void resetSuspensionPrefs();
    void restoreSuspendedState();
    /// Writes the record, then suspends the engine (the file object is closed afterwards
    /// whatever the result); the engine's result.
    ResultCode suspendDocument();
    /// The program ends with a password-protected document open: it is closed instead of
    /// suspended, so that nothing decrypted outlives the program (its working files are the
    /// decrypted package). Unsaved edits are first saved into the file, encrypted, when that
    /// needs no question (a writable document that has its file); otherwise they go with it.
    /// The screen, restored at the next start, opens the file afresh and asks for the password
    /// again.
    ResultCode closeDecryptedDocument();
    /// Ending the program would lose this document's edits (a password-protected document with
    /// unsaved changes is closed, not suspended), so the user is asked first.
    bool quitLosesEdits();
    /// The close of the back button for a program that is about to end: the unsaved-changes
    /// sheet (Save is the default). `done` gets true once the document is closed (saved or
    /// discarded), false when it stays open (Cancel, a failed or cancelled save).
    void askBeforeQuit(std::function<void(bool closed)> done);

    ResultCode saveDocument();
    void saveDocumentAs() override;
    /// The back button.
    void closeDocument();
    void forceCloseDocument() override;
    void showReadOnlyWarning() override;
    /// A failed command's code: logged, and one alert naming it (none while another is up).
    void handleError(ResultCode code);

    /// Ctrl+Z and Ctrl+Shift+Z.
    void undo();
    void redo();

    // Hooks of the layout that comes with the document view.
    /// Lays the document out; empty: the layout counts as finished at once.
    std::function<void()> paginate;
    /// Makes the restored layout of that orientation the active one.
    std::function<void(bool portrait)> setActivePagination;
    /// The title changed (after a save under a new name, or tag 7's "Yes").
    std::function<void(const std::string& title)> titleChanged;

    // What the tests and the widget read.
    State state() const { return m_state; }
    double dpi() const { return m_dpi; }
    uint32_t topLeftCharacter() const { return m_topLeftCharacter; }
    float progress() const { return m_progress; }
    double paginationRatio() const { return m_paginationRatio; }
    bool performRecovery() const { return m_performRecovery; }
    bool abandonChanges() const { return m_abandonChanges; }
    const std::shared_ptr<PagewellFile>& file() const { return m_file; }
    PagewellUndoManager* undoManager() const { return m_undoManager.get(); }
    DocumentAlerts& alerts() const { return *m_alerts; }
    pgw_pagination* portraitPagination() const { return m_portrait; }
    pgw_pagination* landscapePagination() const { return m_landscape; }
    NotificationCenter& Center();
    /// The layout finished (the hook's caller says so).
    void paginationDidFinish();

    // The layout side: both layouts made in chunks on the main loop, one of them active, the
    // engine's update commands turned into dropped canvases and redrawn tiles, the content
    // size, the top-left character kept over rotation, resize and zoom.
    /// Connects the document view and fills the layout hooks (paginate, setActivePagination)
    /// with the methods below; null disconnects it and empties them.
    void setDocumentView(IPagewellDocumentView* view);
    IPagewellDocumentView* documentView() const { return m_view; }
    /// Releases any layouts, makes both again and schedules the chunk loop.
    void startPagination();
    /// One step of the chunk loop.
    void paginateChunk();
    /// The end of layout: `error` empty when both layouts are complete.
    void paginationDidFinishWithError(std::optional<ResultCode> error);
    /// Makes the portrait or the landscape layout the one shown, at the top-left character.
    void activatePagination(bool portrait);
    /// The engine's update commands for `pagination`, from any thread; off the main thread
    /// they are copied and applied there after the engine call returns.
    void updateViewForPagination(pgw_pagination* pagination, const pgw_update_command* commands,
                                 uint32_t count);
    void updateScrollableWidthAndHeight();
    void captureTopLeftCharacter();
    /// The scroll view's zoom ended at `scale` (already back at 1 there).
    void tiledScrollViewDidEndZooming(double scale);
    /// Scales the resolution by `scale`, stores it and lays out again, keeping `topLeft`.
    void repaginateWithInfo(double scale, uint32_t topLeft);
    /// The window crossed the diagonal: popups close and the other layout becomes active.
    virtual void willRotateToInterfaceOrientation();
    void didRotateFromInterfaceOrientation(InterfaceOrientation from);
    /// The window changed size (each step of a resize): a change of orientation rotates at
    /// once; a size the layouts were not made for lays out again once the resize ends.
    void windowDidResize();

    // Scroll and scrollbar delegate, chrome.
    void tiledScrollViewDidScroll();
    void tiledScrollViewDidScrollToTop();
    /// The end of a scrolling animation, a deceleration, or a drag that does not decelerate.
    void tiledScrollViewDidEndScrolling();
    void tiledScrollViewDidEndDragging(bool decelerate);
    void scrollbarViewDidBeginDraggingThumb(double position);
    void scrollbarViewDraggedThumbToPosition(double position);
    void scrollbarViewDidEndDraggingThumb();
    void removeProgressView();
    void updateUndoRedoSelector();

    /// The caret or selection moved (from any engine call, so from a find worker too: the
    /// screen sets and clears it on the main thread while a worker may be calling it).
    CrossThreadCallback<bool> cursorChange;

    // Edits as the text-input bridge follows them.
    /// The engine's edits so far: one for each update report, from any thread, under the
    /// file lock.
    const std::atomic<uint64_t>& editCount() const { return m_editCount; }
    /// The update callback's count of one edit.
    void countEdit() { m_editCount.fetch_add(1, std::memory_order_relaxed); }
    /// From any thread, after the engine reported an edit: once edits have stopped for
    /// kKeepEditsIdleMs the engine writes them out, so that a crash loses none of them.
    void editsToKeep();
    static constexpr int64_t kKeepEditsIdleMs = IdleEditKeeper::kIdleMs;
    /// Called on the main thread after every edit the engine reported (the bridge ignores its
    /// own); the text-entry view fills it. Commands that change the text (cut, paste, undo,
    /// redo, replace) may call it themselves too: more calls are harmless.
    std::function<void()> textChangedOutsideInput;
    /// The screen is about to show again: the sync server hears that a document shows, and
    /// the next finished layout counts as the first.
    void viewWillAppear();

    pgw_pagination* activePagination() const { return m_active; }
    /// The process-unique number of the active layout (0: none); never reused.
    uint64_t activeLayoutId() const;
    uint64_t layoutIdOf(pgw_pagination* pagination) const;
    bool firstPaginationComplete() const { return m_firstPaginationComplete; }
    /// A layout is shown while the rest of the document is still being laid out.
    bool showingWhileLayingOut() const { return m_laying && m_active != nullptr; }
    bool activeIsPortrait() const { return m_activeIsPortrait; }
    /// The scale the layouts use: device pixels per point.
    double screenScale() const;

    // ---- Find and replace, and the word count (pagewell-document-find.cpp) ----
    /// Connects the widgets of find mode; null disconnects them.
    void setFindChrome(IPagewellFindChrome* chrome) { m_findChrome = chrome; }
    bool inFindMode() const { return m_inFindMode; }
    /// A step of the current session found a hit.
    bool findFound() const { return m_findFound; }
    /// A find, replace or replace-all step runs on its thread; presses wait for its handler.
    bool findStepRunning() const { return m_findStepRunning; }
    /// A replace-all runs, or waits at its continue dialog: until it is over the engine refuses
    /// nearly every call, so views that ask it on their own (showing the selection) hold off.
    bool replaceAllPending() const { return m_replaceAllPending; }
    /// The zoom range outside find mode (72 / dpi to 200 / dpi), also restored on leaving it.
    void restoreZoomLimits();
    /// Enters or leaves find mode (the tools group's "Find and Replace").
    void toggleFindMode();
    /// The Done button: leaves find mode.
    void didPressDoneButton();
    void toggleFindOptionsView();
    /// Ends the engine's session and starts a fresh one with the current texts and switches.
    void setupFind();
    void findNext();
    void replace();
    void replaceAll();
    void findFinished(const pagewellfind::FindStepResult& result);
    void replaceFinished(const pagewellfind::FindStepResult& result);
    void replaceAllFinished(const pagewellfind::FindStepResult& result);
    /// The find field or the panel's replace field may take the keyboard (others only outside
    /// find mode).
    bool textFieldShouldBeginEditing(bool findOrReplaceField) const;
    /// Either field's text changed (each keystroke, a paste, the clear button) or a switch
    /// turned: a fresh session 0.01 s later.
    void findTextDidChange();
    /// Return in either field: a fresh session and a Find Next; false (and the empty-field
    /// alert) when there is nothing to find.
    bool textFieldShouldReturn();
    /// Counts the words under the lock and shows the counts: modal with Done on a phone, a
    /// 320 x 400 popover from `anchor` on a tablet. A failed count is reported through
    /// handleError and shows nothing. The code of the count.
    ResultCode showWordCount(const RectF& anchor);
    /// The counts of the open document, under the lock.
    ResultCode countWords(PagewellWordCounts& counts);
    /// Where the tablet's word-count popover points (the tools group's item, in the screen's
    /// view); empty: the top-left corner.
    std::function<RectF()> wordCountAnchor;
    /// Fills the toolbar's hooks for the tools group's items 23 and 24 (searchToolSelected) and
    /// find mode's three items (findChoiceSelected); the creation calls it.
    void connectFindCommands();
    // ---- end of find and replace ----

    // ---- The popup toolbar and the formatting commands (pagewell-document-toolbar.*,
    // pagewell-document-formatting.cpp). Each command holds the file lock once for all of its
    // engine calls; failures of the toggles, alignment and lists go to handleError.
    /// A plain-text document: the character, paragraph and list groups are disabled.
    bool formattingGroupsDisabled() const;
    /// The popup list of `group` is about to show: a new character format handle of the
    /// selection for the character group, a paragraph format handle for the paragraph group,
    /// else null. endUpdateOfGroup releases it.
    void* beginUpdateOfGroup(int group);
    void endUpdateOfGroup(int group, void* context);
    /// The segments' state for the selection's format (a mixed attribute shows unselected).
    wordscreen::CharacterSegmentsState
    updateBoldItalicUnderlineStateWithCharFormat(pgw_char_format* format);
    /// The alignment segment to select: the alignment, or -1 for mixed alignments.
    int updateAlignmentStateWithParaFormat(pgw_para_format* format);
    /// Bold (segment 0), italic (1) or underline (2) switched for the selection.
    void boldItalicUnderlineSelected(int segment);
    ResultCode toggleCharFormatAttribute(pgw_char_format_attribute attribute);
    /// The selection's paragraphs all take the alignment `segment` (0 left to 4 distributed),
    /// mixed alignments included.
    ResultCode alignmentSelected(int segment);
    /// Increase indent (15) or decrease indent (16).
    void paraFormattingChoiceSelected(int tag);
    /// Bulleted (18), numbered (19) or outline (20): lists on, or off where there is one.
    void listFormattingChoiceSelected(int tag);
    ResultCode toggleListFormatWithDesiredType(pgw_list_format_type type);
    /// The three "More..." items (13, 17, 21): the text attributes screen on its character (0),
    /// paragraph (1) or list (2) page, anchored at the item's group (1, 2 or 3).
    void moreChoiceSelected(int tag);
    /// Opens the text attributes screen (the widget side sets it).
    std::function<void(int attributeType, int anchorGroup)> showTextAttributes;
    /// What the font picker offers for the selection; empty when the engine cannot tell.
    std::optional<wordscreen::FontPickerChoices> fontPickerChoices();
    /// The font picker closed with Done: only what the user turned is written (the font-table
    /// index, the row of kFontPickerSizes), nothing when neither.
    void fontPickerDone(std::optional<int> nameIndex, std::optional<int> sizeRow);
    /// A colour picker tagged `tag` (text or highlight) picked a colour of `count` components
    /// from 0 to 1; fewer than three are ignored.
    void colorPickerViewSetColor(int tag, const float* components, int count);
    /// The other groups' commands, filled by those who build them: the file group's items (5 to
    /// 8), the tools group's (22 to 24) and find mode's (25 to 27), by tag. Empty: nothing.
    std::function<void(int tag)> fileManagementChoiceSelected;
    std::function<void(int tag)> toolChoiceSelected;
    std::function<void(int tag)> findChoiceSelected;
    /// A formatting command finished on the main thread (the toolbar closes its popup).
    std::function<void()> formattingDidFinish;
    // ---- end of the toolbar and formatting commands

    // --- File commands, tools, undo and document items ---------------------------------
    // (pagewell-document-file-commands.cpp, pagewell-document-items.cpp). The creation fills
    // fileManagementChoiceSelected and toolChoiceSelected with the two methods below.
    /// Connects the widgets the commands reach; null disconnects them.
    void setCommandsView(IPagewellCommandsView* view) { m_commandsView = view; }
    IPagewellCommandsView* commandsView() const { return m_commandsView; }
    /// The file group's items (5 to 8): Save, Save As, Send, Open In.
    void fileCommandSelected(int tag);
    /// The tools group's items: full screen (22) here, find and replace (23) and the word
    /// count (24) through searchToolSelected.
    void toolCommandSelected(int tag);
    /// Items 23 and 24, filled by the find and word-count side; empty: nothing.
    std::function<void(int tag)> searchToolSelected;
    /// Send: with unsaved changes only the warning to save first, else doSend().
    void handleSend();
    /// The saved file goes to the mail composer as the one attachment.
    void doSend();
    /// The saved file goes to a program of the user's choice.
    void openIn();
    /// Full screen: both bars hide and the exit button shows; leaving brings them back.
    void enterFullScreen();
    void leaveFullScreen();
    bool fullScreen() const { return m_fullScreen; }
    /// The undo/redo control: segment 0 undoes, 1 redoes, each only when possible.
    void undoRedoPress(int segment);
    void willUndoNotification();
    void didUndoNotification();
    void willRedoNotification();
    void didRedoNotification();
    /// A tap found a document item of a non-zero kind; `pixels` is the tapped point in pixels
    /// of the active layout. The record must still be the engine's current one (a link's
    /// address is read from it).
    void handleClickedOnDocumentItem(const pgw_click_info& info, controls::PointF pixels);
    /// The info bubble's button.
    void actionSelected();
    // --- end of the file commands, tools, undo and document items

protected:
    // Subclasses (the tablet's screen) make the object, then run the base's creation on it.
    PagewellDocumentViewController(const WordScreenServices& services, Screen& host);
    /// The base's creation after the constructor; false when the file object cannot be made.
    bool SetUp(const std::string& filePath, uint32_t flags);
    Screen& host() const { return m_host; }
    const WordScreenServices& services() const { return m_services; }

private:
    enum class Worker { kOpen, kResume, kRecover, kAbandon };
    /// Starts `worker` on a thread of its own, with its own reference to the file object.
    void StartWorker(Worker worker, std::optional<DocumentRecord> record);
    /// The common part of a successful open: canvas, record, progress, layout scheduled.
    void DidOpen(bool fromTop);
    void PlainResume();
    /// Schedules `task` on the main loop after 0.01 s (or `delayMs`), cancelled with the
    /// screen.
    void Later(std::function<void()> task);
    void LaterBy(int64_t delayMs, std::function<void()> task);
    /// Schedules `task` on the next turn of the main loop, after what waits there.
    void LaterWaiting(std::function<void()> task);
    void CancelScheduled();
    /// The layout step's next turn.
    void ScheduleChunk();
    /// Shows the shown orientation's layout before it is complete, once the lines of the first
    /// screen are laid out: the overlay goes and the tiles come.
    void ShowFirstScreenIfReady();
    /// Hands the progress to the view, at most every kProgressRedrawMs unless `now`.
    void ReportProgress(bool now);
    void RunPaginate();
    void ShowPasswordPrompt();
    void ShowOpenAlert(wordscreen::OpenStep step, ResultCode code);
    void OnAlertAnswer(int tag, PagewellAlertAction action);
    void OnPassword(std::string password);
    ClosingSave saveBeforeClosing() override;
    /// Hands the answer of askBeforeQuit over, once; nothing when no quit waits.
    void AnswerQuit(bool closed);
    void ReopenRecorded(const DocumentRecord& record);
    /// Hands every holder a new file object for `path` working in `folder` ("" for a new one).
    void ReplaceFile(const std::string& path, const std::string& folder);
    void ReleasePaginations();
    /// Registers the engine callbacks with the current engine.
    void RegisterCallbacks();
    void ApplyUpdateCommands(pgw_pagination* pagination,
                             const std::vector<pgw_update_command>& commands);
    /// The layout that `id` names while it lives, else null.
    pgw_pagination* PaginationForId(uint64_t id) const;
    SizeF ScreenSize() const;
    bool DevicePortrait() const;
    void FailLayout(ResultCode code);
    void ResizeDidEnd();
    void ShowProgressOverlay(bool fade);
    void SetTitleFromPath() override;
    void saveAsNotDone(ResultCode failure) override;
    NotificationCenter* savedCenter() override { return &Center(); }
    void recordSavedPath() override;
    DocumentFile& document() const override { return *m_file; }
    ResultCode engineFileChanged(bool* changed) override;
    void Pop();
    DocumentRecords& Records();

    class HostPrompt;

    WordScreenServices m_services;
    std::unique_ptr<NotificationCenter> m_ownCenter;
    std::unique_ptr<IPasswordPrompt> m_ownPrompt;
    std::shared_ptr<PagewellFile> m_file;
    /// Open, resume and find workers, joined when the screen goes (before the file object
    /// is closed and let go).
    WorkerThreads m_workers;
    std::unique_ptr<PagewellUndoManager> m_undoManager;
    std::unique_ptr<DocumentAlerts> m_alerts;
    std::unique_ptr<DocumentRecords> m_records;
    /// The record tag 7 asks about.
    std::optional<DocumentRecord> m_askedRecord;
    Worker m_lastWorker = Worker::kOpen;
    bool m_openAfterBadTempFiles = false;
    bool m_performRecovery = false;
    bool m_abandonChanges = false;
    uint32_t m_topLeftCharacter = 0;
    double m_dpi = wordscreen::kPagewellDefaultDpi;
    float m_progress = 0;
    double m_paginationRatio = 1.0;
    pgw_pagination* m_portrait = nullptr;
    pgw_pagination* m_landscape = nullptr;
    State m_state = State::kCreated;
    std::vector<uint64_t> m_scheduled;
    // The layout side.
    std::thread::id m_mainThread = std::this_thread::get_id();
    IPagewellDocumentView* m_view = nullptr;
    pgw_pagination* m_active = nullptr;
    uint64_t m_portraitId = 0;
    uint64_t m_landscapeId = 0;
    bool m_activeIsPortrait = true;
    bool m_firstPaginationComplete = false;
    bool m_laying = false;
    /// This layout follows an open: its first screen shows before the rest is laid out.
    bool m_showEarly = false;
    uint32_t m_portraitPercent = 0;
    uint32_t m_landscapePercent = 0;
    /// When the progress was last handed to the view (scheduler clock), or -1.
    int64_t m_progressShownAt = -1;
    /// Counts the chunk loops started: a step of an older one does nothing.
    uint64_t m_chunkGeneration = 0;
    /// The screen (portrait form) the layouts were made for.
    SizeF m_layoutScreen;
    std::optional<bool> m_shownPortrait;
    uint64_t m_resizeTask = 0;
    pgw_file* m_callbacksFor = nullptr;
    std::atomic<uint64_t> m_editCount{0};
    // ---- Keeping edits for recovery (pagewell-document-view.cpp) ----
    IdleEditKeeper::Outcome KeepEdits();
    IdleEditKeeper m_keeper{
        [this] { return m_services.scheduler->NowMs(); },
        [this](int64_t delayMs, std::function<void()> task) { LaterBy(delayMs, std::move(task)); },
        [this] { return KeepEdits(); }};
    // ---- Find and replace (pagewell-document-find.cpp) ----
    void StartFindCommand(pagewellfind::FindStep step);
    void FindStepFinished(pagewellfind::FindStep step, const pagewellfind::FindStepResult& result);
    IPagewellFindChrome* m_findChrome = nullptr;
    bool m_inFindMode = false;
    bool m_findFound = false;
    bool m_findStepRunning = false;
    bool m_replaceAllPending = false;
    // ---- end of find and replace ----

    // --- File commands, tools, undo and document items ---------------------------------
    void ObserveUndoManager();
    void ForgetUndoManager();
    /// A link from the document: only http, https and mailto go on, to the opener.
    void OpenLink(const std::string& address);
    IPagewellCommandsView* m_commandsView = nullptr;
    bool m_fullScreen = false;
    std::vector<uint64_t> m_undoObservers;
};
