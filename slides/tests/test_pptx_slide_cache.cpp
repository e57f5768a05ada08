// The model's slide cache: same object for the same slide, eviction of the oldest slide that
// nobody else holds once 15 are loaded, growth when all are in use, flush failures that leave
// the cache as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-slide-cache.h"

namespace pptx_slide_cache_test {

namespace bos = Brommel_Ostrane_Stagewell;

// Counts references and flushes; a flush can be made to fail.
class FakeSlide {
public:
    FakeSlide(uint32_t id, std::string path) : m_id(id), m_path(std::move(path)) {}
    int32_t AddRef() { return ++refs; }
    int32_t Release() { return --refs; }
    ResultCode GetSlideID(uint32_t* id) {
        *id = m_id;
        return kResultOk;
    }
    const char* GetPartPath() const { return m_path.c_str(); }
    bool IsActive() { return active; }
    ResultCode FlushEdits() {
        ++flushes;
        return flushResult;
    }

    int32_t refs = 1; // the creator's reference
    bool active = false;
    int flushes = 0;
    ResultCode flushResult = kResultOk;

private:
    uint32_t m_id;
    std::string m_path;
};

using Cache = bos::XmlSlideCache<FakeSlide>;

struct Deck {
    std::vector<std::unique_ptr<FakeSlide>> slides;
    FakeSlide* Make(uint32_t n) {
        slides.push_back(std::make_unique<FakeSlide>(
            256 + n, "ppt/slides/slide" + std::to_string(n + 1) + ".xml"));
        return slides.back().get();
    }
};

// The cache hands its own reference over to nobody: a slide only the cache holds has count 1.
void AddUnheld(Cache* cache, FakeSlide* slide) {
    ASSERT_EQ(cache->AddSlide(slide), kResultOk);
    slide->Release();
}

std::vector<uint32_t> Ids(const Cache& cache) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < cache.GetCount(); ++i) {
        FakeSlide* s = cache.GetEntry(i);
        uint32_t id = 0;
        if (s)
            EXPECT_EQ(s->GetSlideID(&id), kResultOk);
        ids.push_back(s ? id : 0);
    }
    return ids;
}

TEST(PptxSlideCache, FindsByIdAndPathWithAReferenceForTheCaller) {
    Deck deck;
    Cache cache;
    FakeSlide* a = deck.Make(0);
    FakeSlide* b = deck.Make(1);
    AddUnheld(&cache, a);
    AddUnheld(&cache, b);

    FakeSlide* found = nullptr;
    ASSERT_EQ(cache.GetSlide(257u, &found), kResultOk);
    EXPECT_EQ(found, b);
    EXPECT_EQ(b->refs, 2);
    found->Release();
    ASSERT_EQ(cache.GetSlide("ppt/slides/slide1.xml", &found), kResultOk);
    EXPECT_EQ(found, a);
    found->Release();

    EXPECT_EQ(cache.GetSlide(300u, &found), bos::kErrPptxIdNotFound);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(cache.GetSlide("ppt/slides/SLIDE1.xml", &found), bos::kErrPptxIdNotFound);
    EXPECT_EQ(cache.GetSlide(static_cast<const char*>(nullptr), &found),
              bos::kErrPptxIdNotFound);
}

TEST(PptxSlideCache, SixteenthEvictsFirstNeitherHeldNorActive) {
    Deck deck;
    Cache cache;
    std::vector<FakeSlide*> s;
    for (uint32_t i = 0; i < 15; ++i) {
        s.push_back(deck.Make(i));
        AddUnheld(&cache, s.back());
    }
    // The fifteenth is appended without eviction.
    ASSERT_EQ(cache.GetCount(), 15u);
    for (FakeSlide* slide : s)
        EXPECT_EQ(slide->refs, 1);

    s[0]->AddRef(); // held by a view
    s[1]->active = true;
    FakeSlide* sixteenth = deck.Make(15);
    AddUnheld(&cache, sixteenth);

    EXPECT_EQ(s[2]->refs, 0) << "the oldest unheld, inactive slide is released";
    EXPECT_EQ(s[2]->flushes, 1) << "its edits reach the working file first";
    EXPECT_EQ(s[0]->refs, 2);
    EXPECT_EQ(s[1]->refs, 1);
    std::vector<uint32_t> ids = Ids(cache);
    ASSERT_EQ(ids.size(), 15u);
    EXPECT_EQ(ids[0], 256u);
    EXPECT_EQ(ids[1], 257u);
    EXPECT_EQ(ids[2], 259u) << "later entries move down";
    EXPECT_EQ(ids.back(), 271u) << "the new slide goes last";
}

TEST(PptxSlideCache, GrowsPastFifteenWhenEverySlideIsInUse) {
    Deck deck;
    Cache cache;
    for (uint32_t i = 0; i < 17; ++i) {
        FakeSlide* slide = deck.Make(i);
        ASSERT_EQ(cache.AddSlide(slide), kResultOk); // creator keeps its reference
        if (i == 16)
            slide->active = true;
    }
    EXPECT_EQ(cache.GetCount(), 17u);
    for (auto& slide : deck.slides) {
        EXPECT_EQ(slide->refs, 2);
        EXPECT_EQ(slide->flushes, 0);
    }
    // Once the views let go, the overgrown cache evicts again on the next addition.
    for (auto& slide : deck.slides)
        slide->Release();
    AddUnheld(&cache, deck.Make(17));
    EXPECT_EQ(cache.GetCount(), 17u);
    EXPECT_EQ(deck.slides[0]->refs, 0);
    EXPECT_EQ(Ids(cache).back(), 256u + 17);
}

TEST(PptxSlideCache, FreedEntriesAreReusedOnlyInABigCache) {
    struct Case {
        uint32_t loaded;
        uint32_t countAfterAdd;
        uint32_t newSlot;
    };
    // Slides 0 and 1 stay held; the rest are freed, leaving empty entries (loading 16 already
    // evicted one, so 15 are left).
    const Case cases[] = {{16, 15, 2}, {15, 15, 2}, {14, 15, 14}, {5, 6, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        Deck deck;
        Cache cache;
        for (uint32_t i = 0; i < c.loaded; ++i) {
            FakeSlide* slide = deck.Make(i);
            ASSERT_EQ(cache.AddSlide(slide), kResultOk);
            if (i >= 2)
                slide->Release();
        }
        ASSERT_EQ(cache.FreeAllUnusedSlides(), kResultOk);
        for (uint32_t i = 2; i < c.loaded; ++i) {
            EXPECT_EQ(deck.slides[i]->refs, 0);
            EXPECT_EQ(deck.slides[i]->flushes, 1);
            EXPECT_EQ(cache.GetEntry(i), nullptr);
        }
        FakeSlide* added = deck.Make(100);
        ASSERT_EQ(cache.AddSlide(added), kResultOk);
        EXPECT_EQ(cache.GetCount(), c.countAfterAdd);
        EXPECT_EQ(cache.GetEntry(c.newSlot), added);
        added->Release();
        cache.Clear();
        EXPECT_EQ(deck.slides[0]->refs, 1);
        EXPECT_EQ(added->refs, 0);
    }
}

TEST(PptxSlideCache, FlushFailureLeavesTheCacheAsItWas) {
    const ResultCode kFail = 0x07372C45;
    Deck deck;
    Cache cache;
    for (uint32_t i = 0; i < 15; ++i)
        AddUnheld(&cache, deck.Make(i));
    deck.slides[0]->flushResult = kFail;

    FakeSlide* extra = deck.Make(15);
    EXPECT_EQ(cache.AddSlide(extra), kFail);
    EXPECT_EQ(extra->refs, 1) << "not stored";
    EXPECT_EQ(cache.GetCount(), 15u);
    EXPECT_EQ(deck.slides[0]->refs, 1);
    EXPECT_EQ(cache.GetEntry(0), deck.slides[0].get());

    // The same failure stops a flush of all and of one slide; the others before it ran.
    EXPECT_EQ(cache.FlushSlides(), kFail);
    EXPECT_EQ(deck.slides[1]->flushes, 0);
    EXPECT_EQ(cache.FlushSlide(256), kFail);
    EXPECT_EQ(cache.FlushSlide(257), kResultOk);
    EXPECT_EQ(deck.slides[1]->flushes, 1);
    EXPECT_EQ(cache.FreeAllUnusedSlides(), kFail);
    EXPECT_EQ(cache.GetEntry(0), deck.slides[0].get());
    deck.slides[0]->flushResult = kResultOk;
    extra->Release();
    cache.Clear();
    for (auto& slide : deck.slides)
        EXPECT_EQ(slide->refs, 0);
}

} // namespace pptx_slide_cache_test
