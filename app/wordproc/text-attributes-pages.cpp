/*
 * Puts the character and paragraph models on screen and turns taps into model calls. Each
 * constructor gives its base page callbacks for section count, row count, cell content and row
 * taps, and hosts the segment controls in fixed rows. A row tap pushes a pick list built by the
 * model or, for the colour rows, a colour picker, and the answer comes back through a delegate
 * that the page holds. What the hosted controls show is read from the model, so it has to be read
 * again after a change made elsewhere; WillAppear does that before it reloads the table.
 */
#include "app/wordproc/text-attributes-pages.h"

#include "app/controls/segmented-control.h"
#include "app/ui/localized.h"
#include "app/ui/ui-images.h"
#include "app/views/color-button-view.h"
#include "graphics/font-manager-quartz.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QResizeEvent>

namespace text_attributes_pages {

/// The colour rows' swatch at the size the row's cell gives its hosted view.
class RowSwatch : public ColorButtonView {
public:
    // The starting rectangle is 44 by 44, but a layout goes by sizeHint, which asks for a height
    // of 40.
    RowSwatch() : ColorButtonView(QRect(250, 0, 44, 44)) {}
    QSize sizeHint() const override { return QSize(44, 40); }
};

/// A style or alignment control: image segments, stretched to the row.
controls::SegmentedControl* ImageSegments(const std::vector<std::string>& images, bool momentary,
                                          QWidget* parent) {
    auto* control = new controls::SegmentedControl(int(images.size()), parent);
    for (size_t i = 0; i < images.size(); ++i)
        control->setImageForSegment(int(i), TextAttributesImage(images[i]));
    // A momentary control is read through pressedSegment, and its images carry the on and off
    // state. The alignment control passes false and is read through selectedSegmentIndex instead.
    control->setMomentary(momentary);
    return control;
}

// The channels go in as whole numbers from 0 to 255, and the colour is opaque because no alpha is
// given.
QColor ToQColor(const AttributeColor& c) {
    return QColor(c.red, c.green, c.blue);
}

} // namespace text_attributes_pages

using text_attributes_pages::ImageSegments;

// --- CharacterAttributesViewController ---

CharacterAttributesViewController::CharacterAttributesViewController(
    pgw_char_format* format, std::shared_ptr<PagewellFile> file, DFontManagerQuartz* fonts,
    bool tablet, QWidget* parent)
    : AttributesTablePage(parent), m_model(std::move(file), format), m_fonts(fonts) {
    (void)tablet;
    sections = [] { return CharacterAttributes::sectionCount(); };
    rows = [](int section) { return CharacterAttributes::rowCount(section); };
    // This callback and the next capture the page itself, while the two counts above come from
    // static functions and need no page.
    cell = [this](const TableIndex& index) { return m_model.cell(index); };
    select = [this](const TableIndex& index) { didSelectRow(index); };
    // The order of the images must match CharacterAttributes::basicAttribute, because
    // refreshImages and toggleBasicStyle know a style only by its segment number.
    m_basic = ImageSegments({m_model.imageForBooleanItem(kPgwCharBold),
                             m_model.imageForBooleanItem(kPgwCharItalic),
                             m_model.imageForBooleanItem(kPgwCharUnderline)},
                            true, this);
    m_basic->valueChanged = [this](controls::SegmentedControl* c) {
        fontStyleSegControlValueChanged(c->pressedSegment());
    };
    // The same rule of order ties these four segments to CharacterAttributes::advancedAttribute.
    m_advanced = ImageSegments({m_model.imageForBooleanItem(kPgwCharStrike),
                                m_model.imageForBooleanItem(kPgwCharDoubleStrike),
                                m_model.imageForBooleanItem(kPgwCharSuperscript),
                                m_model.imageForBooleanItem(kPgwCharSubscript)},
                               true, this);
    m_advanced->valueChanged = [this](controls::SegmentedControl* c) {
        fontOptionsSegControlValueChanged(c->pressedSegment());
    };
    host(TableIndex{0, 0}, m_basic);
    host(TableIndex{1, 0}, m_advanced);
    static const char* const kColorNames[2] = {"Text Color", "Highlight Color"};
    for (int row = 0; row < 2; ++row) {
        auto* colorCell = new controls::ControlCell("kColorSectionCell");
        colorCell->nameLabel()->setText(QString::fromStdString(Localized(kColorNames[row])));
        // The swatch shows the colour only; a tap belongs to the row.
        auto* swatch = new text_attributes_pages::RowSwatch;
        swatch->setOutlineColor(Qt::black);
        colorCell->setView(swatch);
        colorCell->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_swatches[row] = swatch;
        host(TableIndex{3, row}, colorCell, 24);
    }
    // The model takes the pick first, so it counts even when there is no navigator. Pop comes
    // last, so the list is not used after it has left the stack.
    m_listDelegate.selectedRow = [this](controls::SelectionList* list, int row) {
        m_model.selectedRow(list->tag(), row);
        if (Navigator() != nullptr)
            Navigator()->Pop(true);
    };
    m_listDelegate.fontForRow = [this](controls::SelectionList* list, int row) {
        return fontForRow(list->tag(), row);
    };
    // One delegate serves both colours, and the picker's tag tells the model which one changed.
    // The components are fractions from 0 to 1. The swatch is not repainted here but in
    // WillAppear.
    m_colorDelegate.changedSelection = [this](ColorPickerViewController* picker, bool) {
        const QColor c = picker->selectedColor();
        m_model.colorPicked(picker->tag(),
                            AttributeColorFromComponents(c.redF(), c.greenF(), c.blueF()));
    };
    // This must come after both controls and both swatches exist, since refreshImages uses them
    // without a null check.
    refreshImages();
}

QFont CharacterAttributesViewController::fontForRow(int tag, int row) const {
    // QFontInfo reports the size really in use, whereas QFont::pointSizeF answers -1 for a font
    // whose size was set in pixels.
    const double labelSize = QFontInfo(QApplication::font()).pointSizeF();
    const auto [face, size] = m_model.fontForRow(tag, row, labelSize);
    QFont system = QApplication::font();
    system.setPointSizeF(size > 0 ? size : labelSize);
    if (face.empty() || m_fonts == nullptr)
        return system;
    std::string mapped;
    // The mapping serves only as a test: a face that cannot be mapped falls back to the system
    // font, and a mapped name is searched for symbol faces but never used to build the font.
    if (m_fonts->MapFontDefinition(face.c_str(), float(size), 3, false, false, &mapped) !=
            kResultOk ||
        mapped.empty())
        return system;
    // Symbol faces would draw the names as pictures.
    if (mapped.find("YingyDing") != std::string::npos || mapped.find("Symbol") != std::string::npos)
        return system;
    // Qt gets the face name from the model, not the mapped one. A size of zero or less means the
    // row has none of its own, so the label size is used.
    QFont named(QString::fromStdString(face));
    named.setPointSizeF(size > 0 ? size : labelSize);
    return named;
}

// Reads every segment image and both swatches from the model again, so a style that changed along
// with the tapped one is shown too.
void CharacterAttributesViewController::refreshImages() {
    for (int s = 0; s < 3; ++s)
        m_basic->setImageForSegment(s, TextAttributesImage(m_model.imageForBooleanItem(
                                           CharacterAttributes::basicAttribute(s))));
    for (int s = 0; s < 4; ++s)
        m_advanced->setImageForSegment(s, TextAttributesImage(m_model.imageForBooleanItem(
                                              CharacterAttributes::advancedAttribute(s))));
    m_swatches[0]->setButtonColor(
        text_attributes_pages::ToQColor(m_model.getColorAttribute(kPgwCharTextColor)));
    m_swatches[1]->setButtonColor(
        text_attributes_pages::ToQColor(m_model.getColorAttribute(kPgwCharHighlightColor)));
}

void CharacterAttributesViewController::fontStyleSegControlValueChanged(int segment) {
    m_model.toggleBasicStyle(segment);
    refreshImages();
}

void CharacterAttributesViewController::fontOptionsSegControlValueChanged(int segment) {
    m_model.toggleAdvancedStyle(segment);
    refreshImages();
}

// Clears the row highlight, then asks the model for a pick list. Only a row without one can go on
// to the colour picker.
void CharacterAttributesViewController::didSelectRow(const TableIndex& index) {
    SelectRow(std::nullopt);
    if (const auto list = m_model.pickListForRow(index)) {
        pushList(*list);
        return;
    }
    if (index.section != 3 || Navigator() == nullptr)
        return;
    auto picker = std::make_unique<ColorPickerViewController>();
    static const char* const kColorNames[2] = {"Text Color", "Highlight Color"};
    picker->setTitle(Localized(kColorNames[index.row == 0 ? 0 : 1]));
    // The tag comes back in changedSelection and is the only thing there that tells text colour
    // from highlight.
    picker->setTag(index.row == 0 ? CharacterAttributes::kTextColorTag
                                  : CharacterAttributes::kHighlightColorTag);
    // The starting colour is set before the delegate is attached, so it cannot come back as a pick
    // by the user.
    picker->setSelectedColor(text_attributes_pages::ToQColor(
        m_model.getColorAttribute(index.row == 0 ? kPgwCharTextColor : kPgwCharHighlightColor)));
    picker->setDelegate(&m_colorDelegate);
    // Ownership moves to the navigator, so the picker must be fully set up before this call.
    Navigator()->Push(std::move(picker), true);
}

void CharacterAttributesViewController::WillAppear() {
    SelectRow(std::nullopt);
    refreshImages();
    reload();
}

// --- ParagraphAttributesViewController ---

ParagraphAttributesViewController::ParagraphAttributesViewController(
    pgw_para_format* format, std::shared_ptr<PagewellFile> file, bool tablet, QWidget* parent)
    : AttributesTablePage(parent), m_model(std::move(file), format) {
    (void)tablet;
    sections = [] { return ParagraphAttributes::sectionCount(); };
    rows = [](int section) { return ParagraphAttributes::rowCount(section); };
    cell = [this](const TableIndex& index) { return m_model.cell(index); };
    select = [this](const TableIndex& index) { didSelectRow(index); };
    // A segment's position is the alignment value that gets stored, so the images must stay in the
    // order of values 0 to 4.
    m_alignment = ImageSegments({"alignLeft_unselected.png", "alignCenter_unselected.png",
                                 "alignRight_unselected.png", "alignJustified_unselected.png",
                                 "alignDistributed_unselected.png"},
                                false, this);
    // A stored value above 4 gives -1 here, which stands for no segment.
    m_alignment->setSelectedSegmentIndex(m_model.alignmentSegment());
    m_alignment->valueChanged = [this](controls::SegmentedControl* c) {
        m_model.alignmentSelected(c->selectedSegmentIndex());
    };
    host(TableIndex{0, 0}, m_alignment);
    m_listDelegate.selectedRow = [this](controls::SelectionList* list, int row) {
        // The model has already stored the pick, if there was a value to store, before the
        // navigator is looked at. The step only says how to move on.
        const AttributePickStep step = m_model.selectedRow(list->tag(), row);
        INavigator* navigator = Navigator();
        if (navigator == nullptr)
            return;
        switch (step.kind) {
        case AttributePickStep::Kind::Back:
            navigator->Pop(true);
            break;
        case AttributePickStep::Kind::BackToPage:
            // This step can come from a second list, such as the one under Exactly, so a single
            // Pop would stop at the list in between.
            navigator->PopToRoot(true);
            break;
        case AttributePickStep::Kind::Push:
            if (step.next)
                pushList(*step.next);
            // The tapped list stays on the stack beneath the new one, so its mark can still be
            // set. If First Line is in force and Hanging is tapped, the mark is set to row 1.
            if (step.currentSelection >= 0)
                list->setMSelectedIndex(step.currentSelection);
            break;
        case AttributePickStep::Kind::Stay:
            break;
        }
    };
    // The selected index is read from the list at each call, so the checkmark follows a mark moved
    // by setMSelectedIndex.
    m_listDelegate.accessoryTypeForRow = [](controls::SelectionList* list, int row) {
        return ParagraphAttributes::accessoryForRow(list->tag(), list->mSelectedIndex(), row);
    };
}

void ParagraphAttributesViewController::didSelectRow(const TableIndex& index) {
    SelectRow(std::nullopt);
    if (const auto list = m_model.pickListForRow(index))
        pushList(*list);
}

void ParagraphAttributesViewController::WillAppear() {
    // The control is not a table cell drawn from the model, so reload alone would leave its
    // segment as it was.
    m_alignment->setSelectedSegmentIndex(m_model.alignmentSegment());
    reload();
}
