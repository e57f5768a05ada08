// Saving every corpus document that opens, after a script's edit (a word typed at the start and
// made bold): outside readers (Apache POI, antiword, LibreOffice, olefile) read the saved file as
// this program does wherever they read the original as it does, the FIB's pairs fit the streams,
// and the saved file opens again with the same text and its stored paragraph bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "doc-text-peers.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "tools/ostx/cmd_doc_edit.h"
#include "tools/ostx/cmd_doc_shared.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/fib.h"

namespace test_doc_save_corpus {

namespace {

namespace fs = std::filesystem;
using namespace docpeers;
using ostxtest::Lines;

constexpr unsigned kBoldLength = 6; // "Edited"

/// One corpus document edited and saved here.
struct Saved {
    std::string original; // in the corpus
    std::string copy;     // edited and saved in place
    std::string before;   // the main story's text before the edit, as this program reads it
    std::string after;    // and after it
};

/// LibreOffice's text output without its byte-order mark.
std::string WithoutMark(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    return text;
}

/// The main story's text as this program shows it.
ResultCode MainText(IModel* model, std::string* text) {
    std::u16string story;
    OSTX_TRY(doccmd::DisplayedStoryText(model, kDomainMain, &story));
    *text = Utf16ToUtf8(story);
    return kResultOk;
}

/// Opens `path`, types and formats the word and saves; the step that failed and its code, or
/// an empty step. A document that does not open is left alone (`opened` false).
std::string EditAndSave(Saved* s, bool* opened) {
    *opened = false;
    pgw_file* engine = nullptr;
    if (pgw_get_file_instance(nullptr, nullptr, &engine) != kResultOk)
        return "engine";
    doccmd::EditSession session;
    session.engine = engine;
    session.path = s->copy;
    pgw_file_signature signature{};
    std::string failed;
    ResultCode rc =
        doccmd::OpenInEngine(engine, s->copy, nullptr, &signature, nullptr, &session.model);
    if (rc == kResultOk) {
        *opened = true;
        rc = MainText(session.model, &s->before);
        bool known = true;
        for (const char* line : {"select 0 0", "type Edited ", "select 0 6"}) {
            if (rc == kResultOk)
                rc = doccmd::RunEditLine(session, line, &known);
            if (rc != kResultOk) {
                failed = line;
                break;
            }
        }
        if (rc == kResultOk) {
            DCharFormat bold;
            bold.m_bold = 1;
            bold.SetAttributeChange(DCharFormat::kBold, true);
            rc = session.model->SetCharacterFormat(&bold);
            if (rc != kResultOk)
                failed = "bold";
        }
        if (rc == kResultOk) {
            rc = doccmd::RunEditLine(session, "save", &known);
            if (rc != kResultOk)
                failed = "save";
        }
        if (rc == kResultOk)
            rc = MainText(session.model, &s->after);
        const ResultCode closed = pgw_file_close_file(engine);
        if (rc == kResultOk && closed != kResultOk) {
            rc = closed;
            failed = "close";
        }
    }
    pgw_release_file_instance(&engine);
    if (*opened && rc != kResultOk && failed.empty())
        failed = "text";
    return failed.empty() ? failed : failed + " " + std::to_string(rc);
}

/// The main story's text of `path` opened afresh.
ResultCode ReopenedText(const std::string& path, std::string* text) {
    doccmd::OpenEngine engine;
    OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &engine.file));
    IModel* model = nullptr;
    pgw_file_signature signature{};
    OSTX_TRY(doccmd::OpenInEngine(engine.file, path, nullptr, &signature, nullptr, &model));
    return MainText(model, text);
}

/// olefile's view of each file: its streams with their sizes, the FIB's wMagicRevised and its
/// fc/lcb pairs, and which table stream it names.
constexpr const char kOlefileScript[] = R"(
import struct, sys, olefile
for path in sys.argv[1:]:
    print("file\t" + path)
    try:
        ole = olefile.OleFileIO(path)
    except Exception as e:
        print("refused\t" + str(e))
        continue
    for entry in ole.listdir():
        name = "/".join(entry)
        print("stream\t%s\t%d" % (name, ole.get_size(name)))
    fib = ole.openstream("WordDocument").read(1024)
    flags = struct.unpack_from("<H", fib, 10)[0]
    print("table\t%d" % ((flags >> 9) & 1))
    print("revised\t%d" % struct.unpack_from("<H", fib, 36)[0])
    csw = struct.unpack_from("<H", fib, 32)[0]
    at = 34 + 2 * csw
    cslw = struct.unpack_from("<H", fib, at)[0]
    at += 2 + 4 * cslw
    count = struct.unpack_from("<H", fib, at)[0]
    at += 2
    for i in range(min(count, 93)):
        fc, lcb = struct.unpack_from("<II", fib, at + 8 * i)
        print("pair\t%d\t%d\t%d" % (i, fc, lcb))
)";

struct OleView {
    std::map<std::string, uint64_t> streams;
    int table = -1;
    unsigned revised = 0;
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
};

std::map<std::string, OleView> ReadWithOlefile(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5",           "300",
                                     "/usr/bin/python3", "-c", kOlefileScript};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto run = testsupport::Run(argv);
    EXPECT_EQ(run.status, 0) << "python3-olefile is needed: " << run.err;
    std::map<std::string, OleView> views;
    OleView* view = nullptr;
    for (const std::string& line : Lines(run.out)) {
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        if (f[0] == "file")
            view = &views[f[1]];
        else if (!view)
            continue;
        else if (f[0] == "stream" && f.size() == 3)
            view->streams[f[1]] = std::stoull(f[2]);
        else if (f[0] == "table")
            view->table = std::stoi(f[1]);
        else if (f[0] == "revised")
            view->revised = unsigned(std::stoul(f[1]));
        else if (f[0] == "pair" && f.size() == 4)
            view->pairs.emplace_back(std::stoull(f[2]), std::stoull(f[3]));
    }
    return views;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

/// Pairs whose data lie outside the table stream (or whose fc holds something else).
bool InTableStream(unsigned id) {
    return id != IFib::kBkdMotherOldOld && id != IFib::kPgdMotherOldOld &&
           id != IFib::kDocUndoWord9 && id != IFib::kRgbUse && id != IFib::kUsp;
}

/// POI's resolved runs of the main text: whether the character at each CP is bold.
std::vector<bool> PoiBold(const std::vector<std::string>& dump) {
    std::vector<bool> bold;
    for (const std::string& line : dump) {
        if (line.rfind("run\t", 0) != 0)
            continue;
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        if (f.size() < 6)
            continue;
        const size_t start = std::stoul(f[1]), end = std::stoul(f[2]);
        if (bold.size() < end)
            bold.resize(end);
        for (size_t cp = start; cp < end; ++cp)
            bold[cp] = f[5] == "1";
    }
    return bold;
}

/// Saved files antiword reads otherwise than the originals, though the other readers agree.
const std::map<std::string, std::string> kAntiwordDifferences = {
    {"poi/document/test-fields.doc", "antiword reads the saved notes into the main text"},
    {"poi/document/au.edu.utas.www___data_assets_word_doc_0003_154335_International-Travel-"
     "Approval-Request-Form.doc",
     "antiword leaves out one cell of a saved form table"},
};

// The corpus's documents in shards (every kSaveShards-th document), each with its own peer runs,
// so that each stays within a minute on two busy cores. The counts below are bounds for the whole
// corpus, taken in proportion to a shard's share.
constexpr size_t kSaveShards = 8;
class DocSaveCorpusPeer : public testing::TestWithParam<size_t> {};

TEST_P(DocSaveCorpusPeer, SavedDocumentsReadAsThisProgramReadsThem) {
    testsupport::ScopedDir dir;
    const std::string root = testsupport::CorpusDir();
    std::vector<std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".doc")
            all.push_back(entry.path().string());
    std::sort(all.begin(), all.end());
    ASSERT_GT(all.size(), 100u);
    std::vector<std::string> corpus;
    for (size_t i = GetParam(); i < all.size(); i += kSaveShards)
        corpus.push_back(all[i]);
    // A bound of the whole corpus in proportion to this shard: rounded down for a least count,
    // up for a most.
    const auto least = [&](size_t whole) { return int(whole * corpus.size() / all.size()); };
    const auto most = [&](size_t whole) {
        return (whole * corpus.size() + all.size() - 1) / all.size();
    };

    std::vector<Saved> saved;
    std::map<std::string, std::string> failures; // original -> step and code
    std::map<std::string, std::string> refused;  // documents that refused the edit
    for (size_t i = 0; i < corpus.size(); ++i) {
        Saved s;
        s.original = corpus[i];
        s.copy = dir / (std::to_string(i) + ".doc");
        fs::copy_file(s.original, s.copy);
        fs::permissions(s.copy, fs::perms::owner_write, fs::perm_options::add);
        bool opened = false;
        const std::string failed = EditAndSave(&s, &opened);
        if (!opened)
            continue;
        if (!failed.empty()) {
            // A damaged document may refuse the edit with its code; a save must not fail.
            (failed.rfind("save", 0) == 0 || failed.rfind("close", 0) == 0
                 ? failures
                 : refused)[s.original.substr(root.size() + 1)] = failed;
            continue;
        }
        EXPECT_EQ(Words(s.after), Words("Edited " + s.before)) << s.original;
        saved.push_back(s);
    }
    for (const auto& [file, step] : failures)
        ADD_FAILURE() << file << ": " << step;
    // Damaged pages (fuzzed files) refuse the typing with their code; only a few do.
    std::string refusedList;
    for (const auto& [file, step] : refused)
        refusedList += file + ": " + step + "\n";
    EXPECT_LE(refused.size(), most(5)) << refusedList;
    ASSERT_GE(int(saved.size()), least(80));

    // Opened again: the same text, and the paragraph bounds the save stored are loaded
    // (wMagicRevised names this engine), not built again.
    std::vector<std::string> files;
    for (const Saved& s : saved) {
        files.push_back(s.original);
        files.push_back(s.copy);
        std::string text;
        EXPECT_EQ(ReopenedText(s.copy, &text), kResultOk) << s.original;
        EXPECT_EQ(text, s.after) << s.original;
    }

    // olefile: the streams are there and every pair lies within the table stream.
    const auto views = ReadWithOlefile(files);
    for (const Saved& s : saved) {
        SCOPED_TRACE(s.original);
        const auto found = views.find(s.copy);
        ASSERT_NE(found, views.end());
        const OleView& v = found->second;
        ASSERT_TRUE(v.streams.count("WordDocument"));
        const std::string table = v.table == 1 ? "1Table" : "0Table";
        ASSERT_TRUE(v.streams.count(table)) << table;
        EXPECT_EQ(v.revised, 0x4432u);
        // Every pair that fitted the original's table stream fits the saved one (a few files
        // carry values of other writers in pairs this engine does not use).
        const OleView& was = views.at(s.original);
        const uint64_t size = v.streams.at(table);
        const uint64_t wasSize = was.streams.count(table) ? was.streams.at(table) : 0;
        for (unsigned id = 0; id < v.pairs.size() && id < was.pairs.size(); ++id) {
            const bool fitted = was.pairs[id].first + was.pairs[id].second <= wasSize;
            if (InTableStream(id) && v.pairs[id].second != 0 && fitted) {
                EXPECT_LE(v.pairs[id].first + v.pairs[id].second, size) << "pair " << id;
            }
        }
        // The original's streams are all still there (names compare without case).
        std::set<std::string> names;
        for (const auto& [name, bytes] : v.streams)
            names.insert(Lower(name));
        for (const auto& [name, bytes] : was.streams) {
            if (Lower(name) != "0table" && Lower(name) != "1table") {
                EXPECT_TRUE(names.count(Lower(name))) << name;
            }
        }
    }

    // POI: one JVM reads every file's stories and resolved runs.
    std::vector<std::string> poiArgs = {
        "/usr/bin/timeout",
        "-k",
        "5",
        "300",
        OSTX_JAVA,
        "-cp",
        std::string(OSTX_POI_CLASSES) +
            ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar:/usr/share/java/"
            "commons-io.jar:/usr/share/java/commons-collections4.jar:/usr/share/java/"
            "commons-math3.jar:/usr/share/java/commons-codec.jar",
        "PoiDump",
        "stories,resolved"};
    poiArgs.insert(poiArgs.end(), files.begin(), files.end());
    const auto poi = testsupport::Run(poiArgs);
    ASSERT_EQ(poi.status, 0) << "java with Apache POI is needed: " << poi.err;
    std::map<std::string, std::string> poiMain;
    std::map<std::string, std::vector<std::string>> poiResolved;
    {
        std::string mode, file;
        for (const std::string& line : Lines(poi.out)) {
            if (line.rfind("mode\t", 0) == 0)
                mode = line.substr(5);
            else if (line.rfind("file\t", 0) == 0)
                file = line.substr(5);
            else if (mode == "stories" && line.rfind("story\tmain\t", 0) == 0)
                poiMain[file] = PoiStory(line.substr(11));
            else if (mode == "resolved")
                poiResolved[file].push_back(line);
        }
    }
    int poiAgreed = 0, boldSeen = 0;
    for (const Saved& s : saved) {
        if (!poiMain.count(s.original) || poiMain[s.original] != Words(s.before))
            continue;
        EXPECT_EQ(poiMain[s.copy], Words(s.after)) << s.original;
        poiAgreed += poiMain[s.copy] == Words(s.after);
        const std::vector<bool> bold = PoiBold(poiResolved[s.copy]);
        ASSERT_GE(bold.size(), kBoldLength) << s.original;
        for (unsigned cp = 0; cp < kBoldLength; ++cp)
            EXPECT_TRUE(bold[cp]) << s.original << " cp " << cp;
        ++boldSeen;
    }
    EXPECT_GE(poiAgreed, least(60));
    EXPECT_EQ(boldSeen, poiAgreed);

    // antiword: one shell loop.
    std::vector<std::string> loop = {
        "/usr/bin/timeout",
        "-k",
        "5",
        "300",
        "/bin/sh",
        "-c",
        "for f in \"$@\"; do echo \"==> $f <==\"; antiword -w 0 \"$f\" 2>/dev/null || "
        "echo '!antiword-failed'; done",
        "sh"};
    loop.insert(loop.end(), files.begin(), files.end());
    const auto anti = testsupport::Run(loop);
    ASSERT_EQ(anti.status, 0) << "antiword is needed: " << anti.err;
    auto antiword = ByFile(anti.out);
    auto ours = [](std::string text) {
        std::replace(text.begin(), text.end(), '|', ' ');
        return Words(text);
    };
    int antiwordAgreed = 0;
    for (const Saved& s : saved) {
        const std::string& was = antiword[s.original];
        if (was.find("!antiword-failed") != std::string::npos ||
            AntiwordUnsteady(s.original.substr(root.size() + 1)) ||
            AntiwordText(was) != ours(s.before))
            continue;
        const bool same = AntiwordText(antiword[s.copy]) == ours(s.after);
        const auto known = kAntiwordDifferences.find(s.original.substr(root.size() + 1));
        if (known == kAntiwordDifferences.end()) {
            EXPECT_TRUE(same) << s.original
                              << "\nantiword: " << AntiwordText(antiword[s.copy]).substr(0, 300)
                              << "\nours:     " << ours(s.after).substr(0, 300);
            antiwordAgreed += same;
        } else {
            EXPECT_FALSE(same) << s.original << " agrees now (listed: " << known->second << ")";
        }
    }
    EXPECT_GE(antiwordAgreed, least(50));

    // LibreOffice: one soffice converts every file to text.
    std::vector<std::string> inputs;
    for (const Saved& s : saved) {
        const std::string name = fs::path(s.copy).stem().string();
        const std::string original = dir / (name + "-original.doc");
        fs::copy_file(s.original, original);
        inputs.push_back(original);
        inputs.push_back(s.copy);
    }
    const auto lo = testsupport::SofficeConvert(dir.str(), "txt:Text", dir / "txt", inputs);
    ASSERT_EQ(lo.status, 0) << "soffice (libreoffice-writer-nogui) is needed: " << lo.err;
    int loAgreed = 0;
    for (const Saved& s : saved) {
        const std::string name = fs::path(s.copy).stem().string();
        const std::string was =
            WithoutMark(testsupport::ReadAll<std::string>(dir / ("txt/" + name + "-original.txt")));
        if (was.empty() || Words(was) != Words(s.before))
            continue;
        const std::string now =
            WithoutMark(testsupport::ReadAll<std::string>(dir / ("txt/" + name + ".txt")));
        // The typed word lies inside a paragraph run: no paragraphs or cells run together.
        const bool same = Words(now) == Words(s.after);
        EXPECT_TRUE(same) << s.original << "\nlibreoffice: " << Words(now).substr(0, 300)
                          << "\nours:        " << Words(s.after).substr(0, 300);
        loAgreed += same;
    }
    EXPECT_GE(loAgreed, least(40));
}
INSTANTIATE_TEST_SUITE_P(Shards, DocSaveCorpusPeer, testing::Range(size_t{0}, kSaveShards));

} // namespace

} // namespace test_doc_save_corpus
