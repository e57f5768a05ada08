/*
 * Builds the cell formatting dialog: a container that reads a cell format and its number format
 * from the file and edits them on two pages, one for characters and one for numbers. Each page
 * hands taps to its model and then redraws its controls from that model. The container owns the
 * pages and both records; a navigation stack only borrows the current page through a host widget,
 * and changing page replaces the whole stack. Done passes the records and their dirty flags to a
 * callback, while Cancel passes only the dialog. Teardown runs in a fixed order: stack, pages,
 * then the records under the file's lock.
 */
#include "app/sheet/gridwell-format-dialog-view.h"

#include "app/controls/control-cells.h"
#include "app/controls/segmented-control.h"
#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-dialog-images.h"
#include "app/sheet/gridwell-file.h"
#include "app/views/color-button-view.h"
#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "graphics/font-manager-quartz.h"
#include "sheet/core/base/gdw-os.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QTimer>

#include <mutex>

namespace gridwell_format_dialog {

/// Shows one of the container's pages on its stack. The page stays the container's: the host
/// lends it to the stack and hands it back when it goes, so that what was entered on it lives as
/// long as the dialog.
class PageHost : public QWidget, public Screen, public ITitleViewScreen {
public:
    // Borrows the page by making it a child of this host. Qt hides a widget when its parent
    // changes, so it has to be shown again explicitly.
    PageHost(AttributesTablePage* page, QWidget* owner) : m_page(page), m_owner(owner) {
        m_page->setParent(this);
        m_page->show();
    }
    // The page must leave before the QWidget destructor runs, because that deletes all remaining
    // children and the container's unique_ptr would then delete the page a second time.
    ~PageHost() override { giveBack(); }
    void giveBack() {
        // Null after an earlier hand-back, or once the page itself is gone, so calling this twice
        // does no harm.
        if (m_page == nullptr)
            return;
        m_page->hide();
        m_page->setParent(m_owner);
        // The navigator belongs to the stack that is going away; with it cleared, the page's row
        // handlers see null and push or pop nothing.
        m_page->SetNavigator(nullptr);
        m_page = nullptr;
    }
    std::string ScreenTitle() const override { return {}; }
    std::vector<BarItem> LeftBarItems() const override {
        return m_page ? m_page->LeftBarItems() : std::vector<BarItem>{};
    }
    std::vector<BarItem> RightBarItems() const override {
        return m_page ? m_page->RightBarItems() : std::vector<BarItem>{};
    }
    QWidget* TitleView() const override { return m_page ? m_page->TitleView() : nullptr; }
    bool HidesBackButton() const override { return true; }
    std::pair<double, double> PopoverContentSize() const override {
        return {CellFormattingViewController::kPopoverWidth,
                CellFormattingViewController::kPopoverHeight};
    }
    void WillAppear() override {
        if (m_page == nullptr)
            return;
        // The page pushes its lists and pickers on the stack this host stands on, so it needs the
        // navigator before it is told that it appears.
        m_page->SetNavigator(Navigator());
        m_page->WillAppear();
    }
    void DidAppear() override {
        if (m_page != nullptr)
            m_page->DidAppear();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // No layout manages the page, so its geometry has to follow the host by hand.
        if (m_page != nullptr)
            m_page->setGeometry(rect());
    }

private:
    // Borrowed even while it is this widget's child; the QPointer turns null by itself if the page
    // is destroyed first.
    QPointer<AttributesTablePage> m_page;
    QWidget* m_owner;
};

// Makes one segment per image, in the order given. A momentary control is read through
// pressedSegment(), the other kind through selectedSegmentIndex().
controls::SegmentedControl* ImageSegments(const std::vector<std::string>& images, bool momentary,
                                          QWidget* parent) {
    auto* control = new controls::SegmentedControl(int(images.size()), parent);
    for (size_t i = 0; i < images.size(); ++i)
        control->setImageForSegment(int(i), GridwellDialogImage(images[i]));
    control->setMomentary(momentary);
    return control;
}

// Takes whole components from 0 to 255, unlike the colour picker's way back, which hands the model
// fractions from 0 to 1.
QColor ToQColor(const AttributeColor& c) {
    return QColor(c.red, c.green, c.blue);
}

/// The colour rows' swatch at the size the row gives its hosted view.
class RowSwatch : public ColorButtonView {
public:
    RowSwatch() : ColorButtonView(QRect(250, 0, 44, 44)) {}
    QSize sizeHint() const override { return QSize(44, 40); }
};

namespace {

/// Letters and digits only, lower case: "Liberation Sans" and "LiberationSans" compare equal.
QString Squeezed(const QString& name) {
    QString out;
    for (const QChar c : name)
        if (c.isLetterOrNumber())
            out.append(c.toLower());
    return out;
}

} // namespace

// Finds an installed font by comparing squeezed names. "LiberationSans-BoldItalic" splits into
// "liberationsans" and "bolditalic", which match the family "Liberation Sans" and its style "Bold
// Italic". Gives nullopt when no family matches or no matching family has the requested style.
std::optional<QFont> FontForPostScriptName(const std::string& postScriptName, double points) {
    // PostScript names are the family without spaces, then "-" and the style when it is not
    // the regular one.
    const QString name = QString::fromStdString(postScriptName);
    // Splitting at the last dash keeps earlier dashes in the family: "Noto-Sans-Bold" gives
    // "notosans" and "bold". A dash in first place does not split, since the family would be
    // empty.
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    const QString family = Squeezed(dash > 0 ? name.left(dash) : name);
    const QString style = Squeezed(dash > 0 ? name.mid(dash + 1) : QString());
    // A name without a single letter or digit squeezes to nothing and cannot be looked up.
    if (family.isEmpty())
        return std::nullopt;
    const QStringList families = QFontDatabase::families();
    for (const QString& candidate : families) {
        // A whole name that is a family's own ("Carlito") or the family squeezed.
        const bool whole = Squeezed(candidate) == Squeezed(name);
        if (!whole && Squeezed(candidate) != family)
            continue;
        // When the whole name is the family's own, the part after a dash was never a style, so the
        // regular one is looked for instead.
        const QString wanted = whole ? QString() : style;
        const QStringList styles = QFontDatabase::styles(candidate);
        QString chosen;
        for (const QString& s : styles) {
            const QString squeezed = Squeezed(s);
            // Without a requested style, the first of the four usual names for an upright text
            // style wins, in the order the database lists them.
            if ((wanted.isEmpty() && (squeezed == u"regular" || squeezed == u"book" ||
                                      squeezed == u"roman" || squeezed == u"normal")) ||
                (!wanted.isEmpty() && squeezed == wanted)) {
                chosen = s;
                break;
            }
        }
        // A requested style that this family lacks moves the search to the next family. A missing
        // regular style does not: the family's default is taken below.
        if (chosen.isEmpty() && !wanted.isEmpty())
            continue;
        // QFontDatabase::font() wants a whole point size, so 12 is only a placeholder; the next
        // line sets the real size, which may be fractional.
        QFont font = chosen.isEmpty() ? QFont(candidate) : QFontDatabase::font(candidate, chosen, 12);
        font.setPointSizeF(points);
        return font;
    }
    return std::nullopt;
}

} // namespace gridwell_format_dialog

using gridwell_format_dialog::ImageSegments;
using gridwell_format_dialog::PageHost;
using gridwell_format_dialog::ToQColor;

// --- The character page ---

CellCharacterFormatViewController::CellCharacterFormatViewController(
    gdw_cell_format* format, std::shared_ptr<GridwellFile> file, DFontManagerQuartz* fonts,
    bool tablet, QWidget* parent)
    : AttributesTablePage(parent), m_model(std::move(file), format), m_fonts(fonts) {
    (void)tablet;
    sections = [] { return CellCharacterFormat::sectionCount(); };
    rows = [](int section) { return CellCharacterFormat::rowCount(section); };
    cell = [this](const TableIndex& index) {
        TableCell c = m_model.cell(index);
        // The colour rows' own cells show the label beside the swatch.
        if (index.section == 3)
            c.text.clear();
        return c;
    };
    select = [this](const TableIndex& index) { didSelectRow(index); };
    // Momentary, because bold, italic and underline are independent switches: the control reports
    // which one was tapped, and the images that refresh() sets show which are on.
    m_basic = ImageSegments({m_model.imageForBooleanItem(0), m_model.imageForBooleanItem(1),
                             m_model.imageForBooleanItem(2)},
                            true, this);
    m_basic->valueChanged = [this](controls::SegmentedControl* c) {
        boldItalicUnderlineControlValueChanged(c->pressedSegment());
    };
    // Alignment is a choice of one, so this control keeps its selection and starts at the model's
    // segment.
    m_alignment = ImageSegments({"alignLeft_unselected.png", "alignCenter_unselected.png",
                                 "alignRight_unselected.png", "alignJustified_unselected.png"},
                                false, this);
    m_alignment->setSelectedSegmentIndex(m_model.alignmentSegment());
    m_alignment->valueChanged = [this](controls::SegmentedControl* c) {
        alignmentControlValueChanged(c->selectedSegmentIndex());
    };
    // Sections 0, 1 and 3 carry hosted controls at fixed positions; these indexes must agree with
    // the sections and rows that CellCharacterFormat counts.
    host(TableIndex{0, 0}, m_basic);
    host(TableIndex{1, 0}, m_alignment);
    for (int row = 0; row < 2; ++row) {
        auto* colorCell = new controls::ControlCell("kColorSectionCell");
        colorCell->nameLabel()->setText(
            QString::fromStdString(Localized(row == 0 ? "Text Color" : "Highlight Color")));
        auto* swatch = new gridwell_format_dialog::RowSwatch;
        swatch->setOutlineColor(Qt::black);
        colorCell->setView(swatch);
        // The swatch only shows the colour; a tap belongs to the row.
        colorCell->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Kept so that refresh() can recolour the swatch; the array index is the row within
        // section 3.
        m_swatches[row] = swatch;
        host(TableIndex{3, row}, colorCell, 24);
    }
    // One delegate serves every pick list of the page; the list's tag tells the model which
    // attribute the row belongs to. The new value becomes visible when DidAppear() runs after the
    // pop.
    m_listDelegate.selectedRow = [this](controls::SelectionList* list, int row) {
        m_model.selectedRow(list->tag(), row);
        if (Navigator() != nullptr)
            Navigator()->Pop(true);
    };
    m_listDelegate.fontForRow = [this](controls::SelectionList* list, int row) {
        return fontForRow(list->tag(), row);
    };
    m_colorDelegate.changedSelection = [this](ColorPickerViewController* picker, bool) {
        const QColor c = picker->selectedColor();
        // The model takes fractions here: a red component of 255 arrives as 1.0. The picker's tag
        // says which colour is meant.
        const double components[3] = {c.redF(), c.greenF(), c.blueF()};
        m_model.colorPicked(picker->tag(), components);
    };
    // The swatches have no colour from the model until this first refresh.
    refresh();
}

// Resolves the face through m_faceMapper if one is set, else through the font manager, and then
// looks for an installed font of that name. Any step that fails ends in the application's font at
// the row's size, so a list row always gets a usable font.
QFont CellCharacterFormatViewController::fontForRow(int tag, int row) const {
    // QFontInfo reports a point size even when the application font was set in pixels, where QFont
    // itself would return -1.
    const double labelSize = QFontInfo(QApplication::font()).pointSizeF();
    const auto [face, size] = m_model.fontForRow(tag, row, labelSize);
    // A size of zero or less means the row asks for none, so the label size stands in; Qt does not
    // accept point sizes that are not positive.
    const double points = size > 0 ? size : labelSize;
    QFont system = QApplication::font();
    system.setPointSizeF(points);
    if (face.empty())
        return system;
    std::optional<std::string> mapped;
    if (m_faceMapper) {
        mapped = m_faceMapper(face, points);
    } else if (m_fonts != nullptr) {
        // The shared font manager and its fonts are one thread's at a time.
        const GdwFontUse use;
        std::string name;
        if (m_fonts->MapFontDefinition(face.c_str(), float(points), 3, false, false, &name) ==
            kResultOk)
            mapped = std::move(name);
    }
    // Picture faces would draw the names as symbols.
    if (!mapped || mapped->empty() || CellCharacterFormat::isPictureFont(*mapped))
        return system;
    // The mapped face may not be installed under Qt's font database, in which case the system font
    // is used.
    return gridwell_format_dialog::FontForPostScriptName(*mapped, points).value_or(system);
}

// Copies the model's state into the hosted controls and changes nothing in the model. Call it
// after any change that did not come from the control showing it.
void CellCharacterFormatViewController::refresh() {
    for (int s = 0; s < 3; ++s)
        m_basic->setImageForSegment(s, GridwellDialogImage(m_model.imageForBooleanItem(s)));
    m_alignment->setSelectedSegmentIndex(m_model.alignmentSegment());
    for (int row = 0; row < 2; ++row)
        m_swatches[row]->setButtonColor(
            ToQColor(m_model.getColorAttribute(CellCharacterFormat::colorAttributeForRow(row))));
}

// The momentary segments hold no state of their own, so the tap shows only once refresh() has
// swapped the images.
void CellCharacterFormatViewController::boldItalicUnderlineControlValueChanged(int segment) {
    m_model.boldItalicUnderlineTapped(segment);
    refresh();
}

void CellCharacterFormatViewController::alignmentControlValueChanged(int segment) {
    m_model.alignmentTapped(segment);
}

void CellCharacterFormatViewController::didSelectRow(const TableIndex& index) {
    // Clears the row's highlight at once, since a tap here opens something and leaves no lasting
    // selection.
    SelectRow(std::nullopt);
    // Rows with a pick list are handled first; of the rest only the two colour rows of section 3
    // react, and only while the page stands on a stack.
    if (const auto list = m_model.pickListForRow(index)) {
        pushList(*list);
        return;
    }
    if (index.section != 3 || Navigator() == nullptr)
        return;
    auto picker = std::make_unique<ColorPickerViewController>();
    picker->setTitle(Localized(index.row == 0 ? "Text Color" : "Highlight Color"));
    // The tag travels with the picker and comes back in changedSelection, where it tells text
    // colour from highlight colour.
    picker->setTag(CellCharacterFormat::colorTagForRow(index.row));
    picker->setSelectedColor(
        ToQColor(m_model.getColorAttribute(CellCharacterFormat::colorAttributeForRow(index.row))));
    // The picker keeps a pointer to a member of this page, so the page must outlive it; the
    // container's destructor deletes the stack before the pages for this reason.
    picker->setDelegate(&m_colorDelegate);
    Navigator()->Push(std::move(picker), true);
}

void CellCharacterFormatViewController::WillAppear() {
    SelectRow(std::nullopt);
}

void CellCharacterFormatViewController::DidAppear() {
    // Values chosen on a pushed list or the colour grid show on return.
    refresh();
    // refresh() reaches only the hosted controls; rows drawn through the cell callback need the
    // table's own reload.
    reload();
}

// --- The number page ---

CellNumberFormatViewController::CellNumberFormatViewController(gdw_cell_format* cellFormat,
                                                               gdw_number_format* numberFormat,
                                                               std::shared_ptr<GridwellFile> file,
                                                               const GridwellDialogCalls* calls,
                                                               QWidget* parent)
    : AttributesTablePage(parent), m_model(std::move(file), cellFormat, numberFormat, calls) {
    // Sections and rows are asked from the model each time, because they depend on the current
    // number format, unlike the fixed layout of the character page.
    sections = [this] { return m_model.sectionCount(); };
    rows = [this](int section) { return m_model.rowCount(section); };
    cell = [this](const TableIndex& index) {
        TableCell c;
        // Rows start blank and not selectable. Only the three kinds that lead to a pick list are
        // filled in here; the others are covered by views that reloadPage() hosts.
        c.selectable = false;
        switch (m_model.rowKind(index)) {
        case CellNumberFormat::Row::kCategory:
        case CellNumberFormat::Row::kSymbol:
        case CellNumberFormat::Row::kType:
            c.text = m_model.rowLabel(index);
            c.detail = m_model.rowValue(index);
            c.accessory = TableCell::Accessory::DisclosureIndicator;
            c.selectable = true;
            break;
        default:
            break;
        }
        return c;
    };
    select = [this](const TableIndex& index) { didSelectRow(index); };
    title = [this](int section) { return m_model.sectionTitle(section); };
    m_listDelegate.selectedRow = [this](controls::SelectionList* list, int row) {
        m_model.selectedRow(list->tag(), row);
        // A new choice can change which rows exist, so the page is rebuilt before the list above
        // it is popped.
        reloadPage();
        if (Navigator() != nullptr)
            Navigator()->Pop(true);
    };
    reloadPage();
}

TableCell CellNumberFormatViewController::sampleCell() const {
    TableCell c;
    c.text = m_model.getSampleString().value_or(std::string());
    return c;
}

// Rebuilds the page from the model: drops all hosted views, reloads the table, then creates a
// control for each row that needs one. It destroys the control in use, so handlers of the decimal
// field and the switches call it through a zero timer and not directly.
void CellNumberFormatViewController::reloadPage() {
    unhostAll();
    // The new format may have no decimal places row; the null pointer then makes
    // textFieldShouldReturn() do nothing.
    m_decimalField = nullptr;
    ReloadData();
    for (int section = 0; section < m_model.sectionCount(); ++section) {
        for (int row = 0; row < m_model.rowCount(section); ++row) {
            const TableIndex index{section, row};
            const CellNumberFormat::Row kind = m_model.rowKind(index);
            switch (kind) {
            case CellNumberFormat::Row::kSample: {
                auto* label = new QLabel(QString::fromStdString(
                    m_model.getSampleString().value_or(std::string())));
                label->setObjectName(QStringLiteral("SampleLabel"));
                const AttributeColor colour =
                    m_model.getSampleColor().value_or(AttributeColor{});
                // The table's own style would win over a palette.
                label->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3);")
                                         .arg(colour.red)
                                         .arg(colour.green)
                                         .arg(colour.blue));
                host(index, label);
                break;
            }
            case CellNumberFormat::Row::kDecimalPlaces: {
                auto* field =
                    new controls::TextFieldControlCell(QRect(0, 0, 300, 44), "kDecimalPlacesCell");
                field->nameLabel()->setText(
                    QString::fromStdString(m_model.rowLabel(index)));
                field->setLabelWidth(200);
                field->textField()->setText(QString::number(int(m_model.decimalPlaces())));
                field->textField()->setInputMethodHints(Qt::ImhPreferNumbers);
                // The field is the connection's context object, so the handler goes away with the
                // field on the next rebuild.
                QObject::connect(field->textField(), &QLineEdit::returnPressed, field,
                                 [this] { textFieldShouldReturn(); });
                m_decimalField = field->textField();
                host(index, field);
                break;
            }
            case CellNumberFormat::Row::kThousands:
            case CellNumberFormat::Row::kParenNegative:
            case CellNumberFormat::Row::kRedNegative: {
                auto* control = new controls::ControlCell("kSwitchCell");
                control->nameLabel()->setText(QString::fromStdString(m_model.rowLabel(index)));
                auto* toggle = new QCheckBox;
                // Set before the signal is connected. Otherwise a switch that starts on would emit
                // toggled, write to the model and schedule another rebuild, which would create the
                // switch again without end.
                toggle->setChecked(m_model.switchValue(kind));
                QObject::connect(toggle, &QCheckBox::toggled, toggle, [this, kind](bool on) {
                    m_model.switchFlipped(kind, on);
                    // The sample follows; the switch that was flipped goes with the rows.
                    QTimer::singleShot(0, this, [this] { reloadPage(); });
                });
                control->setView(toggle);
                host(index, control);
                break;
            }
            // Category, symbol and type rows need no view of their own; the cell callback draws
            // them.
            default:
                break;
            }
        }
    }
    // Positions the views only after every row has its host.
    placeHostedViews();
    viewport()->update();
}

// Gives the entered text to the model and writes back the value it actually used, so the field
// never keeps text the model did not take. The alert is shown only if the model warned and a
// callback is set.
void CellNumberFormatViewController::textFieldShouldReturn() {
    if (!m_decimalField)
        return;
    const CellNumberFormat::DecimalPlaces used =
        m_model.decimalPlacesEntered(m_decimalField->text().toStdString());
    if (used.warned && showNumberFormatDecimalValueAlert)
        showNumberFormatDecimalValueAlert();
    m_decimalField->setText(QString::number(used.value));
    m_decimalField->clearFocus();
    // Deferred because the field is still delivering its return key, and the rebuild removes it.
    // With the page as context, the timer's call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { reloadPage(); });
}

void CellNumberFormatViewController::didSelectRow(const TableIndex& index) {
    SelectRow(std::nullopt);
    if (const auto list = m_model.pickListForRow(index))
        pushList(*list);
}

void CellNumberFormatViewController::WillAppear() {
    SelectRow(std::nullopt);
}

void CellNumberFormatViewController::DidAppear() {
    reloadPage();
}

// --- The container ---

CellFormattingViewController::CellFormattingViewController(std::shared_ptr<GridwellFile> file,
                                                           DFontManagerQuartz* fonts,
                                                           const IDeviceProfile& device)
    : m_file(std::move(file)), m_fonts(fonts), m_device(device) {
    // Takes a reference on the font manager for the dialog's lifetime; the destructor gives it
    // back.
    if (m_fonts != nullptr)
        (void)m_fonts->AddRefFontManager();
}

std::unique_ptr<CellFormattingViewController>
CellFormattingViewController::initWithGridwellFile(std::shared_ptr<GridwellFile> file,
                                                   DFontManagerQuartz* fonts,
                                                   const IDeviceProfile& device,
                                                   const GridwellDialogCalls* calls,
                                                   ResultCode* result) {
    // Null means the engine's own calls. The number page receives the original pointer, not this
    // reference.
    const GridwellDialogCalls& engine = calls != nullptr ? *calls : GridwellEngineDialogCalls();
    gdw_cell_format* cellFormat = nullptr;
    gdw_number_format* numberFormat = nullptr;
    ResultCode code = kResultOk;
    {
        // One hold of the lock covers both reads, so the number format belongs to the cell format
        // just fetched. It ends before any widget is built.
        std::lock_guard<GridwellFile> hold(*file);
        code = engine.getCellFormat(file->file(), &cellFormat);
        // Success without a record counts as a failure, so everything after this block can rely on
        // both pointers being set.
        if (code == kResultOk && cellFormat == nullptr)
            code = 0x07370003;
        if (code == kResultOk) {
            code = engine.getNumberFormat(file->file(), cellFormat, &numberFormat);
            if (code == kResultOk && numberFormat == nullptr)
                code = 0x07370003;
        }
        if (code != kResultOk) {
            // A snapshot read part-way is the caller's to free; neither record reaches the
            // engine again.
            (void)gdw_number_format_release(&numberFormat);
            (void)gdw_release_cell_format(&cellFormat);
        }
    }
    if (result != nullptr)
        *result = code;
    if (code != kResultOk)
        return nullptr;
    std::unique_ptr<CellFormattingViewController> dialog(
        new CellFormattingViewController(file, fonts, device));
    // From here the dialog owns both records and its destructor releases them, so an early return
    // after this point would not leak them.
    dialog->m_cellFormat = cellFormat;
    dialog->m_numberFormat = numberFormat;
    // The callbacks below are stored in objects the dialog owns, so they capture a plain pointer;
    // it stays valid when the unique_ptr is moved to the caller.
    CellFormattingViewController* self = dialog.get();
    const bool tablet = device.IsTablet();
    // One control serves as title view for both pages, so it has to move from bar to bar on each
    // switch. It stays hidden until a bar shows it.
    self->m_segments = new controls::SegmentedControl(2, self);
    self->m_segments->setImageForSegment(0, GridwellDialogImage("formatCharacter_unselected.png"));
    self->m_segments->setImageForSegment(1, GridwellDialogImage("numberFormat_unselected.png"));
    self->m_segments->setSelectedSegmentIndex(0);
    self->m_segments->sizeToFit();
    self->m_segments->hide();
    self->m_segments->valueChanged = [self](controls::SegmentedControl* c) {
        self->segmentedControlValueChanged(c->selectedSegmentIndex());
    };
    TextAttributesBar bar;
    bar.left = [self] {
        return std::vector<BarItem>{
            BarItem::Button(Localized("Cancel"), [self] { self->cancelCellFormattingView(); })};
    };
    bar.right = [self] {
        return std::vector<BarItem>{
            BarItem::Button(Localized("Done"), [self] { self->doneCellFormattingView(); })};
    };
    bar.titleView = [self]() -> QWidget* { return self->m_segments; };
    self->m_character = std::make_unique<CellCharacterFormatViewController>(
        cellFormat, file, fonts, tablet);
    self->m_character->setBar(bar);
    self->m_character->hide();
    self->m_number = std::make_unique<CellNumberFormatViewController>(cellFormat, numberFormat,
                                                                      file, calls);
    self->m_number->setBar(bar);
    self->m_number->hide();
    // A number format replaced by the model goes to the container, because the container's pointer
    // is the one that Done passes on and the destructor releases.
    self->m_number->model().setNumberFormat = [self](gdw_number_format* format) {
        self->setNumberFormat(format);
    };
    // Shows the character page. There is no stack yet, so only the building half of the method
    // runs.
    self->segmentedControlValueChanged(0);
    return dialog;
}

CellFormattingViewController::~CellFormattingViewController() {
    // The stack's hosts hand the pages back before the pages go.
    delete m_stack;
    m_stack = nullptr;
    // The pages' models hold plain pointers to the two records, so the pages must be gone before
    // the records are released below.
    m_number.reset();
    m_character.reset();
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        (void)gdw_release_cell_format(&m_cellFormat);
        (void)gdw_number_format_release(&m_numberFormat);
    }
    if (m_fonts != nullptr)
        (void)m_fonts->ReleaseFontManager();
}

// Replaces the navigation stack with a new one that has the chosen page at its root. Lists or
// pickers pushed on the old stack go with it, while the pages keep what was entered.
void CellFormattingViewController::segmentedControlValueChanged(int segment) {
    // Ignores any index that names no page, such as a control without a selection.
    if (segment != 0 && segment != 1)
        return;
    m_page = segment;
    // Needed when the method is called directly and not by a tap, as when the dialog is created.
    m_segments->setSelectedSegmentIndex(segment);
    if (m_stack != nullptr) {
        // The switch leaves the old bar first (the bar deletes what it holds); the old stack
        // goes once the tap that switched is over.
        m_stack->bar()->setTitleView(nullptr);
        m_segments->setParent(this);
        m_segments->hide();
        NavigationStack* old = m_stack;
        m_stack = nullptr;
        old->hide();
        // The page is taken back now and not when the old stack is finally deleted. Were the same
        // page shown again before then, the old host's destructor would pull it out of the new
        // host.
        if (old->Depth() > 0)
            if (auto* host = dynamic_cast<PageHost*>(old->ScreenAt(0)))
                host->giveBack();
        old->deleteLater();
    }
    AttributesTablePage* page = segment == 0 ? static_cast<AttributesTablePage*>(m_character.get())
                                             : static_cast<AttributesTablePage*>(m_number.get());
    m_stack = new NavigationStack(m_device, this);
    m_stack->setGeometry(rect());
    // The host is the root screen and is pushed without animation, so the switch looks like a
    // change of content and not a step forward.
    m_stack->Push(std::make_unique<PageHost>(page, this), false);
    m_stack->show();
}

// Passes both records even if nothing changed; the dirty flags tell the receiver which to apply.
// The destructor still releases them, so they are usable only while the dialog lives.
void CellFormattingViewController::doneCellFormattingView() {
    if (cellFormattingDone)
        cellFormattingDone(*this, m_cellFormat, m_character->charFormatIsDirty(), m_numberFormat,
                           m_number->numberFormatDirty());
}

void CellFormattingViewController::cancelCellFormattingView() {
    if (cellFormattingCancelled)
        cellFormattingCancelled(*this);
}

// Navigator() is the outer stack that shows this dialog, not m_stack. Its bar is hidden because
// the inner stack brings its own with Cancel, the switch and Done.
void CellFormattingViewController::WillAppear() {
    if (Navigator() != nullptr)
        Navigator()->SetNavigationBarHidden(true, false);
}

void CellFormattingViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No stack exists until the first page is shown, and a resize can come before that.
    if (m_stack != nullptr)
        m_stack->setGeometry(rect());
}
