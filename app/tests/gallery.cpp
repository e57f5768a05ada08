/*
 * Lays out a fixed window of drawn buttons beside a navigation stack, all built in the constructor
 * and put into the states to be shown. The buttons form a grid: a row picks the class, style and
 * device profile, and a column picks the state applied to the finished button. The stack holds two
 * table screens, both reading the same Rows source, which the Gallery owns and hands out as a raw
 * pointer. No input is needed afterwards, because the constructor itself selects a row and starts
 * a delete step.
 */
#include "gallery.h"

#include "app/ui/navigation-stack.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/table-screen.h"
#include "app/ui/ui-images.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace app_test {

namespace gallery {

/// A few sections of rows with each accessory and a detail line.
class Rows : public ITableSource {
public:
    int SectionCount() const override { return 2; }
    int RowCount(int section) const override { return section == 0 ? 4 : 6; }
    std::string SectionTitle(int section) const override {
        return section == 0 ? "Documents" : "Recent";
    }
    TableCell Cell(const TableIndex& index) const override {
        static const char* names[] = {"Budget.xls", "Letter.doc", "Slides.ppt", "Notes.txt",
                                      "Plan.docx",  "Sales.xlsx", "Pitch.pptx"};
        TableCell cell;
        // Section 0 has four rows, so section 1 carries on at index 4 and wraps at seven names:
        // its row 1 gives 5, "Sales.xlsx", and its row 3 gives 7 % 7 = 0, "Budget.xls" again.
        cell.text = names[(index.section * 4 + index.row) % 7];
        if (index.section == 1 && index.row % 2 == 0)
            cell.detail = "Edited today";
        const TableCell::Accessory accessories[] = {
            TableCell::Accessory::DisclosureIndicator, TableCell::Accessory::Checkmark,
            TableCell::Accessory::DetailDisclosureButton, TableCell::Accessory::None};
        cell.accessory = accessories[index.row % 4];
        return cell;
    }
    double RowHeight(const TableIndex& index) const override {
        // The condition is the one Cell uses to add a detail line, so the 52-high rows are those
        // with two lines of text. Change both together.
        return index.section == 1 && index.row % 2 == 0 ? 52 : 44;
    }
    bool CanDelete(const TableIndex&) const override { return true; }
};

/// A screen of the stack with a toolbar, holding the table.
class FilesScreen : public TableScreen {
public:
    using TableScreen::TableScreen;
    std::vector<BarItem> RightBarItems() const override {
        return {BarItem::Button("Edit", nullptr)};
    }
    std::vector<BarItem> ToolbarItems() const override {
        BarItem save = BarItem::Button("", nullptr);
        save.image = "saveAs_unselected.png";
        BarItem send = BarItem::Button("", nullptr);
        send.image = "send_unselected.png";
        return {save, BarItem::FlexibleSpace(), send};
    }
};

} // namespace gallery

Gallery::Gallery() : m_source(std::make_unique<gallery::Rows>()) {
    m_tablet.SetIdiom(InterfaceIdiom::Tablet);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(214, 218, 224));
    setPalette(pal);

    const char* columns[] = {"normal", "highlighted", "disabled", "selected", "pill"};
    // Columns are 94 apart from x = 110, so the fifth button runs from 486 to 574 and stays clear
    // of the stack at 590. The button loop below uses the same numbers, which keeps headings over
    // their buttons.
    for (int c = 0; c < 5; ++c) {
        auto* label = new QLabel(columns[c], this);
        label->setGeometry(110 + c * 94, 8, 90, 20);
        label->setAlignment(Qt::AlignCenter);
    }
    using Style = RecessedRoundedButton::Style;
    struct Row {
        const char* name;
        bool recessed;
        Style style;
        const IDeviceProfile* device;
    };
    const Row rows[] = {
        {"rounded", false, Style::Plain, &m_phone},
        {"recessed", true, Style::Plain, &m_phone},
        {"bar (phone)", true, Style::DefaultBar, &m_phone},
        {"bar (tablet)", true, Style::DefaultBar, &m_tablet},
        {"black", true, Style::Black, &m_phone},
        {"delete", true, Style::Delete, &m_phone},
    };
    const QPixmap icon = QPixmap::fromImage(UiImage("send_unselected.png"));
    for (int r = 0; r < 6; ++r) {
        const Row& row = rows[r];
        auto* label = new QLabel(row.name, this);
        label->setGeometry(8, 36 + r * 60, 100, 34);
        for (int c = 0; c < 5; ++c) {
            const QRect frame(110 + c * 94, 36 + r * 60, 88, 34);
            RoundedCornerButton* button =
                row.recessed ? RecessedRoundedButton::create(row.style, frame, *row.device, this)
                             : new RoundedCornerButton(frame, this);
            // This covers the first two rows; the bar, black and delete rows keep the title colour
            // their style gives them.
            if (row.style == Style::Plain)
                button->setTitleColorForState(Qt::black, 0);
            button->setTitleForState("Go", 0);
            button->setTitleForState("Held", 1);
            button->setImageForState(icon, 0);
            switch (c) {
            case 1:
                button->setHighlighted(true);
                break;
            case 2:
                button->setEnabledState(false);
                break;
            case 3:
                button->setSelected(true);
                break;
            case 4:
                // A radius of 40 is more than half the button's height of 34, so it asks for more
                // rounding than the ends can hold.
                button->setCornerRadius(40);
                break;
            default:
                break;
            }
            // Layout runs last so that it sees the titles, image, state and radius set above.
            button->layoutSubviews();
        }
    }

    auto* stack = new NavigationStack(m_phone, this);
    stack->setGeometry(590, 10, 220, 480);
    stack->Push(std::make_unique<TableScreen>("Home", m_source.get()), false);
    auto files = std::make_unique<gallery::FilesScreen>("Files", m_source.get());
    // The pointer is taken before the move, which leaves `files` empty; the stack owns the screen
    // from then on.
    gallery::FilesScreen* table = files.get();
    stack->Push(std::move(files), false);
    table->SelectRow(TableIndex{0, 1});
    // Section 1, row 1 is "Sales.xlsx"; Rows answers true from CanDelete for it, as for the other
    // rows.
    table->StepDelete(TableIndex{1, 1});
}

Gallery::~Gallery() = default;

} // namespace app_test
