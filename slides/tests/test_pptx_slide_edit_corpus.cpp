// Edits of corpus slides. The table of edits on the first ten slides of every package (the
// text against a string model, a fresh parse against the patched caches, undo and redo); edits
// written back into copies of their packages (core's ZipEditPackage: the slide part replaced,
// every other entry kept as stored) that pass python's zipfile.testzip and that LibreOffice
// shows (converted to PDF, then pdftotext), one python, one soffice and one pdftotext loop for
// the list; `ostx pptx edit` on a corpus slide; the timing targets of four decks against
// python's reading of their p:timing.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zip.h"
#include "pptx_slide_test_support.h"
#include "pptx_test_support.h"
#include "slides/ooxml/xml-slide-part.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_slide_edit_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;
namespace fs = std::filesystem;
using pptx_slide_test_support::TrackedPart;

// Used both to read the slide and to replace it, so the edited bytes go back into the entry they
// came from.
constexpr const char kSlide[] = "ppt/slides/slide1.xml";

// Appends the entry to `out`. A null archive, a missing entry and one that can't be opened all
// give false, so callers can try slide numbers that a package may not have.
bool ReadEntry(UnzipArchive* archive, const char* name, std::string* out) {
    if (!archive || unzLocateFile(archive, name, 2) != ZipOk ||
        unzOpenCurrentFile(archive) != ZipOk)
        return false;
    char buffer[16384];
    int n;
    while ((n = unzReadCurrentFile(archive, buffer, sizeof buffer)) > 0)
        out->append(buffer, size_t(n));
    unzCloseCurrentFile(archive);
    // A read returns a positive count for data, 0 at the end and a negative value on an error. The
    // entry is closed in both of the last cases, and this tells them apart; after an error `out`
    // may hold part of the data.
    return n == 0;
}

// Carries the new bytes through the untyped context pointer of the package edit. It borrows the
// string, which must stay alive until ZipEditPackage returns.
struct Replacement {
    const std::string* bytes;
};

// The callback that ZipEditPackage runs on the copy. The old entry is deleted before the new one
// is opened, since the package would otherwise hold two entries of the same name. The first
// nonzero code is returned at once and reaches the test as a failed edit.
int ReplaceSlide(ZipArchive* zip, void* context) {
    const auto* r = static_cast<const Replacement*>(context);
    if (int rc = zipDeleteFileInZip(zip, kSlide))
        return rc;
    ZipFileInfo info{};
    if (int rc = zipOpenNewFileInZip(zip, kSlide, &info, nullptr, 0, nullptr, 0, nullptr, 8, -1))
        return rc;
    if (int rc = zipWriteInFileInZip(zip, r->bytes->data(), uint32_t(r->bytes->size())))
        return rc;
    return zipCloseFileInZip(zip);
}

/// The first title or body placeholder of the slide with some text, or null.
bos::DXmlShape* TextPlaceholder(bos::DXmlSlidePart& part) {
    // A shape without a text body is passed over, as there is nothing to type into. GetShapeText
    // is asked last, for shapes that fit otherwise, and its length check drops nearly empty ones.
    // The returned pointer belongs to the part and is of no use after it.
    for (uint32_t i = 0; i < part.GetShapeCount(); ++i) {
        bos::DXmlShape* s = part.GetShape(i);
        const auto type = s->placeholderType;
        if (!(s->flags & bos::kXmlShapePlaceholder) || s->textBodyOffset == bos::kXmlUnset ||
            !(type == bos::kPhTitle || type == bos::kPhCtrTitle || type == bos::kPhBody ||
              type == bos::kPhSubTitle))
            continue;
        uint32_t length = 0;
        if (part.GetShapeText(s, nullptr, &length) == kResultOk && length > 3)
            return s;
    }
    return nullptr;
}

// Shows that other programs accept the edited slides, which the project's own parser can't prove.
// Three copies are edited first, then python checks the archives, LibreOffice converts them in one
// call, and pdftotext brings back the words that must appear. The corpus files themselves are not
// changed.
TEST(PptxSlideEditCorpusPeer, EditedPackagesOpenElsewhere) {
    testsupport::ScopedDir dir;
    std::vector<std::string> copies;
    // The smallest packages first: LibreOffice converts every slide of a deck, and a large deck
    // costs a minute of CI without showing more of the edited slide. Fuzzer-made packages are
    // not meant to be shown by another program.
    std::vector<std::string> packages = pptx_test_support::CorpusPackages();
    std::erase_if(packages, [](const std::string& p) { return p.find("clusterfuzz") != std::string::npos; });
    // A stable sort keeps packages of equal size in the order of the corpus list, so the same
    // three decks are picked as long as that list is the same.
    std::stable_sort(packages.begin(), packages.end(), [](const std::string& a, const std::string& b) {
        return fs::file_size(a) < fs::file_size(b);
    });
    for (const std::string& path : packages) {
        if (copies.size() == 3)
            break;
        std::string xml;
        {
            // The inner scope ends the life of the opened package before its file is copied and
            // edited below.
            pptx_test_support::OpenPackage package(path);
            // Packages without a first slide, with one that doesn't parse or with no fitting
            // placeholder are skipped, not failed. The assertion after the loop makes sure that
            // the skipping still left three decks.
            if (!ReadEntry(package.archive, kSlide, &xml))
                continue;
        }
        TrackedPart tp(xml);
        if (tp.part->Parse() != kResultOk)
            continue;
        bos::DXmlShape* shape = TextPlaceholder(*tp.part);
        if (!shape)
            continue;
        SCOPED_TRACE(path);
        // A word typed at the end of the first paragraph, then a new paragraph after it.
        uint32_t start = 0, end = 0, level = 0;
        ASSERT_EQ(tp.part->GetShapeParaRun(shape, 0u, &level, &start, &end), kResultOk);
        // The return splits the insertion: the first word joins the first paragraph, and the
        // second becomes a paragraph of its own. With a first paragraph "Title\r" the end is 6 and
        // the insertion is at 5, before the mark. The leading space keeps the new word apart from
        // the old text.
        const std::u16string typed = u" Ostranemark\rSecondpara";
        ASSERT_EQ(tp.Begin(), kResultOk);
        bool reparsed = false;
        int32_t delta = 0;
        ASSERT_EQ(tp.part->SetShapeText(shape, end - 1, end - 1,
                                        reinterpret_cast<const uint16_t*>(typed.data()),
                                        uint32_t(typed.size()), &reparsed, &delta),
                  kResultOk);
        ASSERT_EQ(tp.End(), kResultOk);
        uint32_t length = 0;
        ASSERT_EQ(tp.part->GetShapeText(shape, nullptr, &length), kResultOk);
        const std::string edited = tp.Bytes();

        // The number in the name is the copy's index in `copies`. The search through the PDF text
        // below relies on it to match a page to its deck.
        const std::string copy = dir.str() + "/edited" + std::to_string(copies.size()) + ".pptx";
        fs::copy_file(path, copy);
        Replacement r{&edited};
        ASSERT_EQ(ZipEditPackage(copy.c_str(), ReplaceSlide, &r), kResultOk);
        copies.push_back(copy);
        std::printf("edited %s\n", path.c_str());
    }
    ASSERT_EQ(copies.size(), 3u);

    std::string list;
    for (const std::string& c : copies)
        list += c + "\n";
    std::ofstream(dir.str() + "/copies.txt") << list;
    // testzip reads all entries of an archive and returns the name of the first with a bad
    // checksum, or None. The script prints that result and still ends with status 0, so the "ok"
    // after each path is what counts.
    const testsupport::RunResult zipped =
        testsupport::Run({"/usr/bin/python3", "-c",
                          "import sys, zipfile\n"
                          "for p in open(sys.argv[1]).read().split():\n"
                          "    with zipfile.ZipFile(p) as z:\n"
                          "        bad = z.testzip()\n"
                          "        print(p, 'bad' if bad else 'ok', bad or '')\n",
                          dir.str() + "/copies.txt"},
                         120);
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    for (const std::string& c : copies)
        EXPECT_NE(zipped.out.find(c + " ok"), std::string::npos) << zipped.out;

    const std::string pdfs = dir.str() + "/pdf";
    const testsupport::RunResult converted =
        testsupport::SofficeConvert(dir.str(), "pdf", pdfs, copies);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The directory is passed as an argument and read as "$1", so its path is not parsed as shell
    // code. The header line before each text marks which PDF the following lines came from.
    const testsupport::RunResult text = testsupport::Run(
        {"/bin/sh", "-c", "for f in \"$1\"/*.pdf; do echo \"== $f\"; pdftotext \"$f\" -; done",
         "sh", pdfs},
        120);
    ASSERT_EQ(text.status, 0) << text.err;
    for (size_t i = 0; i < copies.size(); ++i) {
        const std::string header = "== " + pdfs + "/edited" + std::to_string(i) + ".pdf";
        const size_t at = text.out.find(header);
        ASSERT_NE(at, std::string::npos) << text.out;
        // The text of one deck runs to the next header, or to the end of the output for the last
        // deck. Without this cut a word missing from one deck could be found in another.
        const size_t next = text.out.find("== ", at + header.size());
        std::string page = text.out.substr(at, next == std::string::npos ? next : next - at);
        // Titles may be drawn in capitals.
        for (char& ch : page)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(page.find("ostranemark"), std::string::npos) << copies[i] << "\n" << page;
        EXPECT_NE(page.find("secondpara"), std::string::npos) << copies[i] << "\n" << page;
    }
}

} // namespace pptx_slide_edit_corpus_test

namespace pptx_edit_command_test {

/// `ostx pptx edit` on a corpus slide: the edits and their undo as the printed texts show them.
TEST(PptxEditCommandCorpus, ScriptOfEditsUndoAndRedo) {
    testsupport::ScopedDir dir;
    const std::string deck = testsupport::CorpusDir() + "/poi/slideshow/45541_Header.pptx";
    const std::string script = dir.str() + "/script.txt";
    std::ofstream(script) << "# a title typed into, a level raised, a name replaced and undone\n"
                             "set 584706 0 0 Hi \\u00e9\xF0\x9F\x98\x80<\\r\n"
                             "indent 584706 0 1 1\n"
                             "set 584708 0 13 X\n"
                             "undo\n"
                             "redo\n"
                             "undo\n";
    const testsupport::RunResult r = testsupport::Run(
        {OSTX_OSTX_PATH, "pptx", "edit", deck, "ppt/slides/slide1.xml", "--script", script}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    // The typed return shows as the two characters \r, with the old title after it as the second
    // paragraph.
    EXPECT_NE(r.out.find("SHAPE 584706 Hi \xC3\xA9\xF0\x9F\x98\x80<\\rRemoving financing"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("SHAPE 584708 Antonio Vives\\rManager"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<a:pPr algn=\"ctr\" lvl=\"1\" /><a:r>"), std::string::npos);
    // The typed "<" is escaped in the part but not in the printed text above, and "a:t" closes
    // right after it because the return ended the paragraph there.
    EXPECT_NE(r.out.find("<a:t>Hi \xC3\xA9\xF0\x9F\x98\x80&lt;</a:t>"), std::string::npos);

    // A shape that is not there and a range past the text are refused.
    std::ofstream(script) << "set 1 0 0 x\n";
    EXPECT_NE(
        testsupport::Run(
            {OSTX_OSTX_PATH, "pptx", "edit", deck, "ppt/slides/slide1.xml", "--script", script}, 60)
            .status,
        0);
    // Opening the script again empties it, so it holds this one command and the exit status speaks
    // for it alone.
    std::ofstream(script) << "set 584711 0 9 x\n";
    EXPECT_NE(
        testsupport::Run(
            {OSTX_OSTX_PATH, "pptx", "edit", deck, "ppt/slides/slide1.xml", "--script", script}, 60)
            .status,
        0);
}

} // namespace pptx_edit_command_test

namespace pptx_timing_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

/// The slide parts of a package by name.
std::vector<std::string> SlideParts(UnzipArchive* archive) {
    std::vector<std::string> names;
    for (int rc = unzGoToFirstFile(archive); rc == ZipOk; rc = unzGoToNextFile(archive)) {
        char name[512];
        if (unzGetCurrentFileInfo(archive, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) !=
            ZipOk)
            break;
        const std::string n = name;
        // The prefix is 11 characters long, so a slash found from index 11 on means a deeper
        // folder, as in "ppt/slides/_rels/slide1.xml.rels", and the entry is passed over.
        if (n.rfind("ppt/slides/", 0) == 0 && n.find('/', 11) == std::string::npos &&
            n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0)
            names.push_back(n);
    }
    // Sorted as plain strings, so slide10.xml comes before slide2.xml. The order matters because
    // the whole output is compared with the python script's as one string.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PptxSlideTimingCorpusPeer, TargetsAsPythonReadsThem) {
    [[maybe_unused]] const char* const decks[] = {"2411-Performance_Up.pptx", "45541_Header.pptx",
                                                  "alterman_security.pptx", "customGeo.pptx"};
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(OSTX_SOURCE_DIR) +
                                         "/slides/tests/pptx_timing_reference.py"};
    // Built in the same line format as the script's output: a PACKAGE line for a deck, a PART line
    // for a slide that has targets, and a TARGET line with group, effect, shape, first and last
    // paragraph.
    std::string ours;
    for (const char* deck : decks) {
        const std::string path = testsupport::CorpusDir() + "/poi/slideshow/" + deck;
        argv.push_back(path);
        ours += "PACKAGE " + path + "\n";
        pptx_test_support::OpenPackage package(path);
        ASSERT_NE(package.archive, nullptr) << path;
        for (const std::string& name : SlideParts(package.archive)) {
            std::string xml;
            // The name came from this archive's own directory, so a failed read is an error here
            // and not a reason to skip.
            ASSERT_TRUE(
                pptx_slide_edit_corpus_test::ReadEntry(package.archive, name.c_str(), &xml));
            pptx_slide_test_support::MemoryPart part(xml);
            ASSERT_EQ(part.Parse(), kResultOk) << path << " " << name;
            std::string lines;
            for (const bos::XmlTimingGroup& g : part.part.GetTimingGroups())
                for (const bos::XmlTimingEffect& e : g.effects)
                    for (const bos::XmlTimingTarget& t : e.targets)
                        lines += "TARGET " + std::to_string(g.id) + " " + std::to_string(e.id) +
                                 " " + std::to_string(t.shapeId) + " " + std::to_string(t.first) +
                                 " " + std::to_string(t.last) + "\n";
            // A slide without paragraph targets leaves no trace, not even its PART line.
            if (!lines.empty())
                ours += "PART " + name + "\n" + lines;
        }
    }
    const testsupport::RunResult reference = testsupport::Run(argv, 120);
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(ours, reference.out);
    // The PACKAGE lines alone would make both sides agree if neither reader found a target, so at
    // least one is required.
    EXPECT_NE(ours.find("TARGET"), std::string::npos);
}

} // namespace pptx_timing_corpus_test

namespace pptx_edit_cases_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_slide_test_support::TrackedPart;

// The range is half-open, in UTF-16 units of the shape's text. A nonzero indent makes the test
// call SetShapeIndentLevel and ignore the text.
struct Edit {
    const char* name;
    uint32_t from, to;
    std::u16string text;
    int32_t indent; // a level change instead of text when not 0
};

/// The edits of the table, placed on the shape's own paragraphs and runs.
std::vector<Edit> EditsFor(const bos::DXmlShape& s) {
    // Needs a filled cache with at least one run, one paragraph and three units of text, which the
    // caller checks. The positions hold for the unedited text, so the edits can't be applied one
    // after another to the same part.
    std::vector<Edit> edits;
    const uint32_t firstRunEnd = s.RunEnd(0);
    const uint32_t end0 = s.ParagraphEnd(0);
    // Stops at the paragraph mark: for a first paragraph "ab\r" the end is 3, so the position is
    // at most 2 and typing stays in that paragraph.
    const uint32_t runEnd = std::min(firstRunEnd, end0 - 1);
    edits.push_back({"typing at a run's end", runEnd, runEnd, u"x", 0});
    // With two characters or more, half of the position is at least 1, so the split has text on
    // its left: 5 gives 2.
    if (runEnd >= 2)
        edits.push_back({"return inside a run", runEnd / 2, runEnd / 2, u"\r", 0});
    edits.push_back({"line break at 0", 0, 0, u"\v", 0});
    edits.push_back({"markup, tab, control and emoji typed", 1, 1, u"<\t\x01\U0001F600", 0});
    for (uint32_t p = 0; p < s.paragraphs.size(); ++p) {
        // A length of 1 is the mark alone, an empty paragraph. One of them per shape is enough.
        if (s.ParagraphEnd(p) - s.paragraphs[p].start == 1) {
            edits.push_back({"typing into a paragraph without runs", s.paragraphs[p].start,
                             s.paragraphs[p].start, u"new", 0});
            break;
        }
    }
    if (s.paragraphs.size() >= 2) {
        const uint32_t start1 = s.paragraphs[1].start;
        // The text's last paragraph mark is never part of a selection.
        edits.push_back({"replacing a selection over a paragraph end", end0 - 1,
                         std::min(start1 + 1, s.textLength - 1), u"Y", 0});
        edits.push_back({"deleting a whole paragraph", start1, s.ParagraphEnd(1), u"", 0});
    }
    edits.push_back({"level raised", 0, 1, u"", 1});
    return edits;
}

TEST(PptxSlideEditCorpus, CasesOnCorpusSlides) {
    // The first ten slides of every corpus package that parses.
    std::vector<std::pair<std::string, std::string>> slides;
    for (const std::string& path : pptx_test_support::CorpusPackages()) {
        pptx_test_support::OpenPackage package(path);
        for (int n = 1; n <= 10; ++n) {
            const std::string name = "ppt/slides/slide" + std::to_string(n) + ".xml";
            std::string xml;
            // Slide numbers that a package lacks are skipped, and so is a package that gave no
            // archive, for which ReadEntry returns false.
            if (pptx_slide_edit_corpus_test::ReadEntry(package.archive, name.c_str(), &xml))
                slides.emplace_back(path.substr(path.rfind('/') + 1) + " " + name, xml);
        }
    }
    size_t edited = 0;
    for (const auto& [deck, xml] : slides) {
        // This part is parsed but not edited. It supplies the shapes and positions from which the
        // edits are made, while each edit runs on a part of its own with the same bytes.
        TrackedPart probe(xml);
        if (probe.part->Parse() != kResultOk)
            continue;
        for (uint32_t index = 0; index < probe.part->GetShapeCount(); ++index) {
            bos::DXmlShape* shape = probe.part->GetShape(index);
            uint32_t length = 0;
            ASSERT_EQ(probe.part->GetShapeText(shape, nullptr, &length), kResultOk);
            // Guards what EditsFor takes for granted: a first run, a first paragraph, and enough
            // text for the fixed position 1.
            if (length < 3 || shape->paragraphs.empty() || shape->runs.empty())
                continue;
            for (const Edit& e : EditsFor(*shape)) {
                SCOPED_TRACE(std::string(deck) + " shape " + std::to_string(shape->id) + ": " +
                             e.name);
                TrackedPart tp(xml);
                ASSERT_EQ(tp.part->Parse(), kResultOk);
                bos::DXmlShape* s = tp.part->GetShape(index);
                ASSERT_EQ(tp.part->GetShapeText(s, nullptr, &length), kResultOk);
                std::u16string model(s->text.begin(), s->text.begin() + s->textLength);
                const std::string before = tp.Bytes();
                ASSERT_EQ(tp.Begin(), kResultOk);
                // A level change must leave the characters alone, so the model stays as it was and
                // the text comparison below still applies.
                if (e.indent) {
                    ASSERT_EQ(tp.part->SetShapeIndentLevel(s, e.from, e.to, e.indent), kResultOk);
                } else {
                    bool reparsed = false;
                    int32_t delta = 0;
                    ASSERT_EQ(tp.part->SetShapeText(
                                  s, e.from, e.to, reinterpret_cast<const uint16_t*>(e.text.data()),
                                  uint32_t(e.text.size()), &reparsed, &delta),
                              kResultOk);
                    std::u16string typed = e.text;
                    // The part stores an underscore for a control character and the cache follows
                    // it, so the model has to make the same replacement before it is compared.
                    std::replace(typed.begin(), typed.end(), u'\x01', u'_');
                    model = model.substr(0, e.from) + typed + model.substr(e.to);
                }
                ASSERT_EQ(tp.End(), kResultOk);
                ASSERT_EQ(tp.part->GetShapeText(s, nullptr, &length), kResultOk);
                EXPECT_TRUE(std::u16string(s->text.begin(), s->text.begin() + s->textLength) ==
                            model);
                const std::string after = tp.Bytes();
                // A fresh parse of the bytes gives the patched cache and offsets.
                pptx_slide_test_support::MemoryPart fresh(after);
                ASSERT_EQ(fresh.Parse(), kResultOk);
                bos::DXmlShape* again = fresh.part.GetShape(index);
                ASSERT_EQ(fresh.part.GetShapeText(again, nullptr, &length), kResultOk);
                // The whole buffers are compared here, not just the first textLength units, so a
                // patched cache must also have the same size as one read afresh.
                EXPECT_TRUE(again->text == s->text);
                ASSERT_EQ(again->paragraphs.size(), s->paragraphs.size());
                for (size_t p = 0; p < s->paragraphs.size(); ++p) {
                    EXPECT_EQ(again->paragraphs[p].start, s->paragraphs[p].start);
                    EXPECT_EQ(again->paragraphs[p].level, s->paragraphs[p].level);
                    EXPECT_EQ(again->paragraphs[p].offset, s->paragraphs[p].offset);
                }
                ASSERT_EQ(again->runs.size(), s->runs.size());
                for (size_t r = 0; r < s->runs.size(); ++r) {
                    EXPECT_EQ(again->runs[r].start, s->runs[r].start);
                    EXPECT_EQ(again->runs[r].offset, s->runs[r].offset);
                }
                bool changed = false;
                // The undo must restore the original bytes exactly, whatever spacing or attribute
                // order the deck's own program used.
                ASSERT_EQ(tp.UndoRun(&changed), kResultOk);
                EXPECT_EQ(tp.Bytes(), before);
                ASSERT_EQ(tp.RedoRun(), kResultOk);
                EXPECT_EQ(tp.Bytes(), after);
                ++edited;
            }
        }
    }
    // So many slides and shapes may be skipped above that the loop could pass without testing
    // anything; this sets a floor for the edits that ran to the end.
    EXPECT_GT(edited, 500u);
}

} // namespace pptx_edit_cases_corpus_test
