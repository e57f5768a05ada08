// Part streams: read-only ones over package entries (stored read directly, deflated inflated on
// demand) and editable ones over working files.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypt-sha1.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "pptx_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-stream.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_part_streams_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_test_support::FakePlatform;
using pptx_test_support::OpenPackage;
using pptx_test_support::ZipEntrySpec;

/// Everything the stream delivers from its start.
std::string ReadAllOf(IZuvStream* stream, ResultCode* rc) {
    // The code of the seek is kept, so a failed seek skips the loop and gives an empty string.
    // Callers must check rc, since a read that fails midway still returns the bytes gathered so
    // far.
    std::string out;
    *rc = stream->Seek(0, IZuvStream::kFromStart);
    char chunk[4096];
    while (*rc == kResultOk) {
        // Reset for each read, so a call that fails without setting the count ends the loop
        // instead of appending old bytes.
        unsigned n = 0;
        *rc = stream->Read(sizeof chunk, chunk, &n);
        if (n == 0)
            break;
        out.append(chunk, n);
    }
    return out;
}

// Gives lowercase hex, the form in which the corpus test compares its digests with the peer's
// lines.
std::string Sha1Hex(const std::string& data) {
    CSHA1 sha;
    sha.Reset();
    sha.Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    sha.Final();
    uint8_t digest[CSHA1::kDigestSize];
    sha.GetHash(digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        // High half first: the byte 0xA7 gives index 10, 'a', then index 7, '7', so "a7".
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

// The repeat count sets the size: each shape takes 30 bytes plus the digits of its number, so
// 20000 shapes make nearly 689,000 bytes. The numbers differ, so a lost or repeated block would
// show up in a comparison.
std::string SlideXml(int repeat) {
    std::string xml = "<?xml version=\"1.0\"?><p:sld xmlns:p=\"p\"><p:cSld>";
    for (int i = 0; i < repeat; ++i)
        xml += "<p:sp><a:t>Shape " + std::to_string(i) + "</a:t></p:sp>";
    return xml + "</p:cSld></p:sld>";
}

TEST(PptxPartStreams, StoredAndDeflatedEntriesReadAsWritten) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "p.pptx";
    const std::string big = SlideXml(20000); // several inflater windows
    // The last field is the ZIP method: 8 is deflated, 0 is stored.
    ASSERT_TRUE(pptx_test_support::WriteZip(path, {{"ppt/slides/slide1.xml", big, 8},
                                                   {"ppt/stored.xml", "<a>stored</a>", 0},
                                                   {"empty.xml", "", 8}}));
    OpenPackage package(path);
    ASSERT_NE(package.archive, nullptr);
    FakePlatform platform(dir.str());
    // The upper-case name must find the stored entry, since lookup ignores case. The empty entry
    // must open and read as zero bytes without an error.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {{"ppt/slides/slide1.xml", big},
                 {"ppt/stored.xml", "<a>stored</a>"},
                 {"PPT/STORED.XML", "<a>stored</a>"},
                 {"empty.xml", ""}};
    for (const auto& c : cases) {
        auto* stream = new bos::DXmlReadOnlyStream;
        ASSERT_EQ(stream->Init(&platform, package.archive, &package.file, c.name), kResultOk)
            << c.name;
        EXPECT_EQ(stream->GetStreamType(), bos::DXmlStream::kReadOnlyStream);
        ResultCode rc = 0;
        EXPECT_EQ(ReadAllOf(stream, &rc), c.content) << c.name;
        EXPECT_EQ(rc, kResultOk);
        // This is the unpacked size, also for deflated entries, and it is asked after the whole
        // stream has been read.
        unsigned size = 0;
        ASSERT_EQ(stream->GetSize(&size), kResultOk);
        EXPECT_EQ(size, c.content.size());
        // A null out-count is allowed.
        ASSERT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
        char one = 0;
        // For the empty entry this read is already at the end, so it also shows that reaching the
        // end is not an error.
        EXPECT_EQ(stream->Read(1, &one, nullptr), kResultOk);
        EXPECT_FALSE(stream->GetIsEdited());
        EXPECT_EQ(stream->Copy(stream), kErrNotImplemented);
        EXPECT_EQ(stream->ReleaseStream(), 0);
    }
    // A name that is not in the archive gives the archive reader's end-of-list code. The stream
    // then stays uninitialised, and reading it returns a code.
    bos::DXmlReadOnlyStream missing;
    EXPECT_EQ(missing.Init(&platform, package.archive, &package.file, "nope.xml"),
              kErrZipEndOfList);
    char c;
    unsigned n = 0;
    EXPECT_EQ(missing.Read(1, &c, &n), kErrNotInitialised);
}

TEST(PptxPartStreams, TwoStreamsOverOnePackageReadInTurns) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "p.pptx";
    // The first entry is about 101,000 bytes and deflated, the second 50,000 and stored. The
    // second runs out about halfway, so its later reads must keep returning success with zero
    // bytes.
    const std::string a = SlideXml(3000), b = std::string(50000, 'b');
    ASSERT_TRUE(pptx_test_support::WriteZip(path, {{"a.xml", a, 8}, {"b.bin", b, 0}}));
    OpenPackage package(path);
    FakePlatform platform(dir.str());
    // Both streams share one archive handle and one file, so each must keep its own place: a read
    // through one may not shift what the other delivers next.
    bos::DXmlReadOnlyStream sa, sb;
    ASSERT_EQ(sa.Init(&platform, package.archive, &package.file, "a.xml"), kResultOk);
    ASSERT_EQ(sb.Init(&platform, package.archive, &package.file, "b.bin"), kResultOk);
    std::string ga, gb;
    for (;;) {
        char buf[1000];
        unsigned na = 0, nb = 0;
        ASSERT_EQ(sa.Read(sizeof buf, buf, &na), kResultOk);
        ga.append(buf, na);
        ASSERT_EQ(sb.Read(sizeof buf, buf, &nb), kResultOk);
        gb.append(buf, nb);
        if (na == 0 && nb == 0)
            break;
    }
    EXPECT_EQ(ga, a);
    EXPECT_EQ(gb, b);
    // Re-pointed at a package without the handle it stays closed.
    EXPECT_EQ(sa.UpdateSource(&platform, nullptr, &package.file, "a.xml"), kResultOk);
    EXPECT_EQ(sa.GetInnerStream(), nullptr);
    // This stream was reading a stored entry to its end. Pointed at the deflated one, it must
    // change its way of reading and start from the beginning.
    EXPECT_EQ(sb.UpdateSource(&platform, package.archive, &package.file, "a.xml"), kResultOk);
    ResultCode rc = 0;
    EXPECT_EQ(ReadAllOf(&sb, &rc), a);
}

TEST(PptxPartStreams, DamagedEntriesAreRefused) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "p.pptx";
    // Stored, so the 5000 data bytes lie in the file as they are and the cut below can be worked
    // out by offset.
    ASSERT_TRUE(pptx_test_support::WriteZip(path, {{"a.xml", std::string(5000, 'x'), 0}}));
    // The directory says the data runs past the file: cut the file inside the entry's data
    // but keep the directory by copying it over.
    std::vector<uint8_t> bytes = testsupport::ReadAll(path);
    const std::string cut = dir / "cut.pptx";
    std::vector<uint8_t> shortened(bytes.begin(), bytes.begin() + 100);
    // The local header takes 30 bytes plus 5 for the name, so the data runs from 35 to 5035.
    // Keeping the first 100 bytes leaves 65 of data, and copying resumes at 5035 with the
    // directory, which still claims 5000.
    shortened.insert(shortened.end(), bytes.begin() + 5000 + 30 + 5, bytes.end());
    testsupport::WriteAll(cut, shortened);
    OpenPackage package(cut);
    if (package.archive == nullptr)
        return; // the archive itself is refused: also a code, nothing read
    FakePlatform platform(dir.str());
    bos::DXmlReadOnlyStream stream;
    EXPECT_NE(stream.Init(&platform, package.archive, &package.file, "a.xml"), kResultOk);
}

TEST(PptxPartStreams, EditStreamsCopyCloseAndDiscard) {
    testsupport::ScopedDir dir;
    FakePlatform platform(dir.str());
    auto* edit = new bos::DXmlEditStream;
    // The two name parts are joined into one working file, 17xmltmp200.zuv, in the platform's
    // folder.
    ASSERT_EQ(edit->Init(&platform, "17", "xmltmp200.zuv"), kResultOk);
    EXPECT_EQ(edit->GetStreamType(), bos::DXmlStream::kEditStream);
    EXPECT_TRUE(std::filesystem::exists(dir / "17xmltmp200.zuv"));
    EXPECT_FALSE(edit->GetIsEdited());
    EXPECT_EQ(edit->Copy(nullptr), kErrMissingObject);
    pptx_test_support::MemShiftStream empty;
    ASSERT_EQ(edit->Copy(&empty), kResultOk);
    EXPECT_FALSE(edit->GetIsEdited()); // nothing copied, nothing edited
    pptx_test_support::MemShiftStream source;
    source.bytes = SlideXml(500);
    ASSERT_EQ(edit->Copy(&source), kResultOk);
    EXPECT_TRUE(edit->GetIsEdited());
    ResultCode rc = 0;
    EXPECT_EQ(ReadAllOf(edit, &rc), source.bytes);
    // Cleared so that the flag checked after Insert can come from Insert alone.
    edit->SetIsEdited(false);
    ASSERT_EQ(edit->Seek(5, IZuvStream::kFromStart), kResultOk);
    // Insert moves the tail along instead of overwriting it: the text began with "<?xml" and now
    // begins with "<?xmlxyz", three bytes longer.
    ASSERT_EQ(edit->Insert(3, "xyz"), kResultOk);
    EXPECT_TRUE(edit->GetIsEdited());
    // Closing without discard keeps the file, so the edits can be checked on disk. The same object
    // may be bound to a file again afterwards.
    ASSERT_EQ(edit->Close(&platform, false), kResultOk);
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "17xmltmp200.zuv"),
              source.bytes.substr(0, 5) + "xyz" + source.bytes.substr(5));
    // Bound again to the existing file, then closed with discard: the file goes.
    ASSERT_EQ(edit->InitExisting(&platform, "17xmltmp200.zuv"), kResultOk);
    unsigned size = 0;
    ASSERT_EQ(edit->GetSize(&size), kResultOk);
    EXPECT_EQ(size, source.bytes.size() + 3);
    ASSERT_EQ(edit->Close(&platform, true), kResultOk);
    EXPECT_FALSE(std::filesystem::exists(dir / "17xmltmp200.zuv"));
    // Where working files are reused, discarding empties the file instead.
    platform.reuse = true;
    ASSERT_EQ(edit->Init(&platform, "17", "xmltmp201.zuv"), kResultOk);
    // The file is filled first, so a size of zero after closing proves that it was emptied.
    ASSERT_EQ(edit->Copy(&source), kResultOk);
    ASSERT_EQ(edit->Close(&platform, true), kResultOk);
    EXPECT_TRUE(std::filesystem::exists(dir / "17xmltmp201.zuv"));
    EXPECT_EQ(std::filesystem::file_size(dir / "17xmltmp201.zuv"), 0u);
    EXPECT_EQ(edit->ReleaseStream(), 0);
}

TEST(PptxPartStreamsCorpusPeer, EveryEntryReadsAsZipfileReadsIt) {
    testsupport::ScopedDir dir;
    const std::vector<std::string> paths = pptx_test_support::CorpusPackages();
    ASSERT_GE(paths.size(), 20u);
    // The peer handles all packages in one run, and its output lines are then looked up by package
    // path.
    auto peer = pptx_test_support::RunPeer("entries", paths, dir.str());
    FakePlatform platform(dir.str());
    int compared = 0;
    for (const std::string& path : paths) {
        std::vector<std::string> expected = peer[path];
        // A last line starting with ERROR marks a package the peer could not read through. The
        // lines before it are then not compared.
        const bool peerFailed = !expected.empty() && expected.back().rfind("ERROR", 0) == 0;
        OpenPackage package(path);
        if (package.archive == nullptr) {
            // Refused with a code: acceptable, but a package the peer reads must open.
            EXPECT_TRUE(peerFailed) << path;
            continue;
        }
        std::vector<std::string> got;
        bool refused = false;
        for (int rc = unzGoToFirstFile(package.archive); rc == ZipOk;
             rc = unzGoToNextFile(package.archive)) {
            char name[1024];
            ZipEntryInfo info{};
            ASSERT_EQ(unzGetCurrentFileInfo(package.archive, &info, name, sizeof name, nullptr, 0,
                                            nullptr, 0),
                      ZipOk);
            // Opening and reading a stream moves the archive's current entry, and the loop steps
            // on from that entry. The position is saved here and restored below, before either way
            // out of the loop body.
            ZipEntryPosition where{};
            ASSERT_EQ(unzGetFilePos(package.archive, &where), ZipOk);
            const std::string entry = name;
            // Names ending in a slash are folders and have no data to compare.
            if (!entry.empty() && entry.back() == '/')
                continue;
            auto* stream = new bos::DXmlReadOnlyStream;
            // One code covers both opening and reading, so a failure in either counts as refusing
            // the whole package.
            ResultCode rc2 = stream->Init(&platform, package.archive, &package.file, name);
            std::string data;
            if (rc2 == kResultOk)
                data = ReadAllOf(stream, &rc2);
            stream->ReleaseStream();
            ASSERT_EQ(unzGoToFilePos(package.archive, &where), ZipOk);
            if (rc2 != kResultOk) {
                refused = true;
                break;
            }
            // Built in the same form and order as the peer's lines, so the two lists compare
            // directly. A 13-byte ppt/stored.xml gives "ENTRY ppt/stored.xml 13 " and its digest.
            got.push_back("ENTRY " + entry + " " + std::to_string(data.size()) + " " +
                          Sha1Hex(data));
        }
        if (refused) {
            EXPECT_TRUE(peerFailed) << path;
            continue;
        }
        if (peerFailed)
            continue; // zipfile refuses what we read: nothing to compare
        EXPECT_EQ(got, expected) << path;
        ++compared;
    }
    // Packages can be skipped above, so this count keeps the test from passing when little or
    // nothing was compared.
    EXPECT_GE(compared, 20);
}

} // namespace pptx_part_streams_test
