/*
 * Couples a QTabBar below a QStackedWidget to a list of navigation stacks, so that picking, adding
 * or dragging a tab changes what is on screen. The bar holds the selection and the tags, while
 * m_stacks maps a bar position to its stack and must keep the bar's order. Clicks, shortcuts and
 * calls that select a tab end in FollowTop(), which decides from the selected stack whether the
 * bar shows.
 */
#include "app/shell/tab-bar.h"

#include "app/ui/navigation-stack.h"

#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

TabBarController::TabBarController(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages = new QStackedWidget(this);
    m_bar = new QTabBar(this);
    m_bar->setMovable(true);
    m_bar->setExpanding(true);
    m_bar->setShape(QTabBar::RoundedSouth);
    m_bar->setDrawBase(false);
    column->addWidget(m_pages, 1);
    column->addWidget(m_bar);
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_stacks.size()))
            m_pages->setCurrentWidget(m_stacks[static_cast<size_t>(index)]);
        FollowTop();
    });
    // The desktop's keys for the next and previous tab, and Alt+N for the N-th.
    auto step = [this](int by) {
        // Adding Count() keeps the left side of % from going negative: with three tabs, a step
        // back from the first gives (0 - 1 + 3) % 3 = 2, the last.
        if (Count() > 0)
            SetSelectedIndex((SelectedIndex() + by + Count()) % Count());
    };
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this), &QShortcut::activated,
            this, [step] { step(1); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this), &QShortcut::activated,
            this, [step] { step(-1); });
    for (int n = 1; n <= 9; ++n) {
        connect(new QShortcut(QKeySequence(Qt::ALT | (Qt::Key_0 + n)), this), &QShortcut::activated,
                this, [this, n] {
                    if (n <= Count())
                        SetSelectedIndex(n - 1);
                });
    }
    connect(m_bar, &QTabBar::tabMoved, this, [this](int from, int to) {
        // Repeats the bar's move: taking A out of [A, B, C] at 0 and inserting it at 2 in the
        // shortened [B, C] gives [B, C, A]. Without this, an index from the bar would find another
        // tab's stack.
        NavigationStack* moved = m_stacks[static_cast<size_t>(from)];
        m_stacks.erase(m_stacks.begin() + from);
        m_stacks.insert(m_stacks.begin() + to, moved);
    });
}

TabBarController::~TabBarController() = default;

void TabBarController::AddTab(int tag, const QString& title, const QIcon& icon,
                              NavigationStack* stack) {
    stack->setParent(m_pages);
    m_pages->addWidget(stack);
    m_stacks.push_back(stack);
    // The first tab becomes current as it is added and would emit currentChanged before its tag is
    // set. With signals blocked, the size check below shows the first page instead.
    const QSignalBlocker quiet(m_bar);
    const int index = m_bar->addTab(icon, title);
    m_bar->setTabData(index, tag);
    stack->SetTopChangedHandler([this] { FollowTop(); });
    if (m_stacks.size() == 1) {
        m_pages->setCurrentWidget(stack);
        FollowTop();
    }
}

int TabBarController::Count() const {
    return static_cast<int>(m_stacks.size());
}

int TabBarController::TagAt(int index) const {
    return m_bar->tabData(index).toInt();
}

std::vector<int> TabBarController::Tags() const {
    std::vector<int> tags;
    for (int i = 0; i < m_bar->count(); ++i)
        tags.push_back(TagAt(i));
    return tags;
}

NavigationStack* TabBarController::StackAt(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return m_stacks[static_cast<size_t>(index)];
}

int TabBarController::SelectedIndex() const {
    return m_bar->currentIndex();
}

void TabBarController::SetSelectedIndex(int index) {
    if (m_stacks.empty())
        return;
    if (index < 0 || index >= Count())
        index = 0;
    // setCurrentIndex() emits nothing when the index is already current, so the page and the bar's
    // visibility are set here as well.
    m_bar->setCurrentIndex(index);
    m_pages->setCurrentWidget(m_stacks[static_cast<size_t>(index)]);
    FollowTop();
}

NavigationStack* TabBarController::SelectedStack() const {
    return StackAt(SelectedIndex());
}

void TabBarController::MoveTab(int from, int to) {
    // The bar's tabMoved signal reorders m_stacks; reordering here too would move the stack twice.
    m_bar->moveTab(from, to);
}

bool TabBarController::TabBarHidden() const {
    return m_bar->isHidden();
}

void TabBarController::FollowTop() {
    // The bar stays hidden while any screen on the selected stack asked for it, as a screen
    // pushed above such a screen does not bring it back.
    bool hide = false;
    if (NavigationStack* stack = SelectedStack()) {
        for (size_t i = 0; i < stack->Depth(); ++i) {
            if (Screen* screen = stack->ScreenAt(i);
                screen != nullptr && screen->HidesBottomBarWhenPushed())
                hide = true;
        }
    }
    m_bar->setVisible(!hide);
}
