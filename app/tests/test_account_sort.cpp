/*
 * Pins down how cloud folder rows and online documents are ordered for numbered sort methods.
 * Small hand-built lists go through the sort functions, and the resulting names are compared with
 * tables keyed by method number. In those tables a method from 0 to 4 has its reverse seven
 * higher, and numbers with no order of their own fall back to name order. The last test covers
 * where the chosen methods are stored. The fixture rows are full of deliberate ties, so changing
 * one value can alter several expected lists.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "appbase/user-defaults.h"
#include "app/files/account-sort.h"

namespace account_sort_test {

FileDate At(int seconds) {
    return FileDate(std::chrono::seconds(seconds));
}

struct Row {
    int type;
    std::string name;
    uint64_t size;
    FileDate modDate;
};

std::vector<Row> CloudFolder() {
    return {
        {kFileItemFile, "zeta.doc", 3'000'000'000ull, At(300)}, // beyond 32 bits signed
        {kFileItemFolder, "Beta", 0, At(999)},
        {kFileItemFile, "Memo.DOC", 10'000'000, At(100)},
        {kFileItemFile, "apple.txt", 10'000'000, At(200)},
        {kFileItemFolder, "alpha", 0, At(1)},
        {kFileItemFile, "chart.PDF", 5, At(100)},
    };
}

std::vector<std::string> Names(const std::vector<Row>& rows) {
    std::vector<std::string> names;
    for (const Row& r : rows) {
        names.push_back(r.name);
    }
    return names;
}

TEST(AccountSortCloud, EveryMethodAndItsReverse) {
    using Names_ = std::vector<std::string>;
    const Names_ byName = {"alpha", "apple.txt", "Beta", "chart.PDF", "Memo.DOC", "zeta.doc"};
    // Methods 0 to 3 put folders before files and 7 to 10 put them after. Only 7 reverses the
    // names too; 8 to 10 reverse the main key but still break ties by ascending name, so 9 gives
    // apple.txt before Memo.DOC at 10,000,000 bytes each. Folders keep name order under 1 to 3 and
    // 8 to 10, whatever their dates. The remaining numbers, -1 included, mix folders and files by
    // name alone.
    const std::map<int, Names_> expected = {
        {0, {"alpha", "Beta", "apple.txt", "chart.PDF", "Memo.DOC", "zeta.doc"}},
        {7, {"zeta.doc", "Memo.DOC", "chart.PDF", "apple.txt", "Beta", "alpha"}},
        {1, {"alpha", "Beta", "Memo.DOC", "zeta.doc", "chart.PDF", "apple.txt"}},
        {8, {"apple.txt", "chart.PDF", "Memo.DOC", "zeta.doc", "alpha", "Beta"}},
        {2, {"alpha", "Beta", "chart.PDF", "apple.txt", "Memo.DOC", "zeta.doc"}},
        {9, {"zeta.doc", "apple.txt", "Memo.DOC", "chart.PDF", "alpha", "Beta"}},
        {3, {"alpha", "Beta", "chart.PDF", "Memo.DOC", "apple.txt", "zeta.doc"}},
        {10, {"zeta.doc", "apple.txt", "chart.PDF", "Memo.DOC", "alpha", "Beta"}},
        {4, byName},
        {5, byName},
        {6, byName},
        {11, byName},
        {14, byName},
        {-1, byName},
    };
    for (const auto& [method, names] : expected) {
        std::vector<Row> rows = CloudFolder();
        SortCloudItems(rows, method);
        EXPECT_EQ(Names(rows), names) << "method " << method;
        // The order does not depend on where the rows started.
        std::vector<Row> reversed(rows.rbegin(), rows.rend());
        SortCloudItems(reversed, method);
        EXPECT_EQ(Names(reversed), names) << "method " << method << " from reversed rows";
    }
}

TEST(AccountSortCloud, ComparisonIsAntisymmetricAndTiesOnlyOnEqualNames) {
    std::vector<Row> rows = CloudFolder();
    // Differs from apple.txt only in letter case, with equal size and date, so it is the one pair
    // of distinct rows that must compare as 0.
    rows.push_back({kFileItemFile, "APPLE.txt", 10'000'000, At(200)});
    for (int method = -1; method <= 14; ++method) {
        for (const Row& a : rows) {
            for (const Row& b : rows) {
                CloudSortKey ka{a.type, a.name, a.size, a.modDate};
                CloudSortKey kb{b.type, b.name, b.size, b.modDate};
                int ab = cloudBaseSort(ka, kb, method);
                // The two results must be exact negatives, not just opposite in sign. A pair that
                // broke this would give the sort an inconsistent ordering, and its outcome would
                // then be unreliable.
                EXPECT_EQ(ab, -cloudBaseSort(kb, ka, method)) << a.name << " " << b.name;
                bool sameName = CompareNamesIgnoringCase(a.name, b.name) == 0;
                // A zero for different names would leave their order to the starting positions,
                // which the reversed-rows check above forbids.
                EXPECT_EQ(ab == 0, sameName) << method << " " << a.name << " " << b.name;
            }
        }
    }
}

struct OnlineFixture {
    std::vector<GDItemRef> items;
    std::map<std::string, uint64_t> localSizes; // by title; absent: copy gone

    void Folder(const char* title, int date, bool starred) {
        auto f = std::make_shared<GDFolder>();
        f->title = title;
        f->modifiedDate = At(date);
        f->starred = starred;
        items.push_back(f);
    }
    // Passing no size leaves both the local path and the size entry unset, which stands for a
    // document that was not downloaded.
    void Doc(const char* title, int type, int date, bool starred,
             std::optional<uint64_t> downloadedSize) {
        auto d = std::make_shared<GDFile>();
        d->title = title;
        d->type = type;
        d->modifiedDate = At(date);
        d->starred = starred;
        if (downloadedSize) {
            d->localFilePath = std::string("/gdocs/u/") + title;
            localSizes[title] = *downloadedSize;
        }
        items.push_back(d);
    }
    std::vector<std::string> Sorted(int method) {
        // Sorting a copy keeps the insertion order in items, so one fixture can serve many methods
        // in turn.
        std::vector<GDItemRef> sorted = items;
        SortOnlineItems(sorted, method, [this](const GDFile& f) -> std::optional<uint64_t> {
            auto hit = localSizes.find(f.title);
            if (hit == localSizes.end()) {
                return std::nullopt;
            }
            return hit->second;
        });
        std::vector<std::string> titles;
        for (const auto& item : sorted) {
            titles.push_back(item->title);
        }
        return titles;
    }
};

OnlineFixture OnlineView() {
    OnlineFixture f;
    f.Doc("zine", kGDFilePdf, 250, true, 700);
    f.Folder("Reports", 150, true);
    f.Doc("Budget", kGDFileSpreadsheet, 100, true, std::nullopt);
    f.Doc("agenda", kGDFileWordProcessing, 300, false, 5'000'000'000ull); // over 4 GB
    f.Folder("archive", 50, false);
    f.Doc("Notes", kGDFileWordProcessing, 100, false, 700);
    f.Doc("deck", kGDFilePresentation, 200, false, std::nullopt);
    return f;
}

TEST(AccountSortOnline, EveryMethodAndItsReverse) {
    using Titles = std::vector<std::string>;
    const Titles byTitle = {"agenda", "archive", "Budget", "deck", "Notes", "Reports", "zine"};
    // Unlike the cloud rows, folders mix with documents by title (0) and by date (3): Reports at
    // 150 falls between Notes at 100 and deck at 200. By size (2), documents without a copy come
    // after the folders and before the downloaded ones, and the 700-byte tie of Notes and zine
    // goes by title. Method 4 puts starred items first and 11 puts them last, both with ascending
    // titles inside each group.
    const std::map<int, Titles> expected = {
        {0, byTitle},
        {7, Titles(byTitle.rbegin(), byTitle.rend())},
        {1, {"archive", "Reports", "agenda", "Notes", "zine", "deck", "Budget"}},
        {8, {"Budget", "deck", "zine", "agenda", "Notes", "archive", "Reports"}},
        {2, {"archive", "Reports", "Budget", "deck", "Notes", "zine", "agenda"}},
        {9, {"agenda", "Notes", "zine", "Budget", "deck", "archive", "Reports"}},
        {3, {"archive", "Budget", "Notes", "Reports", "deck", "zine", "agenda"}},
        {10, {"agenda", "zine", "deck", "Reports", "Budget", "Notes", "archive"}},
        {4, {"Budget", "Reports", "zine", "agenda", "archive", "deck", "Notes"}},
        {11, {"agenda", "archive", "deck", "Notes", "Budget", "Reports", "zine"}},
        {5, byTitle},
        {6, byTitle},
        {12, byTitle},
    };
    OnlineFixture f = OnlineView();
    for (const auto& [method, titles] : expected) {
        EXPECT_EQ(f.Sorted(method), titles) << "method " << method;
    }
}

TEST(AccountSortOnline, ALocalCopyGoneFromDiskSortsAsDownloadedWithNoBytes) {
    OnlineFixture f = OnlineView();
    // Only the size entry goes; the document keeps its localFilePath. It therefore stays behind
    // Budget and deck, which have no path, but moves ahead of the two 700-byte files because it
    // counts as 0 bytes.
    f.localSizes.erase("agenda");
    EXPECT_EQ(f.Sorted(2), (std::vector<std::string>{"archive", "Reports", "Budget", "deck",
                                                     "agenda", "Notes", "zine"}));
}

TEST(AccountSortMethods, StoredUnderTheSharedKeysAndAbsentReadsName) {
    MemoryUserDefaults defaults;
    EXPECT_EQ(CloudSortMethod(defaults), 0);
    EXPECT_EQ(OnlineSortMethod(defaults), 0);
    // The two values differ, so a mix-up between the cloud and online keys would show in the reads
    // below.
    SetCloudSortMethod(defaults, 9);
    SetOnlineSortMethod(defaults, 11);
    EXPECT_EQ(defaults.GetInt("kCloudFileDataSourceSortType"), 9);
    EXPECT_EQ(defaults.GetInt("GoogleDocsSortMethod"), 11);
    EXPECT_EQ(CloudSortMethod(defaults), 9);
    EXPECT_EQ(OnlineSortMethod(defaults), 11);
}

} // namespace account_sort_test
