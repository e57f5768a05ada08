// Downloads of the cloud store: content streamed into a new file that replaces the cache copy
// only when complete, failures at each native call, cancels, the cache limit and emptying the
// cache.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cloud-harness.h"
#include "testsupport/faulty-io.h"

namespace test_cloud_download {

namespace {

using cloud_harness::CloudFixture;
using cloud_harness::Recorder;
using cloud_harness::Slurp;
using cloud_harness::Spit;

// Starts each test with two files that the store knows from a full sync but holds no content for,
// though their names already stand in the cache folder. A test then downloads, cancels or clears
// through the store and compares three things: the flags of the record, the bytes on disk and the
// set of names in the folder.
class CloudDownload : public CloudFixture {
protected:
    CloudDownload() {
        server.add("", "top.doc", false, "old content");
        server.add("", "big.doc", false, std::string(5000, 'b'));
        // The result is checked with EXPECT because a fatal assertion returns from a void function
        // and so cannot stand in a constructor.
        Recorder rec = fullSync();
        EXPECT_EQ(rec.error, nullptr);
    }
    // Lists the cache folder itself, not its subfolders. Compared as a set, a partly written file
    // left behind shows as an extra name and a lost cache file as a missing one.
    std::set<std::string> entries() {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(root())) {
            out.insert(entry.path().filename().string());
        }
        return out;
    }
};

TEST_F(CloudDownload, ContentIsStreamedAndProgressSkipsTheFirstKilobyte) {
    provider->chunk = 500;
    Recorder rec = fetch(file("/big.doc"));
    ASSERT_EQ(rec.downloadsFinished, 1);
    EXPECT_EQ(rec.downloadError, nullptr);
    EXPECT_EQ(Slurp(root() + "/big.doc"), std::string(5000, 'b'));
    EXPECT_TRUE(file("/big.doc")->isDownloaded);
    // -1 for the start, then 1,000 and 1,500 ... bytes: the first two pieces are dropped.
    std::vector<int> expected{-1};
    // With pieces of 500 bytes, 1500 gives 30, 2000 gives 40 and so on up to 5000, which gives
    // 100: eight percents after the -1.
    for (int at = 1500; at <= 5000; at += 500) {
        expected.push_back(at * 100 / 5000);
    }
    EXPECT_EQ(rec.downloadPercents, expected);
    // Reads the records back from disk. The flag survives only if the download saved it, since the
    // test itself does not save.
    reopen();
    EXPECT_TRUE(file("/big.doc")->isDownloaded);
}

TEST_F(CloudDownload, ADownloadOnDemandCancelsARunningSync) {
    Recorder run;
    db->syncAccount(account, &run);
    // The run started above is still under way here. Asking for a download ends it, and its
    // recorder hears one finish without an error.
    Recorder rec = fetch(file("/top.doc"));
    EXPECT_EQ(run.finished, 1);
    EXPECT_EQ(run.error, nullptr);
    EXPECT_EQ(rec.downloadError, nullptr);
    EXPECT_EQ(Slurp(root() + "/top.doc"), "old content");
    EXPECT_FALSE(db->isSyncInProgress());
}

TEST_F(CloudDownload, ACancelledDownloadStoresNothing) {
    Recorder rec;
    db->downloadFile(file("/top.doc"), &rec);
    EXPECT_TRUE(db->isDownloadInProgress());
    db->cancelDownloadInProgress();
    EXPECT_FALSE(db->isDownloadInProgress());
    EXPECT_EQ(rec.downloadsFinished, 1);
    EXPECT_EQ(rec.downloadError, nullptr);
    // Gives any work the cancelled download left in the scheduler its chance to run, so that a
    // late write or flag change would show in the checks below.
    scheduler.Advance(1000);
    EXPECT_FALSE(file("/top.doc")->isDownloaded);
    EXPECT_EQ(entries(), (std::set<std::string>{"big.doc", "top.doc"}));
}

TEST_F(CloudDownload, AFileGoneFromTheServerLosesItsRecord) {
    server.remove("/top.doc");
    Recorder rec = fetch(file("/top.doc"));
    ASSERT_NE(rec.downloadError, nullptr);
    EXPECT_EQ(rec.downloadError->code, kCSErrorItemNoLongerOnServer);
    EXPECT_EQ(file("/top.doc"), nullptr);
    reopen();
    EXPECT_EQ(file("/top.doc"), nullptr);
}

TEST_F(CloudDownload, EveryFailedNativeCallLeavesTheOldCopy) {
    ASSERT_EQ(fetch(file("/top.doc")).downloadError, nullptr);
    server.change("/top.doc", "new content that is longer");
    // The first callable restores the starting state, the second downloads and turns the outcome
    // into 0 or 1, and the third judges the copy by that result. The new text is longer than the
    // old one and differs from its start, so a half replaced copy would match neither.
    int tried = testsupport::FailEachCall(
        [&] {
            // A successful attempt leaves the new content and a cleared downloadRequested, so the
            // file, the flags and the saved record are all set back before another one.
            Spit(root() + "/top.doc", "old content");
            file("/top.doc")->isDownloaded = true;
            file("/top.doc")->downloadRequested = true;
            ASSERT_EQ(db->save(), nullptr);
        },
        [&]() -> ResultCode {
            Recorder rec = fetch(file("/top.doc"));
            EXPECT_EQ(rec.downloadsFinished, 1);
            if (!rec.downloadError) {
                return 0;
            }
            // A write that failed is a download error with the file error underneath.
            EXPECT_EQ(rec.downloadError->domain, kCSErrorDomain);
            EXPECT_EQ(rec.downloadError->code, kCSErrorConnectionFailed);
            EXPECT_NE(rec.downloadError->underlying, nullptr);
            return 1;
        },
        [&](int call, ResultCode rc) {
            const std::string now = Slurp(root() + "/top.doc");
            if (rc == 0) {
                EXPECT_EQ(now, "new content that is longer") << call;
                EXPECT_FALSE(file("/top.doc")->downloadRequested);
            } else {
                EXPECT_EQ(now, "old content") << call;
                ASSERT_NE(file("/top.doc"), nullptr);
                EXPECT_TRUE(file("/top.doc")->downloadRequested) << call;
            }
            EXPECT_EQ(entries(), (std::set<std::string>{"big.doc", "top.doc"})) << call;
        });
    // Without a lower bound the test would also pass if hardly any native call had been made to
    // fail.
    EXPECT_GT(tried, 3);
}

TEST_F(CloudDownload, AFullDiskDuringARunEndsItWithTheFileError) {
    ASSERT_EQ(fetch(file("/top.doc")).downloadError, nullptr);
    server.change("/top.doc", "new content");
    testsupport::FaultyIo io;
    // The very first write fails. IoScope ends with the block below, so the fault touches that run
    // alone and the later one can write.
    io.failWritesAfter = 0;
    Recorder rec;
    {
        testsupport::IoScope scope(&io);
        rec = fullSync();
    }
    ASSERT_NE(rec.error, nullptr);
    EXPECT_EQ(rec.error->code, kCSErrorConnectionFailed);
    ASSERT_NE(rec.error->underlying, nullptr);
    // The person reading the failure learns why, in words.
    EXPECT_EQ(rec.error->description,
              "The downloaded file \"top.doc\" could not be written: the disk is full.");
    EXPECT_EQ(Slurp(root() + "/top.doc"), "old content");
    // The request outlives the failure; the next run fetches the file without being asked again.
    EXPECT_TRUE(file("/top.doc")->downloadRequested);
    EXPECT_EQ(entries(), (std::set<std::string>{"big.doc", "top.doc"}));
    // With room again the next run fetches it.
    rec = fullSync();
    EXPECT_EQ(rec.error, nullptr);
    EXPECT_EQ(Slurp(root() + "/top.doc"), "new content");
}

TEST_F(CloudDownload, TheCacheLimitEvictsCleanFilesInStoreOrder) {
    // 6 clean files of 20 MB (sparse) and one edited of 30 MB under a limit of 100 MB.
    const uint64_t mb = 1048576;
    std::vector<CSFileRef> clean;
    for (int i = 0; i < 6; ++i) {
        std::string name = "c" + std::to_string(i) + ".doc";
        server.add("", name, false, "x");
    }
    server.add("", "edited.doc", false, "x");
    ASSERT_EQ(fullSync().error, nullptr);
    for (int i = 0; i < 6; ++i) {
        CSFileRef f = file("/c" + std::to_string(i) + ".doc");
        // truncate gives the file its length without writing data. The flag is set by hand because
        // this content did not come from a download.
        ASSERT_EQ(::truncate(pathOf(f).c_str(), static_cast<off_t>(20 * mb)), 0);
        f->isDownloaded = true;
        clean.push_back(f);
    }
    CSFileRef edited = file("/edited.doc");
    ASSERT_EQ(::truncate(pathOf(edited).c_str(), static_cast<off_t>(30 * mb)), 0);
    // Edited content counts towards the size, 6 * 20 + 30 = 150, yet must not be evicted: the edit
    // exists only on the device.
    edited->isDownloaded = edited->hasEdits = true;
    ASSERT_EQ(db->save(), nullptr);
    EXPECT_EQ(db->accountCachedFileSize(*account), 150 * mb);

    ASSERT_EQ(fetch(file("/top.doc")).downloadError, nullptr);
    // Evicted from the first on until below 100 MB: 150 - 20 - 20 - 20 = 90.
    for (int i = 0; i < 6; ++i) {
        // After two evictions 110 MB would remain, still over the limit, so the third file goes as
        // well. An evicted file keeps its place in the folder with length 0.
        EXPECT_EQ(clean[i]->isDownloaded, i >= 3) << i;
        EXPECT_EQ(std::filesystem::file_size(pathOf(clean[i])), i >= 3 ? 20 * mb : 0) << i;
    }
    EXPECT_TRUE(edited->isDownloaded);
    EXPECT_LT(db->accountCachedFileSize(*account), 100 * mb);

    // A limit of 0 keeps only the edited file and the newest download.
    account->maxCacheSize = 0;
    ASSERT_EQ(fetch(file("/big.doc")).downloadError, nullptr);
    for (const CSFileRef& f : clean) {
        EXPECT_FALSE(f->isDownloaded) << f->name;
    }
    // top.doc is an older unedited copy by now and goes, while big.doc stays although any content
    // at all exceeds a limit of 0.
    EXPECT_FALSE(file("/top.doc")->isDownloaded);
    EXPECT_TRUE(file("/big.doc")->isDownloaded);
    EXPECT_TRUE(edited->isDownloaded);
}

TEST_F(CloudDownload, RemovingAndClearingCacheCopies) {
    ASSERT_EQ(fetch(file("/top.doc")).downloadError, nullptr);
    ASSERT_EQ(fetch(file("/big.doc")).downloadError, nullptr);
    editOnDevice(file("/big.doc"), "edited");
    const std::string local = root() + "/local.doc";
    Spit(local, "only here");
    // The store learns of a file made on the device through this notification, so the bytes are on
    // disk before it is posted. parsePath can then find the new record.
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(local)}});
    CSFileRef localFile = db->utils().parsePath(local).file;
    ASSERT_NE(localFile, nullptr);

    // Clearing keeps edited and local-only files.
    db->clearAccountCache(account);
    EXPECT_EQ(Slurp(root() + "/top.doc"), "");
    EXPECT_FALSE(file("/top.doc")->isDownloaded);
    EXPECT_EQ(Slurp(root() + "/big.doc"), "edited");
    EXPECT_EQ(Slurp(local), "only here");

    // Removing one copy: a local-only file goes altogether; an edited one loses its edits.
    db->removeCachedFile(localFile);
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_EQ(db->utils().parsePath(local).file, nullptr);
    // The server still has big.doc, so its record stays and only the content goes, the edit with
    // it.
    db->removeCachedFile(file("/big.doc"));
    EXPECT_EQ(Slurp(root() + "/big.doc"), "");
    EXPECT_FALSE(file("/big.doc")->hasEdits || file("/big.doc")->isDownloaded);
    reopen();
    EXPECT_FALSE(file("/big.doc")->isDownloaded);
    EXPECT_EQ(db->accountCachedFileSize(*account), 0u);
}

} // namespace

} // namespace test_cloud_download
