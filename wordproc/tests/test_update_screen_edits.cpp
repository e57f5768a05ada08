// Real edits of real documents through the module interface: a screen that keeps its pixels and
// follows only the update commands (moving the shifted rows, drawing the redraw rectangles)
// shows, after each edit and after its undo and redo, what a fresh layout of the document shows,
// pixel for pixel. An undo or a redo reaches the screen as one list of commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "pixel-render.h"
#include "testsupport/scoped-dir.h"

namespace test_update_screen_edits {

namespace {

using pixelrender::Document;
using pixelrender::Picture;

constexpr int kWidth = 320;
// Tall enough for the documents at their tallest: pixels that a shift brings in from below
// the screen would be missing.
constexpr int kHeight = 800;

std::string Fixture(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/" + name;
}

/// The command lists the screen was handed for one pagination.
struct Sent {
    pgw_pagination* pagination = nullptr;
    std::vector<std::vector<pgw_update_command>> lists;

    static void On(pgw_pagination* p, const pgw_update_command* commands, uint32_t count,
                   const void* context) {
        auto* self = static_cast<Sent*>(const_cast<void*>(context));
        if (p == self->pagination)
            self->lists.emplace_back(commands, commands + count);
    }
};

/// Pastes rows [top, bottom) of `from` (a render of those rows) into the screen.
void Paste(Picture& screen, const Picture& from, int32_t top) {
    for (int y = 0; y < from.height; ++y) {
        const int row = top + y;
        if (row < 0 || row >= screen.height)
            continue;
        std::copy_n(from.pixels.begin() + ptrdiff_t(y) * from.width, screen.width,
                    screen.pixels.begin() + ptrdiff_t(row) * screen.width);
    }
}

/// Applies the commands as a screen does: shifted rows move (what they uncover turns white),
/// then every redraw rectangle's rows are drawn again.
void Follow(Picture& screen, Document& doc, const std::vector<pgw_update_command>& commands) {
    constexpr uint32_t kWhite = 0xFFFFFF;
    for (const pgw_update_command& c : commands) {
        if (c.type != kPgwUpdateShift)
            continue;
        std::vector<uint32_t> moved;
        for (int y = c.rect.y; y < c.rect.y + c.rect.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                moved.push_back(y >= 0 && y < screen.height ? screen.At(x, y) : kWhite);
        for (int y = std::max(c.rect.y, 0); y < std::min(c.rect.y + c.rect.height, kHeight); ++y)
            std::fill_n(screen.pixels.begin() + ptrdiff_t(y) * kWidth, kWidth, kWhite);
        for (int i = 0; i < c.rect.height; ++i) {
            const int y = c.rect.y + i + c.param;
            if (y >= 0 && y < kHeight)
                std::copy_n(moved.begin() + ptrdiff_t(i) * kWidth, kWidth,
                            screen.pixels.begin() + ptrdiff_t(y) * kWidth);
        }
    }
    for (const pgw_update_command& c : commands) {
        if (c.type != kPgwUpdateRedraw || c.rect.height <= 0)
            continue;
        const int32_t top = std::max(c.rect.y, 0);
        const int32_t bottom = std::min(c.rect.y + c.rect.height, kHeight);
        if (bottom > top)
            Paste(screen, doc.Render(0, top, kWidth, bottom - top), top);
    }
}

/// A fresh pagination of the document as it is now, laid out to the end and drawn whole.
Picture FreshRender(Document& doc) {
    pgw_pagination_settings s{};
    s.kind = 0;
    s.table_width = kWidth;
    s.view_mask = 1;
    s.view_height = kHeight;
    s.wrap_width = kWidth;
    s.margin = 5;
    s.resolution = 96;
    pgw_pagination* fresh = nullptr;
    EXPECT_EQ(pgw_file_initialize_word_wrap_pagination(doc.file, &s, 5000, &fresh), 0u);
    if (!fresh)
        return {};
    std::swap(doc.pagination, fresh);
    EXPECT_EQ(doc.LayOutAll(), 0u);
    Picture out = doc.Render(0, 0, kWidth, kHeight);
    std::swap(doc.pagination, fresh);
    (void)pgw_release_pagination(&fresh);
    return out;
}

/// The first row where the two pictures differ, or -1.
int FirstDifferentRow(const Picture& a, const Picture& b) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (a.At(x, y) != b.At(x, y))
                return y;
    return -1;
}

ResultCode Type(pgw_file* f, const std::u16string& text) {
    std::vector<uint16_t> z(text.begin(), text.end());
    z.push_back(0);
    return pgw_file_enter_text(f, z.data());
}

ResultCode Bold(pgw_file* f, uint32_t start, uint32_t end) {
    OSTX_TRY(pgw_file_set_selection(f, kPgwViewMain, start, end));
    pgw_char_format* format = nullptr;
    OSTX_TRY(pgw_file_get_character_format(f, &format));
    ResultCode rc = pgw_char_format_set_boolean_value(format, kPgwCharBold, true);
    if (rc == kResultOk)
        rc = pgw_file_set_character_format(f, format);
    (void)pgw_release_character_format(&format);
    return rc;
}

struct EditCase {
    const char* name;
    const char* fixture;
    std::function<ResultCode(pgw_file*)> edit;
};

TEST(UpdateScreenEdits, AScreenFollowingRealEditsUndoAndRedoShowsAFreshLayout) {
    // formats.doc: "plain bold tail" 0-15, a centred "all bold" 16-24, "indented" 25-33.
    // table.doc: "Before" 0-6, a 2x2 table of "a" "b" / "c" "d" from 7, "After".
    const EditCase cases[] = {
        {"typing inside a word", "formats.doc",
         [](pgw_file* f) {
             OSTX_TRY(pgw_file_set_selection(f, kPgwViewMain, 3, 3));
             return Type(f, u"xyz");
         }},
        {"typing that wraps onto new lines", "formats.doc",
         [](pgw_file* f) {
             OSTX_TRY(pgw_file_set_selection(f, kPgwViewMain, 6, 6));
             return Type(f, u"words enough to need another line or two at this narrow width ");
         }},
        {"Return inside a paragraph", "formats.doc",
         [](pgw_file* f) {
             OSTX_TRY(pgw_file_set_selection(f, kPgwViewMain, 5, 5));
             return pgw_file_enter_control_character(f, kPgwControlReturn, false);
         }},
        {"Backspace joining paragraphs", "formats.doc",
         [](pgw_file* f) {
             OSTX_TRY(pgw_file_set_selection(f, kPgwViewMain, 16, 16));
             return pgw_file_enter_control_character(f, kPgwControlBackspace, false);
         }},
        {"bold over a line", "formats.doc", [](pgw_file* f) { return Bold(f, 0, 15); }},
        {"a deletion over four cells, undone cell by cell", "table.doc",
         [](pgw_file* f) {
             OSTX_TRY(pgw_file_set_selection(f, kPgwViewMain, 7, 15));
             return pgw_file_enter_control_character(f, kPgwControlForwardDelete, false);
         }},
        {"a cell edit", "table.doc",
         [](pgw_file* f) {
             OSTX_TRY(pgw_file_set_selection(f, kPgwViewMain, 8, 8));
             return Type(f, u" and enough words in the first cell to wrap it");
         }},
    };
    testsupport::ScopedDir dir;
    ScratchSetRoot((dir / "root").c_str());
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        ASSERT_EQ(doc.Open(Fixture(c.fixture), kWidth), 0u);
        ASSERT_EQ(doc.LayOutAll(), 0u);
        // Selections are the screen's own drawing; the pictures compare the text alone.
        ASSERT_EQ(pgw_file_set_configuration_bool(doc.file, kPgwConfigRenderSelections, false), 0u);
        Sent sent;
        sent.pagination = doc.pagination;
        ASSERT_EQ(pgw_file_register_callback(doc.file, kPgwCallbackUpdateCommands,
                                             reinterpret_cast<pgw_callback_function>(&Sent::On),
                                             &sent),
                  0u);
        ASSERT_LT(doc.Height(), kHeight) << "the document fits the screen";
        Picture screen = doc.Render(0, 0, kWidth, kHeight);
        const Picture before = screen;
        struct Step {
            const char* what;
            std::function<ResultCode()> run;
            bool oneList;
        };
        const Step steps[] = {
            {"edit", [&] { return c.edit(doc.file); }, false},
            {"undo", [&] { return pgw_file_undo(doc.file); }, true},
            {"redo", [&] { return pgw_file_redo(doc.file); }, true},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            sent.lists.clear();
            ASSERT_EQ(step.run(), 0u);
            ASSERT_FALSE(sent.lists.empty()) << "the screen hears of the change";
            if (step.oneList) {
                EXPECT_EQ(sent.lists.size(), 1u);
            }
            for (const auto& list : sent.lists)
                Follow(screen, doc, list);
            ASSERT_LT(doc.Height(), kHeight) << "the document still fits the screen";
            // Below the view's end a screen shows nothing.
            for (int y = std::max(doc.Height(), 0); y < kHeight; ++y)
                std::fill_n(screen.pixels.begin() + ptrdiff_t(y) * kWidth, kWidth, 0xFFFFFFu);
            const Picture expected = FreshRender(doc);
            EXPECT_EQ(FirstDifferentRow(screen, expected), -1);
            if (std::string(step.what) == "undo") {
                EXPECT_EQ(FirstDifferentRow(screen, before), -1) << "undo shows the original";
            }
        }
    }
    ScratchSetRoot(nullptr);
}

} // namespace

} // namespace test_update_screen_edits
