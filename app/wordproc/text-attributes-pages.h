// The character and paragraph pages of the text attributes screen as grouped tables: the style
// controls and the alignment control in rows of their own, value rows that open pick lists,
// and the colour rows with their swatches, which open the colour picker. The pages' logic is
// in CharacterAttributes and ParagraphAttributes; these widgets show it and run the lists.
#pragma once

#include "app/views/attributes-table-page.h"
#include "app/views/color-picker-view-controller.h"
#include "app/wordproc/text-attributes-character.h"
#include "app/wordproc/text-attributes-paragraph.h"

#include <functional>
#include <memory>
#include <vector>

class ColorButtonView;
class DFontManagerQuartz;
namespace controls {
class SegmentedControl;
}

class CharacterAttributesViewController : public AttributesTablePage {
public:
    /// `format` is borrowed from the container; `fonts` maps the lists' row fonts (may be null).
    CharacterAttributesViewController(pgw_char_format* format, std::shared_ptr<PagewellFile> file,
                                      DFontManagerQuartz* fonts, bool tablet,
                                      QWidget* parent = nullptr);

    CharacterAttributes& model() { return m_model; }
    bool charFormatChanged() const { return m_model.charFormatChanged(); }
    controls::SegmentedControl* basicStylesControl() const { return m_basic; }
    controls::SegmentedControl* advancedStylesControl() const { return m_advanced; }
    /// The swatches of the text colour (0) and highlight (1) rows.
    ColorButtonView* colorButton(int row) const { return m_swatches[row == 0 ? 0 : 1]; }
    void setFontManager(DFontManagerQuartz* fonts) { m_fonts = fonts; }
    /// The font a pick list draws a row in.
    QFont fontForRow(int tag, int row) const;

    void fontStyleSegControlValueChanged(int segment);
    void fontOptionsSegControlValueChanged(int segment);
    /// A tap on a row, as the table reports it.
    void didSelectRow(const TableIndex& index);

    std::string ScreenTitle() const override { return {}; }
    void WillAppear() override;

private:
    void refreshImages();

    CharacterAttributes m_model;
    DFontManagerQuartz* m_fonts;
    controls::SegmentedControl* m_basic = nullptr;
    controls::SegmentedControl* m_advanced = nullptr;
    ColorButtonView* m_swatches[2] = {nullptr, nullptr};
    ColorPickerDelegate m_colorDelegate;
};

class ParagraphAttributesViewController : public AttributesTablePage {
public:
    ParagraphAttributesViewController(pgw_para_format* format, std::shared_ptr<PagewellFile> file,
                                      bool tablet, QWidget* parent = nullptr);

    ParagraphAttributes& model() { return m_model; }
    bool paraFormatChanged() const { return m_model.paraFormatChanged(); }
    controls::SegmentedControl* alignmentSegControl() const { return m_alignment; }
    void didSelectRow(const TableIndex& index);

    std::string ScreenTitle() const override { return {}; }
    void WillAppear() override;

private:
    ParagraphAttributes m_model;
    controls::SegmentedControl* m_alignment = nullptr;
};
