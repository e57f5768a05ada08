// The building blocks of the table-based screens: a row with a bold caption and one control, a
// row with a caption and a text field, a pick-one list of texts, and a view stacking a content
// view and a toolbar. Each owns the subviews it shows; a subview replaced through a setter is
// deleted.
#pragma once

#include "app/controls/fade.h"
#include "app/ui/table-screen.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QToolBar;

namespace controls {

class ControlCell : public QWidget {
public:
    explicit ControlCell(std::string reuseIdentifier, QWidget* parent = nullptr);
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    QLabel* nameLabel() const { return m_nameLabel; }
    /// Both take ownership; the old subview is deleted.
    void setNameLabel(QLabel* label);
    /// The hosted control, right-aligned; none leaves the caption the whole width.
    void setView(QWidget* view);
    QWidget* view() const { return m_view; }
    /// The caption in white, as on a highlighted row.
    void setHighlighted(bool highlighted);

    /// The blue-grey of settings captions.
    static QColor systemPrefLabelColor();

    void layoutSubviews();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string m_reuseIdentifier;
    QLabel* m_nameLabel = nullptr;
    QWidget* m_view = nullptr;
};

class TextFieldControlCell : public QWidget {
public:
    TextFieldControlCell(const QRect& frame, std::string reuseIdentifier,
                         QWidget* parent = nullptr);
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    QLabel* nameLabel() const { return m_nameLabel; }
    QLineEdit* textField() const { return m_textField; }
    /// Both take ownership; the old subview is deleted.
    void setLabel(QLabel* label);
    void setTextField(QLineEdit* field);
    /// Takes effect at the next layout.
    void setLabelWidth(float width) { m_labelWidth = width; }
    float labelWidth() const { return m_labelWidth; }

    void layoutSubviews();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string m_reuseIdentifier;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_textField = nullptr;
    float m_labelWidth = 100;
};

class SelectionList;

/// Told of the user's pick; the other two slots are optional: a font for a row's text (which
/// also sets its height) and an accessory that replaces the check mark rule for every row.
struct SelectionListDelegate {
    std::function<void(SelectionList* list, int row)> selectedRow;
    std::function<QFont(SelectionList* list, int row)> fontForRow;
    std::function<TableCell::Accessory(SelectionList* list, int row)> accessoryTypeForRow;
};

namespace selection_list {
/// The list's rows as a table source; a base of the list so that it exists before the table.
class Choices : public ITableSource {
public:
    int SectionCount() const override { return 1; }
    int RowCount(int) const override { return int(m_choices.size()); }
    TableCell Cell(const TableIndex& index) const override;
    double RowHeight(const TableIndex& index) const override;
    void DidSelect(const TableIndex& index) override;

protected:
    std::vector<std::string> m_choices;
    int m_selectedIndex = -1;
    SelectionListDelegate* m_delegate = nullptr;
    SelectionList* m_list = nullptr; // set once the list is made
};
} // namespace selection_list

class SelectionList : private selection_list::Choices, public TableScreen {
public:
    explicit SelectionList(QWidget* parent = nullptr);
    using TableScreen::RowCount;

    /// Not owned; must outlive the list.
    void setSelectionDelegate(SelectionListDelegate* delegate) { m_delegate = delegate; }
    SelectionListDelegate* selectionDelegate() const { return m_delegate; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    void setList(const std::vector<std::string>& choices, int selection);
    /// Neither redraws; an index naming no choice checks no row.
    void setSelection(int index) { m_selectedIndex = index; }
    void setMSelectedIndex(int index) { m_selectedIndex = index; }
    int mSelectedIndex() const { return m_selectedIndex; }
    const std::vector<std::string>& mChoices() const { return m_choices; }

    /// A row as the table shows it: text, font and accessory.
    TableCell cellForRow(int row) const { return Cell(TableIndex{0, row}); }
    double heightForRow(int row) const { return RowHeight(TableIndex{0, row}); }

    void WillAppear() override;
    std::pair<double, double> PopoverContentSize() const override { return m_contentSize; }

    /// The width the list asks for in a popover.
    static constexpr double kPopoverWidth = 320;

private:
    friend class selection_list::Choices;
    int m_tag = 0;
    std::pair<double, double> m_contentSize{0, 0};
};

class ToolbarView : public QWidget {
public:
    explicit ToolbarView(const QRect& frame, QWidget* parent = nullptr);

    /// Takes ownership; the old content view is deleted.
    void setView(QWidget* view);
    QWidget* view() const { return m_view; }
    QToolBar* toolbar() const { return m_toolbar; }
    void setTopAligned(bool top);
    bool topAligned() const { return m_topAligned; }
    /// The animation flag has no effect.
    void setToolbarHidden(bool hidden, bool animated = false);
    bool toolbarHidden() const { return m_toolbarHidden; }

    void layoutSubviews();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_view = nullptr;
    QToolBar* m_toolbar = nullptr;
    bool m_topAligned = false;
    bool m_toolbarHidden = false;
};

} // namespace controls
