// What a scratch folder of the package model holds, read without opening a document: the
// change-file walk and the suspend and saved-state records, and `ostx slides scratch` over a
// folder that the working-file manager left and over damaged ones.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte-order.h"
#include "pptx_temp_files_support.h"
#include "slides/ooxml/xml-scratch-reader.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_scratch_reader_test {

namespace bos = Brommel_Ostrane_Stagewell;

// The four bytes go in least significant first, so U32(260) is 04 01 00 00. The string carries its
// own length, so the zero bytes survive the concatenations that build the records below.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    put_le32(v, &s[0]);
    return s;
}

/// A change record at its place: magic, id, GUID, next, previous, diffs, end marker.
std::string Record(uint32_t id, uint32_t guid, uint32_t next, uint32_t prev,
                   const std::string& diffs) {
    // The fixed fields take 24 bytes, 20 before the diffs and 4 after them. Offsets in the tests
    // rest on this sum.
    return U32(0x424D4C43) + U32(id) + U32(guid) + U32(next) + U32(prev) + diffs + U32(0x454E4443);
}
// A diff takes 9 bytes plus its data: kind, offset, length, then the bytes. The length is taken
// from the data itself, so a wrong length has to be made by cutting the finished string.
std::string Diff(char kind, uint32_t offset, const std::string& bytes) {
    return std::string(1, kind) + U32(offset) + U32(uint32_t(bytes.size())) + bytes;
}
// The path slot runs from byte 4 to byte 260, padded with zeros, so the first record after a
// header sits at 260. A path longer than 256 bytes would be cut by the resize.
std::string Header(uint32_t current, const std::string& path) {
    std::string h = U32(current) + path;
    h.resize(260, '\0');
    return h;
}

TEST(PptxScratchReader, ChangeFiles) {
    const std::string first = Record(1, 5, 0, 0, Diff('I', 3, "abc") + Diff('D', 0, "x"));
    // The next field holds a file offset, not a distance. The record has diffs of 12 and 10 bytes,
    // so it is 24 + 22 = 46 bytes long and its successor starts at 260 + 46 = 306.
    const std::string linked = Record(1, 5, 260 + 46, 0, Diff('I', 3, "abc") + Diff('D', 0, "x"));
    // An insert of no bytes is a valid diff. The previous field points back to the first record at
    // 260.
    const std::string second = Record(2, 6, 0, 260, Diff('I', 9, ""));
    // The damaged rows sit right at a limit: 259 bytes is one short of a header, and a record cut
    // to 25 bytes keeps its first diff's kind and offset but loses the length. The loop row is a
    // record at 260 whose next field is 260 again.
    struct Case {
        const char* what;
        std::string bytes;
        ResultCode rc;
        size_t changes;
    } cases[] = {
        {"header only", Header(0, "ppt/slides/slide1.xml"), kResultOk, 0},
        {"one change", Header(260, "p") + first, kResultOk, 1},
        {"two linked", Header(306, "p") + linked + second, kResultOk, 2},
        {"short header", Header(0, "p").substr(0, 259), bos::kErrPptxMalformedScratch, 0},
        {"bad magic", Header(260, "p") + "XXXX" + first.substr(4), bos::kErrPptxMalformedScratch,
         0},
        {"diff past the end", Header(260, "p") + first.substr(0, 25), bos::kErrPptxMalformedScratch,
         0},
        {"unknown kind", Header(260, "p") + Record(1, 1, 0, 0, Diff('Q', 0, "")),
         bos::kErrPptxMalformedScratch, 0},
        // A chain that points back would walk for ever.
        {"loop", Header(260, "p") + Record(1, 1, 260, 0, ""), bos::kErrPptxMalformedScratch, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh result for every case keeps changes read from one row from being counted in the
        // next.
        bos::ScratchChangeFile file;
        EXPECT_EQ(bos::ParseScratchChangeFile(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                              c.bytes.size(), &file),
                  c.rc);
        // The count is compared after a success alone, so what a refused file leaves in the result
        // is not pinned here.
        if (c.rc == kResultOk) {
            EXPECT_EQ(file.changes.size(), c.changes);
        }
    }
    bos::ScratchChangeFile file;
    const std::string two = Header(306, "ppt/x.xml") + linked + second;
    // Parsing has to succeed before the fields are read, and the size checks below stop the test
    // before an index could run past a vector.
    ASSERT_EQ(bos::ParseScratchChangeFile(reinterpret_cast<const uint8_t*>(two.data()), two.size(),
                                          &file),
              kResultOk);
    EXPECT_EQ(file.partPath, "ppt/x.xml");
    // The header names the second record as current, yet both records are listed, in file order.
    // The walk therefore does not begin at the current one.
    EXPECT_EQ(file.current, 306u);
    ASSERT_EQ(file.changes.size(), 2u);
    EXPECT_EQ(file.changes[1].at, 306u);
    EXPECT_EQ(file.changes[1].guid, 6u);
    ASSERT_EQ(file.changes[0].diffs.size(), 2u);
    EXPECT_EQ(file.changes[0].diffs[1].kind, 'D');
    EXPECT_EQ(file.changes[0].diffs[0].offset, 3u);
    EXPECT_EQ(file.changes[0].diffs[0].length, 3u);
    // A path filling its whole slot is read to the slot's end.
    const std::string full = U32(0) + std::string(256, 'q');
    // The same result object is used again, so the new path must replace the nine characters of
    // the earlier one. No zero byte ends this path, and 4 + 256 bytes is the whole file.
    ASSERT_EQ(bos::ParseScratchChangeFile(reinterpret_cast<const uint8_t*>(full.data()),
                                          full.size(), &file),
              kResultOk);
    EXPECT_EQ(file.partPath.size(), 256u);
}

TEST(PptxScratchReader, SavedStateRecords) {
    // This fixed part is 22 bytes long. A list may follow it, as a count and then that many 32-bit
    // ids; the first case shows that the list may be missing altogether.
    const std::string base = U32(2) + std::string(2, '\0') + U32(0) + U32(0) + U32(256) + U32(203);
    struct Case {
        const char* what;
        std::string bytes;
        ResultCode rc;
        size_t recoverable;
    } cases[] = {
        {"header", base, kResultOk, 0},
        {"two recoverable", base + U32(2) + U32(200) + U32(201), kResultOk, 2},
        {"count past the end", base + U32(3) + U32(200), bos::kErrPptxMalformedScratch, 0},
        {"version 3", U32(3) + base.substr(4), bos::kErrPptxMalformedScratch, 0},
        {"short", base.substr(0, 10), bos::kErrPptxMalformedScratch, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bos::ScratchSavedState s;
        EXPECT_EQ(bos::ParseScratchSavedState(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                              c.bytes.size(), &s),
                  c.rc);
        // This is checked after failures too, so a refused record must leave the list empty. With
        // a count of 3 and a single id present, that id must not remain in it.
        EXPECT_EQ(s.recoverable.size(), c.recoverable);
    }
}

/// A folder the manager leaves at a suspend: an archived copy with its change file, a table.
std::string SuspendedFolder(const testsupport::ScopedDir& dir) {
    std::filesystem::create_directory(dir.path() / "scratch");
    // This function returns a value, so the ASSERT macros cannot be used in it. A failed step is
    // recorded and the rest still runs.
    EXPECT_TRUE(
        pptx_test_support::WriteZip(dir / "deck.pptx", {{"ppt/slides/slide1.xml", "<p:sld/>", 8},
                                                        {"ppt/slides/slide2.xml", "<p:sld/>", 0}}));
    pptx_temp_files_support::Scratch s(dir / "scratch", dir / "deck.pptx");
    EXPECT_TRUE(s.Open());
    bos::DXmlStream* stream = nullptr;
    EXPECT_EQ(s.manager->GetTempFile("ppt/slides/slide1.xml", 1, &stream), kResultOk);
    // The part grows from 8 to 11 bytes, which is the size the command test looks for in the
    // archive.
    EXPECT_EQ(stream->Insert(3, "new"), kResultOk);
    VFile* change = nullptr;
    EXPECT_EQ(s.manager->CreateChangeFile(stream, &change), kResultOk);
    // The change file's content is written by hand, so the printed GUID 4 and the insert of 3
    // bytes come from here and not from the stream's edit.
    const std::string bytes =
        Header(260, "ppt/slides/slide1.xml") + Record(1, 4, 0, 0, Diff('I', 0, "new"));
    EXPECT_EQ(change->Write(unsigned(bytes.size()), bytes.data()), kResultOk);
    bos::DXmlStream* clean = nullptr;
    // The second slide is opened but never edited. The command later shows one free table record,
    // and an archive of two entries: the first slide's copy and its change file.
    EXPECT_EQ(s.manager->GetTempFile("ppt/slides/slide2.xml", 1, &clean), kResultOk);
    EXPECT_EQ(s.manager->Suspend(), kResultOk);
    EXPECT_EQ(s.manager->Close(true, false), kResultOk);
    return dir / "scratch";
}

TEST(PptxScratchReaderCommand, OstxPrintsASuspendedFolderAndRefusesDamagedOnes) {
    testsupport::ScopedDir dir;
    const std::string folder = SuspendedFolder(dir);
    // What a recovery starts from beside it: the created-part log and a change archive.
    ASSERT_TRUE(pptx_test_support::WriteZip(folder + "/42insertArchive.zuv",
                                            {{"ppt/slides/new300.xml", "<p:sld/>", 8}}));
    ASSERT_TRUE(pptx_test_support::WriteZip(
        folder + "/42changeArchive.zuv",
        {{"xmltmp301.chg",
          Header(260, "ppt/slides/new300.xml") + Record(7, 9, 0, 0, Diff('D', 2, "xy")), 8}}));
    testsupport::RunResult r = testsupport::Run({OSTX_OSTX_PATH, "slides", "scratch", folder}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected =
        "document 42\n"
        "  saved state: version 2, save state 0, edit offset 0, edit GUID 0, next slide id "
        "2147385342, temp-file counter 201, recoverable 200\n"
        "  TempFileCache.zuv: 2 records\n"
        "    0 archived flags 0 id 200 ppt/slides/slide1.xml\n"
        "    1 free flags 0 id 0\n"
        "  archive.zuv: 2 entries\n";
    // The start of the output is compared as one block, which fixes the order of its lines. Later
    // lines are searched for piece by piece, as they go on with values that the test does not
    // state.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
    EXPECT_NE(r.out.find("    ppt/slides/slide1.xml method 8 size 11 "), std::string::npos)
        << r.out;
    // The search text spans a line break, so the entry has to stand directly under its archive's
    // heading.
    EXPECT_NE(r.out.find("  insertArchive.zuv: 1 entries\n    ppt/slides/new300.xml method 8 "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  change file changeArchive.zuv: xmltmp301.chg: part "
                         "ppt/slides/new300.xml, current 260, 1 changes\n"
                         "    change at 260: id 7 GUID 9\n"
                         "      D offset 2 length 2\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  change file archive.zuv: xmltmp200.chg: part ppt/slides/slide1.xml, "
                         "current 260, 1 changes\n"
                         "    change at 260: id 1 GUID 4\n"
                         "      I offset 0 length 3\n"),
              std::string::npos)
        << r.out;

    // Damage: a table record past its end, an archive that is no ZIP, a loose change file
    // without its records' end, no folder at all.
    struct Case {
        // Names on disk carry the document number 42 in front, while the printed report leaves it
        // out. The error text is searched for the full name.
        const char* file;
        std::string bytes;
    } cases[] = {
        {"42TempFileCache.zuv", std::string("\1\0\0\0\0\0\0\0\xff\0", 10)},
        {"42archive.zuv", "PK but not an archive"},
        {"42xmltmp300.chg", Header(260, "p") + U32(0x424D4C43)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::ScopedDir damaged;
        // Each case damages its own copy of the good folder, so the one file written over or added
        // is the sole cause of the failure.
        std::filesystem::copy(folder, damaged.str(), std::filesystem::copy_options::recursive);
        testsupport::WriteAll(damaged / c.file, c.bytes);
        r = testsupport::Run({OSTX_OSTX_PATH, "slides", "scratch", damaged.str()}, 60);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    }
    r = testsupport::Run({OSTX_OSTX_PATH, "slides", "scratch", dir / "none"}, 60);
    EXPECT_EQ(r.status, 1);
}

} // namespace pptx_scratch_reader_test
