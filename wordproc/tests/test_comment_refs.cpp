// Comment references with their comment bookmarks: typing at an anchor moves it, removing a
// comment's text removes the comment and its bookmark (and the last one the bookmark tables),
// and undo restores them.
#include <gtest/gtest.h>

#include <vector>

#include "plex-fixture.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/sttbf.h"

namespace test_comment_refs {

using storetest::Plc;
using storetest::StoreRig;

namespace {

// Builds a small document from raw structure bytes, edits its main text inside a recorded change,
// and compares each comment's reference position and commented range before the edit, after it and
// after undo. The byte builders supply the structures, which have to be added before the rig is
// built; the story and reference plexes load only after that. An edit goes to the change log first
// and then to the reference plex, and undo runs through the rig's driver.
std::vector<uint8_t> Refs(const std::vector<uint32_t>& cps, const std::vector<int32_t>& tags) {
    std::vector<uint8_t> out = Plc(cps);
    for (int32_t tag : tags) {
        // The tag fills the last four of the 30 bytes, at offset 26; the rest stays zero.
        uint8_t atrd[30] = {};
        put_le32(uint32_t(tag), atrd + 26);
        out.insert(out.end(), atrd, atrd + 30);
    }
    return out;
}

// Each entry is four bytes: a little-endian index and two zero bytes. The index picks the end
// position in structure 43, so start 3 with index 0 pairs with end 10, and start 15 with index 1
// pairs with 20.
std::vector<uint8_t> Starts(const std::vector<uint32_t>& cps, const std::vector<int16_t>& ibkl) {
    std::vector<uint8_t> out = Plc(cps);
    for (int16_t i : ibkl) {
        out.push_back(uint8_t(i));
        out.push_back(uint8_t(uint16_t(i) >> 8));
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// The header's first two bytes are overwritten with the number of tags. Each entry takes 11 bytes,
// with the tag at byte 3 and all ones from byte 7.
std::vector<uint8_t> Tags(const std::vector<uint32_t>& tags) {
    std::vector<uint8_t> out = {0, 0, 10, 0};
    put_le16(uint16_t(tags.size()), out.data());
    for (uint32_t t : tags) {
        uint8_t entry[11] = {0, 1, 0};
        put_le32(t, entry + 3);
        put_le32(0xFFFFFFFF, entry + 7);
        out.insert(out.end(), entry, entry + 11);
    }
    return out;
}

/// Main text of 30 characters; comment 0 (tag 7) refers at 10 to [3, 10], comment 1 (tag 9) at
/// 20 to [15, 20].
struct CommentDoc {
    CommentDoc() {
        rig.SetCounts({30, 0, 0, 0, 9});
        rig.AddStructure(4, Refs({10, 20, 31}, {7, 9}));
        rig.AddStructure(5, Plc({0, 5, 9, 12}));
        rig.AddStructure(37, Tags({7, 9}));
        rig.AddStructure(42, Starts({3, 15, 32}, {0, 1}));
        rig.AddStructure(43, Plc({10, 20, 32}));
        EXPECT_EQ(rig.Build(), kResultOk);
        rig.params.listenerManager = rig.cm.listeners.get();
        EXPECT_EQ(rig.cm.listeners->RegisterListener(WordChannel::kStreamNotify, &rig.fib),
                  kResultOk);
        EXPECT_EQ(
            rig.cm.listeners->RegisterListener(WordChannel::kStreamNotify, rig.cm.messenger.get()),
            kResultOk);
        EXPECT_EQ(stories.Load(&rig.params, 5), kResultOk);
        EXPECT_EQ(refs.Load(&rig.params), kResultOk);
        refs.SetStoryPlex(&stories);
        rig.cm.slots[DataSlot::kCommentRefs] = &refs;
    }
    // The slot only borrows refs, which is destroyed before rig because it is declared later.
    // Clearing the slot keeps the rig from holding a pointer to a dead object.
    ~CommentDoc() { rig.cm.slots[DataSlot::kCommentRefs] = nullptr; }

    /// (reference CP, commented start, commented end) per comment; -1 for no range.
    std::vector<std::vector<int>> List() {
        std::vector<std::vector<int>> out;
        for (unsigned i = 0; i < refs.GetCount(); ++i) {
            unsigned cp = 0, s = 0, e = 0;
            bool found = false;
            EXPECT_EQ(refs.GetPointByIndex(i, &cp, nullptr), kResultOk);
            EXPECT_EQ(refs.GetCommentRange(i, &found, &s, &e), kResultOk);
            out.push_back({int(cp), found ? int(s) : -1, found ? int(e) : -1});
        }
        return out;
    }
    // The meaning of b depends on the edit: a length when inserting, an exclusive end when
    // removing. Inserting (3, 2) adds two characters at 3, while removing (4, 6) takes out the two
    // characters at 4 and 5.
    ResultCode Change(bool insert, unsigned a, unsigned b) {
        return rig.Change([&] {
            if (insert) {
                rig.cm.log->AddText(DGenericChange::kNoTextBox, a, b);
                return refs.AddText(a, int(b));
            }
            rig.cm.log->RemoveText(DGenericChange::kNoTextBox, a, b);
            return refs.RemoveText(a, b);
        });
    }

    StoreRig rig;
    DRangePlex stories;
    DAndRef refs;
};

using L = std::vector<std::vector<int>>;

// Removing [2, 11) takes the reference at 10 with it, so comment 0 goes; comment 1 moves down by
// 9, from 20 and [15, 20] to 11 and [6, 11]. Typing at 10 moves both the reference and the range's
// end to 11, so the commented range grows.
TEST(CommentRefs, EditsMoveAnchorsAndRemoveCommentsWithTheirBookmarks) {
    const L original = {{10, 3, 10}, {20, 15, 20}};
    struct Case {
        const char* name;
        bool insert;
        unsigned a, b;
        L after;
    } cases[] = {
        {"typing at an anchor's start", true, 3, 2, {{12, 5, 12}, {22, 17, 22}}},
        {"typing at a reference", true, 10, 1, {{11, 3, 11}, {21, 16, 21}}},
        {"removing a comment's text", false, 2, 11, {{11, 6, 11}}},
        {"removing inside a commented range", false, 4, 6, {{8, 3, 8}, {18, 13, 18}}},
        {"removing every comment", false, 2, 21, {}},
    };
    for (const Case& c : cases) {
        CommentDoc doc;
        ASSERT_EQ(doc.List(), original);
        ASSERT_EQ(doc.Change(c.insert, c.a, c.b), kResultOk) << c.name;
        EXPECT_EQ(doc.List(), c.after) << c.name;
        EXPECT_EQ(doc.refs.GetBookmarkTable()->GetCount(), c.after.size()) << c.name;
        ASSERT_EQ(doc.rig.cm.driver->Undo(), kResultOk) << c.name;
        EXPECT_EQ(doc.List(), original) << c.name;
        EXPECT_EQ(doc.refs.GetBookmarkTable()->GetCount(), 2u) << c.name;
    }
}

TEST(CommentRefs, RemovingTheLastCommentDropsTheBookmarkTables) {
    CommentDoc doc;
    // The range [0, 25) covers both references, at 10 and 20, so no comment is left when the plex
    // is flushed and the lengths are read.
    ASSERT_EQ(doc.Change(false, 0, 25), kResultOk);
    ASSERT_EQ(doc.refs.Flush(), kResultOk);
    EXPECT_EQ(doc.rig.fib.GetDataLength(IFib::kPlcfAtnBkf), 0u);
    EXPECT_EQ(doc.rig.fib.GetDataLength(IFib::kPlcfAtnBkl), 0u);
    EXPECT_EQ(doc.refs.GetBookmarkTable()->GetCount(), 0u);
}

} // namespace

} // namespace test_comment_refs
