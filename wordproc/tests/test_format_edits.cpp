// Format edits on copies of real documents through the model's operations: bold, italic, size
// and colour set over random character ranges, alignment and indents over random paragraphs,
// enough to split pages. After each edit the runs carry what was applied; undo gives each
// page's run, offset and grpprl areas back byte for byte and redo repeats the edits. A
// formatted copy, written back, is read by LibreOffice (converted to .docx and read with
// python-docx) and by POI.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "model-fixture.h"
#include "sprm-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm.h"

namespace test_format_edits {

using namespace sprmtest;

namespace {

// A half-open byte range in the document's stream: `last` is one past the end, so the final byte
// of a range stands at `last - 1`.
struct FcRange {
    uint32_t first, last;
};

// Holds one opened copy of a corpus document and turns CP ranges into format edits on its model.
// `Open` has to succeed before any other method is called, since they all go through `model`.
class Formatter {
public:
    explicit Formatter(const std::string& corpus) : doc(testsupport::CorpusPath(corpus)) {}

    ResultCode Open() {
        OSTX_TRY(doc.Open());
        // Set only once the document has opened, so after a failed open the pointer stays null.
        model = &doc.model;
        return kResultOk;
    }
    DChpx* chars() { return model->GetCharPages(); }
    DPapx* paras() { return model->GetParaPages(); }

    /// The FC ranges of the main-text CPs [a, b), piece by piece.
    std::vector<FcRange> Fcs(unsigned a, unsigned b) {
        std::vector<FcRange> out;
        DPieceTable* pieces = model->GetPieceTable();
        for (unsigned p = 0; p < pieces->GetPieceCount(); ++p) {
            unsigned cp = 0, cpEnd = 0, fc = 0, fcEnd = 0;
            wdPCD pcd;
            if (pieces->GetPieceByIndex(p, &cp, &cpEnd, &fc, &fcEnd, &pcd) != 0)
                continue;
            // Clips the wanted CPs to this piece. The values are unsigned, so the test for an
            // empty overlap has to come before the subtractions below, which would otherwise wrap
            // for a piece outside the range.
            const unsigned from = std::max(a, cp), to = std::min(b, cpEnd);
            if (from >= to)
                continue;
            // A compressed piece stores one byte per character, others two. With a two-byte piece
            // that starts at CP 100 and FC 2048, the CPs [110, 120) give the bytes [2068, 2088).
            const unsigned unit = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
            out.push_back({fc + (from - cp) * unit, fc + (to - cp) * unit});
        }
        return out;
    }

    // Makes [a, b) the only selected range of the main text. The format calls carry no range of
    // their own, so each edit selects first and gives up if that fails.
    ResultCode Select(unsigned a, unsigned b) {
        const DSelection range{a, b};
        return model->SetSelection(kDomainMain, 1, &range, 0, true);
    }
    /// Character edit `kind` (0 bold, 1 italic, 2 size 14.5 pt, 3 red) over main-text [a, b).
    ResultCode FormatChars(unsigned a, unsigned b, unsigned kind) {
        OSTX_TRY(Select(a, b));
        DCharFormat format;
        // Indexed by `kind`, which must therefore lie in 0 to 3.
        static const unsigned attributes[] = {DCharFormat::kBold, DCharFormat::kItalic,
                                              DCharFormat::kSize, DCharFormat::kColor};
        // All four values are filled in, but only the attribute marked by `SetAttributeChange`
        // counts as changed. The size is in half-points: 29 stands for 14.5 pt.
        format.m_bold = 1;
        format.m_italic = 1;
        format.m_size = 29;
        format.m_color = 0xFF0000;
        format.SetAttributeChange(attributes[kind], true);
        return model->SetCharacterFormat(&format);
    }
    /// Paragraph edit `kind` (0 centred, 1 left indent 720, 2 right indent 360 and first line
    /// 240) on the paragraphs of main-text [a, b).
    ResultCode FormatPara(unsigned a, unsigned b, unsigned kind) {
        // The range may be empty: the tests pass the same CP twice to format the paragraph that
        // holds it.
        OSTX_TRY(Select(a, b));
        DParaFormat format;
        if (kind == 0) {
            format.m_alignment = 1;
            format.SetAttributeChange(DParaFormat::kAlignment, true);
        } else if (kind == 1) {
            format.m_leftIndent = 720;
            format.SetAttributeChange(DParaFormat::kLeftIndent, true);
        } else {
            format.m_rightIndent = 360;
            format.m_firstLineIndent = 240;
            format.SetAttributeChange(DParaFormat::kRightIndent, true);
            format.SetAttributeChange(DParaFormat::kFirstLineIndent, true);
        }
        return model->SetParagraphFormat(&format);
    }
    // Sets alignment and left indent in a single change. The indent is marked as changed even when
    // it is 0, so a paragraph that already had an indent is set back to none.
    ResultCode FormatPara(unsigned a, unsigned b, uint32_t jc, int32_t left) {
        OSTX_TRY(Select(a, b));
        DParaFormat format;
        format.m_alignment = jc;
        format.m_leftIndent = left;
        format.SetAttributeChange(DParaFormat::kAlignment, true);
        format.SetAttributeChange(DParaFormat::kLeftIndent, true);
        return model->SetParagraphFormat(&format);
    }

    /// Every page's run and offset areas and the grpprls its runs use (where they stand and
    /// their bytes), both kinds. Bytes no run uses are free space.
    std::vector<Bytes> Areas() {
        // Gives one entry per page, character pages first and then paragraph pages, each in BTE
        // order. Two results are equal only if the page count, the page numbers, the FC bounds and
        // the compared bytes all agree, so a page split or a moved grpprl shows up as a
        // difference.
        std::vector<Bytes> out;
        for (DPx* px : {static_cast<DPx*>(chars()), static_cast<DPx*>(paras())}) {
            const bool para = px == paras();
            for (unsigned b = 0; b < px->GetBteCount(); ++b) {
                uint32_t first = 0, last = 0, pn = 0;
                EXPECT_EQ(px->GetBteByIndex(b, &first, &last, &pn), kResultOk);
                EXPECT_EQ(px->SwitchFkpsByPage(pn), kResultOk);
                // The image is that of the current page, so the switch above has to come first.
                const uint8_t* page = px->GetPageImage();
                // The last byte of the 512-byte page holds its run count. After the FCs each run
                // has an entry of 13 bytes on a paragraph page and 1 byte on a character page.
                const unsigned crun = page[511], entry = para ? 13 : 1;
                // There is one more FC than there are runs, as the last one closes the final run.
                // For 10 runs the head is 44 + 10 = 54 bytes on a character page and 44 + 130 =
                // 174 on a paragraph page.
                const unsigned head = 4 * (crun + 1) + entry * crun;
                Bytes a = Cat({D(first), D(last), D(pn)});
                a.insert(a.end(), page, page + head);
                for (unsigned i = 0; i < crun; ++i) {
                    uint16_t pos = 0, n = 0;
                    uint8_t g[488];
                    EXPECT_EQ(px->GetFkpEntryByIndex(i, nullptr, nullptr, &pos, &n, g), kResultOk);
                    a = Cat({a, W(pos), W(n), Bytes(g, g + n)});
                }
                out.push_back(a);
            }
        }
        return out;
    }

    /// The CHP of the run holding `fc`.
    wdSmallCHP Chp(uint32_t fc) {
        // Only the run's own grpprl is applied, to a default record, so formatting that comes from
        // the paragraph's style is not mixed in.
        uint8_t g[488];
        uint16_t n = 0;
        EXPECT_EQ(chars()->GetGrpprlByOffset(fc, nullptr, &n, g), kResultOk);
        wdSmallCHP chp;
        EXPECT_EQ(ApplyGrpprl(&provider, g, n, nullptr, &chp, nullptr, nullptr), kResultOk);
        return chp;
    }
    wdSmallPAP Pap(uint32_t fc) {
        uint8_t g[488];
        uint16_t n = 0;
        EXPECT_EQ(paras()->GetGrpprlByOffset(fc, nullptr, &n, g), kResultOk);
        wdSmallPAP pap;
        // A paragraph's stored properties begin with a two-byte istd, and the sprms follow it.
        // With fewer than two bytes there is nothing to apply and the defaults are returned.
        if (n >= 2) {
            EXPECT_EQ(
                ApplyGrpprl(&provider, g + 2, uint16_t(n - 2), &pap, nullptr, nullptr, nullptr),
                kResultOk);
        }
        return pap;
    }

    OpenDoc doc;
    // Points into `doc`, so it is valid only as long as this object lives.
    DWordModel* model = nullptr;
    FakeSprmProvider provider{4096, 4096};
};

// The parameter is the path of a document relative to the corpus directory.
class FormatEditsCorpus : public ::testing::TestWithParam<const char*> {};

// Keeps a snapshot after each edit, so that `states[k]` is the document after k edits and
// `states[0]` the untouched one. Undo then walks down this list and redo walks up it, which
// requires each format call to be exactly one undo step.
TEST_P(FormatEditsCorpus, RandomFormatsCarryUndoAndRedo) {
    Formatter f(GetParam());
    ASSERT_EQ(f.Open(), kResultOk);
    const unsigned text = f.model->GetFib()->GetMainTextCount();
    ASSERT_GT(text, 20u);
    // A fixed seed gives the same edits on each run, so a failure reported for some `k` can be
    // repeated.
    std::mt19937 rng(11);
    std::vector<std::vector<Bytes>> states{f.Areas()};
    const unsigned before = f.chars()->GetBteCount() + f.paras()->GetBteCount();
    const int changes = 40;
    for (int k = 0; k < changes; ++k) {
        // Two edits of three are on characters and the third is on a paragraph: of the 40 edits,
        // 27 and 13.
        if (k % 3 != 2) {
            unsigned a = rng() % text, b = rng() % text;
            if (a > b)
                std::swap(a, b);
            // Turns `b` into an exclusive end, so the range holds at least one character even if
            // both draws are equal: 7 and 7 become [7, 8).
            b = std::min(b + 1, text);
            ASSERT_EQ(f.FormatChars(a, b, unsigned(k % 4)), kResultOk) << k;
            for (const FcRange& r : f.Fcs(a, b)) {
                // Probes the first byte, the middle and the last byte of each piece's share, so
                // that an edit which stops short at a run or page border is noticed. The ranges
                // are never empty, so `last - 1` stays inside.
                for (uint32_t fc : {r.first, (r.first + r.last) / 2, r.last - 1}) {
                    const wdSmallCHP chp = f.Chp(fc);
                    switch (k % 4) {
                    case 0:
                        EXPECT_TRUE(chp.flags & ChpFlags::kBold) << k;
                        break;
                    case 1:
                        EXPECT_TRUE(chp.flags & ChpFlags::kItalic) << k;
                        break;
                    case 2:
                        EXPECT_EQ(chp.hps, 29) << k;
                        break;
                    default:
                        EXPECT_EQ(chp.cv, 0xFF0000u) << k;
                        break;
                    }
                }
            }
        } else {
            // `k` is 2, 5, 8 and so on here, so `k / 3` counts 0, 1, 2 and the three paragraph
            // kinds take turns.
            const unsigned cp = rng() % text;
            ASSERT_EQ(f.FormatPara(cp, cp, unsigned((k / 3) % 3)), kResultOk) << k;
        }
        states.push_back(f.Areas());
    }
    // Without a page split the undo and redo below would not cover the adding and removing of
    // pages, so the chosen edits must raise the page count.
    EXPECT_GT(f.chars()->GetBteCount() + f.paras()->GetBteCount(), before)
        << "the edits were meant to split pages";
    for (int k = changes; k > 0; --k) {
        ASSERT_EQ(f.model->Undo(), kResultOk) << k;
        const auto now = f.Areas();
        // Stops at the first state that differs, because the earlier states build on it. The page
        // counts may differ too, so only the pages present in both are printed.
        if (now != states[size_t(k - 1)]) {
            const auto& want = states[size_t(k - 1)];
            ADD_FAILURE() << "undo to " << k - 1 << ": " << now.size() << " pages against "
                          << want.size();
            for (size_t i = 0; i < std::min(now.size(), want.size()); ++i)
                if (now[i] != want[i])
                    ADD_FAILURE() << "page " << i << "\n" << Hex(now[i]) << "\n" << Hex(want[i]);
            return;
        }
    }
    // Starts from the untouched state that the 40 undos reached, so the k-th redo must give
    // `states[k]`.
    for (int k = 1; k <= changes; ++k) {
        ASSERT_EQ(f.model->Redo(), kResultOk) << k;
        ASSERT_TRUE(f.Areas() == states[size_t(k)]) << "redo to " << k;
    }
    EXPECT_EQ(f.model->CloseFile(), kResultOk);
}

/// The main text's paragraphs as CP ranges (the mark last), from the paragraph runs.
std::vector<std::pair<unsigned, unsigned>> Paragraphs(Formatter& f) {
    // Walks the text one CP at a time and looks up the paragraph run that holds it. A new run
    // start marks a new paragraph: with 12 CPs and a change at CP 5 the result is [0, 5) and [5,
    // 12).
    std::vector<std::pair<unsigned, unsigned>> out;
    const unsigned text = f.model->GetFib()->GetMainTextCount();
    unsigned start = 0;
    unsigned runFirst = 0;
    bool have = false;
    for (unsigned cp = 0; cp < text; ++cp) {
        const auto fcs = f.Fcs(cp, cp + 1);
        if (fcs.empty())
            continue;
        unsigned index = 0;
        uint32_t first = 0, last = 0;
        // Makes the page holding this FC current and gives the run's index on it; the next call
        // reads from that current page, so the two belong together.
        EXPECT_EQ(f.paras()->SwitchFkpToOffset(fcs[0].first, &index), kResultOk);
        EXPECT_EQ(f.paras()->GetFkpEntryByIndex(index, &first, &last, nullptr, nullptr, nullptr),
                  kResultOk);
        if (have && first != runFirst) {
            out.push_back({start, cp});
            start = cp;
        }
        runFirst = first;
        have = true;
    }
    // No change of run follows the last paragraph, so it is added here.
    if (start < text)
        out.push_back({start, text});
    return out;
}

/// POI's "original" character runs of a file: CP range and (code, operand as POI reads it).
struct PoiRun {
    unsigned start, end;
    std::vector<std::pair<unsigned, long>> sprms;
    // Compares the range and the sprms in their stored order, so the same sprms in another order
    // count as different.
    bool operator==(const PoiRun&) const = default;
};

// Reads the text dump line by line: a run line opens a new run, and the sprm lines after it belong
// to that run.
std::vector<PoiRun> PoiChars(const std::string& path) {
    std::vector<PoiRun> runs;
    bool inside = false;
    for (const std::string& line : PoiDump("runs", path)) {
        // Each heading ends the section before it, and only the original CHPX section is read.
        if (line.rfind("== ", 0) == 0) {
            inside = line.rfind("== CHPX (original)", 0) == 0;
            continue;
        }
        if (!inside)
            continue;
        unsigned a = 0, b = 0, code = 0;
        long v = 0;
        // Codes whose top three bits are 6 (0xC000 to 0xDFFF) have an operand of variable length.
        // Their value is set to 0 here and in `OurChars`, so for them only the code is compared.
        if (std::sscanf(line.c_str(), "CHPX from %u to %u", &a, &b) == 2)
            runs.push_back({a, b, {}});
        else if (!runs.empty() && std::sscanf(line.c_str(), "\t[SPRM] (0x%x): %ld", &code, &v) == 2)
            runs.back().sprms.push_back({code, (code >> 13) == 6 ? 0 : v});
    }
    // `OurChars` yields no empty runs, so those of the dump are dropped before the lists are
    // compared.
    std::vector<PoiRun> nonEmpty;
    for (const PoiRun& r : runs)
        if (r.start != r.end)
            nonEmpty.push_back(r);
    return nonEmpty;
}

/// Ours in the same form: each character run once per piece it covers.
std::vector<PoiRun> OurChars(Formatter& f) {
    // Runs are listed page by page, and within a run piece by piece. The comparison with POI's
    // list depends on this order.
    std::vector<PoiRun> out;
    DPieceTable* pieces = f.model->GetPieceTable();
    DChpx* chars = f.chars();
    for (unsigned b = 0; b < chars->GetBteCount(); ++b) {
        uint32_t pn = 0;
        EXPECT_EQ(chars->GetBteByIndex(b, nullptr, nullptr, &pn), kResultOk);
        EXPECT_EQ(chars->SwitchFkpsByPage(pn), kResultOk);
        for (unsigned i = 0; i < chars->GetFkpEntryCount(); ++i) {
            uint32_t fc = 0, fcEnd = 0;
            uint16_t n = 0;
            uint8_t g[488];
            EXPECT_EQ(chars->GetFkpEntryByIndex(i, &fc, &fcEnd, nullptr, &n, g), kResultOk);
            std::vector<std::pair<unsigned, long>> sprms;
            SprmWalker w(g, n);
            SprmRef s;
            while (w.Next(&s)) {
                long v = 0;
                // The top three bits of a code tell the operand's size: 0 and 1 mean one byte, 2,
                // 4 and 5 two bytes, 3 four bytes, 7 three bytes and 6 a variable length. Size,
                // for instance, is 0x4A43, which gives 2. The signedness chosen for each case has
                // to match the numbers in POI's dump.
                switch (s.code >> 13) {
                case 0:
                case 1:
                    v = int8_t(s.operand[0]);
                    break;
                case 2:
                case 4:
                case 5:
                    v = get_le16(s.operand);
                    break;
                case 3:
                    v = get_le32(s.operand);
                    break;
                case 7:
                    // Three bytes, low byte first and without a sign: 01 02 03 gives 0x030201.
                    v = long(s.operand[0] | (s.operand[1] << 8) | (s.operand[2] << 16));
                    break;
                default:
                    v = 0;
                    break;
                }
                sprms.push_back({s.code, v});
            }
            for (unsigned p = 0; p < pieces->GetPieceCount(); ++p) {
                unsigned cp = 0, cpEnd = 0, bStart = 0, bEnd = 0;
                wdPCD pcd;
                if (pieces->GetPieceByIndex(p, &cp, &cpEnd, &bStart, &bEnd, &pcd) != 0)
                    continue;
                const unsigned unit = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
                // Runs are kept by byte and pieces map bytes to CPs, so the overlap is taken in
                // bytes and then converted.
                const unsigned from = std::max<unsigned>(fc, bStart);
                const unsigned to = std::min<unsigned>(fcEnd, bEnd);
                if (from >= to)
                    continue;
                const unsigned c0 = cp + (from - bStart) / unit;
                // The start is rounded down and the end up, so a two-byte character cut by a run
                // border still counts. For a piece at CP 100 and byte 2048, the bytes [2051, 2053)
                // give the CPs [101, 103).
                const unsigned c1 = cp + (to - bStart + unit - 1) / unit;
                if (c0 != c1)
                    out.push_back({c0, c1, sprms});
            }
        }
    }
    return out;
}

// Whole paragraphs formatted, written back, and read by LibreOffice (through python-docx on
// its .docx) and by POI: each formatted paragraph shows its alignment, indent and character
// format, and POI's character runs are ours.
TEST(FormatEditsCorpusPeer, LibreOfficeAndPoiReadTheFormats) {
    Formatter f("poi/document/60279.doc");
    ASSERT_EQ(f.Open(), kResultOk);
    // The ranges are taken once, before the edits. They stay valid because formatting changes no
    // text.
    const auto paragraphs = Paragraphs(f);
    ASSERT_GT(paragraphs.size(), 30u);
    std::string expected;
    std::vector<size_t> formatted;
    for (size_t k = 0; k < 30; ++k) {
        const auto [a, b] = paragraphs[k];
        if (b - a < 3)
            continue; // nothing but the mark
        // Ends at `b - 1`, so the character format leaves the paragraph mark alone.
        ASSERT_EQ(f.FormatChars(a, b - 1, unsigned(k % 4)), kResultOk) << k;
        // Odd paragraphs are right-aligned (2), even ones centred (1), and the left indent goes
        // through 0, 720 and 1440 twips. Paragraph 5 thus expects the line "5 2 1440 1".
        const unsigned jc = k % 2 ? 2 : 1, left = 720 * unsigned(k % 3);
        ASSERT_EQ(f.FormatPara(a, a, jc, int32_t(left)), kResultOk) << k;
        expected += std::to_string(k) + " " + std::to_string(jc) + " " + std::to_string(left) +
                    " " + std::to_string(k % 4) + "\n";
        formatted.push_back(k);
    }
    // Read from the model's pages, so it has to happen after the last edit and before the file is
    // closed.
    const auto ours = OurChars(f);

    // Both flushes must come before the write-back. The FIB holds the positions and lengths of the
    // stored tables, so it is flushed after the notification.
    ASSERT_EQ(f.model->GetDataMessengerPointer()->SendFlushNotification(), kResultOk);
    ASSERT_EQ(f.model->GetFib()->Flush(), kResultOk);
    testsupport::ScopedDir out;
    const std::string written = out / "formatted.doc";
    ASSERT_EQ(WriteBack(*f.model, f.doc.copy, written), kResultOk);
    EXPECT_EQ(f.model->CloseFile(), kResultOk);

    // POI reads the same character runs.
    const auto poi = PoiChars(written);
    // Keeps a dump that gave no runs from passing as a match with an empty list.
    ASSERT_FALSE(poi.empty());
    EXPECT_TRUE(poi == ours) << poi.size() << " POI runs, " << ours.size() << " ours";

    // LibreOffice: each formatted paragraph as "k jc left kind", from python-docx.
    const auto converted = testsupport::SofficeConvert(out.str(), "docx", out.str(), {written});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // Numbers the body paragraphs from 0 as `Paragraphs` does, and the comparison relies on both
    // counts agreeing. Blank runs are ignored, since they show no format. Indents arrive in EMU,
    // 635 to a twip, and an alignment other than centred or right is reported as 0.
    const char* script =
        "import docx, sys\n"
        "from docx.enum.text import WD_ALIGN_PARAGRAPH as A\n"
        "d = docx.Document(sys.argv[1])\n"
        "for k, p in enumerate(d.paragraphs[:30]):\n"
        "    runs = [r for r in p.runs if r.text.strip()]\n"
        "    if not runs: continue\n"
        "    jc = {A.CENTER: 1, A.RIGHT: 2}.get(p.alignment, 0)\n"
        "    li = p.paragraph_format.left_indent\n"
        "    left = 0 if li is None else round(li / 635)\n"
        "    red = lambda r: r.font.color is not None and r.font.color.rgb is not None and \\\n"
        "        str(r.font.color.rgb) == 'FF0000'\n"
        "    has = [all(r.bold for r in runs), all(r.italic for r in runs),\n"
        "           all(r.font.size is not None and r.font.size.pt == 14.5 for r in runs),\n"
        "           all(red(r) for r in runs)]\n"
        "    print(k, jc, left, ''.join('1' if h else '0' for h in has))\n";
    const auto report =
        testsupport::Run({"/usr/bin/python3", "-c", script, out / "formatted.docx"});
    ASSERT_EQ(report.status, 0) << report.err;
    // Each line "k jc left FLAGS", FLAGS saying whether every run is bold, italic, 14.5 pt and
    // red: the paragraph's own edit must be there (the others may be the document's own).
    std::string seen;
    std::istringstream lines(report.out);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned k = 0, jc = 0, left = 0;
        // Room for the four flags that `%4s` may store and the closing zero.
        char flags[8] = {};
        if (std::sscanf(line.c_str(), "%u %u %u %4s", &k, &jc, &left, flags) != 4)
            continue;
        // The script also reports paragraphs that the test left unformatted, and those have no
        // expected line.
        if (std::find(formatted.begin(), formatted.end(), k) == formatted.end())
            continue;
        // Rebuilds the line in the form of `expected`. A missing edit gives 9, which no expected
        // line ends in. For paragraph 6 the flags "0010" have the third one set, so the line is "6
        // 1 0 2".
        seen += std::to_string(k) + " " + std::to_string(jc) + " " + std::to_string(left) + " " +
                std::to_string(flags[k % 4] == '1' ? k % 4 : 9) + "\n";
    }
    // Compares the whole text in order, so a formatted paragraph absent from the report fails as
    // well.
    EXPECT_EQ(seen, expected) << report.out;
}

// Each document runs as a test of its own, and needs more than 20 characters of main text and
// enough runs for the edits to split a page.
INSTANTIATE_TEST_SUITE_P(Corpus, FormatEditsCorpus,
                         ::testing::Values("poi/document/Bug51890.doc", "poi/document/Bug47286.doc",
                                           "poi/document/60279.doc"));

} // namespace

} // namespace test_format_edits
