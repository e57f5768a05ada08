// Saving a presentation package: a save writes only what changed (every other entry copied as
// stored, in the package's order), leaves an unchanged file alone, ends the undo history and
// takes the new file's checksum only once the new file is in place; save-as, copy-as and
// single-slide files; and every failure of the file layer, once or for good, leaving the
// target byte for byte with the document still edited.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pptx_save_support.h"
#include "slides/binary/ppt-records.h"
#include "slides/ooxml/pptx-result.h"
#include "testsupport/faulty-io.h"

namespace pptx_save_test {

namespace bos = Brommel_Ostrane_Stagewell;
namespace fs = std::filesystem;
using pptx_save_support::Document;
using pptx_save_support::Find;
using pptx_save_support::Names;
using pptx_save_support::ReadFile;
using pptx_save_support::StoredEntries;
using pptx_save_support::StoredEntry;

std::vector<uint16_t> Utf16Path(const std::string& path) {
    std::vector<uint16_t> out(path.begin(), path.end());
    out.push_back(0);
    return out;
}

/// Every entry of `after` but those named in `changed` is stored exactly as in `before`.
void ExpectUntouchedCopiedRaw(const std::vector<StoredEntry>& before,
                              const std::vector<StoredEntry>& after,
                              const std::vector<std::string>& changed) {
    for (const StoredEntry& e : before) {
        if (std::find(changed.begin(), changed.end(), e.name) != changed.end())
            continue;
        const StoredEntry* now = Find(after, e.name);
        ASSERT_NE(now, nullptr) << e.name;
        EXPECT_EQ(now->raw, e.raw) << e.name;
        EXPECT_EQ(now->method, e.method) << e.name;
        EXPECT_EQ(now->crc, e.crc) << e.name;
    }
}

TEST(PptxSave, NothingDirtyLeavesTheFileByteForByte) {
    Document doc;
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::string before = ReadFile(doc.path);
    // Reading titles and slides makes working copies, none of them edited.
    EXPECT_EQ(doc.Title(1), "Title 2");
    const auto stat = fs::last_write_time(doc.path);
    ASSERT_EQ(doc.model->SaveFile(), kResultOk);
    EXPECT_EQ(ReadFile(doc.path), before);
    EXPECT_EQ(fs::last_write_time(doc.path), stat);
    EXPECT_EQ(doc.Checksum(), pptx_save_support::Crc(before));
}

TEST(PptxSave, TypedTitleRewritesItsPartOnlyAndEndsTheHistory) {
    Document doc;
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::vector<StoredEntry> before = StoredEntries(doc.path);
    ASSERT_EQ(doc.Type(1, 0, u"New "), kResultOk);
    EXPECT_TRUE(doc.Edited());
    ASSERT_EQ(doc.model->SaveFile(), kResultOk);

    const std::vector<StoredEntry> after = StoredEntries(doc.path);
    EXPECT_EQ(Names(after), Names(before)); // the package's order kept
    const StoredEntry* slide = Find(after, "ppt/slides/slide2.xml");
    ASSERT_NE(slide, nullptr);
    EXPECT_NE(slide->data.find("New Title 2"), std::string::npos) << slide->data;
    EXPECT_EQ(slide->method, 8);
    ExpectUntouchedCopiedRaw(before, after, {"ppt/slides/slide2.xml"});
    EXPECT_EQ(doc.Checksum(), pptx_save_support::Crc(ReadFile(doc.path)));
    EXPECT_FALSE(doc.Edited()); // the undo history ends at the save
    uint32_t actions = 0;
    ASSERT_EQ(doc.model->GetOptionalDataActions(0xFFFFFFFFu, &actions), kResultOk);
    EXPECT_EQ(actions & 0x80000000u, 0u);

    // A second save with nothing new leaves the saved file alone; an edit after it is saved too.
    const std::string saved = ReadFile(doc.path);
    ASSERT_EQ(doc.model->SaveFile(), kResultOk);
    EXPECT_EQ(ReadFile(doc.path), saved);
    ASSERT_EQ(doc.Type(2, 0, u"X"), kResultOk);
    ASSERT_EQ(doc.model->SaveFile(), kResultOk);
    doc.Release();
    ASSERT_EQ(doc.Open(), kResultOk);
    EXPECT_EQ(doc.Title(1), "New Title 2");
    EXPECT_EQ(doc.Title(2), "XTitle 3");
    EXPECT_FALSE(doc.Edited());
}

TEST(PptxSave, NewSlideAddsExactlyItsPartsAndTheChangedLists) {
    Document doc;
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::vector<StoredEntry> before = StoredEntries(doc.path);
    ASSERT_EQ(doc.model->InsertSlideAtIndex(1), kResultOk);
    ASSERT_EQ(doc.model->SaveFile(), kResultOk);
    const std::vector<StoredEntry> after = StoredEntries(doc.path);

    const std::vector<std::string> changed = {"[Content_Types].xml", "ppt/presentation.xml",
                                              "ppt/_rels/presentation.xml.rels"};
    ExpectUntouchedCopiedRaw(before, after, changed);
    for (const std::string& name : changed) {
        const StoredEntry* was = Find(before, name);
        const StoredEntry* now = Find(after, name);
        ASSERT_TRUE(was && now) << name;
        EXPECT_NE(was->data, now->data) << name;
    }
    // The old entries first, in their order; then the new slide and its relationships.
    const std::vector<std::string> names = Names(after);
    ASSERT_EQ(names.size(), before.size() + 2);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(before.size())),
              Names(before));
    std::string added[2] = {names[before.size()], names[before.size() + 1]};
    std::sort(added, added + 2);
    EXPECT_EQ(added[0].rfind("ppt/slides/_rels/", 0), 0u) << added[0];
    EXPECT_EQ(added[1].rfind("ppt/slides/", 0), 0u) << added[1];
    EXPECT_EQ(added[0], "ppt/slides/_rels/" + added[1].substr(11) + ".rels");
    EXPECT_NE(Find(after, "[Content_Types].xml")->data.find("/" + added[1]), std::string::npos);

    doc.Release();
    ASSERT_EQ(doc.Open(), kResultOk);
    EXPECT_EQ(doc.SlideCount(), 4);
    EXPECT_EQ(doc.Title(0), "Title 1");
    EXPECT_EQ(doc.Title(2), "Title 2");
}

/// Entries of `after` that `before` lacks and no relationship part of `after` names (by the
/// file name in a Target), and content-type overrides naming a part `after` lacks.
std::vector<std::string> Orphans(const std::vector<StoredEntry>& before,
                                 const std::vector<StoredEntry>& after) {
    std::vector<std::string> found;
    for (const StoredEntry& e : after) {
        if (Find(before, e.name) || e.name.size() < 5 ||
            e.name.compare(e.name.size() - 5, 5, ".rels") == 0)
            continue;
        const std::string file = e.name.substr(e.name.rfind('/') + 1);
        bool named = false;
        for (const StoredEntry& rels : after) {
            if (rels.name.size() < 5 || rels.name.compare(rels.name.size() - 5, 5, ".rels") != 0)
                continue;
            named = named || rels.data.find("/" + file + "\"") != std::string::npos ||
                    rels.data.find("\"" + file + "\"") != std::string::npos;
        }
        if (!named)
            found.push_back(e.name);
    }
    const StoredEntry* types = Find(after, "[Content_Types].xml");
    const std::string key = "PartName=\"/";
    for (size_t at = types ? types->data.find(key) : std::string::npos; at != std::string::npos;
         at = types->data.find(key, at + 1)) {
        const size_t from = at + key.size();
        const std::string part = types->data.substr(from, types->data.find('"', from) - from);
        if (!Find(after, part))
            found.push_back("override of " + part);
    }
    return found;
}

// Parts made by an insertion, a duplication or new notes that were undone stay in the working
// files (a redo needs them) but are not written: a saved package holds no part that nothing
// names. Redone, they are written again.
TEST(PptxSave, PartsOfUndoneInsertionsAreNotWritten) {
    struct Case {
        const char* name;
        std::function<void(Document&)> script;
        size_t added;
        uint16_t slides;
    };
    auto undo = [](Document& doc) { ASSERT_EQ(doc.model->Undo(), kResultOk); };
    auto insert = [](Document& doc, int at) {
        ASSERT_EQ(doc.model->InsertSlideAtIndex(at), kResultOk);
    };
    const Case cases[] = {
        {"inserted, undone",
         [&](Document& d) {
             insert(d, 1);
             undo(d);
         },
         0, 3},
        {"inserted, undone, redone",
         [&](Document& d) {
             insert(d, 1);
             undo(d);
             ASSERT_EQ(d.model->Redo(), kResultOk);
         },
         2, 4},
        {"two inserted, the second undone",
         [&](Document& d) {
             insert(d, 1);
             insert(d, 2);
             undo(d);
         },
         2, 4},
        {"slide with notes duplicated, undone",
         [&](Document& d) {
             const bos::PptSelection at{{0, 0, 0}, {0, 0, 0}};
             ASSERT_EQ(d.model->SetSelection(&at), kResultOk);
             ASSERT_EQ(d.model->DuplicateSlide(), kResultOk);
             ASSERT_EQ(d.SlideCount(), 4);
             undo(d);
         },
         0, 3},
        {"notes typed on a slide without, undone",
         [&](Document& d) {
             ASSERT_EQ(d.Type(1, bos::kPptNoteBlock, u"n"), kResultOk);
             undo(d);
         },
         0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        ASSERT_EQ(doc.Open(), kResultOk);
        const std::vector<StoredEntry> before = StoredEntries(doc.path);
        c.script(doc);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(doc.model->SaveFile(), kResultOk);
        const std::vector<StoredEntry> after = StoredEntries(doc.path);
        EXPECT_EQ(after.size(), before.size() + c.added) << ::testing::PrintToString(Names(after));
        EXPECT_EQ(Orphans(before, after), std::vector<std::string>());
        doc.Release();
        ASSERT_EQ(doc.Open(), kResultOk);
        EXPECT_EQ(doc.SlideCount(), c.slides);
    }
}

TEST(PptxSave, SaveAsGoesOnInTheNewFileAndRemovesTheOldOnlyAfterSuccess) {
    struct Case {
        const char* name;
        bool removeOld;
        bool targetFolderExists;
    };
    const Case cases[] = {
        {"keep old", false, true},
        {"remove old", true, true},
        {"remove old, target cannot be written", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        ASSERT_EQ(doc.Open(), kResultOk);
        const std::string original = ReadFile(doc.path);
        const std::string folder = doc.dir.str() + (c.targetFolderExists ? "/out" : "/missing");
        if (c.targetFolderExists)
            fs::create_directories(folder);
        const std::string target = folder + "/copy.pptx";
        ASSERT_EQ(doc.Type(0, 0, u"A"), kResultOk);
        VFile file;
        ASSERT_EQ(file.Init(target.c_str()), kResultOk);
        const ResultCode rc = doc.model->SaveFileAs(&file, c.removeOld);
        if (!c.targetFolderExists) {
            EXPECT_NE(rc, kResultOk);
            EXPECT_EQ(ReadFile(doc.path), original);
            EXPECT_FALSE(fs::exists(target));
            EXPECT_TRUE(doc.Edited());
            // The document is still whole: a save into its own file works.
            ASSERT_EQ(doc.model->SaveFile(), kResultOk);
            EXPECT_NE(Find(StoredEntries(doc.path), "ppt/slides/slide1.xml")->data.find("ATitle 1"),
                      std::string::npos);
            continue;
        }
        ASSERT_EQ(rc, kResultOk);
        EXPECT_EQ(fs::exists(doc.path), !c.removeOld);
        if (!c.removeOld) {
            EXPECT_EQ(ReadFile(doc.path), original);
        }
        EXPECT_EQ(doc.Checksum(), pptx_save_support::Crc(ReadFile(target)));
        EXPECT_FALSE(doc.Edited());
        // The next save goes into the new file.
        ASSERT_EQ(doc.Type(0, 0, u"B"), kResultOk);
        ASSERT_EQ(doc.model->SaveFile(), kResultOk);
        EXPECT_NE(Find(StoredEntries(target), "ppt/slides/slide1.xml")->data.find("BATitle 1"),
                  std::string::npos);
        if (!c.removeOld) {
            EXPECT_EQ(ReadFile(doc.path), original);
        }
    }
}

TEST(PptxSave, CopyAsLeavesTheDocumentEditedWithItsHistoryAndChecksum) {
    Document doc;
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::string original = ReadFile(doc.path);
    const uint32_t checksum = doc.Checksum();
    ASSERT_EQ(doc.Type(0, 0, u"Z"), kResultOk);
    const std::string target = doc.dir.str() + "/copy.pptx";
    VFile file;
    ASSERT_EQ(file.Init(target.c_str()), kResultOk);
    ASSERT_EQ(doc.model->CopyFileAs(&file), kResultOk);

    EXPECT_NE(Find(StoredEntries(target), "ppt/slides/slide1.xml")->data.find("ZTitle 1"),
              std::string::npos);
    EXPECT_EQ(ReadFile(doc.path), original);
    EXPECT_EQ(doc.Checksum(), checksum);
    EXPECT_TRUE(doc.Edited());
    // The history is whole: the edit undoes, and redoes.
    ASSERT_EQ(doc.model->Undo(), kResultOk);
    EXPECT_EQ(doc.Title(0), "Title 1");
    ASSERT_EQ(doc.model->Redo(), kResultOk);
    EXPECT_EQ(doc.Title(0), "ZTitle 1");
    // And the document's own save still writes the edit.
    ASSERT_EQ(doc.model->SaveFile(), kResultOk);
    EXPECT_NE(Find(StoredEntries(doc.path), "ppt/slides/slide1.xml")->data.find("ZTitle 1"),
              std::string::npos);
    // A copy onto the document's own file is refused.
    VFile self;
    ASSERT_EQ(self.Init(doc.path.c_str()), kResultOk);
    EXPECT_EQ(doc.model->CopyFileAs(&self), kErrBadArgument);
}

TEST(PptxSave, SingleSlideFileHoldsThatSlideWithItsUnsavedEdits) {
    Document doc;
    ASSERT_EQ(doc.Open(), kResultOk);
    const std::string original = ReadFile(doc.path);
    ASSERT_EQ(doc.Type(2, 0, u"Edited "), kResultOk);
    const std::string target = doc.dir.str() + "/one.pptx";
    const std::vector<uint16_t> path = Utf16Path(target);
    ASSERT_EQ(doc.model->CreateSingleSlideFile(2, path.data()), kResultOk);
    EXPECT_EQ(doc.model->CreateSingleSlideFile(3, path.data()), bos::kErrPptxSlideIndex);

    // The document is as it was: its file, its slides, its edit.
    EXPECT_EQ(ReadFile(doc.path), original);
    EXPECT_EQ(doc.SlideCount(), 3);
    EXPECT_TRUE(doc.Edited());
    EXPECT_EQ(doc.Title(2), "Edited Title 3");
    // No scratch copy of the presentation part is left.
    for (const std::string& name : pptx_save_support::ListFolder(doc.scratch)) {
        EXPECT_EQ(name.find("PresPartCopy"), std::string::npos) << name;
    }

    // The copy opens as a presentation of that one slide.
    const std::vector<StoredEntry> one = StoredEntries(target);
    const StoredEntry* presentation = Find(one, "ppt/presentation.xml");
    ASSERT_NE(presentation, nullptr);
    size_t ids = 0;
    for (size_t at = 0; (at = presentation->data.find("<p:sldId ", at)) != std::string::npos; ++at)
        ++ids;
    EXPECT_EQ(ids, 1u);
    Document copy;
    copy.path = target;
    ASSERT_EQ(copy.Open(), kResultOk);
    EXPECT_EQ(copy.SlideCount(), 1);
    EXPECT_EQ(copy.Title(0), "Edited Title 3");
}

/// The C library, with a count of the openings of one file by its name.
struct OpensOfOneFile : VFileIo {
    std::string path;
    int opens = 0;
    FILE* Open(const char* name, const char* mode) override {
        if (path == name)
            ++opens;
        return VFileIo::Open(name, mode);
    }
};

// A single-slide copy reads the package through the document's own opening of it, also after a
// save over the file itself, when that opening is of the new file: the copy holds the slide as
// saved (from the new package), not as it was before the save.
TEST(PptxSave, SingleSlideFileReadsThePackageAsTheDocumentHoldsIt) {
    Document doc;
    ASSERT_EQ(doc.Open(), kResultOk);
    OpensOfOneFile io;
    io.path = doc.path;
    const std::string target = doc.dir.str() + "/one.pptx";
    const std::vector<uint16_t> path = Utf16Path(target);
    for (const char16_t* edit : {u"A", u"B"}) {
        ASSERT_EQ(doc.Type(0, 0, edit), kResultOk);
        ASSERT_EQ(doc.model->SaveFile(), kResultOk);
        {
            testsupport::IoScope scope(&io);
            ASSERT_EQ(doc.model->CreateSingleSlideFile(0, path.data()), kResultOk);
        }
        EXPECT_EQ(io.opens, 0) << "the copy opened the document's file again";
        Document copy;
        copy.path = target;
        ASSERT_EQ(copy.Open(), kResultOk);
        EXPECT_EQ(copy.Title(0), doc.Title(0));
    }
    EXPECT_EQ(doc.Title(0), "BATitle 1");
}

// ---- failures of the file layer ----

enum class Op { kSave, kSaveAs, kCopyAs, kSingleSlide };

/// Every failure of the file layer in `op`, once and then for good (a full disk): the target
/// keeps its bytes, no file is left beside it, a full disk is reported as `diskFull`, and the
/// document is still open with its edit, which a later save writes.
void ExpectFailuresLeaveTargetAndEdits(Op which, ResultCode diskFull) {
    const pptx_deck_fixture::DeckSpec spec = pptx_save_support::Deck(2);
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "for good" : "once");
        std::unique_ptr<Document> doc;
        std::string original, target, targetBytes;
        std::vector<std::string> listing;
        testsupport::FaultyIo* io = nullptr;
        auto setup = [&] {
            doc = std::make_unique<Document>(spec);
            ASSERT_EQ(doc->Open(), kResultOk);
            ASSERT_EQ(doc->Type(0, 0, u"Q"), kResultOk);
            ASSERT_TRUE(doc->Edited()); // the typing run closed: what is left is the save
            original = ReadFile(doc->path);
            // The target exists already: a failure leaves its bytes.
            target = which == Op::kSave ? doc->path : doc->docFolder + "/target.pptx";
            if (which != Op::kSave)
                pptx_save_support::WriteFile(target, "old target bytes");
            targetBytes = ReadFile(target);
            listing = pptx_save_support::ListFolder(doc->docFolder);
        };
        auto op = [&]() -> ResultCode {
            VFile file;
            const ResultCode rc = file.Init(target.c_str());
            if (rc != kResultOk)
                return rc;
            switch (which) {
            case Op::kSave:
                return doc->model->SaveFile();
            case Op::kSaveAs:
                return doc->model->SaveFileAs(&file, true);
            case Op::kCopyAs:
                return doc->model->CopyFileAs(&file);
            case Op::kSingleSlide:
                break;
            }
            const std::vector<uint16_t> path = Utf16Path(target);
            return doc->model->CreateSingleSlideFile(0, path.data());
        };
        auto verify = [&](int call, ResultCode rc) {
            if (call == 0 || rc == kResultOk)
                return; // the run without a failure, or a failure that did not matter
            EXPECT_EQ(ReadFile(target), targetBytes) << "call " << call;
            EXPECT_EQ(ReadFile(doc->path), original) << "call " << call;
            EXPECT_EQ(pptx_save_support::ListFolder(doc->docFolder), listing) << "call " << call;
            if (persistent && io && io->failedOp == "write") {
                EXPECT_EQ(rc, diskFull) << "call " << call;
            }
            // The document is open with its edit, and a later save writes it.
            EXPECT_TRUE(doc->Edited()) << "call " << call;
            ASSERT_EQ(doc->model->SaveFile(), kResultOk) << "call " << call;
            const std::vector<StoredEntry> entries = StoredEntries(doc->path);
            const StoredEntry* slide = Find(entries, "ppt/slides/slide1.xml");
            ASSERT_NE(slide, nullptr);
            EXPECT_NE(slide->data.find("QTitle 1"), std::string::npos) << "call " << call;
        };
        testsupport::FailEachCallOptions options;
        options.persistent = persistent;
        options.configure = [&](testsupport::FaultyIo& layer) { io = &layer; };
        EXPECT_GT(testsupport::FailEachCall(setup, op, verify, options), 10);
        doc.reset();
    }
}

TEST(PptxSaveFaults, Save) {
    ExpectFailuresLeaveTargetAndEdits(Op::kSave, kErrFileDiskFull);
}
TEST(PptxSaveFaults, SaveAs) {
    ExpectFailuresLeaveTargetAndEdits(Op::kSaveAs, bos::kErrPptNoSpace);
}
TEST(PptxSaveFaults, CopyAs) {
    ExpectFailuresLeaveTargetAndEdits(Op::kCopyAs, bos::kErrPptNoSpace);
}
TEST(PptxSaveFaults, SingleSlideFile) {
    ExpectFailuresLeaveTargetAndEdits(Op::kSingleSlide, kErrFileDiskFull);
}

} // namespace pptx_save_test
