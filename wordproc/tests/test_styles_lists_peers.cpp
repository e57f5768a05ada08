// A real document edited through the model's operations: a missing Heading 2 applied to a
// paragraph (the style sheet gains it), a new numbered list applied to three paragraphs.
// Written back, LibreOffice shows the style and the numbers the previews predict, and POI
// reads the new list.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/byte-order.h"
#include "model-fixture.h"
#include "sprm-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stsh.h"

namespace test_styles_lists_peers {

using namespace sprmtest;

namespace {

// A corpus document opened in a model, with helpers that turn character positions (CPs) into file
// offsets (FCs) and paragraphs. The locale is declared before the document and so outlives the
// model that is given its address.
struct Doc {
    explicit Doc(const char* corpus) : doc(testsupport::CorpusPath(corpus)) {}
    ResultCode Open() {
        // The locale is set up and handed to the model before the document is opened. The model
        // pointer stays null until Open has succeeded, and the other helpers dereference it, so
        // Open must come first.
        OSTX_TRY(SetUpLocale(&locale));
        EXPECT_EQ(doc.model.SetPGWLocale(&locale), kResultOk);
        OSTX_TRY(doc.Open());
        model = &doc.model;
        return kResultOk;
    }
    /// Selects the main-text paragraphs `paragraphs` whole, one range each.
    ResultCode Select(const std::vector<std::pair<unsigned, unsigned>>& paragraphs) {
        std::vector<DSelection> ranges;
        for (const auto& [start, end] : paragraphs)
            ranges.push_back({start, end});
        return model->SetSelection(kDomainMain, unsigned(ranges.size()), ranges.data(), 0, true);
    }
    /// The FC of main-text CP `cp`.
    uint32_t Fc(unsigned cp) {
        // Finds the piece whose half-open CP range holds cp and steps from its start by one byte
        // per character if compressed, otherwise two. For a piece starting at CP 100 and FC 2048,
        // CP 110 lies at 2058 or 2068. The compression test reads the raw pcd.fc, while the sum
        // uses the offset returned by GetPieceByIndex.
        DPieceTable* pieces = model->GetPieceTable();
        for (unsigned p = 0; p < pieces->GetPieceCount(); ++p) {
            unsigned start = 0, end = 0, fc = 0, fcEnd = 0;
            wdPCD pcd;
            if (pieces->GetPieceByIndex(p, &start, &end, &fc, &fcEnd, &pcd) != 0)
                continue;
            if (start <= cp && cp < end)
                return fc + (cp - start) * (DPieceTable::IsCompressed(pcd.fc) ? 1 : 2);
        }
        // Marks the test as failed without stopping it; the caller carries on with offset 0.
        ADD_FAILURE() << "no piece holds " << cp;
        return 0;
    }
    /// The paragraphs of the main text as [start, end) CPs, from the paragraph pages' runs.
    std::vector<std::pair<unsigned, unsigned>> Paragraphs() {
        // Looks up the paragraph run of every CP and starts a new paragraph where the run's first
        // FC changes. If CPs 0 to 4 share one run and 5 to 7 the next, the result is [0, 5) and
        // [5, 8). Paragraphs without text are included, since the position in this list later
        // serves as the paragraph number for python-docx.
        std::vector<std::pair<unsigned, unsigned>> out;
        const unsigned text = model->GetFib()->GetMainTextCount();
        unsigned start = 0;
        uint32_t runFirst = 0;
        for (unsigned cp = 0; cp < text; ++cp) {
            unsigned index = 0;
            uint32_t first = 0, last = 0;
            // Selects the page and yields the index that the next call reads from it, so the two
            // calls must stay in this order.
            EXPECT_EQ(model->GetParaPages()->SwitchFkpToOffset(Fc(cp), &index), kResultOk);
            EXPECT_EQ(model->GetParaPages()->GetFkpEntryByIndex(index, &first, &last, nullptr,
                                                                nullptr, nullptr),
                      kResultOk);
            // At CP 0 there is no earlier run to compare with, so the first paragraph is not
            // closed there.
            if (cp > 0 && first != runFirst) {
                out.push_back({start, cp});
                start = cp;
            }
            runFirst = first;
        }
        // The loop closes a paragraph when the next one begins, which leaves the last one to be
        // added here.
        out.push_back({start, text});
        return out;
    }
    // The property bytes of a paragraph begin with its style index as a 16-bit little-endian
    // number. With fewer than two bytes there is no index, and 0xFFFF is returned.
    uint16_t Istd(uint32_t fc) {
        uint8_t g[488];
        uint16_t n = 0;
        EXPECT_EQ(model->GetParaPages()->GetGrpprlByOffset(fc, nullptr, &n, g), kResultOk);
        return n >= 2 ? get_ule16(g) : 0xFFFF;
    }

    PGWLocale locale;
    OpenDoc doc;
    DWordModel* model = nullptr;
};

TEST(StylesAndListsCorpusPeer, HeadingAndNumberedListReachLibreOfficeAndPoi) {
    Doc d("poi/document/test2.doc");
    ASSERT_EQ(d.Open(), kResultOk);
    // The first four paragraphs with text: a heading, then three list items.
    std::vector<unsigned> picked;
    // File offsets of the paragraph marks, taken before any edit. They can be used again
    // afterwards because formatting a paragraph leaves its text where it is.
    std::vector<uint32_t> marks;
    std::vector<std::pair<unsigned, unsigned>> ranges;
    const auto paragraphs = d.Paragraphs();
    // A length of at least 3 means two characters besides the paragraph mark. The index k goes
    // into picked as well, because the converted document is addressed by it.
    for (unsigned k = 0; k < paragraphs.size() && picked.size() < 4; ++k)
        if (paragraphs[k].second - paragraphs[k].first >= 3) {
            picked.push_back(k);
            marks.push_back(d.Fc(paragraphs[k].second - 1));
            ranges.push_back(paragraphs[k]);
        }
    ASSERT_EQ(picked.size(), 4u);

    DStsh* stsh = d.model->GetStyleSheet();
    uint32_t heading = 0;
    // The sheet can name an index for Heading 2 although no style is stored there. The next check
    // makes sure of that, since otherwise applying the style would not show that it gets created.
    ASSERT_TRUE(stsh->GetStyleIndexFromSti(2, &heading));
    ASSERT_FALSE(stsh->DoesStyleExists(heading)) << "the document has a Heading 2 already";
    IListManager* listManager = nullptr;
    ASSERT_EQ(d.model->GetListManager(&listManager), kResultOk);
    // The caller owns the list manager, and the Ref below adopts the list format. The format is
    // declared later and is therefore released first.
    std::unique_ptr<IListManager> manager(listManager);
    IListFormat* made = nullptr;
    ASSERT_EQ(manager->GetUniqueListFormat(kListNumbered, 2, &made), kResultOk);
    Ref<IListFormat> format = Ref<IListFormat>::Adopt(made);
    // Previews of level 0 for the numbers 1 to 3. They are the expected values for the plain-text
    // export at the end of the test.
    std::vector<std::string> previews;
    for (uint32_t n = 1; n <= 3; ++n) {
        VString p;
        ASSERT_EQ(format->GetPreviewString(0, n, &p), kResultOk);
        std::string ascii;
        for (unsigned i = 0; i < p.GetNumChars(); ++i)
            ascii += static_cast<char>(p.GetUCharAt(i));
        previews.push_back(ascii);
    }
    EXPECT_EQ(previews, (std::vector<std::string>{"I.", "II.", "III."}));

    DParaFormat style;
    style.m_style = heading;
    // Marks the style as the attribute to apply; nothing else in the format object is flagged as
    // changed.
    style.SetAttributeChange(DParaFormat::kStyle, true);
    ASSERT_EQ(d.Select({ranges[0]}), kResultOk);
    ASSERT_EQ(d.model->SetParagraphFormat(&style), kResultOk);
    EXPECT_TRUE(stsh->DoesStyleExists(heading));
    EXPECT_EQ(d.Istd(marks[0]), 2u);
    // The three paragraphs are selected together so that one call puts them in a single list and
    // the numbers run on from I. to III.
    ASSERT_EQ(d.Select({ranges[1], ranges[2], ranges[3]}), kResultOk);
    ASSERT_EQ(d.model->SetAutoNumberFormat(format.get(), manager.get(), false), kResultOk);
    LvcEntry entry;
    ASSERT_EQ(d.model->GetLvcPointer()->GetRangeByOffset(ranges[1].first, nullptr, nullptr, &entry),
              kResultOk);
    const uint16_t ilfo = entry.ilfo;
    // An ilfo of 0 means that a paragraph belongs to no list.
    ASSERT_NE(ilfo, 0u);
    // The other two paragraphs must share the first one's ilfo at level 0; three separate lists
    // would each start again at I.
    for (int i = 2; i <= 3; ++i) {
        LvcEntry other;
        ASSERT_EQ(d.model->GetLvcPointer()->GetRangeByOffset(ranges[size_t(i)].first, nullptr,
                                                             nullptr, &other),
                  kResultOk);
        EXPECT_EQ(other.ilfo, ilfo);
        EXPECT_EQ(other.Level(), 0);
    }
    uint32_t lsid = 0;
    ASSERT_EQ(d.model->GetListOverrides()->GetLsid(ilfo, &lsid), kResultOk);

    // The tables are flushed before the FIB because flushing them can change the positions and
    // lengths it records. WriteBack needs both done, and the list ids were read above while the
    // model was still open.
    ASSERT_EQ(d.model->GetDataMessengerPointer()->SendFlushNotification(), kResultOk);
    ASSERT_EQ(d.model->GetFib()->Flush(), kResultOk);
    testsupport::ScopedDir out;
    const std::string written = out / "styled.doc";
    ASSERT_EQ(WriteBack(*d.model, d.doc.copy, written), kResultOk);
    EXPECT_EQ(d.model->CloseFile(), kResultOk);

    // POI reads the new list and its override.
    const auto poi = PoiDump("lists", written);
    // The id is compared as signed text, so an lsid of 0xFFFFFFFE would be looked for as -2. The
    // searches below match whole lines, so every field has to agree.
    const std::string lsidText = std::to_string(static_cast<int32_t>(lsid));
    EXPECT_NE(std::find(poi.begin(), poi.end(), "level\t" + lsidText + "\t0\t1\t1\t2\t%0."),
              poi.end());
    EXPECT_NE(std::find(poi.begin(), poi.end(),
                        "override\t" + std::to_string(ilfo) + "\t" + lsidText + "\t0"),
              poi.end());

    // LibreOffice: the style and the numbering of the paragraphs, through python-docx.
    const auto docx = testsupport::SofficeConvert(out.str(), "docx", out.str(), {written});
    ASSERT_EQ(docx.status, 0) << docx.err;
    // Prints the style name, 1 or 0 for numbering set on the paragraph itself, and the list level,
    // or -1 if none is given. Numbering that comes from the style is not counted, as only the
    // paragraph's own properties are examined.
    const char* script =
        "import docx, sys\n"
        "d = docx.Document(sys.argv[1])\n"
        "for k in map(int, sys.argv[2:]):\n"
        "    p = d.paragraphs[k]\n"
        "    num = p._p.pPr is not None and p._p.pPr.numPr is not None\n"
        "    lvl = p._p.pPr.numPr.ilvl.val if num and p._p.pPr.numPr.ilvl is not None else -1\n"
        "    print(p.style.name, int(num), lvl)\n";
    std::vector<std::string> args = {"/usr/bin/python3", "-c", script, out / "styled.docx"};
    for (unsigned k : picked)
        args.push_back(std::to_string(k));
    const auto report = testsupport::Run(args);
    ASSERT_EQ(report.status, 0) << report.err;
    std::istringstream lines(report.out);
    std::string line;
    std::vector<std::string> seen;
    while (std::getline(lines, line))
        seen.push_back(line);
    ASSERT_EQ(seen.size(), 4u) << report.out;
    // The line must begin with the style name followed by 0: the heading carries no list numbering
    // of its own.
    EXPECT_EQ(seen[0].rfind("Heading 2 0", 0), 0u) << seen[0];
    // Just the last four characters are compared, meaning numbered and at level 0, because the
    // style name in front may vary and may contain spaces.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(seen[i].substr(seen[i].size() - 4), " 1 0") << seen[i];

    // The plain-text export shows the numbers the previews predict.
    const auto txt =
        testsupport::SofficeConvert(out.str(), "txt:Text (encoded):UTF8", out.str(), {written});
    ASSERT_EQ(txt.status, 0) << txt.err;
    const std::string text = testsupport::ReadAll<std::string>(out / "styled.txt");
    // Collects the first word of each line if it equals one of the previews, so ordinary text
    // lines drop out. The comparison at the end then demands I., II. and III. once each and in
    // that order.
    std::vector<std::string> numbers;
    std::istringstream textLines(text);
    while (std::getline(textLines, line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        const size_t gap = line.find_first_of(" \t", first);
        // For "  I. Text" the word starts at 2 and the gap is at 4, which gives "I.". If no blank
        // follows, npos is passed as the length and the rest of the line is taken.
        const std::string head = line.substr(first, gap == std::string::npos ? gap : gap - first);
        if (std::find(previews.begin(), previews.end(), head) != previews.end())
            numbers.push_back(head);
    }
    EXPECT_EQ(numbers, previews) << text;
}

} // namespace

} // namespace test_styles_lists_peers
