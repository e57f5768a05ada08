// The strong check of the outline and notes views: random scripts of typing, returns,
// backspaces, promotions, demotions, undo, redo, taps, drags, arrow keys and scrolls through
// the engine's module interface; after every step the view's canvas, as the engine's own
// partial redraws left it, equals pixel for pixel the same screen drawn from scratch at the
// top the view shows. Edits the model refuses are part of the game; a view that goes away
// is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/scratch.h"
#include "ppt_test_deck.h"
#include "testsupport/scoped-dir.h"
#include "views_script_support.h"

namespace views_script_test {

namespace bos = Brommel_Ostrane_Stagewell;

/// Six slides titled "Title N" with a body of a few words, slide 2 with a long one.
void WriteSixSlides(const std::string& path) {
    using ppt_test_deck::Atom;
    using ppt_test_deck::Bytes;
    using ppt_test_deck::U16;
    using ppt_test_deck::U32;
    auto chars = [](const std::string& text) {
        Bytes data;
        for (char c : text)
            data += U16(uint16_t(c));
        return Atom(4000, data);
    };
    ppt_test_deck::Deck deck;
    deck.slides = 6;
    for (unsigned s = 0; s < deck.slides; ++s) {
        std::string body = "body " + std::to_string(s) + " with some words";
        if (s == 2)
            for (int i = 0; i < 12; ++i)
                body += "\rline " + std::to_string(i) + " of a longer body that wraps around";
        deck.listText.push_back(Atom(3999, U32(0)) + chars("Title " + std::to_string(s)) +
                                Atom(3999, U32(1)) + chars(body));
    }
    ppt_test_deck::WriteDeck(path, ppt_test_deck::Build(deck));
}

class ViewsScript : public testing::Test {
protected:
    void SetUp() override {
        ScratchSetRoot((dir / "root").c_str());
        fonts = new DFontManagerQuartz;
        ASSERT_EQ(fonts->Init(), kResultOk);
    }
    void TearDown() override {
        session.reset();
        (void)fonts->ReleaseFontManager();
        ScratchSetRoot(nullptr);
    }
    /// Runs `steps` random steps on the deck, pointer and scroll steps on `stepView`,
    /// comparing both views after each.
    void Run(const std::string& path, uint32_t seed, int steps,
             sgw_view_mode stepView = bos::kSgwViewOutline) {
        session = std::make_unique<views_script::Session>(fonts, 360, 240);
        ASSERT_EQ(session->Open(path), kResultOk) << path;
        session->SetStepView(stepView);
        std::mt19937 random(seed);
        std::string log;
        for (int step = 0; step < steps; ++step) {
            std::string what;
            (void)session->Step(random, &what);
            log += "\n  " + what;
            for (sgw_view_mode mode : {bos::kSgwViewOutline, bos::kSgwViewNotes}) {
                const std::vector<uint32_t> fresh = session->Fresh(mode);
                ASSERT_FALSE(fresh.empty()) << path << ": view " << mode << " gone after" << log;
                const std::vector<uint32_t> shown = session->Shown(mode);
                if (shown != fresh) {
                    // The rectangle the two pictures differ in, for the message.
                    int x0 = 360, y0 = 240, x1 = -1, y1 = -1;
                    for (size_t i = 0; i < shown.size(); ++i)
                        if (shown[i] != fresh[i]) {
                            x0 = std::min(x0, int(i % 360));
                            x1 = std::max(x1, int(i % 360));
                            y0 = std::min(y0, int(i / 360));
                            y1 = std::max(y1, int(i / 360));
                        }
                    FAIL() << path << " seed " << seed << " view " << stepView << " step " << step
                           << ": view " << mode << " differs from a fresh drawing in " << x0 << ","
                           << y0 << " to " << x1 << "," << y1 << " after" << log;
                }
            }
        }
    }

    testsupport::ScopedDir dir;
    DFontManagerQuartz* fonts = nullptr;
    std::unique_ptr<views_script::Session> session;
};

TEST_F(ViewsScript, RandomScriptsKeepTheViewsEqualToAFreshDrawing) {
    const std::string deck = dir / "six.ppt";
    WriteSixSlides(deck);
    for (uint32_t seed : {1u, 2u, 3u})
        Run(deck, seed, 80);
    // Taps, drags and scrolls in the notes, which turn slides at their ends.
    for (uint32_t seed : {4u, 5u})
        Run(deck, seed, 80, bos::kSgwViewNotes);
}

class ViewsScriptCorpus : public ViewsScript {};

TEST_F(ViewsScriptCorpus, RandomScriptsOnRealDecks) {
    for (const char* name : {"bullets.ppt", "54332a.ppt"}) {
        const std::string copy = dir / name;
        std::filesystem::copy_file(std::string(OSTX_CORPUS_DIR) + "/poi/slideshow/" + name, copy);
        Run(copy, 7, 50);
        session.reset();
    }
}

} // namespace views_script_test
