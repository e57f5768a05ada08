// The slide picker's list with the real engine and a fake renderer: the order thumbnails are
// made in (slide 0, then 1 to 33 queued, visible rows first), the 35-entry cache, the one-slide
// copies in the document's own scratch folder, editing only with two slides or more, a move
// renumbering the slides between, and a delete that keeps the list right when putting the
// caret back into the notes fails afterwards.
#include "app/slides/stagewell-slide-picker.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace stagewell_slide_picker_test {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using stagewell_driver::EngineFaults;

class FakeRenderer : public ISlidePickerRenderer {
public:
    void loadFile(const std::string& path) override {
        loads.push_back(path);
        loading = true;
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    void stopLoading() override {
        loading = false;
        stops++;
    }
    bool isLoading() const override { return loading; }
    std::vector<std::string> loads;
    bool loading = false;
    int stops = 0;
};

class FakeList : public ISlidePickerListView {
public:
    bool listMoving() const override { return moving; }
    std::pair<int, int> visibleRows() const override { return visible; }
    void rowImageChanged(int row) override { changed.push_back(row); }
    void reloadRows() override { reloads++; }
    void rowInserted(int row) override { inserted.push_back(row); }
    void rowDeleted(int row) override { deleted.push_back(row); }
    void showAlert(const AlertRequest& request) override { alerts.push_back(request); }
    bool moving = false;
    std::pair<int, int> visible{INT_MAX, 0};
    std::vector<int> changed, inserted, deleted;
    int reloads = 0;
    std::vector<AlertRequest> alerts;
};

/// A drawn page: 200 x 150, its pixel values telling where they came from.
SlidePicture Page(uint32_t tag) {
    SlidePicture page;
    page.width = SlidePickerViewController::kRendererWidth;
    page.height = SlidePickerViewController::kRendererHeight;
    page.pixels.assign(size_t(page.width) * size_t(page.height), 0xFF000000u | tag);
    return page;
}

struct Picker : ::testing::Test {
    void Open(const char* corpus) {
        const std::string ext = fs::path(corpus).extension().string();
        const std::string path = world.home + "/Documents/deck" + ext;
        fs::copy_file(testsupport::CorpusPath(corpus), path);
        StagewellFile::Options options;
        options.engine = &stagewell_driver::FaultyEngine();
        file = StagewellFile::initWithFile(path, options);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->openFile(nullptr), kResultOk);
        canvas = std::make_unique<stagewell_driver::OutlineCanvas>(*file);
        ASSERT_TRUE(canvas->ok);
    }
    void Grow(int slides) {
        std::lock_guard<StagewellFile> hold(*file);
        int count = 0;
        ASSERT_EQ(sgw_get_slide_count(file->file(), &count), kResultOk);
        for (; count < slides; ++count)
            ASSERT_EQ(sgw_file_insert_slide(file->file(), count), kResultOk);
    }
    std::unique_ptr<SlidePickerViewController> Make() {
        return std::make_unique<SlidePickerViewController>(file, world.scheduler, renderer, list,
                                                           100, 60);
    }
    /// The renderer finishes with a page; the picker photographs it 0.2 s later.
    void Finish(SlidePickerViewController& picker) {
        renderer.loading = false;
        picker.renderFinished(Page(uint32_t(picker.rendererTag())));
        world.scheduler.Advance(SlidePickerViewController::kPhotographDelayMs);
    }
    std::string Title(int slide) {
        std::lock_guard<StagewellFile> hold(*file);
        uint16_t buffer[256] = {};
        int needed = 0;
        EXPECT_EQ(sgw_get_slide_title(file->file(), slide, buffer, 256, &needed), kResultOk);
        std::string out;
        for (int i = 0; i < 256 && buffer[i] != 0; ++i)
            out += buffer[i] < 0x80 ? char(buffer[i]) : '?';
        return out;
    }

    /// The scratch folders go under /dev/shm (a memory file system) where there is one; removed
    /// after the file object below has closed.
    void ScratchInMemory() {
        std::string pattern = "/dev/shm/ostx-picker-XXXXXX";
        if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr)
            return;
        memoryScratch = std::make_unique<MemoryFolder>(pattern);
        ScratchSetRoot(pattern.c_str());
    }
    struct MemoryFolder {
        explicit MemoryFolder(std::string p) : path(std::move(p)) {}
        ~MemoryFolder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
        std::string path;
    };

    stagewell_driver::World world;
    std::unique_ptr<MemoryFolder> memoryScratch;
    std::shared_ptr<StagewellFile> file;
    std::unique_ptr<stagewell_driver::OutlineCanvas> canvas;
    FakeRenderer renderer;
    FakeList list;
};

// Forty slides: more than the 34 rendered ahead and the 35 cached. Opening each slide and
// writing its one-slide copy flushes some hundred working files to disk (7,500 flushes in all,
// whatever the deck's size), which on a disk took over a minute; the scratch folders live in
// memory here, where a flush costs nothing.
TEST_F(Picker, ALongDeckQueuesTheFirst33AfterSlide0AndTheCacheKeeps35) {
    ScratchInMemory();
    Open("poi/slideshow/SampleShow.pptx");
    Grow(40);
    auto picker = Make();
    ASSERT_EQ(picker->numSlides(), 40);
    EXPECT_EQ(fs::path(picker->tempFilePath()).parent_path(), fs::path(file->folder()));
    EXPECT_EQ(fs::path(picker->tempFilePath()).filename(), "slidePickerTemp.pptx");
    picker->loadView();
    EXPECT_EQ(picker->rendererTag(), 0);
    EXPECT_TRUE(picker->rendering());
    ASSERT_EQ(renderer.loads.size(), 1u);
    std::vector<int> expected;
    for (int i = 1; i <= 33; ++i)
        expected.push_back(i);
    EXPECT_EQ(std::vector<int>(picker->slideQueue().begin(), picker->slideQueue().end()),
              expected);

    // A row that shows while slide 0 renders is queued behind, and goes first once visible.
    list.visible = {36, 38};
    EXPECT_EQ(picker->thumbnailForRow(37), nullptr);
    EXPECT_EQ(picker->slideQueue().back(), 37);
    Finish(*picker);
    EXPECT_EQ(picker->rendererTag(), 37);
    EXPECT_EQ(picker->slideQueue().front(), 1); // the others keep their order
    Finish(*picker);
    EXPECT_EQ(list.changed, std::vector<int>{37});
    list.visible = {INT_MAX, 0};
    // The rest in queue order; a row asked for again is served from the cache.
    std::vector<int> order;
    while (picker->rendering()) {
        order.push_back(picker->rendererTag());
        Finish(*picker);
    }
    EXPECT_EQ(order, expected);
    ASSERT_NE(picker->thumbnailForRow(37), nullptr);
    EXPECT_EQ(picker->thumbnailForRow(37)->pixels.front(), 0xFF000000u | 37);
    EXPECT_EQ(picker->thumbnailForRow(37)->width, 100);
    // 35 slides rendered so far: every one cached; one more drops the least recently used.
    EXPECT_EQ(picker->cachedSlides().size(), 35u);
    const int oldest = picker->cachedSlides().back().slideIndex;
    EXPECT_EQ(picker->thumbnailForRow(39), nullptr);
    Finish(*picker);
    EXPECT_EQ(picker->cachedSlides().size(), 35u);
    EXPECT_EQ(picker->cachedSlides().front().slideIndex, 39);
    for (const CachedSlide& cached : picker->cachedSlides())
        EXPECT_NE(cached.slideIndex, oldest);
    picker->didReceiveMemoryWarning();
    EXPECT_TRUE(picker->cachedSlides().empty());
}

TEST_F(Picker, LoadsWaitWhileTheListMoves) {
    Open("poi/slideshow/SampleShow.pptx");
    auto picker = Make();
    list.moving = true;
    picker->loadView();
    EXPECT_TRUE(renderer.loads.empty());
    world.scheduler.Advance(SlidePickerViewController::kLoadRetryMs);
    EXPECT_TRUE(renderer.loads.empty());
    list.moving = false;
    world.scheduler.Advance(SlidePickerViewController::kLoadRetryMs);
    EXPECT_EQ(renderer.loads.size(), 1u);
    // A failed load moves on to the next queued slide at once.
    renderer.loading = false;
    picker->renderFailed();
    EXPECT_EQ(picker->rendererTag(), 1);
}

TEST_F(Picker, AOneSlideDeckCannotBeEdited) {
    Open("poi/slideshow/SampleShow.pptx");
    {
        std::lock_guard<StagewellFile> hold(*file);
        ASSERT_EQ(sgw_file_delete_slide(file->file(), 1), kResultOk);
    }
    auto picker = Make();
    EXPECT_EQ(picker->numSlides(), 1);
    EXPECT_FALSE(picker->canEditRows());
    EngineFaults::Get().ClearCalls();
    picker->deleteRow(0);
    EXPECT_EQ(EngineFaults::Get().Count("deleteSlide"), 0);
    EXPECT_FALSE(picker->edited());
}

TEST_F(Picker, MovingSlide5ToPosition2RenumbersTheSlidesBetween) {
    Open("poi/slideshow/aptia.pptx");
    auto picker = Make();
    ASSERT_GE(picker->numSlides(), 7);
    std::vector<std::string> titles;
    for (int i = 0; i < picker->numSlides(); ++i)
        titles.push_back(Title(i));
    picker->setCurrentSlide(3);
    picker->loadView(); // slide 0 renders; its thumbnail is cached once done
    Finish(*picker);
    Finish(*picker); // slide 1
    Finish(*picker); // slide 2
    picker->moveRow(5, 2);
    EXPECT_TRUE(picker->edited());
    EXPECT_EQ(Title(2), titles[5]);
    EXPECT_EQ(Title(3), titles[2]);
    EXPECT_EQ(Title(4), titles[3]);
    EXPECT_EQ(Title(5), titles[4]);
    EXPECT_EQ(Title(6), titles[6]);
    EXPECT_EQ(picker->titleForRow(2), std::u16string(titles[5].begin(), titles[5].end()));
    EXPECT_EQ(picker->currentSlide(), 4); // the current slide moved along
    // Slide 2's thumbnail is now slide 3's.
    const SlidePicture* moved = picker->thumbnailForRow(3);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->pixels.front(), 0xFF000000u | 2);
    // A refused order shows its alert and reloads.
    EngineFaults::Get().Fail("setSlideOrder", 0x07370004);
    picker->moveRow(0, 1);
    ASSERT_EQ(list.alerts.size(), 1u);
    EXPECT_EQ(list.alerts[0].title, "Error Reordering Slides");
    EXPECT_EQ(list.alerts[0].message, "The slides could not be reordered: bad argument.");
}

// Once the engine deleted the slide, the list follows (rows, count, current slide, edited)
// even when putting the caret back into the notes fails afterwards.
TEST_F(Picker, ADeleteThatFailsAfterTheEngineDeletedKeepsTheNewCount) {
    Open("poi/slideshow/aptia.pptx");
    auto picker = Make();
    const int before = picker->numSlides();
    picker->setCurrentSlide(1);
    const std::string third = Title(2);
    // The caret in slide 1's note: the delete moves it out, deletes, and puts it back.
    {
        std::lock_guard<StagewellFile> hold(*file);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(sgw_file_get_slide_character_range(file->file(), kSgwViewNotes, 1, &start,
                                                     &end),
                  kResultOk);
        ASSERT_EQ(sgw_file_set_selection(file->file(), kSgwViewNotes, start, start), kResultOk);
    }
    // The first selection call (out of the note) passes; putting it back fails.
    EngineFaults::Get().FailAfter("setSelection", 0x07370004, 1);
    picker->deleteRow(1);
    EngineFaults::Get().Reset();
    EXPECT_EQ(EngineFaults::Get().Count("deleteSlide"), 0);
    int count = 0;
    {
        std::lock_guard<StagewellFile> hold(*file);
        ASSERT_EQ(sgw_get_slide_count(file->file(), &count), kResultOk);
    }
    ASSERT_EQ(count, before - 1); // the engine deleted it
    EXPECT_EQ(picker->numSlides(), before - 1);
    EXPECT_TRUE(picker->edited());
    EXPECT_EQ(picker->currentSlide(), 1);
    EXPECT_EQ(Title(1), third);
    ASSERT_EQ(list.deleted, std::vector<int>{1});
    world.scheduler.Advance(SlidePickerViewController::kReloadAfterDeleteMs);
    EXPECT_EQ(list.reloads, 1);

    // A delete the engine refuses changes nothing.
    EngineFaults::Get().Fail("deleteSlide", 0x07370004);
    picker->deleteRow(0);
    EXPECT_EQ(picker->numSlides(), before - 1);
    EXPECT_EQ(list.deleted.size(), 1u);
}

// Insert and duplicate from the sheet: the new row lands after the row; thumbnails and the
// current slide after it move up.
TEST_F(Picker, InsertAndDuplicateAddARowAfterTheRow) {
    Open("poi/slideshow/SampleShow.pptx");
    auto picker = Make();
    picker->setCurrentSlide(1);
    picker->insertSlide(0, false);
    EXPECT_EQ(picker->numSlides(), 3);
    EXPECT_EQ(picker->currentSlide(), 2);
    EXPECT_EQ(Title(2), "This is the second slide");
    picker->insertSlide(2, true);
    EXPECT_EQ(picker->numSlides(), 4);
    EXPECT_EQ(Title(3), "This is the second slide");
    EXPECT_EQ(list.inserted, (std::vector<int>{1, 3}));
    EXPECT_TRUE(picker->edited());
}

} // namespace stagewell_slide_picker_test
