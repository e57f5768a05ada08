// The format commands, the toolbar controls' reading of the selection's format, the clipboard
// and the undo keys. The structural commands are in gridwell-commands-structure.cpp.
#include "app/sheet/gridwell-commands.h"

#include "appbase/alerts.h"
#include "appbase/engine-text.h"
#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-selection-geometry.h"
#include "app/sheet/gridwell-undo-manager.h"
#include "app/ui/clipboard.h"
#include "app/ui/localized-alert.h"

#include <QString>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <mutex>

namespace gridwell_commands {

/// The snapshot and the number format read from it, each freed when the holder goes: declared
/// after the file lock's guard, they are freed while it is still held.
struct Snapshot {
    // Starts null and goes to the release call by address whether or not the read succeeded, so an
    // early return out of a command needs no cleanup of its own.
    gdw_cell_format* format = nullptr;
    ~Snapshot() { (void)gdw_release_cell_format(&format); }
};
// Kept apart from Snapshot because most format changes never touch a number format. Where both are
// held, this one is declared second and so is released first.
struct NumberFormat {
    gdw_number_format* format = nullptr;
    ~NumberFormat() { (void)gdw_number_format_release(&format); }
};

/// The text clipboard is read whole onto the system clipboard; past this it stays in the
/// engine's own clipboard only (a copy of most of a sheet).
constexpr long kMaxClipboardBytes = 64L << 20;

/// Category segments of the number-format control: general, number, currency, date, time.
constexpr uint32_t kSegmentCategories[5] = {GDW_NF_GENERAL, GDW_NF_NUMBER, GDW_NF_CURRENCY,
                                            GDW_NF_DATE, GDW_NF_TIME};
/// Alignment segments: left, centre, right, general.
constexpr uint32_t kSegmentAlignments[4] = {1, 2, 3, 0};

} // namespace gridwell_commands

namespace GridwellAlerts {
// Shown by reportFormatResult in place of the general error handling when a format change runs
// into the engine's limits.
AlertRequest cannotFormat() {
    return LocalizedAlert(0, "Cannot Format", "The selection is too large to format at once.",
                          {"OK"});
}
} // namespace GridwellAlerts

using gridwell_commands::NumberFormat;
using gridwell_commands::Snapshot;

// The heap counterpart of the two holders above, for a caller that reads several controls from one
// snapshot over separate lock periods. It has no destructor that releases the handles, so it must
// go back through endFormatSnapshot; a plain delete would leave both unreleased.
struct GridwellCommands::FormatSnapshot {
    gdw_cell_format* format = nullptr;
    gdw_number_format* number = nullptr;
};

// Keeps a reference to the view, which must outlive this object. The clipboard file's path is
// converted to engine text once here, and an empty m_tabClipboardPath then stands for having no
// text clipboard.
GridwellCommands::GridwellCommands(std::shared_ptr<GridwellFile> file, IGridwellCommandView& view,
                                   const GridwellCommandServices& services)
    : m_file(std::move(file)), m_view(view), m_services(services) {
    if (m_file && !m_file->folder().empty()) {
        m_tabClipboardFile = m_file->folder() + "/" + kGridwellTabClipboardFile;
        // A failed conversion clears only the engine's form of the path. That is enough, as
        // CutOrCopy tests this one before it goes near the file.
        if (ToEngineText(m_tabClipboardFile, &m_tabClipboardPath) != kResultOk)
            m_tabClipboardPath.clear();
    }
}

GridwellCommands::~GridwellCommands() = default;

// With no callback set, the workbook counts as unlocked.
bool GridwellCommands::Locked() {
    return m_services.locked && m_services.locked();
}

// True means the command must stop. The user has been told by then, so callers that return a code
// answer kResultOk, which keeps Report from showing a second message.
bool GridwellCommands::refuseWhenLocked() {
    if (!Locked())
        return false;
    // The screen's own callback takes precedence; the alert is only the fallback when none is set.
    if (m_services.showLocked)
        m_services.showLocked();
    else if (m_services.alerts != nullptr)
        m_services.alerts->Show(GridwellAlerts::unsupportedFormulas(), {});
    return true;
}

// Success is dropped here, so callers can pass on a result without testing it first.
void GridwellCommands::Report(ResultCode code) {
    if (code != kResultOk && m_services.handleError)
        m_services.handleError(code);
}

void GridwellCommands::reportFormatResult(ResultCode code) {
    if (code == kErrEngineLimits) {
        // The engine's limit on cells given formats of their own, not an insert's.
        if (m_services.alerts != nullptr)
            m_services.alerts->Show(GridwellAlerts::cannotFormat(), {});
        return;
    }
    Report(code);
}

// Takes no lock of its own. The caller holds the file lock over this call and the geometry calls
// after it, so that no other thread can set another dpi in between.
ResultCode GridwellCommands::SetDpi() {
    return gdw_set_dpi(m_file->file(), GridwellDpi(m_view.zoomScale(), m_view.viewScale()));
}

// Redraws from the selection's top left corner without limit to the right and downwards, not just
// the selected cells; what lies above or left of the selection is left alone.
void GridwellCommands::RedrawFromSelection() {
    const GridwellViewRect s = m_view.selectionRect();
    m_view.invalidateRect({s.x, s.y, FLT_MAX, FLT_MAX});
}

// Reads the selection's format, lets `change` edit that snapshot and writes it back, all under one
// lock. The write comes last, so a failing read or change returns its code with the workbook
// untouched. `change` runs with the lock held.
template <typename Change> ResultCode GridwellCommands::ApplyFormat(Change change) {
    std::lock_guard<GridwellFile> lock(*m_file);
    gdw_file* engine = m_file->file();
    Snapshot snapshot;
    OSTX_TRY(gdw_get_cell_format(engine, &snapshot.format));
    OSTX_TRY(change(snapshot.format));
    return gdw_set_cell_format(engine, snapshot.format);
}

// ---- Formats ----

ResultCode GridwellCommands::toggleCellFormattingForBooleanAttribute(int attribute) {
    if (refuseWhenLocked())
        return kResultOk;
    // ApplyFormat locks the file again on the same thread, so the file's lock has to be recursive.
    // Holding it here as well keeps it through refreshFreezePanes.
    std::lock_guard<GridwellFile> lock(*m_file);
    const ResultCode rc = ApplyFormat([attribute](gdw_cell_format* format) {
        uint8_t value = 0;
        const ResultCode read =
            gdw_cell_format_get_boolean_value(format, uint32_t(attribute), &value);
        // Mixed counts as on: a partly bold selection loses its bold.
        if (read == kErrMixedAttribute)
            value = 1;
        else if (read != kResultOk)
            return read;
        // 0 becomes 1 and 1 becomes 0. Any other value turns the attribute off; without the test,
        // 2 would give 1 - 2, which is 255 as a byte.
        const uint8_t next = value <= 1 ? uint8_t(1 - value) : uint8_t(0);
        return gdw_cell_format_set_boolean_value(format, uint32_t(attribute), next);
    });
    if (rc != kResultOk)
        return rc;
    return m_view.refreshFreezePanes();
}

// Underline is stored as a number rather than a boolean, so it can't go through the boolean
// toggle.
ResultCode GridwellCommands::toggleUnderlineAttribute() {
    if (refuseWhenLocked())
        return kResultOk;
    return ApplyFormat([](gdw_cell_format* format) {
        uint32_t value = 0;
        // A mixed answer leaves this at 0, so a partly underlined selection loses its underline,
        // matching the boolean toggle.
        uint32_t next = 0;
        const ResultCode read = gdw_cell_format_get_uint_value(format, GDW_FMT_UNDERLINE, &value);
        if (read == kResultOk)
            next = value <= 1 ? 1 - value : 0;
        else if (read != kErrMixedAttribute)
            return read;
        return gdw_cell_format_set_uint_value(format, GDW_FMT_UNDERLINE, next);
    });
}

ResultCode GridwellCommands::setHorizontalAlignment(int value) {
    if (refuseWhenLocked())
        return kResultOk;
    return ApplyFormat([value](gdw_cell_format* format) {
        return gdw_cell_format_set_uint_value(format, GDW_FMT_HALIGN, uint32_t(value));
    });
}

ResultCode GridwellCommands::setRGBValue(uint32_t rgb, int attribute) {
    return ApplyFormat([rgb, attribute](gdw_cell_format* format) {
        // Only the low 24 bits, the three colour bytes, reach the engine.
        return gdw_cell_format_set_rgb_value(format, uint32_t(attribute), rgb & 0xFFFFFF);
    });
}

// Red goes into the lowest byte and blue into the third. Fractions are cut, not rounded: (1, 0.5,
// 0) gives 255, 127 and 0, packed as 0x007FFF.
uint32_t GridwellCommands::packRgb(double red, double green, double blue) {
    const auto byte = [](double component) {
        // Written as a negated comparison so that NaN, for which every comparison is false, also
        // gives 0 instead of reaching the cast.
        if (!(component > 0))
            return uint32_t(0);
        if (component >= 1)
            return uint32_t(255);
        return uint32_t(uint8_t(component * 255));
    };
    return byte(red) | byte(green) << 8 | byte(blue) << 16;
}

// The tags are those of the character page's colour rows. Another tag writes nothing, though the
// view is still redrawn.
void GridwellCommands::colorPickerViewSetColor(int tag, double red, double green, double blue) {
    ResultCode rc = kResultOk;
    const uint32_t rgb = packRgb(red, green, blue);
    if (tag == 1000)
        rc = setRGBValue(rgb, GDW_FMT_TEXT_COLOR);
    else if (tag == 1001)
        rc = setRGBValue(rgb, GDW_FMT_FILL_COLOR);
    m_view.invalidateLimitedRect();
    reportFormatResult(rc);
}

// With `fromDefault` the number format is built new from the engine's default for the category;
// otherwise the selection's own number format is taken and only its category is set.
ResultCode GridwellCommands::ApplyNumberFormat(int category, bool fromDefault) {
    std::lock_guard<GridwellFile> lock(*m_file);
    gdw_file* engine = m_file->file();
    Snapshot snapshot;
    NumberFormat number;
    OSTX_TRY(gdw_get_cell_format(engine, &snapshot.format));
    if (fromDefault) {
        OSTX_TRY(gdw_file_number_format_create_from_default(engine, uint32_t(category), 0,
                                                            &number.format));
    } else {
        OSTX_TRY(gdw_cell_format_get_number_format(engine, snapshot.format, &number.format));
        OSTX_TRY(gdw_number_format_set_category(number.format, uint32_t(category)));
    }
    // Up to here only the snapshots have changed; the next call is the one that writes to the
    // workbook.
    OSTX_TRY(gdw_cell_format_set_number_format(snapshot.format, number.format));
    return gdw_set_cell_format(engine, snapshot.format);
}

ResultCode GridwellCommands::setNumberFormatCategory(int category) {
    if (refuseWhenLocked())
        return kResultOk;
    return ApplyNumberFormat(category, false);
}

// Replaces the number format as a whole, where setNumberFormatCategory edits the existing one.
// cellFormattingSelected uses this for date and time.
ResultCode GridwellCommands::setDefaultDateTimeFormat(int category) {
    if (refuseWhenLocked())
        return kResultOk;
    return ApplyNumberFormat(category, true);
}

// Works on the engine's own selection. It neither redraws nor reports; the code goes back to the
// caller.
ResultCode GridwellCommands::clearCells() {
    if (refuseWhenLocked())
        return kResultOk;
    std::lock_guard<GridwellFile> lock(*m_file);
    return gdw_clear_cells(m_file->file());
}

// ---- The toolbar controls ----

GridwellCommands::FormatSnapshot* GridwellCommands::beginFormatSnapshot() {
    // The caller gets an object even when the engine's reads fail, and no error is reported here.
    // Each call needs its endFormatSnapshot.
    auto* snapshot = new FormatSnapshot;
    std::lock_guard<GridwellFile> lock(*m_file);
    gdw_file* engine = m_file->file();
    if (gdw_get_cell_format(engine, &snapshot->format) == kResultOk)
        (void)gdw_cell_format_get_number_format(engine, snapshot->format, &snapshot->number);
    return snapshot;
}

void GridwellCommands::endFormatSnapshot(FormatSnapshot* snapshot) {
    if (snapshot == nullptr)
        return;
    {
        // The engine handles are released under the lock; the plain struct that held them can be
        // deleted after it.
        std::lock_guard<GridwellFile> lock(*m_file);
        (void)gdw_release_cell_format(&snapshot->format);
        (void)gdw_number_format_release(&snapshot->number);
    }
    delete snapshot;
}

// Answers the segment from 0 to 4 to select, or -1 for none: mixed formats, a failed read or a
// category without a segment.
int GridwellCommands::categorySegment(const FormatSnapshot* snapshot) {
    ResultCode rc;
    uint32_t category = GDW_NF_OTHER;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        // The text is never used. The string is read for its result code, which tells whether the
        // cells disagree before the category is asked for.
        uint16_t text[256];
        uint16_t length = 255;
        rc = gdw_cell_format_get_string_value(snapshot ? snapshot->format : nullptr,
                                              GDW_FMT_NUMBER_FORMAT, text, &length);
        if (rc == kResultOk)
            rc = gdw_number_format_get_category(snapshot->number, &category);
    }
    // Tested ahead of Report, because disagreeing cells are an ordinary state of the selection and
    // must not raise an error.
    if (rc == kErrMixedAttribute)
        return -1;
    Report(rc);
    if (rc != kResultOk)
        return -1;
    for (int i = 0; i < 5; ++i)
        if (gridwell_commands::kSegmentCategories[i] == category)
            return i;
    return -1;
}

// Maps the engine's value back to its place in kSegmentAlignments: 2 is found at index 1, centre,
// and 0 at index 3, general. Mixed cells select no segment and raise no error.
int GridwellCommands::alignmentSegment(const FormatSnapshot* snapshot) {
    uint32_t value = 0;
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = gdw_cell_format_get_uint_value(snapshot ? snapshot->format : nullptr, GDW_FMT_HALIGN,
                                            &value);
    }
    if (rc == kErrMixedAttribute)
        return -1;
    Report(rc);
    if (rc != kResultOk)
        return -1;
    for (int i = 0; i < 4; ++i)
        if (gridwell_commands::kSegmentAlignments[i] == value)
            return i;
    return -1;
}

// Unlike the two segment readers it reports nothing, so a failed read shows only as a control that
// is off.
GridwellCommands::CharacterState GridwellCommands::characterState(const FormatSnapshot* snapshot) {
    CharacterState state;
    const gdw_cell_format* format = snapshot ? snapshot->format : nullptr;
    std::lock_guard<GridwellFile> lock(*m_file);
    // Failures, mixed values among them, show the segment off.
    uint8_t flag = 0;
    state.bold =
        gdw_cell_format_get_boolean_value(format, GDW_FMT_BOLD, &flag) == kResultOk && flag != 0;
    flag = 0;
    state.italic =
        gdw_cell_format_get_boolean_value(format, GDW_FMT_ITALIC, &flag) == kResultOk && flag != 0;
    uint32_t underline = 0;
    // Underline is a number, so every value except 0 shows as on.
    state.underline =
        gdw_cell_format_get_uint_value(format, GDW_FMT_UNDERLINE, &underline) == kResultOk &&
        underline != 0;
    return state;
}

// An index outside the five segments does nothing, not even a redraw. Otherwise the present
// category is read first, and only a different one is written.
void GridwellCommands::cellFormattingSelected(int segment) {
    if (segment < 0 || segment > 4)
        return;
    const uint32_t wanted = gridwell_commands::kSegmentCategories[segment];
    ResultCode rc;
    uint32_t current = GDW_NF_OTHER;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        gdw_file* engine = m_file->file();
        Snapshot snapshot;
        NumberFormat number;
        rc = gdw_get_cell_format(engine, &snapshot.format);
        if (rc == kResultOk)
            rc = gdw_cell_format_get_number_format(engine, snapshot.format, &number.format);
        if (rc == kResultOk)
            rc = gdw_number_format_get_category(number.format, &current);
        // Cells of several formats have no one category: the chosen one applies to all.
        if (rc == kErrMixedAttribute) {
            rc = kResultOk;
            // This category has no segment, so the comparison below finds a difference whichever
            // segment was tapped.
            current = GDW_NF_OTHER;
        }
    }
    // The first lock and its snapshots are gone by now; the setter locks again and reads the
    // format afresh.
    if (rc == kResultOk && current != wanted) {
        // Splits date and time from the other three by order, so it holds only while the engine
        // numbers both from GDW_NF_DATE up and general, number and currency below it.
        rc = wanted >= GDW_NF_DATE ? setDefaultDateTimeFormat(int(wanted))
                                   : setNumberFormatCategory(int(wanted));
    }
    reportFormatResult(rc);
    RedrawFromSelection();
}

void GridwellCommands::alignmentSelected(int segment) {
    if (segment < 0 || segment > 3) {
        return;
    }
    const uint32_t wanted = gridwell_commands::kSegmentAlignments[segment];
    ResultCode rc;
    uint32_t current = 0;
    // A flag is needed because 0 is itself the value of general. With `current` alone, tapping
    // general on mixed cells would look like no change and be skipped.
    bool mixed = false;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        Snapshot snapshot;
        rc = gdw_get_cell_format(m_file->file(), &snapshot.format);
        if (rc == kResultOk)
            rc = gdw_cell_format_get_uint_value(snapshot.format, GDW_FMT_HALIGN, &current);
        if (rc == kErrMixedAttribute) {
            mixed = true;
            rc = kResultOk;
        }
    }
    // Mixed alignments have no one value: any segment, general included, applies to all.
    if (rc == kResultOk && (mixed || current != wanted))
        rc = setHorizontalAlignment(int(wanted));
    // A refusal on a locked workbook arrives here as kResultOk, so nothing is shown twice.
    reportFormatResult(rc);
    RedrawFromSelection();
}

void GridwellCommands::boldItalicUnderlineSelected(int segment) {
    ResultCode rc = kResultOk;
    // For bold and italic the segment index is itself the engine's attribute number, so it is
    // passed on unchanged.
    if (segment == 0 || segment == 1)
        rc = toggleCellFormattingForBooleanAttribute(segment);
    else if (segment == 2)
        rc = toggleUnderlineAttribute();
    else
        return;
    reportFormatResult(rc);
    RedrawFromSelection();
}

// ---- Clipboard ----

bool GridwellCommands::canPerformAction(EditAction action) {
    switch (action) {
    // Cut is offered on a locked workbook too; cut() then refuses and tells the user why.
    case EditAction::kCut:
    case EditAction::kCopy:
        return true;
    case EditAction::kPaste: {
        std::lock_guard<GridwellFile> lock(*m_file);
        // A failed query counts as paste not being possible.
        uint8_t possible = 0;
        return gdw_file_is_edit_type_possible(m_file->file(), GDW_EDIT_PASTE, &possible) ==
                   kResultOk &&
               possible != 0;
    }
    case EditAction::kOther:
        break;
    }
    return false;
}

// Cuts or copies the selection into the engine's clipboard and, where there is a scratch file,
// into that file as text, which is then put on the system clipboard.
void GridwellCommands::CutOrCopy(bool cut) {
    // The first entry is the engine's own clipboard, the second the text file. The path pointer is
    // borrowed from m_tabClipboardPath, which must stay unchanged during the call.
    const gdw_clipboard clips[2] = {
        {0, nullptr}, {1, m_tabClipboardPath.empty() ? nullptr : m_tabClipboardPath.data()}};
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        // Without a scratch folder there is no text file: the engine clipboard alone.
        const uint32_t count = m_tabClipboardPath.empty() ? 1 : 2;
        rc = cut ? gdw_cut(m_file->file(), count, clips) : gdw_copy(m_file->file(), count, clips);
    }
    if (rc != kResultOk) {
        Report(rc);
        return;
    }
    // Done before the text is exported, so the cut shows even when the file can't be read.
    if (cut)
        m_view.invalidateWorkbook();
    if (m_services.clipboard == nullptr || m_tabClipboardPath.empty())
        return;
    std::string text;
    // If the file can't be read or is too large, the system clipboard keeps its earlier content
    // and no error is shown.
    if (readTabClipboard(&text))
        m_services.clipboard->SetText(text);
}

// Writes `out` only on success; every failure returns false and leaves it as it was.
bool GridwellCommands::readTabClipboard(std::string* out) const {
    std::FILE* f = std::fopen(m_tabClipboardFile.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::string bytes;
    char buffer[16384];
    size_t got = 0;
    bool fits = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Checked before the append, so the string never passes 64 MiB (67,108,864 bytes). A file
        // of exactly that size is still accepted.
        if (bytes.size() + got > size_t(gridwell_commands::kMaxClipboardBytes)) {
            fits = false;
            break;
        }
        bytes.append(buffer, got);
    }
    // The error flag has to be read before fclose, after which the stream can't be used. It tells
    // a read error from the end of the file, as fread answers 0 for both.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || !fits)
        return false;
    // UTF-16 little-endian units; an odd last byte is no unit.
    std::u16string units(bytes.size() / 2, u'\0');
    // The low byte comes first: 0x41 0x00 gives 0x0041. The uint8_t casts prevent sign extension
    // where char is signed; without them 0xE9 0x00 would become 0xFFE9 instead of 0x00E9.
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    *out = QString::fromUtf16(units.data(), qsizetype(units.size())).toStdString();
    return true;
}

void GridwellCommands::cut() {
    if (refuseWhenLocked())
        return;
    CutOrCopy(true);
}

// No lock check, as copying leaves the cells unchanged.
void GridwellCommands::copy() {
    CutOrCopy(false);
}

void GridwellCommands::paste() {
    if (refuseWhenLocked())
        return;
    // Only the engine's own clipboard: cells cut or copied in a workbook of this program.
    const gdw_clipboard clip{0, nullptr};
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = gdw_paste(m_file->file(), &clip);
    }
    // Redrawn and the formula bar reset whatever the result, before any error is shown.
    m_view.invalidateWorkbook();
    (void)m_view.resetFormulaBarTextAndKeyboard();
    Report(rc);
}

// ---- Undo keys ----

GridwellUndoManager* GridwellCommands::undoManagerOrAlert() {
    // The alert is for having neither undo nor redo. If just one is possible the manager is
    // returned, so each key must still test its own direction.
    GridwellUndoManager* manager = m_services.undoManager ? m_services.undoManager() : nullptr;
    if (manager != nullptr && (manager->canUndo() || manager->canRedo()))
        return manager;
    if (m_services.alerts != nullptr)
        m_services.alerts->Show(GridwellAlerts::nothingToUndo(), {});
    return nullptr;
}

void GridwellCommands::undoKey() {
    GridwellUndoManager* manager = undoManagerOrAlert();
    // With only a redo available the key does nothing, and no alert appears.
    if (manager != nullptr && manager->canUndo())
        manager->undo();
}

void GridwellCommands::redoKey() {
    GridwellUndoManager* manager = undoManagerOrAlert();
    if (manager != nullptr && manager->canRedo())
        manager->redo();
}

// ---- The edit menu's target ----

namespace gridwell_commands {
// Rectangles that only touch don't meet: spans 0 to 10 and 10 to 20 give x and right both 10, so
// false. `out` is written even then, with a width or height of zero or less.
bool Intersect(const GridwellViewRect& a, const GridwellViewRect& b, GridwellViewRect* out) {
    const double x = std::max(a.x, b.x);
    const double y = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    *out = {x, y, right - x, bottom - y};
    return right > x && bottom > y;
}
} // namespace gridwell_commands

// Finds the visible part of the selection for the edit menu to point at. False means no part is in
// view, and `out` is then no usable rectangle.
bool GridwellEditMenuTarget(const GridwellMenuPane& main, bool frozen,
                            const GridwellMenuPane (&panes)[3], GridwellViewRect* out) {
    GridwellViewRect visible = main.frame;
    GridwellViewRect target = main.target;
    if (frozen) {
        bool found = false;
        GridwellViewRect meet;
        // The first pane that shows part of its target wins, so the order of `panes` decides when
        // the selection spans several.
        for (const GridwellMenuPane& pane : panes) {
            if (pane.present && gridwell_commands::Intersect(pane.frame, pane.target, &meet)) {
                visible = pane.frame;
                target = pane.target;
                found = true;
                break;
            }
        }
        if (!found) {
            // The scrolling pane lies right of the corner and below it.
            const GridwellViewRect& corner = panes[0].frame;
            // With a corner of 100 by 50 at the origin, panes[1] 300 wide and panes[2] 400 high,
            // this is {100, 50, 300, 400}. The target is still the main view's, so whatever the
            // frozen panes cover is cut off.
            visible = {corner.x + corner.width, corner.y + corner.height, panes[1].frame.width,
                       panes[2].frame.height};
        }
    }
    return gridwell_commands::Intersect(visible, target, out);
}
