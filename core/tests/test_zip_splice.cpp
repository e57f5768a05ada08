// The block index noted while an entry is inflated, reading from its checkpoints, and the
// splice that keeps the old deflate blocks around a changed stretch of text.
#include "core/zip-splice.h"
#include "core/zip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Rows of a worksheet-like text with numbers that do not repeat, so that level 1 makes many
// blocks.
std::string MakeText(uint32_t rows) {
    std::mt19937 random(7);
    std::string text = "<?xml version=\"1.0\"?><worksheet><sheetData>";
    for (uint32_t r = 1; r <= rows; ++r) {
        text += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < 6; ++c)
            text += "<c><v>" + std::to_string(random() % 100000) + "." +
                    std::to_string(random() % 1000) + "</v></c>";
        text += "</row>";
    }
    return text + "</sheetData></worksheet>";
}

// CTest runs each test of this file in a process of its own, several at once: each process
// writes its own files.
std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "ostx-" + std::to_string(getpid()) + "-" + name;
}

void WriteEntry(const std::string& path, const std::string& text) {
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    ASSERT_NE(nullptr, z);
    ASSERT_EQ(ZipOk,
              zipOpenNewFileInZip(z, "part.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1));
    ASSERT_EQ(ZipOk, zipWriteInFileInZip(z, text.data(), uint32_t(text.size())));
    ASSERT_EQ(ZipOk, zipCloseFileInZip(z));
    ASSERT_EQ(ZipOk, zipClose(z, nullptr));
}

// The entry's text, its CRC checked by the reader at the close; with an index, noted.
std::string ReadEntry(const std::string& path, DeflateIndex* index) {
    UnzipArchive* u = unzOpen2(path.c_str(), nullptr);
    EXPECT_NE(nullptr, u);
    if (!u)
        return {};
    EXPECT_EQ(ZipOk, unzLocateFile(u, "part.xml", 1));
    EXPECT_EQ(ZipOk, unzOpenCurrentFile(u));
    if (index)
        EXPECT_EQ(ZipOk, unzNoteDeflateIndex(u, index));
    std::string text;
    std::vector<char> piece(5000); // not a divisor of anything the writer uses
    for (int n; (n = unzReadCurrentFile(u, piece.data(), uint32_t(piece.size()))) > 0;)
        text.append(piece.data(), size_t(n));
    EXPECT_EQ(ZipOk, unzCloseCurrentFile(u));
    unzClose(u);
    return text;
}

// A splice source's reader over `bytes` from `base` on (false past their end).
auto ReaderOf(const std::string& bytes, size_t base) {
    return [&bytes, base](uint32_t offset, void* buffer, uint32_t count) {
        if (base + offset + count > bytes.size())
            return false;
        std::memcpy(buffer, bytes.data() + base + offset, count);
        return true;
    };
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Noted {
    std::string path;
    std::string text;
    DeflateIndex index{128u << 10};
    std::string bytes;
    explicit Noted(uint32_t rows = 10000, const char* name = "splice-old.zip")
        : path(TempPath(name)), text(MakeText(rows)) {
        WriteEntry(path, text);
        EXPECT_EQ(text, ReadEntry(path, &index));
        bytes = FileBytes(path);
    }
};

Noted& Old() {
    static Noted noted;
    return noted;
}

TEST(ZipSplice, ReadingFromACheckpointGivesTheTextFromThere) {
    Noted& old = Old();
    ASSERT_TRUE(old.index.usable());
    EXPECT_GT(old.index.checkpoints().size(), 4u);
    EXPECT_GT(old.index.boundaries().size(), 10u);
    UnzipArchive* u = unzOpen2(old.path.c_str(), nullptr);
    ASSERT_NE(nullptr, u);
    ASSERT_EQ(ZipOk, unzLocateFile(u, "part.xml", 1));
    ASSERT_EQ(ZipOk, unzOpenCurrentFile(u));
    // Forward, backward, onto a checkpoint, to the last bytes.
    const uint32_t size = uint32_t(old.text.size());
    const uint32_t at_checkpoint = old.index.boundaries()[old.index.checkpoints()[2].boundary].out;
    for (uint32_t offset : {size / 2, 1000u, at_checkpoint, size - 100, size / 3}) {
        uint32_t resumed = 0;
        ASSERT_EQ(ZipOk, unzSeekCurrentFile(u, &old.index, offset, &resumed));
        ASSERT_LE(resumed, offset);
        std::string got(offset - resumed + 64, '\0');
        const uint32_t want = std::min<uint32_t>(uint32_t(got.size()), size - resumed);
        uint32_t done = 0;
        for (int n; done < want &&
                    (n = unzReadCurrentFile(u, got.data() + done, want - done)) > 0;)
            done += uint32_t(n);
        ASSERT_EQ(want, done) << offset;
        EXPECT_EQ(old.text.substr(resumed, want), got.substr(0, want)) << offset;
    }
    unzClose(u);
}

// Over the last DeflateIndex::kEndSpan bytes of a stream whose size the reader knew, the
// checkpoints lie at most kEndSpacing (and the block in progress) apart: reading on to the end
// from the last checkpoint before a place there inflates little. Elsewhere they keep their
// spacing: the windows do not grow with the closer ones.
TEST(ZipSplice, CheckpointsComeCloserOverTheStreamsEnd) {
    Noted& old = Old();
    DeflateIndex index; // the spacing a package's parts are noted with
    ASSERT_EQ(old.text, ReadEntry(old.path, &index));
    ASSERT_TRUE(index.usable());
    const auto& b = index.boundaries();
    const auto& checkpoints = index.checkpoints();
    const uint32_t size = index.size();
    ASSERT_GT(size, 4 * DeflateIndex::kEndSpan);
    uint32_t longest_block = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i)
        longest_block = std::max(longest_block, b[i + 1].out - b[i].out);
    longest_block = std::max(longest_block, size - b.back().out);
    const uint32_t end_from = size - DeflateIndex::kEndSpan;
    // The first close checkpoint is the first boundary at or after end_from.
    for (const uint32_t offset : {end_from + longest_block, end_from + longest_block + 1000,
                                  size - DeflateIndex::kEndSpacing, size - 100, size - 1}) {
        const DeflateIndex::Checkpoint* c = index.CheckpointBefore(offset);
        ASSERT_NE(nullptr, c);
        EXPECT_LE(offset - b[c->boundary].out, DeflateIndex::kEndSpacing + longest_block) << offset;
    }
    size_t near_end = 0;
    for (size_t i = 1; i < checkpoints.size(); ++i) {
        const uint32_t out = b[checkpoints[i].boundary].out;
        const uint32_t gap = out - b[checkpoints[i - 1].boundary].out;
        EXPECT_GE(gap, out >= end_from ? DeflateIndex::kEndSpacing : DeflateIndex::kDefaultSpacing)
            << out;
        near_end += out >= end_from ? 1 : 0;
    }
    EXPECT_LE(near_end, size_t(DeflateIndex::kEndSpan / DeflateIndex::kEndSpacing) + 1);
}

struct SpliceCase {
    const char* name;
    // (offset as a share of the text in thousandths, bytes removed, text put in)
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> edits;
    size_t kept_runs; // runs of old blocks kept
    bool ends_kept;   // the old last block is kept
};

class ZipSpliceEdits : public ::testing::TestWithParam<SpliceCase> {};

using Edits = std::vector<std::tuple<uint32_t, uint32_t, std::string>>;

// Splices `edits` of the noted entry at `old_path` into a new entry at `path`; answers the new
// text and notes the new entry into `noted`. The plan's kept runs go to *kept.
std::string Splice(const std::string& old_path, const std::string& old_text,
                   const DeflateIndex& index, const Edits& edits, const std::string& path,
                   DeflateIndex* noted, DeflateSplicePlan* plan) {
    const std::string old_bytes = FileBytes(old_path);
    std::string text = old_text;
    DeflateSpliceSource s{};
    // Edits from the first on; between them the text is the old one's, moved.
    uint32_t old_at = 0, new_at = 0;
    for (const auto& [share, removed, put] : edits) {
        const uint32_t at = uint32_t(uint64_t(old_text.size()) * share / 1000);
        s.same.push_back(DeflateSame{new_at, old_at, at - old_at});
        text.replace(new_at + (at - old_at), removed, put);
        new_at += (at - old_at) + uint32_t(put.size());
        old_at = at + removed;
    }
    s.same.push_back(DeflateSame{new_at, old_at, uint32_t(old_text.size()) - old_at});
    s.index = &index;
    s.level = 1;
    s.new_size = uint32_t(text.size());
    s.old_compressed = ReaderOf(old_bytes, size_t(index.data_at()));
    s.new_text = ReaderOf(text, 0);
    EXPECT_TRUE(PlanDeflateSplice(s, 100, plan));
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    EXPECT_NE(nullptr, z);
    if (!z)
        return {};
    EXPECT_EQ(ZipOk,
              zipOpenNewFileInZip(z, "part.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1));
    EXPECT_EQ(ZipOk, zipTakeOverDeflate(z));
    uint32_t crc = 0, compressed = 0;
    EXPECT_EQ(kResultOk, WriteDeflateSplice(
                             s, *plan,
                             [&](const void* data, uint32_t count) -> ResultCode {
                                 return zipWriteInFileInZip(z, data, count) == ZipOk ? kResultOk
                                                                                     : kErrFailed;
                             },
                             &crc, &compressed));
    EXPECT_EQ(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()))),
              crc);
    EXPECT_EQ(ZipOk, zipSetDeflatedTotals(z, uint32_t(text.size()), crc, true));
    EXPECT_EQ(ZipOk, zipCloseFileInZip(z));
    EXPECT_EQ(ZipOk, zipClose(z, nullptr));
    // The reader checks the CRC and sizes the headers give.
    const std::string got = ReadEntry(path, noted);
    EXPECT_EQ(text.size(), got.size());
    EXPECT_TRUE(text == got) << "first difference at "
                             << std::mismatch(text.begin(), text.end(), got.begin()).first -
                                    text.begin();
    return text;
}

// Old blocks kept after a stretch deflated afresh (which ends at a byte's edge) move by the bit
// their first bit stood at: a plan keeping every other block of the unchanged text, then the
// others, moves blocks by every one of the eight offsets, and the entry must still inflate to
// the text.
TEST(ZipSplice, BlocksKeptAtEveryBitOffsetInflateToTheText) {
    // More blocks than Old() has, so that their starts fall on every bit of a byte.
    static Noted old(30000, "splice-offsets-old.zip");
    ASSERT_TRUE(old.index.usable());
    const auto& b = old.index.boundaries();
    DeflateSpliceSource s{};
    s.index = &old.index;
    s.level = 1;
    s.new_size = uint32_t(old.text.size());
    s.old_compressed = ReaderOf(old.bytes, size_t(old.index.data_at()));
    s.new_text = ReaderOf(old.text, 0);
    std::set<uint32_t> offsets;
    for (const size_t parity : {0, 1}) {
        SCOPED_TRACE(parity);
        DeflateSplicePlan plan{};
        uint32_t at = 0;
        for (size_t i = 1; i + 1 < b.size(); ++i) {
            if (i % 2 != parity || b[i].stored)
                continue;
            plan.steps.push_back(DeflateSpliceStep{false, 0, 0, at, b[i].out});
            plan.steps.push_back(DeflateSpliceStep{true, i, i + 1, 0, 0});
            offsets.insert(uint32_t(b[i].bit & 7));
            at = b[i + 1].out;
        }
        plan.steps.push_back(DeflateSpliceStep{false, 0, 0, at, s.new_size});
        const std::string path = TempPath("splice-offsets.zip");
        ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
        ASSERT_NE(nullptr, z);
        ASSERT_EQ(ZipOk, zipOpenNewFileInZip(z, "part.xml", nullptr, nullptr, 0, nullptr, 0,
                                             nullptr, 8, 1));
        ASSERT_EQ(ZipOk, zipTakeOverDeflate(z));
        uint32_t crc = 0, compressed = 0;
        ASSERT_EQ(kResultOk, WriteDeflateSplice(
                                 s, plan,
                                 [&](const void* data, uint32_t count) -> ResultCode {
                                     return zipWriteInFileInZip(z, data, count) == ZipOk
                                                ? kResultOk
                                                : kErrFailed;
                                 },
                                 &crc, &compressed));
        EXPECT_EQ(old.index.crc(), crc);
        ASSERT_EQ(ZipOk, zipSetDeflatedTotals(z, s.new_size, crc, true));
        ASSERT_EQ(ZipOk, zipCloseFileInZip(z));
        ASSERT_EQ(ZipOk, zipClose(z, nullptr));
        const std::string got = ReadEntry(path, nullptr);
        EXPECT_TRUE(old.text == got)
            << "first difference at "
            << std::mismatch(old.text.begin(), old.text.end(), got.begin()).first -
                   old.text.begin();
    }
    EXPECT_EQ(8u, offsets.size()) << "the blocks do not start at every bit offset";
}

// A kept run lands on the bit of a byte it started at (the fresh stretch before it is padded up
// to that bit with empty blocks), so its bytes go out as they stand: over edits at many places,
// with runs starting at every kind of bit, every kept run's bytes are found unmoved in the new
// entry, and every entry inflates to its text (Splice checks).
TEST(ZipSplice, KeptRunsAfterAnEditKeepTheirBytes) {
    Noted& old = Old();
    ASSERT_TRUE(old.index.usable());
    const auto& b = old.index.boundaries();
    uint64_t kept_bytes = 0, unmoved = 0;
    std::set<uint32_t> starts;
    for (uint32_t share = 40; share < 960; share += 37) {
        SCOPED_TRACE(share);
        DeflateSplicePlan plan{};
        const std::string path = TempPath("splice-unmoved.zip");
        Splice(old.path, old.text, old.index, {{share, 2, "5"}}, path, nullptr, &plan);
        const std::string written = FileBytes(path);
        for (size_t k = 1; k < plan.steps.size(); ++k) {
            const DeflateSpliceStep& step = plan.steps[k];
            if (!step.kept)
                continue;
            // The run's bytes but its first and last, which it shares with its neighbours.
            const uint64_t from = (b[step.from].bit >> 3) + 1;
            const uint64_t to =
                (step.to == b.size() ? uint64_t(old.index.compressed()) * 8 : b[step.to].bit) >> 3;
            if (to <= from + 64)
                continue;
            starts.insert(uint32_t(b[step.from].bit & 7));
            kept_bytes += to - from;
            const std::string inner =
                old.bytes.substr(size_t(old.index.data_at() + from), size_t(to - from));
            if (written.find(inner) != std::string::npos)
                unmoved += to - from;
        }
    }
    ASSERT_GT(kept_bytes, 0u);
    EXPECT_EQ(kept_bytes, unmoved);
    // Runs started at odd and even bits past a byte's edge: both kinds of padding were needed.
    EXPECT_TRUE(starts.count(1) + starts.count(3) + starts.count(5) + starts.count(7) > 0 &&
                starts.count(2) + starts.count(4) + starts.count(6) > 0);
}

TEST_P(ZipSpliceEdits, SplicedEntryInflatesToTheNewText) {
    Noted& old = Old();
    ASSERT_TRUE(old.index.usable());
    const SpliceCase& c = GetParam();
    DeflateIndex again{128u << 10};
    DeflateSplicePlan plan{};
    const std::string path = TempPath("splice-new.zip");
    const std::string text = Splice(old.path, old.text, old.index, c.edits, path, &again, &plan);
    size_t kept = 0;
    for (const DeflateSpliceStep& step : plan.steps)
        kept += step.kept ? 1 : 0;
    EXPECT_EQ(c.kept_runs, kept);
    EXPECT_EQ(c.ends_kept, plan.steps.back().kept);
    EXPECT_LT(plan.fresh, text.size() / 4);
    // The spliced stream is a stream like any other: noted and spliced again, at the edits'
    // places and between them.
    ASSERT_TRUE(again.usable());
    DeflateIndex third{128u << 10};
    DeflateSplicePlan plan2{};
    Splice(path, text, again, {{100, 1, "X"}, {520, 3, ""}, {990, 0, "<row/>"}},
           TempPath("splice-again.zip"), &third, &plan2);
    EXPECT_TRUE(third.usable());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipSpliceEdits,
    ::testing::Values(
        SpliceCase{"FirstRow", {{3, 4, "<row r=\"1\" spans=\"1:6\">"}}, 1, true},
        SpliceCase{"MiddleRowGrows", {{500, 2, "123456789"}}, 2, true},
        SpliceCase{"MiddleRowShrinks", {{501, 40, ""}}, 2, true},
        SpliceCase{"LastRow", {{999, 10, "<c><v>1</v></c>"}}, 1, false},
        SpliceCase{"TwoEditsFarApart", {{200, 3, "9"}, {800, 0, "<c><v>2</v></c>"}}, 3, true},
        SpliceCase{"HeadAndMiddle", {{1, 5, "B"}, {600, 1, "77"}}, 2, true},
        SpliceCase{"NothingChanged", {}, 1, true}),
    [](const ::testing::TestParamInfo<SpliceCase>& info) { return info.param.name; });

} // namespace
