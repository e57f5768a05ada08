// Suspend, resume, recovery and purge of a package document by the model: the working files
// outlive the model and a new model takes them over, replays the recorded edits onto a fresh
// unpacking, or starts afresh, by the package's checksum, the saved state and the caller's
// preference; a purge leaves no file of the document behind, and none of an encrypted one in a
// recovery copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/scratch.h"
#include "core/stream-file.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "docx-package-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/model/resume-codes.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-main-doc-part.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/pz-file.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/word-state.h"

namespace test_docx_suspend {

namespace fs = std::filesystem;
using docxfixture::P;
using docxfixture::T;

namespace {

std::string Body(const std::string& text) {
    return P(T(text)) + P(T("Second paragraph"));
}

/// Every file of the scratch folder whose name starts with `prefix` followed by a letter.
std::vector<std::string> DocumentFiles(const std::string& folder, uint32_t id) {
    const std::string prefix = std::to_string(id);
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            !std::isdigit(static_cast<unsigned char>(name[prefix.size()])))
            out.push_back(name.substr(prefix.size()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

void Patch(const std::string& path, unsigned offset, const std::vector<uint8_t>& bytes) {
    auto data = testsupport::ReadAll(path);
    ASSERT_LE(offset + bytes.size(), data.size()) << path;
    std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
    testsupport::WriteAll(path, data);
}

/// A story of `model`, paragraph marks as '\r'.
std::u16string StoryText(DXmlWordModel& model, DomainType domain) {
    model.SetDataDomain(domain);
    const uint32_t size = model.GetDomainManager()->GetCurrentDomainSize();
    VString text;
    EXPECT_EQ(model.GetText(domain, 0, size, &text), kResultOk);
    std::u16string out;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        out.push_back(char16_t(text.GetUCharAt(i)));
    return out;
}

std::u16string MainText(DXmlWordModel& model) {
    return StoryText(model, kDomainMain);
}

/// The bytes of a part's working stream, its object's window written out first.
std::string PartBytes(DXmlWordModel& model, DXmlWordModel::PartStream which) {
    if (which == DXmlWordModel::kFootnotes) {
        EXPECT_EQ(model.GetRefDocPart(kDomainFootnotes)->Flush(), kResultOk);
    }
    VFileStream* stream = model.GetPartStream(which);
    unsigned size = 0;
    EXPECT_EQ(stream->GetSize(&size), kResultOk);
    std::string bytes(size, '\0');
    EXPECT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
    unsigned got = 0;
    EXPECT_EQ(stream->Read(size, bytes.data(), &got), kResultOk);
    bytes.resize(got);
    return bytes;
}

/// A package opened in its scratch folder and suspended; `resumed` is the model that comes
/// back from the same folder.
class DocxSuspend : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Scratch());
        ASSERT_EQ(ext.Init(nullptr), kResultOk);
    }
    std::string Scratch() const { return dir / "scratch"; }
    std::string Package() const { return dir / "doc.docx"; }
    std::string Path(const char* base) const {
        return Scratch() + "/" + std::to_string(signature.uniqueID) + base;
    }
    uint16_t SavedState() const {
        const auto data = testsupport::ReadAll(Path("SavedState.zuv"));
        return data.size() >= 6 ? get_ule16(data.data() + 4) : 0xFFFF;
    }

    /// Opens `parts` (written to the package first unless empty) in `first`.
    void OpenFirst(const docxfixture::Parts* parts, const char* password = nullptr) {
        if (parts)
            docxfixture::WriteDocx(Package(), *parts);
        ASSERT_EQ(file.Init(Package().c_str()), kResultOk);
        VString secret;
        if (password) {
            ASSERT_EQ(secret.SetString(password, 0x7FFF7FFF, VString::kEncodeUTF8), kResultOk);
        }
        uint32_t flags = 0;
        ASSERT_EQ(
            first->OpenFile(&file, &ext, password ? &secret : nullptr, nullptr, nullptr, &flags),
            kResultOk);
        ASSERT_EQ(first->GetFileSignature(&signature), kResultOk);
        firstText = MainText(*first);
    }
    void OpenAndSuspend(const std::string& text = "First words") {
        docxfixture::Parts parts;
        parts.body = Body(text);
        OpenFirst(&parts);
        ASSERT_EQ(first->SuspendFile(nullptr), kResultOk);
        first.reset();
    }
    ResultCode Resume(pgw_data_recovery_preference preference, const char* password = nullptr) {
        VString secret;
        if (password) {
            EXPECT_EQ(secret.SetString(password, 0x7FFF7FFF, VString::kEncodeUTF8), kResultOk);
        }
        resumed = std::make_unique<DXmlWordModel>();
        return resumed->UnsuspendFile(&file, &ext, &signature, nullptr, preference,
                                      password ? &secret : nullptr, &missing, &replayed);
    }
    /// As a run that ended with `changes` unsaved edits in save state `state`.
    void AsCrashed(uint16_t state, uint32_t changes) {
        uint8_t v[4];
        put_le16(state, v);
        Patch(Path("SavedState.zuv"), 4, {v[0], v[1]});
        put_le32(changes, v);
        Patch(Path("SavedState.zuv"), 6, {v[0], v[1], v[2], v[3]});
        Patch(Path("SavedState.zuv"), 10, {v[0], v[1], v[2], v[3]});
    }

    testsupport::ScopedDir dir;
    DPlatformExtenderCocoaTouch ext{dir / "scratch"};
    VFile file;
    std::unique_ptr<DXmlWordModel> first = std::make_unique<DXmlWordModel>();
    std::unique_ptr<DXmlWordModel> resumed;
    pgw_file_signature signature{};
    std::u16string firstText;
    bool missing = true, replayed = true;
};

} // namespace

// A suspend keeps the working files and records state 7; the resume takes them over as they
// are (a byte added to a part's working file shows that nothing is unpacked again), with the
// same identifier and checksum, and a package without comments comes back without them.
TEST_F(DocxSuspend, ResumeTakesOverTheWorkingFiles) {
    OpenAndSuspend();
    ASSERT_NE(signature.uniqueID, 0u);
    EXPECT_NE(signature.checksum, 0u);
    EXPECT_EQ(SavedState(), DWordState::kStateSuspended);
    for (const char* base : {"XMLMainDocPart.zip", "XMLMainDocRelPart.xml", "XMLStylesPart.xml",
                             "XMLTableStream.zuv", "GChange.zuv", "SavedState.zuv"})
        EXPECT_TRUE(fs::exists(Path(base))) << base;
    EXPECT_FALSE(fs::exists(Path("XMLCommentsDocPart.xml")));
    // A relationship the suspended run would have added: the resume reads the part names from
    // the working file, not from the package.
    auto rels = testsupport::ReadAll(Path("XMLMainDocRelPart.xml"));
    const std::string before(rels.begin(), rels.end());
    ASSERT_NE(before.find("styles.xml"), std::string::npos) << before;

    ASSERT_EQ(Resume(kPgwRecoveryResume), kResultOk);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(replayed);
    pgw_file_signature now{};
    ASSERT_EQ(resumed->GetFileSignature(&now), kResultOk);
    EXPECT_EQ(now.uniqueID, signature.uniqueID);
    EXPECT_EQ(now.checksum, signature.checksum);
    EXPECT_EQ(MainText(*resumed), firstText);
    EXPECT_EQ(resumed->GetPartStream(DXmlWordModel::kComments), nullptr);
    EXPECT_EQ(resumed->GetPartStream(DXmlWordModel::kCommentsRelationships), nullptr);
    ASSERT_NE(resumed->GetSupportingPartNames().names[SupportingPartNames::kStyles], nullptr);
    EXPECT_STREQ(resumed->GetSupportingPartNames().names[SupportingPartNames::kStyles],
                 "word/styles.xml");
    EXPECT_EQ(resumed->GetSupportingPartNames().names[SupportingPartNames::kComments], nullptr);

    // Suspended again and resumed once more: the same.
    ASSERT_EQ(resumed->SuspendFile(nullptr), kResultOk);
    EXPECT_EQ(SavedState(), DWordState::kStateSuspended);
    ASSERT_EQ(Resume(kPgwRecoveryResume), kResultOk);
    EXPECT_EQ(MainText(*resumed), firstText);
    EXPECT_EQ(resumed->CloseFile(), kResultOk);
    EXPECT_EQ(DocumentFiles(Scratch(), signature.uniqueID), std::vector<std::string>{});
}

// The checksum is the package's CRC-32: the same package gives the same one in another open,
// another package another.
TEST_F(DocxSuspend, ChecksumIdentifiesThePackage) {
    docxfixture::Parts parts;
    parts.body = Body("One");
    OpenFirst(&parts);
    const uint32_t checksum = signature.checksum;
    EXPECT_EQ(first->GetOpenedFileChecksum(), checksum);
    EXPECT_EQ(first->CloseFile(), kResultOk);

    DXmlWordModel again;
    ASSERT_EQ(again.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr), kResultOk);
    pgw_file_signature s{};
    ASSERT_EQ(again.GetFileSignature(&s), kResultOk);
    EXPECT_EQ(s.checksum, checksum);
    EXPECT_EQ(again.CloseFile(), kResultOk);

    parts.body = Body("Two");
    docxfixture::WriteDocx(Package(), parts);
    DXmlWordModel other;
    ASSERT_EQ(other.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr), kResultOk);
    ASSERT_EQ(other.GetFileSignature(&s), kResultOk);
    EXPECT_NE(s.checksum, checksum);
    EXPECT_NE(s.checksum, 1u);
    EXPECT_EQ(other.CloseFile(), kResultOk);
}

// The decision table of a resume: the package as suspended or replaced meanwhile, the saved
// state, the change count and the preference; what comes back and what state is left.
TEST_F(DocxSuspend, ResumeDecidesByChecksumStateAndPreference) {
    const struct {
        const char* what;
        uint16_t state;   // written over the suspended state (0: left at 7)
        uint32_t changes; // unsaved changes recorded
        bool replaced;    // the package replaced by another meanwhile
        pgw_data_recovery_preference preference;
        ResultCode rc;
        bool reused;          // the suspended files were taken over
        const char16_t* text; // the first paragraph's text after a successful resume
    } cases[] = {
        {"suspended, unchanged", 0, 0, false, kPgwRecoveryResume, kResultOk, true, u"Old"},
        {"crashed with edits, no choice", 1, 3, false, kPgwRecoveryResume, kErrUnsavedEditsFound,
         false, nullptr},
        {"crashed with edits, abandoned", 1, 3, false, kPgwRecoveryAbandon, kResultOk, false,
         u"Old"},
        {"crashed without edits", 1, 0, false, kPgwRecoveryResume, kResultOk, false, u"Old"},
        {"suspended with edits, package replaced, no choice", 0, 3, true, kPgwRecoveryResume,
         kErrUnsavedEditsFileChanged, false, nullptr},
        {"suspended with edits, package replaced, abandoned", 0, 3, true, kPgwRecoveryAbandon,
         kResultOk, false, u"New"},
        {"suspended without edits, package replaced", 0, 0, true, kPgwRecoveryResume, kResultOk,
         false, u"New"},
        {"crashed with edits, package replaced", 1, 3, true, kPgwRecoveryResume, kResultOk, false,
         u"New"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signature = {};
        first = std::make_unique<DXmlWordModel>();
        OpenAndSuspend("Old");
        if (c.state != 0 || c.changes != 0)
            AsCrashed(c.state != 0 ? c.state : uint16_t(DWordState::kStateSuspended), c.changes);
        if (c.replaced) {
            docxfixture::Parts parts;
            parts.body = Body("New");
            docxfixture::WriteDocx(Package(), parts);
        }
        // A byte appended to the styles working file tells a take-over from an unpacking.
        auto styles = testsupport::ReadAll(Path("XMLStylesPart.xml"));
        styles.push_back(' ');
        testsupport::WriteAll(Path("XMLStylesPart.xml"), styles);
        const auto state = testsupport::ReadAll(Path("SavedState.zuv"));

        EXPECT_EQ(Resume(c.preference), c.rc);
        if (c.rc != kResultOk) {
            EXPECT_EQ(testsupport::ReadAll(Path("SavedState.zuv")), state) << "for a repeat";
            EXPECT_EQ(Resume(kPgwRecoveryAbandon), kResultOk);
            EXPECT_EQ(resumed->CloseFile(), kResultOk);
            continue;
        }
        EXPECT_FALSE(missing);
        pgw_file_signature now{};
        ASSERT_EQ(resumed->GetFileSignature(&now), kResultOk);
        EXPECT_EQ(now.checksum, resumed->GetOpenedFileChecksum());
        EXPECT_EQ(testsupport::ReadAll(Path("XMLStylesPart.xml")) == styles, c.reused);
        EXPECT_EQ(MainText(*resumed).substr(0, 3), std::u16string(c.text));
        EXPECT_EQ(resumed->CloseFile(), kResultOk);
        EXPECT_EQ(DocumentFiles(Scratch(), signature.uniqueID), std::vector<std::string>{});
    }
}

// Working files that a resume needs and does not find, an empty saved state among them: the
// resume says so and opens the package afresh.
TEST_F(DocxSuspend, MissingOrEmptyFilesOpenAfresh) {
    const struct {
        const char* file;
        bool empty; // emptied rather than removed
    } cases[] = {{"SavedState.zuv", true}, {"XMLMainDocPart.zip", false}, {"GChange.zuv", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        signature = {};
        first = std::make_unique<DXmlWordModel>();
        OpenAndSuspend();
        if (c.empty)
            testsupport::WriteAll(Path(c.file), std::string());
        else
            fs::remove(Path(c.file));
        ASSERT_EQ(Resume(kPgwRecoveryResume), kResultOk);
        EXPECT_TRUE(missing);
        EXPECT_EQ(MainText(*resumed), firstText);
        pgw_file_signature now{};
        ASSERT_EQ(resumed->GetFileSignature(&now), kResultOk);
        EXPECT_NE(now.uniqueID, 0u);
        EXPECT_EQ(resumed->CloseFile(), kResultOk);
    }
}

// Discarding a suspended document removes every file it has in the folder: the parts' working
// files, the tables' and the base's change files, and files the fixed list never knew; with
// the keep flag they go into a recovery copy first. Another document's files stay.
TEST_F(DocxSuspend, DiscardRemovesEveryFileOfTheDocument) {
    OpenAndSuspend();
    const std::vector<std::string> strays = {"SelChange.zuv", "RSelChange.zuv", "xmlLvc.zuv",
                                             "XMLContentTypes.xml", "DecryptedTempFile.zuv"};
    for (const std::string& stray : strays)
        if (!fs::exists(Path(stray.c_str())))
            testsupport::WriteAll(Path(stray.c_str()), std::string("x"));
    const std::string other = Scratch() + "/" + std::to_string(signature.uniqueID) + "7GChange.zuv";
    testsupport::WriteAll(other, std::string("another document"));
    const auto before = DocumentFiles(Scratch(), signature.uniqueID);
    ASSERT_GT(before.size(), 10u);

    DXmlWordModel closer;
    ASSERT_EQ(closer.CloseSuspendedFile(&ext, &signature, true), kResultOk);
    EXPECT_EQ(DocumentFiles(Scratch(), signature.uniqueID), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(other));
    const auto leak = testsupport::ReadAll(Scratch() + "/RecoveredData_1.zuv");
    std::vector<std::string> kept;
    for (size_t at = 0; at + 36 <= leak.size();) {
        kept.emplace_back(reinterpret_cast<const char*>(leak.data() + at));
        at += 36 + get_ule32(leak.data() + at + 32);
    }
    for (const std::string& stray : strays)
        EXPECT_NE(std::find(kept.begin(), kept.end(), std::to_string(signature.uniqueID) + stray),
                  kept.end())
            << stray;
}

class DocxSuspendCorpus : public DocxSuspend {};

// An encrypted package: the resume asks for the password again and decrypts anew; a discard
// keeps no recovery copy, whether the document is open or not, and leaves no file behind.
TEST_F(DocxSuspendCorpus, EncryptedDocumentResumesWithItsPasswordAndLeavesNoCopy) {
    fs::copy_file(testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx"),
                  Package());
    OpenFirst(nullptr, "Password1234_");
    EXPECT_TRUE(first->IsEncrypted());
    ASSERT_EQ(first->SuspendFile(nullptr), kResultOk);
    first.reset();
    EXPECT_FALSE(fs::exists(Path("DecryptedWordFile.zuv"))) << "no plain package while suspended";
    EXPECT_TRUE(fs::exists(Path("XMLEncryptedPackage.zuv")));

    EXPECT_EQ(Resume(kPgwRecoveryResume), kErrModelPasswordNeeded);
    EXPECT_EQ(SavedState(), DWordState::kStateSuspended) << "left for a repeat with the password";
    ASSERT_EQ(Resume(kPgwRecoveryResume, "Password1234_"), kResultOk);
    EXPECT_FALSE(missing);
    EXPECT_EQ(MainText(*resumed), firstText);
    // A crash of this run, then a discard with the keep flag: nothing is copied.
    ASSERT_EQ(resumed->SuspendFile(nullptr), kResultOk);
    resumed.reset();
    AsCrashed(DWordState::kStateRecovering, 2);
    ASSERT_EQ(Resume(kPgwRecoveryAbandon, "Password1234_"), kResultOk);
    EXPECT_FALSE(fs::exists(Scratch() + "/RecoveredData_1.zuv"));
    ASSERT_EQ(resumed->SuspendFile(nullptr), kResultOk);
    resumed.reset();
    DXmlWordModel closer;
    ASSERT_EQ(closer.CloseSuspendedFile(&ext, &signature, true), kResultOk);
    EXPECT_FALSE(fs::exists(Scratch() + "/RecoveredData_1.zuv"));
    EXPECT_EQ(DocumentFiles(Scratch(), signature.uniqueID), std::vector<std::string>{});
}

// Each I/O call of a suspend failing in turn: a suspend that reports success has recorded the
// suspended state, and a recorded suspended state resumes with the edit made before it; a
// suspend whose working files did not all reach the disk records none.
TEST_F(DocxSuspend, FailingCallsOfASuspendLeaveNoUnusableSuspendedState) {
    docxfixture::Parts parts;
    parts.body = Body("Kept") + P("<w:r><w:footnoteReference w:id=\"1\"/></w:r>");
    parts.footnotes = "<w:footnote w:id=\"1\">" + P(T("Note")) + "</w:footnote>";
    docxfixture::WriteDocx(Package(), parts);
    const int tried = testsupport::FailEachCall(
        [&] {
            first.reset(); // the last run's model goes first, outside the faulty layer
            first = std::make_unique<DXmlWordModel>();
            OpenFirst(nullptr);
            // An edit of the footnotes part that the suspend must bring to the disk.
            DXmlDataObject* part = first->GetRefDocPart(kDomainFootnotes);
            const unsigned at = unsigned(PartBytes(*first, DXmlWordModel::kFootnotes).find("Note"));
            ASSERT_EQ(first->StartLinkedChange(DWordModelBase::kChangeText, true), kResultOk);
            ASSERT_EQ(
                part->GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart, int(at)),
                kResultOk);
            ASSERT_EQ(part->InsertAndTrack("Q", 1), kResultOk);
            ASSERT_EQ(first->EndLinkedChange(), kResultOk);
        },
        [&] { return first->SuspendFile(nullptr); },
        [&](int call, ResultCode rc) {
            const uint16_t state = SavedState();
            if (rc == kResultOk) {
                EXPECT_EQ(state, DWordState::kStateSuspended) << "call " << call;
            }
            if (state != DWordState::kStateSuspended)
                return;
            first.reset();
            EXPECT_EQ(Resume(kPgwRecoveryResume), kResultOk) << "call " << call;
            EXPECT_FALSE(missing);
            EXPECT_EQ(MainText(*resumed), firstText) << "call " << call;
            EXPECT_NE(PartBytes(*resumed, DXmlWordModel::kFootnotes).find("QNote"),
                      std::string::npos)
                << "call " << call;
            EXPECT_EQ(resumed->CloseFile(), kResultOk);
        });
    EXPECT_GT(tried, 5);
    first.reset();
}

namespace {

/// The main part's XML as its working store holds it.
std::string MainPartBytes(DXmlWordModel& model) {
    EXPECT_EQ(model.GetMainDocPart()->Flush(), kResultOk); // its window may hold the edits
    DPZFile* store = model.GetMainDocumentStore();
    unsigned size = 0;
    EXPECT_EQ(store->GetSize(&size), kResultOk);
    std::string bytes(size, '\0');
    EXPECT_EQ(store->Seek(0, IZuvStream::kFromStart), kResultOk);
    unsigned got = 0;
    EXPECT_EQ(store->Read(size, bytes.data(), &got), kResultOk);
    bytes.resize(got);
    return bytes;
}

/// Inserts `bytes` at byte `at` of the main part through its tracked insertion.
ResultCode InsertIntoMainPart(DXmlWordModel& model, unsigned at, const std::string& bytes) {
    DXmlMainDocPart* part = model.GetMainDocPart();
    OSTX_TRY(part->GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart, int(at)));
    return part->InsertAndTrack(bytes.data(), unsigned(bytes.size()));
}

} // namespace

// A process killed after ten changes recorded through the main part inside linked changes, the
// last three of them one linked change it never ended: recovery unpacks the package anew,
// replays the seven whole changes, and cuts the change files after them, so that the next
// edit follows the seventh.
TEST_F(DocxSuspend, RecoveryAfterAKillReplaysTheWholeChanges) {
    docxfixture::Parts parts;
    parts.body = Body("Base");
    docxfixture::WriteDocx(Package(), parts);
    const std::string sigFile = dir / "signature";
    unsigned anchor = 0;
    {
        DXmlWordModel probe;
        ASSERT_EQ(file.Init(Package().c_str()), kResultOk);
        ASSERT_EQ(probe.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr), kResultOk);
        const std::string xml = MainPartBytes(probe);
        anchor = unsigned(xml.find("Base")); // inside the first w:t
        ASSERT_NE(anchor, unsigned(std::string::npos));
        EXPECT_EQ(probe.CloseFile(), kResultOk);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DXmlWordModel model;
        pgw_file_signature s{};
        if (model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr) != kResultOk ||
            model.GetFileSignature(&s) != kResultOk)
            _exit(3);
        for (int i = 0; i < 7; ++i) {
            if (model.StartLinkedChange(DWordModelBase::kChangeText, true) != kResultOk ||
                InsertIntoMainPart(model, anchor, std::string(1, char('a' + i))) != kResultOk ||
                model.EndLinkedChange() != kResultOk)
                _exit(4);
        }
        if (model.StartLinkedChange(DWordModelBase::kChangeText, true) != kResultOk)
            _exit(5);
        for (int i = 0; i < 3; ++i)
            if ((i > 0 && model.LinkChange(DWordModelBase::kChangeText) != kResultOk) ||
                InsertIntoMainPart(model, anchor, "Z") != kResultOk)
                _exit(6);
        if (model.FlushChangeFiles() != kResultOk)
            _exit(7);
        testsupport::WriteAll(sigFile,
                              std::to_string(s.uniqueID) + ":" + std::to_string(s.checksum));
        ::raise(SIGKILL);
        _exit(8);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const auto sigText = testsupport::ReadAll(sigFile);
    const std::string sig(sigText.begin(), sigText.end());
    signature.uniqueID = uint32_t(std::stoul(sig.substr(0, sig.find(':'))));
    signature.checksum = uint32_t(std::stoul(sig.substr(sig.find(':') + 1)));

    ASSERT_EQ(Resume(kPgwRecoveryResume), kErrUnsavedEditsFound);
    ASSERT_EQ(Resume(kPgwRecoveryRecover), kResultOk);
    EXPECT_TRUE(replayed);
    const std::string xml = MainPartBytes(*resumed);
    EXPECT_NE(xml.find("gfedcbaBase"), std::string::npos) << xml;
    EXPECT_EQ(xml.find('Z'), std::string::npos) << "the unended change is not replayed";
    DWordState* state = resumed->GetWordStatePointer();
    EXPECT_EQ(state->GetCurrentChangeNumber(), 7u);
    EXPECT_EQ(state->GetLastChangeNumber(), 7u);
    // An undo after the recovery takes back the seventh change.
    ASSERT_EQ(resumed->Undo(), kResultOk);
    EXPECT_NE(MainPartBytes(*resumed).find("fedcbaBase"), std::string::npos);
    EXPECT_EQ(MainPartBytes(*resumed).find("gfedcba"), std::string::npos);
    EXPECT_EQ(resumed->CloseFile(), kResultOk);
}

namespace {

std::u16string U(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}
const uint16_t* P(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

} // namespace

// Through the engine, one instance suspending and the next resuming from the same folder: the
// same selection, and the pagination back as it was laid out before any chunk is processed.
TEST(DocxSuspendEngine, SelectionAndPaginationComeBackWithoutRelayout) {
    testsupport::ScopedDir dir;
    const std::string package = dir / "doc.docx";
    const std::string folder = dir / "scratch";
    docxfixture::Parts parts;
    for (int i = 0; i < 40; ++i)
        parts.body += P(T("Paragraph " + std::to_string(i) + " of the suspended document."));
    docxfixture::WriteDocx(package, parts);

    pgw_file* f = nullptr;
    ASSERT_EQ(pgw_get_file_instance(nullptr, P(U(folder)), &f), kResultOk);
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    ASSERT_EQ(pgw_file_open_file(f, P(U(package)), nullptr, &signature, &format), kResultOk);
    pgw_pagination_settings settings{};
    settings.table_width = 300;
    settings.view_mask = 1;
    settings.view_height = 400;
    settings.wrap_width = 300;
    settings.margin = 5;
    settings.resolution = 96;
    pgw_pagination* pagination = nullptr;
    ASSERT_EQ(pgw_file_initialize_word_wrap_pagination(f, &settings, 5000, &pagination), kResultOk);
    uint32_t percent = 0;
    ResultCode rc = kResultOk;
    for (int i = 0; i < 1000 && rc == kResultOk; ++i)
        rc = pgw_pagination_process_chunk(pagination, &percent);
    ASSERT_EQ(rc, kErrPgwPaginationComplete);
    int32_t height = 0;
    ASSERT_EQ(pgw_pagination_get_view_height(pagination, kPgwViewMain, &height), kResultOk);
    ASSERT_GT(height, 400);
    ASSERT_EQ(pgw_file_set_selection(f, kPgwViewMain, 12, 30), kResultOk);
    ASSERT_EQ(pgw_file_suspend_file(f), kResultOk);
    (void)pgw_release_pagination(&pagination); // the document went with the suspend
    pgw_release_file_instance(&f);
    EXPECT_TRUE(ScratchIsKept(folder.c_str()));

    ASSERT_EQ(pgw_get_file_instance(nullptr, P(U(folder)), &f), kResultOk);
    ASSERT_EQ(pgw_file_unsuspend_file(f, P(U(package)), nullptr, &signature), kResultOk);
    uint32_t count = 0;
    ASSERT_EQ(pgw_file_get_num_unsuspended_paginations(f, &count), kResultOk);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(pgw_file_retrieve_unsuspended_pagination(f, 0, &pagination), kResultOk);
    int32_t resumedHeight = 0;
    ASSERT_EQ(pgw_pagination_get_view_height(pagination, kPgwViewMain, &resumedHeight), kResultOk);
    EXPECT_EQ(resumedHeight, height) << "laid out before any chunk ran";
    uint32_t start = 0, end = 0;
    ASSERT_EQ(pgw_file_get_selection(f, nullptr, &start, &end, nullptr), kResultOk);
    EXPECT_EQ(start, 12u);
    EXPECT_EQ(end, 30u);
    EXPECT_EQ(pgw_release_pagination(&pagination), kResultOk);
    EXPECT_EQ(pgw_file_close_file(f), kResultOk);
    pgw_release_file_instance(&f);
}

namespace {

/// The C library, counting the native calls made on the saved-state files (also those opened
/// before the counting began: each stream is known by the file its descriptor names).
struct SavedStateCallsIo : VFileIo {
    std::map<FILE*, bool> known;
    int calls = 0;
    int syncs = 0;
    bool IsSavedState(FILE* f) {
        const auto it = known.find(f);
        if (it != known.end())
            return it->second;
        char link[64], target[4096] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::fileno(f));
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        const bool saved = n > 0 && std::strstr(target, "SavedState") != nullptr;
        known[f] = saved;
        return saved;
    }
    void Count(FILE* f) {
        if (IsSavedState(f))
            ++calls;
    }
    FILE* Open(const char* path, const char* mode) override {
        FILE* f = VFileIo::Open(path, mode);
        if (f != nullptr) {
            known[f] = std::strstr(path, "SavedState") != nullptr;
            Count(f);
        }
        return f;
    }
    int Close(FILE* f) override {
        Count(f);
        known.erase(f);
        return VFileIo::Close(f);
    }
    size_t Read(void* buffer, size_t count, FILE* f) override {
        Count(f);
        return VFileIo::Read(buffer, count, f);
    }
    size_t Write(const void* data, size_t count, FILE* f) override {
        Count(f);
        return VFileIo::Write(data, count, f);
    }
    long ReadAt(void* buffer, size_t count, long offset, FILE* f) override {
        Count(f);
        return VFileIo::ReadAt(buffer, count, offset, f);
    }
    long WriteAt(const void* data, size_t count, long offset, FILE* f) override {
        Count(f);
        return VFileIo::WriteAt(data, count, offset, f);
    }
    int Seek(FILE* f, long offset, int whence) override {
        Count(f);
        return VFileIo::Seek(f, offset, whence);
    }
    int Flush(FILE* f) override {
        Count(f);
        return VFileIo::Flush(f);
    }
    int Truncate(FILE* f, long size) override {
        Count(f);
        return VFileIo::Truncate(f, size);
    }
    int Sync(FILE* f) override {
        Count(f);
        syncs += IsSavedState(f) ? 1 : 0;
        return 0; // nothing here reads the disk's own copy
    }
};

struct SavedStateCalls {
    int suspend = 0, suspendSyncs = 0, resume = 0;
    int32_t height = 0, resumedHeight = 0;
};

/// A document of `paragraphs` paragraphs laid out whole, suspended and resumed, with the native
/// calls made on its saved state by each step.
SavedStateCalls SuspendAndResumeLaidOut(const testsupport::ScopedDir& dir, int paragraphs) {
    const std::string package = dir / ("doc" + std::to_string(paragraphs) + ".docx");
    const std::string folder = dir / ("scratch" + std::to_string(paragraphs));
    docxfixture::Parts parts;
    for (int i = 0; i < paragraphs; ++i)
        parts.body += docxfixture::P(
            docxfixture::T("Paragraph " + std::to_string(i) +
                           " of a long document, long enough to wrap over two lines."));
    docxfixture::WriteDocx(package, parts);
    SavedStateCalls out;
    pgw_file* f = nullptr;
    EXPECT_EQ(pgw_get_file_instance(nullptr, P(U(folder)), &f), kResultOk);
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    EXPECT_EQ(pgw_file_open_file(f, P(U(package)), nullptr, &signature, &format), kResultOk);
    pgw_pagination_settings settings{};
    settings.table_width = 300;
    settings.view_mask = 1;
    settings.view_height = 400;
    settings.wrap_width = 300;
    settings.margin = 5;
    settings.resolution = 96;
    pgw_pagination* pagination = nullptr;
    EXPECT_EQ(pgw_file_initialize_word_wrap_pagination(f, &settings, 50000, &pagination),
              kResultOk);
    uint32_t percent = 0;
    ResultCode rc = kResultOk;
    for (int i = 0; i < 10000 && rc == kResultOk; ++i)
        rc = pgw_pagination_process_chunk(pagination, &percent);
    EXPECT_EQ(rc, kErrPgwPaginationComplete);
    EXPECT_EQ(pgw_pagination_get_view_height(pagination, kPgwViewMain, &out.height), kResultOk);
    {
        SavedStateCallsIo io;
        testsupport::IoScope scope(&io);
        EXPECT_EQ(pgw_file_suspend_file(f), kResultOk);
        out.suspend = io.calls;
        out.suspendSyncs = io.syncs;
    }
    (void)pgw_release_pagination(&pagination);
    pgw_release_file_instance(&f);

    EXPECT_EQ(pgw_get_file_instance(nullptr, P(U(folder)), &f), kResultOk);
    {
        SavedStateCallsIo io;
        testsupport::IoScope scope(&io);
        EXPECT_EQ(pgw_file_unsuspend_file(f, P(U(package)), nullptr, &signature), kResultOk);
        out.resume = io.calls;
    }
    EXPECT_EQ(pgw_file_retrieve_unsuspended_pagination(f, 0, &pagination), kResultOk);
    if (pagination != nullptr)
        EXPECT_EQ(pgw_pagination_get_view_height(pagination, kPgwViewMain, &out.resumedHeight),
                  kResultOk);
    EXPECT_EQ(pgw_release_pagination(&pagination), kResultOk);
    EXPECT_EQ(pgw_file_close_file(f), kResultOk);
    pgw_release_file_instance(&f);
    return out;
}

} // namespace

// The layouts kept in the saved state grow with the document; the native calls that write and
// read them must not (a call per value made a long document's quit and start slow): a few
// large transfers, and one sync when the suspend is done.
TEST(DocxSuspendEngine, SavedStateMovesInAFewTransfersWhateverTheLayoutsLength) {
    testsupport::ScopedDir dir;
    const SavedStateCalls small = SuspendAndResumeLaidOut(dir, 40);
    const SavedStateCalls large = SuspendAndResumeLaidOut(dir, 1200);
    ASSERT_GT(large.height, 20 * small.height) << "the long layout holds many more lines";
    EXPECT_EQ(small.resumedHeight, small.height);
    EXPECT_EQ(large.resumedHeight, large.height);
    EXPECT_EQ(large.suspend, small.suspend);
    EXPECT_EQ(large.resume, small.resume);
    EXPECT_LE(large.suspend, 40);
    EXPECT_LE(large.resume, 40);
    EXPECT_EQ(large.suspendSyncs, 1);
}

} // namespace test_docx_suspend
