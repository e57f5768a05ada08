// The navigation stack widget: push, pop, pop to root, modal and popover screens, the bars.
#include "app/ui/navigation-stack.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace navigation_stack_test {

class PlainScreen : public QWidget, public Screen {
public:
    PlainScreen(std::string title, std::vector<std::string>* log) : m_title(title), m_log(log) {}
    std::string ScreenTitle() const override { return m_title; }
    std::vector<BarItem> RightBarItems() const override { return right; }
    std::vector<BarItem> ToolbarItems() const override { return toolbar; }
    void WillAppear() override { Note("willAppear"); }
    void DidAppear() override { Note("didAppear"); }
    void WillDisappear() override { Note("willDisappear"); }
    void DidDisappear() override { Note("didDisappear"); }

    std::vector<BarItem> right, toolbar;

private:
    void Note(const char* what) {
        if (m_log != nullptr)
            m_log->push_back(m_title + " " + what);
    }
    std::string m_title;
    std::vector<std::string>* m_log;
};

/// A screen that is not a widget: the stack cannot show it.
class LogicOnlyScreen : public Screen {
public:
    std::string ScreenTitle() const override { return "logic"; }
};

void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<QToolButton*> Buttons(QHBoxLayout* layout) {
    QList<QToolButton*> buttons;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(layout->itemAt(i)->widget()))
            buttons << b;
    return buttons;
}

class NavigationStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        stack = std::make_unique<NavigationStack>(device);
        stack->resize(320, 480);
        stack->show();
    }
    FixedDeviceProfile device;
    std::unique_ptr<NavigationStack> stack;
    std::vector<std::string> log;
};

TEST_F(NavigationStackTest, PushPopAndLifecycle) {
    stack->Push(std::make_unique<PlainScreen>("Files", &log), false);
    auto second = std::make_unique<PlainScreen>("Report.doc", &log);
    QPointer<PlainScreen> watch = second.get();
    stack->Push(std::move(second), true);
    EXPECT_EQ(stack->Depth(), 2u);
    EXPECT_EQ(stack->Top()->ScreenTitle(), "Report.doc");
    EXPECT_EQ(stack->Top()->Navigator(), stack.get());
    EXPECT_EQ(stack->bar()->titleLabel()->text(), "Report.doc");
    EXPECT_TRUE(stack->bar()->backButton()->isVisible());
    EXPECT_EQ(stack->bar()->backButton()->text(), "Files");
    EXPECT_EQ(log, (std::vector<std::string>{"Files willAppear", "Files didAppear",
                                             "Files willDisappear", "Report.doc willAppear",
                                             "Files didDisappear", "Report.doc didAppear"}));
    log.clear();
    // The back button pops; the popped screen goes once the call is over.
    QTest::mouseClick(stack->bar()->backButton(), Qt::LeftButton);
    EXPECT_EQ(stack->Depth(), 1u);
    EXPECT_EQ(stack->bar()->titleLabel()->text(), "Files");
    EXPECT_FALSE(stack->bar()->backButton()->isVisible());
    EXPECT_EQ(log, (std::vector<std::string>{"Report.doc willDisappear", "Files willAppear",
                                             "Report.doc didDisappear", "Files didAppear"}));
    FlushDeletes();
    EXPECT_TRUE(watch.isNull());
    EXPECT_FALSE(stack->Pop(false)); // the root stays
    EXPECT_EQ(stack->Depth(), 1u);
}

TEST_F(NavigationStackTest, PopToRootAndRefusedScreens) {
    for (const char* title : {"A", "B", "C", "D"})
        stack->Push(std::make_unique<PlainScreen>(title, nullptr), false);
    stack->Push(std::make_unique<LogicOnlyScreen>(), false);
    EXPECT_EQ(stack->Depth(), 4u);
    stack->PopToRoot(false);
    EXPECT_EQ(stack->Depth(), 1u);
    EXPECT_EQ(stack->Top()->ScreenTitle(), "A");
}

TEST_F(NavigationStackTest, BarItemsAndToolbarWithFlexibleSpace) {
    auto screen = std::make_unique<PlainScreen>("Doc", nullptr);
    int edits = 0, sends = 0;
    screen->right = {BarItem::Button("Edit", [&] { ++edits; })};
    screen->toolbar = {BarItem::Button("Save As", nullptr), BarItem::FlexibleSpace(),
                       BarItem::Button("Send", [&] { ++sends; })};
    screen->toolbar[0].enabled = false;
    stack->Push(std::move(screen), false);
    QApplication::processEvents(); // lays the bars out
    const auto right = Buttons(stack->bar()->rightItems());
    ASSERT_EQ(right.size(), 1);
    QTest::mouseClick(right[0], Qt::LeftButton);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(stack->toolbar()->isVisible());
    const auto tools = Buttons(stack->toolbar()->items());
    ASSERT_EQ(tools.size(), 2);
    EXPECT_FALSE(tools[0]->isEnabled());
    QTest::mouseClick(tools[1], Qt::LeftButton);
    EXPECT_EQ(sends, 1);
    // The flexible space pushes Send to the right edge.
    EXPECT_LT(tools[0]->geometry().right(), 100);
    EXPECT_GT(tools[1]->geometry().left(), 200);
    stack->SetToolbarHidden(true, false);
    EXPECT_FALSE(stack->toolbar()->isVisible());
    // A screen without toolbar items shows none.
    stack->SetToolbarHidden(false, false);
    stack->Push(std::make_unique<PlainScreen>("Plain", nullptr), false);
    EXPECT_FALSE(stack->toolbar()->isVisible());
}

TEST_F(NavigationStackTest, ModalCoversTheStackUntilDismissed) {
    stack->Push(std::make_unique<PlainScreen>("Root", nullptr), false);
    auto modal = std::make_unique<PlainScreen>("Settings", nullptr);
    QPointer<PlainScreen> watch = modal.get();
    stack->PresentModal(std::move(modal), true);
    ASSERT_NE(stack->Modal(), nullptr);
    EXPECT_EQ(stack->Modal()->ScreenTitle(), "Settings");
    EXPECT_EQ(stack->Top()->ScreenTitle(), "Root"); // the stack itself is unchanged
    EXPECT_EQ(stack->modalStack()->geometry(), stack->rect());
    EXPECT_TRUE(stack->modalStack()->isVisible());
    stack->DismissModal(true);
    EXPECT_EQ(stack->Modal(), nullptr);
    FlushDeletes();
    EXPECT_TRUE(watch.isNull());
}

/// A screen holding one button, which takes the keys.
class ButtonScreen : public QWidget, public Screen {
public:
    explicit ButtonScreen(std::string title) : m_title(std::move(title)) {
        button = new QPushButton(QString::fromStdString(m_title), this);
        button->setGeometry(10, 10, 100, 30);
    }
    std::string ScreenTitle() const override { return m_title; }
    QPushButton* button;

private:
    std::string m_title;
};

// The keys follow what is shown: a modal or a pushed screen takes them from the covered
// screen's focused button (a Space there would act on a screen out of sight), and they come
// back to that button when the modal goes or the screen is popped. A screen that gives a
// widget of its own the keys when it appears keeps them there.
TEST_F(NavigationStackTest, KeysGoToTheScreenOnTop) {
    auto root = std::make_unique<ButtonScreen>("Root");
    QPushButton* rootButton = root->button;
    stack->Push(std::move(root), false);
    stack->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(stack.get()));
    rootButton->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), rootButton);

    auto modal = std::make_unique<ButtonScreen>("Picker");
    QPushButton* modalButton = modal->button;
    stack->PresentModal(std::move(modal), false);
    EXPECT_EQ(QApplication::focusWidget(), modalButton);
    int presses = 0;
    QObject::connect(rootButton, &QPushButton::clicked, [&] { ++presses; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(presses, 0);
    stack->DismissModal(false);
    EXPECT_EQ(QApplication::focusWidget(), rootButton);

    auto pushed = std::make_unique<ButtonScreen>("Folder");
    QPushButton* pushedButton = pushed->button;
    stack->Push(std::move(pushed), false);
    EXPECT_EQ(QApplication::focusWidget(), pushedButton);
    stack->Pop(false);
    EXPECT_EQ(QApplication::focusWidget(), rootButton);

    // A screen that puts the keys on its own field when it appears keeps them there.
    class FieldScreen : public ButtonScreen {
    public:
        FieldScreen() : ButtonScreen("Name") { field = new QLineEdit(this); }
        void DidAppear() override { field->setFocus(); }
        QLineEdit* field;
    };
    auto named = std::make_unique<FieldScreen>();
    QLineEdit* field = named->field;
    stack->Push(std::move(named), false);
    EXPECT_EQ(QApplication::focusWidget(), field);
    FlushDeletes();
}

// A page or form sheet stands over the stack, which shows dimmed around it and takes no clicks;
// a full-screen modal covers it. Sheets stay inside a small stack and follow its resizing.
TEST_F(NavigationStackTest, ModalSheetsStandOverTheDimmedStack) {
    struct Case {
        const char* name;
        ModalPresentationStyle style;
        QSize stackSize;
        QRect modal; // in the stack
    };
    const Case cases[] = {
        {"full screen", ModalPresentationStyle::FullScreen, {768, 1024}, {0, 0, 768, 1024}},
        {"form, portrait", ModalPresentationStyle::FormSheet, {768, 1024}, {114, 202, 540, 620}},
        {"form, landscape", ModalPresentationStyle::FormSheet, {1024, 768}, {242, 74, 540, 620}},
        {"form, small stack", ModalPresentationStyle::FormSheet, {320, 480}, {0, 0, 320, 480}},
        {"page, portrait", ModalPresentationStyle::PageSheet, {768, 1024}, {0, 0, 768, 1024}},
        {"page, landscape", ModalPresentationStyle::PageSheet, {1024, 768}, {128, 0, 768, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavigationStack host(device);
        host.resize(c.stackSize);
        host.show();
        int rootClicks = 0;
        auto root = std::make_unique<PlainScreen>("Root", nullptr);
        root->right = {BarItem::Button("Edit", [&] { ++rootClicks; })};
        host.Push(std::move(root), false);
        auto sheet = std::make_unique<PlainScreen>("Password", nullptr);
        QPointer<PlainScreen> watch = sheet.get();
        host.PresentModalWithStyle(std::move(sheet), c.style, true);
        ASSERT_NE(host.Modal(), nullptr);
        EXPECT_EQ(host.Modal()->ScreenTitle(), "Password");
        EXPECT_EQ(host.modalStack()->mapTo(&host, QPoint(0, 0)), c.modal.topLeft());
        EXPECT_EQ(host.modalStack()->size(), c.modal.size());
        const bool sheetStyle = c.style != ModalPresentationStyle::FullScreen;
        QWidget* shade = host.modalShade();
        QPointer<QWidget> shadeWatch = shade;
        EXPECT_EQ(shade != nullptr, sheetStyle);
        if (shade != nullptr) {
            EXPECT_EQ(shade->geometry(), host.rect());
            EXPECT_TRUE(shade->isVisible());
            // What shows around the sheet is dimmed, not covered.
            if (!c.modal.contains(5, 5)) {
                const QImage picture = host.grab().toImage();
                const QColor bar = host.bar()->grab().toImage().pixelColor(5, 5);
                EXPECT_LT(picture.pixelColor(5, 5).lightness(), bar.lightness());
                EXPECT_GT(picture.pixelColor(5, 5).lightness(), 0);
            }
            // A click beside the sheet reaches neither the stack nor closes the sheet.
            QToolButton* edit = Buttons(host.bar()->rightItems()).value(0);
            ASSERT_NE(edit, nullptr);
            QTest::mouseClick(shade, Qt::LeftButton, {}, edit->mapTo(&host, edit->rect().center()));
            EXPECT_EQ(rootClicks, 0);
            EXPECT_NE(host.Modal(), nullptr);
            // Resizing keeps the shade over the stack and the sheet inside it.
            host.resize(300, 400);
            EXPECT_EQ(shade->geometry(), host.rect());
            EXPECT_TRUE(QRect(0, 0, 300, 400)
                            .contains(QRect(host.modalStack()->mapTo(&host, QPoint(0, 0)),
                                            host.modalStack()->size())));
        }
        // Presenting again replaces the sheet; dismissing takes the shade with it.
        host.PresentModal(std::make_unique<PlainScreen>("Other", nullptr), false);
        EXPECT_EQ(host.Modal()->ScreenTitle(), "Other");
        EXPECT_EQ(host.modalShade(), nullptr);
        EXPECT_EQ(host.modalStack()->geometry(), host.rect());
        host.DismissModal(true);
        EXPECT_EQ(host.Modal(), nullptr);
        FlushDeletes();
        EXPECT_TRUE(watch.isNull());
        EXPECT_TRUE(shadeWatch.isNull());
        EXPECT_EQ(host.modalStack(), nullptr);
    }
}

TEST_F(NavigationStackTest, PopoverAtAnAnchorClosesOnAClickAround) {
    stack->Push(std::make_unique<PlainScreen>("Root", nullptr), false);
    stack->PresentPopover(std::make_unique<PlainScreen>("Fonts", nullptr), RectF{200, 10, 40, 30});
    ASSERT_NE(stack->Popover(), nullptr);
    EXPECT_EQ(stack->Popover()->ScreenTitle(), "Fonts");
    QWidget* shade = stack->popoverWindow();
    ASSERT_NE(shade, nullptr);
    // Below the anchor, inside the stack.
    const QWidget* box = shade->findChild<NavigationStack*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->y(), 40);
    EXPECT_LE(box->geometry().right(), stack->width() - 1);
    // A click outside the popover dismisses it.
    QTest::mouseClick(shade, Qt::LeftButton, {}, QPoint(5, 470));
    EXPECT_EQ(stack->Popover(), nullptr);
}

TEST_F(NavigationStackTest, HiddenBarGivesTheFrameToTheContent) {
    EXPECT_FALSE(stack->NavigationBar().hidden);
    EXPECT_EQ(stack->NavigationBar().height, 44);
    stack->SetNavigationBarHidden(true, false);
    EXPECT_TRUE(stack->NavigationBar().hidden);
    EXPECT_FALSE(stack->bar()->isVisible());
}

} // namespace navigation_stack_test
