// The presentation engine's module interface: argument checks before the engine, outputs left
// alone on failure, the bounded buffers and arrays, slide orders that are refused, the outline
// tree, and each instance's own scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "ppt_edit_fuzz.h"
#include "pptx_deck_fixture.h"
#include "slides/binary/flatteners.h"
#include "slides/engine/app-state.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/sgw.h"
#include "testsupport/compound.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace sgw_interface_test {

namespace bos = Brommel_Ostrane_Stagewell;

std::u16string U(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}
const uint16_t* W(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

/// Scratch folders of the test go under a root of its own, removed at the end.
class SgwFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchSetRoot((dir / "root").c_str());
        deck = dir / "deck.ppt";
        ppt_edit_fuzz::WriteDeck(deck);
    }
    void TearDown() override {
        for (sgw_file*& f : handles)
            sgw_release_file_instance(&f);
        ScratchSetRoot(nullptr);
    }
    sgw_file* NewInstance(const std::string& folder = std::string()) {
        sgw_file* f = nullptr;
        const std::u16string wide = U(folder);
        EXPECT_EQ(sgw_get_file_instance(nullptr, folder.empty() ? nullptr : W(wide), &f), 0u);
        handles.push_back(f);
        return f;
    }
    sgw_file* OpenDeck(const std::string& folder = std::string()) {
        sgw_file* f = NewInstance(folder);
        sgw_file_format_type format = kSgwFormatUnknown;
        EXPECT_EQ(sgw_file_open_file(f, W(U(deck)), nullptr, nullptr, &format), 0u);
        EXPECT_EQ(format, kSgwFormatBinary);
        return f;
    }
    std::vector<std::string> Titles(sgw_file* f) {
        int count = 0;
        EXPECT_EQ(sgw_get_slide_count(f, &count), 0u);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            uint16_t buffer[64] = {};
            int needed = 0;
            EXPECT_EQ(sgw_get_slide_title(f, i, buffer, 64, &needed), 0u);
            std::string text;
            for (int j = 0; buffer[j] != 0; ++j)
                text += char(buffer[j]);
            out.push_back(text);
        }
        return out;
    }
    static std::string Folder(sgw_file* f) {
        return static_cast<bos::DSGWEngine*>(SgwEngineOf(f))->GetScratchFolder();
    }

    testsupport::ScopedDir dir;
    std::string deck;
    std::vector<sgw_file*> handles;
};

using SgwInterface = SgwFixture;

// Every function with a handle gives kErrMissingObject for a null one, whatever else it is
// given, and writes nothing.
TEST(SgwNullHandle, EveryFunctionRefusesBeforeTheEngine) {
    int count = 77;
    uint32_t u = 77;
    bool flag = true;
    sgw_view_mode mode = bos::kSgwViewNotes;
    ost_rect rect{1, 2, 3, 4};
    uint16_t text[4] = {u'a', 0, 0, 0};
    sgw_file_signature sig{5, 6};
    sgw_clipboard clip{0, text};
    sgw_find_status status = bos::kSgwFindNotFound;
    sgw_find_result result{};
    uint32_t order[1] = {0};
    const std::vector<std::function<ResultCode()>> calls = {
        [&] { return sgw_file_open_file(nullptr, text, nullptr, &sig, nullptr); },
        [&] { return sgw_file_is_file_changed(nullptr, &flag); },
        [&] { return sgw_file_save_file(nullptr, &sig); },
        [&] { return sgw_file_save_file_as(nullptr, text, false, &sig); },
        [&] { return sgw_file_create_single_slide_file(nullptr, 0, text); },
        [&] { return sgw_file_suspend_file(nullptr); },
        [&] { return sgw_file_unsuspend_file(nullptr, text, nullptr, &sig); },
        [&] { return sgw_file_recover_suspended_edits(nullptr, text, nullptr, &sig); },
        [&] { return sgw_file_abandon_suspended_edits(nullptr, text, nullptr, &sig); },
        [&] { return sgw_get_slide_count(nullptr, &count); },
        [&] { return sgw_get_slide_title(nullptr, 0, text, 4, &count); },
        [&] { return sgw_file_insert_slide(nullptr, 0); },
        [&] { return sgw_file_duplicate_slide(nullptr, 0); },
        [&] { return sgw_file_delete_slide(nullptr, 0); },
        [&] { return sgw_file_set_slide_order(nullptr, order); },
        [&] { return sgw_file_get_slide_character_range(nullptr, mode, 0, &u, &u); },
        [&] { return sgw_file_set_canvas_buffer(nullptr, mode, nullptr, 10, 10); },
        [&] { return sgw_file_set_dpi(nullptr, mode, 72); },
        [&] { return sgw_update_view(nullptr, mode, 0, 0, 1, 1); },
        [&] { return sgw_file_get_cursor_location(nullptr, &mode, &rect); },
        [&] { return sgw_file_mouse_down(nullptr, mode, kSgwMouseSingleTap, 0, 0, &flag); },
        [&] { return sgw_file_mouse_up(nullptr, mode, 0, 0, &flag); },
        [&] { return sgw_file_mouse_move(nullptr, mode, 0, 0, &flag); },
        [&] { return sgw_file_scroll_up(nullptr, mode, 1, &count); },
        [&] { return sgw_file_scroll_down(nullptr, mode, 1, &count); },
        [&] { return sgw_file_scroll_to_character_range(nullptr, mode, 0, 1, &rect, &u); },
        [&] { return sgw_file_get_top_left_character(nullptr, mode, &u); },
        [&] { return sgw_file_get_bottom_right_character(nullptr, mode, &u); },
        [&] { return sgw_file_get_character_count(nullptr, mode, &u); },
        [&] { return sgw_file_get_selection(nullptr, &mode, &count, &u, &u); },
        [&] { return sgw_file_set_selection(nullptr, mode, 0, 0); },
        [&] { return sgw_file_get_selectable_range(nullptr, mode, 0, &u, &u); },
        [&] { return sgw_file_get_selection_region(nullptr, &rect, &u); },
        [&] { return sgw_file_get_character_range_region(nullptr, mode, 0, 1, &rect, &u); },
        [&] { return sgw_file_get_plain_text(nullptr, mode, 0, text, 4, &u); },
        [&] { return sgw_file_move_insertion_point(nullptr, kSgwMoveLeft, kSgwNavigateExtend); },
        [&] { return sgw_file_enter_text(nullptr, text); },
        [&] { return sgw_file_enter_control_character(nullptr, kSgwCharReturn, false); },
        [&] { return sgw_file_promote(nullptr); },
        [&] { return sgw_file_demote(nullptr); },
        [&] { return sgw_file_is_edit_type_possible(nullptr, kSgwEditUndo, &flag); },
        [&] { return sgw_file_undo(nullptr); },
        [&] { return sgw_file_redo(nullptr); },
        [&] { return sgw_file_copy(nullptr, 1, &clip); },
        [&] { return sgw_file_cut(nullptr, 1, &clip); },
        [&] { return sgw_file_paste(nullptr, &clip); },
        [&] { return sgw_file_initialize_outline_find_replace(nullptr, 0, 0); },
        [&] { return sgw_file_set_find_replace_parameters(nullptr, text, text, 0); },
        [&] { return sgw_file_find_next(nullptr, &status, &result); },
        [&] { return sgw_file_replace(nullptr, &status, &result); },
        [&] { return sgw_file_do_replace_all(nullptr, &status, &u); },
        [&] { return sgw_file_end_find_replace(nullptr); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i](), kErrMissingObject) << "call " << i;
    EXPECT_EQ(count, 77);
    EXPECT_EQ(u, 77u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(mode, bos::kSgwViewNotes);
    EXPECT_EQ(sig.uniqueID, 5u);
    EXPECT_EQ(rect.width, 3);
    // The functions without a result accept null quietly.
    sgw_file_close_file(nullptr);
    sgw_close_file(nullptr);
    sgw_release_file_instance(nullptr);
    sgw_file* none = nullptr;
    sgw_release_file_instance(&none);
    EXPECT_EQ(sgw_get_file_instance(nullptr, nullptr, nullptr), kErrMissingObject);
}

// Null required pointers of a live handle are refused before the engine is asked.
TEST_F(SgwInterface, RequiredPointersAndOutputsLeftAlone) {
    sgw_file* f = NewInstance();
    sgw_file_signature sig{9, 9};
    EXPECT_EQ(sgw_file_unsuspend_file(f, W(U(deck)), nullptr, nullptr), kErrMissingObject);
    EXPECT_EQ(sgw_file_recover_suspended_edits(f, nullptr, nullptr, &sig), kErrMissingObject);
    EXPECT_EQ(sgw_file_open_file(f, nullptr, nullptr, nullptr, nullptr), kErrMissingObject);
    EXPECT_EQ(sgw_get_slide_count(f, nullptr), kErrMissingObject);

    // Nothing open: failures leave the caller's values as they were.
    int count = 41;
    EXPECT_NE(sgw_get_slide_count(f, &count), 0u);
    EXPECT_EQ(count, 41);
    uint32_t replaced = 41;
    sgw_find_status status = bos::kSgwFindFound;
    EXPECT_NE(sgw_file_do_replace_all(f, &status, &replaced), 0u);
    EXPECT_EQ(replaced, 41u);
    bool possible = true;
    EXPECT_EQ(
        sgw_file_is_edit_type_possible(f, static_cast<sgw_conditional_edit_type>(7), &possible),
        kErrBadArgument);
    EXPECT_FALSE(possible);
    sgw_view_mode mode = bos::kSgwViewSlide;
    EXPECT_EQ(sgw_file_get_cursor_location(f, &mode, nullptr), kErrBadArgument);
}

// Opening: the format of what opens, the refusal of what does not, and no model left behind.
TEST_F(SgwInterface, OpenReportsFormatOrRefusal) {
    testsupport::WriteCompound(dir / "word.doc", {{"WordDocument", std::string(600, 'x')}});
    testsupport::WriteAll(dir / "text.ppt", std::string("just some text, not a presentation"));
    testsupport::WriteAll(dir / "empty.ppt", std::string());
    const struct {
        std::string path;
        ResultCode rc;
    } cases[] = {
        {deck, 0},
        {dir / "missing.ppt", kErrFileCannotOpen},
        {dir / "word.doc", 0x07372C01},
        {dir / "text.ppt", 0x07372C01},
        {dir / "empty.ppt", 0x07372C01},
    };
    for (const auto& c : cases) {
        sgw_file* f = NewInstance();
        sgw_file_format_type format = static_cast<sgw_file_format_type>(99);
        sgw_file_signature sig{123, 456};
        EXPECT_EQ(sgw_file_open_file(f, W(U(c.path)), nullptr, &sig, &format), c.rc) << c.path;
        if (c.rc == 0) {
            EXPECT_EQ(format, kSgwFormatBinary);
            EXPECT_NE(sig.uniqueID, 123u);
        } else {
            EXPECT_EQ(format, 99) << c.path;
            EXPECT_EQ(sig.uniqueID, 123u) << c.path;
            int count = -1;
            EXPECT_EQ(sgw_get_slide_count(f, &count), 0x07372B01u) << "a model was left";
        }
        // Both out-parameters may be null.
        if (c.rc == 0) {
            sgw_file* g = NewInstance();
            EXPECT_EQ(sgw_file_open_file(g, W(U(c.path)), nullptr, nullptr, nullptr), 0u);
        }
    }
}

// Titles go into bounded buffers: at most length - 1 characters and the terminator, nothing
// for a length of 0, and always the length the whole title needs.
TEST_F(SgwInterface, TitleBuffersAreBounded) {
    sgw_file* f = OpenDeck();
    const struct {
        int length;
        std::u16string expected; // what the buffer holds before its first untouched unit
    } cases[] = {{0, u""}, {1, u""}, {3, u"Fi"}, {6, u"First"}, {20, u"First"}};
    for (const auto& c : cases) {
        std::vector<uint16_t> buffer(24, 0xAAAA);
        int needed = 0;
        ASSERT_EQ(sgw_get_slide_title(f, 0, buffer.data(), c.length, &needed), 0u);
        EXPECT_EQ(needed, 6) << c.length;
        if (c.length == 0) {
            EXPECT_EQ(buffer[0], 0xAAAA);
            continue;
        }
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(buffer[i], c.expected[i]) << c.length;
        EXPECT_EQ(buffer[c.expected.size()], 0u) << c.length;
        EXPECT_EQ(buffer[c.expected.size() + 1], 0xAAAA) << c.length;
    }
    int needed = 0;
    EXPECT_EQ(sgw_get_slide_title(f, 0x10000, nullptr, 0, &needed), kErrBadArgument);
    EXPECT_EQ(sgw_get_slide_title(f, 3, nullptr, 0, &needed), 0x07372B01u);
}

// A slide order that is not a permutation of 0 .. count - 1 is refused and changes nothing;
// a permutation reorders.
TEST_F(SgwInterface, SlideOrderMustBeAPermutation) {
    sgw_file* f = OpenDeck();
    const std::vector<std::string> before = Titles(f);
    ASSERT_EQ(before, (std::vector<std::string>{"First", "Second", "Third"}));
    const std::vector<std::vector<uint32_t>> refused = {
        {0, 0, 1}, {0, 1, 3}, {2, 2, 2}, {3, 4, 5}, {0xFFFFFFFF, 0, 1}};
    for (const auto& order : refused) {
        EXPECT_EQ(sgw_file_set_slide_order(f, order.data()), kErrBadArgument);
        EXPECT_EQ(Titles(f), before);
    }
    EXPECT_EQ(sgw_file_set_slide_order(f, nullptr), kErrMissingObject);
    const uint32_t order[] = {2, 0, 1};
    ASSERT_EQ(sgw_file_set_slide_order(f, order), 0u);
    EXPECT_EQ(Titles(f), (std::vector<std::string>{"Third", "First", "Second"}));
}

// Control characters other than the five change nothing and succeed; a slide index past the
// count is refused for duplicate and delete, an index past the count for insert.
TEST_F(SgwInterface, OutOfRangeCommandsChangeNothing) {
    sgw_file* f = OpenDeck();
    for (int code : {4, 6, 99, -1})
        EXPECT_EQ(sgw_file_enter_control_character(f, static_cast<sgw_control_char>(code), true),
                  0u)
            << code;
    EXPECT_EQ(sgw_file_duplicate_slide(f, 3), kErrBadArgument);
    EXPECT_EQ(sgw_file_delete_slide(f, 0x10000), kErrBadArgument);
    EXPECT_EQ(sgw_file_insert_slide(f, 4), kErrBadArgument);
    EXPECT_EQ(sgw_file_move_insertion_point(f, static_cast<sgw_move_direction_type>(6),
                                            kSgwNavigateExtend),
              kErrBadArgument);
    EXPECT_EQ(sgw_file_set_canvas_buffer(f, static_cast<sgw_view_mode>(3), nullptr, 10, 10),
              kErrBadArgument);
    EXPECT_EQ(sgw_update_view(f, bos::kSgwViewSlide, 0, 0, 10, 10), kErrBadArgument);
    EXPECT_EQ(sgw_file_set_find_replace_parameters(f, W(u""), W(u"x"), 0), kErrBadArgument);
    EXPECT_EQ(Titles(f), (std::vector<std::string>{"First", "Second", "Third"}));
    bool changed = true;
    EXPECT_EQ(sgw_file_is_file_changed(f, &changed), 0u);
    EXPECT_FALSE(changed);
}

// Text entry, clipboard, undo and redo do nothing, and succeed, unless editing is allowed.
TEST_F(SgwInterface, NothingTypedOutsideEditMode) {
    sgw_file* f = OpenDeck();
    DCanvasQuartzBitmap* canvases[2] = {new DCanvasQuartzBitmap, new DCanvasQuartzBitmap};
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    ASSERT_EQ(fonts->Init(), 0u);
    for (DCanvasQuartzBitmap* canvas : canvases) {
        DRect rect{0, 0, 400, 300};
        ASSERT_EQ(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts), 0u);
    }
    ASSERT_EQ(sgw_file_set_canvas_buffer(f, bos::kSgwViewOutline, canvases[0], 400, 300), 0u);
    ASSERT_EQ(sgw_file_set_canvas_buffer(f, bos::kSgwViewNotes, canvases[1], 400, 300), 0u);
    ASSERT_EQ(sgw_file_set_selection(f, bos::kSgwViewOutline, 0, 2), 0u);
    const std::string clip = dir / "clip";
    const std::u16string clipName = U(clip);
    const sgw_clipboard entry{0, W(clipName)};
    for (bos::AppEditMode mode : {bos::kAppEditModeView, bos::kAppEditModeSelect}) {
        SgwEngineOf(f)->GetAppState()->SetAppEditMode(mode);
        EXPECT_EQ(sgw_file_enter_text(f, W(u"zz")), 0u);
        EXPECT_EQ(sgw_file_enter_control_character(f, kSgwCharBackspace, false), 0u);
        EXPECT_EQ(sgw_file_cut(f, 1, &entry), 0u);
        EXPECT_EQ(sgw_file_undo(f), 0u);
        EXPECT_EQ(Titles(f), (std::vector<std::string>{"First", "Second", "Third"})) << mode;
        bool changed = true;
        EXPECT_EQ(sgw_file_is_file_changed(f, &changed), 0u);
        EXPECT_FALSE(changed);
    }
    SgwEngineOf(f)->GetAppState()->SetAppEditMode(bos::kAppEditModeEdit);
    EXPECT_EQ(sgw_file_enter_text(f, W(u"zz")), 0u);
    EXPECT_EQ(Titles(f)[0], "zzrst");
    EXPECT_EQ(sgw_file_set_canvas_buffer(f, bos::kSgwViewOutline, nullptr, 0, 0), 0u);
    EXPECT_EQ(sgw_file_set_canvas_buffer(f, bos::kSgwViewNotes, nullptr, 0, 0), 0u);
    for (DCanvasQuartzBitmap* canvas : canvases)
        (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
}

// Views of no width, and of more pixels than the layout's reference width, are laid out and
// drawn without a division by zero (the sanitizers watch), and detach cleanly.
TEST_F(SgwInterface, ExtremeViewWidths) {
    sgw_file* f = OpenDeck();
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    ASSERT_EQ(fonts->Init(), 0u);
    auto* canvas = new DCanvasQuartzBitmap;
    DRect rect{0, 0, 64, 64};
    ASSERT_EQ(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts), 0u);
    for (int width : {0, 1, 9000}) {
        SCOPED_TRACE(width);
        (void)sgw_file_set_canvas_buffer(f, bos::kSgwViewOutline, canvas, width, 300);
        (void)sgw_update_view(f, bos::kSgwViewOutline, 0, 0, width, 300);
        (void)sgw_file_set_selection(f, bos::kSgwViewOutline, 0, 0);
        EXPECT_EQ(sgw_file_set_canvas_buffer(f, bos::kSgwViewOutline, nullptr, 0, 0), 0u);
    }
    EXPECT_EQ(Titles(f), (std::vector<std::string>{"First", "Second", "Third"}));
    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
}

// Two instances without a folder each get their own, 0700, with their files 0600; a given
// folder is marked kept while a document is open and removed at release once it is closed.
TEST_F(SgwInterface, EachInstanceHasItsOwnScratchFolder) {
    sgw_file* a = OpenDeck();
    sgw_file* b = OpenDeck();
    const std::string fa = Folder(a), fb = Folder(b);
    ASSERT_FALSE(fa.empty());
    EXPECT_NE(fa, fb);
    for (const std::string& folder : {fa, fb}) {
        EXPECT_EQ(testsupport::ModeOf(folder) & 0777, 0700u) << folder;
        std::vector<std::string> files = testsupport::ListFolder(folder);
        bool working = false;
        for (const std::string& name : files) {
            if (name == ".lock" || name == ".kept")
                continue;
            working = true;
            EXPECT_EQ(testsupport::ModeOf(folder + "/" + name) & 0777, 0600u) << name;
        }
        EXPECT_TRUE(working) << "no working files in " << folder;
        EXPECT_TRUE(ScratchIsKept(folder.c_str())) << "an open document's folder is kept";
    }
    sgw_file_close_file(a);
    EXPECT_FALSE(ScratchIsKept(fa.c_str()));
    sgw_release_file_instance(&handles[0]);
    sgw_release_file_instance(&handles[1]);
    struct stat st;
    EXPECT_NE(::stat(fa.c_str(), &st), 0) << "released folder left behind";
    EXPECT_NE(::stat(fb.c_str(), &st), 0) << "a folder left behind by a release without close";

    // A folder the caller names is that instance's alone while it lives.
    const std::string named = dir / "named";
    sgw_file* c = NewInstance(named);
    EXPECT_EQ(Folder(c), named);
    EXPECT_EQ(testsupport::ModeOf(named) & 0777, 0700u);
    sgw_file* d = nullptr;
    EXPECT_NE(sgw_get_file_instance(nullptr, W(U(named)), &d), 0u);
    EXPECT_EQ(d, nullptr);
}

// The outline tree from flat lines: children by level, a change of group ends a branch, lines
// after the root's walk are left out.
TEST(SgwOutline, TreeFromFlatLines) {
    struct Line {
        const char* text;
        int32_t level;
        uint32_t group;
    };
    const struct {
        std::vector<Line> lines;
        const char* tree; // siblings apart by spaces, children in brackets
    } cases[] = {
        {{}, ""},
        {{{"T", 0, 1}}, "T"},
        {{{"T", 0, 1}, {"a", 1, 1}, {"b", 2, 1}, {"c", 1, 1}}, "T(a(b) c)"},
        // A deeper line of another group ends the branch below the root, not the root's own.
        {{{"T", 0, 1}, {"a", 1, 1}, {"x", 2, 2}, {"c", 1, 1}}, "T(a x c)"},
        // The root's walk ends at the first line not deeper than it: the rest is left out.
        {{{"T", 1, 1}, {"a", 2, 1}, {"U", 1, 1}, {"b", 2, 1}}, "T(a)"},
    };
    std::function<std::string(const sgw_outline_element*)> render =
        [&](const sgw_outline_element* e) {
            std::string out;
            for (; e != nullptr && e->text != nullptr; ++e) {
                if (!out.empty() && out.back() != '(')
                    out += ' ';
                for (const uint16_t* p = e->text; *p; ++p)
                    out += char(*p);
                if (e->children != nullptr)
                    out += "(" + render(e->children) + ")";
            }
            return out;
        };
    for (const auto& c : cases) {
        std::vector<bos::SlideOutlineData> lines(c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            lines[i].text = new VString;
            ASSERT_EQ(lines[i].text->Copy(c.lines[i].text, VString::kEncodeUTF8), 0u);
            lines[i].level = c.lines[i].level;
            lines[i].number = c.lines[i].group;
        }
        sgw_outline_element* tree = reinterpret_cast<sgw_outline_element*>(1);
        ASSERT_EQ(bos::BuildOutlineTree(lines.data(), int32_t(lines.size()), &tree), 0u);
        EXPECT_EQ(render(tree), c.tree);
        if (c.lines.empty()) {
            EXPECT_EQ(tree, nullptr);
        }
        bos::FreeOutlineTree(&tree);
        EXPECT_EQ(tree, nullptr);
    }
}

// Rectangle arrays: the count carries the capacity in and the number out; too many to fit
// copies nothing and reports the number needed.
TEST(SgwRects, ArrayCapacityIsRespected) {
    const struct {
        uint32_t available, capacity;
        bool withArray;
        ResultCode rc;
        uint32_t countAfter;
        int copied;
    } cases[] = {
        {2, 4, true, 0, 2, 2}, {2, 2, true, 0, 2, 2},  {3, 2, true, kErrBadArgument, 3, 0},
        {0, 0, true, 0, 0, 0}, {5, 0, false, 0, 5, 0},
    };
    for (const auto& c : cases) {
        auto* rects = static_cast<DRect*>(std::malloc(sizeof(DRect) * (c.available + 1)));
        for (uint32_t i = 0; i < c.available; ++i)
            rects[i] = DRect{int32_t(i), 1, 2, 3};
        std::vector<ost_rect> out(6, ost_rect{-1, -1, -1, -1});
        uint32_t count = c.capacity;
        EXPECT_EQ(bos::CopyRectsOut(rects, c.available, c.withArray ? out.data() : nullptr, &count),
                  c.rc);
        EXPECT_EQ(count, c.countAfter);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out[size_t(i)].x, i < c.copied ? i : -1) << i;
    }
}

// A document worked on through the interface alone, without views, is suspended as one with
// views is: its folder outlives the instance and a new instance resumes it with the edits and
// their history. (A suspend that answered 0 having kept nothing lost the edits at the release.)
TEST_F(SgwInterface, SuspendWithoutViewsKeepsTheEditsForTheResume) {
    pptx_deck_fixture::DeckSpec spec;
    for (const char* title : {"First", "Second", "Third"})
        spec.slides.push_back(
            {pptx_deck_fixture::Placeholder("title", 0, pptx_deck_fixture::Para(title)), "", ""});
    const std::string package = dir / "deck.pptx";
    ASSERT_TRUE(pptx_deck_fixture::WriteDeck(package, spec));
    for (const std::string& path : {deck, package}) {
        SCOPED_TRACE(path);
        const std::string folder = dir / ("work-" + std::to_string(handles.size()));
        sgw_file* f = NewInstance(folder);
        sgw_file_signature signature{};
        ASSERT_EQ(sgw_file_open_file(f, W(U(path)), nullptr, &signature, nullptr), 0u);
        ASSERT_EQ(sgw_file_insert_slide(f, 1), 0u);
        ASSERT_EQ(sgw_file_enter_text(f, W(u"Zed")), 0u);
        const std::vector<std::string> edited = {"First", "Zed", "Second", "Third"};
        ASSERT_EQ(Titles(f), edited);
        ASSERT_EQ(sgw_file_suspend_file(f), 0u);
        sgw_release_file_instance(&handles.back());
        EXPECT_TRUE(ScratchIsKept(folder.c_str()));

        sgw_file* again = NewInstance(folder);
        ASSERT_EQ(sgw_file_unsuspend_file(again, W(U(path)), nullptr, &signature), 0u);
        EXPECT_EQ(Titles(again), edited);
        bool undo = false;
        ASSERT_EQ(sgw_file_is_edit_type_possible(again, kSgwEditUndo, &undo), 0u);
        EXPECT_TRUE(undo);
        sgw_file_close_file(again);
    }
}

// A save on a full disk, where the scratch folder lies too, is refused as a full disk and keeps
// the typed edit with its history: once there is room again, the next save writes it. A binary
// deck's change log dropped the change it could not finish, when either the text's container
// (a real deck's slide) or the change record could not be written, so that the deck counted as
// unchanged and the later save wrote nothing; a package deck is the control.
using SgwInterfaceCorpus = SgwFixture;

TEST_F(SgwInterfaceCorpus, AFullDiskKeepsTheTypedEditForALaterSave) {
    pptx_deck_fixture::DeckSpec spec;
    for (const char* title : {"First", "Second", "Third"})
        spec.slides.push_back(
            {pptx_deck_fixture::Placeholder("title", 0, pptx_deck_fixture::Para(title)), "", ""});
    const std::string package = dir / "deck.pptx";
    ASSERT_TRUE(pptx_deck_fixture::WriteDeck(package, spec));
    const std::string sample = dir / "sample.ppt";
    testsupport::WriteAll(
        sample, testsupport::ReadAll(testsupport::CorpusPath("poi/slideshow/SampleShow.ppt")));
    for (const std::string& path : {sample, deck, package}) {
        SCOPED_TRACE(path);
        sgw_file* f = NewInstance();
        sgw_file_signature signature{};
        ASSERT_EQ(sgw_file_open_file(f, W(U(path)), nullptr, &signature, nullptr), 0u);
        const std::string edited = "Edited " + Titles(f)[0];
        ASSERT_EQ(sgw_file_set_selection(f, bos::kSgwViewOutline, 0, 0), 0u);
        ASSERT_EQ(sgw_file_enter_text(f, W(u"Edited ")), 0u);
        const std::vector<uint8_t> before = testsupport::ReadAll(path);
        ResultCode rc = kResultOk;
        {
            testsupport::FaultyIo full;
            full.failWritesAfter = 0;
            full.writeErrno = ENOSPC;
            testsupport::IoScope scope(&full);
            rc = sgw_file_save_file(f, &signature);
        }
        EXPECT_TRUE(rc == 0x07370107u || rc == 0x07372C16u) << std::hex << rc;
        EXPECT_EQ(testsupport::ReadAll(path), before);
        EXPECT_EQ(Titles(f)[0], edited);
        bool changed = false;
        ASSERT_EQ(sgw_file_is_file_changed(f, &changed), 0u);
        EXPECT_TRUE(changed);
        bool undo = false;
        ASSERT_EQ(sgw_file_is_edit_type_possible(f, kSgwEditUndo, &undo), 0u);
        EXPECT_TRUE(undo);

        ASSERT_EQ(sgw_file_save_file(f, &signature), 0u);
        ASSERT_EQ(sgw_file_is_file_changed(f, &changed), 0u);
        EXPECT_FALSE(changed);
        sgw_file_close_file(f);
        sgw_file* again = NewInstance();
        ASSERT_EQ(sgw_file_open_file(again, W(U(path)), nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(Titles(again)[0], edited);
        sgw_file_close_file(again);
    }
}

} // namespace sgw_interface_test
