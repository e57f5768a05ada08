// ostx doc edit on a password-encrypted Word document: opened only with its password, edited and
// saved encrypted (another tool decrypts it with the same password and antiword reads the edit),
// and nothing decrypted left in the scratch folder afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_edit_protected_command {

namespace {

namespace fs = std::filesystem;
using ostxtest::Ostx;

struct EncryptedCopy {
    EncryptedCopy() {
        fs::copy_file(testsupport::CorpusPath("poi/document/password_tika_binaryrc4.doc"), doc);
        std::ofstream(script) << "select 0 0\ntype Edited \nsave\n";
    }
    /// Every file under the scratch folder (the folder itself goes at the end of a run).
    std::vector<std::string> Left() const { return testsupport::ListTree(scratch); }
    testsupport::ScopedDir dir;
    std::string doc = dir / "doc.doc";
    std::string script = dir / "script.txt";
    std::string scratch = dir / "scratch";
};

} // namespace

TEST(DocEditProtectedCommandCorpusPeer, SavedEditDecryptsWithThePassword) {
    EncryptedCopy copy;
    const auto r = Ostx({"doc", "edit", copy.doc, "--password", "tika", "--scratch", copy.scratch,
                         "--script", copy.script});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("tika"), std::string::npos) << "the password is never shown";
    EXPECT_EQ(r.out.find("tika"), std::string::npos) << "the password is never shown";
    EXPECT_EQ(copy.Left(), std::vector<std::string>{});

    const std::string plain = copy.dir / "plain.doc";
    const auto decrypted =
        testsupport::Run({"/usr/bin/msoffcrypto-tool", "-p", "tika", copy.doc, plain}, 60);
    ASSERT_EQ(decrypted.status, 0) << "python3-msoffcrypto-tool is needed: " << decrypted.err;
    const auto words = testsupport::Run({"antiword", plain}, 60);
    ASSERT_EQ(words.status, 0) << words.err;
    EXPECT_NE(words.out.find("Edited This is an encrypted Word 2007 File."), std::string::npos)
        << words.out;
    // Still encrypted: the saved file opens with its password only.
    const auto text = Ostx({"doc", "edit", copy.doc, "--password", "tika"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Edited This is an encrypted"), std::string::npos) << text.out;
}

TEST(DocEditProtectedCommandCorpus, MissingOrWrongPasswordIsRefused) {
    for (const char* password : {"", "wrong"}) {
        SCOPED_TRACE(password);
        EncryptedCopy copy;
        const std::string before = testsupport::ReadAll<std::string>(copy.doc);
        std::vector<std::string> args = {"doc",       "edit",       copy.doc,
                                         "--scratch", copy.scratch, "--script",
                                         copy.script};
        if (*password) {
            args.push_back("--password");
            args.push_back(password);
        }
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("0x07370302"), std::string::npos) << r.err;
        EXPECT_EQ(testsupport::ReadAll<std::string>(copy.doc), before);
        EXPECT_EQ(copy.Left(), std::vector<std::string>{});
    }
}

} // namespace test_doc_edit_protected_command
