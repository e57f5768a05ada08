// The main story of every corpus package that opens, as the model's story part holds it, against
// LibreOffice's plain-text conversion of the same package (one soffice run for all of them).
//
// Normalisation: our field instructions and field characters dropped (LibreOffice shows field
// results), then both sides in testsupport's normal form of text lines (text-lines.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "testsupport/text-lines.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/paragraph-cache.h"

namespace test_xml_text_corpus {

namespace {

namespace fs = std::filesystem;

/// Packages whose text LibreOffice shows otherwise, with the reason.
const std::map<std::string, const char*> kKnownDifferences = {
    {"61470.docx", "ruby text: the run's w:ruby is skipped whole (no base text)"},
    {"55966.docx", "line breaks inside content controls: LibreOffice joins them"},
    {"Bug55142.docx", "tabs and paragraphs inside content controls laid out otherwise"},
    {"delins.docx", "tracked deletions: LibreOffice leaves deleted text out"},
    {"bug65649.docx", "tracked deletions and hidden text"},
    {"stress003.docx", "text boxes and frames: LibreOffice puts their text in the main story"},
    {"stress004.docx", "text boxes and frames in the main story"},
    {"stress010.docx", "text boxes and frames in the main story"},
    {"stress014.docx", "text boxes and frames in the main story (a template's package)"},
    {"stress018.docx", "text boxes and frames in the main story"},
    {"stress023.docx", "text boxes in the main story"},
    {"checkboxes.docx", "check-box symbols and text-box text"},
    {"45690.docm", "table-of-contents entries rendered from fields"},
};

/// Our main story without field instructions and field characters.
std::u32string WithoutFieldCodes(const std::vector<uint16_t>& units) {
    std::u32string out;
    // One entry per open field, so that nested fields work: true while its instruction is being
    // read, false once its result has begun. For example, 19 PAGE 20 3 21 leaves just the 3.
    std::vector<bool> inInstruction;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c == 19) {
            inInstruction.push_back(true);
            continue;
        }
        if (c == 20) {
            // A separator or end mark with no open field is dropped without touching the stack,
            // because back() and pop_back() on an empty vector are undefined.
            if (!inInstruction.empty())
                inInstruction.back() = false;
            continue;
        }
        if (c == 21) {
            if (!inInstruction.empty())
                inInstruction.pop_back();
            continue;
        }
        if (!inInstruction.empty() && inInstruction.back())
            continue;
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The extra ++i consumes the second unit. A high surrogate in last place
        // has no partner and is copied as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

/// Opens the package through the model and reads the stories asked for (each without field
/// codes); false when it is refused.
bool StoryTexts(const std::string& path, const std::string& scratch,
                const std::vector<DomainType>& domains, std::vector<std::u32string>* texts) {
    fs::create_directories(scratch);
    DPlatformExtenderCocoaTouch extender(scratch);
    VFile file;
    // A failure to set up the extender or the file counts as a refusal too, so callers skip such a
    // package without a test failure.
    if (extender.Init(nullptr) != kResultOk || file.Init(path.c_str()) != kResultOk)
        return false;
    DXmlWordModel model;
    uint32_t flags = 0;
    if (model.OpenFile(&file, &extender, nullptr, nullptr, nullptr, &flags) != kResultOk)
        return false;
    bool ok = true;
    texts->clear();
    for (DomainType domain : domains) {
        std::vector<uint16_t> all;
        DXmlDomainPart* part = model.GetDomainPart(domain);
        // A package may lack a story. Its text then stays empty but is still pushed, so texts
        // keeps one entry per requested domain, in the same order.
        DDomainManager* manager = part ? part->GetDomainManager() : nullptr;
        if (manager) {
            // The size and the position mapping below refer to the current domain, so it has to be
            // chosen first.
            manager->SetCurrentDomain(domain, nullptr);
            const uint32_t size = manager->GetCurrentDomainSize();
            uint32_t first = 0;
            // Positions in the loop count from the start of the story, while GetTextUnits is given
            // document positions; first is the offset between the two.
            manager->DomainCP2DocumentCP(0, &first);
            std::vector<uint16_t> units;
            // The story is read window by window, with a shorter last piece when the size is not a
            // multiple. A story of two and a half windows takes three reads. The first failed read
            // ends the loop through ok.
            for (uint32_t cp = 0; ok && cp < size; cp += DXmlDomainPart::kTextWindow) {
                const uint32_t n = std::min<uint32_t>(DXmlDomainPart::kTextWindow, size - cp);
                ok = part->GetTextUnits(first + cp, n, &units) == kResultOk;
                all.insert(all.end(), units.begin(), units.end());
            }
        }
        texts->push_back(WithoutFieldCodes(all));
    }
    // Reached after a failed read as well, so a model that was opened is closed in either case.
    // Both checks are non-fatal and name the package.
    EXPECT_EQ(model.CloseFile(), kResultOk) << path;
    EXPECT_TRUE(ok) << path;
    return ok;
}

std::vector<std::string> CorpusPackages() {
    std::vector<std::string> packages;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::CorpusPath(""))) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".docx" || ext == ".docm"))
            packages.push_back(e.path().string());
    }
    // Directory iteration has no defined order. Sorting makes runs repeatable and settles which of
    // two packages with the same file name is used below.
    std::sort(packages.begin(), packages.end());
    return packages;
}

/// UTF-8 of the text without control characters and white space (how the peer prints it).
std::string Squeezed(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        // Paragraph marks, tabs, field leftovers and other control characters fall under the first
        // test. Differences in line breaks or spacing therefore cannot fail the comparison, only
        // differences in visible text.
        if (c <= 0x20 || c == 0xA0 || c == 0x3000)
            continue;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // Two-byte form: U+00E9 becomes C3 A9, the upper bits going into the lead byte and the
            // low six into the second.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            // Four-byte form, for what was a surrogate pair in the model's text: U+1F600 becomes
            // F0 9F 98 80.
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

TEST(XmlTextCorpusPeer, MainStoryMatchesLibreOfficeText) {
    testsupport::ScopedDir dir;
    const std::vector<std::string> packages = CorpusPackages();
    // Guards against a missing or partly fetched corpus, with which the loops below would have
    // little or nothing to check.
    ASSERT_GT(packages.size(), 100u);
    // Ours first; only the packages that open go to LibreOffice, under unique names.
    std::map<std::string, std::u32string> ours;
    std::vector<std::string> inputs;
    for (size_t i = 0; i < packages.size(); ++i) {
        const std::string name = fs::path(packages[i]).filename().string();
        std::vector<std::u32string> texts;
        // Each package gets a scratch directory of its own, numbered by position, so that files
        // left by one cannot affect the next.
        if (!StoryTexts(packages[i], dir / ("s" + std::to_string(i)), {kDomainMain}, &texts))
            continue;
        const std::u32string& text = texts[0];
        const std::string copy = dir / ("in/" + name);
        fs::create_directories(dir / "in");
        // The copies share one folder, so packages with the same file name in different corpus
        // folders would collide. The first in sorted order is kept and later ones are left out of
        // both sides.
        if (fs::exists(copy))
            continue;
        fs::copy_file(packages[i], copy);
        inputs.push_back(copy);
        ours[name] = text;
    }
    EXPECT_GE(ours.size(), 100u);
    const auto run =
        testsupport::SofficeConvert(dir.str(), "txt:Text (encoded):UTF8", dir / "txt", inputs);
    ASSERT_EQ(run.status, 0) << "soffice (libreoffice-writer-nogui) is needed: " << run.err;
    unsigned compared = 0;
    for (const auto& [name, text] : ours) {
        // Each output is looked up by the input's stem with .txt in place of its extension.
        const std::string txt = dir / ("txt/" + fs::path(name).stem().string() + ".txt");
        if (!fs::exists(txt))
            continue; // LibreOffice did not convert it
        ++compared;
        const auto a = testsupport::NormalLines(text);
        const auto b = testsupport::NormalLines(
            testsupport::DecodeUtf8(testsupport::ReadAll<std::string>(txt)));
        const bool same = testsupport::SameLines(a, b);
        // Listed packages are still converted and counted in compared, but whether their lines
        // match is not checked.
        if (kKnownDifferences.count(name) == 0) {
            EXPECT_TRUE(same) << name << ": " << a.size() << " lines, LibreOffice " << b.size();
        }
    }
    // A run in which few outputs were found would otherwise pass without having compared much.
    EXPECT_GE(compared, 100u);
}

// Footnote, comment and endnote texts in reference order against their entries' w:t text as
// python3-lxml reads it (white space and control characters left out on both sides).
TEST(XmlTextCorpusPeer, NoteAndCommentTextsMatchTheirEntries) {
    testsupport::ScopedDir dir;
    const std::vector<std::string> packages = CorpusPackages();
    const std::vector<DomainType> domains = {kDomainFootnotes, kDomainComments, kDomainEndnotes};
    const char* const names[] = {"footnotes", "comments", "endnotes"};
    // The key is the package path, a tab and the story name, the same form as the start of each
    // line the script prints.
    std::map<std::string, std::string> ours;
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(OSTX_SOURCE_DIR) +
                                                             "/wordproc/tests/docx_notes_peer.py"};
    for (size_t i = 0; i < packages.size(); ++i) {
        std::vector<std::u32string> texts;
        if (!StoryTexts(packages[i], dir / ("s" + std::to_string(i)), domains, &texts))
            continue;
        // Only packages that the model opened are handed to the script, so both sides cover the
        // same set.
        argv.push_back(packages[i]);
        for (size_t d = 0; d < domains.size(); ++d)
            ours[packages[i] + "\t" + names[d]] = Squeezed(texts[d]);
    }
    const auto run = testsupport::Run(argv, 300);
    ASSERT_EQ(run.status, 0) << "python3-lxml is needed: " << run.err;
    unsigned lines = 0, withText = 0;
    size_t at = 0;
    while (at < run.out.size()) {
        // If the last line has no newline, end is npos; substr then takes the rest of the output
        // and at moves to its end, which finishes the loop.
        const size_t end = run.out.find('\n', at);
        const std::string line = run.out.substr(at, end - at);
        at = end == std::string::npos ? run.out.size() : end + 1;
        // The key contains a tab of its own, so the line is split at the last one. The text after
        // it has none, since control characters are left out.
        const size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string key = line.substr(0, tab);
        const std::string text = line.substr(tab + 1);
        // This check must come before ours[key] is read: operator[] would insert an empty entry
        // for an unknown key and so change the size compared after the loop.
        ASSERT_TRUE(ours.count(key)) << key;
        EXPECT_EQ(ours[key], text) << key;
        ++lines;
        withText += !text.empty();
    }
    // Three lines are expected for each opened package, one per story, even where the story is
    // empty.
    EXPECT_EQ(lines, ours.size());
    // Most stories could be empty on both sides and still match, so a minimum number with real
    // text is required.
    EXPECT_GT(withText, 5u);
}

/// The shape of the tables of the main story from the paragraph plex: T[...] of rows R[...] of
/// cells C, each cell followed by the tables nested in it.
struct TableWalk {
    std::vector<LvcEntry> entries;
    // The cursor is shared by all levels of the recursion: a nested call moves it past its own
    // table, and the outer one goes on from there.
    size_t i = 0;

    // Must be called with the cursor on an entry at least this deep, which ensures progress. Two
    // cell ends and a row mark at depth 1 give T[R[CC]]. A cell holding a one-cell table gives
    // T[R[CT[R[C]]]].
    std::string Table(uint8_t depth) {
        std::string out = "T[";
        while (i < entries.size() && entries[i].depth >= depth) {
            out += "R[";
            // Nested tables are met before the mark that ends their cell, so their text waits here
            // until the C of that cell has been written.
            std::string cell;
            while (i < entries.size() && entries[i].depth >= depth &&
                   !(entries[i].depth == depth && (entries[i].flags & LvcEntry::kRowEnd))) {
                if (entries[i].depth > depth) {
                    cell += Table(uint8_t(depth + 1));
                    continue;
                }
                // Only the entry that ends a cell carries this flag. Further paragraphs in the
                // same cell add nothing to the shape.
                if (entries[i].flags & LvcEntry::kModelFlag) {
                    out += "C" + cell;
                    cell.clear();
                }
                ++i;
            }
            // The inner loop can also end at a shallower entry or at the end of the data. Only a
            // row mark has exactly this depth, and only that is consumed here.
            if (i < entries.size() && entries[i].depth == depth)
                ++i; // the row mark
            out += "]";
        }
        return out + "]";
    }
    std::string All() {
        std::string out;
        while (i < entries.size()) {
            // Paragraphs outside tables leave no trace but do separate tables. Entries at depth 1
            // with no such paragraph between them read as rows of one table.
            if (entries[i].depth >= 1)
                out += Table(1);
            else
                ++i;
        }
        return out;
    }
};

// The tables of the 100-odd packages python3-docx opens: rows and cells as its table objects
// hold them, with their nesting (packages with tables inside content controls are left out).
TEST(XmlTextCorpusPeer, TablesMatchPythonDocx) {
    testsupport::ScopedDir dir;
    const std::vector<std::string> packages = CorpusPackages();
    std::map<std::string, std::string> ours;
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(OSTX_SOURCE_DIR) +
                                                             "/wordproc/tests/docx_tables_peer.py"};
    for (size_t i = 0; i < packages.size(); ++i) {
        const std::string scratch = dir / ("s" + std::to_string(i));
        fs::create_directories(scratch);
        DPlatformExtenderCocoaTouch extender(scratch);
        VFile file;
        ASSERT_EQ(extender.Init(nullptr), kResultOk);
        ASSERT_EQ(file.Init(packages[i].c_str()), kResultOk);
        DXmlWordModel model;
        uint32_t flags = 0;
        // A package the model refuses is not passed to the script either, so no shape is expected
        // for it.
        if (model.OpenFile(&file, &extender, nullptr, nullptr, nullptr, &flags) != kResultOk)
            continue;
        DLvc* lvc = model.GetLvcPointer();
        DDomainManager* domains = model.GetDomainPart(kDomainMain)->GetDomainManager();
        domains->SetCurrentDomain(kDomainMain, nullptr);
        // The plex runs on past the main story, so the size of that story, which starts at
        // position 0, serves as the end to stop at.
        const uint32_t mainEnd = domains->GetCurrentDomainSize();
        TableWalk walk;
        for (unsigned k = 0; k < lvc->GetCount(); ++k) {
            unsigned first = 0;
            LvcEntry e;
            ASSERT_EQ(lvc->GetRangeByIndex(k, &first, nullptr, &e), kResultOk);
            // Ranges come in ascending order, so the first one that starts at or after the end of
            // the main story finishes the walk.
            if (first >= mainEnd)
                break;
            walk.entries.push_back(e);
        }
        ours[packages[i]] = walk.All();
        argv.push_back(packages[i]);
        EXPECT_EQ(model.CloseFile(), kResultOk);
    }
    const auto run = testsupport::Run(argv, 300);
    ASSERT_EQ(run.status, 0) << "python3-docx is needed: " << run.err;
    unsigned compared = 0, withTables = 0;
    size_t at = 0;
    while (at < run.out.size()) {
        const size_t end = run.out.find('\n', at);
        const std::string line = run.out.substr(at, end - at);
        at = end == std::string::npos ? run.out.size() : end + 1;
        const size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string path = line.substr(0, tab);
        const std::string shape = line.substr(tab + 1);
        // The script's word for a package it does not compare; such packages do not count towards
        // the minimum below.
        if (shape == "skip")
            continue;
        ++compared;
        // An empty shape means a package without tables. It is still compared, and so catches
        // tables found on our side alone.
        withTables += !shape.empty();
        EXPECT_EQ(ours[path], shape) << path;
    }
    EXPECT_GE(compared, 90u);
    // Keeps the test from passing on table-free packages only.
    EXPECT_GT(withTables, 10u);
}

} // namespace

} // namespace test_xml_text_corpus
