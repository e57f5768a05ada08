// What the document screens' hosts share: the one-field prompt on the navigator (modal or a
// popover, the field set up from the request, the answers routed once, the typed text wiped when
// the dialog goes) and the loading spinner (centred, removed for good).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "appbase/scheduler.h"
#include "app/files/document-screen-host.h"
#include "browser-fakes.h"
#include "qt-test-env.h"

namespace test_document_screen_host {

/// Keeps the dialogs it dismissed, so that a test can read their fields afterwards.
class KeepingNavigator : public browser_fakes::FakeNavigator {
public:
    void DismissModal(bool animated) override {
        gone.push_back(std::move(modal));
        dismissals.push_back(animated);
    }
    void PresentPopover(std::unique_ptr<Screen> screen, const RectF& at) override {
        popover = std::move(screen);
        anchor = at;
    }
    void DismissPopover() override { gone.push_back(std::move(popover)); }
    Screen* Popover() const override { return popover.get(); }

    std::unique_ptr<Screen> popover;
    RectF anchor;
    std::vector<std::unique_ptr<Screen>> gone;
};

struct DocumentScreenHost : ::testing::Test {
    DocumentScreenHost() {
        app_test::EnsureQtApp();
        host.SetNavigator(&navigator);
    }
    TextEntryViewController* Shown() const {
        Screen* screen = navigator.Modal() != nullptr ? navigator.Modal() : navigator.Popover();
        return dynamic_cast<TextEntryViewController*>(screen);
    }

    ManualScheduler scheduler;
    KeepingNavigator navigator;
    browser_fakes::FakeScreen host{"document", ScreenArgs{}};
    OneFieldPrompt prompt{host, scheduler};
    std::vector<std::string> accepted;
    int cancelled = 0;
    OneFieldPrompt::Accept accept = [this](const std::string& text) { accepted.push_back(text); };
    OneFieldPrompt::Cancel cancel = [this] { cancelled++; };
};

TEST_F(DocumentScreenHost, FieldSetUpFromTheRequest) {
    struct Case {
        const char* name;
        bool secure, numberPad, allCaps, popover;
        const char* typed;
        const char* shown;
        QLineEdit::EchoMode echo;
        Qt::InputMethodHints on, off;
    };
    const Case cases[] = {
        {"password", true, false, false, false, "Secret1", "Secret1", QLineEdit::Password,
         Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText, Qt::ImhDigitsOnly},
        {"page number", false, true, false, true, "12", "12", QLineEdit::Normal, Qt::ImhDigitsOnly,
         Qt::ImhSensitiveData},
        {"cell", false, false, true, true, "aa10", "AA10", QLineEdit::Normal, Qt::ImhUppercaseOnly,
         Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneFieldRequest request;
        request.tag = 7;
        request.title = "Title";
        request.prompt = "Prompt";
        request.placeholder = "Here";
        request.secure = c.secure;
        request.numberPad = c.numberPad;
        request.allCaps = c.allCaps;
        request.popover = c.popover;
        request.anchor = {10, 20, 30, 40};
        prompt.Show(request, accept, cancel);
        ASSERT_TRUE(prompt.Showing());
        TextEntryViewController* shown = Shown();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(c.popover ? navigator.Popover() : navigator.Modal(), shown);
        if (c.popover) {
            EXPECT_EQ(navigator.anchor.x, 10);
            EXPECT_EQ(navigator.anchor.height, 40);
        }
        EXPECT_EQ(shown->tag(), 7);
        EXPECT_EQ(shown->ScreenTitle(), "Title");
        EXPECT_EQ(shown->prompt(), "Prompt");
        QLineEdit* field = shown->textField();
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Here"));
        EXPECT_EQ(field->echoMode(), c.echo);
        EXPECT_EQ(field->inputMethodHints() & c.on, c.on);
        EXPECT_EQ(field->inputMethodHints() & c.off, Qt::InputMethodHints());
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text().toStdString(), c.shown);
        shown->ok();
        ASSERT_FALSE(accepted.empty());
        EXPECT_EQ(accepted.back(), c.shown);
        // Accepting leaves the dialog up; the screen closes it, and its text goes with it.
        EXPECT_TRUE(prompt.Showing());
        prompt.Close(false);
        EXPECT_FALSE(prompt.Showing());
        EXPECT_EQ(navigator.Modal(), nullptr);
        EXPECT_EQ(navigator.Popover(), nullptr);
        ASSERT_FALSE(navigator.gone.empty());
        EXPECT_EQ(navigator.gone.back().get(), shown);
        EXPECT_TRUE(field->text().isEmpty());
    }
    EXPECT_EQ(navigator.dismissals, std::vector<bool>{false});
}

TEST_F(DocumentScreenHost, AnswersGoOnlyToTheDialogShowing) {
    OneFieldRequest request;
    request.secure = true;
    prompt.Show(request, accept, cancel);
    TextEntryViewController* first = Shown();
    ASSERT_NE(first, nullptr);
    QTest::keyClicks(first->textField(), "old");
    // A second Show replaces the first dialog, which is wiped and answers nothing any more.
    prompt.Show(request, accept, cancel);
    TextEntryViewController* second = Shown();
    ASSERT_NE(second, first);
    EXPECT_TRUE(first->textField()->text().isEmpty());
    first->ok();
    first->cancel();
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(cancelled, 0);
    // An answer that closes the prompt while it runs does not pull the rug from under itself.
    prompt.Show(
        request,
        [this](const std::string& text) {
            prompt.Close(true);
            accepted.push_back(text);
        },
        cancel);
    QTest::keyClicks(Shown()->textField(), "pw");
    Shown()->ok();
    EXPECT_EQ(accepted, std::vector<std::string>{"pw"});
    EXPECT_FALSE(prompt.Showing());
    // Cancel reaches the canceller; without a navigator nothing shows.
    prompt.Show(request, accept, cancel);
    Shown()->cancel();
    EXPECT_EQ(cancelled, 1);
    prompt.Close(false);
    host.SetNavigator(nullptr);
    prompt.Show(request, accept, cancel);
    EXPECT_FALSE(prompt.Showing());
}

TEST_F(DocumentScreenHost, SpinnerCentredThenRemoved) {
    QWidget parent;
    parent.resize(300, 200);
    LoadingSpinner spinner(controls::ActivityIndicator::Style::Gray, scheduler, &parent);
    ASSERT_TRUE(spinner.showing());
    EXPECT_TRUE(spinner.indicator()->isAnimating());
    EXPECT_EQ(spinner.indicator()->geometry(), QRect(140, 90, 20, 20));
    parent.resize(100, 400);
    spinner.center();
    EXPECT_EQ(spinner.indicator()->geometry(), QRect(40, 190, 20, 20));
    spinner.remove();
    EXPECT_FALSE(spinner.showing());
    EXPECT_TRUE(parent.findChildren<controls::ActivityIndicator*>().empty());
    spinner.remove();
    spinner.center();
    // A parent that goes first takes the spinner with it; the holder then has none.
    auto owner = std::make_unique<QWidget>();
    LoadingSpinner orphan(controls::ActivityIndicator::Style::White, scheduler, owner.get());
    owner.reset();
    EXPECT_FALSE(orphan.showing());
}

} // namespace test_document_screen_host
