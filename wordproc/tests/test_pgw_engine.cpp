// The engine behind pgw_file: its start (services, application state, style names), its scratch
// folder (private, locked, kept only while it must outlive the instance), and the facade's state
// rules with a document open (a fake model resumed through the unsuspend path).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/scratch.h"
#include "core/vfile.h"
#include "fake-model.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/action-manager.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/layout/class-factory-cocoa-touch.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-engine.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/store/pgw-locale.h"

namespace test_pgw_engine {

namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ScopedDir;
using testsupport::WriteAll;

std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
const uint16_t* P(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

DPGWEngine* EngineOf(pgw_file* f) {
    return static_cast<DPGWEngine*>(reinterpret_cast<DPGWEngineBase*>(f));
}

// Whether another holder would be turned away from the folder's lock.
bool IsLocked(const std::string& folder) {
    const int fd = ::open((folder + "/" + kScratchLockName).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

class ScratchRoot : public testing::Test {
protected:
    void SetUp() override { ScratchSetRoot((m_dir / "root").c_str()); }
    void TearDown() override { ScratchSetRoot(nullptr); }

    pgw_file* Start(const std::string& folder) {
        const std::u16string wide = U(folder);
        pgw_file* f = nullptr;
        EXPECT_EQ(pgw_get_file_instance(nullptr, folder.empty() ? nullptr : P(wide), &f), 0u);
        return f;
    }

    ScopedDir m_dir;
};

TEST_F(ScratchRoot, StartSetsEditingModeAndTheStyleNames) {
    pgw_file* f = Start("");
    ASSERT_NE(f, nullptr);
    DPGWEngine* engine = EngineOf(f);
    ASSERT_NE(engine->GetAppState(), nullptr);
    EXPECT_EQ(engine->GetAppState()->appEditMode, DAppState::kEditing);
    EXPECT_TRUE(engine->GetAppState()->engineStarted);
    ASSERT_NE(engine->GetLocale(), nullptr);
    const uint16_t* heading = engine->GetLocale()->GetStyleName(PGWLocale::kHeading1);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(heading)), u"Heading 1");
    // The class factory hands out the engine's own font manager.
    ASSERT_NE(engine->GetFontManager(), nullptr);
    ASSERT_NE(engine->GetClassFactory(), nullptr);
    void* fonts = nullptr;
    ASSERT_EQ(engine->GetClassFactory()->GetInstance(kClassFontManager, &fonts), 0u);
    EXPECT_EQ(fonts, engine->GetFontManager());
    (void)static_cast<DFontManagerQuartz*>(fonts)->ReleaseFontManager();
    pgw_release_file_instance(&f);
    EXPECT_EQ(f, nullptr);
}

TEST_F(ScratchRoot, InstancesWithoutAFolderNeverShareOne) {
    pgw_file* a = Start("");
    pgw_file* b = Start("");
    ASSERT_TRUE(a && b);
    const std::string fa = EngineOf(a)->GetFolder();
    const std::string fb = EngineOf(b)->GetFolder();
    EXPECT_NE(fa, fb);
    for (const std::string& folder : {fa, fb}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(fs::path(folder).parent_path(), m_dir.path() / "root");
        EXPECT_EQ(ModeOf(folder), 0700u);
        EXPECT_TRUE(IsLocked(folder));
    }
    // The binding places working files in the instance's own folder.
    auto* binding = dynamic_cast<DPlatformExtenderCocoaTouch*>(EngineOf(a)->GetPlatformExtender());
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->GetFolder(), fa);
    VFile working;
    ASSERT_EQ(binding->InitWorkingFile(&working, "1WdDoc.zuv"), 0u);
    EXPECT_EQ(fs::path(working.GetPath()).parent_path(), fs::path(fa));

    pgw_release_file_instance(&a);
    EXPECT_FALSE(fs::exists(fa)) << "an unmarked folder goes with its instance";
    EXPECT_TRUE(fs::exists(fb));
    pgw_release_file_instance(&b);
    EXPECT_FALSE(fs::exists(fb));
}

TEST_F(ScratchRoot, GivenFolderIsMadePrivateAndKeptOnlyWhenMarked) {
    const std::string folder = m_dir / "app/docs/pgw_temp";
    pgw_file* f = Start(folder);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(EngineOf(f)->GetFolder(), folder);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(m_dir / "app"), 0700u);
    EXPECT_TRUE(IsLocked(folder));

    // A second instance cannot take a folder that a live one holds.
    int standIn = 0;
    pgw_file* second = reinterpret_cast<pgw_file*>(&standIn); // must be cleared
    EXPECT_EQ(pgw_get_file_instance(nullptr, P(U(folder)), &second), kErrFileAlreadyOpen);
    EXPECT_EQ(second, nullptr);

    // Marked (a suspended document's state), the folder outlives the instance, unlocked.
    WriteAll(folder + "/SavedState.zuv", {1, 2});
    ASSERT_EQ(ScratchMarkKept(folder.c_str(), true), 0u);
    pgw_release_file_instance(&f);
    EXPECT_TRUE(fs::exists(folder + "/SavedState.zuv"));
    EXPECT_FALSE(IsLocked(folder));

    // The next instance finds it; closing without resuming keeps the suspended state.
    f = Start(folder);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pgw_file_close_file(f), 0u);
    pgw_release_file_instance(&f);
    EXPECT_TRUE(fs::exists(folder + "/SavedState.zuv"));
    EXPECT_TRUE(ScratchIsKept(folder.c_str()));
}

TEST_F(ScratchRoot, ForeignFoldersAreRefused) {
    WriteAll(m_dir / "plain", {9});
    fs::create_directory(m_dir / "target");
    fs::create_directory_symlink(m_dir / "target", m_dir / "linked");
    for (const std::string& bad : {m_dir / "plain", m_dir / "linked", std::string("relative")}) {
        SCOPED_TRACE(bad);
        int standIn = 0;
        pgw_file* f = reinterpret_cast<pgw_file*>(&standIn); // must be cleared
        EXPECT_NE(pgw_get_file_instance(nullptr, P(U(bad)), &f), 0u);
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_TRUE(testsupport::ReadAll(m_dir / "plain") == std::vector<uint8_t>{9});
    EXPECT_TRUE(fs::is_empty(m_dir / "target"));
}

// A document open in the facade: a fake model resumed through the unsuspend path.
class PgwOpenDocument : public ScratchRoot {
protected:
    void SetUp() override {
        ScratchRoot::SetUp();
        m_file = Start("");
        ASSERT_NE(m_file, nullptr);
        WriteAll(m_doc, {0xD0, 0xCF});
        Resume(nullptr);
    }
    void TearDown() override {
        pgw_release_file_instance(&m_file);
        ScratchRoot::TearDown();
    }
    // Hands the action manager a fake model and resumes it (signature 7, as the fake reports).
    void Resume(const char* password) {
        m_model = new FakeModel();
        DActionManager* am = EngineOf(m_file)->GetActionManager();
        ASSERT_EQ(am->AdoptModel(m_model, DActionManager::kBinaryModel), 0u);
        ASSERT_EQ(am->InitView(), 0u);
        pgw_file_signature sig{7, 9};
        const std::u16string pw = U(password ? password : "");
        ASSERT_EQ(pgw_file_unsuspend_file(m_file, P(U(m_doc)), password ? P(pw) : nullptr, &sig),
                  0u);
    }
    bool Kept() { return ScratchIsKept(EngineOf(m_file)->GetFolder().c_str()); }

    const std::string m_doc = m_dir / "doc.doc";
    pgw_file* m_file = nullptr;
    FakeModel* m_model = nullptr;
    // A pagination handle over a pagination that was never given a document or settings.
    DPagination m_paginationStandIn;
    pgw_pagination m_pagination{nullptr, &m_paginationStandIn};
};

TEST_F(PgwOpenDocument, KeptMarkFollowsOpenSuspendedAndEncrypted) {
    const std::string folder = EngineOf(m_file)->GetFolder();
    EXPECT_TRUE(Kept()) << "an open unencrypted document can be recovered after a crash";
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
    EXPECT_FALSE(Kept());

    Resume("secret");
    EXPECT_FALSE(Kept()) << "an open encrypted document never outlives a crash";
    ASSERT_EQ(pgw_file_suspend_file(m_file), 0u);
    EXPECT_TRUE(Kept()) << "a suspended document waits in the folder";
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
    EXPECT_TRUE(Kept()) << "closing nothing does not give up the suspended state";

    // Resumed (encrypted) it is unmarked again; closed and released, the folder goes.
    Resume("secret");
    EXPECT_FALSE(Kept());
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
    pgw_release_file_instance(&m_file);
    EXPECT_FALSE(fs::exists(folder));
}

// A kept mark that cannot be made durable is taken off again, so that the folder is not kept
// for ever behind the engine's back; the next open marks it as usual.
TEST_F(PgwOpenDocument, AMarkThatDoesNotReachTheDiskIsTakenOff) {
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
    ASSERT_FALSE(Kept());
    struct NoFolderSyncIo : VFileIo {
        int SyncFd(int) override {
            errno = EIO;
            return -1;
        }
    } io;
    VFile::SetIo(&io);
    Resume(nullptr);
    VFile::SetIo(nullptr);
    EXPECT_FALSE(Kept()) << "a mark not known to be on disk stayed";
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
    Resume(nullptr);
    EXPECT_TRUE(Kept());
}

TEST_F(PgwOpenDocument, SuspendedFolderSurvivesRelease) {
    const std::string folder = EngineOf(m_file)->GetFolder();
    ASSERT_EQ(pgw_file_suspend_file(m_file), 0u);
    pgw_release_file_instance(&m_file);
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_FALSE(IsLocked(folder));
    ASSERT_EQ(ScratchRemoveFolder(folder.c_str()), 0u);
}

TEST_F(PgwOpenDocument, ReplaceAllHoldsOrdinaryOperationsBack) {
    pgw_find_status status = kPgwFindEndOfSelection; // the fake leaves the status as given
    uint32_t count = 0;
    ASSERT_EQ(pgw_file_do_replace_all(m_file, &status, &count), 0u);
    EXPECT_EQ(pgw_file_find_next(m_file, &status), kErrPgwReplaceAllRunning);
    EXPECT_EQ(pgw_file_enter_text(m_file, P(U("x"))), kErrPgwReplaceAllRunning);
    // Drawing, the view height and the next step go on.
    int32_t height = 0;
    m_pagination.engine = reinterpret_cast<DPGWEngineBase*>(m_file);
    EXPECT_NE(pgw_pagination_get_view_height(&m_pagination, kPgwViewMain, &height),
              kErrPgwReplaceAllRunning);
    EXPECT_NE(pgw_pagination_render(&m_pagination, kPgwViewMain, 0, 0, nullptr, 10, 10, nullptr),
              kErrPgwReplaceAllRunning);
    status = kPgwFindEndOfDocument;
    ASSERT_EQ(pgw_file_do_replace_all(m_file, &status, &count), 0u);
    EXPECT_EQ(pgw_file_find_next(m_file, &status), kErrPgwReplaceAllRunning);
    ASSERT_EQ(pgw_file_end_find_replace(m_file), 0u);
    EXPECT_EQ(pgw_file_find_next(m_file, &status), 0u);

    // A step that completes, and a step that fails, both end the replace-all.
    status = kPgwFindAllSearched;
    ASSERT_EQ(pgw_file_do_replace_all(m_file, &status, &count), 0u);
    EXPECT_EQ(pgw_file_find_next(m_file, &status), 0u);
    m_model->results["ReplaceAll"] = 0x07370906; // a code that keeps the document
    status = kPgwFindEndOfSelection;
    EXPECT_EQ(pgw_file_do_replace_all(m_file, &status, &count), 0x07370906u);
    EXPECT_EQ(pgw_file_find_next(m_file, &status), 0u);
}

TEST_F(PgwOpenDocument, RenderRectangleChecks) {
    m_pagination.engine = reinterpret_cast<DPGWEngineBase*>(m_file);
    struct Case {
        ost_rect rect;
        bool refused;
    };
    for (const Case& c : {
             Case{{-1, 0, 10, 10}, true},
             Case{{0, -5, 10, 10}, false}, // only the left edge must be inside
             Case{{90, 0, 10, 10}, false},
             Case{{91, 0, 10, 10}, true},
             Case{{0, 95, 10, 5}, false},
             Case{{0, 95, 10, 6}, true},
             Case{{0x7FFFFFF0, 0, 0x7FFFFFF0, 1}, true}, // a sum past the integer range
             Case{{5, 0, -10, 10}, true},
         }) {
        SCOPED_TRACE(testing::Message()
                     << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height);
        const ResultCode rc =
            pgw_pagination_render(&m_pagination, kPgwViewMain, 0, 0, nullptr, 100, 100, &c.rect);
        if (c.refused)
            EXPECT_EQ(rc, 0x07370902u);
        else
            EXPECT_NE(rc, 0x07370902u);
    }
}

TEST_F(PgwOpenDocument, SettingsAndArgumentRefusals) {
    pgw_pagination_settings settings{2, 480, 1, 640, 320, 5, 112, 0};
    pgw_pagination* p = nullptr;
    EXPECT_EQ(pgw_file_initialize_word_wrap_pagination(m_file, &settings, 0, &p), 0x07370902u);
    settings.kind = 0;
    // Valid settings make a pagination. The stand-in model has no characters, so the default
    // chunk (a tenth of the document, else all of it) is 0: the layout refuses to start.
    ASSERT_EQ(pgw_file_initialize_word_wrap_pagination(m_file, &settings, 0, &p), kResultOk);
    ASSERT_NE(p, nullptr);
    uint32_t percent = 0;
    EXPECT_EQ(pgw_pagination_process_chunk(p, &percent), 0x07370902u);
    int32_t height = -1;
    EXPECT_EQ(pgw_pagination_get_view_height(p, kPgwViewMain, &height), kResultOk);
    EXPECT_EQ(height, 0) << "an empty story is 0 high";
    EXPECT_EQ(pgw_release_pagination(&p), kResultOk);
    EXPECT_EQ(p, nullptr);

    const std::u16string clipPath = U(m_dir / "clip.zuv");
    const pgw_clipboard clip{0, P(clipPath)};
    EXPECT_EQ(pgw_file_copy(m_file, 0, &clip), kErrBadArgument);
    EXPECT_EQ(pgw_file_paste(m_file, &clip), 0x07370103u) << "nothing to paste from";
    EXPECT_FALSE(m_model->Called("Paste"));
    EXPECT_EQ(pgw_file_enter_control_character(m_file, pgw_control_char(6), false),
              kErrBadArgument);
    EXPECT_EQ(pgw_file_initialize_find_replace(m_file, pgw_find_procedure_flags(8), 0),
              kErrBadArgument);
    EXPECT_EQ(pgw_file_set_find_replace_parameters(m_file, P(U("")), nullptr, kPgwFindMatchCase),
              kErrBadArgument);
    EXPECT_EQ(pgw_file_set_find_replace_parameters(m_file, P(U("a")), nullptr,
                                                   pgw_find_replace_flags(20)),
              kErrBadArgument);
    EXPECT_EQ(pgw_file_set_configuration_bool(m_file, pgw_configuration_types(1), true),
              kErrBadArgument);
    // The fake's font table is empty: no index is below its count.
    uint16_t name[4];
    int32_t needed = 0;
    EXPECT_EQ(pgw_file_get_font_name(m_file, 0, name, 4, &needed), kErrBadArgument);
    m_pagination.engine = reinterpret_cast<DPGWEngineBase*>(m_file);
    bool changed = false;
    EXPECT_EQ(
        pgw_pagination_mouse_down(&m_pagination, kPgwViewMain, pgw_mouse_flags(0), 1, 1, &changed),
        kErrBadArgument);
    EXPECT_EQ(
        pgw_pagination_move_insertion_point(&m_pagination, kPgwMoveLeft, pgw_navigation_flags(4)),
        kErrBadArgument);
}

TEST_F(PgwOpenDocument, CopyMakesMissingClipboardFilesAndCleansUp) {
    const std::string plain = m_dir / "pgw_clip_plain.zuv";
    const std::string rtf = m_dir / "pgw_clip_rtf.zuv";
    const std::u16string wp = U(plain), wr = U(rtf);
    const pgw_clipboard clips[2] = {{0, P(wp)}, {1, P(wr)}};
    ASSERT_EQ(pgw_file_copy(m_file, 2, clips), 0u);
    EXPECT_TRUE(m_model->Called("Copy"));
    EXPECT_TRUE(fs::exists(plain));
    EXPECT_TRUE(fs::exists(rtf));
    // A record that cannot be set up stops the copy before the model sees it.
    const std::u16string nowhere = U(m_dir / "no/such/folder/x.zuv");
    const pgw_clipboard bad[2] = {{0, P(wp)}, {1, P(nowhere)}};
    m_model->calls.clear();
    EXPECT_NE(pgw_file_cut(m_file, 2, bad), 0u);
    EXPECT_FALSE(m_model->Called("Cut"));
}

TEST_F(PgwOpenDocument, SaveAsNeverOverwritesUnasked) {
    const std::string target = m_dir / "exists.doc";
    WriteAll(target, {5});
    pgw_file_signature sig{};
    EXPECT_EQ(pgw_file_save_file_as(m_file, P(U(target)), false, false, kPgwFormatWord97, &sig),
              0x0737010Cu);
    EXPECT_FALSE(m_model->Called("SaveFileAs"));
    EXPECT_EQ(pgw_file_save_file_as(m_file, P(U(target)), false, true, kPgwFormatWord97, &sig), 0u);
    EXPECT_TRUE(m_model->Called("SaveFileAs"));
}

TEST_F(PgwOpenDocument, FatalErrorLeavesTheDocumentUnviewableUntilClosed) {
    // A failed selection read still reports no selection.
    m_model->results["GetSelectionDomain"] = 0x07370906;
    pgw_view_mode view = kPgwViewMain;
    uint32_t start = 9, end = 9;
    int32_t textbox = 9;
    EXPECT_NE(pgw_file_get_selection(m_file, &view, &start, &end, &textbox), 0u);
    EXPECT_EQ(view, kPgwViewNone);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(textbox, 0);

    m_model->results["SetText"] = 0x07370001; // out of memory: the document is dropped
    EXPECT_EQ(pgw_file_enter_text(m_file, P(U("x"))), 0x07370001u);
    EXPECT_EQ(pgw_file_enter_text(m_file, P(U("y"))), kErrPgwNotViewable);
    EXPECT_EQ(pgw_file_undo(m_file), kErrPgwNotViewable);
    // Operations that skip the viewable test reach the action manager, which has no model.
    uint32_t count = 0;
    EXPECT_EQ(pgw_file_get_num_fonts(m_file, &count), 0x07370A02u);
    EXPECT_EQ(pgw_file_close_file(m_file), 0u);
    EXPECT_EQ(pgw_file_undo(m_file), 0x07370011u);
}

} // namespace

} // namespace test_pgw_engine
