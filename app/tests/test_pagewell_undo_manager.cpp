// The word screen's undo manager: answers while the document opens without waiting for the
// worker, the notifications around each step (never with the file lock held), and an undo
// and redo through the engine on a sample document.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "appbase/notifications.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/pagewell-undo-manager.h"
#include "core/scratch.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_pagewell_undo_manager {

namespace fs = std::filesystem;

// Declare it after the test's ScopedDir, so that the root is reset before the directory is
// removed.
class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

struct Posted {
    std::string name;
    // Stays false when no file was given to the recorder, so it means something only in tests that
    // set `file_`.
    bool lockFree = false;
    // Empty when the notification carried no code, which differs from a code of 0: a finished undo
    // carries 0, while the notification before it carries none.
    std::optional<int64_t> code;
};

// Records every notification the manager posts, and whether another thread could take the
// file's lock at that moment.
struct Recorder {
    // The callback keeps `this`, so a recorder must stay where it was built. Only notifications
    // sent by this manager are asked for.
    Recorder(NotificationCenter& center, PagewellUndoManager& manager) : center(center) {
        id = center.AddObserver("", &manager, [this](const Notification& n) {
            Posted p;
            p.name = n.name;
            if (auto file = file_)
                p.lockFree = std::async(std::launch::async, [file] {
                                 // Tried on another thread, because trying a lock the posting
                                 // thread itself holds would prove nothing or be undefined.
                                 // `try_lock` does not wait, so a held lock gives false and no
                                 // deadlock, although the post waits for this result.
                                 if (!file->try_lock())
                                     return false;
                                 file->unlock();
                                 return true;
                             }).get();
            // The choice between the stored value and a null one makes a temporary, which the
            // const reference keeps alive to the end of the callback.
            const PropertyValue& code = n.userInfo.count(kPagewellUndoRedoErrorKey) != 0
                                            ? n.userInfo.at(kPagewellUndoRedoErrorKey)
                                            : PropertyValue();
            if (!code.IsNull())
                p.code = code.AsInt();
            posted.push_back(p);
        });
    }
    // The observer goes before the members its callback writes to. The center must outlive the
    // recorder, so the tests declare it first.
    ~Recorder() { center.RemoveObserver(id); }
    NotificationCenter& center;
    NotificationCenter::ObserverId id;
    std::shared_ptr<PagewellFile> file_;
    std::vector<Posted> posted;
};

TEST(PagewellUndoManager, NoAnswerFromTheEngineWhileTheDocumentOpens) {
    testsupport::ScopedDir dir;
    ScratchRoot root(dir / "scratch");
    NotificationCenter center;
    PagewellUndoManager manager(center);
    EXPECT_FALSE(manager.canUndo()); // no file object yet
    auto file = PagewellFile::initWithFile(dir / "a.doc");
    manager.setFile(file);
    // A worker holds the lock for the whole open: the buttons ask without waiting for it.
    std::promise<void> taken;
    // Two promises give a fixed order without sleeping: `taken` says that the worker has the lock,
    // `release` lets it go.
    std::promise<void> release;
    std::thread worker([&] {
        std::lock_guard<PagewellFile> guard(*file);
        taken.set_value();
        release.get_future().wait();
    });
    // Without this wait the manager might be asked before the lock is taken, and the test would
    // pass without testing anything.
    taken.get_future().wait();
    // Asked on a thread of its own, so that a manager which waits for the lock shows up as a
    // timeout after 5 seconds and does not hang the test.
    auto answers = std::async(std::launch::async,
                              [&] { return std::make_pair(manager.canUndo(), manager.canRedo()); });
    const bool answered = answers.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Release and join come before the assertion, which returns on failure. Leaving with the
    // worker still joinable would end the whole program.
    release.set_value();
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answers.get(), std::make_pair(false, false));
    EXPECT_FALSE(manager.isUndoing());
    EXPECT_FALSE(manager.isRedoing());
}

// A step without a file still posts its pair, so that an observer which reacts to the first one
// also gets the second.
TEST(PagewellUndoManager, WithoutAFileBothNotificationsCarryTheEnginesCode) {
    NotificationCenter center;
    PagewellUndoManager manager(center);
    Recorder recorder(center, manager);
    manager.redo();
    ASSERT_EQ(recorder.posted.size(), 2u);
    EXPECT_EQ(recorder.posted[0].name, kUndoManagerWillRedoChangeNotification);
    EXPECT_FALSE(recorder.posted[0].code);
    EXPECT_EQ(recorder.posted[1].name, kUndoManagerDidRedoChangeNotification);
    // The code stands only in the second notification, since the first goes out before the outcome
    // is known.
    EXPECT_EQ(recorder.posted[1].code, int64_t{kErrMissingObject});
}

std::string MainText(PagewellFile& file) {
    // Takes the file's lock itself, so it is called with no guard held. When the engine refuses,
    // the result is an empty string.
    std::lock_guard<PagewellFile> guard(file);
    uint32_t start = 0;
    uint32_t end = 0;
    if (pgw_file_get_character_count(file.file(), kPgwViewMain, &start, &end) != 0)
        return {};
    std::vector<uint16_t> buffer(end - start + 1);
    int32_t length = static_cast<int32_t>(buffer.size());
    if (pgw_file_get_predictive_text(file.file(), kPgwViewMain, start,
                                     static_cast<int32_t>(end - start), buffer.data(),
                                     &length) != 0)
        return {};
    std::string text;
    for (int32_t i = 0; i < length && i < static_cast<int32_t>(buffer.size()); ++i)
        text.push_back(buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?');
    return text;
}

TEST(PagewellUndoManagerCorpus, UndoAndRedoThroughTheEngine) {
    testsupport::ScopedDir dir;
    ScratchRoot root(dir / "scratch");
    const std::string path = dir / "plain.doc";
    fs::copy_file(testsupport::CorpusPath("crypto/inputs/plain.doc"), path);
    NotificationCenter center;
    PagewellUndoManager manager(center);
    auto file = PagewellFile::initWithFile(path);
    manager.setFile(file);
    Recorder recorder(center, manager);
    // Set before the first undo, so that the lock is tried at each notification from then on.
    recorder.file_ = file;
    ASSERT_EQ(file->openFile(nullptr), 0u);
    const std::string original = MainText(*file);
    EXPECT_FALSE(manager.canUndo());

    // Nothing to undo yet: both notifications all the same.
    manager.undo();
    // The recorder was already listening during the open, so exactly 2 also shows that opening
    // posts nothing through the manager.
    ASSERT_EQ(recorder.posted.size(), 2u);
    EXPECT_TRUE(recorder.posted[1].code);
    EXPECT_EQ(MainText(*file), original);
    // Starts the count afresh, so that the undo below stands at 0 and 1 and the redo at 2 and 3.
    recorder.posted.clear();

    {
        // The edit goes straight to the engine and the manager is not told. `canUndo()` below must
        // find out from the engine. The guard's scope ends before `MainText` takes the lock again.
        std::lock_guard<PagewellFile> guard(*file);
        ASSERT_EQ(pgw_file_set_selection(file->file(), kPgwViewMain, 0, 0), 0u);
        const std::u16string typed = u"Typed ";
        ASSERT_EQ(
            pgw_file_enter_text(file->file(), reinterpret_cast<const uint16_t*>(typed.c_str())),
            0u);
    }
    const std::string edited = MainText(*file);
    ASSERT_NE(edited, original);
    EXPECT_TRUE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());

    manager.undo();
    EXPECT_EQ(MainText(*file), original);
    ASSERT_EQ(recorder.posted.size(), 2u);
    EXPECT_EQ(recorder.posted[0].name, kUndoManagerWillUndoChangeNotification);
    EXPECT_EQ(recorder.posted[1].name, kUndoManagerDidUndoChangeNotification);
    // Comparing with 0 is false for an empty optional, so this asks for a code that is present and
    // is 0.
    EXPECT_EQ(recorder.posted[1].code, 0);
    // An observer may use the file from its callback, and would block if the lock were still held
    // while the notification goes out.
    for (const Posted& p : recorder.posted)
        EXPECT_TRUE(p.lockFree) << p.name << " posted with the file lock held";
    EXPECT_TRUE(manager.canRedo());

    manager.redo();
    EXPECT_EQ(MainText(*file), edited);
    ASSERT_EQ(recorder.posted.size(), 4u);
    EXPECT_EQ(recorder.posted[2].name, kUndoManagerWillRedoChangeNotification);
    EXPECT_EQ(recorder.posted[3].name, kUndoManagerDidRedoChangeNotification);
    EXPECT_EQ(recorder.posted[3].code, 0);

    // Closed: no answer from the engine any more.
    EXPECT_EQ(file->closeFile(), 0u);
    // The redo left a step that could be undone, so false here comes from the closed document and
    // not from an empty history.
    EXPECT_FALSE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
}

} // namespace test_pagewell_undo_manager
