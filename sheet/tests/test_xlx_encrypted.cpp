// The encrypted-package layer: the password check (the default one included), schemes it
// refuses, the scratch package's life (exclusive names, mode 0600, removed at discard and after
// a failure, never over another file), the io over it, encryption back on save with its
// padding, and real protected files against python3-msoffcrypto-tool.
#include "core/byte-order.h"
#include "core/crypt-ooxml.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xlx-encrypted.h"
#include "xls-book-fixture.h"

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test_xlx_encrypted {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies each char into one UTF-16 unit without decoding, so it suits only ASCII paths such as the
// scratch folders made here. Passwords with other characters are written as u"" literals instead.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
// Returns a pointer into s, not a copy. The string has to stay alive and unchanged for as long as
// the engine may read the units.
const uint16_t* Units(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// The scratch packages in a folder.
std::vector<std::string> ScratchFiles(const std::string& folder) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the very start, so this is a prefix test:
    // "noenc0000.tmp" counts, while "enc.xlsx" does not.
    for (const std::string& name : testsupport::ListFolder(folder))
        if (name.rfind("noenc", 0) == 0)
            out.push_back(name);
    return out;
}

/// A small package: a content-types part and a stored part of `size` varied bytes.
Bytes MakeZip(const std::string& path, uint32_t size) {
    ZipIoCallbacks callbacks{};
    fill_fopen_filefunc(&callbacks);
    ZipArchive* zip = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, &callbacks);
    EXPECT_NE(zip, nullptr);
    const std::string types = "<?xml version=\"1.0\"?><Types/>";
    ZipFileInfo info{};
    // Method 8 deflates this part; the data part further down uses method 0, so the package holds
    // one entry of either kind.
    EXPECT_EQ(zipOpenNewFileInZip(zip, "[Content_Types].xml", &info, nullptr, 0, nullptr, 0,
                                  nullptr, 8, 1),
              0);
    EXPECT_EQ(zipWriteInFileInZip(zip, types.data(), uint32_t(types.size())), 0);
    EXPECT_EQ(zipCloseFileInZip(zip), 0);
    Bytes data(size);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        // The fixed seed gives the same bytes on every run. The byte is taken from bits 16 to 23
        // because the low bits of such a generator repeat after short periods; the first step
        // gives x = 3554416254 (0xD3DC167E) and so the byte 0xDC.
        x = x * 1103515245 + 12345;
        b = uint8_t(x >> 16);
    }
    // Stored, not deflated, so the package is always larger than `size`. Tests that need a package
    // spanning several chunks rely on that.
    EXPECT_EQ(zipOpenNewFileInZip(zip, "xl/data.bin", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0),
              0);
    EXPECT_EQ(zipWriteInFileInZip(zip, data.data(), size), 0);
    EXPECT_EQ(zipCloseFileInZip(zip), 0);
    // Closing writes the central directory, so the file may be read back only after this call.
    EXPECT_EQ(zipClose(zip, nullptr), 0);
    return testsupport::ReadAll(path);
}

/// Encrypts the package at plainPath into outPath under password, as `ostx encrypt` does.
void Encrypt(const std::string& plainPath, const std::string& outPath,
             const std::string& password) {
    // The ASSERT macros return from this function only, not from the test that called it; a
    // failure here is recorded and the caller runs on.
    DXMLEncryption encryption;
    VFile target, plain, scratch;
    ASSERT_EQ(target.Init(outPath.c_str()), 0u);
    ASSERT_EQ(plain.Init(plainPath.c_str()), 0u);
    // The working file lands beside the output, as "enc.xlsx.scratch", and not in the engine's
    // scratch folder, so it cannot disturb the counts from ScratchFiles.
    ASSERT_EQ(scratch.Init((outPath + ".scratch").c_str()), 0u);
    VString pw;
    // The password arrives as UTF-8 and is decoded here, which is why the bytes C3 A9 given to
    // Protected match the single unit U+00E9 that a test passes to Open.
    ASSERT_EQ(pw.SetString(password.c_str(), unsigned(password.size()), VString::kEncodeUTF8), 0u);
    ASSERT_EQ(encryption.CreateEncryption(&target, &pw, nullptr), 0u);
    ASSERT_EQ(encryption.EncryptXMLFile(&plain, &scratch, DXMLEncryption::kDefaultChunkSize), 0u);
}

/// A file opened for reading and writing as the document's bytes.
struct FileStore {
    // The io below is taken from this file, and the destructor closes it. A store is therefore
    // declared before the Pool and layer that use its io, and outlives them.
    VFile file;
    zuv_io io{};
    explicit FileStore(const std::string& path) {
        EXPECT_EQ(file.Init(path.c_str()), 0u);
        // Write access is needed by EditStream, which changes the compound file in place through
        // the same io.
        EXPECT_EQ(file.Open(VFile::kReadWrite), 0u);
        zuv_io_get_from_vfile(&file, &io);
    }
    ~FileStore() { (void)file.Close(); }
};

/// The engine context with its scratch folder.
struct Pool {
    std::u16string folder;
    std::u16string fallback;
    xls_pool pool{};
    Pool(const std::string& scratch, const zuv_io& io) : folder(Wide(scratch)) {
        EXPECT_EQ(gdw_os_get_mem(&pool.mem), 0u);
        // Points into the member, not into the constructor's argument, so the folder name lives as
        // long as this Pool. The member is already set by the initialiser list at this point.
        pool.temp_folder = Units(folder);
        pool.io = io;
    }
};

/// Everything the layer's io serves.
Bytes ReadLayer(gdw_io_enc_xml* layer) {
    // The buffer takes the size the layer reports, so the read from offset 0 must return exactly
    // that many bytes and never touch the end.
    Bytes out(gdw_encio_xml_get_size(layer));
    ResultCode error = 0;
    EXPECT_EQ(gdw_encio_xml_read(layer, out.data(), uint32_t(out.size()), 0, &error), out.size());
    return out;
}

/// Opens the layer over a file and checks a password; the layer stays for the caller (null
/// when either step failed). *rc receives the first failure.
gdw_io_enc_xml* Open(const Pool& pool, const char16_t* password, ResultCode* rc) {
    gdw_io_enc_xml* layer = nullptr;
    *rc = gdw_encio_xml_init(&pool.pool, &layer);
    // An init failure means that no password was tried, so *rc tells a refused description
    // (kErrEncryptedPackage, for example) from a refused password.
    if (*rc != 0)
        return nullptr;
    *rc = gdw_encio_xml_check_passwd(layer, reinterpret_cast<const uint16_t*>(password));
    // Discard removes the scratch package and clears the pointer, so the return below hands back
    // null after a refused password and the caller has nothing to release.
    if (*rc != 0)
        gdw_encio_xml_discard(&layer);
    return layer;
}

/// Rewrites one stream of a compound file on disk.
void EditStream(const std::string& path, const char16_t* name,
                const std::function<void(Bytes&)>& edit) {
    // Declared first so that it is destroyed last: the stream, storage and compound file are
    // closed below while the disk file is still open.
    FileStore store(path);
    ole_open_params params{store.io, {}, 0};
    ASSERT_EQ(gdw_os_get_mem(&params.mem), 0u);
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    ASSERT_EQ(ole_open(&params, &file, &root), 0u);
    ole_dir_entry entry{};
    ASSERT_EQ(ole_find(root, reinterpret_cast<const uint16_t*>(name), &entry), 0u);
    ole_stream* stream = nullptr;
    ASSERT_EQ(ole_open_stream(root, &entry, &stream), 0u);
    // The whole stream is taken into memory, so an edit may change bytes, shorten the stream or
    // lengthen it.
    Bytes bytes(ole_get_stream_size(stream));
    ResultCode error = 0;
    ASSERT_EQ(ole_read_stream(stream, bytes.data(), uint32_t(bytes.size()), 0, &error),
              bytes.size());
    edit(bytes);
    // The stream gets its new length before the bytes are written. Without this step a shortened
    // edit, such as the cut to 40 bytes, would leave the old tail in place.
    ASSERT_EQ(ole_change_stream_size(stream, uint32_t(bytes.size())), 0u);
    ASSERT_EQ(ole_write_stream(stream, bytes.data(), uint32_t(bytes.size()), 0, &error),
              bytes.size());
    ole_close_stream(stream);
    ole_close_storage(root);
    ole_close(file);
}

/// A protected package under a folder: plain.zip, enc.xlsx and a scratch folder.
struct Protected {
    // Members are initialised in the order of declaration, so dir has to stay above scratch and
    // path, whose initialisers use it.
    testsupport::ScopedDir dir;
    std::string scratch = dir / "scratch";
    std::string path = dir / "enc.xlsx";
    Bytes plain;
    Protected(const std::string& password, uint32_t size = 3000) {
        std::filesystem::create_directory(scratch);
        // Keeps the bytes of the unencrypted zip; a correct decryption has to reproduce them
        // exactly.
        plain = MakeZip(dir / "plain.zip", size);
        Encrypt(dir / "plain.zip", path, password);
    }
};

TEST(XlxEncrypted, OpensWithItsPasswordOnly) {
    // Large enough that decryption runs over several chunks.
    Protected p("s3cr\xC3\xA9t", 3 * kGdwEncXmlChunk + 100);
    // The second password differs only in the accent. A null password makes the layer try the
    // default one, which is not this file's, so it is refused like the empty string.
    struct Case {
        const char16_t* password;
        ResultCode rc;
    } cases[] = {{u"s3cr\u00e9t", 0},
                 {u"s3cret", kErrXlxWrongPassword},
                 {u"", kErrXlxWrongPassword},
                 {nullptr, kErrXlxWrongPassword}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Each case opens the file and builds its context afresh, so a refused password cannot
        // influence the next case.
        FileStore store(p.path);
        Pool pool(p.scratch, store.io);
        ResultCode rc = 0;
        gdw_io_enc_xml* layer = Open(pool, c.password, &rc);
        EXPECT_EQ(rc, c.rc);
        if (rc != 0) {
            EXPECT_TRUE(ScratchFiles(p.scratch).empty()) << "a refused password leaves nothing";
            continue;
        }
        EXPECT_EQ(ReadLayer(layer), p.plain);
        // The first free name is number 0. The folder is empty at this point in each case, because
        // the layer of the case before was discarded or never kept a file.
        ASSERT_EQ(ScratchFiles(p.scratch), std::vector<std::string>{"noenc0000.tmp"});
        EXPECT_EQ(testsupport::ModeOf(p.scratch + "/noenc0000.tmp"), 0600u);
        // The layer answers for its own kind with its own io and gives null for the other
        // encryption kind, so a caller can tell which layer it holds.
        EXPECT_EQ(layer->io.get_base(&layer->io, zuv_io_kind_package_enc), &layer->io);
        EXPECT_EQ(layer->io.get_base(&layer->io, zuv_io_kind_enc), nullptr);
        gdw_encio_xml_discard(&layer);
        EXPECT_EQ(layer, nullptr);
        EXPECT_TRUE(ScratchFiles(p.scratch).empty());
    }
}

TEST(XlxEncrypted, DefaultPassword) {
    {
        Protected p("VelvetSweatshop");
        FileStore store(p.path);
        Pool pool(p.scratch, store.io);
        ResultCode rc = 0;
        gdw_io_enc_xml* layer = Open(pool, nullptr, &rc);
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(ReadLayer(layer), p.plain);
        gdw_encio_xml_discard(&layer);
    }
    // A default set in the engine context replaces the format's own.
    Protected p("house");
    // This file's password is not the format's default, so a null password fails at first and
    // succeeds once the context names "house" as its default.
    FileStore store(p.path);
    Pool pool(p.scratch, store.io);
    ResultCode rc = 0;
    EXPECT_EQ(Open(pool, nullptr, &rc), nullptr);
    EXPECT_EQ(rc, kErrXlxWrongPassword);
    const std::u16string house = u"house";
    // The context keeps only the pointer, so the string is a named local that outlives the Open
    // below.
    pool.pool.default_password = Units(house);
    gdw_io_enc_xml* layer = Open(pool, nullptr, &rc);
    ASSERT_EQ(rc, 0u);
    gdw_encio_xml_discard(&layer);
}

TEST(XlxEncrypted, ScratchPackageNeverTakesAnotherFile) {
    Protected p("pw");
    testsupport::WriteAll<std::string>(p.scratch + "/noenc0000.tmp", "another workbook's");
    {
        FileStore store(p.path);
        // Name 0 is occupied by the file written above, so the layer has to move on to
        // noenc0001.tmp and leave the other content alone.
        Pool pool(p.scratch, store.io);
        ResultCode rc = 0;
        gdw_io_enc_xml* layer = Open(pool, u"pw", &rc);
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(testsupport::ReadAll(p.scratch + "/noenc0001.tmp"), p.plain);
        gdw_encio_xml_discard(&layer);
    }
    EXPECT_EQ(testsupport::ReadAll<std::string>(p.scratch + "/noenc0000.tmp"),
              "another workbook's");
    // With every name taken the open fails and overwrites none of them.
    for (unsigned i = 1; i < kGdwEncXmlNames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/noenc%04x.tmp", i);
        testsupport::WriteAll<std::string>(p.scratch + name, "taken");
    }
    FileStore store(p.path);
    Pool pool(p.scratch, store.io);
    ResultCode rc = 0;
    EXPECT_EQ(Open(pool, u"pw", &rc), nullptr);
    EXPECT_EQ(rc, kErrFileCannotCreate);
    EXPECT_EQ(testsupport::ReadAll<std::string>(p.scratch + "/noenc00fe.tmp"), "taken");
    // The count equals the number of names, so the failed open neither added a file nor removed
    // one.
    EXPECT_EQ(ScratchFiles(p.scratch).size(), size_t(kGdwEncXmlNames));
}

TEST(XlxEncrypted, RefusedDescriptionsAndStreams) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> damage;
        ResultCode rc;
    } cases[] = {
        {"RC4",
         [](const std::string& path) {
             // Offset 20 holds the cipher's algorithm id, 24 the hash's id and 28 the key size in
             // bits; the next cases change these fields too.
             EditStream(path, u"EncryptionInfo", [](Bytes& b) { put_le32(0x6801, b.data() + 20); });
         },
         kErrEncryptedPackage},
        {"AES-256",
         [](const std::string& path) {
             // Id and key size change together, so the description agrees with itself and is
             // refused for its scheme, not for a mismatch.
             EditStream(path, u"EncryptionInfo", [](Bytes& b) {
                 put_le32(0x6610, b.data() + 20);
                 put_le32(256, b.data() + 28);
             });
         },
         kErrEncryptedPackage},
        {"SHA-256",
         [](const std::string& path) {
             EditStream(path, u"EncryptionInfo", [](Bytes& b) { put_le32(0x800C, b.data() + 24); });
         },
         kErrEncryptedPackage},
        {"agile version",
         [](const std::string& path) {
             // The major and minor version are the first two 16-bit fields; 4.4 marks an agile
             // description. The rest of the stream stays as it was, so the version alone must
             // cause the refusal.
             EditStream(path, u"EncryptionInfo", [](Bytes& b) {
                 put_le16(4, b.data());
                 put_le16(4, b.data() + 2);
             });
         },
         kErrEncryptedPackage},
        {"description too long",
         [](const std::string& path) {
             // One byte over the limit, with the added bytes zero, to test the boundary itself.
             EditStream(path, u"EncryptionInfo", [](Bytes& b) { b.resize(kGdwEncXmlMaxInfo + 1); });
         },
         kErrEncryptedPackage},
        {"cut description",
         [](const std::string& path) {
             EditStream(path, u"EncryptionInfo", [](Bytes& b) { b.resize(40); });
         },
         kErrEncryptedPackage},
        {"package larger than its stream",
         [](const std::string& path) {
             // Writes the length of the whole stream, its own 8-byte size field included, so the
             // package claims 8 bytes more than follow. A stream of 4120 bytes would claim 4120
             // with 4112 present.
             EditStream(path, u"EncryptedPackage",
                        [](Bytes& b) { put_le32(uint32_t(b.size()), b.data()); });
         },
         kErrEncryptedPackage},
        {"package of 4 GiB and more",
         [](const std::string& path) {
             // Bytes 4 to 7 are the upper half of the 64-bit size, so a 1 there adds 4 GiB to
             // whatever the lower half says.
             EditStream(path, u"EncryptedPackage", [](Bytes& b) { put_le32(1, b.data() + 4); });
         },
         kErrEncryptedPackage},
        {"no package stream",
         [](const std::string& path) {
             FileStore store(path);
             ole_open_params params{store.io, {}, 0};
             ASSERT_EQ(gdw_os_get_mem(&params.mem), 0u);
             ole_file* file = nullptr;
             ole_storage* root = nullptr;
             ASSERT_EQ(ole_open(&params, &file, &root), 0u);
             // The temporary string made for Units lasts until the end of this full expression, so
             // the pointer is valid throughout the call.
             ASSERT_EQ(ole_delete_stream(root, Units(u"EncryptedPackage")), 0u);
             ole_close_storage(root);
             ole_close(file);
         },
         kErrFailed},
        {"no compound file",
         [](const std::string& path) { testsupport::WriteAll<std::string>(path, "PK\3\4 plain"); },
         kErrOleNotCompoundFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new package for each case, since the damage is done to the file on disk.
        Protected p("pw");
        c.damage(p.path);
        FileStore store(p.path);
        Pool pool(p.scratch, store.io);
        // Starts from a non-null value to show that a failing init clears the pointer itself. The
        // refusals come from init, before any password is checked.
        gdw_io_enc_xml* layer = reinterpret_cast<gdw_io_enc_xml*>(1);
        EXPECT_EQ(gdw_encio_xml_init(&pool.pool, &layer), c.rc);
        EXPECT_EQ(layer, nullptr);
        EXPECT_TRUE(ScratchFiles(p.scratch).empty());
    }
}

/// A growable store in memory, the destination of a save.
using xlsbook::MemStore;

/// Saves `package` through a layer made from source into dest and flushes it.
void Save(const Pool& pool, gdw_io_enc_xml* source, MemStore& dest, const Bytes& package) {
    gdw_io_enc_xml* layer = nullptr;
    // The new layer takes its encryption from source, so no password is given here. The source
    // must still be open, and it can serve several saves in turn.
    ASSERT_EQ(gdw_encio_xml_open_from_encio(&pool.pool, &dest.io, source, &layer), 0u);
    ResultCode error = 0;
    ASSERT_EQ(layer->io.write(layer->io.ctx, package.data(), uint32_t(package.size()), 0, &error),
              package.size());
    // Callers look at dest only after this flush, which has to come after the write and before the
    // discard that drops the scratch package.
    ASSERT_EQ(gdw_encio_xml_flush(layer), 0u);
    gdw_encio_xml_discard(&layer);
}

/// The stream's bytes of a compound file in memory.
Bytes StreamOf(MemStore& store, const char16_t* name) {
    ole_open_params params{store.io, {}, 0};
    EXPECT_EQ(gdw_os_get_mem(&params.mem), 0u);
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    EXPECT_EQ(ole_open(&params, &file, &root), 0u);
    ole_dir_entry entry{};
    Bytes out;
    // A missing stream gives an empty result and no test failure, so a caller that needs the
    // stream has to check for emptiness.
    if (ole_find(root, reinterpret_cast<const uint16_t*>(name), &entry) == 0) {
        ole_stream* stream = nullptr;
        EXPECT_EQ(ole_open_stream(root, &entry, &stream), 0u);
        out.resize(ole_get_stream_size(stream));
        ResultCode error = 0;
        EXPECT_EQ(ole_read_stream(stream, out.data(), uint32_t(out.size()), 0, &error), out.size());
        ole_close_stream(stream);
    }
    ole_close_storage(root);
    ole_close(file);
    return out;
}

/// A compound file on disk as a store in memory.
void Load(MemStore& store, const std::string& path) {
    store.bytes = testsupport::ReadAll(path);
}

/// "PK" and then varied bytes, `size` in all.
Bytes Package(uint32_t size, const char* head = "PK") {
    Bytes b(size);
    // i * 7 alone would repeat every 256 bytes; i / 251 breaks that, so misplaced blocks show up.
    // Byte 2 is 14, while byte 258 is 15.
    for (uint32_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 7 + i / 251);
    // The smaller of size and 2 is copied, so Package(1) holds just 'P' and nothing is written
    // past the end.
    std::memcpy(b.data(), head, std::min<size_t>(size, 2));
    return b;
}

TEST(XlxEncrypted, SavedPackagesReadBackUnderTheSamePassword) {
    Protected p("pw");
    FileStore store(p.path);
    Pool pool(p.scratch, store.io);
    ResultCode rc = 0;
    // Stays open through all the cases as the origin of the encryption. Its scratch package keeps
    // its name meanwhile, so the layers opened below get others.
    gdw_io_enc_xml* source = Open(pool, u"pw", &rc);
    ASSERT_EQ(rc, 0u);
    MemStore original;
    Load(original, p.path);
    const Bytes info = StreamOf(original, u"EncryptionInfo");
    ASSERT_FALSE(info.empty());
    // The ciphertext comes in blocks of 16 bytes: 2 becomes 16 and 4100 becomes 4112. A multiple
    // of 16 may still gain a block: 4096 stays 4096, but 4112 is stored as 4128. Readers must
    // therefore take the length from the size field, not from the stream.
    struct Case {
        uint32_t size;
        uint32_t stored; // the ciphertext after the 8-byte size field
    } cases[] = {{4100, 4112},
                 {4096, 4096},
                 {4112, 4128},
                 {2, 16},
                 {3 * kGdwEncXmlChunk + 5, 3 * kGdwEncXmlChunk + 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes package = Package(c.size);
        MemStore dest;
        dest.bytes.assign(100000, 0xEE); // whatever was there before is replaced
        Save(pool, source, dest, package);
        const Bytes stream = StreamOf(dest, u"EncryptedPackage");
        ASSERT_EQ(stream.size(), 8u + c.stored);
        // The size field holds the length before padding, for instance 4100 where 4112 bytes are
        // stored. It is what lets the padding be dropped on reading.
        EXPECT_EQ(uint32_t(get_le32(stream.data())), c.size);
        EXPECT_EQ(uint32_t(get_le32(stream.data() + 4)), 0u);
        EXPECT_EQ(StreamOf(dest, u"EncryptionInfo"), info) << "the password stays as it was";

        // Reads the saved document through a new context over dest, so the result depends on the
        // saved bytes and the password, not on the source layer.
        Pool again(p.scratch, dest.io);
        gdw_io_enc_xml* layer = Open(again, u"pw", &rc);
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(ReadLayer(layer), package);
        gdw_encio_xml_discard(&layer);
    }
    gdw_encio_xml_discard(&source);
    EXPECT_TRUE(ScratchFiles(p.scratch).empty());
}

TEST(XlxEncrypted, DecryptedBytesThatAreNoPackageAreRefused) {
    Protected p("pw");
    FileStore store(p.path);
    Pool pool(p.scratch, store.io);
    ResultCode rc = 0;
    gdw_io_enc_xml* source = Open(pool, u"pw", &rc);
    ASSERT_EQ(rc, 0u);
    // The password is right in both cases; only the content fails, by a wrong second letter in the
    // first and by being too short for "PK" in the second. Save accepts either, and the refusal
    // comes on opening.
    for (const Bytes& package : {Package(5000, "XL"), Package(1)}) {
        MemStore dest;
        Save(pool, source, dest, package);
        Pool again(p.scratch, dest.io);
        EXPECT_EQ(Open(again, u"pw", &rc), nullptr);
        // The code differs from that of a wrong password, so a caller can tell bad content from a
        // bad password.
        EXPECT_EQ(rc, kErrEncryptedPackage);
    }
    gdw_encio_xml_discard(&source);
    EXPECT_TRUE(ScratchFiles(p.scratch).empty());
    gdw_encio_xml_discard(&source); // a cleared pointer is ignored
    gdw_encio_xml_discard(nullptr);
}

TEST(XlxEncrypted, IoOverTheScratchPackage) {
    Protected p("pw");
    FileStore store(p.path);
    Pool pool(p.scratch, store.io);
    ResultCode rc = 0;
    gdw_io_enc_xml* layer = Open(pool, u"pw", &rc);
    ASSERT_EQ(rc, 0u);
    const uint32_t size = gdw_encio_xml_get_size(layer);
    ASSERT_EQ(size, p.plain.size());
    uint8_t buffer[16];
    ResultCode error = 0;
    // A read over the end gives what there is and the end code; past the end nothing, and the
    // file does not grow.
    EXPECT_EQ(gdw_encio_xml_read(layer, buffer, 10, size - 2, &error), 2u);
    EXPECT_EQ(error, kErrFileEnd);
    // Cleared so that the next check sees the code of its own read and not the one left by the
    // read before.
    error = 0;
    EXPECT_EQ(gdw_encio_xml_read(layer, buffer, 10, size + 100, &error), 0u);
    EXPECT_EQ(error, kErrFileEnd);
    EXPECT_EQ(gdw_encio_xml_get_size(layer), size);
    EXPECT_EQ(gdw_encio_xml_read(layer, buffer, 0, 0, &error), 0u);
    // Writes and size changes reach the scratch package.
    EXPECT_EQ(gdw_encio_xml_write(layer, "abc", 3, size, &error), 3u);
    EXPECT_EQ(gdw_encio_xml_get_size(layer), size + 3);
    EXPECT_EQ(gdw_encio_xml_change_size(layer, 10), 0u);
    EXPECT_EQ(gdw_encio_xml_get_size(layer), 10u);
    gdw_encio_xml_discard(&layer);
}

// ---- Real protected files ----

/// msoffcrypto-tool's decryption of `in`.
Bytes PeerDecrypt(const std::string& in, const std::string& password, const std::string& out) {
    // Runs a separate program, so the comparison is with an independent implementation. It has to
    // be installed at this path, or the tests that use it fail.
    const auto run = testsupport::Run({"/usr/bin/msoffcrypto-tool", "-p", password, in, out}, 60);
    EXPECT_EQ(run.status, 0) << "python3-msoffcrypto-tool is needed: " << run.err;
    return testsupport::ReadAll(out);
}

TEST(XlxEncryptedCorpusPeer, ScratchPackageEqualsThePeersDecryption) {
    // The tool always gets a password, so the default is spelled out for it. The second file is a
    // text document: this layer looks only for a package and does not care what it contains.
    struct Case {
        const char* file;
        const char16_t* password; // null: the default one
        const char* peerPassword;
    } cases[] = {
        {"poi/spreadsheet/58616.xlsx", nullptr, "VelvetSweatshop"},
        {"crypto/inputs/ecma376standard_password.docx", u"Password1234_", "Password1234_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::ScopedDir dir;
        const std::string path = testsupport::CorpusPath(c.file);
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        // Opened for reading only, unlike FileStore, so the corpus file cannot be changed.
        ASSERT_EQ(file.Open(VFile::kRead), 0u);
        zuv_io io{};
        zuv_io_get_from_vfile(&file, &io);
        Pool pool(dir.str(), io);
        ResultCode rc = 0;
        gdw_io_enc_xml* layer = Open(pool, c.password, &rc);
        ASSERT_EQ(rc, 0u);
        // Read before the discard, which removes the scratch package that holds these bytes.
        const Bytes ours = ReadLayer(layer);
        gdw_encio_xml_discard(&layer);
        EXPECT_TRUE(ScratchFiles(dir.str()).empty());
        EXPECT_EQ(ours, PeerDecrypt(path, c.peerPassword, dir / "peer.bin"));
        (void)file.Close();
    }
}

TEST(XlxEncryptedCorpusPeer, CorpusWorkbookEncryptedAsOstxEncryptDoes) {
    testsupport::ScopedDir dir;
    const std::string plain = testsupport::CorpusPath("poi/spreadsheet/SampleSS.xlsx");
    const std::string path = dir / "SampleSS-protected.xlsx";
    std::filesystem::create_directory(dir / "scratch");
    Encrypt(plain, path, "Tr0ub4dor");
    // The two passwords differ only in the case of the first letter, which also tells the loop
    // body which result to expect.
    for (const char16_t* password : {u"Tr0ub4dor", u"tr0ub4dor"}) {
        FileStore store(path);
        Pool pool(dir / "scratch", store.io);
        ResultCode rc = 0;
        gdw_io_enc_xml* layer = Open(pool, password, &rc);
        if (password[0] == u't') {
            EXPECT_EQ(rc, kErrXlxWrongPassword);
            EXPECT_TRUE(ScratchFiles(dir / "scratch").empty());
            continue;
        }
        ASSERT_EQ(rc, 0u);
        const Bytes ours = ReadLayer(layer);
        gdw_encio_xml_discard(&layer);
        // The comparison with the plain file checks encryption and decryption together; the one
        // with the tool shows that Encrypt's output can also be read outside this code.
        EXPECT_EQ(ours, testsupport::ReadAll(plain));
        EXPECT_EQ(ours, PeerDecrypt(path, "Tr0ub4dor", dir / "peer.xlsx"));
    }
}

TEST(XlxEncryptedPeer, SavedPackageDecryptsWithThePeer) {
    Protected p("pw", 70000);
    FileStore store(p.path);
    Pool pool(p.scratch, store.io);
    ResultCode rc = 0;
    gdw_io_enc_xml* source = Open(pool, u"pw", &rc);
    ASSERT_EQ(rc, 0u);
    MemStore dest;
    Save(pool, source, dest, p.plain);
    // dest holds the finished document in its own memory, so the source layer may go before the
    // bytes are written to disk.
    gdw_encio_xml_discard(&source);
    testsupport::WriteAll(p.dir / "saved.xlsx", dest.bytes);
    // The engine reading its own output could hide an error made the same way in both directions;
    // decryption by the tool would reveal it.
    EXPECT_EQ(PeerDecrypt(p.dir / "saved.xlsx", "pw", p.dir / "peer.zip"), p.plain);
}

TEST(XlxEncryptedCorpus, AgileEncryptionIsRefused) {
    for (const char* name : {"crypto/inputs/example_password.xlsx",
                             "poi/poifs/60320-protected.xlsx", "poi/poifs/protected_sha512.xlsx"}) {
        SCOPED_TRACE(name);
        testsupport::ScopedDir dir;
        VFile file;
        ASSERT_EQ(file.Init(testsupport::CorpusPath(name).c_str()), 0u);
        ASSERT_EQ(file.Open(VFile::kRead), 0u);
        zuv_io io{};
        zuv_io_get_from_vfile(&file, &io);
        Pool pool(dir.str(), io);
        gdw_io_enc_xml* layer = nullptr;
        // No password is involved: the description alone decides, so init refuses these files and
        // no scratch package is left behind.
        EXPECT_EQ(gdw_encio_xml_init(&pool.pool, &layer), kErrEncryptedPackage);
        EXPECT_EQ(layer, nullptr);
        EXPECT_TRUE(ScratchFiles(dir.str()).empty());
        (void)file.Close();
    }
}

} // namespace

} // namespace test_xlx_encrypted
