// Suspend, unsuspend and recovery of a presentation package: a suspended document comes back
// with its edits, undo history and view state whatever the preference; a package replaced
// meanwhile (another size, or the same size) is refused or opened afresh; an interrupted
// editing session is refused, recovered or dropped; the saved-state file of a later version is
// refused; the purges remove every file of the document and only those; and the change archive
// of a recovery is whole before its sources go.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "pptx_save_support.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace pptx_suspend_test {

namespace bos = Brommel_Ostrane_Stagewell;
namespace fs = std::filesystem;
using pptx_save_support::Document;
using pptx_save_support::ListFolder;
using pptx_save_support::ReadFile;

constexpr ResultCode kFileChanged = 0x07372C32;
constexpr ResultCode kEditsInterrupted = 0x07372C33;

struct Outcome {
    ResultCode rc = 0;
    bool declined = false, lost = false, recovered = false, viewRestored = false;
};

/// A second model (as a second process would make) taking up the suspended document.
Outcome Unsuspend(Document& doc, bos::DataRecoveryPrefType preference,
                  const bos::FileSignature& signature, bos::DPresViewState* view = nullptr) {
    doc.Release();
    doc.model = new bos::DXmlPowerPointFile();
    VFile file;
    EXPECT_EQ(file.Init(doc.path.c_str()), kResultOk);
    Outcome out;
    out.rc = doc.model->UnsuspendFile(&file, nullptr, &doc.platform, preference, &signature, view,
                                      &out.declined, &out.lost, &out.recovered, &out.viewRestored);
    return out;
}

/// The files of the scratch folder whose names start with the identifier.
std::vector<std::string> FilesOf(const Document& doc, uint32_t id) {
    std::vector<std::string> out;
    const std::string prefix = std::to_string(id);
    for (const std::string& name : ListFolder(doc.scratch)) {
        // "12..." is not a file of document "1": the identifier is followed by a letter.
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
            !std::isdigit(static_cast<unsigned char>(name[prefix.size()])))
            out.push_back(name.substr(prefix.size()));
    }
    return out;
}

/// Opens, types into slide 2's title, leaves the selection in slide 1's body, suspends.
bos::FileSignature EditAndSuspend(Document& doc, bos::DPresViewState* view = nullptr) {
    EXPECT_EQ(doc.Open(), kResultOk);
    EXPECT_EQ(doc.Type(1, 0, u"S"), kResultOk);
    EXPECT_EQ(doc.Type(1, 0, u"T", 1), kResultOk);
    bos::FileSignature signature{};
    EXPECT_EQ(doc.model->GetFileSignature(&signature), kResultOk);
    EXPECT_EQ(doc.model->SuspendFile(view), kResultOk);
    return signature;
}

TEST(PptxSuspend, EditsHistoryAndViewComeBackForEveryPreference) {
    for (int preference = 0; preference <= 3; ++preference) {
        SCOPED_TRACE(preference);
        Document doc;
        bos::DPresViewState view;
        view.viewType = bos::DPresViewState::kOutline;
        view.slideIndex = 1;
        view.SetSelection({{1, 0, 2}, {1, 0, 2}});
        const bos::FileSignature signature = EditAndSuspend(doc, &view);
        EXPECT_EQ(doc.Checksum(), 0u); // the suspended model holds no document any more
        // What the suspend keeps: the saved state, the change log, the archive and the table.
        const std::vector<std::string> kept = FilesOf(doc, signature.uniqueId);
        for (const char* name :
             {"PptSavedState.zuv", "GenericChange.zuv", "archive.zuv", "TempFileCache.zuv"})
            EXPECT_NE(std::find(kept.begin(), kept.end(), name), kept.end()) << name;
        for (const std::string& name : kept) {
            EXPECT_EQ(name.rfind("xmltmp", 0), std::string::npos) << name;
        }

        bos::DPresViewState restored;
        const Outcome out =
            Unsuspend(doc, bos::DataRecoveryPrefType(preference), signature, &restored);
        ASSERT_EQ(out.rc, kResultOk);
        EXPECT_FALSE(out.declined);
        EXPECT_FALSE(out.lost);
        EXPECT_FALSE(out.recovered);
        EXPECT_TRUE(out.viewRestored);
        bos::PptSelection selection{};
        ASSERT_EQ(restored.GetSelection(&selection), kResultOk);
        EXPECT_EQ(selection.start.slide, 1);
        EXPECT_EQ(selection.start.offset, 2u);
        EXPECT_EQ(restored.viewType, bos::DPresViewState::kOutline);

        bos::FileSignature again{};
        ASSERT_EQ(doc.model->GetFileSignature(&again), kResultOk);
        EXPECT_EQ(again.uniqueId, signature.uniqueId);
        EXPECT_EQ(again.checksum, signature.checksum);
        EXPECT_EQ(doc.Title(1), "STTitle 2");
        EXPECT_TRUE(doc.Edited());
        // Each typing was a run of its own.
        ASSERT_EQ(doc.model->Undo(), kResultOk);
        EXPECT_EQ(doc.Title(1), "STitle 2");
        // A save after the resume writes into the package; closing leaves nothing behind.
        ASSERT_EQ(doc.model->Redo(), kResultOk);
        ASSERT_EQ(doc.model->SaveFile(), kResultOk);
        ASSERT_EQ(doc.model->CloseFile(), kResultOk);
        EXPECT_TRUE(FilesOf(doc, signature.uniqueId).empty());
        doc.Release();
        ASSERT_EQ(doc.Open(), kResultOk);
        EXPECT_EQ(doc.Title(1), "STTitle 2");
    }
}

TEST(PptxSuspend, AReplacedPackageIsRefusedOrOpenedAfresh) {
    struct Case {
        const char* name;
        bool sameSize;
        bos::DataRecoveryPrefType preference;
        ResultCode rc;
        bool declined;
    };
    const Case cases[] = {
        {"other size, report", false, bos::kPptRecoveryReport, kFileChanged, true},
        {"same size, report", true, bos::kPptRecoveryReport, kFileChanged, true},
        {"other size, abandon", false, bos::kPptRecoveryAbandon, kResultOk, false},
        {"same size, abandon", true, bos::kPptRecoveryAbandon, kResultOk, false},
        {"other size, recover", false, bos::kPptRecoveryRecover, 0x07370003, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(pptx_save_support::Deck(3), true);
        const bos::FileSignature signature = EditAndSuspend(doc);
        // Another program rewrites the package: one title changed, of the same size or not.
        const std::string title = c.sameSize ? "Title X" : "Title XYZ";
        const std::string other = pptx_save_support::ReplacementDeck(doc.dir.str(), title);
        ASSERT_EQ(other.size() == ReadFile(doc.path).size(), c.sameSize);
        pptx_save_support::WriteFile(doc.path, other);

        const Outcome out = Unsuspend(doc, c.preference, signature);
        EXPECT_EQ(out.rc, c.rc);
        EXPECT_EQ(out.declined, c.declined);
        if (c.declined) {
            // Refused: the working files stay for another try.
            EXPECT_FALSE(FilesOf(doc, signature.uniqueId).empty());
            continue;
        }
        EXPECT_EQ(doc.Title(0), title);
        EXPECT_EQ(doc.Title(1), "Title 2"); // the suspended edit is gone
        EXPECT_FALSE(doc.Edited());
        EXPECT_TRUE(FilesOf(doc, signature.uniqueId).empty());
    }
}

/// Opens and edits (or not); the caller then drops the model without a suspend or close, as
/// a process that ends abruptly leaves its working files.
bos::FileSignature EditAndAbandonProcess(Document& doc, bool edit) {
    EXPECT_EQ(doc.Open(), kResultOk);
    if (edit) {
        EXPECT_EQ(doc.Type(1, 0, u"K"), kResultOk);
        EXPECT_EQ(doc.Type(2, 0, u"L"), kResultOk);
        // The next selection closes the run: from then on it is in the change log.
        const bos::PptSelection at{{0, 1, 0}, {0, 1, 0}};
        EXPECT_EQ(doc.model->SetSelection(&at), kResultOk);
    }
    bos::FileSignature signature{};
    EXPECT_EQ(doc.model->GetFileSignature(&signature), kResultOk);
    return signature;
}

TEST(PptxSuspend, InterruptedEditingIsRefusedRecoveredOrDropped) {
    struct Case {
        const char* name;
        bool edit;
        bos::DataRecoveryPrefType preference;
        ResultCode rc;
        bool declined;
        bool recovered;
        const char* title2;
    };
    const Case cases[] = {
        {"edited, report", true, bos::kPptRecoveryReport, kEditsInterrupted, true, false, ""},
        {"edited, recover", true, bos::kPptRecoveryRecover, kResultOk, false, true, "KTitle 2"},
        {"edited, abandon", true, bos::kPptRecoveryAbandon, kResultOk, false, false, "Title 2"},
        {"not edited, report", false, bos::kPptRecoveryReport, kResultOk, false, false, "Title 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        const bos::FileSignature signature = EditAndAbandonProcess(doc, c.edit);
        // The process ends here without a suspend or close: its working files stay.
        doc.Release();
        const Outcome out = Unsuspend(doc, c.preference, signature);
        EXPECT_EQ(out.rc, c.rc);
        EXPECT_EQ(out.declined, c.declined);
        EXPECT_EQ(out.recovered, c.recovered);
        if (c.declined)
            continue;
        EXPECT_EQ(doc.Title(1), c.title2);
        EXPECT_EQ(doc.Title(2), c.recovered ? "LTitle 3" : "Title 3");
        EXPECT_EQ(doc.Edited(), c.recovered);
        if (c.recovered) {
            // The recovered edits undo like any others, and nothing of the old session is left.
            ASSERT_EQ(doc.model->Undo(), kResultOk);
            EXPECT_EQ(doc.Title(2), "Title 3");
            for (const std::string& name : FilesOf(doc, signature.uniqueId)) {
                EXPECT_EQ(name.find("changeArchive"), std::string::npos) << name;
            }
        }
    }
}

TEST(PptxSuspend, ALaterSavedStateVersionIsRefused) {
    Document doc;
    const bos::FileSignature signature = EditAndSuspend(doc);
    const std::string state =
        doc.scratch + "/" + std::to_string(signature.uniqueId) + "PptSavedState.zuv";
    std::string bytes = ReadFile(state);
    ASSERT_GE(bytes.size(), 22u);
    bytes[0] = 3;
    pptx_save_support::WriteFile(state, bytes);
    const Outcome out = Unsuspend(doc, bos::kPptRecoveryReport, signature);
    EXPECT_EQ(out.rc, bos::kErrPptSavedStateNewer);
    EXPECT_EQ(ReadFile(state), bytes); // nothing removed or rewritten
}

TEST(PptxSuspend, PurgesRemoveEveryFileOfTheDocumentAndNoOther) {
    Document doc;
    ASSERT_EQ(doc.Open(), kResultOk);
    bos::FileSignature signature{};
    ASSERT_EQ(doc.model->GetFileSignature(&signature), kResultOk);
    const std::string id = std::to_string(signature.uniqueId);
    // Every kind of file a document can leave, one of another document whose identifier
    // begins with the same digits, and a numbered file far past the counter.
    const char* const mine[] = {"TempFileCache.zuv", "archive.zuv",      "insertArchive.zuv",
                                "changeArchive.zuv", "PresPartCopy.xml", "xmltmp0.zuv",
                                "xmltmp17.chg",      "xmltmp205.zuv"};
    for (const char* name : mine)
        pptx_save_support::WriteFile(doc.scratch + "/" + id + name, "x");
    const std::string other = doc.scratch + "/" + id + "7xmltmp3.zuv";
    pptx_save_support::WriteFile(other, "x");
    const std::string later = doc.scratch + "/" + id + "xmltmp999.chg";
    pptx_save_support::WriteFile(later, "x");
    // "insertArchive.zuv" missing does not stop the rest.
    fs::remove(doc.scratch + "/" + id + "insertArchive.zuv");

    ASSERT_EQ(doc.model->PurgeTempFiles(&doc.platform, 300), kResultOk);
    const std::vector<std::string> left = FilesOf(doc, signature.uniqueId);
    EXPECT_EQ(left, std::vector<std::string>({"xmltmp999.chg"}));
    EXPECT_TRUE(fs::exists(other));
}

TEST(PptxSuspend, AFailedGatheringLeavesTheChangeFilesWhereTheyWere) {
    // Edits in two slides, then the process ends: their change files lie loose in the folder.
    Document doc;
    const bos::FileSignature signature = EditAndAbandonProcess(doc, true);
    doc.Release();
    const std::string id = std::to_string(signature.uniqueId);
    std::map<std::string, std::string> sources;
    for (const std::string& name : FilesOf(doc, signature.uniqueId))
        if (name.rfind("xmltmp", 0) == 0 && name.compare(name.size() - 4, 4, ".chg") == 0)
            sources[name] = ReadFile(doc.scratch + "/" + id + name);
    const std::string archive = doc.scratch + "/" + id + "archive.zuv";
    const bool hadArchive = fs::exists(archive);
    if (hadArchive)
        sources["archive.zuv"] = ReadFile(archive);
    ASSERT_GE(sources.size(), 2u);

    // One of them is lost: the gathering stops, and every other source is still there as it
    // was, with no half-made change archive in its place.
    const std::string lost = sources.rbegin()->first == "archive.zuv"
                                 ? std::next(sources.rbegin())->first
                                 : sources.rbegin()->first;
    fs::remove(doc.scratch + "/" + id + lost);
    Outcome out = Unsuspend(doc, bos::kPptRecoveryRecover, signature);
    EXPECT_EQ(out.rc, 0x07370007u);
    EXPECT_FALSE(out.recovered);
    doc.Release();
    for (const auto& [name, bytes] : sources)
        if (name != lost) {
            EXPECT_EQ(ReadFile(doc.scratch + "/" + id + name), bytes) << name;
        }
    EXPECT_FALSE(fs::exists(doc.scratch + "/" + id + "changeArchive.zuv"));

    // With the file back, the recovery brings both edits back and leaves no source behind.
    pptx_save_support::WriteFile(doc.scratch + "/" + id + lost, sources[lost]);
    out = Unsuspend(doc, bos::kPptRecoveryRecover, signature);
    ASSERT_EQ(out.rc, kResultOk);
    EXPECT_TRUE(out.recovered);
    EXPECT_EQ(doc.Title(1), "KTitle 2");
    EXPECT_EQ(doc.Title(2), "LTitle 3");
    for (const auto& entry : sources)
        if (entry.first != "archive.zuv") {
            EXPECT_FALSE(fs::exists(doc.scratch + "/" + id + entry.first)) << entry.first;
        }
    EXPECT_FALSE(fs::exists(doc.scratch + "/" + id + "changeArchive.zuv"));
}

} // namespace pptx_suspend_test
