// Byte-exact edits of one story part: a main part opened over XML, one edit made as one change,
// its bytes compared with the expected XML, then undone and redone byte for byte; and the
// part's tables (text, paragraph plex, byte cache) compared with a fresh open of its bytes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "story-fixture.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/store/domain-manager.h"

namespace storyedit {

inline std::string P(const std::string& content) {
    return "<w:p>" + content + "</w:p>";
}
inline std::string R(const std::string& text) {
    return "<w:r><w:t>" + text + "</w:t></w:r>";
}
/// A run whose text keeps its blanks (as a removal leaves the text it cut).
inline std::string Rp(const std::string& text) {
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
inline std::string BS(int id, const std::string& name) {
    return "<w:bookmarkStart w:id=\"" + std::to_string(id) + "\" w:name=\"" + name + "\"/>";
}
inline std::string BE(int id) {
    return "<w:bookmarkEnd w:id=\"" + std::to_string(id) + "\"/>";
}
inline std::string CS(int id) {
    return "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>";
}
inline std::string CE(int id) {
    return "<w:commentRangeEnd w:id=\"" + std::to_string(id) + "\"/>";
}

/// The main part's bytes as they stand.
inline std::string Bytes(storytest::StoryRig& rig) {
    EXPECT_EQ(rig.main.Flush(), 0u);
    return xmltest::Contents(rig.lastStream);
}

/// The text, the paragraph ranges with their records and the byte cache of `rig` equal those
/// of a fresh open of its bytes.
inline void ExpectTablesOfFreshOpen(storytest::StoryRig& rig) {
    const std::string bytes = Bytes(rig);
    storytest::StoryRig fresh;
    ASSERT_EQ(fresh.OpenMain(bytes), 0u);
    rig.main.ClearCache();
    EXPECT_EQ(rig.MainText(), fresh.MainText());
    const auto ours = rig.Paragraphs();
    const auto theirs = fresh.Paragraphs();
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i].first, theirs[i].first);
        EXPECT_EQ(ours[i].end, theirs[i].end);
        EXPECT_EQ(ours[i].entry.depth, theirs[i].entry.depth);
        EXPECT_EQ(ours[i].entry.flags & LvcEntry::kRowEnd, theirs[i].entry.flags & LvcEntry::kRowEnd);
        unsigned a = 0;
        unsigned b = 0;
        EXPECT_EQ(rig.cache.GetEntry(unsigned(i), &a), 0u);
        EXPECT_EQ(fresh.cache.GetEntry(unsigned(i), &b), 0u);
        EXPECT_EQ(a, b);
    }
}

using Edit = std::function<ResultCode(storytest::StoryRig&)>;

/// Opens w:body `before`, makes `edit` as one change and expects w:body `after` and the tables
/// of a fresh open; undo gives `before` back and redo `after`, byte for byte.
inline void ExpectEdit(const std::string& before, const std::string& after, const Edit& edit) {
    storytest::StoryRig rig;
    ASSERT_EQ(rig.OpenMain(storytest::Document(before)), 0u);
    rig.domains->SetCurrentDomain(kDomainMain, nullptr);
    ASSERT_EQ(rig.main.StartChange(), 0u);
    ASSERT_EQ(edit(rig), 0u);
    ASSERT_EQ(rig.main.EndChange(), 0u);
    EXPECT_EQ(Bytes(rig), storytest::Document(after));
    ExpectTablesOfFreshOpen(rig);
    bool done = false;
    ASSERT_EQ(rig.main.Undo(&done), 0u);
    EXPECT_TRUE(done);
    EXPECT_EQ(Bytes(rig), storytest::Document(before));
    ASSERT_EQ(rig.main.Redo(&done), 0u);
    EXPECT_TRUE(done);
    EXPECT_EQ(Bytes(rig), storytest::Document(after));
}

/// Opens w:body `before` and expects `edit` to return `code` (a refusal, or 0 for an edit that
/// finds nothing to do) leaving every byte and the tables as they were.
inline void ExpectNoChange(const std::string& before, ResultCode code, const Edit& edit) {
    storytest::StoryRig rig;
    ASSERT_EQ(rig.OpenMain(storytest::Document(before)), 0u);
    rig.domains->SetCurrentDomain(kDomainMain, nullptr);
    const auto paragraphs = rig.Paragraphs();
    const uint32_t count = rig.MainCount();
    ASSERT_EQ(rig.main.StartChange(), 0u);
    EXPECT_EQ(edit(rig), code);
    ASSERT_EQ(rig.main.EndChange(), 0u);
    EXPECT_EQ(Bytes(rig), storytest::Document(before));
    EXPECT_EQ(rig.MainCount(), count);
    EXPECT_EQ(rig.Paragraphs().size(), paragraphs.size());
    ExpectTablesOfFreshOpen(rig);
}

} // namespace storyedit
