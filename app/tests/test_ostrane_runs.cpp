// The program as a person starts it with a file: the file named is the one edited and saved
// (no copy in a hidden folder); `--exit-after-first-paint` ends the run for every kind of
// document, also when the document's suspended edits come back from the run before; and an
// encrypted package open for editing leaves nothing decrypted behind when a signal ends the
// program.
#include "app/base/home.h"
#include "app/base/user-defaults.h"
#include "app/shell/app-delegate.h"
#include "app/shell/tab-bar.h"
#include "app/ui/navigation-stack.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "core/scratch.h"
#include "pdf-fixtures.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QElapsedTimer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace ostrane_runs_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

std::string DocumentXml(const std::string& docx) {
    const auto run = testsupport::Run({"unzip", "-p", docx, "word/document.xml"}, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

/// Every regular file under `folder`, as paths below it.
std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return out;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec))
            out.push_back(fs::relative(it->path(), folder).string());
    }
    return out;
}

// `ostrane FILE`: the screen edits FILE itself, and Save writes the edit into it.
TEST(OstraneCommandLineFileCorpusPeer, TheNamedFileIsEditedAndSavedInPlace) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    fs::create_directories(home.documents);
    ScratchSetRoot((dir / "scratch").c_str());
    fs::create_directories(dir / "mine");
    const std::string doc = dir / "mine/sample.docx";
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), doc);
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(DocumentXml(doc).find("Edited here"), std::string::npos);

    AppDelegateOptions options;
    options.home = home;
    options.defaults = std::make_shared<MemoryUserDefaults>();
    options.registerScreens = [](const ShellServices& services) {
        RegisterWordScreens(*services.factory, services);
    };
    {
        OstraneAppDelegate delegate(std::move(options));
        ASSERT_TRUE(delegate.DidFinishLaunching({doc}));
        delegate.DidBecomeActive();
        NavigationStack* stack = delegate.RootViewController()->SelectedStack();
        auto* screen = dynamic_cast<PagewellDocumentScreen*>(stack->Top());
        ASSERT_NE(screen, nullptr);
        PagewellDocumentViewController& controller = screen->controller();
        EXPECT_EQ(controller.filePath(), doc);
        ASSERT_TRUE(PumpUntil([&] { return controller.state() == State::kOpen; }))
            << int(controller.state());
        {
            PagewellFile& file = *controller.file();
            std::lock_guard<PagewellFile> hold(file);
            ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), 0u);
            const std::u16string text = u"Edited here ";
            ASSERT_EQ(
                pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(text.c_str())),
                0u);
        }
        // Save: no read-only warning, the file named on the command line takes the edit.
        EXPECT_EQ(controller.saveDocument(), kResultOk);
        EXPECT_NE(DocumentXml(doc).find("Edited here"), std::string::npos);
        delegate.WillTerminate();
    }
    EXPECT_FALSE(fs::exists(home.documents + "/.hidden/Temp/sample.docx"));
    ScratchSetRoot(nullptr);
}

struct Kind {
    const char* name;
    const char* corpus; ///< none: a PDF made by the test
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

class OstraneFirstPaintCorpusPeer : public ::testing::TestWithParam<Kind> {};

// Each kind of document ends the run once painted, twice on one home: the second run finds the
// document suspended by the first one's quit and resumes it without asking. Neither leaves a
// copy of the file anywhere in the home.
TEST_P(OstraneFirstPaintCorpusPeer, EndsTheRunAndAgainWhenItsEditsComeBack) {
    const Kind& kind = GetParam();
    testsupport::ScopedDir dir;
    const std::string runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string file = dir / (std::string("shown.") + kind.name);
    if (kind.corpus != nullptr) {
        fs::copy_file(testsupport::CorpusPath(kind.corpus), file);
    } else {
        std::ofstream(file, std::ios::binary) << pdftest::PdfText(pdftest::MixedPages());
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto shown = testsupport::Run(
            {"env", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir.str(),
             "XDG_CONFIG_HOME=" + (dir / "config"), "XDG_CACHE_HOME=" + (dir / "cache"),
             OSTX_OSTRANE, "--home", dir / "home", "--exit-after-first-paint", file},
            30);
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out.rfind("first-paint-ms ", 0), 0u) << shown.out;
    }
    // Only the samples of the first start are in the home: no copy of the file.
    for (const std::string& held : FilesUnder(dir / "home/Documents"))
        EXPECT_EQ(held.find("shown"), std::string::npos) << held;
    std::ifstream after(file, std::ios::binary);
    std::stringstream again;
    again << after.rdbuf();
    EXPECT_EQ(again.str(), bytes.str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OstraneFirstPaintCorpusPeer,
                         ::testing::Values(Kind{"doc", "poi/document/simple-table2.doc"},
                                           Kind{"docx", "poi/document/sample.docx"},
                                           Kind{"xls", "poi/spreadsheet/SampleSS.xls"},
                                           Kind{"xlsx", "poi/spreadsheet/SampleSS.xlsx"},
                                           Kind{"ppt", "poi/slideshow/SampleShow.ppt"},
                                           Kind{"pptx", "poi/slideshow/SampleShow.pptx"},
                                           Kind{"pdf", nullptr}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

/// Under an X server of its own: starts ostrane on the encrypted package, types the password
/// into the prompt, waits until the decrypted package is in the scratch folders under $scratch
/// ($out.open lists it), sends the signal and waits for the program's end. Job control is on so
/// that the program started in the background does not ignore SIGINT.
constexpr const char kSignalScript[] = R"SH(set -u -m
ostrane="$1"; home="$2"; doc="$3"; cache="$4"; out="$5"; sig="$6"
export QT_QPA_PLATFORM=xcb LC_ALL=C LANG=C
"$ostrane" --home "$home" "$doc" 2>"$out.err" &
pid=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ostrane$' | head -n 1)
[ -n "$id" ] || { kill $pid; exit 3; }
decrypted() { grep -rlsaF -e '<w:' -e '[Content_Types]' "$cache" || true; }
for i in $(seq 1 300); do
  [ -n "$(decrypted)" ] && break
  # The prompt takes the password once it is up (a second try lands in the open document).
  if [ $((i % 20)) -eq 5 ]; then xdotool type --delay 20 secret; xdotool key Return; fi
  sleep 0.1
done
decrypted > "$out.open"
sleep 0.5
kill -"$sig" $pid
wait $pid
echo "status=$?" > "$out.status"
)SH";

class OstraneSignalCorpusPeer : public ::testing::TestWithParam<const char*> {};

TEST_P(OstraneSignalCorpusPeer, LeavesNothingDecryptedBehind) {
    testsupport::ScopedDir dir;
    const std::string plain = dir / "plain.docx";
    const std::string doc = dir / "locked.docx";
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), plain);
    const auto encrypted =
        testsupport::Run({OSTX_OSTX, "encrypt", "--password", "secret", plain, doc}, 60);
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    fs::create_directories(dir / "home/Documents");
    const std::string script = dir / "run.sh";
    std::ofstream(script) << kSignalScript;
    // The program keeps its scratch folders in the home it runs on.
    const std::string cache = dir / "home/scratch";
    const std::string out = dir / "out";
    const auto run =
        testsupport::Run({"env", "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
                          "HOME=" + dir.str(), "XDG_CONFIG_HOME=" + (dir / "config"), "xvfb-run",
                          "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "bash", script,
                          OSTX_OSTRANE, dir / "home", doc, cache, out, GetParam()},
                         120);
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream opened(out + ".open");
    std::stringstream listed;
    listed << opened.rdbuf();
    // The document did open: its decrypted parts were in the scratch folder.
    ASSERT_FALSE(listed.str().empty()) << "never opened";
    std::ifstream statusFile(out + ".status");
    std::stringstream status;
    status << statusFile.rdbuf();
    EXPECT_EQ(status.str(), "status=0\n");
    // Nothing of them is left, neither the package nor its parts.
    const auto left =
        testsupport::Run({"grep", "-rlsaF", "-e", "<w:", "-e", "[Content_Types]", cache}, 30);
    EXPECT_EQ(left.out, "") << left.out;
    for (const std::string& held : FilesUnder(cache)) {
        std::ifstream in(fs::path(cache) / held, std::ios::binary);
        char magic[4] = {};
        in.read(magic, 4);
        EXPECT_NE(std::string(magic, 4), std::string("PK\x03\x04", 4)) << held;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, OstraneSignalCorpusPeer, ::testing::Values("TERM", "INT"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace ostrane_runs_test
