// The tab bar over one navigation stack per tab. Tabs are known by their tags and may be
// dragged into another order; every tab fits, so there is no overflow screen. The bar hides
// while the selected tab's stack holds a screen that asks for the bottom bar to hide.
#pragma once

#include <QWidget>

#include <vector>

class NavigationStack;
class QStackedWidget;
class QTabBar;

class TabBarController : public QWidget {
public:
    explicit TabBarController(QWidget* parent = nullptr);
    ~TabBarController() override;

    /// Adds a tab at the end; the stack becomes the controller's.
    void AddTab(int tag, const QString& title, const QIcon& icon, NavigationStack* stack);
    int Count() const;
    int TagAt(int index) const;
    /// The tags in the order the bar shows them.
    std::vector<int> Tags() const;
    NavigationStack* StackAt(int index) const;
    int SelectedIndex() const;
    /// Selects a tab; an index outside the tabs selects the first.
    void SetSelectedIndex(int index);
    NavigationStack* SelectedStack() const;
    /// Moves a tab as a drag on the bar does.
    void MoveTab(int from, int to);
    bool TabBarHidden() const;

    QTabBar* tabBar() const { return m_bar; }

private:
    void FollowTop();

    QTabBar* m_bar = nullptr;
    QStackedWidget* m_pages = nullptr;
    /// The stack of each tab, in bar order.
    std::vector<NavigationStack*> m_stacks;
};
