// The word screen over the engine and corpus documents: opening on a worker, suspending and
// resuming with the edits and their undo (in the same and in a second process), recovery after
// the process was killed, a file changed on disk, removed working files, passwords, and every
// corpus word-processing document opened through the screen.
#include "app/ui/qsettings-user-defaults.h"
#include "app/wordproc/pagewell-undo-manager.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "word-screen-driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace word_screen_corpus_test {

namespace fs = std::filesystem;
using word_screen_driver::ScreenDriver;
using word_screen_driver::World;
using State = PagewellDocumentViewController::State;

/// A copy of a corpus file in the world's documents folder, writable.
std::string CopyIn(World& world, const std::string& relative, const std::string& name) {
    const std::string to = world.dir / ("Documents/" + name);
    fs::copy_file(testsupport::CorpusPath(relative), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
}

struct Sample {
    const char* corpus;
    const char* name;
};
const Sample kSamples[] = {
    {"crypto/outputs/rc4cryptoapi_password_plain.doc", "Plain.doc"},
    {"crypto/outputs/ecma376standard_password_plain.docx", "Plain.docx"},
    {"bmpsuite/readme.txt", "Notes.txt"},
};

/// Runs `child` in a forked process; true when it exited with 0.
bool InChild(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(child());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Open (on the worker while the main thread serves), type, suspend; a new screen with the
// resume flag brings the document back with the edit, and undo takes the edit away.
TEST(WordScreenCorpus, SuspendAndResumeInTheSameProcess) {
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        World world;
        const std::string path = CopyIn(world, sample.corpus, sample.name);
        std::u16string before;
        std::string folder;
        auto s = std::make_unique<ScreenDriver>(world, path, 0);
        ASSERT_NE(s->controller, nullptr);
        ASSERT_TRUE(s->Open());
        ASSERT_EQ(s->controller->state(), State::kOpen) << s->OpenTag();
        before = s->Text(8);
        ASSERT_EQ(s->Type(u"Edited "), 0u);
        EXPECT_EQ(s->Text(7), u"Edited ");
        EXPECT_TRUE(s->controller->hasUnsavedChanges());
        folder = s->controller->file()->folder();
        ASSERT_EQ(s->controller->suspendDocument(), 0u);
        EXPECT_FALSE(s->controller->file()->fileOpen());
        // While the suspended screen lives, its folder is its own: another document opened and
        // closed meanwhile is not asked about it and leaves it alone.
        {
            ScreenDriver o(world, CopyIn(world, kSamples[0].corpus, "Another.doc"), 0);
            ASSERT_TRUE(o.Open());
            EXPECT_EQ(o.OpenTag(), 0);
            const std::string otherFolder = o.controller->file()->folder();
            o.controller->forceCloseDocument();
            EXPECT_FALSE(fs::exists(otherFolder)) << "a close removes its folder";
        }
        // The screen goes (the application quits); the folder survives the start-up sweep.
        s.reset();
        ASSERT_EQ(ScratchRemoveAbandonedFolders(), 0u);
        ASSERT_TRUE(fs::exists(folder));
        ScreenDriver r(world, path, kDocumentOpenResume);
        ASSERT_TRUE(r.Open());
        ASSERT_EQ(r.controller->state(), State::kOpen) << r.OpenTag();
        EXPECT_EQ(r.Text(7), u"Edited ");
        EXPECT_EQ(r.controller->file()->folder(), folder);
        EXPECT_TRUE(r.controller->hasUnsavedChanges());
        ASSERT_TRUE(r.controller->undoManager()->canUndo());
        r.controller->undo();
        EXPECT_EQ(r.Text(8), before);
        r.controller->forceCloseDocument();
        EXPECT_FALSE(fs::exists(folder));
    }
}

// Two documents suspended together both come back; each kept its own folder.
TEST(WordScreenCorpus, TwoDocumentsSuspendedTogether) {
    World world;
    const std::string a = CopyIn(world, kSamples[0].corpus, "A.doc");
    const std::string b = CopyIn(world, kSamples[1].corpus, "B.docx");
    {
        ScreenDriver sa(world, a, 0);
        ScreenDriver sb(world, b, 0);
        ASSERT_TRUE(sa.Open());
        ASSERT_TRUE(sb.Open());
        ASSERT_EQ(sa.controller->state(), State::kOpen);
        ASSERT_EQ(sb.controller->state(), State::kOpen);
        ASSERT_EQ(sa.Type(u"AAA "), 0u);
        ASSERT_EQ(sb.Type(u"BBB "), 0u);
        ASSERT_EQ(sa.controller->suspendDocument(), 0u);
        ASSERT_EQ(sb.controller->suspendDocument(), 0u);
    }
    // The start-up sweep leaves suspended documents' folders alone.
    ASSERT_EQ(ScratchRemoveAbandonedFolders(), 0u);
    ScreenDriver ra(world, a, kDocumentOpenResume);
    ScreenDriver rb(world, b, kDocumentOpenResume);
    ASSERT_TRUE(ra.Open());
    ASSERT_TRUE(rb.Open());
    EXPECT_EQ(ra.Text(4), u"AAA ");
    EXPECT_EQ(rb.Text(4), u"BBB ");
    EXPECT_EQ(world.alerts.Alerts().size(), 0u);
}

// The resume in a second process: the record lives in the settings file, the working files in
// the scratch folder, and nothing of the first process is left running.
TEST(WordScreenCorpus, ResumeInASecondProcess) {
    World world;
    const std::string path = CopyIn(world, kSamples[0].corpus, "Plain.doc");
    const std::string ini = world.dir / "settings.ini";
    ASSERT_TRUE(InChild([&] {
        QSettingsUserDefaults defaults(ini);
        world.services.defaults = &defaults;
        ScreenDriver s(world, path, 0);
        if (!s.Open() || s.controller->state() != State::kOpen)
            return 1;
        if (s.Type(u"Second ") != 0)
            return 2;
        if (s.controller->suspendDocument() != 0)
            return 3;
        return 0;
    }));
    QSettingsUserDefaults defaults(ini);
    world.services.defaults = &defaults;
    ScreenDriver r(world, path, kDocumentOpenResume);
    ASSERT_TRUE(r.Open());
    ASSERT_EQ(r.controller->state(), State::kOpen) << r.OpenTag();
    EXPECT_EQ(r.Text(7), u"Second ");
    r.controller->undo();
    EXPECT_NE(r.Text(7), u"Second ");
}

// A process killed with edits: the next screen asks (tag 7); "Yes" and the recovery alert's
// "Yes" bring the edits back, "No" there the saved file.
TEST(WordScreenCorpus, RecoveryAfterAKill) {
    for (const int recover : {1, 0}) {
        SCOPED_TRACE(recover ? "recover" : "abandon");
        World world;
        const std::string path = CopyIn(world, kSamples[0].corpus, "Plain.doc");
        const std::string ini = world.dir / "settings.ini";
        const pid_t pid = fork();
        if (pid == 0) {
            QSettingsUserDefaults defaults(ini);
            world.services.defaults = &defaults;
            ScreenDriver s(world, path, 0);
            if (!s.Open() || s.controller->state() != State::kOpen)
                _exit(1);
            if (s.Type(u"Killed ") != 0)
                _exit(2);
            raise(SIGKILL);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(ScratchRemoveAbandonedFolders(), 0u);

        QSettingsUserDefaults defaults(ini);
        world.services.defaults = &defaults;
        ScreenDriver s(world, path, 0);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.OpenTag(), 7);
        ASSERT_TRUE(s.Press(7, 1));
        ASSERT_EQ(s.OpenTag(), 17);
        ASSERT_TRUE(s.Press(17, recover));
        ASSERT_EQ(s.controller->state(), State::kOpen) << s.OpenTag();
        if (recover)
            EXPECT_EQ(s.Text(7), u"Killed ");
        else
            EXPECT_NE(s.Text(7), u"Killed ");
        s.controller->forceCloseDocument();
    }
}

// A file changed on disk while suspended with edits gives tag 5; working files removed give
// tag 6 and an open from the file.
TEST(WordScreenCorpus, ChangedFileAndMissingWorkingFiles) {
    World world;
    const std::string path = CopyIn(world, kSamples[0].corpus, "Plain.doc");
    std::string folder;
    {
        ScreenDriver s(world, path, 0);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.Type(u"Pending "), 0u);
        folder = s.controller->file()->folder();
        ASSERT_EQ(s.controller->suspendDocument(), 0u);
    }
    // Another program writes the document (a different document of the same kind).
    fs::copy_file(testsupport::CorpusPath("poi/document/53379.doc"), path,
                  fs::copy_options::overwrite_existing);
    {
        ScreenDriver s(world, path, kDocumentOpenResume);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(s.OpenTag(), 5);
        ASSERT_TRUE(s.Press(5, 0));
        EXPECT_EQ(s.controller->state(), State::kOpen);
        EXPECT_NE(s.Text(8), u"Pending ");
        ASSERT_EQ(s.Type(u"Again "), 0u);
        ASSERT_EQ(s.controller->suspendDocument(), 0u);
        folder = s.controller->file()->folder();
    }
    // The working files go, the folder stays.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string()[0] != '.')
            fs::remove_all(entry.path());
    ScreenDriver s(world, path, kDocumentOpenResume);
    ASSERT_TRUE(s.Open());
    EXPECT_EQ(s.OpenTag(), 6);
    world.alerts.PressTagged(6, 0);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.controller->state(), State::kOpen);
    EXPECT_TRUE(s.controller->file()->fileOpen());
}

// A save that fails part-way is reported, leaves the file as it was byte for byte and keeps
// the edits and the screen; a later save succeeds.
TEST(WordScreenCorpus, FailedSavesKeepFileAndEdits) {
    for (const Sample& sample : {kSamples[0], kSamples[1]}) {
        SCOPED_TRACE(sample.name);
        World world;
        const std::string path = CopyIn(world, sample.corpus, sample.name);
        const auto original = testsupport::ReadAll(path);
        ScreenDriver s(world, path, 0);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.controller->state(), State::kOpen);
        ASSERT_EQ(s.Type(u"Saved "), 0u);
        for (const bool persistent : {false, true}) {
            testsupport::FaultyIo io;
            io.failWritesAfter = persistent ? 0 : 3;
            ResultCode saved = 0;
            {
                testsupport::IoScope scope(&io);
                saved = s.controller->saveDocument();
            }
            ASSERT_NE(saved, 0u) << "the failure was not injected";
            EXPECT_EQ(testsupport::ReadAll(path), original);
            EXPECT_EQ(s.OpenTag(), 0) << "a reported failure is an untagged alert";
            ASSERT_NE(world.alerts.Last(), nullptr);
            // The disk filled (the injected failure's ENOSPC), in words.
            EXPECT_EQ(world.alerts.Last()->title, "Disk Full");
            EXPECT_NE(world.alerts.Last()->message.find("The disk is full"), std::string::npos);
            world.alerts.Press(0);
            EXPECT_EQ(s.controller->state(), State::kOpen);
            EXPECT_EQ(s.Text(6), u"Saved ");
        }
        ASSERT_EQ(s.controller->saveDocument(), 0u);
        EXPECT_NE(testsupport::ReadAll(path), original);
        s.controller->forceCloseDocument();
        ScreenDriver again(world, path, 0);
        ASSERT_TRUE(again.Open());
        EXPECT_EQ(again.Text(6), u"Saved ");
        again.controller->forceCloseDocument();
    }
}

// Passwords: the binary RC4 document asks, asks again when wrong and opens with "tika"; the
// ECMA-376 standard encryption opens with its password; RC4 CryptoAPI is not supported (tag
// 1000).
TEST(WordScreenCorpus, Passwords) {
    World world;
    {
        const std::string path =
            CopyIn(world, "poi/document/password_tika_binaryrc4.doc", "Tika.doc");
        ScreenDriver s(world, path, 0);
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(world.prompt.Open());
        ASSERT_TRUE(s.Password(std::string("wrong")));
        // A wrong password is said to be wrong; the prompt asks again once that is answered.
        ASSERT_NE(world.alerts.Last(), nullptr);
        EXPECT_EQ(world.alerts.Last()->title, "Wrong Password");
        ASSERT_TRUE(world.alerts.Press(0));
        ASSERT_TRUE(s.Settle());
        ASSERT_TRUE(world.prompt.Open());
        ASSERT_TRUE(s.Password(std::string("tika")));
        ASSERT_EQ(s.controller->state(), State::kOpen);
        EXPECT_EQ(s.Text(10), u"This is an");
        s.controller->forceCloseDocument();
    }
    {
        const std::string path =
            CopyIn(world, "crypto/inputs/ecma376standard_password.docx", "Standard.docx");
        ScreenDriver s(world, path, 0);
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Password(std::string("Password1234_")));
        EXPECT_EQ(s.controller->state(), State::kOpen);
        s.controller->forceCloseDocument();
    }
    {
        const std::string path =
            CopyIn(world, "crypto/inputs/rc4cryptoapi_password.doc", "CryptoApi.doc");
        ScreenDriver s(world, path, 0);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(s.OpenTag(), 1000);
        ASSERT_TRUE(s.Press(1000, 0));
        EXPECT_EQ(s.controller->state(), State::kClosed);
    }
}

// Every corpus .doc, .docx and .docm through the screen in one process ends open, in an alert
// or in the prompt; an RTF named .doc gives tag 19. Layouts are not waited for.
TEST(WordScreenCorpus, EveryWordDocument) {
    World world;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && (ext == ".doc" || ext == ".docx" || ext == ".docm"))
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    ASSERT_GT(paths.size(), 100u);
    const std::string rtf = world.dir / "Documents/Letter.doc";
    {
        std::ofstream out(rtf, std::ios::binary);
        out << "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 Hello, world.\\par}";
    }
    paths.insert(paths.begin(), rtf);
    int opened = 0, alerted = 0, prompted = 0;
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.string());
        world.alerts.Clear();
        const int asked = world.prompt.asked;
        ScreenDriver s(world, path.string(), 0);
        ASSERT_NE(s.controller, nullptr);
        ASSERT_TRUE(s.Open(120000));
        if (path == rtf) {
            EXPECT_EQ(s.OpenTag(), 19);
        }
        if (s.controller->state() == State::kOpen)
            opened++;
        else if (world.prompt.asked > asked)
            prompted++;
        else if (s.OpenTag() != 0)
            alerted++;
        else
            ADD_FAILURE() << "neither open, nor asking";
        world.prompt.Close();
        s.controller->forceCloseDocument();
    }
    std::printf("word screen corpus: %zu files, %d open, %d alerts, %d prompts\n", paths.size(),
                opened, alerted, prompted);
    EXPECT_GT(opened, int(paths.size()) / 2);
}

} // namespace word_screen_corpus_test
