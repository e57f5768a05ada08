// The program as a person starts it with a file: the file named is the one edited and saved
// (no copy in a hidden folder); `--exit-after-first-paint` ends the run for every kind of
// document, also when the document's suspended edits come back from the run before; and a
// password-protected document or workbook open with an edit leaves nothing decrypted behind
// when a signal ends the program.
#include "appbase/home.h"
#include "appbase/user-defaults.h"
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

#include <algorithm>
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

struct Question {
    const char* name;
    const char* corpus; ///< none: `bytes` make the file
    const char* bytes;
    const char* words;  ///< what stderr must hold of the question
};

void PrintTo(const Question& question, std::ostream* os) {
    *os << question.name;
}

class OstraneFirstPaintQuestionCorpus : public ::testing::TestWithParam<Question> {};

// A run that ends after its first paint has nobody to answer a question: a password prompt or a
// damaged file's alert ends it at once with status 1 and the question's words on stderr, and
// nothing reports a first paint.
TEST_P(OstraneFirstPaintQuestionCorpus, EndsAsAFailureWithTheQuestionsWords) {
    const Question& question = GetParam();
    testsupport::ScopedDir dir;
    const std::string runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string file = dir / question.name;
    if (question.corpus != nullptr)
        fs::copy_file(testsupport::CorpusPath(question.corpus), file);
    else
        std::ofstream(file, std::ios::binary) << question.bytes;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // Bounded well below the suite's minute: the run must not wait on the question.
    const auto shown = testsupport::Run(
        {"env", "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir.str(),
         "XDG_CONFIG_HOME=" + (dir / "config"), "XDG_CACHE_HOME=" + (dir / "cache"), OSTX_OSTRANE,
         "--home", dir / "home", "--exit-after-first-paint", file},
        30);
    EXPECT_EQ(shown.status, 1) << shown.err;
    EXPECT_NE(shown.err.find(question.words), std::string::npos) << shown.err;
    EXPECT_EQ(shown.out.find("first-paint-ms"), std::string::npos) << shown.out;
}

INSTANTIATE_TEST_SUITE_P(
    Questions, OstraneFirstPaintQuestionCorpus,
    ::testing::Values(
        Question{"secret.docx", "crypto/inputs/ecma376standard_password.docx", nullptr,
                 "Enter Password"},
        Question{"secret.xlsx", "crypto/inputs/example_password.xlsx", nullptr, "Password"},
        Question{"damaged.xls", nullptr, "This is no workbook at all.", "Invalid File"},
        Question{"damaged.docx", nullptr, "PK\x03\x04 cut short", "ostrane: "}),
    [](const ::testing::TestParamInfo<Question>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

/// Under an X server of its own: starts ostrane on the encrypted document, types the password
/// into the prompt, waits until decrypted material is in the scratch folders under $cache (a
/// file matching the Perl pattern $pattern; $out.open lists them), types $marker and Return
/// into the open document, sends the signal and waits for the program's end. $tries bounds the
/// wait for the open in tenths of a second. Job control is on so that the program started in
/// the background does not ignore SIGINT.
constexpr const char kSignalScript[] = R"SH(set -u -m
ostrane="$1"; home="$2"; doc="$3"; cache="$4"; out="$5"; sig="$6"; password="$7"
pattern="$8"; marker="$9"; tries="${10}"
export QT_QPA_PLATFORM=xcb LC_ALL=C LANG=C
"$ostrane" --home "$home" "$doc" 2>"$out.err" &
pid=$!
id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ostrane$' | head -n 1)
[ -n "$id" ] || { kill $pid; exit 3; }
decrypted() { grep -rlsaP -e "$pattern" "$cache" || true; }
for i in $(seq 1 "$tries"); do
  [ -n "$(decrypted)" ] && break
  # The prompt takes the password once it is up (a second try lands in the open document).
  if [ $((i % 20)) -eq 5 ]; then xdotool type --delay 20 "$password"; xdotool key Return; fi
  sleep 0.1
done
decrypted > "$out.open"
if [ -s "$out.open" ]; then
  sleep 1.5
  xdotool type --delay 30 "$marker"; xdotool key Return
  sleep 2
fi
decrypted > "$out.edited"
kill -"$sig" $pid
wait $pid
echo "status=$?" > "$out.status"
)SH";

constexpr const char kMarker[] = "zqxjmark";

/// A password-protected document of one kind, and how to tell its decrypted material.
struct LockedKind {
    const char* name;
    /// From the corpus; encrypted by the test with `ostx encrypt` when `encrypt` is set.
    const char* corpus;
    bool encrypt;
    const char* password;
    /// Text of the document (ASCII) that lies in the clear only when decrypted: long enough
    /// that the encrypted file's random bytes do not hold it by chance (three bytes did once).
    const char* plainText;
    /// Whether the program opens it (it refuses password-protected presentations).
    bool opens;
};

constexpr LockedKind kLockedKinds[] = {
    {"docx", "poi/document/sample.docx", true, "secret", "<w:body", true},
    {"doc", "poi/document/password_tika_binaryrc4.doc", false, "tika", "encrypted Word 2007", true},
    {"xlsx", "poi/spreadsheet/SampleSS.xlsx", true, "secret", "<sheetData", true},
    {"xls", "poi/spreadsheet/password.xls", false, "password", "commercial mail servers", true},
    {"pptx", "poi/slideshow/SampleShow.pptx", true, "secret", "<p:sld", false},
    {"ppt", "crypto/inputs/rc4cryptoapi_password.ppt", false, "Password1234_", "<p:sld", false},
};

/// A Perl pattern for `text` (ASCII letters, digits, spaces and <:) as UTF-8 or UTF-16LE.
std::string EitherEncoding(const std::string& text) {
    std::string wide;
    for (const char c : text)
        wide += std::string(1, c) + "\\x00";
    return text + "|" + wide;
}

struct SignalCase {
    LockedKind kind;
    const char* signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.kind.name << "_" << c.signal;
}

class OstraneSignalCorpusPeer : public ::testing::TestWithParam<SignalCase> {};

// A signal to a program holding a password-protected document open with an edit: nothing of it
// is left in the clear in the scratch folders (no package, compound file or part, no working
// file or journal holding its text or the edit), and the edit went into the file, encrypted.
TEST_P(OstraneSignalCorpusPeer, LeavesNothingDecryptedBehind) {
    const LockedKind& kind = GetParam().kind;
    testsupport::ScopedDir dir;
    const std::string doc = dir / (std::string("locked.") + kind.name);
    if (kind.encrypt) {
        const std::string plain = dir / (std::string("plain.") + kind.name);
        fs::copy_file(testsupport::CorpusPath(kind.corpus), plain);
        const auto encrypted =
            testsupport::Run({OSTX_OSTX, "encrypt", "--password", kind.password, plain, doc}, 60);
        ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    } else {
        fs::copy_file(testsupport::CorpusPath(kind.corpus), doc);
    }
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    const auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    const std::string before = readAll(doc);
    fs::create_directories(dir / "home/Documents");
    const std::string script = dir / "run.sh";
    std::ofstream(script) << kSignalScript;
    // The program keeps its scratch folders in the home it runs on.
    const std::string cache = dir / "home/scratch";
    const std::string out = dir / "out";
    const std::string pattern =
        "\\[Content_Types\\]|" + EitherEncoding(kind.plainText) + "|" + EitherEncoding(kMarker);
    const auto run =
        testsupport::Run({"env",
                          "FONTCONFIG_FILE=" OSTX_SOURCE_DIR "/platform/fonts/fonts.conf",
                          "HOME=" + dir.str(),
                          "XDG_CONFIG_HOME=" + (dir / "config"),
                          "xvfb-run",
                          "-a",
                          "-s",
                          "-screen 0 1280x1024x24 -nolisten tcp",
                          "bash",
                          script,
                          OSTX_OSTRANE,
                          dir / "home",
                          doc,
                          cache,
                          out,
                          GetParam().signal,
                          kind.password,
                          pattern,
                          kMarker,
                          kind.opens ? "300" : "60"},
                         120);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string opened = readAll(out + ".open");
    // The document did open, its decrypted material in the scratch folder (or, for a
    // presentation, it was refused and nothing of it was ever there).
    if (kind.opens)
        ASSERT_FALSE(opened.empty()) << "never opened";
    else
        EXPECT_EQ(opened, "") << "a password-protected presentation opened";
    EXPECT_EQ(readAll(out + ".status"), "status=0\n") << readAll(out + ".err");
    // Nothing of it is left: neither a package, a compound file, parts nor text.
    const auto left = testsupport::Run({"grep", "-rlsaP", "-e", pattern, cache}, 30);
    EXPECT_EQ(left.out, "") << left.out;
    for (const std::string& held : FilesUnder(cache)) {
        const std::string magic = readAll((fs::path(cache) / held).string()).substr(0, 4);
        EXPECT_NE(magic, std::string("PK\x03\x04", 4)) << held;
        EXPECT_NE(magic, std::string("\xD0\xCF\x11\xE0", 4)) << held;
    }
    const std::string after = readAll(doc);
    if (!kind.opens) {
        EXPECT_TRUE(after == before) << "the file was written";
        return;
    }
    // The edit was saved, encrypted: the file changed, holds no plain text, and its password
    // opens it with the edit in it.
    EXPECT_TRUE(after != before) << "the edit was not saved";
    const auto clear = testsupport::Run({"grep", "-caP", "-e", pattern, doc}, 30);
    EXPECT_EQ(clear.out, "0\n") << "text in the clear in the saved file";
    const std::string name = kind.name;
    if (name == "xls" || name == "xlsx") {
        const auto cells =
            testsupport::Run({OSTX_OSTX, "sheet", "cells", doc, "--password", kind.password}, 60);
        ASSERT_EQ(cells.status, 0) << cells.err;
        EXPECT_NE(cells.out.find(kMarker), std::string::npos) << cells.out;
    } else if (name == "docx") {
        const std::string plain = dir / "check.docx";
        const auto decrypted =
            testsupport::Run({OSTX_OSTX, "decrypt", doc, plain, "--password", kind.password}, 60);
        ASSERT_EQ(decrypted.status, 0) << decrypted.err;
        EXPECT_NE(DocumentXml(plain).find(kMarker), std::string::npos);
    }
}

std::vector<SignalCase> SignalCases() {
    std::vector<SignalCase> cases;
    for (const LockedKind& kind : kLockedKinds)
        for (const char* signal : {"TERM", "INT"})
            cases.push_back(SignalCase{kind, signal});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, OstraneSignalCorpusPeer, ::testing::ValuesIn(SignalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.kind.name) + "_" + info.param.signal;
                         });

} // namespace ostrane_runs_test
