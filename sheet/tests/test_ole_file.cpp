// The engine's compound files: the layout of what it writes, streams of both sizes and the
// moves between them, the name order shared with the core, damaged files (loops, short chains,
// foreign sector sizes), write failures, and files checked by python3-olefile.
#include "core/byte-order.h"
#include "core/cfb-names.h"
#include "core/vfile.h"
#include "counting-mem.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/zuv-io.h"

#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace test_ole_file {

namespace {

using Bytes = std::vector<uint8_t>;

// The same size and seed give the same bytes, so a test can rebuild what it wrote instead of
// keeping it. A shorter pattern is also a prefix of a longer one with the same seed.
Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b)
        x = uint8_t(rng() | 1); // never zero, so zero-filled gaps show
    return b;
}

// Widens byte by byte, which suits the ASCII names used here, including control characters such as
// the \x05 in "\x05SummaryInformation".
std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Points into the string's own buffer. P(U("c")) is good for one call, since the temporary lives
// to the end of that full expression.
const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// Bytes in memory behind a zuv_io.
struct MemStore {
    Bytes bytes;
    zuv_io io{};
    MemStore() {
        // A short read returns what there is and reports kErrFileEnd; a full read leaves *err
        // alone. With 1,536 bytes stored, 512 bytes asked for at offset 1,400 give 136 and the
        // code.
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<MemStore*>(ctx)->bytes;
            // The comparison comes first because v.size() - off would wrap round for an offset
            // past the end.
            uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode*) {
            auto& v = static_cast<MemStore*>(ctx)->bytes;
            // The store grows to fit a write past its end, with zeros in between. Adding as size_t
            // keeps off + len from wrapping at 32 bits.
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<MemStore*>(ctx)->bytes.size()); };
        // Cutting drops the tail and growing adds zeros, as resize does. A new file made over
        // 5,000 old bytes relies on the cut to end up at its own length.
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<MemStore*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
    }
    // io.ctx holds this object's address, so the callbacks of a copy would still work on the
    // original's bytes.
    MemStore(const MemStore&) = delete;
};

/// An open compound file over some io; closed (and checked for leaks) at the end.
struct Ole {
    // Declared first and so destroyed last among these members; the allocator has to be there
    // while the file is open.
    CountingMem mem;
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    ResultCode Open(const zuv_io& io, bool create) {
        ole_open_params params{io, mem.mem, create ? 1u : 0u};
        return ole_open(&params, &file, &root);
    }
    // The root storage goes before the file it belongs to, and streams must have been closed by
    // then, or the count of live allocations is not zero. Clearing the pointers lets the same
    // object open another file and keeps the destructor from closing twice.
    void Close() {
        ole_close_storage(root);
        ole_close(file);
        root = nullptr;
        file = nullptr;
        EXPECT_EQ(mem.live, 0);
    }
    ~Ole() {
        // After an open that failed `file` is still null, so there is nothing to close and the
        // allocation count is not checked.
        if (file)
            Close();
    }
    std::vector<ole_dir_entry> Children() {
        std::vector<ole_dir_entry> out;
        for (uint32_t i = 0;; ++i) {
            ole_dir_entry e;
            // Entries are asked for by position until kErrOleNotFound marks the end. A different
            // code fails the test and also ends the loop, so a damaged directory cannot keep it
            // running.
            ResultCode rc = ole_get_dir(root, i, &e);
            if (rc == kErrOleNotFound)
                break;
            EXPECT_EQ(rc, 0u);
            if (rc)
                break;
            out.push_back(e);
        }
        return out;
    }
    // Gives the stream exactly `data` as its content, whether it exists or not. An error from
    // ole_find other than "not found" falls through both branches and is returned.
    ResultCode Write(const std::string& name, const Bytes& data) {
        ole_stream* st = nullptr;
        std::u16string n = U(name);
        ole_dir_entry e;
        ResultCode rc = ole_find(root, P(n), &e);
        if (rc == 0)
            rc = ole_open_stream(root, &e, &st);
        else if (rc == kErrOleNotFound)
            rc = ole_create_stream(root, P(n), &st);
        if (rc)
            return rc;
        // The size is set first, which cuts off the tail of longer old content and moves the
        // stream across the 4,096-byte limit if need be. The write then fills a stream that
        // already has its final length.
        rc = ole_change_stream_size(st, uint32_t(data.size()));
        ResultCode err = 0;
        // Empty data skips the write, as there is nothing to transfer. A count that falls short is
        // the sign of failure, and err then holds the reason.
        if (!rc && !data.empty() &&
            ole_write_stream(st, data.data(), uint32_t(data.size()), 0, &err) != data.size())
            rc = err;
        ole_close_stream(st);
        return rc;
    }
    ResultCode Read(const std::string& name, Bytes* out) {
        std::u16string n = U(name);
        ole_dir_entry e;
        OSTX_TRY(ole_find(root, P(n), &e));
        ole_stream* st = nullptr;
        OSTX_TRY(ole_open_stream(root, &e, &st));
        // The buffer takes the size the directory claims, zero-filled. Pattern never yields a
        // zero, so bytes that were not read would stand out in a comparison.
        out->assign(ole_get_stream_size(st), 0);
        ResultCode err = 0;
        if (!out->empty() &&
            ole_read_stream(st, out->data(), uint32_t(out->size()), 0, &err) != out->size()) {
            // The stream is closed on failure too; otherwise the leak check in Close would fail
            // after each read of a damaged file.
            ole_close_stream(st);
            return err;
        }
        ole_close_stream(st);
        return 0;
    }
};

// One FAT sector holds 128 four-byte entries. For n = 130 the second DIFAT entry names the sector,
// and the value is at 4 * 2 = 8 bytes into it.
uint32_t Fat(const Bytes& file, uint32_t n) {
    // The FAT of small test files: its sectors as the header's DIFAT array names them.
    uint32_t fatSector = get_ule32(file.data() + 0x4C + 4 * (n / 128));
    // Sector k starts at byte (k + 1) * 512, because the header takes up the first 512 bytes.
    return get_ule32(file.data() + (fatSector + 1) * 512 + 4 * (n % 128));
}

TEST(OleFile, NewFileIsExactlyHeaderFatAndDirectory) {
    MemStore store;
    store.bytes.assign(5000, 0x77); // made over older, longer content
    Ole ole;
    ASSERT_EQ(ole.Open(store.io, true), 0u);
    // Three times 512: the header, the FAT in sector 0 and the directory in sector 1.
    ASSERT_EQ(store.bytes.size(), 1536u);
    const uint8_t* h = store.bytes.data();
    // The file's first bytes D0 CF 11 E0, read as a little-endian number.
    EXPECT_EQ(get_ule32(h), 0xE011CFD0u);
    EXPECT_EQ(get_ule16(h + 0x18), 0x3Eu);
    EXPECT_EQ(get_ule16(h + 0x1A), 3u);
    EXPECT_EQ(get_ule16(h + 0x1C), 0xFFFEu);
    // Sizes are stored as powers of two: 9 means 512-byte sectors, and the 6 after it means
    // 64-byte mini sectors.
    EXPECT_EQ(get_ule16(h + 0x1E), 9u);
    EXPECT_EQ(get_ule16(h + 0x20), 6u);
    EXPECT_EQ(get_ule32(h + 0x2C), 1u);
    EXPECT_EQ(get_ule32(h + 0x30), 1u);
    // Streams smaller than this live in the mini stream; from 4,096 bytes on they have sectors of
    // their own.
    EXPECT_EQ(get_ule32(h + 0x38), 4096u);
    EXPECT_EQ(get_ule32(h + 0x3C), kOleEndOfChain);
    EXPECT_EQ(get_ule32(h + 0x44), kOleEndOfChain);
    EXPECT_EQ(get_ule32(h + 0x4C), 0u);
    // The header has room for 109 FAT sector numbers, so index 108 is the last one.
    EXPECT_EQ(get_ule32(h + 0x4C + 4 * 108), kOleFreeSector);
    // The FAT's first entry describes the sector the FAT itself is in. The second is the
    // directory's chain, one sector long.
    EXPECT_EQ(Fat(store.bytes, 0), kOleFatSector);
    EXPECT_EQ(Fat(store.bytes, 1), kOleEndOfChain);
    EXPECT_EQ(Fat(store.bytes, 2), kOleFreeSector);
    const uint8_t* root = h + 1024;
    // The name length counts bytes with the terminator: "Root Entry" is 10 units, so 2 * (10 + 1)
    // = 22.
    EXPECT_EQ(get_ule16(root + 64), 22u);
    EXPECT_EQ(root[66], kOleTypeRoot);
    // The root entry's start and size describe the mini stream, which does not exist yet.
    EXPECT_EQ(get_ule32(root + 116), kOleEndOfChain);
    EXPECT_EQ(get_ule32(root + 128 + 68), kOleNoStream); // entry 1 unused, unlinked
    EXPECT_TRUE(ole.Children().empty());
    ole.Close();
    // It opens again as it is.
    ASSERT_EQ(ole.Open(store.io, false), 0u);
    EXPECT_TRUE(ole.Children().empty());
}

TEST(OleFile, LargeStreamInNewFileTakesEntryOneAndTenSectors) {
    MemStore store;
    Ole ole;
    ASSERT_EQ(ole.Open(store.io, true), 0u);
    const Bytes data = Pattern(5000, 1);
    ASSERT_EQ(ole.Write("Workbook", data), 0u);
    auto kids = ole.Children();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0].index, 1u);
    EXPECT_EQ(kids[0].size, 5000u);
    const uint32_t start = kids[0].start;
    uint32_t s = start, n = 1;
    // The bound of 20 ends the walk even if a wrong link makes the chain loop.
    while (Fat(store.bytes, s) != kOleEndOfChain && n < 20) {
        s = Fat(store.bytes, s);
        ++n;
    }
    // Nine sectors hold 4,608 bytes, too few for 5,000, so the chain needs a tenth.
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(get_ule32(store.bytes.data() + 0x2C), 1u); // still one FAT sector
    Bytes back;
    ASSERT_EQ(ole.Read("Workbook", &back), 0u);
    EXPECT_EQ(back, data);

    // Cut to 1,000 bytes: into the mini stream, the ten sectors freed and zeroed.
    ole_dir_entry e;
    std::u16string name = u"workbook"; // names match whatever their case
    ASSERT_EQ(ole_find(ole.root, P(name), &e), 0u);
    ole_stream* st = nullptr;
    ASSERT_EQ(ole_open_stream(ole.root, &e, &st), 0u);
    // 1,000 is below 4,096, so this one call has to copy the content over, free the old chain and
    // build a mini chain.
    ASSERT_EQ(ole_change_stream_size(st, 1000), 0u);
    ole_close_stream(st);
    // In use now: the FAT, the directory, one mini-FAT sector and the two sectors of the mini
    // stream (1,000 bytes are 16 mini sectors); every other sector is free and zero.
    int used = 0;
    // The FAT is a single sector here, so its 128 entries are all there are.
    for (uint32_t sector = 0; sector < 128; ++sector) {
        if (Fat(store.bytes, sector) != kOleFreeSector) {
            ++used;
            continue;
        }
        // (sector + 2) * 512 is where this sector ends. A free entry may stand for a sector the
        // file does not reach, which has no bytes to look at.
        if ((sector + 2) * 512 > store.bytes.size())
            continue;
        const uint8_t* p = store.bytes.data() + (sector + 1) * 512;
        EXPECT_TRUE(std::all_of(p, p + 512, [](uint8_t b) { return b == 0; })) << sector;
    }
    EXPECT_EQ(used, 5);
    // The first sector after the FAT and the directory.
    EXPECT_EQ(start, 2u);
    ASSERT_EQ(ole.Read("Workbook", &back), 0u);
    EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 1000));
    ole.Close();
    // Opening again proves that the bytes in the store are complete, not just what the open file
    // still remembered.
    ASSERT_EQ(ole.Open(store.io, false), 0u);
    ASSERT_EQ(ole.Read("Workbook", &back), 0u);
    EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 1000));
}

TEST(OleFile, SmallWriteGoesToTheMiniStream) {
    MemStore store;
    Ole ole;
    ASSERT_EQ(ole.Open(store.io, true), 0u);
    ASSERT_EQ(ole.Write("a", Pattern(100, 2)), 0u);
    ole_dir_entry root;
    // Taken after the write on purpose: a growing store can move its bytes, which would leave an
    // earlier pointer dangling.
    uint8_t* r = store.bytes.data() + 1024;
    EXPECT_NE(get_ule32(r + 116), kOleEndOfChain);
    // 100 bytes need two mini sectors of 64, so the mini stream is 128 bytes long.
    EXPECT_EQ(get_ule32(r + 120), 128u);
    (void)root;
    // Reading 10 bytes at the size gives nothing and the end code.
    std::u16string n = u"a";
    ole_dir_entry e;
    ASSERT_EQ(ole_find(ole.root, P(n), &e), 0u);
    ole_stream* st = nullptr;
    ASSERT_EQ(ole_open_stream(ole.root, &e, &st), 0u);
    uint8_t buf[10];
    ResultCode err = 0;
    EXPECT_EQ(ole_read_stream(st, buf, 10, 100, &err), 0u);
    EXPECT_EQ(err, kErrFileEnd);
    ole_close_stream(st);
}

TEST(OleFile, NamesAreOneWayForCreatingFindingAndDeleting) {
    MemStore store;
    Ole ole;
    ASSERT_EQ(ole.Open(store.io, true), 0u);
    ASSERT_EQ(ole.Write("Book", Pattern(10, 3)), 0u);
    ole_stream* st = nullptr;
    for (const char16_t* taken : {u"Book", u"BOOK", u"book"}) {
        EXPECT_EQ(ole_create_stream(ole.root, reinterpret_cast<const uint16_t*>(taken), &st),
                  kErrOleNameExists);
        // A refused creation must not leave a handle behind that somebody would have to close.
        EXPECT_EQ(st, nullptr);
    }
    // Full UTF-16 names, compared as the core compares them (Greek upper and lower case).
    std::u16string greek = u"\u03b1\u03b2\u03b3", upper = u"\u0391\u0392\u0393";
    ASSERT_EQ(ole_create_stream(ole.root, P(greek), &st), 0u);
    ole_close_stream(st);
    EXPECT_EQ(ole_create_stream(ole.root, P(upper), &st), kErrOleNameExists);
    ole_dir_entry e;
    ASSERT_EQ(ole_find(ole.root, P(upper), &e), 0u);
    // The search goes by the upper-case name, but the entry keeps the spelling it was created
    // with.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(e.name)), greek);
    std::u16string lower = u"bOoK";
    ASSERT_EQ(ole_delete_stream(ole.root, P(lower)), 0u);
    EXPECT_EQ(ole_find(ole.root, P(lower), &e), kErrOleNotFound);
    EXPECT_EQ(ole_delete_stream(ole.root, P(lower)), kErrOleNotFound);
    // The directory entry's name field is 64 bytes: 31 units and a terminator. A name of 32 units
    // is the shortest that does not fit.
    std::u16string tooLong(32, u'x');
    EXPECT_EQ(ole_create_stream(ole.root, P(tooLong), &st), kErrBadArgument);
}

/// Checks that the storage's tree orders its children as the directory order requires.
void ExpectOrderedTree(Ole& ole) {
    auto kids = ole.Children();
    // Left and right links are entry numbers, not positions in the listing, so the walk needs the
    // children by index.
    std::map<uint32_t, ole_dir_entry> byIndex;
    for (auto& k : kids)
        byIndex[k.index] = k;
    // lo and hi are the nearest ancestors that bound this subtree: going left makes the entry the
    // upper bound, going right the lower one. Checking against the parent alone would miss a name
    // that is on the wrong side of a grandparent.
    std::function<void(uint32_t, const ole_dir_entry*, const ole_dir_entry*)> walk =
        [&](uint32_t i, const ole_dir_entry* lo, const ole_dir_entry* hi) {
            if (i == kOleNoStream)
                return;
            // A link to an entry that was not listed fails here and ends this branch; the rest of
            // the tree is still walked.
            ASSERT_TRUE(byIndex.count(i));
            const ole_dir_entry& e = byIndex[i];
            if (lo) {
                EXPECT_GT(cfb::CompareNames(e.name, e.name_length, lo->name, lo->name_length), 0);
            }
            if (hi) {
                EXPECT_LT(cfb::CompareNames(e.name, e.name_length, hi->name, hi->name_length), 0);
            }
            walk(e.left, lo, &e);
            walk(e.right, &e, hi);
        };
    // The listing is in pre-order, so its first child is the root of the tree.
    if (!kids.empty())
        walk(kids[0].index, nullptr, nullptr);
}

TEST(OleFile, DeletingRebuildsAnOrderedTreeListedInPreOrder) {
    MemStore store;
    Ole ole;
    ASSERT_EQ(ole.Open(store.io, true), 0u);
    // Compound files order names by length before letters, so the mix of one, two and more units
    // puts "zz" after "x" and the long names last.
    const std::vector<std::string> names = {
        "m", "c", "x", "a", "e", "zz", "b", "Workbook", "\x05SummaryInformation", "k"};
    for (auto& n : names)
        ASSERT_EQ(ole.Write(n, Pattern(n.size() * 10, 4)), 0u) << n;
    ExpectOrderedTree(ole);
    ASSERT_EQ(ole_delete_stream(ole.root, P(U("c"))), 0u);
    ExpectOrderedTree(ole);
    auto kids = ole.Children();
    EXPECT_EQ(kids.size(), names.size() - 1);
    // Pre-order: each child comes before its left subtree, which comes before its right one.
    std::map<uint32_t, size_t> position;
    for (size_t i = 0; i < kids.size(); ++i)
        position[kids[i].index] = i;
    // A left child directly follows its parent. A right child does so only where there is no left
    // one, since otherwise the whole left subtree comes between them.
    for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i].left != kOleNoStream) {
            EXPECT_EQ(position[kids[i].left], i + 1);
        }
        if (kids[i].right != kOleNoStream && kids[i].left == kOleNoStream) {
            EXPECT_EQ(position[kids[i].right], i + 1);
        }
    }
    // The rebuilt tree's root is the first child listed before the deletion, less the victim.
    Bytes back;
    EXPECT_EQ(ole.Read("c", &back), kErrOleNotFound);
    // The other streams must keep their content through the rebuilding: "zz" was written with 2 *
    // 10 bytes.
    ASSERT_EQ(ole.Read("zz", &back), 0u);
    EXPECT_EQ(back, Pattern(20, 4));
}

/// A file made here, then damaged by `damage`.
Bytes MadeFile(const std::function<void(Ole&)>& fill) {
    MemStore store;
    Ole ole;
    EXPECT_EQ(ole.Open(store.io, true), 0u);
    fill(ole);
    // Closed by hand before the return, because the bytes are copied before ole's destructor would
    // run.
    ole.Close();
    return store.bytes;
}

TEST(OleFile, DamagedFilesGiveCodesNeverHangs) {
    // "big" takes 12 sectors of its own, as 6,000 bytes are more than 11 * 512. "small" takes five
    // mini sectors, as 300 bytes are more than 4 * 64.
    const Bytes base = MadeFile([](Ole& ole) {
        EXPECT_EQ(ole.Write("big", Pattern(6000, 5)), 0u);
        EXPECT_EQ(ole.Write("small", Pattern(300, 6)), 0u);
    });
    // Where things are in the base file (made the same way every time).
    MemStore probe;
    // An undamaged copy is opened once to learn the start sectors and entry numbers that the cases
    // below aim at.
    probe.bytes = base;
    Ole look;
    ASSERT_EQ(look.Open(probe.io, false), 0u);
    ole_dir_entry big, small;
    ASSERT_EQ(ole_find(look.root, P(U("big")), &big), 0u);
    ASSERT_EQ(ole_find(look.root, P(U("small")), &small), 0u);
    look.Close();
    // The damage to "big" edits FAT entries at big.start + k. This counts on its chain being
    // consecutive, as it is for the first stream written to a new file.
    const uint32_t fatAt = 512; // FAT sector 0 is sector 0
    const uint32_t minifatSector = get_ule32(base.data() + 0x3C);

    // Damage that makes two chains share a sector or breaks the directory has to stop the open.
    // Damage inside one stream lets the file open and shows when that stream is read.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        ResultCode open;    // from ole_open
        ResultCode bigRead; // reading "big" whole (0: not tried)
        // Compared with the result of reading "small" whole, not just of opening it; 0 means the
        // code is not compared.
        ResultCode smallOpen;
    } cases[] = {
        {"signature", [](Bytes& b) { b[0] = 0; }, kErrOleNotCompoundFile, 0, 0},
        {"4096-byte sectors", [](Bytes& b) { put_le16(12, b.data() + 0x1E); },
         kErrOleNotCompoundFile, 0, 0},
        {"mini-sector shift 7", [](Bytes& b) { put_le16(7, b.data() + 0x20); },
         kErrOleNotCompoundFile, 0, 0},
        {"too many DIFAT sectors", [](Bytes& b) { put_le32(251, b.data() + 0x48); },
         kErrOleUnsupported, 0, 0},
        {"FAT count beyond what the DIFAT names", [](Bytes& b) { put_le32(500, b.data() + 0x2C); },
         kErrOleNotCompoundFile, 0, 0},
        {"directory chain loops", [&](Bytes& b) { put_le32(1, b.data() + fatAt + 4 * 1); },
         kErrOleNotCompoundFile, 0, 0},
        {"directory starts beyond the FAT", [](Bytes& b) { put_le32(9999, b.data() + 0x30); },
         kErrOleNotCompoundFile, 0, 0},
        {"big stream's chain loops",
         [&](Bytes& b) { put_le32(big.start, b.data() + fatAt + 4 * (big.start + 3)); }, 0,
         kErrOleNotCompoundFile, 0},
        {"big stream's chain ends early",
         [&](Bytes& b) { put_le32(kOleEndOfChain, b.data() + fatAt + 4 * (big.start + 2)); }, 0,
         kErrOleChainTooShort, 0},
        {"big stream's chain meets a free sector",
         [&](Bytes& b) { put_le32(kOleFreeSector, b.data() + fatAt + 4 * (big.start + 2)); }, 0,
         kErrOleNotCompoundFile, 0},
        // Chains that share a sector: a write through one would overwrite the other.
        {"big stream's chain runs into the directory",
         [&](Bytes& b) {
             // The eleventh of the 12 sectors now leads to the directory's first sector, whose
             // number is at 0x30 in the header.
             put_le32(get_ule32(b.data() + 0x30), b.data() + fatAt + 4 * (big.start + 10));
         },
         kErrOleNotCompoundFile, 0, 0},
        {"big stream's chain runs into the FAT",
         [&](Bytes& b) { put_le32(0, b.data() + fatAt + 4 * (big.start + 10)); },
         kErrOleNotCompoundFile, 0, 0},
        {"mini stream starts inside the big stream",
         [&](Bytes& b) { put_le32(big.start + 5, b.data() + 1024 + 116); }, kErrOleNotCompoundFile,
         0, 0},
        {"big stream starts past the file",
         [&](Bytes& b) { put_le32(kOleFreeSector - 10, b.data() + 1024 + big.index * 128 + 116); },
         0, kErrOleNotCompoundFile, 0},
        // A size no chain of the file can hold (about 4 GB) claims no sectors: the file opens
        // and reading that stream reports the damage.
        {"small stream says it is larger than the file",
         [&](Bytes& b) { put_le32(0xF3000000u, b.data() + 1024 + small.index * 128 + 120); }, 0, 0,
         kErrOleNotCompoundFile},
        {"mini chain loops",
         [&](Bytes& b) {
             // The third mini sector of "small" leads back to the first, so its five-sector chain
             // would go round for ever.
             put_le32(small.start, b.data() + (minifatSector + 1) * 512 + 4 * (small.start + 2));
         },
         0, 0, kErrOleNotCompoundFile},
        {"mini stream cut short",
         [&](Bytes& b) {
             // Both the root's size and the chain behind it shrink, so the mini FAT still names
             // places the mini stream no longer has. No particular code is asked for, only that
             // the calls return.
             put_le32(0, b.data() + 1024 + 120); /* root size */
             uint32_t ms = get_ule32(b.data() + 1024 + 116);
             put_le32(kOleEndOfChain, b.data() + fatAt + 4 * ms);
         },
         0, 0, 0},
        {"truncated to the header", [](Bytes& b) { b.resize(512); }, kErrFileEnd, 0, 0},
        {"truncated inside the header", [](Bytes& b) { b.resize(100); }, kErrOleNotCompoundFile, 0,
         0},
    };
    for (const auto& c : cases) {
        MemStore store;
        // Each case damages a fresh copy, so one case's damage does not reach the next.
        store.bytes = base;
        c.damage(store.bytes);
        Ole ole;
        ResultCode rc = ole.Open(store.io, false);
        EXPECT_EQ(rc, c.open) << c.what;
        if (rc)
            continue;
        Bytes data;
        // The read runs in cases with 0 in the table as well; only the comparison of its code is
        // left out.
        ResultCode read = ole.Read("big", &data);
        if (c.bigRead) {
            EXPECT_EQ(read, c.bigRead) << c.what;
        }
        ResultCode smallRead = ole.Read("small", &data);
        if (c.smallOpen) {
            EXPECT_EQ(smallRead, c.smallOpen) << c.what;
        }
        // Whatever the damage, writing and deleting end with a code too.
        (void)ole.Write("big", Pattern(9000, 7));
        (void)ole_delete_stream(ole.root, P(U("small")));
    }
}

/// (name, sha1) of every root stream, as python3-olefile reads the file.
std::map<std::string, std::string> OlefileView(const std::string& path) {
    // Each line is the name, a tab and the digest. unicode_escape turns control characters, tabs
    // and line breaks in a name into visible text, so they cannot upset the splitting below.
    const std::string script =
        "import hashlib,sys,olefile\n"
        "o=olefile.OleFileIO(sys.argv[1])\n"
        "for p in o.listdir(streams=True,storages=False):\n"
        "  d=o.openstream(p).read()\n"
        "  assert len(d)==o.get_size(p)\n"
        "  print(p[0].encode('unicode_escape').decode()+'\\t'+hashlib.sha1(d).hexdigest())\n";
    auto r = testsupport::Run({"/usr/bin/python3", "-c", script, path});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < r.out.size()) {
        // Without a final line break nl is npos: substr then takes the rest, and the last
        // statement of the loop moves `at` to the end.
        size_t nl = r.out.find('\n', at);
        std::string line = r.out.substr(at, nl - at);
        size_t tab = line.find('\t');
        out[line.substr(0, tab)] = line.substr(tab + 1);
        at = nl == std::string::npos ? r.out.size() : nl + 1;
    }
    return out;
}

// The digest comes from the sha1sum tool, whose output starts with 40 hex digits, so it does not
// depend on the code under test. The directory must last until the tool has run.
std::string Sha1(const Bytes& data) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "d", data);
    auto r = testsupport::Run({"/usr/bin/sha1sum", dir / "d"});
    return r.out.substr(0, 40);
}

/// A compound file on disk, edited through the layer over a VFile.
struct OleOnDisk : Ole {
    // The members of this struct are gone by the time ~Ole runs, so the file has to be closed
    // explicitly, with CloseAll or Close, while vfile still exists.
    VFile vfile;
    zuv_io io{};
    // The order matters: Init sets the path, Create makes the file if asked, and Open has to
    // succeed before the zuv_io is taken from the VFile and given to the compound file layer.
    ResultCode OpenPath(const std::string& path, bool create) {
        OSTX_TRY(vfile.Init(path.c_str()));
        if (create)
            OSTX_TRY(vfile.Create());
        OSTX_TRY(vfile.Open(VFile::kReadWrite));
        zuv_io_get_from_vfile(&vfile, &io);
        return Open(io, create);
    }
    // The compound file goes first, since closing it may still need the VFile under it. The code
    // returned is the VFile's.
    ResultCode CloseAll() {
        Close();
        return vfile.Close();
    }
};

TEST(OleFilePeer, EditedFilesReadTheSameInOlefile) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "edited.cfb";
    std::map<std::string, Bytes> model;
    {
        OleOnDisk ole;
        ASSERT_EQ(ole.OpenPath(path, true), 0u);
        // Many small streams: the directory and the mini FAT grow.
        for (int i = 0; i < 150; ++i) {
            std::string name = "s" + std::to_string(i);
            // The sizes run from 1 to 3,997 bytes, so all 150 streams stay below 4,096 and share
            // the mini stream.
            model[name] = Pattern(size_t(i * 37 % 4000) + 1, 100 + i);
            ASSERT_EQ(ole.Write(name, model[name]), 0u) << name;
        }
        // Streams deleted and added again.
        for (int i = 0; i < 150; i += 3) {
            std::string name = "s" + std::to_string(i);
            ASSERT_EQ(ole_delete_stream(ole.root, P(U(name))), 0u);
            model.erase(name);
        }
        for (int i = 0; i < 150; i += 6) {
            std::string name = "s" + std::to_string(i);
            // Here the sizes fall on both sides of the limit: i = 0 gives an empty stream, i = 6
            // gives 606 bytes and i = 48 gives 4,848.
            model[name] = Pattern(size_t(i * 101 % 9000), 300 + i);
            ASSERT_EQ(ole.Write(name, model[name]), 0u) << name;
        }
        // A stream shrunk across 4,096 bytes, and grown back.
        model["Workbook"] = Pattern(70000, 9);
        ASSERT_EQ(ole.Write("Workbook", model["Workbook"]), 0u);
        model["Workbook"].resize(3000);
        ASSERT_EQ(ole.Write("Workbook", model["Workbook"]), 0u);
        model["Workbook"] = Pattern(5000, 10);
        ASSERT_EQ(ole.Write("Workbook", model["Workbook"]), 0u);
        // One grown to 10 MB (the FAT passes 109 sectors: DIFAT sectors) and cut back.
        Bytes huge = Pattern(10 << 20, 11);
        // 10 MB are 20,480 sectors, which need 160 FAT sectors. The header can name 109 of them,
        // so the others must be listed in DIFAT sectors.
        ASSERT_EQ(ole.Write("huge", huge), 0u);
        Bytes back;
        ASSERT_EQ(ole.Read("huge", &back), 0u);
        EXPECT_TRUE(back == huge);
        model["huge"] = Bytes(huge.begin(), huge.begin() + 200000);
        ASSERT_EQ(ole.Write("huge", model["huge"]), 0u);
        ASSERT_EQ(ole.CloseAll(), 0u);
    }
    const Bytes file = testsupport::ReadAll(path);
    EXPECT_GT(get_ule32(file.data() + 0x48), 0u); // DIFAT sectors in use
    // Our own reading after reopening.
    {
        OleOnDisk ole;
        ASSERT_EQ(ole.OpenPath(path, false), 0u);
        // 150 streams less 50 deleted plus 25 added again, with "Workbook" and "huge", make 127.
        EXPECT_EQ(ole.Children().size(), model.size());
        for (auto& [name, data] : model) {
            Bytes back;
            ASSERT_EQ(ole.Read(name, &back), 0u) << name;
            EXPECT_TRUE(back == data) << name;
        }
        ExpectOrderedTree(ole);
        ASSERT_EQ(ole.CloseAll(), 0u);
    }
    auto view = OlefileView(path);
    // Equal counts catch a stream too many. One that is missing is caught below, where view[name]
    // yields an empty digest.
    ASSERT_EQ(view.size(), model.size());
    for (auto& [name, data] : model)
        EXPECT_EQ(view[name], Sha1(data)) << name;
}

// Two streams grown by appends in turn (so that their chains interleave), past the points
// where the stream remembers its sectors at a wider step, with writes back into what each
// already holds between the appends: every byte reads back, in the stream and after reopening.
TEST(OleFile, StreamsGrownStepByStepReadBackWhateverTheOrderOfWrites) {
    MemStore store;
    // A plain copy of what each stream should hold, changed in step with the file.
    std::vector<Bytes> model(2);
    const std::u16string names[2] = {U("first"), U("second")};
    {
        Ole ole;
        ASSERT_EQ(ole.Open(store.io, true), 0u);
        // Both handles stay open through the whole growth, so each must keep track of its own
        // sectors while the other stream takes new ones.
        ole_stream* st[2] = {};
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(ole_create_stream(ole.root, P(names[i]), &st[i]), 0u);
        ResultCode err = 0;
        for (uint32_t step = 0; step < 300; ++step) {
            for (int i = 0; i < 2; ++i) {
                // Appends of 1 to 8 KiB, not sector-aligned: 1.2 MB in all, past 2,044 sectors.
                const Bytes piece = Pattern(1000 + (step * 7919 + i * 31) % 7200, step * 2 + i);
                // Writing at the current end is the append; the stream grows without its size
                // being set beforehand.
                const uint32_t at = uint32_t(model[i].size());
                ASSERT_EQ(ole_write_stream(st[i], piece.data(), uint32_t(piece.size()), at, &err),
                          piece.size())
                    << step;
                model[i].insert(model[i].end(), piece.begin(), piece.end());
                // A write back into the stream, before the end.
                const uint32_t back = uint32_t((uint64_t(step) * 104729) % model[i].size());
                const uint8_t patch[3] = {uint8_t(step), uint8_t(i), 0xA5};
                // Clipped so that the patch never lengthens the stream: one byte before the end, n
                // is 1 instead of 3.
                const uint32_t n = std::min<uint32_t>(3, uint32_t(model[i].size()) - back);
                ASSERT_EQ(ole_write_stream(st[i], patch, n, back, &err), n);
                std::copy(patch, patch + n, model[i].begin() + back);
            }
        }
        // First read through the handles that did the writing, which tests the sector positions
        // they remember; the reopened file below tests the chains as stored.
        for (int i = 0; i < 2; ++i) {
            Bytes back(model[i].size());
            ASSERT_EQ(ole_read_stream(st[i], back.data(), uint32_t(back.size()), 0, &err),
                      back.size());
            EXPECT_TRUE(back == model[i]) << i;
            ole_close_stream(st[i]);
        }
        ole.Close();
    }
    Ole again;
    ASSERT_EQ(again.Open(store.io, false), 0u);
    for (int i = 0; i < 2; ++i) {
        Bytes back;
        ASSERT_EQ(again.Read(std::string(names[i].begin(), names[i].end()), &back), 0u);
        EXPECT_TRUE(back == model[i]) << i;
    }
}

/// Counts the transfers that reach a store, and how often each offset is read.
struct CountedIo {
    const zuv_io* base = nullptr;
    zuv_io io{};
    uint32_t reads = 0;
    uint32_t writes = 0;
    std::map<uint32_t, uint32_t> readsAt;
    explicit CountedIo(const zuv_io& under) : base(&under) {
        // Takes over the io below, then puts counting functions in place. They call down with the
        // base's own ctx, because `io.ctx` is now this object. For the same reason it must not be
        // copied, and the io passed in must outlive it.
        io = under;
        io.ctx = this;
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto* c = static_cast<CountedIo*>(ctx);
            ++c->reads;
            // Keyed by where a transfer starts: a read of three adjoining sectors counts once, at
            // the first one's offset.
            ++c->readsAt[off];
            return c->base->read(c->base->ctx, buf, len, off, err);
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode* err) {
            auto* c = static_cast<CountedIo*>(ctx);
            ++c->writes;
            return c->base->write(c->base->ctx, data, len, off, err);
        };
        io.get_size = [](void* ctx) {
            auto* c = static_cast<CountedIo*>(ctx);
            return c->base->get_size(c->base->ctx);
        };
        io.change_size = [](void* ctx, uint32_t size) {
            auto* c = static_cast<CountedIo*>(ctx);
            return c->base->change_size(c->base->ctx, size);
        };
    }
};

/// The runs of consecutive sectors in the chain that starts at `start`.
uint32_t ChainRuns(const Bytes& file, uint32_t start) {
    uint32_t runs = 0;
    // A sector opens a new run if it is the first or does not follow its predecessor directly. The
    // chain 4, 5, 9 has two runs: one from 4, one at 9.
    for (uint32_t s = start, prev = kOleEndOfChain; s != kOleEndOfChain; prev = s, s = Fat(file, s))
        runs += prev == kOleEndOfChain || s != prev + 1;
    return runs;
}

TEST(OleFile, LargeTransfersMoveEachRunOfSectorsAtOnceAndReadEachFatSectorOnce) {
    // Streams grown in turns: their chains alternate runs of `piece` bytes' sectors, the same
    // layout whatever the piece; the rewrite goes through the file in one call, of each size.
    struct Case {
        uint32_t piece;
        uint32_t pieces;
    };
    for (const Case c : {Case{4096, 40}, Case{512, 90}, Case{32768, 4}}) {
        SCOPED_TRACE(c.piece);
        MemStore store;
        {
            Ole ole;
            ASSERT_EQ(ole.Open(store.io, true), 0u);
            ole_stream* st[2] = {};
            ASSERT_EQ(ole_create_stream(ole.root, P(U("one")), &st[0]), 0u);
            ASSERT_EQ(ole_create_stream(ole.root, P(U("two")), &st[1]), 0u);
            ResultCode err = 0;
            for (uint32_t k = 0; k < c.pieces; ++k)
                for (int i = 0; i < 2; ++i) {
                    const Bytes piece = Pattern(c.piece, k * 2 + i);
                    ASSERT_EQ(ole_write_stream(st[i], piece.data(), c.piece, k * c.piece, &err),
                              c.piece);
                }
            // Both handles are closed here, and ole closes itself at the end of the block, so the
            // store is complete before it is opened again.
            ole_close_stream(st[0]);
            ole_close_stream(st[1]);
        }
        const uint32_t size = c.piece * c.pieces;
        Ole probe;
        ASSERT_EQ(probe.Open(store.io, false), 0u);
        ole_dir_entry entry{};
        ASSERT_EQ(ole_find(probe.root, P(U("one")), &entry), 0u);
        probe.Close();
        const uint32_t runs = ChainRuns(store.bytes, entry.start);
        // Pieces of 4,096 bytes or more get sectors of their own from the start, so each append
        // begins a run. Pieces of 512 bytes start out in the mini stream, which breaks that link,
        // and two runs are enough to make the case worthwhile.
        EXPECT_GE(runs, c.piece >= kOleMiniCutoff ? c.pieces : 2u);

        CountedIo counted(store.io);
        Ole ole;
        ASSERT_EQ(ole.Open(counted.io, false), 0u);
        ole_stream* st = nullptr;
        // The entry found by the probe still holds, as nothing has changed the file since.
        ASSERT_EQ(ole_open_stream(ole.root, &entry, &st), 0u);
        const Bytes fresh = Pattern(size, 777);
        ResultCode err = 0;
        // Set to zero after opening, so that just the rewrite is counted. The size stays the same,
        // so neither the FAT nor the directory needs writing and the count must equal the runs.
        counted.writes = 0;
        ASSERT_EQ(ole_write_stream(st, fresh.data(), size, 0, &err), size);
        EXPECT_EQ(counted.writes, runs);
        counted.reads = 0;
        Bytes back(size);
        ASSERT_EQ(ole_read_stream(st, back.data(), size, 0, &err), size);
        // Equality also shows that no FAT sector was fetched for this read; the links were already
        // in memory.
        EXPECT_EQ(counted.reads, runs);
        EXPECT_TRUE(back == fresh);
        ole_close_stream(st);
        ole.Close();
        // Open, rewrite and read walked the chain several times: each FAT sector came in once.
        const uint32_t fatCount = get_ule32(store.bytes.data() + 0x2C);
        for (uint32_t k = 0; k < fatCount; ++k) {
            const uint32_t at = (get_ule32(store.bytes.data() + 0x4C + 4 * k) + 1) * 512;
            // At most once rather than exactly once: a FAT sector read together with its neighbour
            // has no transfer starting at its own offset.
            EXPECT_LE(counted.readsAt[at], 1u) << "FAT sector " << k;
        }
        Ole again;
        ASSERT_EQ(again.Open(store.io, false), 0u);
        Bytes other;
        ASSERT_EQ(again.Read("one", &back), 0u);
        EXPECT_TRUE(back == fresh);
        ASSERT_EQ(again.Read("two", &other), 0u);
        // "two" lies between the runs of "one", so a rewrite that strayed would hit it. Its first
        // piece was made with seed 0 * 2 + 1 = 1.
        EXPECT_EQ(other.size(), size);
        EXPECT_TRUE(
            std::equal(other.begin(), other.begin() + c.piece, Pattern(c.piece, 1).begin()));
    }
}

// A compound file ([MS-CFB] version 3, 512-byte sectors) laid out by hand:
// three FAT sectors at the file sectors given, the directory at sector 3 and one stream "one"
// of 300 sectors from sector 4 on, whose chain needs all three FAT sectors.
Bytes HandLaidFile(const uint32_t (&fat_at)[3], const Bytes& content) {
    constexpr uint32_t kSector = 512, kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE;
    constexpr uint32_t kFatMark = 0xFFFFFFFD, kFirst = 4, kCount = 300;
    // One header sector, sectors 0 to 3 for the FAT and the directory, and 300 for the stream: 305
    // * 512 = 156,160 bytes.
    Bytes file(kSector * (1 + kFirst + kCount), 0);
    uint8_t* h = file.data();
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, signature, 8);
    put_le16(0x003E, h + 0x18);
    put_le16(0x0003, h + 0x1A);
    put_le16(0xFFFE, h + 0x1C);
    put_le16(9, h + 0x1E);
    put_le16(6, h + 0x20);
    put_le32(3, h + 0x2C);
    put_le32(3, h + 0x30);
    put_le32(4096, h + 0x38);
    // No mini FAT here, and the next field says no DIFAT sectors: the header's own list is enough
    // for three FAT sectors.
    put_le32(kEnd, h + 0x3C);
    put_le32(kEnd, h + 0x44);
    for (uint32_t i = 0; i < 109; ++i)
        put_le32(i < 3 ? fat_at[i] : kFree, h + 0x4C + 4 * i);
    // The FAT is built as one table of 384 entries and then cut into sectors. The stream's entries
    // run from 4 to 303 and so touch all three parts.
    std::vector<uint32_t> fat(3 * 128, kFree);
    for (uint32_t i = 0; i < 3; ++i)
        fat[fat_at[i]] = kFatMark;
    fat[3] = kEnd;
    for (uint32_t i = 0; i < kCount; ++i)
        fat[kFirst + i] = i + 1 < kCount ? kFirst + i + 1 : kEnd;
    // Part k holds entries 128 * k onwards and goes wherever fat_at[k] says. With {0, 2, 1} the
    // entries from 128 to 255 land in sector 2, at byte 1,536.
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 128; ++i)
            put_le32(fat[128 * k + i], &file[kSector * (fat_at[k] + 1) + 4 * i]);
    uint8_t* dir = &file[kSector * 4];
    // The left, right and child links have to be set to "none" explicitly, since a zero would
    // point at entry 0, the root.
    for (uint32_t e = 0; e < 4; ++e)
        for (uint32_t at : {68u, 72u, 76u})
            put_le32(kFree, dir + 128 * e + at);
    auto name = [&](uint32_t e, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            put_le16(uint8_t(text[i]), dir + 128 * e + 2 * i);
        // Length in bytes with the terminator: 8 for "one".
        put_le16(uint16_t(2 * (text.size() + 1)), dir + 128 * e + 64);
    };
    name(0, "Root Entry");
    dir[66] = 5;
    dir[67] = 1;
    // The root's child link leads to entry 1, which makes "one" the whole tree.
    put_le32(1, dir + 76);
    put_le32(kEnd, dir + 116);
    name(1, "one");
    dir[128 + 66] = 2;
    dir[128 + 67] = 1;
    put_le32(kFirst, dir + 128 + 116);
    // 153,600 bytes, well over 4,096, so the start sector is looked up in the FAT and not in the
    // mini FAT.
    put_le32(kCount * kSector, dir + 128 + 120);
    // The stream starts at byte 5 * 512 = 2,560. The content must not be longer than 300 sectors,
    // as the copy has no check of its own.
    std::copy(content.begin(), content.end(), file.begin() + kSector * (1 + kFirst));
    return file;
}

TEST(OleFile, FatSectorsSideBySideInTheFileComeInOneRead) {
    // Where the FAT sectors lie one after the other they are read in one piece; elsewhere each
    // comes from its own place. The stream reads back whole either way.
    struct Case {
        uint32_t fat_at[3];
        uint32_t reads_of_fat; // reads starting at a FAT sector
    };
    // Neighbours count in the order of the FAT's parts: 0, 1, 2 is one piece; in 0, 2, 1 no part
    // directly follows the one before it; in 1, 2, 0 the first two join and the last stands alone.
    for (const Case c : {Case{{0, 1, 2}, 1}, Case{{0, 2, 1}, 3}, Case{{1, 2, 0}, 2}}) {
        SCOPED_TRACE(std::to_string(c.fat_at[0]) + std::to_string(c.fat_at[1]) +
                     std::to_string(c.fat_at[2]));
        const Bytes content = Pattern(300 * 512, 9);
        MemStore store;
        store.bytes = HandLaidFile(c.fat_at, content);
        CountedIo counted(store.io);
        Ole ole;
        ASSERT_EQ(ole.Open(counted.io, false), 0u);
        ole_dir_entry entry{};
        ASSERT_EQ(ole_find(ole.root, P(U("one")), &entry), 0u);
        ole_stream* st = nullptr;
        ASSERT_EQ(ole_open_stream(ole.root, &entry, &st), 0u);
        Bytes back(content.size());
        ResultCode err = 0;
        ASSERT_EQ(ole_read_stream(st, back.data(), uint32_t(back.size()), 0, &err), back.size());
        EXPECT_TRUE(back == content);
        ole_close_stream(st);
        // Adds up the reads that start at one of the three FAT sectors. A sector fetched along
        // with the one before it adds nothing.
        uint32_t fat_reads = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t at = (c.fat_at[k] + 1) * 512;
            EXPECT_LE(counted.readsAt[at], 1u) << "FAT sector " << k;
            fat_reads += counted.readsAt[at];
        }
        EXPECT_EQ(fat_reads, c.reads_of_fat);
    }
}

TEST(OleFile, StreamsBeyondWhatAFullFatMapsAreRefusedUpFront) {
    MemStore store;
    Ole ole;
    ASSERT_EQ(ole.Open(store.io, true), 0u);
    ole_stream* st = nullptr;
    ASSERT_EQ(ole_create_stream(ole.root, P(U("x")), &st), 0u);
    // Nearly 4 GB: more than 109 + 250 x 127 FAT sectors can map, and past 32-bit offsets.
    EXPECT_EQ(ole_change_stream_size(st, 0xFFFFFFF0u), kErrOleTooLarge);
    ResultCode err = 0;
    uint8_t byte = 1;
    // The last byte would end at 2^32, which no longer fits in 32 bits. The write has to be
    // refused before that sum wraps to a small number.
    EXPECT_EQ(ole_write_stream(st, &byte, 1, 0xFFFFFFFFu, &err), 0u);
    EXPECT_EQ(err, kErrOleTooLarge);
    EXPECT_EQ(ole_get_stream_size(st), 0u);
    ole_close_stream(st);
    // The new file is 1,536 bytes, so this leaves room for one more sector at most.
    EXPECT_LE(store.bytes.size(), 2048u); // nothing was written for it
}

TEST(OleFile, EveryFailedWriteIsReported) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "f.cfb";
    Bytes original;
    {
        OleOnDisk ole;
        ASSERT_EQ(ole.OpenPath(path, true), 0u);
        ASSERT_EQ(ole.Write("keep", Pattern(700, 1)), 0u);
        ASSERT_EQ(ole.Write("Workbook", Pattern(9000, 2)), 0u);
        ASSERT_EQ(ole.CloseAll(), 0u);
        original = testsupport::ReadAll(path);
    }
    // Three steps are handed over: put the original file back, run the edits, and judge the code
    // they returned. Restoring matters because an interrupted run leaves the file half edited.
    int points =
        testsupport::FailEachCall([&] { testsupport::WriteAll(path, original); },
                                  [&]() -> ResultCode {
                                      OleOnDisk ole;
                                      ResultCode rc = ole.OpenPath(path, false);
                                      if (!rc)
                                          rc = ole_delete_stream(ole.root, P(U("Workbook")));
                                      if (!rc)
                                          rc = ole.Write("Workbook", Pattern(20000, 3));
                                      if (!rc)
                                          rc = ole.Write("keep", Pattern(100, 4));
                                      // The open may be what failed, and then there is no compound
                                      // file to close.
                                      if (ole.file)
                                          ole.Close();
                                      ResultCode closed = ole.vfile.Close();
                                      // The first error wins; the code from closing counts only if
                                      // the edits themselves went through.
                                      return rc ? rc : closed;
                                  },
                                  [&](int call, ResultCode rc) {
                                      if (call > 0) {
                                          EXPECT_NE(rc, 0u) << "a failed call was not reported";
                                      }
                                  });
    // Guards against a test that passes because hardly any call was made to fail.
    EXPECT_GT(points, 10);
    // A run without failures gives the edited file.
    OleOnDisk ole;
    ASSERT_EQ(ole.OpenPath(path, false), 0u);
    Bytes back;
    ASSERT_EQ(ole.Read("Workbook", &back), 0u);
    EXPECT_EQ(back, Pattern(20000, 3));
    ASSERT_EQ(ole.CloseAll(), 0u);
}

} // namespace

namespace {

/// Every sheet's cells as python3-xlrd reads them, one line per cell.
std::string XlrdDump(const std::string& path) {
    // repr keeps the number 1.0 apart from the text '1.0', and formatting_info=True is what makes
    // xlrd supply the format index of each cell.
    const std::string script =
        "import sys, xlrd\n"
        "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
        "for s in b.sheets():\n"
        "  print(s.name, s.nrows, s.ncols)\n"
        "  for r in range(s.nrows):\n"
        "    for c in range(s.ncols):\n"
        "      print(r, c, s.cell_type(r, c), repr(s.cell_value(r, c)), s.cell_xf_index(r, c))\n";
    auto r = testsupport::Run({"/usr/bin/python3", "-c", script, path});
    EXPECT_EQ(r.status, 0) << "python3-xlrd is needed: " << r.err;
    return r.out;
}

TEST(OleFileCorpusPeer, WorkbookStreamWrittenAgainReadsTheSameInXlrdAndLibreOffice) {
    const char* const names[] = {"SimpleMultiCell.xls", "27349-vlookupAcrossSheets.xls"};
    testsupport::ScopedDir dir;
    std::vector<std::string> converted;
    for (size_t k = 0; k < std::size(names); ++k) {
        const char* name = names[k];
        const std::string original = dir / ("original" + std::to_string(k) + ".xls");
        const std::string copy = dir / ("copy" + std::to_string(k) + ".xls");
        const Bytes bytes =
            testsupport::ReadAll(testsupport::CorpusPath(std::string("poi/spreadsheet/") + name));
        testsupport::WriteAll(original, bytes);
        testsupport::WriteAll(copy, bytes);
        {
            OleOnDisk ole;
            ASSERT_EQ(ole.OpenPath(copy, false), 0u) << name;
            Bytes workbook;
            // The stream is held in memory before it is deleted, as the file no longer has it
            // afterwards.
            ASSERT_EQ(ole.Read("Workbook", &workbook), 0u) << name;
            ASSERT_EQ(ole_delete_stream(ole.root, P(U("Workbook"))), 0u);
            // Another stream takes the freed entry and sectors first, so the workbook lands
            // elsewhere in the file.
            ASSERT_EQ(ole.Write("Filler", Pattern(6000, 1)), 0u);
            ASSERT_EQ(ole.Write("Workbook", workbook), 0u);
            // With the filler gone the file has the same streams as before, just in other sectors.
            ASSERT_EQ(ole_delete_stream(ole.root, P(U("Filler"))), 0u);
            ASSERT_EQ(ole.CloseAll(), 0u);
        }
        EXPECT_NE(testsupport::ReadAll(copy), bytes) << name; // rewritten, not left alone
        const std::string before = XlrdDump(original);
        // Two empty dumps would be equal as well, so the original has to yield something first.
        EXPECT_GT(before.size(), 20u);
        EXPECT_EQ(XlrdDump(copy), before) << name;
        converted.insert(converted.end(), {original, copy});
    }
    // Both workbooks and their copies in one LibreOffice run.
    const auto run = testsupport::SofficeConvert(dir.str(), "csv", dir.str(), converted);
    ASSERT_EQ(run.status, 0) << "soffice is needed: " << run.err;
    for (size_t k = 0; k < std::size(names); ++k) {
        // The results are named after their inputs. The number k in the names keeps the two
        // workbooks apart in the one output directory.
        const std::string csv =
            testsupport::ReadAll<std::string>(dir / ("original" + std::to_string(k) + ".csv"));
        EXPECT_FALSE(csv.empty()) << names[k];
        EXPECT_EQ(testsupport::ReadAll<std::string>(dir / ("copy" + std::to_string(k) + ".csv")),
                  csv)
            << names[k];
    }
}

} // namespace

} // namespace test_ole_file
