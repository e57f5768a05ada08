// A formatting screen's page as a grouped table whose rows may host widgets (controls, colour
// swatches) and open pick lists, as the word screen's text attributes and the spreadsheet's
// format dialogs show them; and the formatting screens' black and white artwork.
#pragma once

#include "app/controls/control-cells.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/table-screen.h"
#include "app/views/text-attributes-pick.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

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
    TableCell Cell(const TableIndex& index) const override {
        return cell ? cell(index) : TableCell{};
    }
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

    std::vector<BarItem> LeftBarItems() const override {
        return m_bar.left ? m_bar.left() : std::vector<BarItem>{};
    }
    std::vector<BarItem> RightBarItems() const override {
        return m_bar.right ? m_bar.right() : std::vector<BarItem>{};
    }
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

/// Black and white artwork of the formatting screens, loaded from the resources.
QImage TextAttributesImage(const std::string& name);
