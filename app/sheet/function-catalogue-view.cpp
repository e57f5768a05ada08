/*
 * Fills and switches between two list pages held by one QStackedWidget. A click on a category row
 * runs selectCategory, which fetches the signatures, splits them into sections and rebuilds the
 * function table, the letter index and m_sectionRowOfTable together, so that section, row and
 * index numbers all refer to the same data. Clicks on functions and letters come back through
 * selectFunction and scrollToSection, which turn those numbers into a signature or a table row.
 * The std::function members chosen and cancelled carry the result out and may be left empty.
 */
#include "app/sheet/function-catalogue-view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Item data roles start above Qt::UserRole, which keeps them apart from the roles Qt uses for
// text, font and background.
constexpr int kSignatureRole = Qt::UserRole + 1;
constexpr int kSectionRole = Qt::UserRole + 2;
constexpr int kRowRole = Qt::UserRole + 3;

// Falls back to the given text twice: when no localizer is set, since calling an empty
// std::function throws, and when the localizer returns an empty string.
QString CatalogueText(const function_catalogue::Localizer& localize, const char* text) {
    if (!localize)
        return QString::fromUtf8(text);
    const std::string out = localize(text);
    return QString::fromStdString(out.empty() ? std::string(text) : out);
}
} // namespace

FunctionCatalogueView::FunctionCatalogueView(function_catalogue::Localizer localize,
                                             QWidget* parent)
    : QWidget(parent), m_localize(std::move(localize)) {
    setObjectName(QStringLiteral("FunctionCatalogue"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette barColour = bar->palette();
    barColour.setColor(QPalette::Window, QColor::fromRgbF(0.427f, 0.518f, 0.635f));
    barColour.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(barColour);
    auto* barLayout = new QHBoxLayout(bar);
    m_back = new QPushButton(CatalogueText(m_localize, "Categories"), bar);
    m_title = new QLabel(bar);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_cancel = new QPushButton(CatalogueText(m_localize, "Cancel"), bar);
    barLayout->addWidget(m_back);
    barLayout->addWidget(m_title, 1);
    barLayout->addWidget(m_cancel);
    layout->addWidget(bar);

    m_stack = new QStackedWidget(this);
    m_categoryTable = new QListWidget(m_stack);
    m_categoryTable->setObjectName(QStringLiteral("Categories"));
    // Row order is the category number: row 0 is "All", and the clicked row goes to
    // functionListForCategory unchanged, so this list must not be sorted or filtered.
    m_categories = function_catalogue::functionCategoryList(m_localize);
    for (const std::string& name : m_categories) {
        auto* item = new QListWidgetItem(QString::fromStdString(name) + QStringLiteral("  \u203A"));
        // The width of 0 is no limit on the row, as the list view lays its rows out itself; the
        // hint is there for the height of 44.
        item->setSizeHint(QSize(0, 44));
        m_categoryTable->addItem(item);
    }
    auto* functions = new QWidget(m_stack);
    auto* functionsLayout = new QHBoxLayout(functions);
    functionsLayout->setContentsMargins(0, 0, 0, 0);
    functionsLayout->setSpacing(0);
    m_functionTable = new QListWidget(functions);
    m_functionTable->setObjectName(QStringLiteral("Functions"));
    m_index = new QListWidget(functions);
    m_index->setObjectName(QStringLiteral("SectionIndex"));
    m_index->setFixedWidth(28);
    m_index->setFrameShape(QFrame::NoFrame);
    functionsLayout->addWidget(m_functionTable, 1);
    functionsLayout->addWidget(m_index);
    // The order of these two calls fixes the page numbers: 0 for the categories and 1 for the
    // functions, which depth() and setCurrentIndex rely on.
    m_stack->addWidget(m_categoryTable);
    m_stack->addWidget(functions);
    layout->addWidget(m_stack, 1);

    connect(m_categoryTable, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectCategory(m_categoryTable->row(item)); });
    connect(m_functionTable, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Section headers sit in the same table but carry neither role, so a click on one yields
        // an invalid QVariant and is dropped here.
        const QVariant section = item->data(kSectionRole);
        if (section.isValid() && item->data(kRowRole).isValid())
            selectFunction(section.toInt(), item->data(kRowRole).toInt());
    });
    connect(m_index, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { scrollToSection(m_index->row(item)); });
    connect(m_back, &QPushButton::clicked, this, [this] { popCategory(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    // Sets the starting title and hides the back button, so it has to follow the creation of
    // m_title, m_back and m_stack.
    popCategory();
}

QString FunctionCatalogueView::title() const {
    return m_title->text();
}

int FunctionCatalogueView::depth() const {
    return m_stack->currentIndex();
}

void FunctionCatalogueView::selectCategory(int row) {
    // This call also checks the range: a row outside 0 to 9 gives no list, and the screen and all
    // its state stay as they were.
    auto list = function_catalogue::functionListForCategory(row, m_localize);
    if (!list)
        return;
    m_categoryTable->clearSelection();
    m_functions = std::move(*list);
    m_sections = function_catalogue::sectionsOf(m_functions);
    m_functionTable->clear();
    m_index->clear();
    m_sectionRowOfTable.clear();
    // Walks the sections in order and adds a header and then its functions. For "Lookup &
    // Reference" the C header lands on table row 0, CHOOSE and COLUMNS on 1 and 2, and the H
    // header on 3, so m_sectionRowOfTable begins 0, 3, 5.
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const function_catalogue::Section& section = m_sections[s];
        auto* header = new QListWidgetItem(QString::fromStdString(section.title));
        // Leaving out Qt::ItemIsSelectable keeps a header from being highlighted like a function.
        header->setFlags(Qt::ItemIsEnabled);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        header->setBackground(QColor(0xE5, 0xE9, 0xEE));
        // Has to come before addItem: the count at this moment is the row the header is about to
        // take.
        m_sectionRowOfTable.push_back(m_functionTable->count());
        m_functionTable->addItem(header);
        m_index->addItem(QString::fromStdString(section.title));
        for (size_t r = 0; r < section.count; ++r) {
            const std::string& signature = m_functions[section.start + r];
            auto* item = new QListWidgetItem(
                QString::fromStdString(function_catalogue::functionNameOf(signature)) +
                QLatin1Char('\n') + QString::fromStdString(signature));
            item->setData(kSignatureRole, QString::fromStdString(signature));
            item->setData(kSectionRole, int(s));
            item->setData(kRowRole, int(r));
            m_functionTable->addItem(item);
        }
    }
    // The index is in range because functionListForCategory has already accepted this row, and
    // m_categories has one name for each category.
    m_title->setText(QString::fromStdString(m_categories[size_t(row)]));
    m_back->setVisible(true);
    m_stack->setCurrentIndex(1);
}

// Leaves m_functions and the function table filled; the next selectCategory replaces them.
void FunctionCatalogueView::popCategory() {
    m_title->setText(CatalogueText(m_localize, "Categories"));
    m_back->setVisible(false);
    m_stack->setCurrentIndex(0);
}

void FunctionCatalogueView::selectFunction(int section, int row) {
    if (section < 0 || size_t(section) >= m_sections.size() || row < 0 ||
        size_t(row) >= m_sections[size_t(section)].count)
        return;
    // A copy, not a reference into m_functions, so the text stays valid if the handler opens
    // another category and replaces the list.
    const std::string signature = m_functions[m_sections[size_t(section)].start + size_t(row)];
    if (chosen)
        chosen(signature);
}

// Index rows and sections are added in pairs, so the index row is the section number, and the
// stored table row leads to its header.
void FunctionCatalogueView::scrollToSection(int index) {
    if (index < 0 || size_t(index) >= m_sectionRowOfTable.size())
        return;
    m_functionTable->scrollToItem(m_functionTable->item(m_sectionRowOfTable[size_t(index)]),
                                  QAbstractItemView::PositionAtTop);
}

void FunctionCatalogueView::cancel() {
    if (cancelled)
        cancelled();
}
