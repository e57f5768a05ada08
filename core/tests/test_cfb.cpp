// Compound files: what we write reads back through our API and through python3-olefile
// (checked strictly); damaged files fail with a code; the directory tree stays a valid
// red-black tree; deleted contents leave no trace; and the compound-file stream window.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/safe-save.h"
#include "core/stream-ole.h"
#include "core/vfile.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_cfb {

namespace fs = std::filesystem;

namespace {

using namespace testsupport;
using Bytes = std::vector<char>;

Bytes Pattern(size_t size, unsigned seed) {
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return b;
}

/// Adds a stream from bytes through a source file, as the engines do from working files.
ResultCode AddStream(DHandleStruct* storage, const std::string& scratch, const std::string& name,
                     const Bytes& data) {
    WriteAll(scratch, data);
    VFile source;
    OSTX_TRY(source.Init(scratch.c_str()));
    OSTX_TRY(source.Open(VFile::kRead));
    ResultCode rc = OleCreateStream(storage, name.c_str(), &source);
    EXPECT_EQ(source.Close(), 0u);
    return rc;
}

ResultCode ReadStream(DHandleStruct* storage, const std::string& name, Bytes* out) {
    DHandleStruct* stream = nullptr;
    OSTX_TRY(OleOpenStreamByName(storage, name.c_str(), &stream));
    out->assign(OleGetStreamSize(stream), 0);
    unsigned long got = 0;
    ResultCode rc = OleReadStream(stream, out->size(), out->data(), &got);
    if (!rc && got != out->size())
        rc = kErrOleShortRead;
    EXPECT_EQ(OleCloseStream(&stream), 0u);
    return rc;
}

/// A compound file open for writing, closed at the end of the scope.
struct Doc {
    VFile file;
    DHandleStruct* root = nullptr;
    ResultCode Create(const std::string& path) {
        OSTX_TRY(file.Init(path.c_str()));
        OSTX_TRY(file.Create());
        OSTX_TRY(file.Open(VFile::kReadWrite));
        return OleCreateDocFile(&file, &root);
    }
    ResultCode Open(const std::string& path, unsigned long mode) {
        OSTX_TRY(file.Init(path.c_str()));
        return OleOpenDocFile(&file, mode, &root);
    }
    ResultCode Close() {
        ResultCode rc = root ? OleCloseStorage(root) : 0;
        root = nullptr;
        return rc;
    }
    ~Doc() { Close(); }
};

/// Runs python3-olefile over the file, strictly (structural defects raise), and compares
/// every stream with the expected contents. Returns "same" or what differs.
std::string OlefileCompare(const ScopedDir& dir, const std::string& path,
                           const std::map<std::string, Bytes>& want) {
    std::ofstream manifest(dir / "manifest");
    int i = 0;
    for (const auto& [name, bytes] : want) {
        const std::string file = dir / ("want" + std::to_string(i++));
        WriteAll(file, bytes);
        manifest << name << '\t' << file << '\n';
    }
    manifest.close();
    const std::string script =
        "import olefile, sys\n"
        "ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "want = {}\n"
        "for line in open(sys.argv[2], encoding='utf-8'):\n"
        "    name, f = line.rstrip('\\n').split('\\t')\n"
        "    want[name] = open(f, 'rb').read()\n"
        "got = {'/'.join(p): ole.openstream(p).read() for p in ole.listdir()}\n"
        "bad = sorted(n for n in set(want) | set(got) if want.get(n) != got.get(n))\n"
        "print('same' if not bad else 'differ: ' + repr(bad), end='')\n";
    std::ofstream(dir / "compare.py") << script;
    const std::string command = "/usr/bin/python3 " + (dir / "compare.py") + " " + path + " " +
                                (dir / "manifest") + " 2>&1";
    std::string out;
    if (!CommandOutput(command, &out))
        return "cannot run python3";
    return out;
}

std::map<std::string, Bytes> ReadAllViaApi(DHandleStruct* root) {
    std::map<std::string, Bytes> all;
    for (unsigned long i = 0;; ++i) {
        _oledir e;
        if (OleGetElement(root, i, &e) != 0)
            break;
        Bytes b;
        EXPECT_EQ(ReadStream(root, e.name, &b), 0u) << e.name;
        all[e.name] = b;
    }
    return all;
}

// --- Writing, then reading back ---------------------------------------------------------

TEST(CfbPeer, EmptyFileHasNoChildren) {
    ScopedDir dir;
    Doc doc;
    ASSERT_EQ(doc.Create(dir / "empty.cfb"), 0u);
    _oledir e;
    EXPECT_EQ(OleGetElement(doc.root, 0, &e), kErrOleNotFound);
    EXPECT_EQ(doc.Close(), 0u);
    EXPECT_EQ(fs::file_size(dir / "empty.cfb"), 1536u);
    VFile f;
    ASSERT_EQ(f.Init((dir / "empty.cfb").c_str()), 0u);
    ASSERT_EQ(f.Open(VFile::kRead), 0u);
    EXPECT_TRUE(OleIsDocFile(&f));
    EXPECT_EQ(OlefileCompare(dir, dir / "empty.cfb", {}), "same");
}

TEST(CfbPeer, StreamsOfEverySizeReadBack) {
    // Sizes around the mini-sector, sector and mini-stream boundaries.
    const size_t sizes[] = {0, 1, 63, 64, 65, 100, 511, 512, 4095, 4096, 4097, 5000, 70001};
    ScopedDir dir;
    std::map<std::string, Bytes> want;
    {
        Doc doc;
        ASSERT_EQ(doc.Create(dir / "sizes.cfb"), 0u);
        unsigned seed = 1;
        for (size_t size : sizes) {
            const std::string name = "S" + std::to_string(size);
            want[name] = Pattern(size, seed++);
            ASSERT_EQ(AddStream(doc.root, dir / "src", name, want[name]), 0u) << name;
        }
        ASSERT_EQ(doc.Close(), 0u);
    }
    Doc doc;
    ASSERT_EQ(doc.Open(dir / "sizes.cfb", kOleModeRead), 0u);
    EXPECT_EQ(ReadAllViaApi(doc.root), want);
    EXPECT_EQ(OlefileCompare(dir, dir / "sizes.cfb", want), "same");
}

TEST(Cfb, HundredByteStreamUsesTwoMiniSectors) {
    ScopedDir dir;
    Doc doc;
    ASSERT_EQ(doc.Create(dir / "mini.cfb"), 0u);
    const Bytes data = Pattern(100, 7);
    ASSERT_EQ(AddStream(doc.root, dir / "src", "Small", data), 0u);
    _oledir root;
    DHandleStruct* s = nullptr;
    ASSERT_EQ(OleOpenStreamByName(doc.root, "Small", &s), 0u);
    // The second mini sector of the chain holds bytes 64..99.
    ASSERT_EQ(OleSeekStream(s, kOleSeekSet, 64), 0u);
    char buf[10];
    unsigned long got = 0;
    ASSERT_EQ(OleReadStream(s, 10, buf, &got), 0u);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 64, 10));
    // A seek before the start fails and leaves the position.
    ASSERT_EQ(OleSeekStream(s, kOleSeekSet, 5), 0u);
    EXPECT_EQ(OleSeekStream(s, kOleSeekCurrent, -10), kErrOleBadSeek);
    EXPECT_EQ(OleTellStream(s), 5u);
    EXPECT_EQ(OleSeekStream(s, 3, 0), kErrOleBadSeek);
    // Positions are 32-bit: a start offset of 4 GB or more fails instead of wrapping.
    if constexpr (sizeof(long) > 4) {
        EXPECT_EQ(OleSeekStream(s, kOleSeekSet, long((int64_t(1) << 32) + 7)), kErrOleBadSeek);
        EXPECT_EQ(OleSeekStream(s, kOleSeekSet, -1), kErrOleBadSeek);
        EXPECT_EQ(OleTellStream(s), 5u);
        ASSERT_EQ(OleSeekStream(s, kOleSeekSet, long(0xFFFFFFFFu)), 0u);
        EXPECT_EQ(OleTellStream(s), 0xFFFFFFFFu);
    }
    EXPECT_EQ(OleCloseStream(&s), 0u);
    (void)root;
    ASSERT_EQ(doc.Close(), 0u);
    // The root's mini stream is two mini sectors long.
    const Bytes file = ReadAll<Bytes>(dir / "mini.cfb");
    ASSERT_GE(file.size(), 1536u);
    EXPECT_EQ(static_cast<uint32_t>(get_le32(file.data() + 1024 + 0x78)), 128u);
}

TEST(CfbPeer, NamesCompareAsTheDirectoryOrdersThem) {
    ScopedDir dir;
    Doc doc;
    ASSERT_EQ(doc.Create(dir / "names.cfb"), 0u);
    const Bytes data = Pattern(10, 1);
    ASSERT_EQ(AddStream(doc.root, dir / "src", "Data", data), 0u);
    EXPECT_EQ(AddStream(doc.root, dir / "src", "Data", data), kErrOleNameExists);
    // One comparison everywhere: a name differing only in case is the same entry.
    EXPECT_EQ(AddStream(doc.root, dir / "src", "DATA", data), kErrOleNameExists);
    _oledir e;
    ASSERT_EQ(OleFindStream(doc.root, "data", &e), 0u);
    EXPECT_STREQ(e.name, "Data");
    // Not valid as names.
    for (const char* bad : {"", "a/b", "a\\b", "a:b", "a!b", "0123456789012345678901234567890X"})
        EXPECT_EQ(AddStream(doc.root, dir / "src", bad, data), kErrBadArgument) << bad;
    // Non-ASCII names are kept as UTF-16 and matched case-insensitively.
    ASSERT_EQ(AddStream(doc.root, dir / "src", "\xC3\xA9t\xC3\xA9", data), 0u); // "été"
    ASSERT_EQ(OleFindStream(doc.root, "\xC3\x89T\xC3\x89", &e), 0u);            // "ÉTÉ"
    EXPECT_EQ(e.wideLength, 3u);
    EXPECT_EQ(e.wideName[0], 0xE9);
    ASSERT_EQ(doc.Close(), 0u);
    EXPECT_EQ(OlefileCompare(dir, dir / "names.cfb", {{"Data", data}, {"\xC3\xA9t\xC3\xA9", data}}),
              "same");
}

TEST(CfbPeer, DeleteFreesZeroesAndReuses) {
    ScopedDir dir;
    const std::string path = dir / "del.cfb";
    Bytes big(9000, 'Q');
    Bytes small(300, 'Z');
    {
        Doc doc;
        ASSERT_EQ(doc.Create(path), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "WordDocument", big), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "Small", small), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "Keep", Pattern(5000, 3)), 0u);
        ASSERT_EQ(doc.Close(), 0u);
    }
    const auto sizeBefore = fs::file_size(path);
    {
        Doc doc;
        ASSERT_EQ(doc.Open(path, kOleModeReadWrite), 0u);
        ASSERT_EQ(OleDeleteStream(doc.root, "worddocument"), 0u);
        ASSERT_EQ(OleDeleteStream(doc.root, "SMALL"), 0u);
        EXPECT_EQ(OleDeleteStream(doc.root, "Small"), kErrOleNotFound);
        ASSERT_EQ(doc.Close(), 0u);
    }
    // Nothing of the deleted contents survives in the file.
    const Bytes file = ReadAll<Bytes>(path);
    EXPECT_EQ(std::search_n(file.begin(), file.end(), 64, 'Q'), file.end());
    EXPECT_EQ(std::search_n(file.begin(), file.end(), 64, 'Z'), file.end());
    {
        Doc doc;
        ASSERT_EQ(doc.Open(path, kOleModeReadWrite), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "WordDocument", big), 0u);
        ASSERT_EQ(doc.Close(), 0u);
    }
    // The freed sectors were used again: the file did not grow.
    EXPECT_EQ(fs::file_size(path), sizeBefore);
    EXPECT_EQ(OlefileCompare(dir, path, {{"WordDocument", big}, {"Keep", Pattern(5000, 3)}}),
              "same");
}

TEST(CfbPeer, ShrinkAcrossTheMiniStreamCutoff) {
    ScopedDir dir;
    const std::string path = dir / "shrink.cfb";
    Doc doc;
    ASSERT_EQ(doc.Create(path), 0u);
    ASSERT_EQ(AddStream(doc.root, dir / "src", "1Table", Bytes(20000, 'L')), 0u);
    ASSERT_EQ(AddStream(doc.root, dir / "src", "Other", Pattern(700, 9)), 0u);
    // Replaced whole by a stream below 4,096 bytes, and back.
    ASSERT_EQ(OleDeleteStream(doc.root, "1Table"), 0u);
    const Bytes smaller = Pattern(4095, 4);
    ASSERT_EQ(AddStream(doc.root, dir / "src", "1Table", smaller), 0u);
    Bytes back;
    ASSERT_EQ(ReadStream(doc.root, "1Table", &back), 0u);
    EXPECT_EQ(back, smaller);
    ASSERT_EQ(doc.Close(), 0u);
    const Bytes file = ReadAll<Bytes>(path);
    EXPECT_EQ(std::search_n(file.begin(), file.end(), 64, 'L'), file.end());
    EXPECT_EQ(OlefileCompare(dir, path, {{"1Table", smaller}, {"Other", Pattern(700, 9)}}), "same");

    Doc again;
    ASSERT_EQ(again.Open(path, kOleModeReadWrite), 0u);
    ASSERT_EQ(OleDeleteStream(again.root, "1Table"), 0u);
    const Bytes larger = Pattern(4096, 5);
    ASSERT_EQ(AddStream(again.root, dir / "src", "1Table", larger), 0u);
    ASSERT_EQ(again.Close(), 0u);
    EXPECT_EQ(OlefileCompare(dir, path, {{"1Table", larger}, {"Other", Pattern(700, 9)}}), "same");
}

TEST(CfbPeer, FileGrownPastTheHeaderDifat) {
    // More than 109 FAT sectors (109 * 128 sectors of 512 bytes) needs DIFAT sectors.
    ScopedDir dir;
    const std::string path = dir / "difat.cfb";
    const Bytes huge = Pattern(109u * 128 * 512 + 300000, 11);
    const Bytes tail = Pattern(6000, 12);
    {
        Doc doc;
        ASSERT_EQ(doc.Create(path), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "Huge", huge), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "Tail", tail), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "Mini", Pattern(50, 13)), 0u);
        ASSERT_EQ(doc.Close(), 0u);
    }
    Bytes file = ReadAll<Bytes>(path);
    EXPECT_GE(static_cast<uint32_t>(get_le32(file.data() + 0x48)), 1u); // DIFAT sectors
    const std::map<std::string, Bytes> want{
        {"Huge", huge}, {"Tail", tail}, {"Mini", Pattern(50, 13)}};
    EXPECT_EQ(OlefileCompare(dir, path, want), "same");
    {
        Doc doc;
        ASSERT_EQ(doc.Open(path, kOleModeRead), 0u);
        EXPECT_EQ(ReadAllViaApi(doc.root), want);
    }
    // A DIFAT chain longer than the header's count is followed to its end.
    put_le32(0, file.data() + 0x48);
    WriteAll(dir / "difat0.cfb", file);
    Doc doc;
    ASSERT_EQ(doc.Open(dir / "difat0.cfb", kOleModeRead), 0u);
    Bytes back;
    ASSERT_EQ(ReadStream(doc.root, "Tail", &back), 0u);
    EXPECT_EQ(back, tail);
}

// A file that already holds mini streams, reopened read/write and grown: every kind of growth
// must leave the header's mini-FAT fields (and every other table) as the file really is.
struct GrowthCase {
    const char* what;
    std::vector<std::pair<std::string, size_t>> before; // written, then the file is closed
    std::vector<std::pair<std::string, size_t>> added;  // after reopening read/write
    std::vector<std::string> deleted;                   // after the additions
};

void PrintTo(const GrowthCase& c, std::ostream* os) {
    *os << c.what;
}

class CfbGrowthPeer : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(CfbGrowthPeer, ReopenedFileGrowsAndEveryStreamReadsBack) {
    const GrowthCase& c = GetParam();
    ScopedDir dir;
    const std::string path = dir / "grow.cfb";
    std::map<std::string, Bytes> want;
    unsigned seed = 40;
    {
        Doc doc;
        ASSERT_EQ(doc.Create(path), 0u);
        for (const auto& [name, size] : c.before) {
            want[name] = Pattern(size, seed++);
            ASSERT_EQ(AddStream(doc.root, dir / "src", name, want[name]), 0u) << name;
        }
        ASSERT_EQ(doc.Close(), 0u);
    }
    const Bytes before = ReadAll<Bytes>(path);
    {
        Doc doc;
        ASSERT_EQ(doc.Open(path, kOleModeReadWrite), 0u);
        for (const auto& [name, size] : c.added) {
            want[name] = Pattern(size, seed++);
            ASSERT_EQ(AddStream(doc.root, dir / "src", name, want[name]), 0u) << name;
        }
        for (const std::string& name : c.deleted) {
            ASSERT_EQ(OleDeleteStream(doc.root, name.c_str()), 0u) << name;
            want.erase(name);
        }
        ASSERT_EQ(doc.Close(), 0u);
    }
    const Bytes after = ReadAll<Bytes>(path);
    ASSERT_GT(after.size(), before.size()) << "the case must grow the file";
    EXPECT_EQ(OlefileCompare(dir, path, want), "same");
    Doc doc;
    ASSERT_EQ(doc.Open(path, kOleModeRead), 0u);
    EXPECT_EQ(ReadAllViaApi(doc.root), want);
}

const size_t kPastHeaderDifat = 109u * 128 * 512 + 70000;

INSTANTIATE_TEST_SUITE_P(
    Cfb, CfbGrowthPeer,
    ::testing::Values(
        // 128 sectors fill the first FAT sector.
        GrowthCase{"FatPastOneSector", {{"Info", 200}, {"Mini", 100}}, {{"Package", 70000}}, {}},
        // The FAT outgrows the header's 109 slots and needs a DIFAT sector.
        GrowthCase{"FatIntoDifat", {{"Info", 200}}, {{"Package", kPastHeaderDifat}}, {}},
        // More than 128 mini sectors: a second mini-FAT sector and a longer mini stream.
        GrowthCase{
            "MiniFat", {{"M1", 100}, {"M2", 3000}}, {{"M3", 4000}, {"M4", 4000}, {"M5", 2000}}, {}},
        // The directory's sector is full (root and three entries): a new one is chained, and
        // the stream behind it also takes the FAT past its first sector.
        GrowthCase{"Directory", {{"A", 100}, {"B", 300}, {"Fill", 60000}}, {{"C", 5000}}, {}},
        // Deleting a mini stream after growth frees through the mini FAT found at open.
        GrowthCase{
            "GrowThenDeleteMini", {{"Info", 200}, {"Mini", 100}}, {{"Package", 70000}}, {"Mini"}}),
    [](const ::testing::TestParamInfo<GrowthCase>& info) { return info.param.what; });

// --- Failing at every call of a save ----------------------------------------------------

/// Adds a stream from a source file prepared beforehand (so that only the save's own calls
/// are counted and failed).
ResultCode AddFromFile(DHandleStruct* storage, const std::string& source, const char* name) {
    VFile file;
    OSTX_TRY(file.Init(source.c_str()));
    OSTX_TRY(file.Open(VFile::kRead));
    ResultCode rc = OleCreateStream(storage, name, &file);
    ResultCode closed = file.Close();
    return rc ? rc : closed;
}

/// Edits the compound file at `path` as the callers save one: on a copy made by SafeSave,
/// which replaces the original only once the edit has gone through whole.
ResultCode EditSafely(const std::string& path, SafeSave::BeginMode mode,
                      const std::function<ResultCode(DHandleStruct*)>& edit) {
    SafeSave save;
    OSTX_TRY(save.Begin(path.c_str(), mode));
    DHandleStruct* root = nullptr;
    OSTX_TRY(mode == SafeSave::kEmpty ? OleCreateDocFile(save.File(), &root)
                                      : OleOpenDocFile(save.File(), kOleModeReadWrite, &root));
    ResultCode rc = edit(root);
    ResultCode closed = OleCloseStorage(root);
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    // Closing the storage closed the file; the commit syncs it open.
    OSTX_TRY(save.File()->Open(VFile::kReadWrite));
    return save.Commit();
}

class CfbSaveFailuresPeer : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, size] : std::map<std::string, size_t>{
                 {"Info", 200}, {"Mini", 100}, {"Fill", 55000}, {"Package", 12000}, {"Mini2", 300}})
            want[name] = Pattern(size, name[0] + unsigned(size));
        for (const auto& [name, bytes] : want)
            WriteAll(sources / name, bytes);
        // The original: mini streams and a FAT one sector from full.
        Doc doc;
        ASSERT_EQ(doc.Create(path), 0u);
        for (const char* name : {"Info", "Mini", "Fill"})
            ASSERT_EQ(AddFromFile(doc.root, sources / name, name), 0u);
        ASSERT_EQ(doc.Close(), 0u);
    }
    std::string Source(const char* name) const { return sources / name; }
    ScopedDir dir;
    ScopedDir sources;
    ScopedDir check;
    const std::string path = dir / "doc.cfb";
    std::map<std::string, Bytes> want;
};

TEST_F(CfbSaveFailuresPeer, EditingAnExistingFileNeverLosesIt) {
    const std::map<std::string, Bytes> after{{"Info", want["Info"]},
                                             {"Fill", want["Fill"]},
                                             {"Package", want["Package"]},
                                             {"Mini2", want["Mini2"]}};
    const int points = ExpectFailuresLeaveFileIntact(
        path,
        [&] {
            return EditSafely(path, SafeSave::kCopyOld, [&](DHandleStruct* root) -> ResultCode {
                // Grows the FAT past its first sector with the mini FAT not yet loaded, then
                // deletes and adds through the mini FAT.
                OSTX_TRY(AddFromFile(root, Source("Package"), "Package"));
                OSTX_TRY(OleDeleteStream(root, "Mini"));
                return AddFromFile(root, Source("Mini2"), "Mini2");
            });
        },
        {}, [&] { EXPECT_EQ(OlefileCompare(check, path, after), "same"); });
    EXPECT_GT(points, 20);
}

TEST_F(CfbSaveFailuresPeer, CreatingAFileNeverLosesTheOldOne) {
    const std::map<std::string, Bytes> after{
        {"Info", want["Info"]}, {"Package", want["Package"]}, {"Fill", want["Fill"]}};
    const int points = ExpectFailuresLeaveFileIntact(
        path,
        [&] {
            return EditSafely(path, SafeSave::kEmpty, [&](DHandleStruct* root) -> ResultCode {
                for (const char* name : {"Info", "Package", "Fill"})
                    OSTX_TRY(AddFromFile(root, Source(name), name));
                return 0;
            });
        },
        {}, [&] { EXPECT_EQ(OlefileCompare(check, path, after), "same"); });
    EXPECT_GT(points, 20);
}

// --- The directory tree ------------------------------------------------------------------

int CompareAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        int x = std::toupper(static_cast<unsigned char>(a[i]));
        int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

/// Checks the storage's tree: search order, no red node with a red child, the same number of
/// black nodes on every path. Returns the names in order.
std::vector<std::string> CheckTree(DHandleStruct* storage) {
    std::map<uint32_t, _oledir> byIndex;
    uint32_t top = kOleNoStream;
    for (unsigned long i = 0;; ++i) {
        _oledir e;
        if (OleGetElement(storage, i, &e) != 0)
            break;
        if (i == 0)
            top = e.index;
        byIndex[e.index] = e;
    }
    std::vector<std::string> order;
    std::function<int(uint32_t, bool)> walk = [&](uint32_t i, bool parentRed) -> int {
        if (i == kOleNoStream)
            return 1;
        const _oledir& e = byIndex.at(i);
        const bool red = e.colour == 0;
        EXPECT_FALSE(red && parentRed) << e.name;
        const int left = walk(e.left, red);
        order.push_back(e.name);
        const int right = walk(e.right, red);
        EXPECT_EQ(left, right) << "black heights differ below " << e.name;
        return left + (red ? 0 : 1);
    };
    if (top != kOleNoStream) {
        EXPECT_EQ(byIndex.at(top).colour, 1) << "the top is black";
        walk(top, false);
    }
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(CompareAscii(order[i - 1], order[i]), 0) << order[i - 1] << " " << order[i];
    return order;
}

TEST(CfbPeer, DirectoryTreeStaysAValidRedBlackTree) {
    ScopedDir dir;
    Doc doc;
    ASSERT_EQ(doc.Create(dir / "tree.cfb"), 0u);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back(std::string(1 + (i * 7) % 5, static_cast<char>('a' + (i * 11) % 26)) +
                        std::to_string(i));
    const Bytes data = Pattern(5, 1);
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(AddStream(doc.root, dir / "src", names[i], data), 0u);
        EXPECT_EQ(CheckTree(doc.root).size(), i + 1);
    }
    for (size_t i = 0; i < names.size(); i += 3) {
        ASSERT_EQ(OleDeleteStream(doc.root, names[i].c_str()), 0u);
        CheckTree(doc.root);
    }
    std::map<std::string, Bytes> want;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i % 3 != 0)
            want[names[i]] = data;
    }
    ASSERT_EQ(doc.Close(), 0u);
    EXPECT_EQ(OlefileCompare(dir, dir / "tree.cfb", want), "same");
}

// --- Reading ----------------------------------------------------------------------------

struct CountingIo : VFileIo {
    int reads = 0;
    size_t Read(void* buffer, size_t count, FILE* f) override {
        ++reads;
        return VFileIo::Read(buffer, count, f);
    }
};

TEST(Cfb, FragmentedStreamIsReadOneRunAtATime) {
    ScopedDir dir;
    const std::string path = dir / "frag.cfb";
    const Bytes data = Pattern(5000, 21);
    {
        Doc doc;
        ASSERT_EQ(doc.Create(path), 0u);
        // A, B and C take sectors 2-9, 10-17 and 18-25; with B gone, a 10-sector stream
        // takes 10-17, then 26-27: two runs.
        ASSERT_EQ(AddStream(doc.root, dir / "src", "A", Bytes(4096, 'a')), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "B", Bytes(4096, 'b')), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "C", Bytes(4096, 'c')), 0u);
        ASSERT_EQ(OleDeleteStream(doc.root, "B"), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "D", data), 0u);
        ASSERT_EQ(doc.Close(), 0u);
    }
    Doc doc;
    ASSERT_EQ(doc.Open(path, kOleModeRead), 0u);
    DHandleStruct* s = nullptr;
    ASSERT_EQ(OleOpenStreamByName(doc.root, "D", &s), 0u);
    _oledir e;
    ASSERT_EQ(OleFindStream(doc.root, "D", &e), 0u);
    EXPECT_EQ(e.firstSector, 10u);
    Bytes back(5000);
    unsigned long got = 0;
    CountingIo io;
    VFile::SetIo(&io);
    ResultCode rc = OleReadStream(s, 5000, back.data(), &got);
    VFile::SetIo(nullptr);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(io.reads, 2);
    EXPECT_EQ(back, data);
    // 100 bytes asked 10 before the end: 10 delivered; then nothing, zero-filled.
    ASSERT_EQ(OleSeekStream(s, kOleSeekSet, 4990), 0u);
    char buf[100];
    ASSERT_EQ(OleReadStream(s, 100, buf, &got), 0u);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 4990, 10));
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(OleReadStream(s, 100, buf, &got), 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(std::count(buf, buf + 100, 0), 100);
    EXPECT_EQ(OleCloseStream(&s), 0u);
}

TEST(Cfb, SeeksAnywhereInAFragmentedStreamReadTheRightBytes) {
    // Streams A and C hold runs between the holes that B and D leave: E then spans several
    // runs, and reads after seeks in any direction must follow its chain.
    ScopedDir dir;
    const std::string path = dir / "seeks.cfb";
    const Bytes data = Pattern(300000, 31);
    Doc doc;
    ASSERT_EQ(doc.Create(path), 0u);
    for (const char* name : {"A", "B", "C", "D", "F"})
        ASSERT_EQ(AddStream(doc.root, dir / "src", name, Pattern(20000, name[0])), 0u);
    ASSERT_EQ(OleDeleteStream(doc.root, "B"), 0u);
    ASSERT_EQ(OleDeleteStream(doc.root, "D"), 0u);
    ASSERT_EQ(AddStream(doc.root, dir / "src", "E", data), 0u);
    for (const char* name : {"E", "Mini"}) {
        const Bytes& want = name[0] == 'E' ? data : Pattern(3000, 5);
        if (name[0] == 'M') {
            ASSERT_EQ(AddStream(doc.root, dir / "src", name, want), 0u);
        }
        DHandleStruct* s = nullptr;
        ASSERT_EQ(OleOpenStreamByName(doc.root, name, &s), 0u);
        uint32_t x = 99;
        for (int i = 0; i < 300; ++i) {
            x = x * 1103515245u + 12345u;
            const uint32_t at = (x >> 8) % (want.size() + 20);
            const uint32_t len = (x >> 3) % 3000;
            ASSERT_EQ(OleSeekStream(s, kOleSeekSet, long(at)), 0u);
            Bytes got(len);
            unsigned long n = 0;
            ASSERT_EQ(OleReadStream(s, len, got.data(), &n), 0u) << name << " at " << at;
            const size_t expected = at < want.size() ? std::min<size_t>(len, want.size() - at) : 0;
            ASSERT_EQ(n, expected) << name << " at " << at;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, want.begin() + at))
                << name << " at " << at;
        }
        EXPECT_EQ(OleCloseStream(&s), 0u);
    }
}

TEST(Cfb, ModesAndEntryKinds) {
    ScopedDir dir;
    const std::string path = dir / "modes.cfb";
    {
        Doc doc;
        ASSERT_EQ(doc.Create(path), 0u);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "S", Bytes(10, 's')), 0u);
        ASSERT_EQ(doc.Close(), 0u);
    }
    Doc doc;
    ASSERT_EQ(doc.Open(path, kOleModeRead), 0u);
    DHandleStruct* s = nullptr;
    EXPECT_EQ(OleOpenStream(doc.root, kOleModeReadWrite, "S", &s), kErrOleBadMode);
    EXPECT_EQ(OleOpenStream(doc.root, 7, "S", &s), kErrOleBadMode);
    EXPECT_EQ(OleOpenStreamByName(doc.root, "Missing", &s), kErrOleNotFound);
    EXPECT_EQ(AddStream(doc.root, dir / "src", "T", Bytes(1, 't')), kErrOleBadMode);
    EXPECT_EQ(OleDeleteStream(doc.root, "S"), kErrOleBadMode);
    // A storage cannot be closed under an open stream.
    ASSERT_EQ(OleOpenStreamByName(doc.root, "S", &s), 0u);
    EXPECT_EQ(OleCloseStorage(doc.root), kErrOleUnsupported);
    EXPECT_EQ(OleCloseStream(&s), 0u);
    EXPECT_EQ(s, nullptr);
}

TEST(Cfb, NotACompoundFileIsRefusedAndClosed) {
    ScopedDir dir;
    WriteAll(dir / "text.doc", Bytes(2048, 'x'));
    VFile f;
    ASSERT_EQ(f.Init((dir / "text.doc").c_str()), 0u);
    DHandleStruct* root = nullptr;
    EXPECT_EQ(OleOpenDocFile(&f, kOleModeRead, &root), kErrOleNotCompoundFile);
    EXPECT_EQ(root, nullptr);
    bool open = true;
    EXPECT_EQ(f.IsOpen(&open), 0u);
    EXPECT_FALSE(open);
}

/// A small valid file to damage: streams "Big" (sectors 3..), "Mini" in the mini stream.
Bytes SmallFile(const ScopedDir& dir) {
    Doc doc;
    EXPECT_EQ(doc.Create(dir / "base.cfb"), 0u);
    EXPECT_EQ(AddStream(doc.root, dir / "src", "Big", Pattern(6000, 1)), 0u);
    EXPECT_EQ(AddStream(doc.root, dir / "src", "Mini", Pattern(200, 2)), 0u);
    EXPECT_EQ(doc.Close(), 0u);
    return ReadAll<Bytes>(dir / "base.cfb");
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    ResultCode open;   // from OleOpenDocFile
    ResultCode stream; // from opening and reading "Big" and "Mini" (0: not checked)
};

void PutAt(Bytes& b, size_t at, uint32_t v) {
    put_le32(static_cast<int>(v), b.data() + at);
}
uint32_t GetAt(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(get_le32(b.data() + at));
}
size_t FatEntry(uint32_t s) {
    return 512 + 4 * s;
} // the single FAT sector is sector 0

class CfbDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(CfbDamage, FailsWithACode) {
    ScopedDir dir;
    Bytes file = SmallFile(dir);
    GetParam().apply(file);
    WriteAll(dir / "bad.cfb", file);
    Doc doc;
    ASSERT_EQ(doc.Open(dir / "bad.cfb", kOleModeRead), GetParam().open);
    if (GetParam().open)
        return;
    // Listing always ends; reading either fails with the code or delivers the bytes.
    for (unsigned long i = 0; i < 1000; ++i) {
        _oledir e;
        if (OleGetElement(doc.root, i, &e) != 0)
            break;
        ASSERT_LT(i, 10u);
    }
    if (GetParam().stream) {
        Bytes big, mini;
        ResultCode a = ReadStream(doc.root, "Big", &big);
        ResultCode b = ReadStream(doc.root, "Mini", &mini);
        EXPECT_EQ(a ? a : b, GetParam().stream);
    }
}

const Damage kDamages[] = {
    {"signature", [](Bytes& b) { b[0] = 0; }, kErrOleNotCompoundFile, 0},
    {"version 4",
     [](Bytes& b) {
         b[0x1A] = 4;
         b[0x1E] = 12;
     },
     kErrOleUnsupported, 0},
    {"odd sector size", [](Bytes& b) { b[0x1E] = 10; }, kErrOleNotCompoundFile, 0},
    {"truncated header", [](Bytes& b) { b.resize(300); }, kErrOleNotCompoundFile, 0},
    {"FAT sector out of range", [](Bytes& b) { PutAt(b, 0x4C, 5000); }, kErrOleNotCompoundFile, 0},
    {"directory chain loops", [](Bytes& b) { PutAt(b, FatEntry(1), 1); }, kErrOleNotCompoundFile,
     0},
    {"directory chain meets a free sector", [](Bytes& b) { PutAt(b, FatEntry(1), kOleFreeSector); },
     kErrOleNotCompoundFile, 0},
    {"DIFAT chain out of range",
     [](Bytes& b) {
         for (int i = 1; i < 109; ++i)
             PutAt(b, 0x4C + 4 * i, 0);
         PutAt(b, 0x2C, 200);
         PutAt(b, 0x44, 99999);
         PutAt(b, 0x48, 1);
     },
     kErrOleNotCompoundFile, 0},
    {"stream chain loops",
     [](Bytes& b) {
         const uint32_t big = GetAt(b, 1024 + 128 + 0x74);
         PutAt(b, FatEntry(big + 1), big);
     },
     0, 0},
    {"stream chain ends early",
     [](Bytes& b) { PutAt(b, FatEntry(GetAt(b, 1024 + 128 + 0x74)), kOleEndOfChain); }, 0,
     kErrOleChainTooShort},
    {"stream size beyond the file", [](Bytes& b) { PutAt(b, 1024 + 128 + 0x78, 0x7FFFFFFF); }, 0,
     kErrOleNotCompoundFile},
    {"sibling points at itself",
     [](Bytes& b) {
         const uint32_t top = GetAt(b, 1024 + 0x4C);
         PutAt(b, 1024 + 128 * top + 0x44, top);
         PutAt(b, 1024 + 128 * top + 0x48, 0);
     },
     0, 0},
    {"mini chain leaves the mini stream", [](Bytes& b) { PutAt(b, 1024 + 0x78, 64); }, 0,
     kErrOleNotCompoundFile},
    {"file cut in the stream", [](Bytes& b) { b.resize(b.size() - 2000); }, 0, kErrOleShortRead},
};

INSTANTIATE_TEST_SUITE_P(Cases, CfbDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             std::string n = info.param.what;
                             std::replace_if(
                                 n.begin(), n.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return n;
                         });

TEST(Cfb, StorageLoopingBackToItsParentEnds) {
    // Root -> storage A -> storage B, whose child is A again.
    ScopedDir dir;
    Bytes file = SmallFile(dir);
    const size_t a = 1024 + 128, b = 1024 + 256;
    PutAt(file, 1024 + 0x4C, 1);
    for (size_t e : {a, b}) {
        file[e + 0x42] = kOleTypeStorage;
        PutAt(file, e + 0x44, kOleNoStream);
        PutAt(file, e + 0x48, kOleNoStream);
    }
    PutAt(file, a + 0x4C, 2);
    PutAt(file, b + 0x4C, 1);
    WriteAll(dir / "loop.cfb", file);
    Doc doc;
    ASSERT_EQ(doc.Open(dir / "loop.cfb", kOleModeRead), 0u);
    std::vector<DHandleStruct*> path{doc.root};
    for (int depth = 0; depth < 5; ++depth) {
        _oledir e;
        if (OleGetElement(path.back(), 0, &e) != 0)
            break;
        DHandleStruct* child = nullptr;
        ASSERT_EQ(OleOpenStorage(path.back(), &e, &child), 0u);
        path.push_back(child);
    }
    EXPECT_EQ(path.size(), 3u); // A, then B, whose only child is its ancestor A
    for (size_t i = path.size() - 1; i > 0; --i)
        EXPECT_EQ(OleCloseStorage(path[i]), 0u);
}

TEST(Cfb, FlattenCopiesTheStream) {
    ScopedDir dir;
    Doc doc;
    ASSERT_EQ(doc.Create(dir / "flat.cfb"), 0u);
    const Bytes data = Pattern(10000, 5);
    ASSERT_EQ(AddStream(doc.root, dir / "src", "WordDocument", data), 0u);
    VFile target;
    ASSERT_EQ(target.Init((dir / "out").c_str()), 0u);
    ASSERT_EQ(target.Create(), 0u);
    ASSERT_EQ(target.Open(VFile::kReadWrite), 0u);
    char buffer[777];
    ASSERT_EQ(OleFlattenStream(doc.root, &target, "WordDocument", buffer, sizeof buffer), 0u);
    EXPECT_EQ(target.Close(), 0u);
    EXPECT_EQ(ReadAll<Bytes>(dir / "out"), data);
}

// --- A document rebuilt stream by stream --------------------------------------------------

/// Copies every stream of the root of `from` into a new compound file.
void Rebuild(const ScopedDir& dir, const std::string& from, const std::string& to) {
    Doc src;
    ASSERT_EQ(src.Open(from, kOleModeRead), 0u);
    Doc dst;
    ASSERT_EQ(dst.Create(to), 0u);
    for (unsigned long i = 0;; ++i) {
        _oledir e;
        if (OleGetElement(src.root, i, &e) != 0)
            break;
        if (e.type != kOleTypeStream)
            continue;
        Bytes b;
        ASSERT_EQ(ReadStream(src.root, e.name, &b), 0u);
        ASSERT_EQ(AddStream(dst.root, dir / "src", e.name, b), 0u) << e.name;
    }
    ASSERT_EQ(dst.Close(), 0u);
}

TEST(CfbCorpusPeer, RebuiltDocumentConvertsToTheSameText) {
    ScopedDir dir;
    const std::string original =
        std::string(OSTX_CORPUS_DIR) + "/crypto/outputs/rc4cryptoapi_password_plain.doc";
    ASSERT_TRUE(fs::exists(original));
    fs::copy_file(original, dir / "a.doc");
    Rebuild(dir, dir / "a.doc", dir / "b.doc");
    EXPECT_EQ(OlefileCompare(dir, dir / "b.doc",
                             [&] {
                                 Doc d;
                                 EXPECT_EQ(d.Open(dir / "a.doc", kOleModeRead), 0u);
                                 return ReadAllViaApi(d.root);
                             }()),
              "same");
    fs::create_directories(dir / "txt");
    const RunResult run =
        SofficeConvert(dir.str(), "txt:Text", dir / "txt", {dir / "a.doc", dir / "b.doc"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Bytes a = ReadAll<Bytes>(dir / "txt/a.txt");
    const Bytes b = ReadAll<Bytes>(dir / "txt/b.txt");
    EXPECT_FALSE(a.empty()) << "soffice (libreoffice-writer-nogui) is needed";
    EXPECT_EQ(a, b);
}

// --- DOleStreamStream --------------------------------------------------------------------

class OleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(doc.Create(dir / "win.cfb"), 0u);
        data = Pattern(300, 17);
        ASSERT_EQ(AddStream(doc.root, dir / "src", "S", data), 0u);
        ASSERT_EQ(OleOpenStreamByName(doc.root, "S", &handle), 0u);
    }
    void TearDown() override { EXPECT_EQ(OleCloseStream(&handle), 0u); }
    ScopedDir dir;
    Doc doc;
    Bytes data;
    DHandleStruct* handle = nullptr;
};

TEST_F(OleWindow, WholeStream) {
    DOleStreamStream s;
    ASSERT_EQ(s.Init(handle, 0, 0xFFFFFFFF), 0u);
    unsigned size = 0;
    ASSERT_EQ(s.GetSize(&size), 0u);
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(s.Seek(300, IZuvStream::kFromStart), kErrOleBadSeek);
    ASSERT_EQ(s.Seek(0, IZuvStream::kFromEnd), 0u);
    EXPECT_EQ(OleTellStream(handle), 300u);
    EXPECT_EQ(s.Seek(301, IZuvStream::kFromEnd), kErrOleBadSeek);
    EXPECT_EQ(OleTellStream(handle), 300u);
    EXPECT_EQ(s.Seek(5, static_cast<IZuvStream::SeekMode>(9)), 0u);
    EXPECT_EQ(s.Write(1, "x", nullptr), kErrNotImplemented);
    EXPECT_EQ(s.SetSize(1), kErrNotImplemented);
    EXPECT_EQ(s.Copy(nullptr), kErrNotImplemented);
}

TEST_F(OleWindow, PartOfTheStream) {
    DOleStreamStream s;
    ASSERT_EQ(s.Init(handle, 100, 200), 0u);
    unsigned v = 0;
    ASSERT_EQ(s.Tell(&v), 0u);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(s.Seek(90, IZuvStream::kFromStart), 0u);
    // A read stops at the window's end.
    char buf[50];
    unsigned got = 0;
    ASSERT_EQ(s.Read(50, buf, &got), 0u);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 190, 10));
    ASSERT_EQ(s.Tell(&v), 0u);
    EXPECT_EQ(v, 100u);
    // Relative moves stay inside [start, end).
    ASSERT_EQ(s.Seek(50, IZuvStream::kFromStart), 0u);
    EXPECT_EQ(s.Seek(static_cast<unsigned>(-51), IZuvStream::kFromCurrent), kErrOleBadSeek);
    EXPECT_EQ(s.Seek(50, IZuvStream::kFromCurrent), kErrOleBadSeek);
    ASSERT_EQ(s.Seek(static_cast<unsigned>(-50), IZuvStream::kFromCurrent), 0u);
    EXPECT_EQ(OleTellStream(handle), 100u);
    // A handle moved outside the window by someone else is brought back to its edge.
    ASSERT_EQ(OleSeekStream(handle, kOleSeekSet, 20), 0u);
    ASSERT_EQ(s.Tell(&v), 0u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(OleTellStream(handle), 100u);
    ASSERT_EQ(OleSeekStream(handle, kOleSeekSet, 250), 0u);
    ASSERT_EQ(s.Tell(&v), 0u);
    EXPECT_EQ(v, 100u);
    EXPECT_EQ(OleTellStream(handle), 200u);
}

TEST(OleWindowEmpty, WholeOfAnEmptyStreamOpensAndSeeks) {
    // Real documents often carry an empty Data stream: its window opens with 0 bytes.
    ScopedDir dir;
    Doc doc;
    ASSERT_EQ(doc.Create(dir / "empty.cfb"), 0u);
    ASSERT_EQ(AddStream(doc.root, dir / "src", "Data", Bytes()), 0u);
    DHandleStruct* handle = nullptr;
    ASSERT_EQ(OleOpenStreamByName(doc.root, "Data", &handle), 0u);
    {
        DOleStreamStream s;
        ASSERT_EQ(s.Init(handle, 0, 0xFFFFFFFF), 0u);
        unsigned v = 1;
        ASSERT_EQ(s.GetSize(&v), 0u);
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(s.Seek(0, IZuvStream::kFromEnd), 0u);
        EXPECT_EQ(s.Seek(0, IZuvStream::kFromStart), 0u);
        ASSERT_EQ(s.Tell(&v), 0u);
        EXPECT_EQ(v, 0u);
        char buf[4] = {'x', 'x', 'x', 'x'};
        unsigned got = 7;
        EXPECT_EQ(s.Read(4, buf, &got), 0u);
        EXPECT_EQ(got, 0u);
        // Nothing lies past the end, in any mode.
        EXPECT_EQ(s.Seek(1, IZuvStream::kFromStart), kErrOleBadSeek);
        EXPECT_EQ(s.Seek(1, IZuvStream::kFromCurrent), kErrOleBadSeek);
        EXPECT_EQ(s.Seek(1, IZuvStream::kFromEnd), kErrOleBadSeek);
        // A window that is empty by its bounds, not by the stream, stays refused.
        DOleStreamStream bounded;
        EXPECT_EQ(bounded.Init(handle, 0, 0), kErrOleBadSeek);
    }
    EXPECT_EQ(OleCloseStream(&handle), 0u);
}

TEST_F(OleWindow, EmptyWindowAndNoStream) {
    DOleStreamStream s;
    EXPECT_EQ(s.Init(handle, 200, 200), kErrOleBadSeek);
    DOleStreamStream none;
    unsigned v = 0;
    EXPECT_EQ(none.Tell(&v), kErrBadArgument);
    EXPECT_EQ(none.Init(nullptr, 0, 1), kErrBadArgument);
    auto* heap = new DOleStreamStream;
    EXPECT_EQ(heap->AddRefStream(), 0);
    EXPECT_EQ(heap->ReleaseStream(), 0);
    EXPECT_EQ(heap->ReleaseStream(), 0); // deleted here; ASan reports a leak otherwise
}

} // namespace

} // namespace test_cfb
