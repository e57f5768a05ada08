// The word, PDF and spreadsheet screens, made the way the program makes them (registered from the
// shell's services, pushed on a navigation stack), tell the desktop-sync server that a document
// shows each time they appear; without a server they open all the same.
#include "appbase/alerts.h"
#include "appbase/sync-services.h"
#include "app/sheet/gridwell-screen.h"
#include "app/shell/app-delegate.h"
#include "app/slides/pdf/pdf-screen.h"
#include "app/ui/device-profile.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/screen-factory.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "gridwell-driver.h"
#include "qt-test-env.h"
#include "word-screen-driver.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace document_screen_server_state_test {

class StateServer : public IDesktopSyncServer {
public:
    void SetupServer() override {}
    void ShutDownServer() override {}
    void ReinitServer(const std::string&) override {}
    void UpdateServerState(ServerState state) override { states.push_back(int(state)); }
    void CancelSync() override {}
    void InvalidateIncomingDataTimer() override {}
    uint16_t GetPort() const override { return 0; }
    std::string GetIPAddress() const override { return {}; }
    std::vector<int> states;
};

class PlainScreen : public QWidget, public Screen {
public:
    explicit PlainScreen(std::string title) : m_title(std::move(title)) {}
    std::string ScreenTitle() const override { return m_title; }

private:
    std::string m_title;
};

/// A one-page PDF with a correct cross-reference table.
std::string OnePagePdf() {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

/// How the shell hands the server to the screens: a server, a function answering none (the
/// server is not made yet), or no function at all.
enum class ServerKind { kServer, kNone, kNoFunction };

class DocumentScreenServerState : public ::testing::Test {
protected:
    DocumentScreenServerState() {
        app_test::EnsureQtApp();
        shell.files = &world.files;
        shell.defaults = &world.defaults;
        shell.alerts = &world.alerts;
        shell.scheduler = &scheduler;
        shell.center = &world.center;
        shell.device = &device;
        shell.factory = &factory;
    }

    void UseServer(ServerKind kind) {
        server.states.clear();
        switch (kind) {
        case ServerKind::kServer:
            shell.server = [this] { return &server; };
            break;
        case ServerKind::kNone:
            shell.server = [] { return static_cast<IDesktopSyncServer*>(nullptr); };
            break;
        case ServerKind::kNoFunction:
            shell.server = nullptr;
            break;
        }
    }

    /// Pushes the viewer `kind` for `path` over a root screen, covers it with another screen
    /// and pops back to it; `opened` says when the document is open. The server's states after
    /// the push and after the pop.
    std::pair<std::vector<int>, std::vector<int>>
    ShowTwice(const char* kind, const std::string& path,
              const std::function<bool(Screen&)>& opened) {
        NavigationStack stack(device);
        stack.resize(320, 480);
        stack.show();
        stack.Push(std::make_unique<PlainScreen>("Files"), false);
        std::unique_ptr<Screen> viewer = factory.Make(kind, ScreenArgs{path, 0});
        EXPECT_NE(viewer, nullptr);
        if (!viewer)
            return {};
        Screen* screen = viewer.get();
        stack.Push(std::move(viewer), false);
        const std::vector<int> afterPush = server.states;
        EXPECT_TRUE(WaitFor([&] { return opened(*screen); }));
        stack.Push(std::make_unique<PlainScreen>("Details"), false);
        EXPECT_TRUE(stack.Pop(false));
        const std::vector<int> afterPop = server.states;
        EXPECT_TRUE(stack.Pop(false));
        QTest::qWait(1); // the popped screen is deleted from the event loop
        return {afterPush, afterPop};
    }

    word_screen_driver::World world;
    QtScheduler scheduler;
    FixedDeviceProfile device;
    ScreenFactory factory;
    ShellServices shell;
    StateServer server;
};

const struct {
    ServerKind kind;
    std::vector<int> afterPush, afterPop;
} kCases[] = {
    {ServerKind::kServer, {1}, {1, 1}},
    {ServerKind::kNone, {}, {}},
    {ServerKind::kNoFunction, {}, {}},
};

TEST_F(DocumentScreenServerState, WordScreenSaysADocumentShowsEachTimeItAppears) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(int(c.kind));
        // A document of its own per row: no record of an earlier row's screen is in play.
        const std::string path =
            world.dir / ("Documents/notes" + std::to_string(int(c.kind)) + ".txt");
        std::ofstream(path, std::ios::binary) << "Notes on the harbour\n";
        UseServer(c.kind);
        RegisterWordScreens(factory, shell);
        const auto [afterPush, afterPop] =
            ShowTwice(ScreenKinds::kWordViewer, path, [](Screen& screen) {
                return static_cast<PagewellDocumentScreen&>(screen).controller().state() ==
                       PagewellDocumentViewController::State::kOpen;
            });
        EXPECT_EQ(afterPush, c.afterPush);
        EXPECT_EQ(afterPop, c.afterPop);
    }
}

TEST_F(DocumentScreenServerState, PdfScreenSaysADocumentShowsEachTimeItAppears) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(int(c.kind));
        const std::string path =
            world.dir / ("Documents/report" + std::to_string(int(c.kind)) + ".pdf");
        std::ofstream(path, std::ios::binary) << OnePagePdf();
        UseServer(c.kind);
        RegisterPdfScreens(factory, shell);
        const auto [afterPush, afterPop] =
            ShowTwice(ScreenKinds::kPdfViewer, path, [](Screen& screen) {
                return static_cast<PDFScreen&>(screen).controller().state() ==
                       PDFViewController::State::kOpen;
            });
        EXPECT_EQ(afterPush, c.afterPush);
        EXPECT_EQ(afterPop, c.afterPop);
    }
}

TEST_F(DocumentScreenServerState, SpreadsheetScreenSaysADocumentShowsEachTimeItAppears) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(int(c.kind));
        const std::string path =
            world.dir / ("Documents/budget" + std::to_string(int(c.kind)) + ".xls");
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        UseServer(c.kind);
        RegisterGridwellScreens(factory, shell);
        const auto [afterPush, afterPop] =
            ShowTwice(ScreenKinds::kSheetViewer, path, [](Screen& screen) {
                return static_cast<GridwellScreen&>(screen).controller().state() ==
                       GridwellDocumentViewController::State::kOpen;
            });
        EXPECT_EQ(afterPush, c.afterPush);
        EXPECT_EQ(afterPop, c.afterPop);
    }
}

} // namespace document_screen_server_state_test
