// The folder listing document, byte for byte, and its reading back.
#include <gtest/gtest.h>

#include <string>

#include "appbase/console-log.h"
#include "sync/desktop/folder-listing.h"

namespace {

CFileSysObj* Entry(CFileSysObj::ITEM_TYPE type, const char* path, long lastMod, bool setTime = true) {
    auto* item = new CFileSysObj();
    item->Init(type);
    item->SetPath(path);
    if (setTime)
        item->SetLastMod(lastMod);
    return item;
}

TEST(FolderListing, EmptySetIsTwelveBytes) {
    CFileSysObjSet set;
    EXPECT_EQ(WriteFolderListing(set), "\n<SET></SET>");
}

TEST(FolderListing, TwoEntriesPrettyEscapedAndUnsetTime) {
    CFileSysObjSet set;
    set.AddItem(Entry(CFileSysObj::FOLDER, "Docs", 1300000000));
    set.AddItem(Entry(CFileSysObj::FILE, "Docs/a&b \"<q>'.doc", 0, false));
    EXPECT_EQ(WriteFolderListing(set),
              "\n<SET>"
              "\n\t<FSOBJ TYPE=\"1\" PATH=\"Docs\" LMOD=\"1300000000\"></FSOBJ>"
              "\n\t<FSOBJ TYPE=\"2\" PATH=\"Docs/a&amp;b &quot;&lt;q&gt;&apos;.doc\" "
              "LMOD=\"-1\"></FSOBJ>"
              "\n</SET>");
}

TEST(FolderListing, NamesXmlCannotCarryAreLeftOutAndLogged) {
    std::vector<std::string> lines;
    const ConsoleLogSink previous =
        SetConsoleLogSink([&](std::string_view line) { lines.emplace_back(line); });
    const char* refused[] = {"a\x01.doc", "tab\there", "bad\xff.doc", "over\xc0\xaf.doc",
                             "sur\xed\xa0\x80.doc", "c1\xc2\x85.doc", "cut\xe2\x82"};
    CFileSysObjSet set;
    for (const char* path : refused)
        set.AddItem(Entry(CFileSysObj::FILE, path, 5));
    set.AddItem(Entry(CFileSysObj::FILE, "caf\xc3\xa9 \xf0\x9f\x98\x80.doc", 5));
    const std::string xml = WriteFolderListing(set);
    SetConsoleLogSink(previous);
    EXPECT_EQ(xml, "\n<SET>\n\t<FSOBJ TYPE=\"2\" PATH=\"caf\xc3\xa9 \xf0\x9f\x98\x80.doc\" "
                   "LMOD=\"5\"></FSOBJ>\n</SET>");
    ASSERT_EQ(lines.size(), std::size(refused));
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("doc"), std::string::npos) << "the name itself is not logged";
}

TEST(FolderListing, LongPathsAreWrittenWhole) {
    const std::string path(3000, 'p');
    CFileSysObjSet set;
    set.AddItem(Entry(CFileSysObj::FILE, path.c_str(), 1));
    EXPECT_NE(WriteFolderListing(set).find("PATH=\"" + path + "\""), std::string::npos);
}

TEST(FolderListing, ReadingRebuildsEntries) {
    const std::string xml =
        "<SET>"
        "<FSOBJ PATH=\"lost\" LMOD=\"4\"></FSOBJ>" // before any TYPE: nothing
        "<FSOBJ TYPE=\"7\" PATH=\"a&amp;b\" LMOD=\"-1\"></FSOBJ>"
        "<FSOBJ TYPE=\"1\" PATH=\"dir\" LMOD=\"1300000000\"/>"
        "<OTHER TYPE=\"1\"/>"
        "</SET\n>";
    CFileSysObjSet set;
    ASSERT_EQ(XmlReadPersisted(&set, xml.data(), xml.size()), 0u);
    ASSERT_EQ(set.GetCount(), 2u);
    CFileSysObj* item = nullptr;
    ASSERT_EQ(set.GetItemAt(0, &item), 0u);
    EXPECT_EQ(item->GetType(), CFileSysObj::FILE);
    EXPECT_STREQ(item->GetPath(), "a&b");
    EXPECT_EQ(item->GetLastMod(), -1);
    ASSERT_EQ(set.GetItemAt(1, &item), 0u);
    EXPECT_EQ(item->GetType(), CFileSysObj::FOLDER);
    EXPECT_EQ(item->GetLastMod(), 1300000000);
    EXPECT_EQ(set.GetItemAt(2, &item), kErrIndexPastEnd);
    // And what is written reads back the same.
    CFileSysObjSet again;
    const std::string written = WriteFolderListing(set);
    ASSERT_EQ(XmlReadPersisted(&again, written.data(), written.size()), 0u);
    EXPECT_EQ(WriteFolderListing(again), written);
}

TEST(FolderListing, DamagedDocumentsFailCleanly) {
    const std::string cases[] = {"<SET><FSOBJ TYPE=\"1\"></SET></SET>", "</SET>",
                                 "<SET><FSOBJ TYPE=\"1\">"};
    for (const std::string& xml : cases) {
        CFileSysObjSet set;
        EXPECT_NE(XmlReadPersisted(&set, xml.data(), xml.size()), 0u) << xml;
    }
    std::string deep;
    for (int i = 0; i < 1000; ++i)
        deep += "<a>";
    CFileSysObjSet set;
    EXPECT_EQ(XmlReadPersisted(&set, deep.data(), deep.size()), kErrFailed);
}

} // namespace
