// The function catalogue's two table screens in one navigation stack: the ten categories, then
// the chosen category's functions in sections by first letter, each row the function's name
// over its signature, with an index of the sections' letters. Cancel on either screen reports
// cancelled; a function reports its signature to `chosen`. The presenter (gridwell-entry.h)
// dismisses it either way.
#pragma once

#include "app/sheet/function-catalogue.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

class FunctionCatalogueView : public QWidget {
public:
    explicit FunctionCatalogueView(function_catalogue::Localizer localize = {},
                                   QWidget* parent = nullptr);

    std::function<void(const std::string& signature)> chosen;
    std::function<void()> cancelled;

    /// The title of the screen on top ("Categories", or the category's name).
    QString title() const;
    /// 0 the categories, 1 a category's functions.
    int depth() const;
    /// The category rows' texts.
    std::vector<std::string> categoryNameList() const { return m_categories; }
    /// A tap on category row `row` (0 to 9) pushes its functions; others do nothing.
    void selectCategory(int row);
    /// Back to the categories.
    void popCategory();
    /// The shown category's signatures and sections.
    const std::vector<std::string>& functionNameList() const { return m_functions; }
    const std::vector<function_catalogue::Section>& sections() const { return m_sections; }
    /// A tap on row `row` of section `section`: the signature goes to `chosen`.
    void selectFunction(int section, int row);
    /// Scrolls the functions to the section with the index title at `index`.
    void scrollToSection(int index);
    void cancel();

    QListWidget* categoryTable() const { return m_categoryTable; }
    QListWidget* functionTable() const { return m_functionTable; }
    QListWidget* sectionIndex() const { return m_index; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    function_catalogue::Localizer m_localize;
    std::vector<std::string> m_categories;
    std::vector<std::string> m_functions;
    std::vector<function_catalogue::Section> m_sections;
    QLabel* m_title = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_cancel = nullptr;
    QStackedWidget* m_stack = nullptr;
    QListWidget* m_categoryTable = nullptr;
    QListWidget* m_functionTable = nullptr;
    QListWidget* m_index = nullptr;
    std::vector<int> m_sectionRowOfTable; // table row of each section's header
};
