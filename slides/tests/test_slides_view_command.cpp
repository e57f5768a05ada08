// ostx slides view, and the pointer, caret, scroll and region lines of ostx slides edit, run as
// a separate process on a small deck.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ppt_edit_fuzz.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace slides_view_command_test {

testsupport::RunResult RunSlides(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "60", OSTX_OSTX_PATH, "slides"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
}

class SlidesViewCommand : public ::testing::Test {
protected:
    void SetUp() override {
        deck = dir / "deck.ppt";
        ppt_edit_fuzz::WriteDeck(deck);
    }
    /// The CRC line `slides view --no-write` prints for the deck with these options.
    std::string Crc(const std::vector<std::string>& options, const std::string& script = "") {
        std::vector<std::string> args = {"view", deck, "--no-write"};
        args.insert(args.end(), options.begin(), options.end());
        if (!script.empty()) {
            testsupport::WriteAll(dir / "view-script.txt", script);
            args.push_back("--script");
            args.push_back(dir / "view-script.txt");
        }
        const testsupport::RunResult run = RunSlides(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    /// The answers of `slides edit` to the script's lines, one a line.
    std::vector<std::string> Answers(const std::string& script,
                                     const std::vector<std::string>& extra = {}) {
        testsupport::WriteAll(dir / "edit-script.txt", script);
        std::vector<std::string> args = {"edit",    deck,  "--script", dir / "edit-script.txt",
                                         "--print", "none"};
        args.insert(args.end(), extra.begin(), extra.end());
        const testsupport::RunResult run = RunSlides(args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> out;
        size_t at = 0;
        while (at < run.out.size()) {
            const size_t end = run.out.find('\n', at);
            const std::string line = run.out.substr(at, end - at);
            const size_t colon = line.find(": ");
            if (line.rfind("opened ", 0) != 0 && colon != std::string::npos)
                out.push_back(line.substr(colon + 2));
            at = end == std::string::npos ? run.out.size() : end + 1;
        }
        return out;
    }

    testsupport::ScopedDir dir;
    std::string deck;
};

// The same view drawn twice gives the same pixels; the notes, another slide, a smaller canvas
// and a double tap that selects a word each give others; the PNG is written.
TEST_F(SlidesViewCommand, DrawsTheViewAsAsked) {
    const std::string outline = Crc({});
    ASSERT_EQ(outline.size(), 9u) << outline;
    EXPECT_EQ(Crc({}), outline);
    EXPECT_EQ(Crc({"--view", "outline", "--slide", "0", "--size", "1024x768", "--dpi", "72"}),
              outline);
    const std::vector<std::vector<std::string>> others = {
        {"--view", "notes"}, {"--slide", "2"}, {"--size", "300x200"}, {"--dpi", "144"}};
    for (const auto& options : others)
        EXPECT_NE(Crc(options), outline) << options[0];
    EXPECT_NE(Crc({}, "press 40 8 2\nrelease 40 8\n"), outline);
    const testsupport::RunResult run = RunSlides({"view", deck, dir / "out.png", "--slide", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "out.png").substr(1, 3), "PNG");
}

// Wrong arguments are refused before anything is drawn.
TEST_F(SlidesViewCommand, RefusesWrongArguments) {
    const std::vector<std::vector<std::string>> refused = {
        {"view", deck},
        {"view", deck, "--no-write", "--size", "10x10"},
        {"view", deck, "--no-write", "--size", "800"},
        {"view", deck, "--no-write", "--view", "slide"},
        {"view", deck, "--no-write", "--dpi", "5"},
        {"view", deck, "--no-write", "--slide", "3"},
        {"view", deck, "--no-write", "--script", dir / "missing.txt"},
    };
    for (const auto& args : refused) {
        const testsupport::RunResult run = RunSlides(args);
        EXPECT_NE(run.status, 0) << args.back();
        EXPECT_FALSE(run.err.empty()) << args.back();
    }
    testsupport::WriteAll(dir / "bad.txt", std::string("press 1\n"));
    EXPECT_NE(RunSlides({"view", deck, "--no-write", "--script", dir / "bad.txt"}).status, 0);
}

// A press and its release are handled, a second release is not; a selection has its
// region; scrolls and caret moves answer; --render writes the view afterwards.
TEST_F(SlidesViewCommand, EditPointerAndCaretLines) {
    const std::vector<std::string> answers =
        Answers("press 40 8\nrelease 40 8\nrelease 40 8\nselect outline 0 5\nregion\n"
                "move right\ncaret\nscroll down 10\nscroll up 50\nmove up word extend\n",
                {"--render", dir / "edit.png"});
    ASSERT_EQ(answers.size(), 10u);
    EXPECT_EQ(answers[0], "handled");
    EXPECT_EQ(answers[1], "handled");
    EXPECT_EQ(answers[2], "not handled");
    EXPECT_EQ(answers[3], "ok");
    EXPECT_EQ(answers[4].rfind("region ", 0), 0u) << answers[4];
    EXPECT_EQ(answers[5], "ok");
    EXPECT_EQ(answers[6].rfind("caret outline ", 0), 0u) << answers[6];
    EXPECT_EQ(answers[7].rfind("scrolled ", 0), 0u) << answers[7];
    EXPECT_EQ(answers[9], "ok");
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "edit.png").substr(1, 3), "PNG");
    testsupport::WriteAll(dir / "bad.txt", std::string("move sideways\n"));
    EXPECT_NE(RunSlides({"edit", deck, "--script", dir / "bad.txt"}).status, 0);
}

// The move lines go the way they say: right and left along the line, down to a later line.
TEST_F(SlidesViewCommand, MoveLinesGoTheirWay) {
    const std::vector<std::string> answers = Answers(
        "select outline 2 2\ncaret\nmove right\ncaret\nmove left\ncaret\nmove down\ncaret\n");
    ASSERT_EQ(answers.size(), 8u);
    const auto where = [&](size_t i) {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(std::sscanf(answers[i].c_str(), "caret outline %d,%d,%d,%d", &x, &y, &w, &h), 4)
            << answers[i];
        return std::pair<int, int>(x, y);
    };
    const auto start = where(1), right = where(3), back = where(5), down = where(7);
    EXPECT_GT(right.first, start.first);
    EXPECT_EQ(right.second, start.second);
    EXPECT_EQ(back, start);
    EXPECT_GT(down.second, start.second);
}

} // namespace slides_view_command_test
