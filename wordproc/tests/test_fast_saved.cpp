// Fast-saved documents: the formatting their pieces carry is merged into the character and
// paragraph pages when they open, and the CLX keeps only the piece table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"
#include "text-editor.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"

namespace {

/// Rewrites stream `name` of the compound file at `path` through `edit`.
ResultCode EditStream(const std::string& path, const char* name,
                      const std::function<void(std::vector<uint8_t>&)>& edit) {
    VFile file, stream;
    OSTX_TRY(file.Init(path.c_str()));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(&file, kOleModeReadWrite, &storage));
    char buffer[4096];
    std::vector<uint8_t> bytes;
    ResultCode rc = stream.Init(); // a temporary file
    if (rc == kResultOk)
        rc = stream.Open(VFile::kReadWrite);
    if (rc == kResultOk)
        rc = OleFlattenStream(storage, &stream, name, buffer, sizeof buffer);
    unsigned size = 0;
    if (rc == kResultOk)
        rc = stream.GetFileSize(&size);
    bytes.resize(size);
    if (rc == kResultOk)
        rc = stream.Seek(0u);
    if (rc == kResultOk && size > 0)
        rc = stream.Read(size, bytes.data());
    if (rc == kResultOk) {
        edit(bytes);
        rc = stream.Seek(0u);
    }
    if (rc == kResultOk)
        rc = stream.Write(unsigned(bytes.size()), bytes.data());
    if (rc == kResultOk)
        rc = stream.SetFileSize(unsigned(bytes.size()));
    if (rc == kResultOk)
        rc = stream.Seek(0u);
    if (rc == kResultOk)
        rc = OleDeleteStream(storage, name);
    if (rc == kResultOk)
        rc = OleCreateStream(storage, name, &stream);
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

/// The table stream's bytes from fcClx on, as the open document's working file holds them.
std::vector<uint8_t> WorkingClx(DWordModel& model) {
    const wdFcLcb clx = model.GetFib()->GetFib()->pairs[IFib::kClx];
    std::vector<uint8_t> bytes(clx.lcb);
    DStream* table = model.GetTableStream();
    unsigned got = 0;
    EXPECT_EQ(table->Seek(clx.fc, IZuvStream::kFromStart), kResultOk);
    EXPECT_EQ(table->Read(clx.lcb, bytes.data(), &got), kResultOk);
    bytes.resize(got);
    return bytes;
}

/// POI's resolved character properties, one string per CP, and its paragraphs.
struct Resolved {
    std::vector<std::string> chars;
    std::vector<std::string> paras;
};
Resolved ParseResolved(const std::vector<std::string>& lines) {
    Resolved out;
    for (const std::string& line : lines) {
        unsigned a = 0, b = 0;
        char rest[512] = {};
        if (std::sscanf(line.c_str(), "run\t%u\t%u\t%511[^\n]", &a, &b, rest) == 3) {
            if (out.chars.size() < b)
                out.chars.resize(b);
            for (unsigned cp = a; cp < b; ++cp)
                out.chars[cp] = rest;
        } else if (line.rfind("para\t", 0) == 0) {
            out.paras.push_back(line);
        }
    }
    return out;
}

} // namespace

// The three fast-saved documents of the corpus read with the formatting POI gives them, and
// keep none in their pieces.
TEST(FastSavedCorpusPeer, MergedFormattingReadsAsPoisAndLeavesNoPrcRecords) {
    testsupport::ScopedDir out;
    std::vector<std::string> paths;
    std::vector<std::set<unsigned>> singleCharPieces;
    for (const char* name : {"o_kurs.doc", "ob_is.doc", "rasp.doc"}) {
        SCOPED_TRACE(name);
        texteditor::Editor ed(std::string("poi/document/") + name);
        ASSERT_EQ(ed.Open(), kResultOk);
        OpenDoc& doc = ed.doc;
        DPieceTable* pieces = doc.model.GetPieceTable();
        singleCharPieces.emplace_back();
        for (unsigned i = 0; i < pieces->GetPieceCount(); ++i) {
            unsigned cp = 0, cpEnd = 0;
            wdPCD pcd;
            ASSERT_EQ(pieces->GetPieceByIndex(i, &cp, &cpEnd, nullptr, nullptr, &pcd), kResultOk);
            EXPECT_EQ(pcd.prm, 0u) << "piece " << i;
            if (cpEnd == cp + 1)
                singleCharPieces.back().insert(cp);
        }
        const std::vector<uint8_t> clx = WorkingClx(doc.model);
        ASSERT_GE(clx.size(), 5u);
        EXPECT_EQ(clx[0], 2u) << "a Prc record is left before the piece table";
        // The FIB's length is the piece table's now: type byte, lcb, the PlcPcd.
        EXPECT_EQ(clx.size(), 5u + get_ule32(clx.data() + 1));

        // A character typed and taken back makes the document edited (so that saving writes the
        // merged pages) and leaves its text and formatting as they were.
        ASSERT_EQ(ed.Insert(kDomainMain, 0, u"x"), kResultOk);
        ASSERT_EQ(ed.Remove(kDomainMain, 0, 1), kResultOk);
        const std::string written = out / name;
        VFile target;
        ASSERT_EQ(target.Init(written.c_str()), kResultOk);
        ASSERT_EQ(doc.model.SaveFileAs(&target, false), kResultOk);
        EXPECT_EQ(doc.model.CloseFile(), kResultOk);
        paths.push_back(testsupport::CorpusPath(std::string("poi/document/") + name));
        paths.push_back(written);
    }
    const auto dumps = PoiDumps("resolved", paths);
    ASSERT_EQ(dumps.size(), paths.size());
    for (size_t i = 0; i + 1 < dumps.size(); i += 2) {
        SCOPED_TRACE(paths[i]);
        const Resolved theirs = ParseResolved(dumps[i]);
        const Resolved ours = ParseResolved(dumps[i + 1]);
        ASSERT_FALSE(theirs.chars.empty());
        EXPECT_EQ(ours.paras, theirs.paras);
        ASSERT_EQ(ours.chars.size(), theirs.chars.size());
        // POI reads a run of one character that a merge split off as its neighbour's (the page
        // written holds the merged run): those characters are counted, not compared.
        const std::set<unsigned>& single = singleCharPieces[i / 2];
        unsigned differing = 0, first = 0, excused = 0;
        for (size_t cp = 0; cp < theirs.chars.size(); ++cp) {
            if (ours.chars[cp] == theirs.chars[cp])
                continue;
            if (single.count(unsigned(cp))) {
                ++excused;
                continue;
            }
            if (differing++ == 0)
                first = unsigned(cp);
        }
        EXPECT_EQ(differing, 0u) << "first at CP " << first << ": ours " << ours.chars[first]
                                 << ", POI's " << theirs.chars[first];
        EXPECT_LT(excused * 100, theirs.chars.size()) << "at most 1% of the characters";
    }
}

namespace {

/// simple.doc made fast-saved: fComplex set, wMagicRevised `magic`, every piece given `prm`.
void MakeFastSaved(const std::string& path, uint16_t prm, uint16_t magic) {
    bool table1 = false;
    uint32_t fcClx = 0;
    ASSERT_EQ(EditStream(path, "WordDocument",
                         [&](std::vector<uint8_t>& w) {
                             ASSERT_GT(w.size(), wdFIB::kBlockSize);
                             const uint16_t flags = get_ule16(w.data() + 10) | 0x0004;
                             put_le16(flags, w.data() + 10);
                             put_le16(magic, w.data() + 36);
                             table1 = (flags & wdFIB::kFlagWhichTable) != 0;
                             fcClx = get_ule32(w.data() + wdFIB::kPairsOffset + 8 * IFib::kClx);
                         }),
              kResultOk);
    ASSERT_EQ(EditStream(path, table1 ? "1Table" : "0Table",
                         [&](std::vector<uint8_t>& t) {
                             size_t at = fcClx;
                             while (at < t.size() && t[at] == 1)
                                 at += 3 + get_ule16(t.data() + at + 1);
                             ASSERT_LT(at + 5, t.size());
                             ASSERT_EQ(t[at], 2);
                             const uint32_t lcb = get_ule32(t.data() + at + 1);
                             const uint32_t n = (lcb - 4) / 12;
                             const size_t pcds = at + 5 + 4 * (n + 1);
                             for (uint32_t i = 0; i < n; ++i)
                                 put_le16(prm, t.data() + pcds + 8 * i + 6);
                         }),
              kResultOk);
}

/// The sprm's one-byte operand in the PAPX of the paragraph whose mark is at `fc`, or -1.
int ParagraphSprm(DWordModel& model, uint32_t fc, uint16_t sprm) {
    uint8_t grpprl[DPx::kMaxGrpprl];
    uint16_t n = 0;
    if (model.GetParaPages()->GetGrpprlByOffset(fc, nullptr, &n, grpprl) != kResultOk || n < 2)
        return -2;
    uint16_t position = 0, length = 0;
    if (FindSprm(sprm, grpprl, n, true, &position, &length) != kResultOk || position + 2u >= n)
        return -1; // absent
    return grpprl[position + 2];
}

} // namespace

// A Prm0 stands for one sprm: isprm 12 with val 3 gives every paragraph of its piece sprm
// 0x260A with operand 3. A file this engine wrote (wMagicRevised 0x4432) is left as it is, and
// an isprm the table lacks contributes nothing but still has its prm cleared.
TEST(FastSavedCorpus, Prm0FormatsEveryParagraphOfThePiece) {
    const struct {
        const char* what;
        uint16_t prm;
        uint16_t magic;
        int operand; // expected at each paragraph
        bool cleared;
    } cases[] = {
        {"isprm 12, val 3", uint16_t(12 << 1 | 3 << 8), 0, 3, true},
        {"written by this engine", uint16_t(12 << 1 | 3 << 8), 0x4432, -1, false},
        {"isprm 3 is in no table", uint16_t(3 << 1 | 3 << 8), 0, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDoc doc(testsupport::CorpusPath("poi/document/simple.doc"));
        MakeFastSaved(doc.copy, c.prm, c.magic);
        ASSERT_EQ(doc.Open(), kResultOk);
        DPieceTable* pieces = doc.model.GetPieceTable();
        unsigned marks = 0;
        for (unsigned i = 0; i < pieces->GetPieceCount(); ++i) {
            unsigned cp = 0, cpEnd = 0, fc = 0;
            wdPCD pcd;
            ASSERT_EQ(pieces->GetPieceByIndex(i, &cp, &cpEnd, &fc, nullptr, &pcd), kResultOk);
            EXPECT_EQ(pcd.prm, c.cleared ? 0u : c.prm);
            const unsigned width = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
            while (cp < cpEnd) {
                uint32_t end = 0;
                ASSERT_EQ(doc.model.ComputeParagraphEndCP(cp, &end), kResultOk);
                if (end - 1 >= cpEnd)
                    break;
                EXPECT_EQ(ParagraphSprm(doc.model, fc + (end - 1 - cp) * width, 0x260A), c.operand)
                    << "mark at CP " << end - 1;
                fc += (end - cp) * width;
                cp = end;
                ++marks;
            }
        }
        EXPECT_GT(marks, 0u);
        EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    }
}

// o_kurs.doc and ob_is.doc each hold two one-character pieces over the same two bytes. Opened,
// each piece has bytes of its own that read the same character with the same properties, so
// that formatting one of them leaves the other alone.
TEST(FastSavedCorpus, PiecesSharingBytesGetBytesOfTheirOwn) {
    const struct {
        const char* name;
        unsigned first, second; // the CPs of the two pieces
    } cases[] = {{"o_kurs.doc", 5866, 5960}, {"ob_is.doc", 38379, 39060}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDoc doc(testsupport::CorpusPath(std::string("poi/document/") + c.name));
        ASSERT_EQ(doc.Open(), kResultOk);
        DPieceTable* pieces = doc.model.GetPieceTable();
        std::vector<std::pair<unsigned, unsigned>> spans;
        for (unsigned i = 0; i < pieces->GetPieceCount(); ++i) {
            unsigned fc = 0, fcEnd = 0;
            ASSERT_EQ(pieces->GetPieceByIndex(i, nullptr, nullptr, &fc, &fcEnd, nullptr),
                      kResultOk);
            spans.emplace_back(fc, fcEnd);
        }
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].second, spans[i].first) << "pieces " << i - 1 << " and " << i;

        unsigned fcA = 0, fcB = 0;
        ASSERT_EQ(pieces->CP2FC(c.first, &fcA), kResultOk);
        ASSERT_EQ(pieces->CP2FC(c.second, &fcB), kResultOk);
        ASSERT_NE(fcA, fcB);
        std::u16string a, b;
        ASSERT_EQ(doc.model.GetTextObject()->GetText(fcA, 2, true, &a), kResultOk);
        ASSERT_EQ(doc.model.GetTextObject()->GetText(fcB, 2, true, &b), kResultOk);
        EXPECT_EQ(a, b);
        DChpx* chars = doc.model.GetCharPages();
        DPapx* paras = doc.model.GetParaPages();
        uint8_t ga[DPx::kMaxGrpprl], gb[DPx::kMaxGrpprl];
        uint16_t na = 0, nb = 0;
        ASSERT_EQ(chars->GetGrpprlByOffset(fcA, nullptr, &na, ga), kResultOk);
        ASSERT_EQ(chars->GetGrpprlByOffset(fcB, nullptr, &nb, gb), kResultOk);
        EXPECT_EQ(std::vector<uint8_t>(ga, ga + na), std::vector<uint8_t>(gb, gb + nb));
        if (a == u"\r") {
            ASSERT_EQ(paras->GetGrpprlByOffset(fcA, nullptr, &na, ga), kResultOk);
            ASSERT_EQ(paras->GetGrpprlByOffset(fcB, nullptr, &nb, gb), kResultOk);
            EXPECT_EQ(std::vector<uint8_t>(ga, ga + na), std::vector<uint8_t>(gb, gb + nb));
        }

        // The second made bold: the first keeps its properties.
        ASSERT_EQ(chars->GetGrpprlByOffset(fcA, nullptr, &na, ga), kResultOk);
        const std::vector<uint8_t> before(ga, ga + na);
        const uint8_t bold[] = {0x35, 0x08, 0x01};
        chars->SetRecording(false); // no change run is open
        bool done = false;
        for (int tries = 0; !done && tries < 8; ++tries) {
            ASSERT_EQ(chars->GetGrpprlByOffset(fcB, nullptr, &nb, gb), kResultOk);
            ASSERT_EQ(chars->FormatRange(fcB, fcB + 2, bold, sizeof bold, gb, nb, &done),
                      kResultOk);
        }
        ASSERT_TRUE(done);
        ASSERT_EQ(chars->GetGrpprlByOffset(fcB, nullptr, &nb, gb), kResultOk);
        EXPECT_NE(std::vector<uint8_t>(gb, gb + nb), before);
        ASSERT_EQ(chars->GetGrpprlByOffset(fcA, nullptr, &na, ga), kResultOk);
        EXPECT_EQ(std::vector<uint8_t>(ga, ga + na), before);
        EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    }
}

// A merge that cannot be made must not refuse a document that reads without it: every piece
// naming a Prc record the CLX lacks opens as the file stores it, with its text, its prms kept,
// and takes an edit that saves and opens again.
TEST(FastSavedCorpus, MergeThatCannotBeMadeOpensTheDocumentAsStored) {
    const uint16_t missingRecord = uint16_t(5 << 1 | 1); // Prm1, igrpprl 5: no Prc records
    OpenDoc plain(testsupport::CorpusPath("poi/document/simple.doc"));
    ASSERT_EQ(plain.Open(), kResultOk);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(plain.model.GetDomainRange(kDomainMain, &start, &end), kResultOk);
    VString text;
    ASSERT_EQ(plain.model.GetText(kDomainMain, 0, end - start, &text), kResultOk);
    ASSERT_EQ(text.Convert(VString::kEncodeUTF16LE), kResultOk);

    OpenDoc doc(testsupport::CorpusPath("poi/document/simple.doc"));
    MakeFastSaved(doc.copy, missingRecord, 0);
    ASSERT_EQ(doc.Open(), kResultOk);
    DPieceTable* pieces = doc.model.GetPieceTable();
    ASSERT_GT(pieces->GetPieceCount(), 0u);
    for (unsigned i = 0; i < pieces->GetPieceCount(); ++i) {
        wdPCD pcd;
        ASSERT_EQ(pieces->GetPieceByIndex(i, nullptr, nullptr, nullptr, nullptr, &pcd), kResultOk);
        EXPECT_EQ(pcd.prm, missingRecord) << "piece " << i;
    }
    VString opened;
    ASSERT_EQ(doc.model.GetText(kDomainMain, 0, end - start, &opened), kResultOk);
    ASSERT_EQ(opened.Convert(VString::kEncodeUTF16LE), kResultOk);
    ASSERT_EQ(opened.GetNumChars(), text.GetNumChars());
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        ASSERT_EQ(opened.GetUCharAt(i), text.GetUCharAt(i)) << "CP " << i;

    DSelection caret{0, 0};
    ASSERT_EQ(doc.model.SetSelection(kDomainMain, 1, &caret, 0, true), kResultOk);
    VString typed;
    ASSERT_EQ(
        typed.SetString(reinterpret_cast<const uint16_t*>(u"New "), 4, VString::kEncodeUTF16LE),
        kResultOk);
    ASSERT_EQ(doc.model.SetText(&typed, 0), kResultOk);
    const std::string written = doc.dir / "saved.doc";
    {
        VFile target;
        ASSERT_EQ(target.Init(written.c_str()), kResultOk);
        ASSERT_EQ(doc.model.CopyFileAs(&target), kResultOk);
    }
    OpenDoc again(written);
    ASSERT_EQ(again.Open(), kResultOk);
    VString reread;
    ASSERT_EQ(again.model.GetText(kDomainMain, 0, 4, &reread), kResultOk);
    ASSERT_EQ(reread.Convert(VString::kEncodeUTF16LE), kResultOk);
    ASSERT_EQ(reread.GetNumChars(), 4u);
    EXPECT_EQ(reread.GetUCharAt(0), u'N');
    EXPECT_EQ(reread.GetUCharAt(3), u' ');
    EXPECT_EQ(doc.model.CloseFile(), kResultOk);
}

TEST(FastSaved, Prm0TableHoldsFiftyOneSprms) {
    unsigned count = 0;
    for (unsigned isprm = 0; isprm < 128; ++isprm)
        count += DWordModel::GetPrm0Sprm(isprm) != 0;
    EXPECT_EQ(count, 51u);
    const struct {
        unsigned isprm;
        uint16_t sprm;
    } samples[] = {{4, 0x2602},   {12, 0x260A}, {66, 0x0801}, {119, 0x2E00},
                   {120, 0x2640}, {3, 0},       {13, 0},      {121, 0}};
    for (const auto& s : samples)
        EXPECT_EQ(DWordModel::GetPrm0Sprm(s.isprm), s.sprm) << s.isprm;
    // A grpprl splits into paragraph and table sprms on one side, character ones on the other.
    const uint8_t mixed[] = {0x0A, 0x26, 0x03,  // sprmPFKeepFollow-class (paragraph)
                             0x35, 0x08, 0x01,  // sprmCFBold (character)
                             0x03, 0x24, 0x01,  // sprmPJc80 (paragraph)
                             0x0A, 0x08, 0x01}; // sprmCFStrike (character)
    uint8_t out[sizeof mixed];
    uint16_t n = 0;
    DWordModel::ExtractPapxGrpprlFromFastSaveGrpprl(sizeof mixed, mixed, &n, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n),
              (std::vector<uint8_t>{0x0A, 0x26, 0x03, 0x03, 0x24, 0x01}));
    DWordModel::ExtractChpxGrpprlFromFastSaveGrpprl(sizeof mixed, mixed, &n, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n),
              (std::vector<uint8_t>{0x35, 0x08, 0x01, 0x0A, 0x08, 0x01}));
}
