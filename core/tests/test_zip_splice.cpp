// The block index noted while an entry is inflated, reading from its checkpoints, and the
// splice that keeps the old deflate blocks around a changed stretch of text.
#include "core/zip-splice.h"
#include "core/zip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>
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

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Noted {
    std::string path = TempPath("splice-old.zip");
    std::string text = MakeText(10000);
    DeflateIndex index{128u << 10};
    std::string bytes;
    Noted() {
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
    auto from = [](const std::string& bytes, size_t base) {
        return [&bytes, base](uint32_t offset, void* buffer, uint32_t count) {
            if (base + offset + count > bytes.size())
                return false;
            std::memcpy(buffer, bytes.data() + base + offset, count);
            return true;
        };
    };
    s.old_compressed = from(old_bytes, size_t(index.data_at()));
    s.new_text = from(text, 0);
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
