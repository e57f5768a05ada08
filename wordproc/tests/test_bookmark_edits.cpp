// Bookmarks through the model: the naming rules and their repair, adding (a name that exists
// moves), renaming onto another bookmark's name, deleting, header bookmarks left alone, each
// undone; names and ranges against Apache POI, for corpus files and for bookmarks added and saved.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/selection.h"

namespace test_bookmark_edits {

namespace {

std::string Narrow(const VString& v) {
    std::string out;
    for (unsigned i = 0; i < v.GetNumChars(); ++i) {
        const uint16_t c = v.GetUCharAt(i);
        out.push_back(c < 0x80 ? char(c) : '?');
    }
    return out;
}

// The length goes in as a count of 16-bit units. EXPECT is used because gtest's ASSERT macros
// return without a value and cannot stand in a function that returns one.
VString V(const std::u16string& s) {
    VString v;
    EXPECT_EQ(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                          VString::kEncodeUTF16LE),
              kResultOk);
    return v;
}

using Mark = std::tuple<std::string, DomainType, uint32_t, uint32_t>;

// Opens one corpus document and edits its bookmarks only through the model's own calls. Marks()
// reads the whole list back, so a test that compares lists also notices a change to a bookmark it
// did not touch.
class MarkDoc {
public:
    // A failed open is recorded but does not stop the test, since a constructor cannot hold an
    // ASSERT.
    explicit MarkDoc(const char* name = "poi/document/simple.doc")
        : doc(testsupport::CorpusPath(name)) {
        EXPECT_EQ(doc.Open(), kResultOk);
    }
    DWordModel& m() { return doc.model; }

    // AddBookmark takes no range: it marks the current selection, so the selection has to be set
    // first. The selection is left changed for whatever follows in the test.
    ResultCode Add(uint32_t a, uint32_t b, const std::u16string& name) {
        DSelection s{a, b};
        OSTX_TRY(m().SetSelection(kDomainMain, 1, &s, 0, true));
        VString v = V(name);
        return m().AddBookmark(&v);
    }
    // The index is a position in the list Marks() returns at this moment. An add, a delete or a
    // rename onto a taken name can shift it.
    ResultCode Rename(uint32_t index, const std::u16string& name) {
        VString v = V(name);
        return m().RenameBookmark(index, &v);
    }
    // Entries come in the model's index order, so a position in the result can be passed to Rename
    // or DeleteBookmark. Start and end count within the bookmark's own story, which is why the
    // story is part of each entry.
    std::vector<Mark> Marks() {
        std::vector<Mark> out;
        uint32_t count = 0;
        EXPECT_EQ(m().GetNumBookmarks(&count), kResultOk);
        for (uint32_t i = 0; i < count; ++i) {
            VString name;
            DomainType domain = kDomainMain;
            uint32_t s = 0, e = 0;
            EXPECT_EQ(m().GetBookmarkName(i, &name, nullptr), kResultOk);
            EXPECT_EQ(m().GetBookmarkRange(i, &domain, &s, &e), kResultOk);
            out.emplace_back(Narrow(name), domain, s, e);
        }
        return out;
    }

    OpenDoc doc;
};

TEST(ModelBookmarkEdits, NameRulesAndTheirRepair) {
    // Forty characters are the limit, and a longer name is cut to that length. A leading digit is
    // replaced rather than dropped, so "1abc" keeps four characters and "9" becomes "a". An empty
    // name also becomes "a".
    const struct {
        std::u16string name;
        bool valid;
        std::u16string repaired;
    } cases[] = {
        {u"plain", true, u"plain"},
        {u"Mark2", true, u"Mark2"},
        {std::u16string(40, u'x'), true, std::u16string(40, u'x')},
        {std::u16string(41, u'x'), false, std::u16string(40, u'x')},
        {u"1abc", false, u"aabc"},
        // The hyphen is a joiner: replaced, and the repair is still not a valid name.
        {u"my-mark", false, u"my_mark"},
        {u"two words", false, u"two_words"},
        {u"", false, u"a"},
        {u"caf\u00E9", true, u"caf\u00E9"},
        {u"9", false, u"a"},
    };
    MarkDoc d;
    for (const auto& c : cases) {
        VString name = V(c.name);
        // Both outputs start at the opposite of what is expected, so a call that returned success
        // without writing them would fail the checks.
        bool valid = !c.valid, exists = true;
        ASSERT_EQ(d.m().IsValidBookmarkName(&name, &valid, &exists), kResultOk);
        EXPECT_EQ(valid, c.valid) << Narrow(name);
        EXPECT_FALSE(exists);
        // The repair works in place: from here on name holds the repaired text, not the table's
        // input.
        ASSERT_EQ(DWordModelBase::MakeValidBookmarkName(&name), kResultOk);
        EXPECT_EQ(Narrow(name), Narrow(V(c.repaired)));
    }
    EXPECT_EQ(DWordModelBase::MakeValidBookmarkName(nullptr), kErrBadArgument);
    VString underscored = V(u"my_mark");
    bool valid = true;
    // The last output is optional, and null is passed here. The name is the repair of "my-mark"
    // from the table, checked on its own.
    ASSERT_EQ(d.m().IsValidBookmarkName(&underscored, &valid, nullptr), kResultOk);
    EXPECT_FALSE(valid);
}

TEST(ModelBookmarkEditsCorpus, AddMovesAnExistingNameAndUndoes) {
    MarkDoc d;
    ASSERT_EQ(d.Add(5, 7, u"first"), kResultOk);
    ASSERT_EQ(d.Add(10, 16, u"second"), kResultOk);
    EXPECT_EQ(d.Marks(),
              (std::vector<Mark>{{"first", kDomainMain, 5, 7}, {"second", kDomainMain, 10, 16}}));
    bool valid = false, exists = false;
    VString name = V(u"first");
    ASSERT_EQ(d.m().IsValidBookmarkName(&name, &valid, &exists), kResultOk);
    EXPECT_TRUE(exists);
    // The name exists: it moves, the count stays.
    ASSERT_EQ(d.Add(20, 20, u"first"), kResultOk);
    // The list runs by start, so "first" at 20 now comes after "second" at 10 and the indexes of
    // the two have swapped.
    EXPECT_EQ(d.Marks(),
              (std::vector<Mark>{{"second", kDomainMain, 10, 16}, {"first", kDomainMain, 20, 20}}));
    // One undo takes back the whole move: the old range 5 to 7 returns together with the old place
    // in the list.
    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(d.Marks(),
              (std::vector<Mark>{{"first", kDomainMain, 5, 7}, {"second", kDomainMain, 10, 16}}));
    ASSERT_EQ(d.m().Redo(), kResultOk);
    EXPECT_EQ(d.Marks(),
              (std::vector<Mark>{{"second", kDomainMain, 10, 16}, {"first", kDomainMain, 20, 20}}));
    // A bad name is repaired before it is stored.
    ASSERT_EQ(d.Add(30, 31, u"1st-try"), kResultOk);
    // The '1' turns into 'a' and the hyphen into an underscore. Starting at 30, past the other
    // two, the new bookmark is the last entry.
    EXPECT_EQ(std::get<0>(d.Marks().back()), "ast_try");
    // Selecting it selects its range.
    ASSERT_EQ(d.m().SelectBookmark(0), kResultOk);
    // Index 0 is "second" since the move. The last Add left 30 to 31 selected, so finding 10 to 16
    // here shows that SelectBookmark set the selection.
    uint32_t count = 0;
    DSelection* all = nullptr;
    ASSERT_EQ(d.m().GetSelection(kDomainMain, &count, &all), kResultOk);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(all[0].start, 10u);
    EXPECT_EQ(all[0].end, 16u);
}

TEST(ModelBookmarkEditsCorpus, WholeStoryBookmarkStopsBeforeTheLastMark) {
    MarkDoc d;
    uint32_t s = 0, e = 0;
    ASSERT_EQ(d.m().GetDomainRange(kDomainMain, &s, &e), kResultOk);
    ASSERT_EQ(d.Add(0, e, u"all"), kResultOk);
    // The selection ran up to e, the end of the story, but the stored end is one less, which keeps
    // the story's last mark outside the bookmark.
    EXPECT_EQ(d.Marks(), (std::vector<Mark>{{"all", kDomainMain, 0, e - 1}}));
    // The selection is the user's again afterwards.
    uint32_t count = 0;
    DSelection* all = nullptr;
    ASSERT_EQ(d.m().GetSelection(kDomainMain, &count, &all), kResultOk);
    ASSERT_EQ(count, 1u);
    // The end is still e and not e - 1: the shorter range applies to the bookmark alone and must
    // not leak into the selection.
    EXPECT_EQ(all[0].end, e);
}

TEST(ModelBookmarkEditsCorpus, RenameOntoAnotherNameDeletesItAndShiftsTheIndex) {
    MarkDoc d;
    const char16_t* names[] = {u"m0", u"m1", u"m2", u"m3"};
    // The ranges are 2 to 4, 7 to 9, 12 to 14 and 17 to 19, so each bookmark can be told by its
    // range even after its name has changed.
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(d.Add(2 + 5 * i, 4 + 5 * i, names[i]), kResultOk);
    const auto before = d.Marks();
    ASSERT_EQ(d.Rename(3, u"m1"), kResultOk);
    // The old "m1" at 7 to 9 is gone, and the former "m3" carries its name at 17 to 19. With one
    // entry fewer before it, the renamed bookmark drops from index 3 to 2.
    EXPECT_EQ(d.Marks(), (std::vector<Mark>{{"m0", kDomainMain, 2, 4},
                                            {"m2", kDomainMain, 12, 14},
                                            {"m1", kDomainMain, 17, 19}}));
    // The deletion and the rename are one step, so a single undo brings back both the lost
    // bookmark and the old name.
    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(d.Marks(), before);
    // A plain rename, and renaming to its own name, keep the count.
    ASSERT_EQ(d.Rename(2, u"renamed"), kResultOk);
    ASSERT_EQ(d.Rename(2, u"renamed"), kResultOk);
    // The second rename finds the name already in use, by the bookmark itself. That must not count
    // as a clash, or the bookmark would be deleted.
    EXPECT_EQ(d.Marks()[2], Mark("renamed", kDomainMain, 12, 14));
    EXPECT_EQ(d.Marks().size(), 4u);
    ASSERT_EQ(d.m().DeleteBookmark(1), kResultOk);
    EXPECT_EQ(d.Marks().size(), 3u);
    // Deleting index 1 moves "renamed" down from index 2, and the undo below puts "m1" back in
    // front of it.
    EXPECT_EQ(std::get<0>(d.Marks()[1]), "renamed");
    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(d.Marks().size(), 4u);
    EXPECT_EQ(std::get<0>(d.Marks()[1]), "m1");
}

TEST(ModelBookmarkEditsCorpus, HeaderBookmarksAreLeftAlone) {
    MarkDoc d("poi/document/Bug50936_3.doc");
    const auto before = d.Marks();
    uint32_t header = 0;
    // Stops at the first bookmark of the header story. If there is none, header equals the size
    // and the assertion ends the test before the index is used.
    while (header < before.size() && std::get<1>(before[header]) != kDomainHeaders)
        ++header;
    ASSERT_LT(header, before.size());
    uint32_t flags = 0;
    VString name;
    ASSERT_EQ(d.m().GetBookmarkName(header, &name, &flags), kResultOk);
    EXPECT_TRUE(flags & DWordModelBase::kBookmarkNotDisplayed);
    EXPECT_TRUE(flags & DWordModelBase::kBookmarkHidden); // its name starts with '_'
    // Rename and delete both report success and change nothing, so a caller cannot tell from the
    // result that a header bookmark was skipped.
    ASSERT_EQ(d.Rename(header, u"other"), kResultOk);
    ASSERT_EQ(d.m().DeleteBookmark(header), kResultOk);
    EXPECT_EQ(d.Marks(), before);
}

using Marks = std::set<std::tuple<std::string, uint32_t, uint32_t>>;

/// POI pairs ends with starts by position, not by the file's links between them: the starts
/// with their names are compared, and the ends as a whole.
void ExpectSameMarks(const Marks& mine, const Marks& poi) {
    // Multisets keep repeats, so two bookmarks that end at the same position count twice. Since
    // ends are compared apart from names, A 2 to 5 with E 3 to 25 matches A 2 to 25 with E 3 to 5.
    std::multiset<std::pair<std::string, uint32_t>> myStarts, poiStarts;
    std::multiset<uint32_t> myEnds, poiEnds;
    for (const auto& [name, s, e] : mine) {
        myStarts.emplace(name, s);
        myEnds.insert(e);
    }
    for (const auto& [name, s, e] : poi) {
        poiStarts.emplace(name, s);
        poiEnds.insert(e);
    }
    EXPECT_EQ(myStarts, poiStarts);
    EXPECT_EQ(myEnds, poiEnds);
}

/// POI's bookmarks of a file as (name, start, end) in document CPs.
std::set<std::tuple<std::string, uint32_t, uint32_t>> PoiMarks(const std::string& path) {
    std::set<std::tuple<std::string, uint32_t, uint32_t>> out;
    for (const std::string& line : PoiDump("bookmarks", path)) {
        if (line.rfind("bookmark\t", 0) != 0)
            continue;
        // The prefix with its tab is nine characters, so the start begins at offset 9. In
        // "bookmark\t12\t20\tC", a is 11 and b is 14, which gives 12, 20 and "C". The name is
        // taken last and runs to the end of the line.
        const size_t a = line.find('\t', 9), b = line.find('\t', a + 1);
        out.emplace(line.substr(b + 1), uint32_t(std::stoul(line.substr(9, a - 9))),
                    uint32_t(std::stoul(line.substr(a + 1, b - a - 1))));
    }
    return out;
}

/// The model's bookmarks the same way: story ranges back in document CPs.
std::set<std::tuple<std::string, uint32_t, uint32_t>> ModelMarks(DWordModel& m) {
    std::set<std::tuple<std::string, uint32_t, uint32_t>> out;
    uint32_t count = 0;
    EXPECT_EQ(m.GetNumBookmarks(&count), kResultOk);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        DomainType domain = kDomainMain;
        uint32_t s = 0, e = 0, docS = 0, docE = 0;
        EXPECT_EQ(m.GetBookmarkName(i, &name, nullptr), kResultOk);
        EXPECT_EQ(m.GetBookmarkRange(i, &domain, &s, &e), kResultOk);
        m.GetDomainManager()->DomainCP2DocumentCP(s, &docS);
        m.GetDomainManager()->DomainCP2DocumentCP(e, &docE);
        VString utf8;
        // Names are compared in full as UTF-8 here. Narrow would turn letters outside ASCII into
        // '?' and they would not match POI's text.
        EXPECT_EQ(utf8.Copy(name), kResultOk);
        EXPECT_EQ(utf8.Convert(VString::kEncodeUTF8), kResultOk);
        // The length is passed explicitly, and a null pointer is replaced by "" because
        // std::string must not be built from null.
        out.emplace(std::string(utf8.GetNarrowStringPointer() ? utf8.GetNarrowStringPointer() : "",
                                utf8.GetNumBytes()),
                    docS, docE);
    }
    return out;
}

TEST(ModelBookmarkEditsCorpusPeer, NamesAndRangesAgreeWithPoi) {
    unsigned compared = 0;
    for (const char* name :
         {"pageref.doc", "Bug51686.doc", "Bug47731.doc", "Bug45877.doc", "Bug51890.doc",
          "watermark.doc", "Bug47286.doc", "o_kurs.doc", "ob_is.doc", "Bug50936_3.doc"}) {
        SCOPED_TRACE(name);
        const std::string path = testsupport::CorpusPath(std::string("poi/document/") + name);
        MarkDoc d((std::string("poi/document/") + name).c_str());
        const auto mine = ModelMarks(d.m());
        ExpectSameMarks(mine, PoiMarks(path));
        compared += unsigned(mine.size());
    }
    // Two empty lists would agree as well, so the total makes sure that a real number of bookmarks
    // was compared.
    EXPECT_GT(compared, 150u);
}

TEST(ModelBookmarkEditsCorpusPeer, AddedBookmarksReadBackInPoi) {
    MarkDoc d("poi/document/pageref.doc");
    ASSERT_EQ(d.Add(2, 6, u"added"), kResultOk);
    ASSERT_EQ(d.Add(8, 8, u"caret"), kResultOk);
    ASSERT_EQ(d.Rename(0, u"moved"), kResultOk);
    const auto mine = ModelMarks(d.m());
    // Two were added and a rename onto an unused name keeps the count, so the file brings one
    // bookmark of its own.
    ASSERT_EQ(mine.size(), 3u);
    ASSERT_EQ(d.m().SaveFile(), kResultOk);
    // The list was taken from the model before saving, and POI reads the saved result from
    // doc.copy, not from the corpus path.
    ExpectSameMarks(mine, PoiMarks(d.doc.copy));
}

} // namespace

} // namespace test_bookmark_edits
