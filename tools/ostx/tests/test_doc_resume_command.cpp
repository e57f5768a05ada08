// ostx doc resume: a document suspended by one process comes back in another from its scratch
// folder; after a run that ended with unsaved edits the program asks for a choice, and
// abandoning opens the document as saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/document-text.h"

namespace test_doc_resume_command {

namespace {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;

/// A corpus document opened and suspended into a scratch folder by this process.
struct SuspendedHere {
    SuspendedHere() : extender((dir / "scratch")) {
        fs::create_directory(dir / "scratch");
        copy = (dir / "doc.doc");
        fs::copy_file(testsupport::CorpusPath("poi/document/simple.doc"), copy);
        EXPECT_EQ(extender.Init(&timers), kResultOk);
        EXPECT_EQ(file.Init(copy.c_str()), kResultOk);
        DWordModel model;
        EXPECT_EQ(model.OpenFile(&file, &extender, nullptr, nullptr, nullptr, nullptr), kResultOk);
        uint32_t start = 0, end = 0;
        EXPECT_EQ(model.GetDomainRange(kDomainMain, &start, &end), kResultOk);
        VString text;
        EXPECT_EQ(model.GetText(kDomainMain, start, end - start, &text), kResultOk);
        std::u16string units;
        for (unsigned i = 0; i < text.GetNumChars(); ++i) {
            const char16_t c = char16_t(text.GetUCharAt(i));
            units.push_back(c == u'\r' ? u'\n' : c);
        }
        expectedText = Utf16ToUtf8(units);
        EXPECT_EQ(model.GetFileSignature(&signature), kResultOk);
        EXPECT_EQ(model.SuspendFile(nullptr), kResultOk);
    }
    std::string Signature() const {
        return std::to_string(signature.uniqueID) + ":" + std::to_string(signature.checksum);
    }
    std::string Scratch() const { return (dir / "scratch"); }
    std::string SavedState() const {
        return Scratch() + "/" + std::to_string(signature.uniqueID) + "SavedState.zuv";
    }

    testsupport::ScopedDir dir;
    DTimerManagerCocoaTouch timers{"test"};
    DPlatformExtenderCocoaTouch extender;
    std::string copy;
    VFile file;
    pgw_file_signature signature{};
    std::string expectedText;
};

} // namespace

// Resumed in another process: the same identifier and checksum, the working files found, no
// edits replayed, the same text; suspended again, it can be resumed once more.
TEST(DocResumeCommandCorpus, ResumesWhatAnotherProcessSuspended) {
    SuspendedHere s;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto r = Ostx({"doc", "resume", s.copy, s.Signature(), "--scratch", s.Scratch()});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "signature\t" + s.Signature());
        EXPECT_EQ(lines[1], "working files missing\t0");
        EXPECT_EQ(lines[2], "changes replayed\t0");
        const size_t header = lines[0].size() + lines[1].size() + lines[2].size() + 3;
        EXPECT_EQ(r.out.substr(header), s.expectedText);
    }
}

// A run that ended after acknowledged edits without a suspend (state "open", changes counted):
// the resume asks for a choice and leaves the saved state as it was; abandoning opens the file
// as saved, under a new identifier.
TEST(DocResumeCommandCorpus, EditsLeftByAKilledRunNeedAChoice) {
    SuspendedHere s;
    auto state = testsupport::ReadAll(s.SavedState());
    ASSERT_GE(state.size(), 14u);
    put_le16(1, state.data() + 4);  // open, as a killed run leaves it
    put_le32(2, state.data() + 6);  // two changes since the last save
    put_le32(2, state.data() + 10); // both still to be redone
    testsupport::WriteAll(s.SavedState(), state);

    const auto asked = Ostx({"doc", "resume", s.copy, s.Signature(), "--scratch", s.Scratch()});
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find("0x0737032E"), std::string::npos) << asked.err;
    EXPECT_EQ(testsupport::ReadAll(s.SavedState()), state);

    const auto abandoned =
        Ostx({"doc", "resume", s.copy, s.Signature(), "--scratch", s.Scratch(), "--abandon"});
    ASSERT_EQ(abandoned.status, 0) << abandoned.err;
    const auto lines = Lines(abandoned.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0], "signature\t" + s.Signature());
    EXPECT_EQ(lines[2], "changes replayed\t0");
    EXPECT_FALSE(fs::exists(s.SavedState())) << "the old files went";
}

TEST(DocResumeCommand, RefusesWhatItCannotUse) {
    const struct {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"doc", "resume", "x.doc", "12", "--scratch", "/tmp"}, "ID:CHECKSUM"},
        {{"doc", "resume", "x.doc", "0:5", "--scratch", "/tmp"}, "ID:CHECKSUM"},
        {{"doc", "resume", "x.doc", "1:2"}, "--scratch"},
        {{"doc", "resume", "x.doc", "1:2", "--scratch", "/tmp", "--recover", "--abandon"},
         "exclude"},
        {{"doc", "resume", "x.doc"}, "signature"},
    };
    for (const auto& c : cases) {
        const auto r = Ostx(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
}

namespace {

/// A package copied into a folder of its own, with the scratch folder doc edit suspends into.
struct PackageCopy {
    explicit PackageCopy(const char* corpus) {
        fs::create_directory(dir / "scratch");
        fs::copy_file(testsupport::CorpusPath(corpus), doc);
    }
    std::string Script(const std::string& text) const {
        const std::string path = dir / "script.txt";
        testsupport::WriteAll(path, text);
        return path;
    }
    std::string Scratch() const { return dir / "scratch"; }
    testsupport::ScopedDir dir;
    std::string doc = dir / "doc.docx";
};

std::string SignatureLine(const std::string& out) {
    const auto lines = Lines(out);
    for (const std::string& line : lines)
        if (line.rfind("signature\t", 0) == 0)
            return line.substr(10);
    return {};
}

} // namespace

// A package suspended by doc edit comes back in another process with the text the first one
// had; a package replaced meanwhile is opened as it now is (nothing was edited), under a new
// checksum.
TEST(DocResumeCommandCorpus, PackageSuspendedByOneProcessResumesInAnother) {
    PackageCopy copy("poi/document/SampleDoc.docx");
    const auto shown = Ostx({"doc", "edit", copy.doc, "--script", copy.Script("")});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto suspended = Ostx({"doc", "edit", copy.doc, "--scratch", copy.Scratch(), "--script",
                                 copy.Script("select 3 9\nsuspend\n")});
    ASSERT_EQ(suspended.status, 0) << suspended.err;
    const std::string signature = SignatureLine(suspended.out);
    ASSERT_FALSE(signature.empty()) << suspended.out;

    const auto resumed = Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.Scratch()});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    auto lines = Lines(resumed.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "signature\t" + signature);
    EXPECT_EQ(lines[1], "working files missing\t0");
    EXPECT_EQ(lines[2], "changes replayed\t0");
    const size_t header = lines[0].size() + lines[1].size() + lines[2].size() + 3;
    const std::string text = resumed.out.substr(header);
    EXPECT_FALSE(text.empty());

    // Replaced by another package meanwhile (a sync, say): not the old parts.
    fs::remove(copy.doc);
    fs::copy_file(testsupport::CorpusPath("poi/document/Headers.docx"), copy.doc);
    const auto replaced = Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.Scratch()});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    lines = Lines(replaced.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0], "signature\t" + signature);
    EXPECT_NE(replaced.out.substr(lines[0].size() + lines[1].size() + lines[2].size() + 3), text);
}

// An encrypted package resumes only with its password, and its text comes back.
TEST(DocResumeCommandCorpus, EncryptedPackageResumesWithItsPassword) {
    PackageCopy copy("crypto/inputs/ecma376standard_password.docx");
    const auto suspended =
        Ostx({"doc", "edit", copy.doc, "--password", "Password1234_", "--scratch", copy.Scratch(),
              "--script", copy.Script("suspend\n")});
    ASSERT_EQ(suspended.status, 0) << suspended.err;
    const std::string signature = SignatureLine(suspended.out);
    ASSERT_FALSE(signature.empty()) << suspended.out;

    const auto refused = Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.Scratch()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("0x07370302"), std::string::npos) << refused.err;
    const auto resumed = Ostx({"doc", "resume", copy.doc, signature, "--scratch", copy.Scratch(),
                               "--password", "Password1234_"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Lines(resumed.out)[1], "working files missing\t0");
    EXPECT_GT(Lines(resumed.out).size(), 3u);
}

} // namespace test_doc_resume_command
