// Every .ppt and .pps of the corpus opens or gives a code; open ones leave their working files
// as they should and keep their watched containers' lengths true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/crypt-sha1.h"
#include "core/vfile.h"
#include "ppt_test_deck.h"
#include "slides/binary/powerpoint-file.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace ppt_open_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

// Gathers the corpus's .ppt and .pps files by extension, ignoring case, so "SHOW.PPT" counts as
// well. The paths keep the corpus folder in front, which lets callers open them as they are and
// lets the peer test hand them to another process.
std::vector<std::string> CorpusPresentations() {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file())
            continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".ppt" || ext == ".pps")
            files.push_back(entry.path().string());
    }
    // A directory walk gives no fixed order; sorting makes the traces and the "refused" lines come
    // out alike from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

/// The children of a container fill it exactly.
::testing::AssertionResult ChildrenFill(VFile* stream, uint32_t offset, uint32_t length) {
    // A record header takes 8 bytes, so with offset 100 and length 24 the children must run from
    // 108 to exactly 132. A container of length 0 passes without a read.
    uint32_t at = offset + 8;
    const uint32_t end = offset + 8 + length;
    while (at < end) {
        uint32_t child = 0;
        if (bos::ReadRecordFlagsIdLen(stream, at, nullptr, nullptr, &child) != 0)
            return ::testing::AssertionFailure() << "unreadable child at " << at;
        // The step counts the child's header too, so a child of length 0 still moves the walk on
        // by 8.
        at += 8 + child;
    }
    // A last child that claims too much carries the walk past the end and leaves the loop; this
    // check is what reports it.
    if (at != end)
        return ::testing::AssertionFailure() << "children end at " << at << ", not " << end;
    return ::testing::AssertionSuccess();
}

TEST(PptOpenCorpus, EveryPresentationOpensOrGivesACode) {
    const std::vector<std::string> files = CorpusPresentations();
    // Without a floor on the count, a missing or empty corpus would let the loop pass with nothing
    // tested.
    ASSERT_GT(files.size(), 50u);
    const std::set<std::string> encrypted = {
        "Password_Protected-hello.ppt", "Password_Protected-56-hello.ppt",
        "Password_Protected-np-hello.ppt", "cryptoapi-proc2356.ppt", "rc4cryptoapi_password.ppt"};
    unsigned opened = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string name = std::filesystem::path(path).filename().string();
        // A fresh scratch folder for each presentation lets the listings below count the working
        // files of this model alone.
        testsupport::ScopedDir scratch;
        ppt_test_deck::TestPlatform platform(scratch.str());
        auto* model = new bos::DPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        const ResultCode rc = model->OpenFile(&file, &platform, nullptr, nullptr);
        // An encrypted deck must be refused with its own code and have left no working file behind
        // even before CloseFile runs.
        if (encrypted.count(name)) {
            EXPECT_EQ(rc, bos::kErrPptEncrypted);
            EXPECT_TRUE(testsupport::ListFolder(scratch.str()).empty());
        }
        if (rc == 0) {
            ++opened;
            EXPECT_EQ(testsupport::ListFolder(scratch.str()).size(), 4u);
            // An object that several edits list is found where the newest of them put it
            // (the document itself is read from the copy made for the edit being built).
            const bos::DPersistDirectory& directory = model->GetPersistDirectory();
            // Edits are numbered from the newest, so the first entry met for a persist id is the
            // one that holds. Later entries with the same id fail to insert and are skipped; the
            // document's id is put in beforehand to leave it out.
            std::set<uint32_t> seen = {model->GetUserEdit().docPersistIdRef};
            for (unsigned e = 0; e < directory.GetEditCount(); ++e) {
                bos::PrvUserEditInfo edit{};
                ASSERT_EQ(directory.GetEdit(e, &edit), 0u);
                for (uint32_t i = 0; i < edit.entryCount; ++i) {
                    // The entries of the edits share one array: an edit with firstEntry 10 and
                    // entryCount 3 owns entries 10 to 12.
                    const bos::PrvPersistEntry& entry = directory.GetEntries()[edit.firstEntry + i];
                    if (!seen.insert(entry.persistId).second)
                        continue;
                    uint32_t offset = 0;
                    ASSERT_EQ(model->GetPersistObjStreamPos(entry.persistId, &offset, nullptr), 0u);
                    EXPECT_EQ(offset, entry.offset) << "persist id " << entry.persistId;
                }
            }
            if (name == "47261.ppt")
                EXPECT_EQ(directory.GetEditCount(), 22u);
            VFile* stream = model->GetDocStream();
            // The headers are read back from the stream below, so the lengths the model keeps in
            // memory have to be written there first.
            ASSERT_EQ(model->FlushWatchedContainers(), 0u);
            const bos::DWatchedContainers& watched = model->GetWatchedContainers();
            for (unsigned i = 0; i < watched.GetCount(); ++i) {
                bos::PrvWatchedContainer entry{};
                ASSERT_EQ(watched.GetEntry(i, &entry), 0u);
                uint32_t header = 0;
                ASSERT_EQ(
                    bos::ReadRecordFlagsIdLen(stream, entry.offset, nullptr, nullptr, &header), 0u);
                EXPECT_EQ(header, entry.length) << "container at " << entry.offset;
                EXPECT_TRUE(ChildrenFill(stream, entry.offset, entry.length));
            }
        } else {
            // A refusal is listed rather than failed here; the share of opened files checked at
            // the end limits how many there may be.
            std::printf("refused %08X %s\n", unsigned(rc), name.c_str());
        }
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
        // Closing must clear the scratch folder after a refused open as well as after a good one.
        EXPECT_TRUE(testsupport::ListFolder(scratch.str()).empty());
    }
    // The division is on integers: with 101 files the bound is 75, so at least 76 must open.
    EXPECT_GT(opened, files.size() * 3 / 4);
}

// Gives the digest as 40 lower-case hex digits, the form of Python's hexdigest, so the two compare
// as plain strings.
std::string Sha1Hex(const std::string& bytes) {
    CSHA1 sha;
    sha.Reset();
    sha.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    sha.Final();
    uint8_t hash[20];
    sha.GetHash(hash);
    std::string hex;
    char two[3];
    for (uint8_t b : hash) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// The working copies hold the streams as python3-olefile reads them: "PowerPoint Document"
// at the start of PptStream.zuv (the edit being built follows it), "Current User" whole; those
// of PP97_DUALSTORAGE where the root holds no current user of this format.
TEST(PptOpenCorpusPeer, WorkingFilesHoldTheStreamsOlefileReads) {
    const std::vector<std::string> files = CorpusPresentations();
    // One interpreter handles the whole corpus: the paths follow the script as its arguments. A
    // readable file gives path, document length and two digests split by tabs; one that olefile
    // can't read gives the path and "-".
    std::vector<std::string> argv = {
        "/usr/bin/python3", "-c",
        "import hashlib, olefile, sys\n"
        "for path in sys.argv[1:]:\n"
        "    try:\n"
        "        o = olefile.OleFileIO(path)\n"
        "        at = ''\n"
        "        if o.exists('PP97_DUALSTORAGE/Current User') and \\\n"
        "                o.openstream('Current User').read()[12:16] not in \\\n"
        "                (bytes.fromhex('5fc091e3'), bytes.fromhex('dfc4d1f3')):\n"
        "            at = 'PP97_DUALSTORAGE/'\n"
        "        d = o.openstream(at + 'PowerPoint Document').read()\n"
        "        u = o.openstream(at + 'Current User').read()\n"
        "        print('%s\\t%d\\t%s\\t%s' % (path, len(d), hashlib.sha1(d).hexdigest(),\n"
        "              hashlib.sha1(u).hexdigest()))\n"
        "    except Exception:\n"
        "        print('%s\\t-' % path)\n"};
    argv.insert(argv.end(), files.begin(), files.end());
    const testsupport::RunResult run = testsupport::Run(argv, 120);
    ASSERT_EQ(run.status, 0) << run.err;
    unsigned compared = 0;
    size_t start = 0;
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = run.out.substr(start, end - start);
        std::vector<std::string> f;
        // The last field ends at the line's end, after which a becomes size + 1 and the loop
        // stops. An empty last field is kept.
        for (size_t a = 0, b; a <= line.size(); a = b + 1) {
            b = line.find('\t', a);
            if (b == std::string::npos)
                b = line.size();
            f.push_back(line.substr(a, b - a));
        }
        // The "-" lines have two fields, so files the peer can't read are left out of the
        // comparison.
        if (f.size() != 4)
            continue;
        SCOPED_TRACE(f[0]);
        testsupport::ScopedDir scratch;
        ppt_test_deck::TestPlatform platform(scratch.str());
        auto* model = new bos::DPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(f[0].c_str()), 0u);
        if (model->OpenFile(&file, &platform, nullptr, nullptr) == 0) {
            ++compared;
            // The working files are read from disk below, so bytes still in the streams' buffers
            // must be written out first.
            ASSERT_EQ(model->GetDocStream()->FlushBuffer(), 0u);
            ASSERT_EQ(model->GetUserStream()->FlushBuffer(), 0u);
            const std::string id = model->GetUniqueIdText();
            const std::string doc =
                testsupport::ReadAll<std::string>(scratch / (id + "PptStream.zuv"));
            const size_t length = std::stoul(f[1]);
            ASSERT_GE(doc.size(), length);
            EXPECT_EQ(Sha1Hex(doc.substr(0, length)), f[2]);
            EXPECT_EQ(Sha1Hex(testsupport::ReadAll<std::string>(scratch / (id + "UserStream.zuv"))),
                      f[3]);
        }
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
    }
    // Skipped lines and refused opens go by silently above; this floor keeps the test from passing
    // on too few comparisons.
    EXPECT_GT(compared, 50u);
}

} // namespace ppt_open_corpus_test
