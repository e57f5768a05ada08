// The "Add Desktop" screen: passcodes, the three-failure limit, storing, and the drawn view.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <cstdlib>
#include <deque>
#include <set>

#include "appbase/alerts.h"
#include "app/sync/passcode-view.h"
#include "app/sync/pairing-view-controller.h"
#include "qt-test-env.h"

namespace {

// Runs the pairing screen's controller against recording fakes and checks the real view's drawing
// pixel by pixel. The fixture hands the controller a host, listed passcodes, a display and
// callbacks for storing and closing; a test then calls the controller as its window and host
// would, and reads what the fakes recorded. An appearance takes a passcode, shows it and turns
// pairing on; a disappearance, a success or the third failure turns it off. Other tests check
// passcode formatting and the two passcode sources alone, and the last compares each drawn box
// with its digit drawn separately.
class FakeHost : public IPairingHost {
public:
    void EnablePairing(uint32_t passcode, IPairingDelegate* delegate) override {
        enabled = true;
        passcodes.push_back(passcode);
        // Stays set after DisablePairing, so `enabled` alone tells whether pairing is on.
        this->delegate = delegate;
    }
    void DisablePairing() override { enabled = false; }
    bool IsPairingEnabled() const override { return enabled; }

    bool enabled = false;
    std::vector<uint32_t> passcodes;
    IPairingDelegate* delegate = nullptr;
};

// Hands out the given codes in order. A test must list at least one code for each draw, because
// front() on an empty deque is undefined.
class ListedPasscodes : public IPasscodeSource {
public:
    explicit ListedPasscodes(std::deque<uint32_t> list) : m_list(std::move(list)) {}
    uint32_t NextPasscode() override {
        const uint32_t next = m_list.front();
        m_list.pop_front();
        return next;
    }

private:
    std::deque<uint32_t> m_list;
};

class RecordingDisplay : public IPasscodeDisplay {
public:
    void SetTitle(const std::string& t) override { title = t; }
    void SetPasscode(const std::string& d) override { digits = d; }
    std::string title, digits;
};

// The ports hold pointers to the members and the lambdas capture `this`, so a fixture must stay
// where it was built.
struct PairingFixture {
    explicit PairingFixture(std::deque<uint32_t> codes,
                    PairedDesktopResult storeResult = PairedDesktopResult::kStored)
        : passcodes(std::move(codes)) {
        PairingScreenPorts ports;
        ports.host = &host;
        ports.alerts = &alerts;
        ports.passcodes = &passcodes;
        ports.display = &display;
        // Records the call before giving the fixed result, so `stored` shows what was offered to
        // the store even when the answer is a refusal.
        ports.store = [this, storeResult](const std::string& name, const std::string& id) {
            stored.push_back(name + "/" + id);
            return storeResult;
        };
        // A count rather than a flag, so that closing twice would show.
        ports.close = [this] { ++closed; };
        controller = std::make_unique<PairingViewController>(std::move(ports));
    }
    std::vector<std::string> AlertTitles() const {
        std::vector<std::string> titles;
        for (const auto& shown : alerts.Alerts())
            titles.push_back(shown.request.title);
        return titles;
    }

    FakeHost host;
    RecordingAlerts alerts;
    ListedPasscodes passcodes;
    RecordingDisplay display;
    std::vector<std::string> stored;
    int closed = 0;
    // Declared last and so destroyed first, while the fakes its ports point to are still alive.
    std::unique_ptr<PairingViewController> controller;
};

TEST(PairingScreen, PasscodeDigits) {
    const std::pair<uint32_t, const char*> cases[] = {
        {7, "0007"}, {0, "0000"}, {42, "0042"}, {9999, "9999"}, {1000, "1000"}, {10000, "----"}};
    // 9999 is the largest number that fits four digits; from 10000 on the text is dashes rather
    // than a cut number.
    for (const auto& [number, text] : cases)
        EXPECT_EQ(FormatPasscode(number), text);
}

TEST(PairingScreen, KernelPasscodesAreInRangeAndVary) {
    KernelPasscodeSource source;
    std::set<uint32_t> seen;
    for (int i = 0; i < 50; ++i) {
        const uint32_t code = source.NextPasscode();
        ASSERT_LE(code, 9999u);
        seen.insert(code);
    }
    // 50 draws make 1225 pairs, each equal once in 10,000, so about 0.12 repeats are expected; the
    // check fails only at ten or more.
    EXPECT_GT(seen.size(), 40u); // 50 draws of 10,000: repeats are rare
}

// A test build takes a passcode from the environment only when it is a plain number of at most
// 9999; anything else leaves the kernel's draws (which are not the same number 20 times).
TEST(PairingScreen, TestBuildsTakeAPlainPasscodeFromTheEnvironment) {
    // 4294967303 is 2^32 + 7.
    const std::pair<const char*, int> cases[] = {
        {"7", 7},   {"0", 0},   {"9999", 9999}, {"0042", 42}, {"10000", -1},      {" 7", -1},
        {"7 ", -1}, {"-7", -1}, {"7x", -1},     {"", -1},     {"4294967303", -1},
    };
    // -1 marks a text that must be ignored. The last one, cut to 32 bits, would read as 7 and give
    // a set of one number.
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        ::setenv(kTestPasscodeVariable, text, 1);
        // Made after setenv and anew for each case, so no source carries over an earlier text.
        PasscodeSourceFromEnvironment source;
        std::set<uint32_t> seen;
        for (int i = 0; i < 20; ++i) {
            const uint32_t code = source.NextPasscode();
            ASSERT_LE(code, 9999u);
            seen.insert(code);
        }
        // A fixed passcode repeats on all 20 draws and leaves exactly one number in the set.
        if (expected >= 0)
            EXPECT_EQ(seen, std::set<uint32_t>{uint32_t(expected)});
        else
            EXPECT_GT(seen.size(), 1u);
    }
    ::unsetenv(kTestPasscodeVariable);
}

TEST(PairingScreen, EachAppearanceHasANewPasscodeAndPairingOnlyWhileShown) {
    PairingFixture screen({7, 4321});
    screen.controller->ViewWillAppear();
    EXPECT_EQ(screen.display.title, "Add Desktop");
    EXPECT_EQ(screen.display.digits, "0007");
    EXPECT_TRUE(screen.host.enabled);
    EXPECT_EQ(screen.host.delegate, screen.controller.get());
    screen.controller->ViewWillDisappear();
    EXPECT_FALSE(screen.host.enabled);
    screen.controller->ViewWillAppear();
    EXPECT_EQ(screen.display.digits, "4321");
    // The host gets the plain number 7 where the display gets "0007".
    EXPECT_EQ(screen.host.passcodes, (std::vector<uint32_t>{7, 4321}));
}

TEST(PairingScreen, ThreeFailuresEndPairingUntilANewAppearance) {
    PairingFixture screen({1111, 2222});
    screen.controller->ViewWillAppear();
    screen.controller->PairingFailed();
    screen.controller->PairingFailed();
    EXPECT_TRUE(screen.host.enabled);
    EXPECT_EQ(screen.closed, 0);
    screen.controller->PairingFailed();
    EXPECT_FALSE(screen.host.enabled);
    EXPECT_EQ(screen.closed, 1);
    // The third failure shows its own alert too, besides closing the screen.
    EXPECT_EQ(screen.AlertTitles(), std::vector<std::string>(3, kPairingFailedText));
    EXPECT_EQ(screen.alerts.Alerts().back().request.buttons,
              std::vector<std::string>{"Continue"});
    // A late report changes nothing; a success after the end stores nothing.
    screen.controller->PairingFailed();
    screen.controller->PairingSucceeded("late", "LATE");
    EXPECT_TRUE(screen.stored.empty());
    EXPECT_EQ(screen.closed, 1);
    // A new appearance: a new passcode, pairing again, the count from zero.
    screen.controller->ViewWillAppear();
    EXPECT_TRUE(screen.host.enabled);
    // The second listed code: the late reports above took none from the list.
    EXPECT_EQ(screen.host.passcodes.back(), 2222u);
    EXPECT_EQ(screen.controller->Failures(), 0);
}

TEST(PairingScreen, SuccessStoresAndCloses) {
    struct Case {
        PairedDesktopResult result;
        std::vector<std::string> alerts;
    } cases[] = {
        {PairedDesktopResult::kStored, {}},
        {PairedDesktopResult::kAlreadyPaired, {kAlreadyPairedText}},
        {PairedDesktopResult::kRefused, {kPairingFailedText}},
    };
    // Whatever the store answers, the screen closes once and pairing ends; only the alert differs.
    for (const Case& c : cases) {
        PairingFixture screen({5}, c.result);
        screen.controller->ViewWillAppear();
        screen.controller->PairingSucceeded("Ana's PC", "DESK-1");
        EXPECT_EQ(screen.stored, std::vector<std::string>{"Ana's PC/DESK-1"});
        EXPECT_EQ(screen.AlertTitles(), c.alerts);
        EXPECT_EQ(screen.closed, 1);
        EXPECT_FALSE(screen.host.enabled);
    }
}

/// The digit as the view draws it, alone on black, in the view's font at the same place.
QImage DigitAlone(const PasscodeView& view, QChar digit, double x) {
    // As large as the view, so the same coordinates can be compared in both pictures.
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(view.passcodeFont());
    painter.setPen(Qt::white);
    // drawText places the baseline, while passcodeY is the top of the digits, hence the added
    // ascent.
    painter.drawText(QPointF(x, view.passcodeY() + QFontMetricsF(view.passcodeFont()).ascent()),
                     QString(digit));
    return image;
}

TEST(PasscodeViewDrawing, FramesAt320By480AndFourBoxes) {
    // Qt needs its application object before any widget is made.
    app_test::EnsureQtApp();
    PasscodeView view(QStringLiteral("192.168.1.5"));
    view.resize(320, 480);
    view.SetPasscode(FormatPasscode(7));
    // grab() renders the view without showing it; the conversion gives the same pixel format as
    // DigitAlone.
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(320, 480));

    // The labels' frames.
    const QLabel* title = view.labelWithTag(PasscodeView::kTitleTag);
    EXPECT_EQ(title->geometry(), QRect(10, 10, 300, title->sizeHint().height()));
    EXPECT_EQ(view.labelWithTag(PasscodeView::kInstructionsTag)->geometry(),
              QRect(10, 171, 300, 150)); // 480 / 2.8, 480 / 3 - 10
    EXPECT_EQ(view.labelWithTag(PasscodeView::kDownloadTag)->geometry(), QRect(10, 300, 300, 110));
    EXPECT_EQ(view.labelWithTag(PasscodeView::kAddressTag)->geometry(), QRect(10, 400, 300, 86));
    EXPECT_EQ(view.labelWithTag(PasscodeView::kAddressTag)->text(),
              QStringLiteral("Device IP Address: 192.168.1.5"));
    // The digits centred between the title and the instructions.
    const double titleBottom = 10 + title->sizeHint().height();
    // 171 is the top of the instructions' frame, so the middle of the digits lies halfway between
    // it and the title's bottom.
    EXPECT_NEAR(view.passcodeY() + view.passcodeCharSize().height() / 2,
                titleBottom + (171 - titleBottom) / 2, 0.01);

    // Four grey boxes, w + 20 apart, and in each the digit of "0007".
    const double w = view.passcodeCharSize().width();
    const double h = view.passcodeCharSize().height();
    // Four digits and three gaps of 20 take 4w + 60, centred on 160, half the view's width. With w
    // = 25 the first digit starts at 80 and the next at 125.
    double x = 160 - (4 * w + 60) / 2;
    const QRgb grey = qRgb(128, 128, 128);
    const QString digits = QStringLiteral("0007");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A box reaches 5 pixels beyond its digit on either side; with x = 80 and w = 25 its sides
        // are at 75 and 110.
        const int left = int(x - 5), top = int(view.passcodeY());
        EXPECT_EQ(shot.pixel(left, top + int(h / 2)), grey);
        EXPECT_EQ(shot.pixel(int(x + w + 5), top + int(h / 2)), grey);
        EXPECT_EQ(shot.pixel(int(x + w / 2), top), grey);
        // Inside the box the pixels are those of the digit alone.
        const QImage alone = DigitAlone(view, digits[i], x);
        int differing = 0, lit = 0;
        // Both loops stay a pixel inside the box, since the digit alone has no border.
        for (int py = top + 1; py < top + int(h) - 1; ++py) {
            for (int px = left + 1; px < int(x + w + 5) - 1; ++px) {
                differing += shot.pixel(px, py) != alone.pixel(px, py);
                lit += qRed(shot.pixel(px, py)) > 128;
            }
        }
        EXPECT_EQ(differing, 0);
        // Two black pictures would also be equal, so some bright pixels must exist. The border's
        // grey is exactly 128 and would not count.
        EXPECT_GT(lit, 20);
        x += w + 20;
    }
    // The last box differs from the first: 7 is not 0.
    EXPECT_NE(DigitAlone(view, QChar('7'), 0), DigitAlone(view, QChar('0'), 0));
}

} // namespace
