// The cell formatting dialog: a navigation stack of its own with two pages, the character page
// and the number page, switched by a segmented control in the title; Cancel and Done on both.
// It takes a snapshot of the selection's format and a number-format object made from it when
// it is made, under the file lock, and frees both when it goes. The pages write into those
// records only; Done hands both to the delegate with their dirty flags, Cancel hands nothing.
// 320 x 460 points in a popover.
#pragma once

#include "app/sheet/gridwell-character-format-dialog.h"
#include "app/sheet/gridwell-number-format-dialog.h"
#include "app/ui/screen.h"
#include "app/views/color-picker-view-controller.h"
#include "app/views/attributes-table-page.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class DFontManagerQuartz;
class GridwellFile;
class IDeviceProfile;
class NavigationStack;
namespace controls {
class SegmentedControl;
}
struct GridwellDialogCalls;

namespace gridwell_format_dialog {
/// The installed face of a PostScript name ("LiberationSans-Bold": family Liberation Sans, style
/// Bold) at `points`; nullopt when no installed family carries the name.
std::optional<QFont> FontForPostScriptName(const std::string& postScriptName, double points);
} // namespace gridwell_format_dialog

class CellCharacterFormatViewController : public AttributesTablePage {
public:
    /// `format` is the container's; `fonts` maps the list rows' faces (may be null).
    CellCharacterFormatViewController(gdw_cell_format* format, std::shared_ptr<GridwellFile> file,
                                      DFontManagerQuartz* fonts, bool tablet,
                                      QWidget* parent = nullptr);

    CellCharacterFormat& model() { return m_model; }
    bool charFormatIsDirty() const { return m_model.charFormatIsDirty(); }
    controls::SegmentedControl* boldItalicUnderlineControl() const { return m_basic; }
    controls::SegmentedControl* alignmentControl() const { return m_alignment; }
    /// The swatch of the Text Color (0) or Highlight Color (1) row.
    ColorButtonView* colorButton(int row) const { return m_swatches[row == 0 ? 0 : 1]; }
    /// The font a list draws a row in: the face the font manager shows the row's family with,
    /// or the system font when it names none or a picture face.
    QFont fontForRow(int tag, int row) const;
    /// Names the face shown for a family at a size (a PostScript name; empty or nullopt when
    /// none). The font manager's mapping unless replaced.
    using FaceMapper = std::function<std::optional<std::string>(const std::string&, double)>;
    void setFaceMapper(FaceMapper mapper) { m_faceMapper = std::move(mapper); }

    void boldItalicUnderlineControlValueChanged(int segment);
    void alignmentControlValueChanged(int segment);
    void didSelectRow(const TableIndex& index);

    std::string ScreenTitle() const override { return {}; }
    void WillAppear() override;
    void DidAppear() override;

private:
    void refresh();

    CellCharacterFormat m_model;
    DFontManagerQuartz* m_fonts;
    FaceMapper m_faceMapper;
    controls::SegmentedControl* m_basic = nullptr;
    controls::SegmentedControl* m_alignment = nullptr;
    ColorButtonView* m_swatches[2] = {nullptr, nullptr};
    ColorPickerDelegate m_colorDelegate;
};

class CellNumberFormatViewController : public AttributesTablePage {
public:
    CellNumberFormatViewController(gdw_cell_format* cellFormat, gdw_number_format* numberFormat,
                                   std::shared_ptr<GridwellFile> file,
                                   const GridwellDialogCalls* calls, QWidget* parent = nullptr);

    CellNumberFormat& model() { return m_model; }
    bool numberFormatDirty() const { return m_model.numberFormatDirty(); }
    /// The decimal-places field of the row shown now, else null.
    QLineEdit* decimalPlacesField() const { return m_decimalField; }
    /// Return in the decimal-places field.
    void textFieldShouldReturn();
    /// Shows the "Warning" alert (tests replace it to count it).
    std::function<void()> showNumberFormatDecimalValueAlert;
    void didSelectRow(const TableIndex& index);
    /// The sample row's text and colour as drawn.
    TableCell sampleCell() const;

    std::string ScreenTitle() const override { return {}; }
    void WillAppear() override;
    void DidAppear() override;
    /// Rebuilds the rows and their hosted controls.
    void reloadPage();

private:
    CellNumberFormat m_model;
    std::vector<QWidget*> m_rowViews;
    QPointer<QLineEdit> m_decimalField;
};

class CellFormattingViewController : public QWidget, public Screen {
public:
    static constexpr double kPopoverWidth = 320;
    static constexpr double kPopoverHeight = 460;

    /// Null, with `*result` the engine's code, when the snapshot or the number-format object
    /// cannot be made (neither is kept). `fonts` gets a reference for the dialog's life.
    static std::unique_ptr<CellFormattingViewController>
    initWithGridwellFile(std::shared_ptr<GridwellFile> file, DFontManagerQuartz* fonts,
                         const IDeviceProfile& device, const GridwellDialogCalls* calls,
                         ResultCode* result);
    ~CellFormattingViewController() override;

    /// cellFormattingDone:...: the dialog, the snapshot, whether the character page changed it,
    /// the number-format object, whether the number page changed it.
    std::function<void(CellFormattingViewController&, gdw_cell_format*, bool, gdw_number_format*,
                       bool)>
        cellFormattingDone;
    std::function<void(CellFormattingViewController&)> cellFormattingCancelled;

    void segmentedControlValueChanged(int segment);
    void doneCellFormattingView();
    void cancelCellFormattingView();
    /// The number page replaced the object (it freed the old one).
    void setNumberFormat(gdw_number_format* format) { m_numberFormat = format; }

    int currentPage() const { return m_page; }
    gdw_cell_format* cellFormat() const { return m_cellFormat; }
    gdw_number_format* numberFormat() const { return m_numberFormat; }
    CellCharacterFormatViewController* characterPage() const { return m_character.get(); }
    CellNumberFormatViewController* numberPage() const { return m_number.get(); }
    controls::SegmentedControl* segmentedControl() const { return m_segments; }
    NavigationStack* stack() const { return m_stack; }

    std::string ScreenTitle() const override { return {}; }
    std::pair<double, double> PopoverContentSize() const override {
        return {kPopoverWidth, kPopoverHeight};
    }
    void WillAppear() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CellFormattingViewController(std::shared_ptr<GridwellFile> file, DFontManagerQuartz* fonts,
                                 const IDeviceProfile& device);

    std::shared_ptr<GridwellFile> m_file;
    DFontManagerQuartz* m_fonts;
    const IDeviceProfile& m_device;
    gdw_cell_format* m_cellFormat = nullptr;
    gdw_number_format* m_numberFormat = nullptr;
    controls::SegmentedControl* m_segments = nullptr;
    std::unique_ptr<CellCharacterFormatViewController> m_character;
    std::unique_ptr<CellNumberFormatViewController> m_number;
    NavigationStack* m_stack = nullptr;
    int m_page = 0;
};
