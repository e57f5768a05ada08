// ZIP packages: reading, writing and in-place editing. Archives are written by the library
// itself or put together byte by byte here (for the odd and damaged ones), then checked with
// our reader, with an independent parse of the records, and with Info-ZIP's unzip.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/result-names.h"
#include "core/safe-save.h"
#include "core/vfile.h"
#include "core/zip-imp.h"
#include "core/zip-package.h"
#include "core/zip.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_zip {

namespace fs = std::filesystem;

namespace {

using namespace testsupport;
using Bytes = std::string;

// ---------------------------------------------------------------------------------------------
// Helpers

uint32_t Le16(const Bytes& b, size_t at) {
    return get_ule16(b.data() + at);
}
uint32_t Le32(const Bytes& b, size_t at) {
    return get_ule32(b.data() + at);
}
void Put16(Bytes& b, uint32_t v) {
    b.resize(b.size() + 2);
    put_le16(uint16_t(v), b.data() + b.size() - 2);
}
void Put32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    put_le32(v, b.data() + b.size() - 4);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
    put_le32(v, b.data() + at);
}

Bytes Pattern(size_t n, uint32_t seed = 7) {
    Bytes s(n, 0);
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return s;
}

Bytes Text(size_t n) {
    Bytes s;
    while (s.size() < n)
        s += "<w:p><w:r><w:t>The quick brown fox</w:t></w:r></w:p>\n";
    s.resize(n);
    return s;
}

Bytes RawDeflate(const Bytes& data) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zs, data.size()) + 16, 0);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

uint32_t Crc(const Bytes& d) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size())));
}

/// Builds archives record by record, so that tests can make them as odd as they need.
struct RawZip {
    struct Entry {
        Bytes name, data;
        int method = 8;
        bool descriptor = false;
        uint32_t declaredSize = 0xFFFFFFFF; // when set, overrides the uncompressed size
        uint32_t crc = 0;
        bool crcSet = false;
    };
    Bytes prefix, comment;
    std::vector<Entry> entries;
    bool zip64Locator = false;

    RawZip& Add(const Bytes& name, const Bytes& data, int method = 8) {
        Entry e;
        e.name = name;
        e.data = data;
        e.method = method;
        entries.push_back(e);
        return *this;
    }

    Bytes Build() const {
        Bytes out = prefix, dir;
        for (const Entry& e : entries) {
            Bytes packed = e.method == 8 ? RawDeflate(e.data) : e.data;
            uint32_t crc = e.crcSet ? e.crc : Crc(e.data);
            uint32_t usize =
                e.declaredSize != 0xFFFFFFFF ? e.declaredSize : uint32_t(e.data.size());
            uint32_t local = uint32_t(out.size() - prefix.size());
            uint32_t flag = e.descriptor ? 8 : 0;
            Put32(out, 0x04034B50);
            Put16(out, 20);
            Put16(out, flag);
            Put16(out, uint32_t(e.method));
            Put32(out, 0x3C654E21);
            Put32(out, e.descriptor ? 0 : crc);
            Put32(out, e.descriptor ? 0 : uint32_t(packed.size()));
            Put32(out, e.descriptor ? 0 : usize);
            Put16(out, uint32_t(e.name.size()));
            Put16(out, 0);
            out += e.name;
            out += packed;
            if (e.descriptor) {
                Put32(out, 0x08074B50);
                Put32(out, crc);
                Put32(out, uint32_t(packed.size()));
                Put32(out, usize);
            }
            Put32(dir, 0x02014B50);
            Put16(dir, 20);
            Put16(dir, 20);
            Put16(dir, flag);
            Put16(dir, uint32_t(e.method));
            Put32(dir, 0x3C654E21);
            Put32(dir, crc);
            Put32(dir, uint32_t(packed.size()));
            Put32(dir, usize);
            Put16(dir, uint32_t(e.name.size()));
            Put16(dir, 0);
            Put16(dir, 0);
            Put16(dir, 0);
            Put16(dir, 0);
            Put32(dir, 0);
            Put32(dir, local);
            dir += e.name;
        }
        uint32_t dirOffset = uint32_t(out.size() - prefix.size());
        out += dir;
        if (zip64Locator) {
            Put32(out, 0x07064B50);
            Put32(out, 0);
            Put32(out, 0);
            Put32(out, 0);
            Put32(out, 1);
        }
        Put32(out, 0x06054B50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, uint32_t(entries.size()));
        Put16(out, uint32_t(entries.size()));
        Put32(out, uint32_t(dir.size()));
        Put32(out, dirOffset);
        Put16(out, uint32_t(comment.size()));
        out += comment;
        return out;
    }
};

/// One entry of an archive as its bytes say, parsed independently of the library.
struct RawEntry {
    Bytes name;
    uint32_t flag, method, crc, csize, usize, localOffset, versionMadeBy;
    Bytes localBytes; // local header, name, extra field and data
};

struct RawArchive {
    std::vector<RawEntry> entries;
    uint32_t endAt = 0, dirOffset = 0, dirSize = 0, count = 0;
};

RawArchive Parse(const Bytes& b) {
    RawArchive a;
    size_t end = b.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > b.size())
        return a;
    a.endAt = uint32_t(end);
    a.count = Le16(b, end + 10);
    a.dirSize = Le32(b, end + 12);
    a.dirOffset = Le32(b, end + 16);
    size_t at = a.dirOffset;
    for (uint32_t i = 0; i < a.count && at + 46 <= b.size(); ++i) {
        RawEntry e;
        e.versionMadeBy = Le16(b, at + 4);
        e.flag = Le16(b, at + 8);
        e.method = Le16(b, at + 10);
        e.crc = Le32(b, at + 16);
        e.csize = Le32(b, at + 20);
        e.usize = Le32(b, at + 24);
        uint32_t n = Le16(b, at + 28), x = Le16(b, at + 30), c = Le16(b, at + 32);
        e.localOffset = Le32(b, at + 42);
        e.name = b.substr(at + 46, n);
        size_t l = e.localOffset;
        if (l + 30 <= b.size()) {
            size_t len = 30 + Le16(b, l + 26) + Le16(b, l + 28) + e.csize;
            e.localBytes = b.substr(l, len);
        }
        a.entries.push_back(e);
        at += 46 + n + x + c;
    }
    return a;
}

/// An archive file reached through the VFile back end.
struct Package {
    VFile file;
    ZipVFileContext ctx{&file, 0};
    ZipIoCallbacks cb{};
    explicit Package(const fs::path& p) {
        EXPECT_EQ(file.Init(p.c_str()), 0u);
        fill_vfile_filefunc(&cb, &ctx);
    }
    UnzipArchive* OpenRead(int* err = nullptr) {
        return unzOpen2WithError(kZipVFileName, &cb, err);
    }
    ZipArchive* OpenWrite(int mode) { return zipOpen2(kZipVFileName, mode, nullptr, &cb); }
};

/// Reads the current entry whole; the code is the first failure of read or close.
int ReadCurrent(UnzipArchive* a, Bytes* out) {
    out->clear();
    int err = unzOpenCurrentFile(a);
    if (err != ZipOk)
        return err;
    char buf[5000];
    int n;
    while ((n = unzReadCurrentFile(a, buf, sizeof(buf))) > 0)
        out->append(buf, size_t(n));
    int closeErr = unzCloseCurrentFile(a);
    return n < 0 ? n : closeErr;
}

/// Every entry of an archive in directory order: name and content.
using Listing = std::vector<std::pair<std::string, Bytes>>;
int ReadEntries(const fs::path& p, Listing* out) {
    out->clear();
    Package pkg(p);
    int err = 0;
    UnzipArchive* a = pkg.OpenRead(&err);
    if (!a)
        return err ? err : -1;
    uint32_t count = 0;
    unzGetGlobalInfo(a, &count, nullptr);
    err = count ? unzGoToFirstFile(a) : ZipEndOfList;
    while (err == ZipOk) {
        char name[257];
        err = unzGetCurrentFileInfo(a, nullptr, name, sizeof(name), nullptr, 0, nullptr, 0);
        Bytes data;
        if (err == ZipOk)
            err = ReadCurrent(a, &data);
        if (err != ZipOk)
            break;
        out->emplace_back(name, data);
        err = unzGoToNextFile(a);
    }
    unzClose(a);
    return err == ZipEndOfList ? 0 : err;
}

int WriteArchive(const fs::path& p, const Listing& entries, int level = 1) {
    Package pkg(p);
    ZipArchive* z = pkg.OpenWrite(ZipAppendCreate);
    if (!z)
        return -1;
    for (const auto& [name, data] : entries) {
        int method = level == 0 ? 0 : Z_DEFLATED;
        int err = zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                      method, level);
        if (err == ZipOk)
            err = zipWriteInFileInZip(z, data.data(), uint32_t(data.size()));
        if (err == ZipOk)
            err = zipCloseFileInZip(z);
        if (err != ZipOk) {
            zipClose(z, nullptr);
            return err;
        }
    }
    return zipClose(z, nullptr);
}

/// Runs a shell command and returns its exit status. unzip is an outside peer the tests rely
/// on: its absence is a failure, not a skip.
int Run(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
bool UnzipAccepts(const fs::path& p) {
    EXPECT_EQ(Run("command -v unzip >/dev/null"), 0) << "unzip is not installed";
    return Run("unzip -tqq '" + p.string() + "' >/dev/null 2>&1") == 0;
}
Bytes UnzipContent(const fs::path& p, const std::string& name) {
    fs::path out = p.string() + ".out";
    Run("unzip -p '" + p.string() + "' '" + name + "' > '" + out.string() + "' 2>/dev/null");
    Bytes b = ReadAll<Bytes>(out);
    fs::remove(out);
    return b;
}

const Listing kThree = {{"word/document.xml", Text(5000)},
                        {"word/media/image1.png", Pattern(3000)},
                        {"docProps/app.xml", Text(700)}};

// ---------------------------------------------------------------------------------------------
// Result codes

TEST(ZipResult, TranslatesLibraryCodes) {
    const std::pair<int, ResultCode> cases[] = {{-100, 0x07373201},
                                                {-1, 0x07373202},
                                                {-102, 0x07373203},
                                                {-103, 0x07373204},
                                                {-104, 0x07373205},
                                                {-105, 0x07373206},
                                                {0, 0},
                                                {0x07370104, 0x07370104},
                                                {17, 17},
                                                {Z_DATA_ERROR, 0x07373204},
                                                {Z_STREAM_ERROR, 0x07373205},
                                                {Z_MEM_ERROR, 0x07373205},
                                                {Z_BUF_ERROR, 0x07373205},
                                                {Z_VERSION_ERROR, 0x07373205}};
    for (auto [in, out] : cases)
        EXPECT_EQ(TranslateMiniZipErrToCoreErr(in), out) << in;
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(ZipWritePeer, TenByteEntryAtLevelOneHasTheDocumentedRecords) {
    ScopedDir dir;
    fs::path p = dir / "a.zip";
    const Bytes data = "0123456789";
    ASSERT_EQ(WriteArchive(p, {{"a.txt", data}}, 1), 0);
    Bytes b = ReadAll<Bytes>(p);
    RawArchive raw = Parse(b);
    ASSERT_EQ(raw.count, 1u);
    EXPECT_EQ(Le32(b, 0), 0x04034B50u);
    EXPECT_EQ(Le16(b, 4), 20u); // version needed
    EXPECT_EQ(Le16(b, 6), 6u);  // level 1: "super fast" bits
    EXPECT_EQ(Le16(b, 8), 8u);  // deflated
    EXPECT_EQ(Le32(b, 14), Crc(data));
    EXPECT_EQ(Le32(b, 18), raw.entries[0].csize);
    EXPECT_EQ(Le32(b, 22), 10u);
    EXPECT_EQ(raw.entries[0].versionMadeBy, 0u);
    EXPECT_EQ(raw.entries[0].crc, Crc(data));
    EXPECT_EQ(b.size(), size_t(raw.endAt) + 22); // nothing after the end record
    EXPECT_TRUE(UnzipAccepts(p));
}

TEST(ZipWrite, ClosingWithoutEntriesLeavesAnEmptyFile) {
    ScopedDir dir;
    fs::path p = dir / "empty.zip";
    WriteAll(p, Pattern(500)); // whatever was there goes
    ASSERT_EQ(WriteArchive(p, {}), 0);
    EXPECT_EQ(fs::file_size(p), 0u);
}

TEST(ZipWrite, DosDateFromDateFields) {
    ScopedDir dir;
    fs::path p = dir / "d.zip";
    Package pkg(p);
    ZipArchive* z = pkg.OpenWrite(ZipAppendCreate);
    ASSERT_NE(z, nullptr);
    ZipFileInfo info{};
    info.date = {20, 30, 14, 5, 2, 2010}; // 5 March 2010, 14:30:20
    ASSERT_EQ(zipOpenNewFileInZip(z, "x", &info, nullptr, 0, nullptr, 0, nullptr, 8, -1), 0);
    ASSERT_EQ(zipClose(z, nullptr), 0);
    uint32_t expected = (30u << 25) + (3u << 21) + (5u << 16) + (14u << 11) + (30u << 5) + 10u;
    Bytes b = ReadAll<Bytes>(p);
    EXPECT_EQ(Le32(b, 10), expected);

    Package rd(p);
    UnzipArchive* a = rd.OpenRead();
    ASSERT_NE(a, nullptr);
    ZipEntryInfo ei{};
    ASSERT_EQ(unzGetCurrentFileInfo(a, &ei, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(ei.dosDate, expected);
    EXPECT_EQ(ei.date.year, 2010u);
    EXPECT_EQ(ei.date.mon, 2u);
    EXPECT_EQ(ei.date.mday, 5u);
    EXPECT_EQ(ei.date.hour, 14u);
    EXPECT_EQ(ei.date.min, 30u);
    EXPECT_EQ(ei.date.sec, 20u);
    unzClose(a);
}

TEST(ZipWrite, DosDatesAtTheEdgesOfTheirRange) {
    struct Case {
        ZipDateTime date;
        uint32_t year, mon, mday, hour, min, sec; // read back
    } cases[] = {
        {{0, 0, 0, 1, 0, 1980}, 1980, 0, 1, 0, 0, 0}, // the first moment: year field 0
        {{58, 59, 23, 31, 11, 1980}, 1980, 11, 31, 23, 59, 58},
        {{0, 0, 12, 15, 5, 1981}, 1981, 5, 15, 12, 0, 0},
        {{58, 59, 23, 31, 11, 2107}, 2107, 11, 31, 23, 59, 58},
        {{0, 0, 0, 1, 0, 2108}, 2107, 11, 31, 23, 59, 58}, // past the last: held there
        {{30, 10, 9, 4, 6, 1979}, 1980, 0, 1, 0, 0, 0},    // before the first: held there
        {{0, 0, 0, 1, 0, 80}, 1980, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const uint32_t dos = zipimp::TimeToDosDate(c.date);
        ZipDateTime back{};
        zipimp::DosDateToTime(dos, &back);
        EXPECT_EQ(back.year, c.year) << c.date.year;
        EXPECT_EQ(back.mon, c.mon) << c.date.year;
        EXPECT_EQ(back.mday, c.mday) << c.date.year;
        EXPECT_EQ(back.hour, c.hour) << c.date.year;
        EXPECT_EQ(back.min, c.min) << c.date.year;
        EXPECT_EQ(back.sec, c.sec) << c.date.year;
    }
}

// Round trips through our writer and reader, cross-checked by unzip, over contents that
// exercise empty entries, the 16 KiB buffer edges and incompressible data.
TEST(ZipWritePeer, RoundTripAgreesWithUnzip) {
    const Listing entries = {{"empty", ""},
                             {"[Content_Types].xml", Text(1)},
                             {"exact", Text(16384)},
                             {"edge", Pattern(16385)},
                             {"big/text.xml", Text(300000)},
                             {"big/noise.bin", Pattern(200000)}};
    for (int level : {0, 1, 6, 9}) {
        ScopedDir dir;
        fs::path p = dir / "rt.zip";
        ASSERT_EQ(WriteArchive(p, entries, level), 0) << level;
        Listing back;
        ASSERT_EQ(ReadEntries(p, &back), 0) << level;
        EXPECT_EQ(back, entries) << level;
        EXPECT_TRUE(UnzipAccepts(p)) << level;
        EXPECT_EQ(UnzipContent(p, "big/noise.bin"), entries[5].second) << level;
    }
}

// A failing disk in the middle of an entry: the file must be as it was before the entry.
TEST(ZipWrite, WriteFailureInsideAnEntryRemovesIt) {
    ScopedDir dir;
    fs::path p = dir / "f.zip";
    Package pkg(p);
    ZipArchive* z = pkg.OpenWrite(ZipAppendCreate);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(zipOpenNewFileInZip(z, "first", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(zipWriteInFileInZip(z, "hello", 5), 0);
    ASSERT_EQ(zipCloseFileInZip(z), 0);
    unsigned before = 0;
    EXPECT_EQ(pkg.file.GetFileSize(&before), 0u);

    int err;
    {
        FaultyIo io;
        IoScope scope(&io);
        ASSERT_EQ(zipOpenNewFileInZip(z, "second", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0),
                  0);
        io.failWritesAfter = 0;
        const Bytes big = Pattern(100000); // more than one output buffer: reaches the disk
        err = zipWriteInFileInZip(z, big.data(), uint32_t(big.size()));
    }
    EXPECT_EQ(err, ZipErrIo);
    EXPECT_EQ(ResultCode(pkg.ctx.lastError), kErrFileDiskFull);
    unsigned after = 0;
    EXPECT_EQ(pkg.file.GetFileSize(&after), 0u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(zipWriteInFileInZip(z, "x", 1), ZipParamError); // no entry is open any more
    ASSERT_EQ(zipClose(z, nullptr), 0);
    Listing back;
    ASSERT_EQ(ReadEntries(p, &back), 0);
    EXPECT_EQ(back, (Listing{{"first", "hello"}}));
}

// A failed close takes the partial directory off again and keeps the handle, so that the
// close can be tried again once the disk has room.
TEST(ZipWritePeer, FailedCloseCanBeRetried) {
    ScopedDir dir;
    fs::path p = dir / "c.zip";
    Package pkg(p);
    ZipArchive* z = pkg.OpenWrite(ZipAppendCreate);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : kThree) {
        ASSERT_EQ(
            zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1),
            0);
        ASSERT_EQ(zipWriteInFileInZip(z, data.data(), uint32_t(data.size())), 0);
    }
    ASSERT_EQ(zipCloseFileInZip(z), 0);
    unsigned entriesEnd = 0;
    EXPECT_EQ(pkg.file.Tell(&entriesEnd), 0u);

    int err;
    {
        FaultyIo io;
        io.failWritesAfter = 1; // the first directory block goes out, the end record does not
        IoScope scope(&io);
        err = zipClose(z, "comment");
    }
    EXPECT_EQ(err, ZipErrIo);
    EXPECT_EQ(ResultCode(pkg.ctx.lastError), kErrFileDiskFull);
    pkg.ctx.lastError = 0;
    unsigned size = 0;
    EXPECT_EQ(pkg.file.GetFileSize(&size), 0u);
    EXPECT_EQ(size, entriesEnd);

    ASSERT_EQ(zipClose(z, "comment"), 0);
    Listing back;
    ASSERT_EQ(ReadEntries(p, &back), 0);
    EXPECT_EQ(back, kThree);
    EXPECT_TRUE(UnzipAccepts(p));
}

// The C-stream back end writes and reads archives, but cannot resize: no in-place editing.
TEST(ZipWrite, CStreamBackEnd) {
    ScopedDir dir;
    fs::path p = dir / "c.zip";
    ZipArchive* z = zipOpen2(p.c_str(), ZipAppendCreate, nullptr, nullptr);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(zipOpenNewFileInZip(z, "a", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6), 0);
    ASSERT_EQ(zipWriteInFileInZip(z, "abc", 3), 0);
    EXPECT_EQ(zipDeleteFileInZip(z, "a"), ZipParamError);
    EXPECT_EQ(zipRenameFileInZip(z, "a", "b"), ZipParamError);
    ASSERT_EQ(zipClose(z, nullptr), 0);
    UnzipArchive* a = unzOpen2(p.c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    Bytes data;
    ASSERT_EQ(unzLocateFile(a, "a", 1), 0);
    EXPECT_EQ(ReadCurrent(a, &data), 0);
    EXPECT_EQ(data, "abc");
    unzClose(a);
    EXPECT_EQ(unzOpen2((dir / "missing.zip").c_str(), nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(ZipRead, OpensWithPrefixAndLongComment) {
    ScopedDir dir;
    RawZip z;
    z.Add("a.xml", Text(3000)).Add("b.bin", Pattern(100), 0);
    z.prefix = Pattern(100);
    z.comment = Bytes(65000, 'c');
    fs::path p = dir / "p.zip";
    WriteAll(p, z.Build());
    Listing back;
    ASSERT_EQ(ReadEntries(p, &back), 0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].second, Text(3000));
    EXPECT_EQ(back[1].second, Pattern(100));

    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    uint32_t off = 0, len = 0;
    ASSERT_EQ(unzGoToNextFile(a), 0);
    ASSERT_EQ(unzGetCurrentFileOffsetInfo(a, &off, &len, nullptr), 0);
    // The offset is as the directory says; the data lies 100 bytes further into the file.
    Bytes file = ReadAll<Bytes>(p);
    EXPECT_EQ(file.substr(100 + off + len, 100), Pattern(100));
    unzClose(a);
}

TEST(ZipRead, RefusesWhatIsNotAnArchive) {
    ScopedDir dir;
    RawZip far;
    far.Add("a", "x", 0);
    far.comment = Bytes(65535, 'c'); // the end record starts 65,557 bytes before the end
    RawZip onlyEnd;                  // an end record at offset 0
    RawZip zip64;
    zip64.Add("a", "x", 0);
    zip64.zip64Locator = true;
    Bytes multiDisk = RawZip().Add("a", "x", 0).Build();
    multiDisk[multiDisk.size() - 22 + 4] = 1;
    Bytes tooMany = RawZip().Add("a", "x", 0).Build();
    tooMany[tooMany.size() - 22 + 8] = tooMany[tooMany.size() - 22 + 10] = 9;
    Bytes dirPastEnd = RawZip().Add("a", "x", 0).Build();
    Set32(dirPastEnd, dirPastEnd.size() - 22 + 16, 5000);
    const std::pair<const char*, Bytes> cases[] = {
        {"empty file", ""},
        {"no end record", Pattern(4000)},
        {"end record too far back", far.Build()},
        {"only an end record", onlyEnd.Build()},
        {"zip64", zip64.Build()},
        {"second disk", multiDisk},
        {"more entries than the directory holds", tooMany},
        {"directory beyond the end record", dirPastEnd},
    };
    for (const auto& [what, bytes] : cases) {
        fs::path p = dir / "bad.zip";
        WriteAll(p, bytes);
        Package pkg(p);
        int err = 0;
        UnzipArchive* a = pkg.OpenRead(&err);
        EXPECT_EQ(a, nullptr) << what;
        EXPECT_EQ(err, ZipBadArchive) << what;
        if (a)
            unzClose(a);
        bool open = true;
        EXPECT_EQ(pkg.file.IsOpen(&open), 0u);
        EXPECT_FALSE(open) << what; // a failed open leaves nothing open
    }
}

TEST(ZipRead, LookupCaseAndNameLength) {
    ScopedDir dir;
    fs::path p = dir / "c.zip";
    WriteAll(p, RawZip().Add("Word/Document.XML", "doc").Add("b", "bee").Build());
    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(unzLocateFile(a, "word/document.xml", 0), 0);
    EXPECT_EQ(unzLocateFile(a, "b", 1), 0);
    EXPECT_EQ(unzLocateFile(a, "word/document.xml", 2), 0);
    ZipEntryPosition pos{};
    ASSERT_EQ(unzGetFilePos(a, &pos), 0);
    EXPECT_EQ(pos.entryNumber, 0u);
    EXPECT_EQ(unzLocateFile(a, "b", 1), 0);
    // Not found: the current entry stays.
    EXPECT_EQ(unzLocateFile(a, "word/document.xml", 1), ZipEndOfList);
    ASSERT_EQ(unzGetFilePos(a, &pos), 0);
    EXPECT_EQ(pos.entryNumber, 1u);
    EXPECT_EQ(unzLocateFile(a, Bytes(256, 'a').c_str(), 0), ZipParamError);
    EXPECT_EQ(unzLocateFile(a, Bytes(255, 'a').c_str(), 0), ZipEndOfList);
    // The last entry stays current at the end of the list.
    EXPECT_EQ(unzGoToNextFile(a), ZipEndOfList);
    ASSERT_EQ(unzGetFilePos(a, &pos), 0);
    EXPECT_EQ(pos.entryNumber, 1u);
    unzClose(a);
}
// The end record promises more entries than the directory holds (the headers are long enough
// to pass the 46-bytes-per-entry check at open): the walk reports damage, not a normal end.
TEST(ZipRead, DirectoryShorterThanItsEntryCountIsDamage) {
    ScopedDir dir;
    fs::path p = dir / "short.zip";
    Bytes b = RawZip().Add(Bytes(60, 'n'), "x", 0).Build();
    b[b.size() - 22 + 8] = b[b.size() - 22 + 10] = 2;
    WriteAll(p, b);
    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(unzGoToFirstFile(a), ZipOk);
    EXPECT_EQ(unzGoToNextFile(a), ZipBadArchive);
    unzClose(a);
    Listing back;
    EXPECT_EQ(ReadEntries(p, &back), ZipBadArchive);
}

TEST(ZipRead, NameCompare) {
    struct Case {
        const char *a, *b;
        int sensitivity, expected;
    };
    const Case cases[] = {{"abc", "ABC", 0, 0},  {"abc", "ABC", 2, 0},
                          {"abc", "ABD", 0, -1}, {"ab", "abc", 0, -1},
                          {"abc", "ab", 7, 1},   {"x", "x", 1, 0},
                          {"[a]", "[A]", 0, 0},  {"\xC3\xA9", "\xC3\x89", 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(unzStringFileNameCompare(c.a, c.b, c.sensitivity), c.expected)
            << c.a << " " << c.b;
    EXPECT_GT(unzStringFileNameCompare("abc", "ABC", 1), 0);
}

// The index over more names than two growth steps, two distinct names with the same djb2
// hash, and a name that occurs twice.
TEST(ZipRead, HashedIndexFindsEveryName) {
    // Two-letter tails collide when 33 * (x1 - x2) == y2 - y1, e.g. "bA" and "ab".
    std::map<uint32_t, std::string> seen;
    std::string c1, c2;
    for (char x = 'a'; x <= 'z' && c1.empty(); ++x)
        for (char y = 'A'; y <= 'z' && c1.empty(); ++y) {
            std::string s = std::string("p/") + x + y;
            uint32_t h = 5381;
            for (unsigned char ch : s)
                h = h * 33 + ch;
            auto [it, fresh] = seen.emplace(h, s);
            if (!fresh) {
                c1 = it->second;
                c2 = s;
            }
        }
    ASSERT_FALSE(c1.empty());

    RawZip raw;
    raw.Add("dup.xml", "first", 0);
    for (int i = 0; i < 45; ++i) // more than two growth steps of the index
        raw.Add("part" + std::to_string(i) + ".xml", "v" + std::to_string(i));
    raw.Add(c1, "one").Add(c2, "two").Add("dup.xml", "second", 0);
    ScopedDir dir;
    fs::path p = dir / "h.zip";
    WriteAll(p, raw.Build());
    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    Bytes data;
    ASSERT_EQ(unzEnableOptimizedFileLookup(a), 0);
    ASSERT_GT(a->indexCount, 0u);
    for (int i = 44; i >= 0; --i) {
        ASSERT_EQ(unzLocateFile(a, ("part" + std::to_string(i) + ".xml").c_str(), 0), 0) << i;
        ASSERT_EQ(ReadCurrent(a, &data), 0);
        EXPECT_EQ(data, "v" + std::to_string(i));
    }
    ASSERT_EQ(unzLocateFile(a, c1.c_str(), 0), 0);
    ASSERT_EQ(ReadCurrent(a, &data), 0);
    EXPECT_EQ(data, "one");
    ASSERT_EQ(unzLocateFile(a, c2.c_str(), 0), 0);
    ASSERT_EQ(ReadCurrent(a, &data), 0);
    EXPECT_EQ(data, "two");
    EXPECT_EQ(unzLocateFile(a, "missing.xml", 0), ZipEndOfList);
    // Case-sensitive lookups of a name the index folds fall back to the walk and still work.
    EXPECT_EQ(unzLocateFile(a, "PART3.XML", 1), ZipEndOfList);
    unzClose(a);
}

// A name that occurs more than once (in the same case or another) finds the first entry in
// directory order, as unzip does, whether the lookup walks the directory or uses the index,
// and whichever entry was current before.
TEST(ZipRead, DuplicateNamesFindTheFirstWithAndWithoutIndex) {
    RawZip raw;
    raw.Add("a.xml", "a", 0).Add("dup.xml", "first", 0).Add("DUP.xml", "upper", 0);
    raw.Add("dup.xml", "second", 8).Add("dup.xml", "third", 0).Add("z.xml", "z", 0);
    ScopedDir dir;
    fs::path p = dir / "dup.zip";
    WriteAll(p, raw.Build());
    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    struct Case {
        const char* name;
        int sensitivity;
        const char* expected;
        uint32_t entryNumber;
    };
    const Case cases[] = {
        {"dup.xml", 1, "first", 1},
        {"dup.xml", 0, "first", 1},
        {"DUP.XML", 0, "first", 1},
        {"DUP.xml", 1, "upper", 2},
    };
    for (bool indexed : {false, true}) {
        if (indexed) {
            ASSERT_EQ(unzEnableOptimizedFileLookup(a), 0);
            ASSERT_GT(a->indexCount, 0u);
        }
        for (const Case& c : cases) {
            for (const char* from : {"a.xml", "z.xml"}) {
                ASSERT_EQ(unzLocateFile(a, from, 1), 0);
                ASSERT_EQ(unzLocateFile(a, c.name, c.sensitivity), 0) << c.name;
                ZipEntryPosition pos{};
                ASSERT_EQ(unzGetFilePos(a, &pos), 0);
                EXPECT_EQ(pos.entryNumber, c.entryNumber)
                    << c.name << " " << c.sensitivity << (indexed ? " indexed" : " walked");
                Bytes data;
                ASSERT_EQ(ReadCurrent(a, &data), 0);
                EXPECT_EQ(data, c.expected) << c.name << (indexed ? " indexed" : " walked");
            }
        }
    }
    unzClose(a);
}

// Deflate data that zlib refuses (a reserved block type, a stored block whose length and
// its complement disagree, a distance before the start) is a damaged package, in code and in
// words, through the reader's functions and through ZipPackage.
TEST(ZipRead, DamagedDeflateDataIsADamagedPackage) {
    struct Case {
        const char* what;
        Bytes start; // replaces the first bytes of the entry's deflate data
    };
    const Case cases[] = {
        {"reserved block type", Bytes("\x07", 1)},
        {"stored lengths disagree", Bytes("\x01\x05\x00\x00\x00", 5)},
        {"distance too far back", Bytes("\x03\x02\x00", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawZip raw;
        raw.Add("bad.xml", Text(500), 8).Add("good.xml", Text(300), 8);
        Bytes b = raw.Build();
        const size_t data = 30 + std::strlen("bad.xml"); // the first entry's data
        b.replace(data, c.start.size(), c.start);
        ScopedDir dir;
        const fs::path p = dir / "d.zip";
        WriteAll(p, b);

        Package pkg(p);
        UnzipArchive* a = pkg.OpenRead();
        ASSERT_NE(a, nullptr);
        Bytes got;
        ASSERT_EQ(unzLocateFile(a, "bad.xml", 1), 0);
        const int err = ReadCurrent(a, &got);
        EXPECT_EQ(err, Z_DATA_ERROR);
        EXPECT_EQ(TranslateMiniZipErrToCoreErr(err), kErrZipBadArchive);
        EXPECT_EQ(DescribeResult(TranslateMiniZipErrToCoreErr(err)),
                  "not a ZIP package, or a damaged one (0x07373204)");
        ASSERT_EQ(unzLocateFile(a, "good.xml", 1), 0); // the rest of the package still reads
        EXPECT_EQ(ReadCurrent(a, &got), 0);
        EXPECT_EQ(got, Text(300));
        unzClose(a);

        ZipPackage zp;
        ASSERT_EQ(zp.Open(p.string()), 0u);
        ASSERT_EQ(zp.OpenEntry("bad.xml"), 0u);
        char buf[256];
        int n;
        while ((n = unzReadCurrentFile(zp.archive, buf, sizeof buf)) > 0) {
        }
        EXPECT_EQ(TranslateMiniZipErrToCoreErr(n), kErrZipBadArchive);
    }
}

// A directory small enough is read once at the open and served from memory; a larger one is
// read header by header: walks and lookups give the same either side of the limit.
TEST(ZipRead, DirectoriesEitherSideOfTheMemoryLimitReadAlike) {
    for (int count : {20, 16000}) { // about 1.3 KiB and 1.1 MiB of directory
        SCOPED_TRACE(count);
        Listing entries;
        for (int i = 0; i < count; ++i)
            entries.emplace_back("word/media/picture" + std::to_string(100000 + i) + ".png",
                                 Bytes(size_t(i % 7), char('a' + i % 26)));
        ScopedDir dir;
        const fs::path p = dir / "d.zip";
        ASSERT_EQ(WriteArchive(p, entries, 0), 0);
        const RawArchive raw = Parse(ReadAll<Bytes>(p));
        EXPECT_EQ(raw.dirSize > zipimp::kDirCacheLimit, count > 1000);
        Listing back;
        ASSERT_EQ(ReadEntries(p, &back), 0);
        EXPECT_EQ(back, entries);
        Package pkg(p);
        UnzipArchive* a = pkg.OpenRead();
        ASSERT_NE(a, nullptr);
        for (int i : {count - 1, count / 2, 0}) {
            ASSERT_EQ(unzLocateFile(a, entries[size_t(i)].first.c_str(), 1), ZipOk);
            Bytes data;
            EXPECT_EQ(ReadCurrent(a, &data), ZipOk);
            EXPECT_EQ(data, entries[size_t(i)].second);
        }
        EXPECT_EQ(unzLocateFile(a, "word/media/missing.png", 1), ZipEndOfList);
        unzClose(a);
    }
}

TEST(ZipRead, EntryEdges) {
    RawZip raw;
    raw.Add("empty", "", 8);
    raw.Add("stored-altered", "stored data", 0);
    raw.entries.back().crc = 0x12345678;
    raw.entries.back().crcSet = true;
    raw.Add("nineteen-bytes-name", "x", 0);
    raw.Add("says-shorter", Text(5000)); // declared 100 bytes: never inflated past them
    raw.entries.back().declaredSize = 100;
    raw.Add("says-longer", Text(500)); // declared 800: the stream ends first
    raw.entries.back().declaredSize = 800;
    raw.Add("described", Text(2000));
    raw.entries.back().descriptor = true;
    ScopedDir dir;
    fs::path p = dir / "e.zip";
    WriteAll(p, raw.Build());
    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    char buf[64];
    Bytes data;

    ASSERT_EQ(unzLocateFile(a, "empty", 1), 0);
    ASSERT_EQ(unzOpenCurrentFile(a), 0);
    EXPECT_EQ(unzReadCurrentFile(a, buf, sizeof(buf)), 0);
    EXPECT_EQ(unzCloseCurrentFile(a), 0);

    ASSERT_EQ(unzLocateFile(a, "stored-altered", 1), 0);
    EXPECT_EQ(ReadCurrent(a, &data), ZipCrcError);
    EXPECT_EQ(data, "stored data");

    ASSERT_EQ(unzLocateFile(a, "nineteen-bytes-name", 1), 0);
    uint32_t len = 0;
    ASSERT_EQ(unzGetCurrentFileOffsetInfo(a, nullptr, &len, nullptr), 0);
    EXPECT_EQ(len, 49u);

    ASSERT_EQ(unzLocateFile(a, "says-shorter", 1), 0);
    EXPECT_EQ(ReadCurrent(a, &data), ZipCrcError);
    EXPECT_EQ(data, Text(100));

    ASSERT_EQ(unzLocateFile(a, "says-longer", 1), 0);
    EXPECT_EQ(ReadCurrent(a, &data), Z_DATA_ERROR);
    EXPECT_EQ(data, Text(500));

    ASSERT_EQ(unzLocateFile(a, "described", 1), 0);
    EXPECT_EQ(ReadCurrent(a, &data), 0);
    EXPECT_EQ(data, Text(2000));

    // Closing an entry that was not read to the end is no CRC failure.
    ASSERT_EQ(unzLocateFile(a, "stored-altered", 1), 0);
    ASSERT_EQ(unzOpenCurrentFile(a), 0);
    EXPECT_EQ(unzReadCurrentFile(a, buf, 3), 3);
    EXPECT_EQ(unzCloseCurrentFile(a), 0);
    EXPECT_EQ(unzCloseCurrentFile(a), ZipParamError);
    unzClose(a);
}

// Sizes and offsets that point outside the archive are refused before anything is read.
TEST(ZipRead, EntryFieldsOutsideTheArchiveAreRefused) {
    const Bytes good = RawZip().Add("a.xml", Text(4000)).Add("b.bin", Pattern(64), 0).Build();
    const RawArchive raw = Parse(good);
    const size_t central0 = raw.dirOffset, central1 = raw.dirOffset + 46 + 5;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int openErr; // of unzOpenCurrentFile on entry 0 or 1
        int entry;
    };
    const Case cases[] = {
        {"compressed size past the end", central0 + 20, 0x7FFFFFF0, ZipBadArchive, 0},
        {"compressed size 4 GiB", central0 + 20, 0xFFFFFFFF, ZipBadArchive, 0},
        {"local offset past the end", central1 + 42, 0x00FFFFFF, ZipBadArchive, 1},
        {"local offset into the directory", central1 + 42, raw.dirOffset, ZipBadArchive, 1},
        {"stored sizes disagree", central1 + 24, 65, ZipBadArchive, 1},
        {"method 12", central0 + 10, 12, ZipBadArchive, 0},
    };
    ScopedDir dir;
    for (const Case& c : cases) {
        Bytes b = good;
        if (c.at == central0 + 10) {
            b[c.at] = char(c.value);
            b[raw.entries[0].localOffset + 8] = char(c.value);
        } else {
            Set32(b, c.at, c.value);
        }
        fs::path p = dir / "x.zip";
        WriteAll(p, b);
        Package pkg(p);
        UnzipArchive* a = pkg.OpenRead();
        ASSERT_NE(a, nullptr) << c.what;
        if (c.entry == 1) {
            ASSERT_EQ(unzGoToNextFile(a), 0) << c.what;
        }
        EXPECT_EQ(unzOpenCurrentFile(a), c.openErr) << c.what;
        unzClose(a);
    }
}

// Every truncation and a sweep of single-byte damage of a small package: no crash, no hang,
// and nothing but well-formed results.
TEST(ZipRead, DamagedPackagesFailCleanly) {
    const Bytes good = RawZip()
                           .Add("[Content_Types].xml", Text(900))
                           .Add("word/document.xml", Text(7000))
                           .Add("media/i.bin", Pattern(300), 0)
                           .Build();
    ScopedDir dir;
    fs::path p = dir / "d.zip";
    Listing back;
    std::vector<Bytes> variants;
    for (size_t cut = 0; cut < good.size(); cut += 7)
        variants.push_back(good.substr(0, cut));
    for (size_t at = 0; at < good.size(); at += 3) {
        Bytes b = good;
        b[at] = char(b[at] ^ 0xA5);
        variants.push_back(b);
    }
    for (const Bytes& v : variants) {
        WriteAll(p, v);
        int err = ReadEntries(p, &back);
        EXPECT_TRUE(err == 0 || err < 0) << err;
        for (const auto& [name, data] : back)
            EXPECT_LE(data.size(), 7000u);
    }
}

// ---------------------------------------------------------------------------------------------
// In-place editing

/// Opens the archive for adding, applies `edit` and closes it.
template <class Edit> int EditArchive(const fs::path& p, Edit edit) {
    Package pkg(p);
    ZipArchive* z = pkg.OpenWrite(ZipAppendAddInZip);
    if (!z)
        return -1;
    int err = edit(z);
    int closeErr = zipClose(z, nullptr);
    return err ? err : closeErr;
}

const RawEntry* FindRaw(const RawArchive& a, const std::string& name) {
    for (const RawEntry& e : a.entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

TEST(ZipEditPeer, DeleteMiddleEntry) {
    ScopedDir dir;
    fs::path p = dir / "d.zip";
    ASSERT_EQ(WriteArchive(p, kThree), 0);
    Bytes before = ReadAll<Bytes>(p);
    RawArchive rb = Parse(before);
    ASSERT_EQ(EditArchive(
                  p, [](ZipArchive* z) { return zipDeleteFileInZip(z, "word/media/image1.png"); }),
              0);
    Bytes after = ReadAll<Bytes>(p);
    RawArchive ra = Parse(after);
    const RawEntry& mid = rb.entries[1];
    size_t extent = mid.localBytes.size();
    EXPECT_EQ(before.size() - after.size(), extent + 46 + mid.name.size());
    ASSERT_EQ(ra.entries.size(), 2u);
    EXPECT_EQ(ra.entries[1].localOffset, rb.entries[2].localOffset - extent);
    for (const char* name : {"word/document.xml", "docProps/app.xml"})
        EXPECT_EQ(FindRaw(ra, name)->localBytes, FindRaw(rb, name)->localBytes) << name;
    Listing back;
    ASSERT_EQ(ReadEntries(p, &back), 0);
    EXPECT_EQ(back, (Listing{kThree[0], kThree[2]}));
    EXPECT_TRUE(UnzipAccepts(p));
}

// Renames to longer, shorter and equal-length names, at the start, middle and end.
TEST(ZipEditPeer, RenameKeepsEveryOtherEntryByteIdentical) {
    struct Case {
        const char *from, *to;
    };
    const Case cases[] = {
        {"word/media/image1.png", "word/media/image10.png"}, // 21 -> 22
        {"word/document.xml", "word/doc.xml"},
        {"docProps/app.xml", "docProps/APP.xml"},
        {"docProps/app.xml", "docProps/application-properties.xml"},
        {"word/document.xml", "a"},
    };
    for (const Case& c : cases) {
        ScopedDir dir;
        fs::path p = dir / "r.zip";
        ASSERT_EQ(WriteArchive(p, kThree), 0);
        Bytes before = ReadAll<Bytes>(p);
        RawArchive rb = Parse(before);
        ASSERT_EQ(
            EditArchive(p, [&](ZipArchive* z) { return zipRenameFileInZip(z, c.from, c.to); }), 0)
            << c.to;
        Bytes after = ReadAll<Bytes>(p);
        RawArchive ra = Parse(after);
        const long delta = long(std::strlen(c.to)) - long(std::strlen(c.from));
        EXPECT_EQ(long(after.size()) - long(before.size()), 2 * delta) << c.to;
        ASSERT_EQ(ra.entries.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const RawEntry &eb = rb.entries[i], &ea = ra.entries[i];
            if (eb.name == c.from) {
                EXPECT_EQ(ea.name, c.to);
                EXPECT_EQ(Le16(ea.localBytes, 26), std::strlen(c.to));
                EXPECT_EQ(ea.localBytes.substr(30 + ea.name.size()),
                          eb.localBytes.substr(30 + eb.name.size()));
                EXPECT_EQ(ea.localOffset, eb.localOffset);
            } else {
                EXPECT_EQ(ea.localBytes, eb.localBytes) << eb.name;
                long shift = eb.localOffset > FindRaw(rb, c.from)->localOffset ? delta : 0;
                EXPECT_EQ(long(ea.localOffset), long(eb.localOffset) + shift) << eb.name;
            }
        }
        EXPECT_TRUE(UnzipAccepts(p)) << c.to;
        Listing back;
        ASSERT_EQ(ReadEntries(p, &back), 0);
    }
}

TEST(ZipEdit, MissingNames) {
    ScopedDir dir;
    fs::path p = dir / "m.zip";
    ASSERT_EQ(WriteArchive(p, kThree), 0);
    Bytes before = ReadAll<Bytes>(p);
    Package pkg(p);
    ZipArchive* z = pkg.OpenWrite(ZipAppendAddInZip);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zipDeleteFileInZip(z, "nope"), 0);
    EXPECT_EQ(zipRenameFileInZip(z, "nope", "other"), ZipParamError);
    EXPECT_EQ(zipRenameFileInZip(z, "docProps/app.xml", ""), ZipParamError);
    ASSERT_EQ(zipClose(z, nullptr), 0);
    EXPECT_EQ(ReadAll<Bytes>(p), before);
}

// A directory that fills its last 4,080-byte block exactly, then a longer name, a new entry
// and a deletion: the whole directory must survive.
TEST(ZipEditPeer, RenameWhenTheLastDirectoryBlockIsFull) {
    Listing entries;
    for (int i = 0; i < 40; ++i) { // 40 headers of 46 + 56 bytes = 4,080
        std::string name = "part/" + std::string(47, char('a' + i % 26)) + std::to_string(1000 + i);
        ASSERT_EQ(name.size(), 56u);
        entries.emplace_back(name, "content " + std::to_string(i));
    }
    ScopedDir dir;
    fs::path p = dir / "full.zip";
    ASSERT_EQ(WriteArchive(p, entries), 0);
    ASSERT_EQ(Parse(ReadAll<Bytes>(p)).dirSize, 4080u);
    const std::string renamed = entries[3].first + "-renamed-and-longer";
    ASSERT_EQ(EditArchive(p,
                          [&](ZipArchive* z) {
                              int err =
                                  zipRenameFileInZip(z, entries[3].first.c_str(), renamed.c_str());
                              if (err == ZipOk)
                                  err = zipOpenNewFileInZip(z, "added.xml", nullptr, nullptr, 0,
                                                            nullptr, 0, nullptr, 8, 1);
                              if (err == ZipOk)
                                  err = zipWriteInFileInZip(z, "<a/>", 4);
                              if (err == ZipOk)
                                  err = zipDeleteFileInZip(z, entries[0].first.c_str());
                              return err;
                          }),
              0);
    Listing expected(entries.begin() + 1, entries.end());
    expected[2].first = renamed;
    expected.emplace_back("added.xml", "<a/>");
    Listing back;
    ASSERT_EQ(ReadEntries(p, &back), 0);
    EXPECT_EQ(back, expected);
    EXPECT_TRUE(UnzipAccepts(p));
}

// The way the engines replace a part: write it under a temporary name, delete the old entry,
// rename the new one.
TEST(ZipEditPeer, ReplaceAPartThroughATemporaryName) {
    ScopedDir dir;
    fs::path p = dir / "rep.zip";
    ASSERT_EQ(WriteArchive(p, kThree), 0);
    RawArchive rb = Parse(ReadAll<Bytes>(p));
    const Bytes fresh = Text(12345) + "changed";
    ASSERT_EQ(
        EditArchive(p,
                    [&](ZipArchive* z) {
                        int err = zipOpenNewFileInZip(z, "word/document.xm", nullptr, nullptr, 0,
                                                      nullptr, 0, nullptr, 8, 1);
                        if (err == ZipOk)
                            err = zipWriteInFileInZip(z, fresh.data(), uint32_t(fresh.size()));
                        if (err == ZipOk)
                            err = zipCloseFileInZip(z);
                        if (err == ZipOk)
                            err = zipDeleteFileInZip(z, "word/document.xml");
                        if (err == ZipOk)
                            err = zipRenameFileInZip(z, "word/document.xm", "word/document.xml");
                        return err;
                    }),
        0);
    Listing back;
    ASSERT_EQ(ReadEntries(p, &back), 0);
    EXPECT_EQ(back, (Listing{kThree[1], kThree[2], {"word/document.xml", fresh}}));
    RawArchive ra = Parse(ReadAll<Bytes>(p));
    for (const char* name : {"word/media/image1.png", "docProps/app.xml"})
        EXPECT_EQ(FindRaw(ra, name)->localBytes, FindRaw(rb, name)->localBytes) << name;
    EXPECT_TRUE(UnzipAccepts(p));
    EXPECT_EQ(UnzipContent(p, "word/document.xml"), fresh);
}

// Entries written with a data descriptor (as streaming writers do): deleting one takes the
// descriptor with it, so no orphaned bytes stay between the entries.
TEST(ZipEditPeer, DeleteTakesTheDataDescriptorAlong) {
    RawZip raw;
    raw.Add("a.xml", Text(3000)).Add("b.xml", Text(4000)).Add("c.xml", Text(100));
    raw.entries[1].descriptor = true;
    ScopedDir dir;
    fs::path p = dir / "dd.zip";
    WriteAll(p, raw.Build());
    Bytes before = ReadAll<Bytes>(p);
    RawArchive rb = Parse(before);
    ASSERT_EQ(EditArchive(p, [](ZipArchive* z) { return zipDeleteFileInZip(z, "b.xml"); }), 0);
    Bytes after = ReadAll<Bytes>(p);
    RawArchive ra = Parse(after);
    ASSERT_EQ(ra.entries.size(), 2u);
    // c.xml's local header now follows a.xml's bytes directly.
    EXPECT_EQ(ra.entries[1].localOffset, rb.entries[0].localBytes.size());
    EXPECT_EQ(ra.entries[1].localBytes, rb.entries[2].localBytes);
    EXPECT_TRUE(UnzipAccepts(p));
}

// ---------------------------------------------------------------------------------------------
// Safe editing of a user's package

TEST(ZipEditPackage, ReplacesTheFileOnlyOnSuccess) {
    ScopedDir dir;
    fs::path p = dir / "user.docx";
    ASSERT_EQ(WriteArchive(p, kThree), 0);
    const Bytes original = ReadAll<Bytes>(p);

    // A failing edit: the user's file is untouched and no stray file stays beside it.
    ResultCode rc = ZipEditPackage(
        p.c_str(),
        [](ZipArchive* z, void*) {
            int err = zipDeleteFileInZip(z, "word/document.xml");
            return err ? err : ZipBadArchive;
        },
        nullptr);
    EXPECT_EQ(rc, kErrZipBadArchive);
    EXPECT_EQ(ReadAll<Bytes>(p), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A disk that fills up while the copy is written: the same.
    {
        FaultyIo io;
        io.failWritesAfter = 3;
        IoScope scope(&io);
        rc = ZipEditPackage(
            p.c_str(),
            [](ZipArchive* z, void*) { return zipDeleteFileInZip(z, "docProps/app.xml"); },
            nullptr);
    }
    EXPECT_EQ(rc, kErrFileDiskFull);
    EXPECT_EQ(ReadAll<Bytes>(p), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A good edit replaces the file.
    rc = ZipEditPackage(
        p.c_str(),
        [](ZipArchive* z, void*) { return zipRenameFileInZip(z, "docProps/app.xml", "app.xml"); },
        nullptr);
    EXPECT_EQ(rc, 0u);
    Listing back;
    ASSERT_EQ(ReadEntries(p, &back), 0);
    EXPECT_EQ(back[2].first, "app.xml");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Real packages edited the way the engines save: a part replaced through a temporary name, a
// part deleted, a part added. unzip must accept the result, every untouched entry must keep
// its bytes, and the edited parts must read back.
TEST(ZipEditPackageCorpusPeer, EditsRealPackages) {
    const char* files[] = {"crypto/outputs/example.docx", "poi/spreadsheet/SampleSS.xlsx",
                           "poi/slideshow/60042.pptx",
                           "poi/document/56392.docx"}; // written with data descriptors
    for (const char* rel : files) {
        ScopedDir dir;
        fs::path p = dir / fs::path(rel).filename().string();
        fs::copy_file(fs::path(OSTX_CORPUS_DIR) / rel, p);
        Listing before;
        ASSERT_EQ(ReadEntries(p, &before), 0) << rel;
        ASSERT_GE(before.size(), 3u) << rel;
        RawArchive rb = Parse(ReadAll<Bytes>(p));

        struct Plan {
            std::string replaced, deleted, content;
        } plan{before[1].first, before.back().first, "<replaced/>" + Text(20000)};
        ResultCode rc = ZipEditPackage(
            p.c_str(),
            [](ZipArchive* z, void* ctx) {
                auto* plan = static_cast<Plan*>(ctx);
                std::string temp = plan->replaced.substr(0, plan->replaced.size() - 1);
                int err = zipOpenNewFileInZip(z, temp.c_str(), nullptr, nullptr, 0, nullptr, 0,
                                              nullptr, 8, 1);
                if (err == ZipOk)
                    err = zipWriteInFileInZip(z, plan->content.data(),
                                              uint32_t(plan->content.size()));
                if (err == ZipOk)
                    err = zipCloseFileInZip(z);
                if (err == ZipOk)
                    err = zipDeleteFileInZip(z, plan->replaced.c_str());
                if (err == ZipOk)
                    err = zipRenameFileInZip(z, temp.c_str(), plan->replaced.c_str());
                if (err == ZipOk)
                    err = zipDeleteFileInZip(z, plan->deleted.c_str());
                if (err == ZipOk)
                    err = zipOpenNewFileInZip(z, "customXml/item9.xml", nullptr, nullptr, 0,
                                              nullptr, 0, nullptr, 8, 1);
                if (err == ZipOk)
                    err = zipWriteInFileInZip(z, "<x/>", 4);
                return err;
            },
            &plan);
        ASSERT_EQ(rc, 0u) << rel;
        EXPECT_TRUE(UnzipAccepts(p)) << rel;

        Listing expected;
        for (const auto& e : before)
            if (e.first != plan.replaced && e.first != plan.deleted)
                expected.push_back(e);
        expected.emplace_back(plan.replaced, plan.content);
        expected.emplace_back("customXml/item9.xml", "<x/>");
        Listing after;
        ASSERT_EQ(ReadEntries(p, &after), 0) << rel;
        EXPECT_EQ(after, expected) << rel;

        RawArchive ra = Parse(ReadAll<Bytes>(p));
        for (const RawEntry& e : rb.entries) {
            if (e.name == plan.replaced || e.name == plan.deleted)
                continue;
            const RawEntry* now = FindRaw(ra, e.name);
            ASSERT_NE(now, nullptr) << rel << " " << e.name;
            EXPECT_EQ(now->localBytes, e.localBytes) << rel << " " << e.name;
        }
    }
}

TEST(ZipEditPackage, MissingFileIsRefused) {
    ScopedDir dir;
    ResultCode rc =
        ZipEditPackage((dir / "none.docx").c_str(), [](ZipArchive*, void*) { return 0; }, nullptr);
    EXPECT_NE(rc, 0u);
    EXPECT_FALSE(fs::exists(dir / "none.docx"));
}

// ---------------------------------------------------------------------------------------------
// The file layer's first failure reaches the caller

/// The native call that failed in the current run of FailEachCall, read while its I/O layer is
/// installed.
std::string FailedOp() {
    auto* io = dynamic_cast<FaultyIo*>(VFile::GetIo());
    return io && io->injected ? io->failedOp : std::string();
}

/// Checks what a caller sees when native call `op` failed (none when `op` is empty). Data
/// handed to a write or a flush is lost when they fail, so that is always a failure, a full
/// disk as the file layer names it. Other calls may fail harmlessly (a failed stat before a
/// copy, a truncation to the size the file has): then the operation may succeed, and `good`
/// must accept its result; when it fails, the code is the file layer's, never a ZIP code.
void ExpectFileCause(const std::string& op, ResultCode rc, const std::function<void()>& good) {
    if (op == "write" || op == "flush" || op == "close") {
        EXPECT_EQ(rc, kErrFileDiskFull) << std::hex << rc;
    } else if (rc != 0) {
        EXPECT_EQ(ResultGroup(rc), ResultGroups::kFile) << std::hex << rc;
        if (op == "truncate") {
            EXPECT_EQ(rc, kErrFileDiskFull) << std::hex << rc;
        }
    }
    if (rc == 0 && good)
        good();
}

/// The caller's view of a failed archive call on the VFile back end.
ResultCode Cause(const Package& pkg, int err) {
    if (err == ZipOk)
        return 0;
    return pkg.ctx.lastError ? ResultCode(pkg.ctx.lastError) : TranslateMiniZipErrToCoreErr(err);
}

// Writing a whole package, with every native call failing in turn, once and (as on a disk that
// stays full) from then on: the code is the first failure's.
// FailEachCall's options with only `persistent` set.
FailEachCallOptions Persistence(bool persistent) {
    FailEachCallOptions options;
    options.persistent = persistent;
    return options;
}

TEST(ZipFailures, WritingReportsTheFirstFailure) {
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "persistent" : "once");
        ScopedDir dir;
        const fs::path p = dir / "w.zip";
        std::string op;
        int tried = FailEachCall(
            [&] { fs::remove(p); },
            [&]() -> ResultCode {
                Package pkg(p);
                ZipArchive* z = pkg.OpenWrite(ZipAppendCreate);
                int err = z ? ZipOk : ZipErrIo;
                for (const auto& [name, data] : kThree) {
                    if (err == ZipOk)
                        err = zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0,
                                                  nullptr, 8, 1);
                    if (err == ZipOk)
                        err = zipWriteInFileInZip(z, data.data(), uint32_t(data.size()));
                }
                if (err == ZipOk) {
                    err = zipClose(z, nullptr);
                    bool open = false;
                    if (err == ZipOk || (pkg.file.IsOpen(&open) == 0 && !open))
                        z = nullptr; // closed, or the stream's own close failed: handle gone
                }
                if (err != ZipOk && z)
                    zipimp::AbandonArchive(z);
                op = FailedOp();
                return Cause(pkg, err);
            },
            [&](int, ResultCode rc) {
                ExpectFileCause(op, rc, [&] {
                    Listing back;
                    EXPECT_EQ(ReadEntries(p, &back), 0);
                    EXPECT_EQ(back, kThree);
                });
            },
            Persistence(persistent));
        EXPECT_GT(tried, 20);
    }
}

// A close that fails at any call reports the cause; while the file is still open the close
// can be tried again and gives the whole package.
TEST(ZipFailuresPeer, FailedCloseReportsTheCauseAndCanBeRetried) {
    ScopedDir dir;
    const fs::path p = dir / "c.zip";
    std::unique_ptr<Package> pkg;
    ZipArchive* z = nullptr;
    std::string op;
    int tried = FailEachCall(
        [&] {
            pkg = std::make_unique<Package>(p);
            z = pkg->OpenWrite(ZipAppendCreate);
            ASSERT_NE(z, nullptr);
            for (const auto& [name, data] : kThree) {
                ASSERT_EQ(zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0,
                                              nullptr, 8, 1),
                          0);
                ASSERT_EQ(zipWriteInFileInZip(z, data.data(), uint32_t(data.size())), 0);
                ASSERT_EQ(zipCloseFileInZip(z), 0);
            }
        },
        [&]() -> ResultCode {
            int err = zipClose(z, "comment");
            op = FailedOp();
            return Cause(*pkg, err);
        },
        [&](int, ResultCode rc) {
            auto whole = [&] {
                Listing back;
                EXPECT_EQ(ReadEntries(p, &back), 0);
                EXPECT_EQ(back, kThree);
                EXPECT_TRUE(UnzipAccepts(p));
            };
            ExpectFileCause(op, rc, whole);
            if (rc == 0)
                return;
            bool open = false;
            ASSERT_EQ(pkg->file.IsOpen(&open), 0u);
            if (!open)
                return; // the stream's own close failed: the handle is gone
            pkg->ctx.lastError = 0;
            ASSERT_EQ(zipClose(z, "comment"), 0);
            whole();
        });
    EXPECT_GT(tried, 5);
}

// Safe edits of a user's package (a deletion, a rename to a longer name, an added part, and a
// part replaced through a temporary name) with every native call failing in turn: the package
// stays byte-identical, nothing is left beside it, and the code names the first failure.
TEST(ZipFailures, EditPackageKeepsTheOriginalAndReportsTheCause) {
    struct Case {
        const char* what;
        ZipEditFunction edit;
        Listing expected;
    };
    const Bytes fresh = "<w:document>changed</w:document>";
    static const Bytes* freshData = nullptr;
    freshData = &fresh;
    const Case cases[] = {
        {"delete",
         [](ZipArchive* z, void*) { return zipDeleteFileInZip(z, "word/media/image1.png"); },
         {kThree[0], kThree[2]}},
        {"rename",
         [](ZipArchive* z, void*) {
             return zipRenameFileInZip(z, "docProps/app.xml", "docProps/application.xml");
         },
         {kThree[0], kThree[1], {"docProps/application.xml", kThree[2].second}}},
        {"add",
         [](ZipArchive* z, void*) {
             int err =
                 zipOpenNewFileInZip(z, "new.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6);
             return err ? err : zipWriteInFileInZip(z, "<n/>", 4);
         },
         {kThree[0], kThree[1], kThree[2], {"new.xml", "<n/>"}}},
        {"replace",
         [](ZipArchive* z, void*) {
             int err = zipOpenNewFileInZip(z, "word/document.xm", nullptr, nullptr, 0, nullptr, 0,
                                           nullptr, 8, 1);
             if (err == ZipOk)
                 err = zipWriteInFileInZip(z, freshData->data(), uint32_t(freshData->size()));
             if (err == ZipOk)
                 err = zipDeleteFileInZip(z, "word/document.xml");
             if (err == ZipOk)
                 err = zipRenameFileInZip(z, "word/document.xm", "word/document.xml");
             return err;
         },
         {kThree[1], kThree[2], {"word/document.xml", fresh}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedDir dir;
        const fs::path p = dir / "user.docx";
        ASSERT_EQ(WriteArchive(p, kThree), 0);
        // The result of a successful run is checked by the harness's `saved` check.
        int tried = ExpectFailuresLeaveFileIntact(
            p.string(),
            [&]() -> ResultCode {
                ResultCode rc = ZipEditPackage(p.c_str(), c.edit, nullptr);
                ExpectFileCause(FailedOp(), rc, {});
                return rc;
            },
            {},
            [&] {
                Listing back;
                EXPECT_EQ(ReadEntries(p, &back), 0);
                EXPECT_EQ(back, c.expected);
            });
        EXPECT_GT(tried, 20);
    }
}

// ---------------------------------------------------------------------------------------------
// Name index

/// Counts the native calls of `op` (reads and seeks of the lookup).
template <class Op> int CountCalls(Op op) {
    FaultyIo io;
    IoScope scope(&io);
    op();
    return io.calls;
}

// With the index, a miss and a lookup that differs in case cost what a hit costs: a handful
// of native calls, not a walk over the whole directory.
TEST(ZipIndex, MissesAndCaseVariantsDoNotWalk) {
    Listing entries;
    for (int i = 0; i < 2000; ++i)
        entries.emplace_back("ppt/slides/slide" + std::to_string(i) + ".xml", "s");
    ScopedDir dir;
    fs::path p = dir / "many.zip";
    ASSERT_EQ(WriteArchive(p, entries, 0), 0);
    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(unzEnableOptimizedFileLookup(a), 0);
    struct Case {
        const char* name;
        int sensitivity;
        int expected;
    };
    const Case cases[] = {
        {"ppt/slides/slide1234.xml", 1, ZipOk},
        {"ppt/slides/slide1234.xml", 0, ZipOk},
        {"PPT/Slides/Slide1234.XML", 0, ZipOk},
        {"PPT/Slides/Slide1234.XML", 2, ZipOk},
        {"PPT/Slides/Slide1234.XML", 1, ZipEndOfList},
        {"ppt/slides/slide2000.xml", 0, ZipEndOfList},
        {"missing", 1, ZipEndOfList},
    };
    const int hit = CountCalls([&] { (void)unzLocateFile(a, "ppt/slides/slide7.xml", 1); });
    for (const Case& c : cases) {
        int err = -1;
        int calls = CountCalls([&] { err = unzLocateFile(a, c.name, c.sensitivity); });
        EXPECT_EQ(err, c.expected) << c.name << " " << c.sensitivity;
        EXPECT_LE(calls, hit + 4) << c.name << " " << c.sensitivity;
        if (err == ZipOk) {
            ZipEntryPosition pos{};
            ASSERT_EQ(unzGetFilePos(a, &pos), 0);
            EXPECT_EQ(pos.entryNumber, 1234u);
        }
    }
    unzClose(a);
}

// Names that hash alike once folded (same name in other case, and true djb2 collisions): each
// lookup finds its own entry, and the case-sensitive one only the exact name.
TEST(ZipIndex, FoldedHashCollisions) {
    // Find two different folded names with equal hashes: "q/" + two characters.
    std::map<uint32_t, std::string> seen;
    std::string c1, c2;
    for (char x = '0'; x <= '9' && c1.empty(); ++x)
        for (char y = '!'; y <= '~' && c1.empty(); ++y) {
            if (y >= 'a' && y <= 'z')
                continue;
            std::string s = std::string("q/") + x + y;
            auto [it, fresh] = seen.emplace(zipimp::NameHash(s.c_str()), s);
            if (!fresh) {
                c1 = it->second;
                c2 = s;
            }
        }
    ASSERT_FALSE(c1.empty());
    EXPECT_EQ(zipimp::NameHash("Doc.XML"), zipimp::NameHash("doc.xml"));

    RawZip raw;
    raw.Add("Doc.XML", "upper", 0).Add(c1, "one", 0).Add("doc.xml", "lower", 0).Add(c2, "two", 0);
    ScopedDir dir;
    fs::path p = dir / "c.zip";
    WriteAll(p, raw.Build());
    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(unzEnableOptimizedFileLookup(a), 0);
    struct Case {
        std::string name;
        int sensitivity;
        const char* expected; // content, or null for a miss
    };
    const Case cases[] = {
        {"Doc.XML", 1, "upper"}, {"doc.xml", 1, "lower"}, {"DOC.xml", 1, nullptr},
        {"DOC.xml", 0, "upper"}, // the first of the two that match
        {c1, 1, "one"},          {c2, 1, "two"},          {c2, 0, "two"},
    };
    for (const Case& c : cases) {
        int err = unzLocateFile(a, c.name.c_str(), c.sensitivity);
        if (!c.expected) {
            EXPECT_EQ(err, ZipEndOfList) << c.name;
            continue;
        }
        ASSERT_EQ(err, ZipOk) << c.name;
        Bytes data;
        ASSERT_EQ(ReadCurrent(a, &data), 0);
        EXPECT_EQ(data, c.expected) << c.name << " " << c.sensitivity;
    }
    unzClose(a);
}

// Building the index leaves the current entry where it was; on a directory that cannot be
// walked to its end no index is built and lookups report the damage.
TEST(ZipIndex, BuildingKeepsThePositionAndSkipsDamagedDirectories) {
    ScopedDir dir;
    fs::path p = dir / "i.zip";
    ASSERT_EQ(WriteArchive(p, kThree), 0);
    {
        Package pkg(p);
        UnzipArchive* a = pkg.OpenRead();
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(unzGoToNextFile(a), 0);
        ASSERT_EQ(unzEnableOptimizedFileLookup(a), 0);
        ZipEntryPosition pos{};
        ASSERT_EQ(unzGetFilePos(a, &pos), 0);
        EXPECT_EQ(pos.entryNumber, 1u);
        EXPECT_EQ(unzLocateFile(a, "DOCPROPS/APP.XML", 0), 0);
        unzClose(a);
    }
    Bytes b = RawZip().Add(Bytes(60, 'n'), "x", 0).Build();
    b[b.size() - 22 + 8] = b[b.size() - 22 + 10] = 2; // promises an entry that is not there
    WriteAll(p, b);
    Package pkg(p);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(unzEnableOptimizedFileLookup(a), 0);
    EXPECT_EQ(a->indexCount, 0u);
    EXPECT_EQ(unzLocateFile(a, "missing", 0), ZipBadArchive);
    EXPECT_EQ(unzLocateFile(a, Bytes(60, 'N').c_str(), 0), 0);
    unzClose(a);
}

// ---------------------------------------------------------------------------------------------
// ZipPackage

TEST(ZipPackage, OpenReportsTheCause) {
    ScopedDir dir;
    WriteAll(dir / "text.docx", Text(3000));
    WriteAll(dir / "empty.docx", Bytes());
    ASSERT_EQ(WriteArchive(dir / "good.docx", kThree), 0);
    const std::pair<const char*, ResultCode> cases[] = {
        {"missing.docx", kErrFileCannotOpen},
        {"text.docx", kErrZipBadArchive},
        {"empty.docx", kErrZipBadArchive},
        {"good.docx", 0},
    };
    for (const auto& [name, expected] : cases) {
        ZipPackage pkg;
        EXPECT_EQ(pkg.Open(dir / name), expected) << name;
    }
    ZipPackage twice;
    ASSERT_EQ(twice.Open(dir / "good.docx"), 0u);
    EXPECT_EQ(twice.Open(dir / "good.docx"), kErrRefusedInState);
}

// Every native call of an open failing in turn: the file layer's code, never a ZIP one.
TEST(ZipPackage, OpenFailuresKeepTheFileLayerCode) {
    ScopedDir dir;
    const fs::path p = dir / "p.docx";
    ASSERT_EQ(WriteArchive(p, kThree), 0);
    std::string op;
    int tried = FailEachCall(
        {},
        [&]() -> ResultCode {
            ZipPackage pkg;
            ResultCode rc = pkg.Open(p.string());
            op = FailedOp(); // only a failure inside Open counts; the close comes later
            Bytes data;
            if (rc == 0 && !op.empty()) {
                // A failure Open survived: the package must still read whole.
                EXPECT_EQ(unzLocateFile(pkg.archive, "word/document.xml", 1), 0);
                EXPECT_EQ(ReadCurrent(pkg.archive, &data), 0);
                EXPECT_EQ(data, kThree[0].second);
            }
            return rc;
        },
        [&](int, ResultCode rc) { ExpectFileCause(op, rc, {}); });
    EXPECT_GT(tried, 2);
}

TEST(ZipPackage, EntriesAndCrc) {
    RawZip raw;
    raw.Add("[Content_Types].xml", Text(500)).Add("word/document.xml", Text(4000));
    raw.Add("damaged.bin", Pattern(300), 0);
    raw.entries.back().crc = 0xDEADBEEF;
    raw.entries.back().crcSet = true;
    ScopedDir dir;
    const fs::path p = dir / "e.docx";
    WriteAll(p, raw.Build());
    ZipPackage pkg;
    ASSERT_EQ(pkg.Open(p.string()), 0u);

    auto readAll = [&](Bytes* out) {
        out->clear();
        char buf[1000];
        int n;
        while ((n = unzReadCurrentFile(pkg.archive, buf, sizeof(buf))) > 0)
            out->append(buf, size_t(n));
        return n;
    };
    Bytes data;
    ASSERT_EQ(pkg.OpenEntry("WORD/Document.xml"), 0u); // names compare without case
    EXPECT_EQ(readAll(&data), 0);
    EXPECT_EQ(data, Text(4000));
    EXPECT_EQ(pkg.CloseEntry(), 0u);
    EXPECT_EQ(pkg.CloseEntry(), 0u); // nothing open

    EXPECT_EQ(pkg.OpenEntry("word/missing.xml"), kErrZipEndOfList);
    EXPECT_FALSE(pkg.entryOpen);

    ASSERT_EQ(pkg.OpenEntry("damaged.bin"), 0u);
    EXPECT_EQ(readAll(&data), 0);
    EXPECT_EQ(data, Pattern(300));
    EXPECT_EQ(pkg.CloseEntry(), kErrZipCrc);

    // An entry left open is closed with the package.
    ASSERT_EQ(pkg.OpenEntry("[Content_Types].xml"), 0u);
    EXPECT_TRUE(pkg.entryOpen);
}

// ---------------------------------------------------------------------------------------------
// Raw entries: compressed bytes read and written as they stand, and whole entries copied
// between archives without inflating them

/// The local extra field and the data of an entry, from its local record's bytes.
Bytes LocalExtraOf(const RawEntry& e) {
    return e.localBytes.substr(30 + Le16(e.localBytes, 26), Le16(e.localBytes, 28));
}
Bytes DataOf(const RawEntry& e) {
    return e.localBytes.substr(30 + Le16(e.localBytes, 26) + Le16(e.localBytes, 28));
}

/// Copies every entry of `source` raw into a new archive written through `target`; the first
/// failure's code. With `codes`, each entry's code is collected there and the walk goes on.
int CopyAllRaw(Package& source, Package& target, std::vector<int>* codes = nullptr) {
    int err = 0;
    UnzipArchive* a = source.OpenRead(&err);
    if (!a)
        return err ? err : ZipErrIo;
    ZipArchive* z = target.OpenWrite(ZipAppendCreate);
    if (!z) {
        unzClose(a);
        return ZipErrIo;
    }
    int first = ZipOk;
    err = unzGoToFirstFile(a);
    while (err == ZipOk) {
        int copied = zipCopyEntryRaw(a, z);
        if (codes)
            codes->push_back(copied);
        else if (copied != ZipOk)
            err = copied;
        if (err == ZipOk)
            err = unzGoToNextFile(a);
    }
    if (err != ZipEndOfList)
        first = err;
    unzClose(a);
    if (first == ZipOk)
        first = zipWriteDirectory(z, nullptr);
    if (first != ZipOk) {
        zipAbandon(z); // a failed directory keeps the handle for a retry
        return first;
    }
    return zipCloseWritten(z);
}

int CopyAllRaw(const fs::path& from, const fs::path& to, std::vector<int>* codes = nullptr) {
    Package source(from), target(to);
    return CopyAllRaw(source, target, codes);
}

bool ZipfileAgrees(const fs::path& original, const fs::path& copy, std::string* report) {
    const std::string script = std::string(OSTX_SOURCE_DIR) + "/core/tests/zip_compare_peer.py";
    RunResult r = testsupport::Run({"/usr/bin/python3", script, original.string(), copy.string()});
    *report = r.out + r.err;
    return r.status == 0;
}

// Corpus packages with stored pictures, empty parts, data descriptors and extra fields, copied
// raw entry by entry: Python's zipfile sees the same entries (names, dates, methods, CRCs,
// sizes, flags but the descriptor bit, versions, attributes, extra fields, comments, content),
// unzip tests the copy clean, and every entry's data and local extra field are the original's
// bytes. A data descriptor's sizes are in the copy's local header.
TEST(ZipRawCorpusPeer, CopiesEveryEntryAsItStands) {
    const char* files[] = {
        "poi/document/headerPic.docx",                        // a stored picture
        "poi/document/56392.docx",                            // data descriptors throughout
        "poi/document/bug65738.docx",                         // empty parts, extra fields
        "poi/document/60329.docx",                            // descriptors and extra fields
        "poi/spreadsheet/MalformedSSTCount.xlsx",             // all three
        "crypto/outputs/ecma376standard_password_plain.docx", // one descriptor among others
    };
    int stored = 0, empty = 0, descriptors = 0, extras = 0;
    for (const char* rel : files) {
        SCOPED_TRACE(rel);
        ScopedDir dir;
        const fs::path from = fs::path(OSTX_CORPUS_DIR) / rel;
        const fs::path to = dir / "copy.zip";
        ASSERT_EQ(CopyAllRaw(from, to), ZipOk);
        std::string report;
        EXPECT_TRUE(ZipfileAgrees(from, to, &report)) << report;
        EXPECT_TRUE(UnzipAccepts(to));

        const RawArchive before = Parse(ReadAll<Bytes>(from));
        const RawArchive after = Parse(ReadAll<Bytes>(to));
        ASSERT_EQ(after.entries.size(), before.entries.size());
        for (size_t i = 0; i < before.entries.size(); ++i) {
            const RawEntry& b = before.entries[i];
            const RawEntry& a = after.entries[i];
            SCOPED_TRACE(b.name);
            stored += b.method == 0 && b.usize > 0;
            empty += b.usize == 0;
            descriptors += (b.flag & 8) != 0;
            extras += !LocalExtraOf(b).empty();
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(DataOf(a), DataOf(b));
            EXPECT_EQ(LocalExtraOf(a), LocalExtraOf(b));
            EXPECT_EQ(a.flag, b.flag & ~8u);
            EXPECT_EQ(Le32(a.localBytes, 14), b.crc);
            EXPECT_EQ(Le32(a.localBytes, 18), b.csize);
            EXPECT_EQ(Le32(a.localBytes, 22), b.usize);
        }
        // Our own reader inflates every entry of the copy with its CRC checked.
        Listing original, copied;
        ASSERT_EQ(ReadEntries(from, &original), 0);
        ASSERT_EQ(ReadEntries(to, &copied), 0);
        EXPECT_EQ(copied, original);
    }
    // The table covers what it claims to.
    EXPECT_GT(stored, 0);
    EXPECT_GT(empty, 0);
    EXPECT_GT(descriptors, 0);
    EXPECT_GT(extras, 0);
}

// The plain interface's raw form: reading gives the compressed bytes and method; writing takes
// them with the CRC-32 and size the caller gives, the flag and date as given, and an entry
// closed without its CRC and size is taken out again.
// Deflate's buffers serve the archive's next entry once an entry is closed: entries of stream
// shapes whose buffers differ in size, one shape again after another, a stream taken over and
// one of the caller's own (zipDeflateAllocator) each read back as written. A block handed to
// two users at once, or to one that needs more than it holds, garbles an entry (or, under
// AddressSanitizer, stops the test at the overrun).
TEST(ZipDeflateBuffers, EntriesOfEveryStreamShapeReadBack) {
    struct Shape {
        int level, windowBits, memLevel;
    };
    const Shape shapes[] = {{1, -15, 8}, {9, -9, 1}, {6, -15, 9}, {1, -12, 4}, {1, -15, 8},
                            {9, -9, 1}, {6, -15, 8}};
    ScopedDir dir;
    const fs::path path = dir / "shapes.zip";
    std::vector<Bytes> texts;
    ZipArchive* z = zipOpen2(path.string().c_str(), ZipAppendCreate, nullptr, nullptr);
    ASSERT_NE(nullptr, z);
    for (size_t i = 0; i < std::size(shapes); ++i) {
        const Shape& shape = shapes[i];
        texts.push_back(Text(20000 + 7919 * i) + Pattern(3000, uint32_t(i)));
        const std::string name = "e" + std::to_string(i);
        ASSERT_EQ(ZipOk, zipOpenNewFileInZip3(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0,
                                              nullptr, Z_DEFLATED, shape.level, 0,
                                              shape.windowBits, shape.memLevel,
                                              Z_DEFAULT_STRATEGY, nullptr));
        ASSERT_EQ(ZipOk, zipWriteInFileInZip(z, texts.back().data(), uint32_t(texts.back().size())));
        ASSERT_EQ(ZipOk, zipCloseFileInZip(z));
    }
    // An entry whose stream the caller deflates with the archive's buffers, after taking over
    // the entry's own.
    texts.push_back(Text(50000));
    ASSERT_EQ(ZipOk, zipOpenNewFileInZip(z, "own", nullptr, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 1));
    ASSERT_EQ(ZipOk, zipTakeOverDeflate(z));
    {
        z_stream zs{};
        zipDeflateAllocator(z, &zs);
        ASSERT_EQ(Z_OK, deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
        Bytes packed(deflateBound(&zs, uLong(texts.back().size())) + 16, 0);
        zs.next_in = reinterpret_cast<Bytef*>(texts.back().data());
        zs.avail_in = uInt(texts.back().size());
        zs.next_out = reinterpret_cast<Bytef*>(packed.data());
        zs.avail_out = uInt(packed.size());
        ASSERT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
        packed.resize(zs.total_out);
        ASSERT_EQ(Z_OK, deflateEnd(&zs));
        ASSERT_EQ(ZipOk, zipWriteInFileInZip(z, packed.data(), uint32_t(packed.size())));
    }
    ASSERT_EQ(ZipOk, zipSetDeflatedTotals(z, uint32_t(texts.back().size()), Crc(texts.back()),
                                          true));
    ASSERT_EQ(ZipOk, zipCloseFileInZip(z));
    ASSERT_EQ(ZipOk, zipClose(z, nullptr));

    UnzipArchive* u = unzOpen2(path.string().c_str(), nullptr);
    ASSERT_NE(nullptr, u);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string name = i < std::size(shapes) ? "e" + std::to_string(i) : "own";
        ASSERT_EQ(ZipOk, unzLocateFile(u, name.c_str(), 1)) << name;
        ASSERT_EQ(ZipOk, unzOpenCurrentFile(u)) << name;
        Bytes got;
        char buffer[4096];
        for (int n; (n = unzReadCurrentFile(u, buffer, sizeof buffer)) > 0;)
            got.append(buffer, size_t(n));
        EXPECT_EQ(ZipOk, unzCloseCurrentFile(u)) << name; // the CRC held
        EXPECT_TRUE(got == texts[i]) << name;
    }
    unzClose(u);
}

TEST(ZipRaw, ReadAndWriteCompressedBytes) {
    RawZip raw;
    raw.Add("a.xml", Text(5000)).Add("b.bin", Pattern(700), 0).Add("c.bin", Pattern(90), 0);
    raw.entries[2].crc = 0x1234;
    raw.entries[2].crcSet = true; // damaged: the CRC does not match
    ScopedDir dir;
    const fs::path src = dir / "src.zip";
    WriteAll(src, raw.Build());

    Package pkg(src);
    UnzipArchive* a = pkg.OpenRead();
    ASSERT_NE(a, nullptr);
    auto readRaw = [&](const char* name, int* method) {
        Bytes out;
        EXPECT_EQ(unzLocateFile(a, name, 1), ZipOk);
        int level = 0;
        EXPECT_EQ(unzOpenCurrentFile3(a, method, &level, 1, nullptr), ZipOk);
        char buf[1000];
        int n;
        while ((n = unzReadCurrentFile(a, buf, sizeof(buf))) > 0)
            out.append(buf, size_t(n));
        EXPECT_EQ(n, 0);
        EXPECT_EQ(unzCloseCurrentFile(a), ZipOk); // no CRC check on compressed bytes
        return out;
    };
    int method = -1;
    const Bytes packed = readRaw("a.xml", &method);
    EXPECT_EQ(method, 8);
    EXPECT_EQ(packed, RawDeflate(Text(5000)));
    EXPECT_EQ(readRaw("b.bin", &method), Pattern(700));
    EXPECT_EQ(method, 0);
    EXPECT_EQ(readRaw("c.bin", &method), Pattern(90));
    EXPECT_EQ(unzOpenCurrentFile3(a, nullptr, nullptr, 2, nullptr), ZipParamError);
    EXPECT_EQ(unzOpenCurrentFile3(a, nullptr, nullptr, 1, "secret"), ZipParamError);
    unzClose(a);

    const fs::path out = dir / "out.zip";
    Package target(out);
    ZipArchive* z = target.OpenWrite(ZipAppendCreate);
    ASSERT_NE(z, nullptr);
    ZipFileInfo info{};
    info.dosDate = (30u << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (30u << 5) | 10u;
    info.flag = 0x0808; // UTF-8 names and a data descriptor: the sizes go into the headers
    info.externalAttributes = 0x81A40000;
    ASSERT_EQ(zipOpenNewFileInZip3(z, "a.xml", &info, nullptr, 0, nullptr, 0, nullptr, 8, 1, 1, -15,
                                   8, Z_DEFAULT_STRATEGY, nullptr),
              ZipOk);
    const uint32_t half = uint32_t(packed.size() / 2);
    ASSERT_EQ(zipWriteInFileInZip(z, packed.data(), half), ZipOk);
    ASSERT_EQ(zipWriteInFileInZip(z, packed.data() + half, uint32_t(packed.size()) - half), ZipOk);
    ASSERT_EQ(zipCloseFileInZipRaw(z, 5000, Crc(Text(5000))), ZipOk);
    // A method no reader here inflates is still copied raw.
    ASSERT_EQ(zipOpenNewFileInZip3(z, "bz.bin", nullptr, nullptr, 0, nullptr, 0, nullptr, 12, 0, 1,
                                   -15, 8, Z_DEFAULT_STRATEGY, nullptr),
              ZipOk);
    ASSERT_EQ(zipWriteInFileInZip(z, "BZh9", 4), ZipOk);
    ASSERT_EQ(zipCloseFileInZipRaw(z, 40, 0xCAFE), ZipOk);
    // Closed without its CRC and size: refused, and its bytes leave the file.
    ASSERT_EQ(zipOpenNewFileInZip3(z, "lost.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1, 1,
                                   -15, 8, Z_DEFAULT_STRATEGY, nullptr),
              ZipOk);
    ASSERT_EQ(zipWriteInFileInZip(z, packed.data(), 10), ZipOk);
    EXPECT_EQ(zipCloseFileInZip(z), ZipParamError);
    EXPECT_EQ(zipOpenNewFileInZip3(z, "x", nullptr, nullptr, 0, nullptr, 0, nullptr, 0x10000, 0, 1,
                                   -15, 8, Z_DEFAULT_STRATEGY, nullptr),
              ZipParamError);
    ASSERT_EQ(zipClose(z, nullptr), ZipOk);

    const Bytes bytes = ReadAll<Bytes>(out);
    const RawArchive back = Parse(bytes);
    ASSERT_EQ(back.entries.size(), 2u);
    const RawEntry& e = back.entries[0];
    EXPECT_EQ(e.flag, 0x0800u); // no level bits added, the descriptor bit dropped
    EXPECT_EQ(Le32(e.localBytes, 10), info.dosDate);
    EXPECT_EQ(DataOf(e), packed);
    EXPECT_EQ(e.crc, Crc(Text(5000)));
    EXPECT_EQ(e.usize, 5000u);
    EXPECT_EQ(Le32(e.localBytes, 22), 5000u);
    EXPECT_EQ(back.entries[1].method, 12u);
    EXPECT_EQ(back.entries[1].crc, 0xCAFEu);
    // The second entry follows the first directly: the refused one left nothing.
    EXPECT_EQ(back.entries[1].localOffset, e.localBytes.size());
    EXPECT_EQ(back.dirOffset, back.entries[1].localOffset + back.entries[1].localBytes.size());

    Package check(out);
    a = check.OpenRead();
    ASSERT_NE(a, nullptr);
    Bytes text;
    EXPECT_EQ(ReadCurrent(a, &text), ZipOk);
    EXPECT_EQ(text, Text(5000));
    ASSERT_EQ(unzGoToNextFile(a), ZipOk);
    EXPECT_EQ(unzOpenCurrentFile(a), ZipBadArchive); // method 12 only raw
    EXPECT_EQ(unzOpenCurrentFile3(a, &method, nullptr, 1, nullptr), ZipOk);
    EXPECT_EQ(method, 12);
    unzClose(a);
}

// A damaged entry is refused with a code and copies nothing; the target stays usable and the
// entries around it are copied whole.
TEST(ZipRawPeer, DamagedSourceEntriesAreRefused) {
    RawZip raw;
    raw.Add("a.xml", Text(3000)).Add("b.xml", Text(2000)).Add("c.bin", Pattern(500), 0);
    const Bytes good = raw.Build();
    const RawArchive layout = Parse(good);
    const size_t local = layout.entries[1].localOffset;
    // The central header of entry 1.
    const size_t central = layout.dirOffset + 46 + layout.entries[0].name.size();
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"compressed size past the file", [&](Bytes& b) { Set32(b, central + 20, 1u << 20); }},
        {"compressed size near 4 GiB", [&](Bytes& b) { Set32(b, central + 20, 0xFFFFFFF0u); }},
        {"local header offset past the file",
         [&](Bytes& b) { Set32(b, central + 42, uint32_t(b.size())); }},
        {"local signature", [&](Bytes& b) { b[local] = 'X'; }},
        {"local method differs", [&](Bytes& b) { b[local + 8] = 0; }},
        {"local CRC differs", [&](Bytes& b) { b[local + 14] ^= 1; }},
        {"local size differs", [&](Bytes& b) { b[local + 18] ^= 1; }},
        {"local name length differs", [&](Bytes& b) { b[local + 26] = 4; }},
        {"local extra field past the file",
         [&](Bytes& b) { put_le16(0xFFFF, b.data() + local + 28); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = good;
        c.damage(damaged);
        ScopedDir dir;
        WriteAll(dir / "src.zip", damaged);
        std::vector<int> codes;
        ASSERT_EQ(CopyAllRaw(dir / "src.zip", dir / "out.zip", &codes), ZipOk);
        EXPECT_EQ(codes, (std::vector<int>{ZipOk, ZipBadArchive, ZipOk}));
        Listing back;
        ASSERT_EQ(ReadEntries(dir / "out.zip", &back), 0);
        EXPECT_EQ(back, (Listing{{"a.xml", Text(3000)}, {"c.bin", Pattern(500)}}));
        EXPECT_TRUE(UnzipAccepts(dir / "out.zip"));
    }

    // Calls without what they need.
    ScopedDir dir;
    WriteAll(dir / "src.zip", good);
    Package source(dir / "src.zip"), target(dir / "out.zip");
    UnzipArchive* a = source.OpenRead();
    ZipArchive* z = target.OpenWrite(ZipAppendCreate);
    ASSERT_TRUE(a && z);
    EXPECT_EQ(zipCopyEntryRaw(nullptr, z), ZipParamError);
    EXPECT_EQ(zipCopyEntryRaw(a, nullptr), ZipParamError);
    // An entry open on either side is closed first.
    ASSERT_EQ(unzOpenCurrentFile(a), ZipOk);
    ASSERT_EQ(zipOpenNewFileInZip(z, "new.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0),
              ZipOk);
    ASSERT_EQ(zipWriteInFileInZip(z, "new", 3), ZipOk);
    EXPECT_EQ(zipCopyEntryRaw(a, z), ZipOk);
    EXPECT_EQ(zipClose(z, nullptr), ZipOk);
    unzClose(a);
    Listing back;
    ASSERT_EQ(ReadEntries(dir / "out.zip", &back), 0);
    EXPECT_EQ(back, (Listing{{"new.txt", "new"}, {"a.xml", Text(3000)}}));
}

// Local extra fields longer and shorter than a copy's first read allows for, with entries
// smaller and larger than its buffer and an empty one: every byte of each arrives.
TEST(ZipRawPeer, LocalExtraFieldsOfAnyLength) {
    struct Part {
        std::string name;
        Bytes extra, data;
    };
    auto extraField = [](size_t n) {
        Bytes e;
        Put16(e, 0xCAFE); // a private header ID
        Put16(e, uint32_t(n - 4));
        e += Pattern(n - 4, uint32_t(n));
        return e;
    };
    const std::vector<Part> parts = {
        {"long-extra.bin", extraField(300), Pattern(10)},
        {"short-extra.bin", extraField(8), Pattern(300000)},
        {"empty.xml", extraField(100), ""},
        {"no-extra.bin", "", Pattern(140000, 3)},
        {"last.xml", extraField(4), Text(900)},
    };
    ScopedDir dir;
    const fs::path src = dir / "src.zip";
    {
        Package pkg(src);
        ZipArchive* z = pkg.OpenWrite(ZipAppendCreate);
        ASSERT_NE(z, nullptr);
        for (const Part& p : parts) {
            ASSERT_EQ(zipOpenNewFileInZip(z, p.name.c_str(), nullptr, p.extra.data(),
                                          uint32_t(p.extra.size()), nullptr, 0, nullptr,
                                          p.name.ends_with(".xml") ? 8 : 0, 1),
                      ZipOk);
            ASSERT_EQ(zipWriteInFileInZip(z, p.data.data(), uint32_t(p.data.size())), ZipOk);
            ASSERT_EQ(zipCloseFileInZip(z), ZipOk);
        }
        ASSERT_EQ(zipClose(z, nullptr), ZipOk);
    }
    ASSERT_EQ(CopyAllRaw(src, dir / "out.zip"), ZipOk);
    const RawArchive before = Parse(ReadAll<Bytes>(src));
    const RawArchive after = Parse(ReadAll<Bytes>(dir / "out.zip"));
    ASSERT_EQ(after.entries.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].name);
        EXPECT_EQ(after.entries[i].localBytes, before.entries[i].localBytes);
        EXPECT_EQ(LocalExtraOf(after.entries[i]), parts[i].extra);
    }
    Listing back;
    ASSERT_EQ(ReadEntries(dir / "out.zip", &back), 0);
    ASSERT_EQ(back.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(back[i].second, parts[i].data) << parts[i].name;
    EXPECT_TRUE(UnzipAccepts(dir / "out.zip"));
}

// An encrypted entry's password check reads the time instead of the CRC when it has a data
// descriptor: it keeps the bit and gets its descriptor again; a plain one loses both.
TEST(ZipRawPeer, EncryptedEntryKeepsItsDescriptor) {
    RawZip raw;
    raw.Add("plain.xml", Text(800)).Add("locked.bin", Pattern(600), 0);
    raw.entries[0].descriptor = raw.entries[1].descriptor = true;
    Bytes src = raw.Build();
    const RawArchive layout = Parse(src);
    // Mark the second entry encrypted in both of its headers.
    const size_t central = layout.dirOffset + 46 + layout.entries[0].name.size();
    src[layout.entries[1].localOffset + 6] |= 1;
    src[central + 8] |= 1;
    ScopedDir dir;
    WriteAll(dir / "src.zip", src);
    ASSERT_EQ(CopyAllRaw(dir / "src.zip", dir / "out.zip"), ZipOk);

    const Bytes out = ReadAll<Bytes>(dir / "out.zip");
    const RawArchive back = Parse(out);
    ASSERT_EQ(back.entries.size(), 2u);
    const RawEntry& plain = back.entries[0];
    const RawEntry& locked = back.entries[1];
    EXPECT_EQ(plain.flag, 0u);
    EXPECT_EQ(locked.localOffset, plain.localBytes.size()); // no descriptor after the plain one
    EXPECT_EQ(locked.flag, 9u);
    EXPECT_EQ(Le16(locked.localBytes, 6), 9u);
    EXPECT_EQ(DataOf(locked), Pattern(600));
    const size_t after = locked.localOffset + locked.localBytes.size();
    ASSERT_EQ(back.dirOffset, after + 16);
    EXPECT_EQ(Le32(out, after), 0x08074B50u);
    EXPECT_EQ(Le32(out, after + 4), Crc(Pattern(600)));
    EXPECT_EQ(Le32(out, after + 8), 600u);
    EXPECT_EQ(Le32(out, after + 12), 600u);
    std::string report;
    EXPECT_TRUE(ZipfileAgrees(dir / "src.zip", dir / "out.zip", &report)) << report;
}

/// Copies `source` raw into a new package that replaces `target` (through SafeSave); the
/// file layer's first failure is the code.
ResultCode SaveRawCopy(const fs::path& source, const std::string& target) {
    SafeSave save;
    OSTX_TRY(save.Begin(target.c_str()));
    VFile* file = save.File();
    OSTX_TRY(file->Close()); // the archive layer opens it itself
    Package from(source);
    Package to("unused");
    to.ctx.file = file;
    int err = CopyAllRaw(from, to);
    if (err != ZipOk) {
        if (from.ctx.lastError)
            return ResultCode(from.ctx.lastError);
        return to.ctx.lastError ? ResultCode(to.ctx.lastError) : TranslateMiniZipErrToCoreErr(err);
    }
    OSTX_TRY(file->Open(VFile::kReadWrite));
    return save.Commit();
}

// A package replaced by a raw copy of another, with every native call failing in turn, once
// and as on a disk that stays full: the old package stays as it was, nothing is left beside it,
// and a copy that succeeds reads back whole.
TEST(ZipRawFailures, CopyLeavesTheTargetIntactOnFailure) {
    const fs::path source = fs::path(OSTX_CORPUS_DIR) / "poi/document/56392.docx";
    Listing expected;
    ASSERT_EQ(ReadEntries(source, &expected), 0);
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "persistent" : "once");
        ScopedDir dir;
        const std::string target = dir / "user.docx";
        ASSERT_EQ(WriteArchive(target, kThree), 0);
        auto saved = [&] {
            Listing back;
            EXPECT_EQ(ReadEntries(target, &back), 0);
            EXPECT_EQ(back, expected);
        };
        const int tried = ExpectFailuresLeaveFileIntact(
            target, [&] { return SaveRawCopy(source, target); }, {}, saved,
            Persistence(persistent));
        EXPECT_GT(tried, 10);
    }
}

} // namespace

} // namespace test_zip
