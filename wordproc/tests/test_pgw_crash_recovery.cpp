// Typing that outlives a killed process: a child opens a document through pgw_, types into it
// (the typing run still open, as after the last key), lets the engine keep its edits and dies
// by SIGKILL; the parent takes the same scratch folder, is told that unsaved edits were found,
// recovers them and reads the typed text back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/scratch.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw.h"

namespace test_pgw_crash_recovery {

namespace {

namespace fs = std::filesystem;

constexpr ResultCode kUnsavedEditsFound = 0x0737032E;
constexpr char16_t kTyped[] = u"Zqxj typed ";

std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// The first `count` characters of the main text.
std::u16string MainText(pgw_file* f, int32_t count = 200) {
    uint32_t first = 0, end = 0;
    if (pgw_file_get_character_count(f, kPgwViewMain, &first, &end) != kResultOk)
        return u"?";
    count = std::min<int32_t>(count, int32_t(end - first));
    std::u16string out(size_t(count) + 1, u'\0');
    int32_t length = count;
    if (pgw_file_get_predictive_text(f, kPgwViewMain, first, count,
                                     reinterpret_cast<uint16_t*>(out.data()), &length) != kResultOk)
        return u"?";
    out.resize(size_t(std::max(0, std::min(length, count))));
    return out;
}

struct Kind {
    const char* name;
    const char* corpus;
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

class PgwCrashRecoveryCorpus : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        ScratchSetRoot((dir / "root").c_str());
        doc = dir / (std::string("typed.") + GetParam().name);
        fs::copy_file(testsupport::CorpusPath(GetParam().corpus), doc);
        fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }
    void TearDown() override { ScratchSetRoot(nullptr); }

    /// In a child process: opens the document in the folder, types at its start, keeps the
    /// edits when asked, and is killed. The signature goes to the parent through a file.
    void TypeAndDie(bool keep) {
        const pid_t child = ::fork();
        if (child == 0) {
            pgw_file* f = nullptr;
            pgw_file_signature signature{};
            if (pgw_get_file_instance(nullptr, P(U(folder)), &f) != kResultOk ||
                pgw_file_open_file(f, P(U(doc)), nullptr, &signature, nullptr) != kResultOk)
                _exit(3);
            if (pgw_file_set_selection(f, kPgwViewMain, 0, 0) != kResultOk)
                _exit(4);
            // One key at a time, as typing arrives: the run stays open after the last one.
            for (const char16_t* c = kTyped; *c != 0; ++c) {
                const char16_t key[2] = {*c, 0};
                if (pgw_file_enter_text(f, reinterpret_cast<const uint16_t*>(key)) != kResultOk)
                    _exit(4);
            }
            if (keep && pgw_file_keep_edits(f) != kResultOk)
                _exit(5);
            // Kept twice: the second finds nothing new and writes nothing.
            if (keep && pgw_file_keep_edits(f) != kResultOk)
                _exit(6);
            testsupport::WriteAll(dir / "signature", std::to_string(signature.uniqueID) + ":" +
                                                         std::to_string(signature.checksum));
            ::raise(SIGKILL);
            _exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }

    pgw_file_signature Signature() const {
        const auto bytes = testsupport::ReadAll(dir / "signature");
        const std::string text(bytes.begin(), bytes.end());
        pgw_file_signature signature{};
        signature.uniqueID = uint32_t(std::stoul(text.substr(0, text.find(':'))));
        signature.checksum = uint32_t(std::stoul(text.substr(text.find(':') + 1)));
        return signature;
    }

    testsupport::ScopedDir dir;
    const std::string folder = dir / "root/pgw_temp-crash";
    std::string doc;
};

// The kept typing is found after the kill and comes back with the recovery.
TEST_P(PgwCrashRecoveryCorpus, KeptTypingIsRecoveredAfterAKill) {
    ASSERT_NO_FATAL_FAILURE(TypeAndDie(true));
    EXPECT_TRUE(ScratchIsKept(folder.c_str()));
    pgw_file* f = nullptr;
    ASSERT_EQ(pgw_get_file_instance(nullptr, P(U(folder)), &f), kResultOk);
    pgw_file_signature signature = Signature();
    ASSERT_EQ(pgw_file_unsuspend_file(f, P(U(doc)), nullptr, &signature), kUnsavedEditsFound);
    signature = Signature();
    ASSERT_EQ(pgw_file_recover_suspended_edits(f, P(U(doc)), nullptr, &signature), kResultOk);
    const std::u16string text = MainText(f);
    EXPECT_EQ(text.rfind(kTyped, 0), 0u) << std::string(text.begin(), text.end());
    // The recovered typing is one edit that Undo takes back.
    EXPECT_EQ(pgw_file_undo(f), kResultOk);
    EXPECT_EQ(MainText(f).find(kTyped), std::u16string::npos);
    EXPECT_EQ(pgw_file_close_file(f), kResultOk);
    pgw_release_file_instance(&f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PgwCrashRecoveryCorpus,
                         ::testing::Values(Kind{"doc", "poi/document/simple-table2.doc"},
                                           Kind{"docx", "poi/document/sample.docx"}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

} // namespace test_pgw_crash_recovery
