// The sheet picker screen's controller, free of the toolkit: switching to a sheet, inserting a
// sheet at the end, before or after the current one, deleting the current sheet behind a
// confirmation (the only worksheet refused before the engine is asked), and renaming through
// the title field, with the 31-unit and empty checks made here and the engine's refusals
// shown as "Invalid Sheet Title". Every change goes to the engine at once; the strip animates
// it, and when the picker closes its delegate (the document screen) hears which sheet to show
// and whether the list changed. In insert mode a sheet is inserted as the picker appears and
// editing starts 0.1 s later, so the user names it.
//
// Main thread only; engine calls under the file object's lock.
#pragma once

#include <memory>
#include <string>

#include "appbase/alerts.h"
#include "app/sheet/sheet-picker-strip.h"

class IAlerts;
class IScheduler;
class SheetPickerViewController;

/// Tags of the picker's action sheets.
inline constexpr int kSheetPickerInsertSheetTag = 10;
inline constexpr int kSheetPickerDeleteSheetTag = 11;
/// Editing starts this long after the insertion of insert mode.
inline constexpr int64_t kSheetPickerEditDelayMs = 100;

class SheetPickerViewControllerDelegate {
public:
    virtual ~SheetPickerViewControllerDelegate() = default;
    /// Close the picker and show `sheet`.
    virtual void sheetPickerDidSelectSheet(SheetPickerViewController& picker, int sheet) = 0;
    /// Close the picker; nothing was chosen.
    virtual void sheetPickerCancelled(SheetPickerViewController& picker) = 0;
    /// The sheet at `sheet` was the target of a delete (the picker stays open).
    virtual void sheetPickerDidDeleteSheet(SheetPickerViewController& picker, int sheet) = 0;
};

struct SheetPickerServices {
    /// Required.
    IAlerts* alerts = nullptr;
    /// Required: the animations and insert mode's delay.
    IScheduler* scheduler = nullptr;
    /// Required: the thumbnails' answers to the main thread.
    grid::MainThreadPost post;
    /// The screen's pixels per point.
    double viewScale = 1.0;
};

class SheetPickerViewController : public SheetPickerViewDelegate {
public:
    enum class LeftButton { kNone, kCancel, kDone };
    enum class RightButton { kNone, kEdit, kInsert };

    /// Normal mode, `sheet` current (limited to the last sheet). Null without the services.
    static std::unique_ptr<SheetPickerViewController>
    initWithFile(std::shared_ptr<GridwellFile> file, int sheet, const SheetPickerServices& services);
    /// Insert mode: a sheet is inserted at `index` when the picker appears.
    static std::unique_ptr<SheetPickerViewController>
    initWithFileInsertSheetAt(std::shared_ptr<GridwellFile> file, int index,
                              const SheetPickerServices& services);
    ~SheetPickerViewController() override;
    SheetPickerViewController(const SheetPickerViewController&) = delete;
    SheetPickerViewController& operator=(const SheetPickerViewController&) = delete;

    void setDelegate(SheetPickerViewControllerDelegate* delegate) { m_delegate = delegate; }
    void setCanEdit(bool canEdit) { m_canEdit = canEdit; }
    bool canEdit() const { return m_canEdit; }

    /// Makes the strip; false when the engine cannot tell the sheet count.
    bool loadView();
    void viewWillAppear();
    void viewDidAppear();
    SheetPickerStrip* strip() const { return m_strip.get(); }

    // Actions.
    void cancel();
    void edit();
    void insertSheet();
    /// Whether the typed name is in force (renamed, or unchanged); a refusal shows its alert.
    bool commitName();
    /// Return: the sheet in the middle of the strip is chosen, as a tap on it does; not while
    /// editing (false then).
    bool chooseCurrentSheet();
    void setEditing(bool editing, bool animated);
    bool editing() const { return m_editing; }

    // The title field.
    const std::u16string& titleText() const { return m_title; }
    /// The user typed: no limit while typing.
    void setTitleText(std::u16string text) { m_title = std::move(text); }
    bool textFieldShouldBeginEditing() const { return m_editing; }
    /// The field may be left only when its name commits.
    bool textFieldShouldEndEditing() { return commitName(); }
    /// The field is being edited (the widget tells).
    void setTitleFieldEditing(bool editing) { m_fieldEditing = editing; }
    bool titleFieldEditing() const { return m_fieldEditing; }

    // SheetPickerViewDelegate
    void sheetPickerViewPressedDeleteForSheet(int sheet) override;
    void sheetPickerViewChangedActiveSheet(int sheet) override;
    void sheetPickerViewSelectedSheet(int sheet) override;

    // State.
    LeftButton leftButton() const { return m_left; }
    RightButton rightButton() const { return m_right; }
    bool changedSheetCount() const { return m_changedSheetCount; }
    bool mustCallDidSelect() const { return m_mustCallDidSelect; }
    int numNonChartSheets() const { return m_numNonChartSheets; }
    int sheetNumber() const { return m_sheetNumber; }
    const std::string& title() const { return m_screenTitle; }
    const std::shared_ptr<GridwellFile>& file() const { return m_file; }

    /// Asked after every change of the bar buttons, the title field or editing mode.
    std::function<void()> changed;
    /// Asked to end editing in the title field (leaving editing mode).
    std::function<void()> endTitleEditing;

private:
    SheetPickerViewController(std::shared_ptr<GridwellFile> file, int sheet,
                              const SheetPickerServices& services);
    std::string L(const std::string& text) const;
    void DeleteAnswered(int buttonIndex);
    void InsertAnswered(int buttonIndex);
    void ShowAlert(const AlertRequest& request);
    void Changed();

    std::shared_ptr<GridwellFile> m_file;
    SheetPickerServices m_services;
    SheetPickerViewControllerDelegate* m_delegate = nullptr;
    std::unique_ptr<SheetPickerStrip> m_strip;
    std::shared_ptr<bool> m_alive;
    int m_sheetNumber = 0;
    int m_numNonChartSheets = 0;
    bool m_canEdit = false;
    int m_insertIndex = 0;
    bool m_insertNewSheetOnAppear = false;
    bool m_mustCallDidSelect = false;
    bool m_changedSheetCount = false;
    bool m_editing = false;
    bool m_fieldEditing = false;
    std::u16string m_title;
    std::string m_screenTitle;
    LeftButton m_left = LeftButton::kNone;
    RightButton m_right = RightButton::kNone;
};
