// The encryption layer of binary workbooks: passwords against the FILEPASS verifier (long ones
// hashed whole), decryption of a real protected workbook against python3-msoffcrypto-tool,
// records kept in the clear, the round trip back to the stream's bytes, and the plain copy's
// life (exclusive names, mode 0600, removed at discard and after a failure).
#include "core/byte-order.h"
#include "core/vfile.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xls-workbook.h"

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace test_io_enc {

namespace {

using Bytes = std::vector<uint8_t>;

// A growable byte vector behind the zuv_io callbacks. The callbacks reach it through ctx, so a
// test can hand io to the layer and still inspect, cut or overwrite bytes directly between calls.
struct MemStore {
    Bytes bytes;
    zuv_io io{};
    explicit MemStore(Bytes b = {}) : bytes(std::move(b)) {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<MemStore*>(ctx)->bytes;
            // The offset is compared with the size before the subtraction, which would wrap for an
            // offset past the end. In a 10-byte store a read of 8 at offset 6 gives n = 4, and one
            // at offset 12 gives 0.
            uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            // A short read shows both in the count and in kErrFileEnd. A full read leaves *err as
            // it was, so callers set it to 0 beforehand.
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode*) {
            auto& v = static_cast<MemStore*>(ctx)->bytes;
            // A write past the end grows the store, and resize fills any gap with zeros. Writing 3
            // bytes at offset 2,999 of a 3,000-byte store makes it 3,002 bytes long.
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<MemStore*>(ctx)->bytes.size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<MemStore*>(ctx)->bytes.resize(size);
            return 0;
        };
        io.ctx = this;
    }
    // A copied io would keep the ctx of its source, so reads through the copy would reach the
    // other store, or a dead one.
    MemStore(const MemStore&) = delete;
};

/// One stream of a compound file, read through the engine's compound-file code.
Bytes ReadStream(const std::string& path, const char* name) {
    VFile file;
    // The checks in this helper are EXPECT because a gtest ASSERT returns without a value and so
    // does not compile in a function that returns one. The same holds for the other helpers with a
    // result.
    EXPECT_EQ(file.Init(path.c_str()), 0u);
    EXPECT_EQ(file.Open(VFile::kRead), 0u);
    zuv_io io{};
    zuv_io_get_from_vfile(&file, &io);
    zuv_mem mem{};
    EXPECT_EQ(gdw_os_get_mem(&mem), 0u);
    ole_open_params params{io, mem, 0};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    EXPECT_EQ(ole_open(&params, &ole, &root), 0u);
    // Widens char by char, which is right for ASCII stream names such as "Workbook".
    std::u16string wide(name, name + std::strlen(name));
    ole_dir_entry e;
    Bytes out;
    // A stream that is not found gives empty bytes without a failure here. The caller notices it
    // later, for instance when FindFilePass returns false.
    if (ole_find(root, reinterpret_cast<const uint16_t*>(wide.c_str()), &e) == 0) {
        ole_stream* st = nullptr;
        EXPECT_EQ(ole_open_stream(root, &e, &st), 0u);
        out.resize(ole_get_stream_size(st));
        ResultCode err = 0;
        EXPECT_EQ(ole_read_stream(st, out.data(), uint32_t(out.size()), 0, &err), out.size());
        ole_close_stream(st);
    }
    // Handles close from the inside out: the stream above, then the storage, the compound file,
    // and last the VFile that io reads through.
    ole_close_storage(root);
    ole_close(ole);
    (void)file.Close();
    return out;
}

// One workbook record: offset is where its 4-byte header starts in the stream, and data leaves
// that header out.
struct Record {
    uint32_t offset;
    uint16_t type;
    Bytes data;
};

// Splits a stream into records, each a little-endian 16-bit type, a 16-bit data size and the data.
// It works on an encrypted stream too, because the headers stay in the clear.
std::vector<Record> Records(const Bytes& stream) {
    std::vector<Record> out;
    for (uint32_t at = 0; at + 4 <= stream.size();) {
        const uint16_t type = get_ule16(stream.data() + at);
        const uint16_t size = get_ule16(stream.data() + at + 2);
        // A record that runs past the end stops the walk without an error, as does a tail shorter
        // than a header. Tests that compare two streams therefore check the record counts before
        // the contents.
        if (at + 4 + size > stream.size())
            break;
        out.push_back({at, type, Bytes(stream.begin() + at + 4, stream.begin() + at + 4 + size)});
        // The size does not count the header: a record at 0 with 16 bytes of data puts the next
        // one at 20.
        at += 4 + size;
    }
    return out;
}

/// FILEPASS found by hand, as the workbook reader will find it.
bool FindFilePass(const Bytes& stream, filepass_t* fp) {
    // The first FILEPASS decides the result. When there is none, or it is too short, *fp is left
    // untouched.
    for (const Record& r : Records(stream)) {
        if (r.type != kBiffFilePass)
            continue;
        // 54 is 6 bytes ahead of the salt plus three 16-byte fields: salt at 6, verifier at 22 and
        // its hash at 38, which ends at 54.
        if (r.data.size() < 54)
            return false;
        fp->word = get_ule16(r.data.data());
        std::memcpy(fp->salt, r.data.data() + 6, 16);
        std::memcpy(fp->verifier, r.data.data() + 22, 16);
        std::memcpy(fp->verifier_hash, r.data.data() + 38, 16);
        return true;
    }
    return false;
}

// Makes one UTF-16 unit from each char, so it suits the ASCII passwords and folder names used here
// and would garble UTF-8 text beyond ASCII.
std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
// The result points into s and is valid as long as s lives unchanged. Callers therefore name the
// string first and do not pass a temporary.
const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// A pool whose scratch folder is `folder`.
struct Pool {
    // Owns the characters that pool.temp_folder points at, so it must live as long as the pool is
    // used, and the struct must stay where it was built.
    std::u16string folderUnits;
    xls_pool pool{};
    explicit Pool(const std::string& folder) : folderUnits(U(folder)) {
        EXPECT_EQ(gdw_os_get_mem(&pool.mem), 0u);
        pool.temp_folder = P(folderUnits);
    }
};

std::string PasswordXls() {
    return testsupport::CorpusPath("poi/spreadsheet/password.xls");
}

/// The decrypted Workbook stream as python3-msoffcrypto-tool gives it.
Bytes PeerDecrypted(const std::string& path, const std::string& password,
                    const std::string& folder) {
    const std::string out = folder + "/peer.xls";
    auto r = testsupport::Run({"/usr/bin/msoffcrypto-tool", "-p", password, path, out});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadStream(out, "Workbook");
}

/// Decrypts the stream through a layer over it; the layer stays for the caller.
gdw_io_enc* Decrypt(const Pool& pool, MemStore& base, const char* password) {
    gdw_io_enc* layer = nullptr;
    EXPECT_EQ(gdw_encio_open_from_encio(&pool.pool, &base.io, nullptr, &layer), 0u);
    // FILEPASS is read from the base's own bytes, so the base must still hold the encrypted stream
    // here. The password has to be accepted before decryption, since that is what switches the
    // layer out of its pass-through mode. The caller discards the layer.
    filepass_t fp{};
    EXPECT_TRUE(FindFilePass(base.bytes, &fp));
    std::u16string pw = U(password);
    EXPECT_EQ(gdw_encio_set_passwd(layer, P(pw), &fp), 0u);
    EXPECT_EQ(gdw_encio_do_decryption(&pool.pool, layer), 0u);
    return layer;
}

Bytes ReadLayer(gdw_io_enc* layer) {
    // After decryption the size and the bytes come from the plain copy; for a layer without a
    // password they come from the base.
    Bytes out(gdw_encio_get_size(layer));
    ResultCode err = 0;
    EXPECT_EQ(gdw_encio_read(layer, out.data(), uint32_t(out.size()), 0, &err), out.size());
    return out;
}

TEST(IoEncCorpus, ProtectedWorkbookAcceptsItsPasswordOnly) {
    const Bytes stream = ReadStream(PasswordXls(), "Workbook");
    filepass_t fp{};
    ASSERT_TRUE(FindFilePass(stream, &fp));
    MemStore base(stream);
    gdw_io_enc* layer = nullptr;
    // No pool is given: checking a password against the verifier writes no plain copy, so no
    // scratch folder is needed.
    ASSERT_EQ(gdw_encio_open_from_encio(nullptr, &base.io, nullptr, &layer), 0u);
    // The near misses are an empty text, another case, one character too few, a trailing space and
    // the password reversed. One layer takes them in turn and must still accept the right password
    // afterwards, so a refusal may leave nothing behind.
    for (const char* wrong : {"", "Password", "passwor", "password ", "drowssap"}) {
        std::u16string pw = U(wrong);
        EXPECT_EQ(gdw_encio_set_passwd(layer, P(pw), &fp), kErrXlsWrongPassword) << wrong;
        EXPECT_EQ(layer->mode, 0u);
    }
    std::u16string pw = U("password");
    EXPECT_EQ(gdw_encio_set_passwd(layer, P(pw), &fp), 0u);
    EXPECT_EQ(layer->mode, 1u);
    gdw_encio_discard(&layer);
    EXPECT_EQ(layer, nullptr);
}

TEST(IoEncCorpusPeer, DecryptedRecordsAgreeWithMsoffcrypto) {
    testsupport::ScopedDir dir;
    Pool pool(dir.str());
    MemStore base(ReadStream(PasswordXls(), "Workbook"));
    // Kept for the comparison at the end, which shows that decrypting wrote nothing into the base.
    const Bytes original = base.bytes;
    gdw_io_enc* layer = Decrypt(pool, base, "password");
    const Bytes mine = ReadLayer(layer);
    const Bytes theirs = PeerDecrypted(PasswordXls(), "password", dir.str());
    ASSERT_EQ(mine.size(), theirs.size());
    auto a = Records(mine), b = Records(theirs);
    // Records stops silently at damage, so unequal counts must end the test before b is indexed
    // with positions from a.
    ASSERT_EQ(a.size(), b.size());
    size_t compared = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type == kBiffFilePass)
            continue; // the peer blanks it
        EXPECT_EQ(a[i].type, b[i].type) << "record " << i << " at " << a[i].offset;
        EXPECT_EQ(a[i].data, b[i].data) << "record " << i << " type " << a[i].type;
        ++compared;
    }
    // Guards against a walk that stops early in both streams, which would make the loop pass after
    // comparing almost nothing.
    EXPECT_GT(compared, 100u);
    // The base was only read.
    EXPECT_EQ(base.bytes, original);
    gdw_encio_discard(&layer);
}

TEST(IoEncCorpus, DecryptingThenEncryptingGivesTheStreamBack) {
    testsupport::ScopedDir dir;
    Pool pool(dir.str());
    MemStore base(ReadStream(PasswordXls(), "Workbook"));
    const Bytes original = base.bytes;
    gdw_io_enc* layer = Decrypt(pool, base, "password");
    // The base is overwritten, so the bytes expected next can come only from the plain copy and
    // the key held by the layer. A stretch that encryption failed to write would show as 0xEE.
    std::fill(base.bytes.begin(), base.bytes.end(), 0xEE);
    ASSERT_EQ(gdw_encio_do_encryption(&pool.pool, layer), 0u);
    EXPECT_TRUE(base.bytes == original);
    // Reopening after a save keeps the password: a layer made from this one ciphers the same.
    gdw_io_enc* next = nullptr;
    ASSERT_EQ(gdw_encio_open_from_encio(&pool.pool, &base.io, layer, &next), 0u);
    // The mode is already 1 although no password was set on next: it came from the layer given as
    // the third argument.
    EXPECT_EQ(next->mode, 1u);
    ASSERT_EQ(gdw_encio_do_decryption(&pool.pool, next), 0u);
    EXPECT_EQ(ReadLayer(next), ReadLayer(layer));
    gdw_encio_discard(&next);
    gdw_encio_discard(&layer);
}

/// A small protected stream made by the layer itself from plain records: BOF, FILEPASS (the
/// corpus workbook's, so its password is "password"), then the records given.
Bytes Build(const std::vector<std::pair<uint16_t, Bytes>>& records, const Bytes& filepass) {
    Bytes out;
    auto add = [&](uint16_t type, const Bytes& data) {
        // The header is the type and then the data size, both little-endian. The size is cut to 16
        // bits, so each record given must hold fewer than 65,536 bytes.
        uint8_t h[4];
        put_le16(type, h);
        put_le16(uint16_t(data.size()), h + 2);
        out.insert(out.end(), h, h + 4);
        out.insert(out.end(), data.begin(), data.end());
    };
    add(kBiffBof, Bytes{0x00, 0x06, 0x05, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    add(kBiffFilePass, filepass);
    for (const auto& [type, data] : records)
        add(type, data);
    // The peer hands out whole 1,024-byte blocks: a last record pads the stream to one.
    const size_t pad = (1024 - (out.size() + 4) % 1024) % 1024;
    // The padding allows for this record's own header. The test below has 5,652 bytes at this
    // point; with 4 more that is 5,656, so pad is 488 and the stream ends at 6,144, six blocks.
    // The outer remainder turns a pad of 1,024 into 0.
    add(0x00EF, Bytes(pad, 0x11));
    return out;
}

// Byte i is seed + 7 * i modulo 256: Filled(3, 9) is 9, 16, 23. Since 7 is odd, the values repeat
// only after 256 bytes, so data shifted by a few bytes does not compare equal.
Bytes Filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

TEST(IoEncCorpusPeer, RecordsInTheClearAndAcrossBlockBoundaries) {
    testsupport::ScopedDir dir;
    Pool pool(dir.str());
    const Bytes real = ReadStream(PasswordXls(), "Workbook");
    Bytes filepass;
    for (const Record& r : Records(real))
        if (r.type == kBiffFilePass)
            filepass = r.data;
    ASSERT_EQ(filepass.size(), 54u);
    const Bytes plain = Build({{0x00E1, Filled(2, 1)},    // right after FILEPASS
                               {0x0085, Filled(18, 2)},   // BOUNDSHEET
                               {0x00FC, Filled(1500, 3)}, // across offsets 1,024 and 2,048
                               {0x0809, Filled(16, 6)},   // a sheet's BOF: all in the clear
                               {0x003C, Filled(4000, 7)}, // a regular stream for the peer
                               {0x0203, Filled(14, 5)}},
                              filepass);
    // The plain copy written through the layer, then encrypted into the base.
    MemStore base(real);
    // Decrypting the real workbook first yields a layer that has accepted the password and has a
    // plain copy open. The contents of that copy are then replaced by the stream built above.
    gdw_io_enc* layer = Decrypt(pool, base, "password");
    // Emptying the copy first keeps the tail of the real workbook from remaining behind the new
    // stream.
    ASSERT_EQ(gdw_encio_change_size(layer, 0), 0u);
    ResultCode err = 0;
    ASSERT_EQ(gdw_encio_write(layer, plain.data(), uint32_t(plain.size()), 0, &err), plain.size());
    base.bytes.clear();
    ASSERT_EQ(gdw_encio_do_encryption(&pool.pool, layer), 0u);
    const auto enc = Records(base.bytes);
    const auto dec = Records(plain);
    // Indexes follow Build's order: 0 is BOF, 1 FILEPASS, and the records given start at 2, so
    // enc[5] is the sheet's BOF.
    ASSERT_EQ(enc.size(), dec.size());
    EXPECT_EQ(enc[1].data, dec[1].data); // FILEPASS
    EXPECT_EQ(enc[2].data, dec[2].data); // the record after it, whatever its type
    EXPECT_EQ(Bytes(enc[3].data.begin(), enc[3].data.begin() + 4),
              Bytes(dec[3].data.begin(), dec[3].data.begin() + 4)); // BOUNDSHEET's position
    // Of BOUNDSHEET's 18 data bytes the first 4 stay readable and the other 14 must be ciphered.
    EXPECT_NE(Bytes(enc[3].data.begin() + 4, enc[3].data.end()),
              Bytes(dec[3].data.begin() + 4, dec[3].data.end()));
    EXPECT_NE(enc[4].data, dec[4].data);
    EXPECT_EQ(enc[5].data, dec[5].data); // BOF
    EXPECT_NE(enc[6].data, dec[6].data);
    gdw_encio_discard(&layer);

    // The peer decrypts what was written here to the same records.
    const std::string cfb = dir / "made.xls";
    {
        VFile file;
        ASSERT_EQ(file.Init(cfb.c_str()), 0u);
        ASSERT_EQ(file.Create(), 0u);
        ASSERT_EQ(file.Open(VFile::kReadWrite), 0u);
        zuv_io io{};
        zuv_io_get_from_vfile(&file, &io);
        ole_open_params params{io, pool.pool.mem, 1};
        ole_file* ole = nullptr;
        ole_storage* root = nullptr;
        ASSERT_EQ(ole_open(&params, &ole, &root), 0u);
        ole_stream* st = nullptr;
        std::u16string name = u"Workbook";
        ASSERT_EQ(ole_create_stream(root, P(name), &st), 0u);
        // The stream is 6,144 bytes long. Compound files keep streams below 4,096 bytes in the
        // mini stream, so this one lands in regular sectors.
        ASSERT_EQ(ole_write_stream(st, base.bytes.data(), uint32_t(base.bytes.size()), 0, &err),
                  base.bytes.size());
        ole_close_stream(st);
        ole_close_storage(root);
        ole_close(ole);
        // The file must be closed before the peer, a separate process, opens it by its path.
        ASSERT_EQ(file.Close(), 0u);
    }
    const auto peer = Records(PeerDecrypted(cfb, "password", dir.str()));
    ASSERT_EQ(peer.size(), dec.size());
    // Starts behind BOF and FILEPASS, because the peer blanks the latter.
    for (size_t i = 2; i < dec.size(); ++i)
        EXPECT_EQ(peer[i].data, dec[i].data) << i;

    // And a new layer over the encrypted bytes gives the plain records back.
    gdw_io_enc* again = Decrypt(pool, base, "password");
    // Here the whole stream is compared, FILEPASS included, since the layer leaves that record in
    // its plain copy.
    EXPECT_EQ(ReadLayer(again), plain);
    gdw_encio_discard(&again);
}

TEST(IoEncPeer, LongPasswordsAreHashedWhole) {
    // A FILEPASS for a 40-character password, made by an independent derivation in Python
    // (MS-OFFCRYPTO 2.3.6.2: MD5 of the whole UTF-16LE password), checked by msoffcrypto.
    const std::string password = "correct horse battery staple and more!!";
    // The script enciphers the verifier and its MD5 in one RC4 run, so the hash continues the key
    // stream at byte 16. Its assert makes the tool confirm the result before the hex is printed.
    const std::string script = R"PY(
import hashlib, sys
from msoffcrypto.method.rc4 import DocumentRC4
pw, salt, verifier = sys.argv[1], bytes(range(16)), bytes(range(100, 116))
def rc4(key, data):
    s = list(range(256)); j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256; s[i], s[j] = s[j], s[i]
    i = j = 0; out = bytearray()
    for b in data:
        i = (i + 1) % 256; j = (j + s[i]) % 256; s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)
h0 = hashlib.md5(pw.encode('utf-16-le')).digest()
base = hashlib.md5((h0[:5] + salt) * 16).digest()[:5]
key = hashlib.md5(base + b'\0\0\0\0').digest()
enc = rc4(key, verifier + hashlib.md5(verifier).digest())
assert DocumentRC4.verifypw(pw, salt, enc[:16], enc[16:])
print(enc.hex())
)PY";
    auto r = testsupport::Run({"/usr/bin/python3", "-c", script, password});
    ASSERT_EQ(r.status, 0) << r.err;
    filepass_t fp{};
    for (int i = 0; i < 16; ++i)
        fp.salt[i] = uint8_t(i);
    // The script prints 32 bytes as 64 hex digits. Digits 2i and 2i + 1 give byte i, so i = 16
    // reads digits 32 and 33 into verifier_hash[0].
    for (int i = 0; i < 32; ++i) {
        const uint8_t byte = uint8_t(std::stoi(r.out.substr(2 * i, 2), nullptr, 16));
        (i < 16 ? fp.verifier[i] : fp.verifier_hash[i - 16]) = byte;
    }
    MemStore base;
    gdw_io_enc* layer = nullptr;
    ASSERT_EQ(gdw_encio_open_from_encio(nullptr, &base.io, nullptr, &layer), 0u);
    // The first 27 characters end in "stapl". They must be refused, while the whole text passes on
    // the same layer.
    std::u16string cut = U(password.substr(0, 27));
    EXPECT_EQ(gdw_encio_set_passwd(layer, P(cut), &fp), kErrXlsWrongPassword);
    std::u16string whole = U(password);
    EXPECT_EQ(gdw_encio_set_passwd(layer, P(whole), &fp), 0u);
    gdw_encio_discard(&layer);
}

TEST(IoEnc, PlainWorkbookPassesThrough) {
    testsupport::ScopedDir dir;
    Pool pool(dir.str());
    MemStore base(Filled(3000, 9));
    gdw_io_enc* layer = nullptr;
    ASSERT_EQ(gdw_encio_open_from_encio(&pool.pool, &base.io, nullptr, &layer), 0u);
    ASSERT_EQ(gdw_encio_do_decryption(&pool.pool, layer), 0u);
    // With no password set the layer has nothing to decrypt, so it must not leave a copy of the
    // workbook in the scratch folder.
    EXPECT_TRUE(testsupport::ListFolder(dir.str()).empty());
    EXPECT_EQ(ReadLayer(layer), base.bytes);
    ResultCode err = 0;
    const uint8_t x[3] = {1, 2, 3};
    // Replaces the last byte and adds two, straight into the base: 2,999 + 3 = 3,002.
    ASSERT_EQ(gdw_encio_write(layer, x, 3, 2999, &err), 3u);
    EXPECT_EQ(base.bytes.size(), 3002u);
    EXPECT_EQ(gdw_encio_get_base(&layer->io, zuv_io_kind_enc), &layer->io);
    ASSERT_EQ(gdw_encio_do_encryption(&pool.pool, layer), 0u);
    // Encrypting without a password succeeds and leaves the written bytes as they are.
    EXPECT_EQ(base.bytes[2999], 1);
    gdw_encio_discard(&layer);
    // A base without a write callback refuses writes.
    MemStore readOnly(Filled(10, 1));
    readOnly.io.write = nullptr;
    ASSERT_EQ(gdw_encio_open_from_encio(&pool.pool, &readOnly.io, nullptr, &layer), 0u);
    EXPECT_EQ(gdw_encio_write(layer, x, 3, 0, &err), 0u);
    EXPECT_EQ(err, kErrFailed);
    gdw_encio_discard(&layer);
}

TEST(IoEncCorpus, PlainCopyIsPrivateExclusiveAndRemoved) {
    testsupport::ScopedDir dir;
    Pool pool(dir.str());
    MemStore base(ReadStream(PasswordXls(), "Workbook"));
    // A file of the first name is never overwritten: the copy takes the next one.
    testsupport::WriteAll(dir / "noenc0000.tmp", std::string("someone else's"));
    gdw_io_enc* layer = Decrypt(pool, base, "password");
    ASSERT_NE(layer->plain, nullptr);
    // The number in the name is four hex digits. 0000 is taken by the file written above, so the
    // copy gets 0001.
    EXPECT_EQ(std::string(layer->plain->GetPath()), dir / "noenc0001.tmp");
    EXPECT_EQ(testsupport::ModeOf(dir / "noenc0001.tmp") & 0777, 0600u);
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "noenc0000.tmp"), "someone else's");
    gdw_encio_discard(&layer);
    EXPECT_FALSE(std::filesystem::exists(dir / "noenc0001.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "noenc0000.tmp"));

    // Every name taken: the decryption fails and touches none of them.
    for (int i = 1; i < 255; ++i) {
        char name[32];
        // Together with noenc0000.tmp this fills 255 names, the last being noenc00fe.tmp for i =
        // 254.
        std::snprintf(name, sizeof name, "noenc%04x.tmp", unsigned(i));
        testsupport::WriteAll(dir / name, std::string("x"));
    }
    // The steps of Decrypt are spelled out here because that helper expects the decryption to
    // succeed.
    gdw_io_enc* full = nullptr;
    ASSERT_EQ(gdw_encio_open_from_encio(&pool.pool, &base.io, nullptr, &full), 0u);
    filepass_t fp{};
    ASSERT_TRUE(FindFilePass(base.bytes, &fp));
    std::u16string pw = u"password";
    ASSERT_EQ(gdw_encio_set_passwd(full, P(pw), &fp), 0u);
    EXPECT_EQ(gdw_encio_do_decryption(&pool.pool, full), 0x07370109u);
    EXPECT_EQ(testsupport::ListFolder(dir.str()).size(), 255u);
    gdw_encio_discard(&full);
    // Discarding a layer whose decryption failed must not delete files it did not create.
    EXPECT_EQ(testsupport::ListFolder(dir.str()).size(), 255u);
}

TEST(IoEncCorpus, FailedDecryptionLeavesNoPlainCopy) {
    testsupport::ScopedDir dir;
    Pool pool(dir.str());
    Bytes stream = ReadStream(PasswordXls(), "Workbook");
    struct Case {
        const char* what;
        size_t cut;  // keep this many bytes (0: all)
        uint32_t at; // put `length` at this record's size field (0: none)
        uint16_t length;
        ResultCode expected;
    };
    uint32_t at = 0; // a record after FILEPASS with more than 8 bytes of data
    // Takes the first fitting record beyond offset 256. The damage is done there so that FILEPASS,
    // which comes earlier, can still be found and the password accepted.
    for (const Record& r : Records(stream))
        if (r.offset > 0x100 && r.data.size() > 8 && at == 0)
            at = r.offset;
    ASSERT_NE(at, 0u);
    // The first case overwrites the size field at at + 2. Cutting at at + 6 keeps the header and 2
    // data bytes, so reading the data meets the end of the file; cutting at at + 2 keeps the type
    // and loses the size.
    const Case cases[] = {
        {"record longer than 8,224 bytes", 0, at, 9000, kErrFailed},
        {"stream cut inside a record", at + 6, 0, 0, kErrFileEnd},
        {"stream cut inside a header", at + 2, 0, 0, kErrFailed},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so the stream stays intact for the next one.
        MemStore base(stream);
        if (c.cut)
            base.bytes.resize(c.cut);
        if (c.at)
            put_le16(c.length, base.bytes.data() + c.at + 2);
        gdw_io_enc* layer = nullptr;
        ASSERT_EQ(gdw_encio_open_from_encio(&pool.pool, &base.io, nullptr, &layer), 0u);
        filepass_t fp{};
        ASSERT_TRUE(FindFilePass(base.bytes, &fp));
        std::u16string pw = u"password";
        ASSERT_EQ(gdw_encio_set_passwd(layer, P(pw), &fp), 0u);
        EXPECT_EQ(gdw_encio_do_decryption(&pool.pool, layer), c.expected) << c.what;
        // Checked before the discard, so the failed call itself must have removed its plain copy.
        EXPECT_TRUE(testsupport::ListFolder(dir.str()).empty()) << c.what;
        gdw_encio_discard(&layer);
    }
}

} // namespace

} // namespace test_io_enc
