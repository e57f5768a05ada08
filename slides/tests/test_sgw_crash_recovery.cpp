// Typing that outlives a killed process: a child opens a deck through sgw_, types into its first
// title key by key in the outline (the run of changes still in progress, as after the last
// key), lets the engine keep its edits and dies by SIGKILL; the parent takes the same scratch
// folder, is told that the edits were interrupted, recovers them and reads the title back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/scratch.h"
#include "slides/engine/sgw.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_sgw_crash_recovery {

namespace {

namespace fs = std::filesystem;

constexpr ResultCode kEditsInterrupted = 0x07372C33;
constexpr auto kOutline = Brommel_Ostrane_Stagewell::kSgwViewOutline;
constexpr char16_t kTyped[] = u"Zqxj ";

std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

std::u16string Title(sgw_file* f, int slide) {
    std::u16string out(256, u'\0');
    int needed = 0;
    if (sgw_get_slide_title(f, slide, reinterpret_cast<uint16_t*>(out.data()), int(out.size()),
                            &needed) != kResultOk)
        return u"?";
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

struct Kind {
    const char* name;
    const char* corpus;
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

class SgwCrashRecoveryCorpus : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        ScratchSetRoot((dir / "root").c_str());
        deck = dir / (std::string("typed.") + GetParam().name);
        fs::copy_file(testsupport::CorpusPath(GetParam().corpus), deck);
        fs::permissions(deck, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }
    void TearDown() override { ScratchSetRoot(nullptr); }

    /// In a child process: opens the deck in the folder, types at the start of the outline
    /// (the first title) one key at a time, keeps the edits and is killed.
    void TypeAndDie() {
        const pid_t child = ::fork();
        if (child == 0) {
            sgw_file* f = nullptr;
            sgw_file_signature signature{};
            if (sgw_get_file_instance(nullptr, P(U(folder)), &f) != kResultOk ||
                sgw_file_open_file(f, P(U(deck)), nullptr, &signature, nullptr) != kResultOk)
                _exit(3);
            if (sgw_file_set_selection(f, kOutline, 0, 0) != kResultOk)
                _exit(4);
            for (const char16_t* c = kTyped; *c != 0; ++c) {
                const char16_t key[2] = {*c, 0};
                if (sgw_file_enter_text(f, reinterpret_cast<const uint16_t*>(key)) != kResultOk)
                    _exit(4);
            }
            if (sgw_file_keep_edits(f) != kResultOk)
                _exit(5);
            testsupport::WriteAll(dir / "signature", std::to_string(signature.uniqueID) + ":" +
                                                         std::to_string(signature.checksum));
            ::raise(SIGKILL);
            _exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }

    sgw_file_signature Signature() const {
        const auto bytes = testsupport::ReadAll(dir / "signature");
        const std::string text(bytes.begin(), bytes.end());
        sgw_file_signature signature{};
        signature.uniqueID = uint32_t(std::stoul(text.substr(0, text.find(':'))));
        signature.checksum = uint32_t(std::stoul(text.substr(text.find(':') + 1)));
        return signature;
    }

    testsupport::ScopedDir dir;
    const std::string folder = dir / "root/sgw_temp-crash";
    std::string deck;
};

TEST_P(SgwCrashRecoveryCorpus, KeptTypingIsRecoveredAfterAKill) {
    ASSERT_NO_FATAL_FAILURE(TypeAndDie());
    EXPECT_TRUE(ScratchIsKept(folder.c_str()));
    sgw_file* f = nullptr;
    ASSERT_EQ(sgw_get_file_instance(nullptr, P(U(folder)), &f), kResultOk);
    sgw_file_signature signature = Signature();
    ASSERT_EQ(sgw_file_unsuspend_file(f, P(U(deck)), nullptr, &signature), kEditsInterrupted);
    signature = Signature();
    ASSERT_EQ(sgw_file_recover_suspended_edits(f, P(U(deck)), nullptr, &signature), kResultOk);
    const std::u16string title = Title(f, 0);
    EXPECT_EQ(title.rfind(kTyped, 0), 0u) << std::string(title.begin(), title.end());
    sgw_file_close_file(f);
    sgw_release_file_instance(&f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SgwCrashRecoveryCorpus,
                         ::testing::Values(Kind{"ppt", "poi/slideshow/SampleShow.ppt"},
                                           Kind{"pptx", "poi/slideshow/SampleShow.pptx"}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

} // namespace test_sgw_crash_recovery
