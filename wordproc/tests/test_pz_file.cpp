// DPZFile: the stream against a plain byte model across Close and Open, part sizes after
// splits, the archive's entries, damaged archives, and failures at every native call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/byte-order.h"
#include "core/zip.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/store/pz-file.h"
#include "wordproc/store/stream-buffer.h"

namespace test_pz_file {

using testsupport::ReadAll;
using testsupport::ScopedDir;
using testsupport::WriteAll;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(size_t n, uint32_t seed) {
    static const char kWords[] = "the quick brown fox jumps over a lazy dog and runs away ";
    Bytes out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = uint8_t(kWords[(x >> 16) % (sizeof kWords - 1)]);
    }
    return out;
}

struct Store {
    std::unique_ptr<DPZFile> pz = std::make_unique<DPZFile>();
    VFile archive;
    ResultCode Open(const std::string& path, unsigned maxPart) {
        EXPECT_EQ(archive.Init(path.c_str()), 0u);
        return pz->Open(&archive, maxPart, nullptr, nullptr);
    }
};

Bytes ReadWhole(DPZFile& pz) {
    unsigned size = 0;
    EXPECT_EQ(pz.GetSize(&size), 0u);
    Bytes out(size);
    unsigned got = 0;
    EXPECT_EQ(pz.Seek(0, IZuvStream::kFromStart), 0u);
    EXPECT_EQ(pz.Read(size, out.data(), &got), 0u);
    EXPECT_EQ(got, size);
    return out;
}

std::vector<uint32_t> PartSizes(const DPZFile& pz) {
    std::vector<uint32_t> sizes;
    for (unsigned i = 0; i < pz.GetPartCount(); ++i)
        sizes.push_back(pz.GetPart(i).size);
    return sizes;
}

/// The entry names of a ZIP archive, read with core's reader, with their uncompressed sizes.
std::vector<std::pair<std::string, uint32_t>> Entries(const std::string& path) {
    VFile f;
    EXPECT_EQ(f.Init(path.c_str()), 0u);
    ZipVFileContext ctx{&f, 0};
    ZipIoCallbacks cb{};
    fill_vfile_filefunc(&cb, &ctx);
    std::vector<std::pair<std::string, uint32_t>> out;
    UnzipArchive* u = unzOpen2(kZipVFileName, &cb);
    if (!u)
        return out;
    for (int err = unzGoToFirstFile(u); err == ZipOk; err = unzGoToNextFile(u)) {
        ZipEntryInfo info{};
        char name[256] = {};
        EXPECT_EQ(unzGetCurrentFileInfo(u, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0),
                  ZipOk);
        out.emplace_back(name, info.uncompressedSize);
    }
    unzClose(u);
    std::sort(out.begin(), out.end());
    return out;
}

/// The bytes of one entry, read with core's reader.
Bytes EntryBytes(const std::string& path, const char* name) {
    VFile f;
    EXPECT_EQ(f.Init(path.c_str()), 0u);
    ZipVFileContext ctx{&f, 0};
    ZipIoCallbacks cb{};
    fill_vfile_filefunc(&cb, &ctx);
    Bytes out;
    UnzipArchive* u = unzOpen2(kZipVFileName, &cb);
    if (!u)
        return out;
    if (unzLocateFile(u, name, 1) == ZipOk && unzOpenCurrentFile(u) == ZipOk) {
        uint8_t buf[4096];
        int n;
        while ((n = unzReadCurrentFile(u, buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(unzCloseCurrentFile(u), ZipOk);
    }
    unzClose(u);
    return out;
}

/// The archive's index, and that the archive holds exactly one "ID_" entry of the listed size
/// per listed part plus the index, with no part of bytes left unwritten.
std::vector<PartiallyZippedPart> ExpectArchiveMatches(const std::string& path) {
    const Bytes index = EntryBytes(path, "ZipParts");
    EXPECT_EQ(index.size() % 8, 0u);
    std::vector<PartiallyZippedPart> parts;
    std::vector<std::pair<std::string, uint32_t>> want{{"ZipParts", uint32_t(index.size())}};
    for (size_t i = 0; i + 8 <= index.size(); i += 8) {
        PartiallyZippedPart p{get_ule32(&index[i]), get_ule32(&index[i + 4])};
        parts.push_back(p);
        if (p.id != 0)
            want.emplace_back("ID_" + std::to_string(p.id), p.size);
        else
            EXPECT_EQ(p.size, 0u) << "a part with bytes was left unwritten";
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Entries(path), want);
    return parts;
}

void WriteZip(const std::string& path, const std::vector<std::pair<std::string, Bytes>>& entries) {
    VFile f;
    ASSERT_EQ(f.Init(path.c_str()), 0u);
    ZipVFileContext ctx{&f, 0};
    ZipIoCallbacks cb{};
    fill_vfile_filefunc(&cb, &ctx);
    ZipArchive* z = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &cb);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        ZipFileInfo info{};
        ASSERT_EQ(
            zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, 1),
            ZipOk);
        if (!data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(z, data.data(), uint32_t(data.size())), ZipOk);
        }
        ASSERT_EQ(zipCloseFileInZip(z), ZipOk);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZipOk);
}

Bytes Index(const std::vector<std::pair<uint32_t, uint32_t>>& records) {
    Bytes out(records.size() * 8);
    for (size_t i = 0; i < records.size(); ++i) {
        put_le32(records[i].first, out.data() + i * 8);
        put_le32(records[i].second, out.data() + i * 8 + 4);
    }
    return out;
}

/// Rewrites the uncompressed size that the central directory records for `name`.
void PatchCentralSize(const std::string& path, const std::string& name, uint32_t size) {
    Bytes b = ReadAll(path);
    for (size_t i = 0; i + 46 <= b.size(); ++i) {
        if (get_ule32(&b[i]) != 0x02014b50)
            continue;
        const uint32_t len = get_ule16(&b[i + 28]);
        if (i + 46 + len <= b.size() &&
            std::string(b.begin() + i + 46, b.begin() + i + 46 + len) == name) {
            put_le32(size, &b[i + 24]);
            WriteAll(path, b);
            return;
        }
    }
    FAIL() << "no central header for " << name;
}

} // namespace

TEST(PZFile, MissingOrEmptyArchiveGivesEmptyStreamWithOneEmptyPart) {
    ScopedDir dir;
    WriteAll(dir / "empty.zip", Bytes{});
    for (const char* name : {"missing.zip", "empty.zip"}) {
        SCOPED_TRACE(name);
        Store s;
        ASSERT_EQ(s.Open(dir / name, 200000), 0u);
        unsigned size = 1;
        EXPECT_EQ(s.pz->GetSize(&size), 0u);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(PartSizes(*s.pz), (std::vector<uint32_t>{0}));
        unsigned got = 9;
        uint8_t b;
        EXPECT_EQ(s.pz->Read(1, &b, &got), 0u);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(s.pz->Close(), 0u);
    }
}

// Where parts are cut: appending cuts at the split size, inserting splits a part that passes
// the maximum, and a long insertion is cut until no part passes it.
TEST(PZFile, PartsAreCutAtHalfTheMaximum) {
    struct Insertion {
        unsigned at, size;
    };
    struct Case {
        const char* what;
        unsigned append; // bytes written at the end of the new store first
        std::vector<Insertion> inserts;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        {"append 250,000", 250000, {}, {100000, 100000, 50000}},
        {"append exactly one split", 100000, {}, {100000}},
        {"insert 2 into 199,999", 0, {{0, 199999}, {5, 2}}, {100000, 100001}},
        {"insert 1 into 199,999 stays whole", 0, {{0, 199999}, {5, 1}}, {200000}},
        {"long insertion is cut", 50000, {{10, 450000}}, {100000, 100000, 100000, 200000}},
        {"append after an insertion-grown part", 0, {{0, 150000}}, {150000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedDir dir;
        Store s;
        ASSERT_EQ(s.Open(dir / "a.zip", 200000), 0u);
        Bytes model = Text(c.append, 1);
        ASSERT_EQ(s.pz->Write(c.append, model.data(), nullptr), 0u);
        uint32_t seed = 2;
        for (const Insertion& in : c.inserts) {
            Bytes ins = Text(in.size, seed++);
            ASSERT_EQ(s.pz->Seek(in.at, IZuvStream::kFromStart), 0u);
            ASSERT_EQ(s.pz->Insert(in.size, ins.data()), 0u);
            model.insert(model.begin() + in.at, ins.begin(), ins.end());
        }
        EXPECT_EQ(PartSizes(*s.pz), c.sizes);
        EXPECT_EQ(ReadWhole(*s.pz), model);
        ASSERT_EQ(s.pz->Close(), 0u);
    }
}

/// The compression method of each part entry ("ID_..."), by name.
std::map<std::string, uint32_t> PartMethods(const std::string& path) {
    VFile f;
    EXPECT_EQ(f.Init(path.c_str()), 0u);
    ZipVFileContext ctx{&f, 0};
    ZipIoCallbacks cb{};
    fill_vfile_filefunc(&cb, &ctx);
    std::map<std::string, uint32_t> out;
    UnzipArchive* u = unzOpen2(kZipVFileName, &cb);
    if (!u)
        return out;
    for (int err = unzGoToFirstFile(u); err == ZipOk; err = unzGoToNextFile(u)) {
        ZipEntryInfo info{};
        char name[256] = {};
        EXPECT_EQ(unzGetCurrentFileInfo(u, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0),
                  ZipOk);
        if (std::strncmp(name, "ID_", 3) == 0)
            out[name] = info.compressionMethod;
    }
    unzClose(u);
    return out;
}

// Filled with the stored option, the parts the store writes out are stored; once the option
// is off, a part written back after an edit is deflated again, and every byte reads back
// alike across a close and an open.
TEST(PZFile, StoredPartsUntilOneIsWrittenBack) {
    ScopedDir dir;
    const std::string path = dir / "a.zip";
    Bytes model = Text(450000, 7);
    {
        Store s;
        ASSERT_EQ(s.Open(path, 200000), 0u);
        s.pz->SetStorePartsUncompressed(true);
        ASSERT_EQ(s.pz->Write(unsigned(model.size()), model.data(), nullptr), 0u);
        s.pz->SetStorePartsUncompressed(false);
        const std::map<std::string, uint32_t> filled = PartMethods(path);
        ASSERT_FALSE(filled.empty()) << "nothing was written out while filling";
        for (const auto& [name, method] : filled)
            EXPECT_EQ(method, 0u) << name;
        // An edit of the first part, which is then written back when the store closes.
        ASSERT_EQ(s.pz->Seek(10, IZuvStream::kFromStart), 0u);
        ASSERT_EQ(s.pz->Insert(3, "abc"), 0u);
        model.insert(model.begin() + 10, {'a', 'b', 'c'});
        ASSERT_EQ(s.pz->Close(), 0u);
    }
    unsigned deflated = 0;
    for (const auto& [name, method] : PartMethods(path))
        deflated += method == 8;
    EXPECT_GE(deflated, 1u);
    Store s;
    ASSERT_EQ(s.Open(path, 200000), 0u);
    EXPECT_EQ(ReadWhole(*s.pz), model);
    ASSERT_EQ(s.pz->Close(), 0u);
}

// Appending to a part that insertion grew past the split size cuts it first.
TEST(PZFile, AppendingCutsAnOversizedLastPart) {
    ScopedDir dir;
    Store s;
    ASSERT_EQ(s.Open(dir / "a.zip", 200000), 0u);
    Bytes model = Text(150000, 3);
    ASSERT_EQ(s.pz->Insert(150000, model.data()), 0u);
    Bytes tail = Text(10, 4);
    ASSERT_EQ(s.pz->Seek(0, IZuvStream::kFromEnd), 0u);
    ASSERT_EQ(s.pz->Write(10, tail.data(), nullptr), 0u);
    model.insert(model.end(), tail.begin(), tail.end());
    EXPECT_EQ(PartSizes(*s.pz), (std::vector<uint32_t>{100000, 50010}));
    EXPECT_EQ(ReadWhole(*s.pz), model);
    ASSERT_EQ(s.pz->Close(), 0u);
}

// Random writes, insertions, deletions, seeks past the end and size changes agree byte for
// byte with a plain vector, across Close and Open; the archive then holds exactly the listed
// parts and passes `unzip -t`.
TEST(PZFilePeer, RandomEditsAgreeWithAModelAcrossCloseAndOpen) {
    ScopedDir dir;
    const std::string path = dir / "doc.zip";
    std::mt19937 rng(12345);
    Bytes model;
    Store s;
    ASSERT_EQ(s.Open(path, 3000), 0u);
    auto pick = [&](unsigned n) { return unsigned(rng() % n); };
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const unsigned size = unsigned(model.size());
        const unsigned op = pick(100);
        if (op < 30) { // overwrite, possibly running past the end
            unsigned at = pick(size + 1), n = 1 + pick(4000);
            Bytes d = Text(n, step);
            ASSERT_EQ(s.pz->Seek(at, IZuvStream::kFromStart), 0u);
            unsigned written = 0;
            ASSERT_EQ(s.pz->Write(n, d.data(), &written), 0u);
            ASSERT_EQ(written, n);
            if (at + n > model.size())
                model.resize(at + n);
            std::copy(d.begin(), d.end(), model.begin() + at);
            unsigned pos = 0;
            ASSERT_EQ(s.pz->Tell(&pos), 0u);
            ASSERT_EQ(pos, at + n);
        } else if (op < 55) { // insert
            unsigned at = pick(size + 1), n = 1 + pick(5000);
            Bytes d = Text(n, step);
            ASSERT_EQ(s.pz->Seek(at, IZuvStream::kFromStart), 0u);
            ASSERT_EQ(s.pz->Insert(n, d.data()), 0u);
            model.insert(model.begin() + at, d.begin(), d.end());
        } else if (op < 75) { // delete, possibly past the end, possibly whole parts
            unsigned at = pick(size + 1), n = pick(op < 60 ? 12000 : 300);
            ASSERT_EQ(s.pz->Seek(at, IZuvStream::kFromStart), 0u);
            ASSERT_EQ(s.pz->Delete(n), 0u);
            model.erase(model.begin() + at, model.begin() + std::min<size_t>(size, at + n));
        } else if (op < 82) { // seek past the end
            unsigned by = pick(2500);
            ASSERT_EQ(s.pz->Seek(by, IZuvStream::kFromEnd), 0u);
            model.resize(model.size() + by, 0);
        } else if (op < 88) { // set the size
            unsigned want = pick(size + 3000);
            unsigned before = 0, after = 0;
            ASSERT_EQ(s.pz->Tell(&before), 0u);
            ASSERT_EQ(s.pz->SetSize(want), 0u);
            ASSERT_EQ(s.pz->Tell(&after), 0u);
            EXPECT_EQ(after, std::min(before, want));
            model.resize(want, 0);
        } else if (op < 96) { // read a stretch
            unsigned at = pick(size + 1), n = pick(7000);
            Bytes got(n);
            unsigned count = 0;
            ASSERT_EQ(s.pz->Seek(at, IZuvStream::kFromStart), 0u);
            ASSERT_EQ(s.pz->Read(n, got.data(), &count), 0u);
            ASSERT_EQ(count, std::min(n, size - at));
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + count, model.begin() + at));
        } else { // close and open again
            const std::vector<uint32_t> sizes = PartSizes(*s.pz);
            ASSERT_EQ(s.pz->Close(), 0u);
            std::vector<uint32_t> listed;
            for (const PartiallyZippedPart& p : ExpectArchiveMatches(path))
                listed.push_back(p.size);
            ASSERT_EQ(listed, sizes);
            ASSERT_EQ(s.pz->Open(&s.archive, 3000, nullptr, nullptr), 0u);
        }
        unsigned sz = 0;
        ASSERT_EQ(s.pz->GetSize(&sz), 0u);
        ASSERT_EQ(sz, model.size());
        for (uint32_t p : PartSizes(*s.pz))
            ASSERT_LE(p, 3000u);
    }
    ASSERT_EQ(ReadWhole(*s.pz), model);
    ASSERT_EQ(s.pz->Close(), 0u);
    ExpectArchiveMatches(path);
    testsupport::RunResult t = testsupport::Run({"unzip", "-tq", path});
    EXPECT_EQ(t.status, 0) << t.out << t.err;
    Store again;
    ASSERT_EQ(again.Open(path, 3000), 0u);
    EXPECT_EQ(ReadWhole(*again.pz), model);
    ASSERT_EQ(again.pz->Close(), 0u);
}

TEST(PZFile, DeletingAWholePartRemovesItsEntry) {
    ScopedDir dir;
    const std::string path = dir / "a.zip";
    Bytes model = Text(300000, 5);
    {
        Store s;
        ASSERT_EQ(s.Open(path, 200000), 0u);
        ASSERT_EQ(s.pz->Write(300000, model.data(), nullptr), 0u);
        ASSERT_EQ(s.pz->Close(), 0u);
    }
    Store s;
    ASSERT_EQ(s.Open(path, 200000), 0u);
    const PartiallyZippedPart middle = s.pz->GetPart(1);
    ASSERT_EQ(middle.size, 100000u);
    ASSERT_EQ(s.pz->Seek(100000, IZuvStream::kFromStart), 0u);
    ASSERT_EQ(s.pz->Delete(100000), 0u);
    model.erase(model.begin() + 100000, model.begin() + 200000);
    const std::string gone = "ID_" + std::to_string(middle.id);
    for (const auto& e : Entries(path))
        EXPECT_NE(e.first, gone);
    EXPECT_EQ(PartSizes(*s.pz), (std::vector<uint32_t>{100000, 100000}));
    EXPECT_EQ(ReadWhole(*s.pz), model);
    // Deleting everything leaves one empty part to write into.
    ASSERT_EQ(s.pz->SetSize(0), 0u);
    EXPECT_EQ(PartSizes(*s.pz), (std::vector<uint32_t>{0}));
    ASSERT_EQ(s.pz->Write(3, "abc", nullptr), 0u);
    ASSERT_EQ(s.pz->Close(), 0u);
    ExpectArchiveMatches(path);
}

// A changed part is written under a new identifier, above every one the archive has held,
// and its old entry goes only after that; an entry nobody lists is never reused, and Close
// takes it out.
TEST(PZFile, ChangedPartsGetIdentifiersAboveEveryOneUsed) {
    ScopedDir dir;
    const std::string path = dir / "a.zip";
    Bytes stray = Text(10, 1);
    WriteZip(path, {{"ID_7", stray}, {"ID_2", Text(4, 2)}, {"ZipParts", Index({{2, 4}})}});
    Store s;
    ASSERT_EQ(s.Open(path, 200000), 0u);
    ASSERT_EQ(s.pz->Write(2, "xy", nullptr), 0u);
    ASSERT_EQ(s.pz->Close(), 0u);
    auto entries = Entries(path);
    std::vector<std::pair<std::string, uint32_t>> want{{"ID_8", 4}, {"ZipParts", 8}};
    EXPECT_EQ(entries, want);
    ASSERT_EQ(s.pz->Open(&s.archive, 200000, nullptr, nullptr), 0u);
    Bytes expect = Text(4, 2);
    expect[0] = 'x';
    expect[1] = 'y';
    EXPECT_EQ(ReadWhole(*s.pz), expect);
    ASSERT_EQ(s.pz->Close(), 0u);
}

TEST(PZFile, StreamCallsCheckTheirArguments) {
    ScopedDir dir;
    Store s;
    ASSERT_EQ(s.Open(dir / "a.zip", 200000), 0u);
    EXPECT_EQ(s.pz->Insert(0, "x"), kErrBadArgument);
    EXPECT_EQ(s.pz->Insert(1, nullptr), kErrBadArgument);
    EXPECT_EQ(s.pz->Seek(0, IZuvStream::SeekMode(3)), kErrBadArgument);
    EXPECT_EQ(s.pz->Seek(unsigned(-1), IZuvStream::kFromCurrent), kErrBadArgument);
    EXPECT_EQ(s.pz->Copy(nullptr), kErrNotImplemented);
    // A seek past the end fills the gap with zeros.
    ASSERT_EQ(s.pz->Write(2, "ab", nullptr), 0u);
    ASSERT_EQ(s.pz->Seek(3, IZuvStream::kFromEnd), 0u);
    ASSERT_EQ(s.pz->Write(1, "c", nullptr), 0u);
    EXPECT_EQ(ReadWhole(*s.pz), (Bytes{'a', 'b', 0, 0, 0, 'c'}));
    EXPECT_EQ(s.pz->Open(&s.archive, 200000, nullptr, nullptr), kErrRefusedInState);
    ASSERT_EQ(s.pz->Close(), 0u);
    DPZFile fresh;
    VFile a;
    ASSERT_EQ(a.Init((dir / "b.zip").c_str()), 0u);
    EXPECT_EQ(fresh.Open(&a, 1, nullptr, nullptr), kErrBadArgument);
}

// Damaged archives open with a result code, or read what they hold.
TEST(PZFile, DamagedArchivesGiveAResultCode) {
    const Bytes five = Text(5, 9), ten = Text(10, 9);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> entries;
        std::vector<std::pair<std::string, uint32_t>> patches; // central sizes to rewrite
        ResultCode open;
        bool readFails; // when the open succeeds
    };
    Bytes shortIndex = Index({{1, 10}});
    shortIndex.resize(12);
    std::vector<std::pair<uint32_t, uint32_t>> many(100, {1, 10});
    const Case cases[] = {
        {"truncated index record",
         {{"ID_1", ten}, {"ZipParts", shortIndex}},
         {},
         kErrFailed,
         false},
        {"index longer than the archive can hold",
         {{"ID_1", ten}, {"ZipParts", Index(many)}},
         {},
         kErrFailed,
         false},
        {"part without its entry",
         {{"ID_1", ten}, {"ZipParts", Index({{1, 10}, {4, 3}})}},
         {},
         kErrFailed,
         false},
        {"entry shorter than recorded",
         {{"ID_1", five}, {"ZipParts", Index({{1, 10}})}},
         {},
         kErrFailed,
         false},
        {"entry longer than recorded",
         {{"ID_1", ten}, {"ZipParts", Index({{1, 5}})}},
         {},
         kErrFailed,
         false},
        {"one entry listed twice",
         {{"ID_1", ten}, {"ZipParts", Index({{1, 10}, {1, 10}})}},
         {},
         kErrFailed,
         false},
        {"unwritten part with bytes", {{"ZipParts", Index({{0, 10}})}}, {}, kErrFailed, false},
        {"sizes past 4 GB",
         {{"ID_1", ten}, {"ID_2", ten}, {"ZipParts", Index({{1, 0xFFFFFFF0u}, {2, 0x20}})}},
         {{"ID_1", 0xFFFFFFF0u}, {"ID_2", 0x20}},
         kErrFailed,
         false},
        {"directory claims more than the entry holds",
         {{"ID_1", five}, {"ZipParts", Index({{1, 10}})}},
         {{"ID_1", 10}},
         0,
         true},
        {"directory claims less than the entry holds",
         {{"ID_1", ten}, {"ZipParts", Index({{1, 5}})}},
         {{"ID_1", 5}},
         0,
         true},
        {"no index: an empty stream", {{"ID_1", ten}}, {}, 0, false},
        {"empty index: an empty stream", {{"ZipParts", {}}}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedDir dir;
        const std::string path = dir / "a.zip";
        WriteZip(path, c.entries);
        for (const auto& [name, size] : c.patches)
            PatchCentralSize(path, name, size);
        Store s;
        ASSERT_EQ(s.Open(path, 200000), c.open);
        if (c.open != 0) {
            EXPECT_FALSE(s.pz->IsOpen());
            continue;
        }
        unsigned size = 0;
        ASSERT_EQ(s.pz->GetSize(&size), 0u);
        Bytes buf(size);
        unsigned got = 0;
        EXPECT_EQ(s.pz->Read(size, buf.data(), &got) != 0, c.readFails);
        (void)s.pz->Close(); // the outcome of closing a damaged store is not what is tested
    }
}

TEST(PZFile, BytesThatAreNotAZipArchiveAreRefused) {
    ScopedDir dir;
    for (const Bytes& b : {Bytes(1, 'x'), Text(5000, 3), Bytes{'P', 'K', 5, 6, 0, 0}}) {
        WriteAll(dir / "a.zip", b);
        Store s;
        EXPECT_EQ(s.Open(dir / "a.zip", 200000), kErrFailed);
        EXPECT_EQ(ReadAll(dir / "a.zip"), b) << "a refused archive is left as it was";
    }
}

// Failures at every native call of a write-back, a split and a Close: afterwards the store
// reads back the bytes it held before the operation (or after it, when it completed), and
// once failures stop, Close and a new Open give them again.
namespace {
void CheckEveryFailingCall(const char* which) {
    ScopedDir dir;
    const std::string path = dir / "a.zip";
    const std::string templ = dir / "template.zip";
    const unsigned kMax = 2000; // parts of 1,000 bytes
    const Bytes original = Text(5000, 7);
    {
        Store s;
        ASSERT_EQ(s.Open(templ, kMax), 0u);
        ASSERT_EQ(s.pz->Write(5000, original.data(), nullptr), 0u);
        ASSERT_EQ(s.pz->Close(), 0u);
    }
    const Bytes templBytes = ReadAll(templ);

    struct Op {
        const char* what;
        // Brings the store into the state before the operation; returns the model of it.
        std::function<Bytes(DPZFile&)> prepare;
        std::function<ResultCode(DPZFile&)> run;
        std::function<Bytes(const Bytes&)> after;
    };
    const Bytes ins = Text(1001, 8);
    auto touchPart0 = [&](DPZFile& pz) {
        Bytes m = original;
        EXPECT_EQ(pz.Seek(10, IZuvStream::kFromStart), 0u);
        EXPECT_EQ(pz.Write(3, "XYZ", nullptr), 0u);
        std::memcpy(m.data() + 10, "XYZ", 3);
        uint8_t b;
        EXPECT_EQ(pz.Seek(1500, IZuvStream::kFromStart), 0u);
        EXPECT_EQ(pz.Read(1, &b, nullptr), 0u); // part 1 goes to the other working file
        return m;
    };
    const Op ops[] = {
        {"write-back", touchPart0,
         [](DPZFile& pz) {
             uint8_t b[10];
             OSTX_TRY(pz.Seek(3500, IZuvStream::kFromStart));
             return pz.Read(10, b, nullptr); // part 3 replaces the changed part 0
         },
         [](const Bytes& m) { return m; }},
        {"split", touchPart0,
         [&](DPZFile& pz) {
             OSTX_TRY(pz.Seek(1500, IZuvStream::kFromStart));
             return pz.Insert(unsigned(ins.size()), ins.data()); // part 1 passes 2,000
         },
         [&](const Bytes& m) {
             Bytes r = m;
             r.insert(r.begin() + 1500, ins.begin(), ins.end());
             return r;
         }},
        {"close",
         [&](DPZFile& pz) {
             Bytes m = touchPart0(pz);
             EXPECT_EQ(pz.Seek(1600, IZuvStream::kFromStart), 0u);
             EXPECT_EQ(pz.Write(2, "QQ", nullptr), 0u);
             std::memcpy(m.data() + 1600, "QQ", 2);
             return m;
         },
         [](DPZFile& pz) { return pz.Close(); }, [](const Bytes& m) { return m; }},
    };
    for (const Op& op : ops) {
        if (std::strcmp(op.what, which) != 0)
            continue;
        SCOPED_TRACE(op.what);
        std::unique_ptr<Store> s;
        Bytes before, after;
        const int tried = testsupport::FailEachCall(
            [&] {
                s.reset();
                WriteAll(path, templBytes);
                s = std::make_unique<Store>();
                ASSERT_EQ(s->Open(path, kMax), 0u);
                before = op.prepare(*s->pz);
                after = op.after(before);
            },
            [&] { return op.run(*s->pz); },
            [&](int, ResultCode rc) {
                if (!s->pz->IsOpen()) {
                    EXPECT_EQ(rc, 0u);
                    ASSERT_EQ(s->pz->Open(&s->archive, kMax, nullptr, nullptr), 0u);
                }
                const Bytes now = ReadWhole(*s->pz);
                if (rc == 0)
                    EXPECT_EQ(now, after);
                else
                    EXPECT_TRUE(now == before || now == after) << "bytes lost, rc " << rc;
                EXPECT_EQ(s->pz->Close(), 0u);
                if (rc != 0)
                    ExpectArchiveMatches(path);
                Store again;
                EXPECT_EQ(again.Open(path, kMax), 0u);
                EXPECT_EQ(ReadWhole(*again.pz), now);
                ASSERT_EQ(again.pz->Close(), 0u);
            });
        EXPECT_GT(tried, 10);
    }
}
} // namespace

TEST(PZFile, EveryFailingCallOfASplitKeepsTheBytes) {
    CheckEveryFailingCall("split");
}

TEST(PZFile, EveryFailingCallOfACloseKeepsTheBytes) {
    CheckEveryFailingCall("close");
}

TEST(PZFile, EveryFailingCallOfAWriteBackKeepsTheBytes) {
    CheckEveryFailingCall("write-back");
}

// A buffer over the store that grows or shrinks its window near the front: the flush of a
// growth opens the gap inside the part that holds it, so the parts behind keep their archive
// entries (moving every byte behind the gap would rewrite each of them); a shrink still moves
// the bytes behind. Either way the bytes agree with a model, also across a close and an open.
TEST(PZFile, AFlushedBufferChangesOnlyThePartAtItsGap) {
    const struct {
        const char* what;
        int delta; // bytes inserted (> 0) or removed (< 0) at region position 10
        bool partsKept;
    } cases[] = {{"insert", 8, true}, {"remove", -8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedDir dir;
        Bytes model = Text(10000, 3);
        {
            Store s;
            ASSERT_EQ(s.Open(dir / "a.zip", 2000), 0u);
            ASSERT_EQ(s.pz->Write(unsigned(model.size()), model.data(), nullptr), 0u);
            ASSERT_EQ(s.pz->Close(), 0u);
        }
        Store s;
        ASSERT_EQ(s.Open(dir / "a.zip", 2000), 0u);
        ASSERT_EQ(s.pz->GetPartCount(), 10u);
        std::vector<uint32_t> ids;
        for (unsigned i = 0; i < s.pz->GetPartCount(); ++i)
            ids.push_back(s.pz->GetPart(i).id);
        {
            DStreamBuffer b;
            ASSERT_EQ(b.Load(s.pz.get(), nullptr, 1, 100, DStreamBuffer::kToStreamEnd, 512), 0u);
            ASSERT_EQ(b.SetPosition(DStreamBuffer::kFromRegionStart, 10), 0u);
            if (c.delta > 0) {
                ASSERT_EQ(b.InsertData(unsigned(c.delta), "12345678"), 0u);
                model.insert(model.begin() + 110, {'1', '2', '3', '4', '5', '6', '7', '8'});
            } else {
                ASSERT_EQ(b.RemoveData(unsigned(-c.delta)), 0u);
                model.erase(model.begin() + 110, model.begin() + 110 - c.delta);
            }
            ASSERT_EQ(b.Flush(), 0u);
        }
        for (unsigned i = 1; c.partsKept && i < s.pz->GetPartCount(); ++i)
            EXPECT_EQ(s.pz->GetPart(i).id, ids[i]) << "part " << i << " was written again";
        EXPECT_EQ(ReadWhole(*s.pz), model);
        ASSERT_EQ(s.pz->Close(), 0u);
        Store again;
        ASSERT_EQ(again.Open(dir / "a.zip", 2000), 0u);
        EXPECT_EQ(ReadWhole(*again.pz), model);
    }
}

// A flush that fails at any native call and is tried again leaves the bytes of one insertion:
// a gap opened before the failure is not opened a second time.
TEST(PZFile, AFlushTriedAgainAfterAnyFailingCallOpensItsGapOnce) {
    ScopedDir dir;
    const Bytes base = Text(4000, 5);
    Bytes model = base;
    model.insert(model.begin() + 110, {'a', 'b', 'c'});
    std::unique_ptr<DStreamBuffer> b;
    std::unique_ptr<Store> s;
    testsupport::FailEachCall(
        [&] {
            b.reset();
            s.reset();
            std::filesystem::remove(dir / "a.zip");
            Store fill;
            ASSERT_EQ(fill.Open(dir / "a.zip", 2000), 0u);
            ASSERT_EQ(fill.pz->Write(unsigned(base.size()), base.data(), nullptr), 0u);
            ASSERT_EQ(fill.pz->Close(), 0u);
            s = std::make_unique<Store>();
            ASSERT_EQ(s->Open(dir / "a.zip", 2000), 0u);
            b = std::make_unique<DStreamBuffer>();
            ASSERT_EQ(b->Load(s->pz.get(), nullptr, 1, 100, DStreamBuffer::kToStreamEnd, 512), 0u);
            ASSERT_EQ(b->SetPosition(DStreamBuffer::kFromRegionStart, 10), 0u);
            ASSERT_EQ(b->InsertData(3, "abc"), 0u);
        },
        [&] { return b->Flush(); },
        [&](int, ResultCode rc) {
            if (rc != 0)
                ASSERT_EQ(b->Flush(), 0u) << "the retry";
            EXPECT_EQ(ReadWhole(*s->pz), model);
        });
    b.reset();
    s.reset();
}

// An insertion with each native call failing in turn, once and as a disk that stays full, into
// a part with changes not yet written back, short and long enough to be cut: it succeeds whole,
// or fails and leaves every byte as it was; the store then closes, and a new open reads the same.
TEST(PZFile, EveryFailingCallOfAnInsertionLeavesAllOrNothing) {
    ScopedDir dir;
    const std::string path = dir / "a.zip";
    const std::string templ = dir / "template.zip";
    const Bytes original = Text(5000, 7);
    {
        Store s;
        ASSERT_EQ(s.Open(templ, 2000), 0u); // parts of 1,000 bytes
        ASSERT_EQ(s.pz->Write(5000, original.data(), nullptr), 0u);
        ASSERT_EQ(s.pz->Close(), 0u);
    }
    const Bytes templBytes = ReadAll(templ);
    const struct {
        const char* what;
        unsigned size;
        bool persistent;
    } cases[] = {{"short", 40, false},
                 {"short, full disk", 40, true},
                 {"cut", 1500, false},
                 {"cut, full disk", 1500, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes ins = Text(c.size, 9);
        std::unique_ptr<Store> s;
        Bytes before;
        testsupport::FailEachCallOptions options;
        options.persistent = c.persistent;
        const int tried = testsupport::FailEachCall(
            [&] {
                s.reset();
                WriteAll(path, templBytes);
                s = std::make_unique<Store>();
                ASSERT_EQ(s->Open(path, 2000), 0u);
                before = original;
                ASSERT_EQ(s->pz->Seek(1200, IZuvStream::kFromStart), 0u);
                ASSERT_EQ(s->pz->Write(3, "XYZ", nullptr), 0u); // part 1, not written back
                std::memcpy(before.data() + 1200, "XYZ", 3);
                ASSERT_EQ(s->pz->Seek(1500, IZuvStream::kFromStart), 0u);
            },
            [&] { return s->pz->Insert(unsigned(ins.size()), ins.data()); },
            [&](int, ResultCode rc) {
                Bytes expected = before;
                if (rc == 0)
                    expected.insert(expected.begin() + 1500, ins.begin(), ins.end());
                EXPECT_EQ(ReadWhole(*s->pz), expected) << "rc " << rc;
                ASSERT_EQ(s->pz->Close(), 0u);
                Store again;
                ASSERT_EQ(again.Open(path, 2000), 0u);
                EXPECT_EQ(ReadWhole(*again.pz), expected);
                ASSERT_EQ(again.pz->Close(), 0u);
            },
            options);
        EXPECT_GT(tried, 5);
    }
}

} // namespace test_pz_file
