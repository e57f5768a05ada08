// The character and paragraph pages of the text attributes screen as grouped tables: the style
// controls and the alignment control in rows of their own, value rows that open pick lists,
// and the colour rows with their swatches, which open the colour picker. The pages' logic is
// in CharacterAttributes and ParagraphAttributes; these widgets show it and run the lists.
#pragma once

#include "app/controls/control-cells.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/table-screen.h"
#include "app/wordproc/color-picker-view-controller.h"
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

namespace text_attributes_pages {
/// A page's rows as a table source, made before the table that reads it.
struct Source : public ITableSource {
    std::function<int()> sections;
    std::function<int(int)> rows;
    std::function<TableCell(const TableIndex&)> cell;
    std::function<void(const TableIndex&)> select;
    /// A section's header; empty: none.
    std::function<std::string(int)> title;
    int SectionCount() const override { return sections ? sections() : 0; }
    std::string SectionTitle(int section) const override { return title ? title(section) : ""; }
    int RowCount(int section) const override { return rows ? rows(section) : 0; }
    TableCell Cell(const TableIndex& index) const override { return cell ? cell(index) : TableCell{}; }
    void DidSelect(const TableIndex& index) override {
        if (select)
            select(index);
    }
};
} // namespace text_attributes_pages

/// What the container gives each page for its navigation bar.
struct TextAttributesBar {
    std::function<std::vector<BarItem>()> left;
    std::function<std::vector<BarItem>()> right;
    std::function<QWidget*()> titleView;
};

/// A table page with rows that host widgets (controls, colour cells) over the table's rows.
class AttributesTablePage : protected text_attributes_pages::Source,
                            public TableScreen,
                            public ITitleViewScreen {
public:
    explicit AttributesTablePage(QWidget* parent = nullptr);
    void setBar(TextAttributesBar bar) { m_bar = std::move(bar); }

    std::vector<BarItem> LeftBarItems() const override { return m_bar.left ? m_bar.left() : std::vector<BarItem>{}; }
    std::vector<BarItem> RightBarItems() const override { return m_bar.right ? m_bar.right() : std::vector<BarItem>{}; }
    QWidget* TitleView() const override { return m_bar.titleView ? m_bar.titleView() : nullptr; }
    bool HidesBackButton() const override { return true; }
    std::pair<double, double> PopoverContentSize() const override { return {320, 460}; }

    /// Pushes a pick list over the page.
    controls::SelectionList* pushList(const AttributePickList& list);
    /// The widgets hosted over rows, placed again (after a reload, a scroll or a resize).
    void placeHostedViews();
    /// The table's rows as shown: reload and place the hosted widgets.
    void reload();

protected:
    void host(const TableIndex& index, QWidget* view, int rightInset = 0);
    /// Every hosted widget goes (deleted once the event that asked is over): for pages whose
    /// rows change with their content.
    void unhostAll();
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    controls::SelectionListDelegate m_listDelegate;

private:
    struct Hosted {
        TableIndex index;
        QWidget* view;
        int rightInset;
    };
    std::vector<Hosted> m_hosted;
    TextAttributesBar m_bar;
};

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

/// Black and white artwork of the formatting screens, loaded from the resources.
QImage TextAttributesImage(const std::string& name);
