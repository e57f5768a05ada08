// Real edits of a .docx across the document's life: made in one process and suspended, then
// resumed in another whose undo reaches them; made and acknowledged in a process killed with
// SIGKILL, then every one recovered; made in an encrypted package and saved, then read back
// decrypted by msoffcrypto-tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/vfile.h"
#include "core/vstring.h"
#include "docx-model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/resume-codes.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/word-state.h"

namespace test_docx_edit_lifecycle {

namespace {

namespace fs = std::filesystem;
using docxfixture::P;
using docxfixture::T;

// Edits .docx documents through the word model and checks that the text outlives a suspend, a
// SIGKILL and an encrypted save. In the first two tests a forked child opens the package, leaves
// its signature in a file and edits; the parent judges the exit status, reads the signature and
// reopens the same package with UnsuspendFile. The processes share only what is on disk, namely
// the package, the scratch folder and the signature. The last test stays in one process and has an
// outside tool decrypt what was saved.
constexpr char kPassword[] = "Password1234_";

// Inserts at a position in the main text. The range is empty, so nothing is replaced, and ending
// the linked change makes each call an undo step of its own. Positions and lengths count UTF-16
// units, so an emoji takes two.
ResultCode SetText(DXmlWordModel& model, uint32_t at, const std::u16string& text) {
    DSelection range{at, at};
    OSTX_TRY(model.GetSelectionChanger()->SetSelection(kDomainMain, 1, &range,
                                                       SelectionSourceType(0), 0x7FFF7FFF,
                                                       0x7FFF7FFF));
    VString v;
    OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                         VString::kEncodeUTF16LE));
    OSTX_TRY(model.SetText(&v, 0));
    return model.ConditionallyEndLinkedChange();
}

/// A package, the scratch folder its working files live in, and the signature a child process
/// leaves for the parent.
class DocxEditLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is made before the extender that works in it is initialised, and the package
        // is written before the file object is pointed at it.
        fs::create_directories(Scratch());
        ASSERT_EQ(ext.Init(nullptr), kResultOk);
        docxfixture::Parts parts;
        parts.body = P(T("Base text")) + P(T("Second"));
        docxfixture::WriteDocx(Package(), parts);
        ASSERT_EQ(file.Init(Package().c_str()), kResultOk);
    }
    std::string Scratch() const { return dir / "scratch"; }
    std::string Package() const { return dir / "doc.docx"; }
    std::string SignatureFile() const { return dir / "signature"; }

    /// Runs `work` on the open document in a child process, which exits with its result (or
    /// is killed by it); the child's exit status.
    template <typename Work>
    int InChild(Work work) {
        const pid_t child = ::fork();
        if (child == 0) {
            DXmlWordModel model;
            pgw_file_signature s{};
            if (model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, nullptr) != kResultOk ||
                model.GetFileSignature(&s) != kResultOk)
                _exit(3);
            // Written before the work runs, because the work may end in a kill that leaves no
            // later chance.
            testsupport::WriteAll(SignatureFile(), std::to_string(s.uniqueID) + ":" +
                                                       std::to_string(s.checksum));
            _exit(work(model));
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    }

    ResultCode Resume(pgw_data_recovery_preference preference) {
        const auto text = testsupport::ReadAll(SignatureFile());
        const std::string sig(text.begin(), text.end());
        pgw_file_signature signature{};
        signature.uniqueID = uint32_t(std::stoul(sig.substr(0, sig.find(':'))));
        signature.checksum = uint32_t(std::stoul(sig.substr(sig.find(':') + 1)));
        // Replaces the model of an earlier call, which is destroyed here, before the new one
        // touches the files.
        resumed = std::make_unique<DXmlWordModel>();
        bool missing = false, replayed = false;
        return resumed->UnsuspendFile(&file, &ext, &signature, nullptr, preference, nullptr,
                                      &missing, &replayed);
    }

    // Declared first because ext is built from its path; it is also destroyed last, after the
    // model and the file that use the folder.
    testsupport::ScopedDir dir;
    DPlatformExtenderCocoaTouch ext{dir / "scratch"};
    VFile file;
    std::unique_ptr<DXmlWordModel> resumed;
};

TEST_F(DocxEditLifecycle, SuspendedEditsResumeInAnotherProcessAndUndo) {
    const int status = InChild([](DXmlWordModel& model) {
        // Inserting " typed" at 4 makes the first paragraph 15 units long, and the emoji in front
        // makes it 17. Position 17 is therefore just before its paragraph mark, and the new mark
        // there leaves an empty paragraph.
        if (SetText(model, 4, u" typed") != kResultOk || SetText(model, 0, u"\U0001F600") != kResultOk ||
            SetText(model, 17, u"\r") != kResultOk)
            return 4;
        return model.SuspendFile(nullptr) == kResultOk ? 0 : 5;
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(Resume(kPgwRecoveryResume), kResultOk);
    EXPECT_EQ(docxmodel::StoryText(*resumed, kDomainMain),
              u"\U0001F600Base typed text\r\rSecond\r");
    // Undo reaches the edits made before the suspend, one by one.
    ASSERT_EQ(resumed->Undo(), kResultOk);
    EXPECT_EQ(docxmodel::StoryText(*resumed, kDomainMain), u"\U0001F600Base typed text\rSecond\r");
    // Takes back the emoji, and the call after it takes back " typed", newest edit first.
    ASSERT_EQ(resumed->Undo(), kResultOk);
    ASSERT_EQ(resumed->Undo(), kResultOk);
    EXPECT_EQ(docxmodel::StoryText(*resumed, kDomainMain), u"Base text\rSecond\r");
    // A single redo brings back only the oldest edit, so the emoji is still absent.
    ASSERT_EQ(resumed->Redo(), kResultOk);
    EXPECT_EQ(docxmodel::StoryText(*resumed, kDomainMain), u"Base typed text\rSecond\r");
    EXPECT_EQ(resumed->CloseFile(), kResultOk);
}

TEST_F(DocxEditLifecycle, KilledProcessRecoversEveryAcknowledgedEdit) {
    const int status = InChild([](DXmlWordModel& model) {
        // Each piece goes in at 0, in front of the one before, so the recovered text reads in
        // reverse order of typing.
        for (const char16_t* text : {u"one ", u"two ", u"three "})
            if (SetText(model, 0, text) != kResultOk)
                return 4;
        ::raise(SIGKILL);
        // Reached only if the signal did not end the process; the parent would then see a normal
        // exit and fail. SIGKILL cannot be caught, so nothing is suspended or closed on the way
        // out.
        return 6;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // With no suspend before the kill, a plain resume is refused and reports the unsaved edits.
    // They come back only when recovery is asked for, on a new model.
    ASSERT_EQ(Resume(kPgwRecoveryResume), kErrUnsavedEditsFound);
    ASSERT_EQ(Resume(kPgwRecoveryRecover), kResultOk);
    EXPECT_EQ(docxmodel::StoryText(*resumed, kDomainMain), u"three two one Base text\rSecond\r");
    // Equal numbers mean that the document stands at its newest recorded change, with none left to
    // redo.
    EXPECT_EQ(resumed->GetWordStatePointer()->GetCurrentChangeNumber(),
              resumed->GetWordStatePointer()->GetLastChangeNumber());
    ASSERT_EQ(resumed->Undo(), kResultOk);
    EXPECT_EQ(docxmodel::StoryText(*resumed, kDomainMain), u"two one Base text\rSecond\r");
    EXPECT_EQ(resumed->CloseFile(), kResultOk);
}

class DocxEditLifecycleCorpus : public docxmodel::DocxModelTest {};

TEST_F(DocxEditLifecycleCorpus, EncryptedPackageEditedAndSavedDecrypts) {
    const std::string source = testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx");
    ASSERT_TRUE(fs::exists(source)) << source;
    // Works on a copy, so saving does not alter the corpus file.
    fs::copy_file(source, PackagePath(), fs::copy_options::overwrite_existing);
    VFile document;
    ASSERT_EQ(document.Init(PackagePath().c_str()), kResultOk);
    VString secret;
    // The length is that of kPassword without its terminator, so the two have to change together.
    ASSERT_EQ(secret.SetString(kPassword, 13, VString::kEncodeUTF8), kResultOk);
    uint32_t flags = 0;
    ASSERT_EQ(model.OpenFile(&document, &ext, &secret, nullptr, nullptr, &flags), kResultOk);
    open = true;
    ASSERT_EQ(Select(0, 0), kResultOk);
    ASSERT_EQ(Type(u"Edited secretly "), kResultOk);
    ASSERT_EQ(model.ConditionallyEndLinkedChange(), kResultOk);
    ASSERT_EQ(model.SaveFile(), kResultOk);
    const std::string plain = dir / "plain.docx";
    // The paths and the password travel as arguments and not inside the script text, so they need
    // no quoting. The script decrypts into a second file, then prints the main document part from
    // that zip.
    const auto decrypt = testsupport::Run(
        {"/usr/bin/python3", "-c",
         "import msoffcrypto,sys\n"
         "f=msoffcrypto.OfficeFile(open(sys.argv[1],'rb'))\n"
         "f.load_key(password=sys.argv[2])\n"
         "f.decrypt(open(sys.argv[3],'wb'))\n"
         "import zipfile\n"
         "sys.stdout.write(zipfile.ZipFile(sys.argv[3]).read('word/document.xml').decode())\n",
         PackagePath(), kPassword, plain},
        120);
    // A Python exception, such as a failed decryption, gives a nonzero status, and its error
    // output is shown.
    ASSERT_EQ(decrypt.status, 0) << decrypt.err;
    // Searches for the typed text as one unbroken piece, since the output is the whole XML part
    // with its markup.
    EXPECT_NE(decrypt.out.find("Edited secretly "), std::string::npos) << decrypt.out;
}

} // namespace

} // namespace test_docx_edit_lifecycle
