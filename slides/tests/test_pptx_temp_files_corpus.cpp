// The working-file manager over the corpus: every part of every package through its three
// kinds of stream against Python's zipfile, and the manager's own archives read by zipfile.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypt-sha1.h"
#include "core/stream-file.h"
#include "pptx_temp_files_support.h"
#include "pptx_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace pptx_temp_files_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DXmlTempFileManager;
using pptx_temp_files_support::ReadOnward;
using pptx_temp_files_support::ReadStream;
using pptx_temp_files_support::Scratch;

// Gives 40 lowercase hex digits, high half of each byte first, so a byte 0x0A becomes "0a". The
// result is compared as text with the digest zipfile's side prints, so case and leading zeros
// matter. Final must come before GetHash.
std::string HexSha1(const std::string& data) {
    CSHA1 sha;
    sha.Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    sha.Final();
    uint8_t digest[20];
    sha.GetHash(digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

// Builds the same "size sha1" text that ParseEntries keeps as its map value, so the tests can
// compare plain strings and a failure shows at once whether the length differs.
std::string Describe(const std::string& data) {
    return std::to_string(data.size()) + " " + HexSha1(data);
}

/// "ENTRY name size sha1" lines as name to "size sha1" (the first entry of a name wins, as a
/// lookup by name finds it).
std::map<std::string, std::string> ParseEntries(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> entries;
    for (const std::string& line : lines) {
        if (line.rfind("ENTRY ", 0) != 0)
            continue;
        // The fields are split from the right because a part name may itself hold spaces. For
        // "ENTRY a b.xml 12 ab" the last space is at 16 and the one before it at 13, which gives
        // the name "a b.xml" and the value "12 ab".
        const size_t sha = line.rfind(' ');
        const size_t size = line.rfind(' ', sha - 1);
        entries.emplace(line.substr(6, size - 6), line.substr(size + 1));
    }
    return entries;
}

/// The compression method of `name` in the package.
uint32_t MethodOf(UnzipArchive* archive, const std::string& name) {
    // The lookup must succeed first, since the info call describes the archive's current entry. A
    // failure gives 0xFFFF rather than 0, because 0 is the zip method for stored data and the
    // caller would count the part as stored.
    ZipEntryInfo info{};
    if (unzLocateFile(archive, name.c_str(), 1) != ZipOk ||
        unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != ZipOk)
        return 0xFFFF;
    return info.compressionMethod;
}

// An ASSERT that fails ends the whole test, while an EXPECT lets the remaining parts and packages
// still be compared.
TEST(PptxTempFilesCorpusPeer, EveryPartReadsAsZipfileReadsItThroughEachStream) {
    testsupport::ScopedDir dir;
    const std::vector<std::string> paths = pptx_test_support::CorpusPackages();
    ASSERT_GE(paths.size(), 20u);
    auto peer = pptx_test_support::RunPeer("entries", paths, dir.str());
    int compared = 0;
    int stored = 0;
    for (size_t p = 0; p < paths.size(); ++p) {
        const std::string& path = paths[p];
        const std::vector<std::string>& lines = peer[path];
        // ERROR is looked for on the last line, so a package that listed some entries before
        // failing is skipped too. A path with no output gets an empty list from the map lookup and
        // is skipped the same way.
        if (lines.empty() || lines.back().rfind("ERROR", 0) == 0)
            continue; // zipfile cannot read it: nothing to compare
        // The folder is named by index, so packages with the same file name still get separate
        // working files.
        const std::string folder = dir / ("s" + std::to_string(p));
        std::filesystem::create_directory(folder);
        Scratch s(folder, path);
        if (!s.Open()) {
            ADD_FAILURE() << "zipfile reads it, the manager could not open it: " << path;
            continue;
        }
        DXmlTempFileManager& m = *s.manager;
        for (const auto& [name, expected] : ParseEntries(lines)) {
            SCOPED_TRACE(path + " : " + name);
            bool exists = false;
            ASSERT_EQ(m.DoesFileExist(name.c_str(), &exists), kResultOk);
            EXPECT_TRUE(exists);
            ASSERT_EQ(m.DoesFileExist((name + ".missing").c_str(), &exists), kResultOk);
            EXPECT_EQ(exists, lines.end() != std::find(lines.begin(), lines.end(),
                                                       "ENTRY " + name + ".missing"));
            // Folder entries and overlong names have had their existence checked above; only the
            // reading is skipped.
            if (name.size() > DXmlTempFileManager::kMaxPathLength || name.back() == '/')
                continue;
            // Straight from the package; a stored entry without an inflater.
            IZuvStream* direct = nullptr;
            ASSERT_EQ(m.GetDirectStreamAccess(name.c_str(), &direct), kResultOk);
            if (MethodOf(s.package->archive, name) == 0) {
                EXPECT_NE(dynamic_cast<VFileStream*>(direct), nullptr);
                ++stored;
            }
            EXPECT_EQ(Describe(ReadOnward(direct)), expected) << "direct";
            direct->ReleaseStream();
            // Read-only over the package, then dropped, then an editable copy.
            bos::DXmlStream* stream = nullptr;
            ASSERT_EQ(m.GetTempFile(name.c_str(), 0, &stream), kResultOk);
            EXPECT_EQ(Describe(ReadStream(stream)), expected) << "read-only";
            ASSERT_EQ(m.ReleaseFile(stream), kResultOk);
            ASSERT_EQ(m.Compress(), kResultOk);
            ASSERT_EQ(m.GetTempFile(name.c_str(), 1, &stream), kResultOk);
            EXPECT_EQ(Describe(ReadStream(stream)), expected) << "editable";
            ASSERT_EQ(m.ReleaseFile(stream), kResultOk);
            ASSERT_EQ(m.Compress(), kResultOk);
            ++compared;
        }
        EXPECT_EQ(m.GetEntryCount(), 1u) << path; // one slot, reused for every part
        ASSERT_EQ(m.Close(false, false), kResultOk);
    }
    // Unreadable packages and skipped parts pass silently, so these floors keep the test from
    // succeeding with little or nothing compared, or without the stored branch ever running.
    EXPECT_GE(compared, 500);
    EXPECT_GE(stored, 1);
}

TEST(PptxTempFilesCorpusPeer, ArchivesOfARealPackageReadByZipfile) {
    testsupport::ScopedDir dir;
    const std::string package = testsupport::CorpusPath("poi/slideshow/SampleShow.pptx");
    std::filesystem::create_directory(dir / "scratch");
    Scratch s(dir / "scratch", package);
    ASSERT_TRUE(s.Open());
    DXmlTempFileManager& m = *s.manager;
    // Two slides edited and archived; a third created in a change.
    std::map<std::string, std::string> archived;
    for (const char* part : {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}) {
        bos::DXmlStream* stream = nullptr;
        ASSERT_EQ(m.GetTempFile(part, 1, &stream), kResultOk);
        ASSERT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
        // The 9 bytes are the 8 of the comment mark plus the newline, without the terminating
        // null.
        ASSERT_EQ(stream->Insert(9, "<!--x-->\n"), kResultOk);
        // Described after the insertion and before the release, so the expected value is the
        // edited content, not the package's own.
        archived[part] = Describe(ReadStream(stream));
        ASSERT_EQ(m.ReleaseFile(stream), kResultOk);
    }
    ASSERT_EQ(m.Compress(), kResultOk);
    // The change starts only after Compress, so the two edits are expected in the first archive
    // and the copy in the insert archive.
    m.StartChange();
    bos::DXmlStream* copy = nullptr;
    char* copyPath = nullptr;
    ASSERT_EQ(m.DuplicateTempFile("ppt/slides/slide1.xml", &copy, &copyPath), kResultOk);
    const std::string copyDescribed = Describe(ReadStream(copy));
    ASSERT_EQ(m.EndChange(), kResultOk);

    const std::string archive = s / bos::kXmlArchiveName;
    const std::string inserted = s / bos::kXmlInsertArchiveName;
    auto peer = pptx_test_support::RunPeer("entries", {archive, inserted}, dir.str());
    std::map<std::string, std::string> expected;
    for (const auto& [name, described] : archived)
        expected[name] = described;
    // Whole maps are compared, so an extra entry fails as well as a missing one.
    EXPECT_EQ(ParseEntries(peer[archive]), expected);
    EXPECT_EQ(ParseEntries(peer[inserted]),
              (std::map<std::string, std::string>{{copyPath, copyDescribed}}));
    // The caller owns this path and frees it last, as it is the expected entry name above.
    std::free(copyPath);
}

} // namespace pptx_temp_files_corpus_test
