/*
 * Turns button presses and the strip's callbacks into engine edits, alerts and calls to the
 * delegate, and reports new button and title states through `changed`. loadView makes the strip,
 * which the menu's insertions and deletions need. Each edit of the sheet list is made in the
 * engine first, under the file lock; the strip and the worksheet count follow only if it
 * succeeded. Answers to action sheets and the delayed start of editing arrive later, so they check
 * m_alive first. m_mustCallDidSelect makes closing report a sheet instead of a cancellation.
 */
#include "app/sheet/sheet-picker-controller.h"

#include <mutex>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/scheduler.h"
#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/sheet-names.h"
#include "app/ui/localized-alert.h"
#include "app/ui/localized.h"
#include "sheet/engine/gdw.h"

std::unique_ptr<SheetPickerViewController>
SheetPickerViewController::initWithFile(std::shared_ptr<GridwellFile> file, int sheet,
                                        const SheetPickerServices& services) {
    // Later code uses the file and these services without testing them, so a controller lacking
    // one is not made.
    if (!file || services.alerts == nullptr || services.scheduler == nullptr || !services.post)
        return nullptr;
    return std::unique_ptr<SheetPickerViewController>(
        new SheetPickerViewController(std::move(file), sheet, services));
}

std::unique_ptr<SheetPickerViewController>
SheetPickerViewController::initWithFileInsertSheetAt(std::shared_ptr<GridwellFile> file,
                                                     int index,
                                                     const SheetPickerServices& services) {
    // The index serves twice: the constructor limits it to an existing sheet to start on, while
    // m_insertIndex keeps it as given. Index 3 in a 3-sheet workbook starts on sheet 2 and inserts
    // at 3.
    std::unique_ptr<SheetPickerViewController> picker = initWithFile(std::move(file), index, services);
    if (picker) {
        picker->m_insertIndex = index;
        picker->m_insertNewSheetOnAppear = true;
    }
    return picker;
}

SheetPickerViewController::SheetPickerViewController(std::shared_ptr<GridwellFile> file, int sheet,
                                                     const SheetPickerServices& services)
    : m_file(std::move(file)), m_services(services), m_alive(std::make_shared<bool>(true)),
      m_sheetNumber(sheet) {
    m_screenTitle = L("Worksheets");
    // Through the sheet list's queries, which do not wait for the open's recalculation.
    int count = 0;
    // m_numNonChartSheets later decides whether a worksheet may be deleted; successful insertions
    // and worksheet deletions adjust it by hand. A sheet whose query fails is not counted.
    if (SheetCount(*m_file, &count) == kResultOk) {
        for (int i = 0; i < count; ++i) {
            bool chart = false;
            if (IsChartSheet(*m_file, i, &chart) == kResultOk && !chart)
                ++m_numNonChartSheets;
        }
    }
    // Sheet 7 of a 3-sheet workbook becomes 2. With no sheets, or a failed count, count - 1 is -1
    // and the outer max gives 0.
    m_sheetNumber = std::max(0, std::min(m_sheetNumber, count - 1));
}

SheetPickerViewController::~SheetPickerViewController() = default;

std::string SheetPickerViewController::L(const std::string& text) const {
    return Localized(text);
}

void SheetPickerViewController::Changed() {
    if (changed)
        changed();
}

void SheetPickerViewController::ShowAlert(const AlertRequest& request) {
    m_services.alerts->Show(request, {});
}

bool SheetPickerViewController::loadView() {
    m_strip = SheetPickerStrip::Make(m_file, m_sheetNumber, m_services.viewScale,
                                     *m_services.scheduler, m_services.post);
    if (!m_strip)
        return false;
    m_strip->setDelegate(this);
    // The strip was made before it had this delegate, so the starting sheet's name is fetched by a
    // direct call; the title would otherwise stay empty until the strip reported a change.
    sheetPickerViewChangedActiveSheet(m_sheetNumber);
    return true;
}

void SheetPickerViewController::viewWillAppear() {
    m_left = LeftButton::kCancel;
    // setCanEdit only stores its flag, so it must come before this call for Edit to be offered.
    m_right = m_canEdit ? RightButton::kEdit : RightButton::kNone;
    Changed();
}

void SheetPickerViewController::viewDidAppear() {
    if (!m_insertNewSheetOnAppear)
        return;
    ResultCode rc = 0;
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        rc = gdw_insert_sheet(m_file->file(), m_insertIndex);
    }
    if (rc == kResultOk) {
        ++m_numNonChartSheets;
        if (m_strip) {
            // Counted after the insertion: asking for index 9 in a 3-sheet workbook gives 4
            // sheets, and the strip inserts at 3.
            int count = 0;
            (void)SheetCount(*m_file, &count);
            // Past the last sheet the engine inserts at the end.
            m_strip->insertSheetAtIndex(std::min(m_insertIndex, count - 1), true);
        }
    } else {
        ConsoleLog("Error creating new sheet: 0x%lx", static_cast<unsigned long>(rc));
    }
    m_mustCallDidSelect = true;
    // Cleared so that a second appearance of the same picker inserts nothing.
    m_insertNewSheetOnAppear = false;
    m_changedSheetCount = true;
    // The callback holds a bare `this`. m_alive is released with the controller, so an expired
    // weak pointer stops a late callback from touching it.
    std::weak_ptr<bool> alive = m_alive;
    m_services.scheduler->After(kSheetPickerEditDelayMs, [this, alive] {
        if (!alive.expired())
            edit();
    });
}

void SheetPickerViewController::setEditing(bool editing, bool animated) {
    m_editing = editing;
    if (editing) {
        m_left = LeftButton::kDone;
        m_right = RightButton::kInsert;
    } else {
        // Edit comes back even when the picker was opened without it.
        m_left = LeftButton::kCancel;
        m_right = RightButton::kEdit;
        // m_editing is already false here, so textFieldShouldBeginEditing refuses if the field is
        // entered again during the callback.
        if (m_fieldEditing && endTitleEditing)
            endTitleEditing();
        m_fieldEditing = false;
    }
    if (m_strip)
        m_strip->setEditing(editing, animated);
    Changed();
}

void SheetPickerViewController::edit() {
    if (m_editing) {
        // A refused name keeps editing mode on, with the typed text still in m_title.
        if (commitName())
            setEditing(false, true);
        return;
    }
    setEditing(true, true);
}

void SheetPickerViewController::cancel() {
    if (m_delegate == nullptr)
        return;
    // After an insertion or deletion the delegate's old index may name another sheet, so even
    // Cancel reports a selection. m_sheetNumber is set only at construction and serves when there
    // is no strip.
    if (m_mustCallDidSelect)
        m_delegate->sheetPickerDidSelectSheet(*this, m_strip ? m_strip->sheetNumber() : m_sheetNumber);
    else
        m_delegate->sheetPickerCancelled(*this);
}

void SheetPickerViewController::sheetPickerViewSelectedSheet(int sheet) {
    bool chart = false;
    (void)IsChartSheet(*m_file, sheet, &chart);
    if (chart) {
        ShowAlert(LocalizedAlert(0, "Chart Sheet",
                                 "Chart sheets are not supported by Ostrane.  Please select a "
                                 "different sheet.",
                                 {"OK"}));
        return;
    }
    if (m_delegate != nullptr)
        m_delegate->sheetPickerDidSelectSheet(*this, sheet);
}

bool SheetPickerViewController::chooseCurrentSheet() {
    // Nothing is chosen while editing, since the typed name may not be committed yet.
    if (m_editing || m_strip == nullptr || m_strip->numSheets() <= 0)
        return false;
    sheetPickerViewSelectedSheet(m_strip->sheetNumber());
    return true;
}

void SheetPickerViewController::sheetPickerViewChangedActiveSheet(int sheet) {
    std::u16string name;
    // A name that cannot be read shows as empty.
    (void)ReadSheetName(*m_file, sheet, &name);
    // Replaces any typed text, so a name has to be committed before the strip moves to another
    // sheet.
    m_title = std::move(name);
    Changed();
}

void SheetPickerViewController::sheetPickerViewPressedDeleteForSheet(int sheet) {
    bool chart = false;
    // A failed query counts as a worksheet.
    (void)IsChartSheet(*m_file, sheet, &chart);
    // Chart sheets pass whatever the count. With one worksheet and one chart sheet, deleting the
    // chart sheet is offered and deleting the worksheet is refused.
    if (!chart && m_numNonChartSheets <= 1) {
        ShowAlert(LocalizedAlert(0, "Cannot Delete Sheet",
                                 "The selected sheet is the last data sheet in the workbook "
                                 "and therefore cannot be deleted.",
                                 {"OK"}));
        return;
    }
    AlertRequest sheetRequest;
    sheetRequest.style = AlertRequest::Style::kActionSheet;
    sheetRequest.tag = kSheetPickerDeleteSheetTag;
    sheetRequest.title =
        L("Deletion of worksheets cannot be undone. Do you really want to delete this sheet?");
    sheetRequest.buttons = {L("Delete Sheet"), L("Cancel")};
    sheetRequest.destructiveIndex = 0;
    sheetRequest.cancelIndex = 1;
    std::weak_ptr<bool> alive = m_alive;
    m_services.alerts->Show(sheetRequest, [this, alive](int, int button) {
        if (!alive.expired())
            DeleteAnswered(button);
    });
}

void SheetPickerViewController::DeleteAnswered(int buttonIndex) {
    // Button 0 is "Delete Sheet". The target is the strip's current sheet when the answer arrives;
    // the index from the press is not carried along.
    if (buttonIndex != 0 || !m_strip)
        return;
    const int d = m_strip->sheetNumber();
    // Asked before the deletion, because afterwards index d belongs to the sheet that followed, or
    // to none.
    bool chart = false;
    (void)IsChartSheet(*m_file, d, &chart);
    ResultCode rc = 0;
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        rc = gdw_delete_sheet(m_file->file(), d);
    }
    if (rc == kResultOk) {
        // A chart sheet's deletion leaves the worksheets as they were.
        if (!chart)
            --m_numNonChartSheets;
        m_strip->deleteSheetAtIndex(d, true);
        m_changedSheetCount = true;
        m_mustCallDidSelect = true;
    } else {
        // The engine's refusals (the only sheet, the last visible worksheet) are told.
        ShowAlert(GridwellAlerts::error(rc));
    }
    if (m_delegate != nullptr)
        m_delegate->sheetPickerDidDeleteSheet(*this, d);
}

void SheetPickerViewController::insertSheet() {
    AlertRequest sheetRequest;
    sheetRequest.style = AlertRequest::Style::kActionSheet;
    sheetRequest.tag = kSheetPickerInsertSheetTag;
    sheetRequest.title = L("Insert new sheet at the end of the workbook, before the current sheet "
                           "or after the current sheet?");
    // InsertAnswered goes by these positions, 0 to 2 inserting and 3 cancelling, so a change of
    // order has to be made in both places.
    sheetRequest.buttons = {L("End"), L("Before"), L("After"), L("Cancel")};
    sheetRequest.cancelIndex = 3;
    std::weak_ptr<bool> alive = m_alive;
    m_services.alerts->Show(sheetRequest, [this, alive](int, int button) {
        if (!alive.expired())
            InsertAnswered(button);
    });
}

void SheetPickerViewController::InsertAnswered(int buttonIndex) {
    if (buttonIndex < 0 || buttonIndex > 2 || !m_strip)
        return;
    // The position is the index the new sheet will have. With 5 sheets and sheet 2 current, End
    // gives 5, Before 2 and After 3.
    int position = 0;
    if (buttonIndex == 0)
        (void)SheetCount(*m_file, &position);
    else if (buttonIndex == 1)
        position = m_strip->sheetNumber();
    else
        position = m_strip->sheetNumber() + 1;
    ResultCode rc = 0;
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        rc = gdw_insert_sheet(m_file->file(), position);
    }
    if (rc != kResultOk) {
        ConsoleLog("Error creating new sheet: 0x%lx", static_cast<unsigned long>(rc));
    } else {
        m_strip->insertSheetAtIndex(position, true);
        ++m_numNonChartSheets;
    }
    m_mustCallDidSelect = true;
    m_changedSheetCount = true;
}

bool SheetPickerViewController::commitName() {
    // The name goes to the strip's current sheet, which may no longer be the one the picker opened
    // on.
    const int sheet = m_strip ? m_strip->sheetNumber() : m_sheetNumber;
    const ResultCode rc = CommitSheetName(*m_file, sheet, m_title);
    if (rc == kResultOk)
        return true;
    ShowAlert(InvalidSheetTitleAlert(rc));
    return false;
}
