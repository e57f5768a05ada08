// The application's launch in process on the offscreen platform: the delegate made and
// launched with a stored stack of 1 or 5 stub document screens, up to the first tab drawn into
// an image; beside the toolkit alone drawing an empty window (run it alone for its peak) and
// LibreOffice's start-up alone (converting a one-cell file) in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "appbase/user-defaults.h"
#include "app/shell/app-delegate.h"
#include "app/shell/tab-bar.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen-factory.h"
#include "app/ui/screen.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "libreoffice-load.h"

namespace bench_app_launch {

/// A document screen that opens nothing: the launch's own cost, not an engine's.
class StubDocument : public QWidget,
                     public Screen,
                     public IRestorableScreen,
                     public IDocumentScreen {
public:
    explicit StubDocument(std::string path) : m_path(std::move(path)) {}
    std::string ScreenTitle() const override { return m_path; }
    RestoreType ScreenRestoreType() const override { return RestoreType::kWordDocument; }
    std::string RestoreString() const override { return m_path; }
    std::string FilePath() const override { return m_path; }
    ResultCode SuspendDocument() override { return 0; }

private:
    std::string m_path;
};


struct LaunchHome {
    std::filesystem::path root;
    LaunchHome() {
        char pattern[] = "/tmp/ostx-bench-launch-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            root = pattern;
        std::filesystem::create_directories(root / "Documents");
    }
    ~LaunchHome() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_AppLaunch(benchmark::State& state) {
    EnsureBenchApp();
    static LaunchHome home;
    AppHome appHome;
    appHome.root = home.root.string();
    appHome.documents = appHome.root + "/Documents";
    appHome.preferencesFile = appHome.root + "/preferences.ini";
    appHome.named = true;
    PropertyValue::Array stack;
    for (int64_t i = 0; i < state.range(0); ++i) {
        PropertyValue::Dict description;
        description[kStoredViewControllerTypeKey] = PropertyValue(int64_t{0});
        description[kStoredViewControllerStringKey] =
            PropertyValue("../doc" + std::to_string(i) + ".doc");
        stack.push_back(PropertyValue(description));
    }
    int64_t drawnWidth = 0;
    for (auto _ : state) {
        auto defaults = std::make_shared<MemoryUserDefaults>();
        PropertyValue::Dict info;
        info[kStoredViewControllerStackKey] = PropertyValue(stack);
        defaults->Set(kStoredTabInformationKey, PropertyValue(info));
        AppDelegateOptions options;
        options.home = appHome;
        options.defaults = defaults;
        options.registerScreens = [](const ShellServices& services) {
            services.factory->Add(ScreenKinds::Restored(0), [](const ScreenArgs& args) {
                return std::make_unique<StubDocument>(args.path);
            });
        };
        OstraneAppDelegate delegate(std::move(options));
        if (!delegate.DidFinishLaunching())
            BenchCheck(1, "launching");
        delegate.DidBecomeActive();
        TabBarController* tabs = delegate.RootViewController();
        if (tabs == nullptr || tabs->SelectedStack() == nullptr ||
            tabs->SelectedStack()->Depth() != size_t(state.range(0)) + 1)
            BenchCheck(1, "restoring the stack");
        const QImage drawn = delegate.Window()->grab().toImage();
        drawnWidth = drawn.width();
        benchmark::DoNotOptimize(drawn.constBits());
        delegate.WillTerminate();
    }
    state.counters["window_width"] = double(drawnWidth);
    ReportPeakRss(state);
}
BENCHMARK(BM_AppLaunch)->Arg(1)->Arg(5)->ArgName("screens")->Unit(benchmark::kMillisecond);

/// The floor: the toolkit alone drawing an empty window of the same size.
void BM_AppLaunchToolkitFloor(benchmark::State& state) {
    EnsureBenchApp();
    for (auto _ : state) {
        QWidget window;
        window.resize(OstraneAppDelegate::kWindowWidth, OstraneAppDelegate::kWindowHeight);
        window.show();
        const QImage drawn = window.grab().toImage();
        benchmark::DoNotOptimize(drawn.constBits());
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_AppLaunchToolkitFloor)->Unit(benchmark::kMillisecond);

void BM_AppLaunchLibreOfficeStart(benchmark::State& state) {
    benchpeer::LibreOfficeLoad(state, 0, std::string(), "xlsx", "");
}
BENCHMARK(BM_AppLaunchLibreOfficeStart)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace bench_app_launch
