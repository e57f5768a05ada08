// A view over the editing test document, laid out to the end on the fixed-metric canvas, that
// keeps what the screen callbacks receive: the update-command lists and the redraw rectangles.
// Every character is 10 pixels wide and a line of 10-point text 10 pixels high at 72 dpi, so a
// 100-pixel wrap width holds ten characters a line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "editing-provider.h"
#include "fixed-canvas.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-view.h"

namespace updatetest {

inline bool operator==(const ost_rect& a, const ost_rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct Command {
    int32_t type, view, param;
    ost_rect rect;
    bool operator==(const Command& o) const {
        return type == o.type && view == o.view && param == o.param && rect == o.rect;
    }
};

inline Command Shift(int32_t distance, ost_rect rect, int32_t view = 0) {
    return {kPgwUpdateShift, view, distance, rect};
}
inline Command Redraw(ost_rect rect, int32_t flag = 1, int32_t view = 0) {
    return {kPgwUpdateRedraw, view, flag, rect};
}

inline std::ostream& operator<<(std::ostream& os, const Command& c) {
    return os << (c.type == kPgwUpdateShift ? "shift" : "redraw") << "{view " << c.view << ", "
              << c.param << ", (" << c.rect.x << ", " << c.rect.y << ", " << c.rect.width << ", "
              << c.rect.height << ")}";
}

/// One pagination's list as callback 2 handed it over.
struct SentList {
    void* id;
    std::vector<Command> commands;
};

struct SentRect {
    void* id;
    int32_t view;
    ost_rect rect;
};

class ViewFixture {
public:
    fixedcanvas::ManagerSetup canvas;
    /// The canvas manager new paginations use: the fixed-metric one unless a test sets another.
    DCanvasManager* manager = canvas.manager;
    EditingProvider doc;

    struct Pagination {
        /// The module interface's handle: the pagination clears both words when it goes.
        void* handle[2] = {};
        DPagination* pagination = nullptr;
    };
    /// Declared before the view, so that the handles outlive the paginations.
    std::vector<std::unique_ptr<Pagination>> paginations;
    DPGWView view;
    /// What the screen got.
    std::vector<SentList> lists;
    std::vector<SentRect> rects;
    std::vector<bool> carets;

    ViewFixture() = default;
    ViewFixture(const ViewFixture&) = delete;
    ViewFixture& operator=(const ViewFixture&) = delete;

    /// Initialises the view over `text` and registers the callbacks asked for.
    void Open(const std::u16string& text, bool commands = true, bool redraws = true,
              bool cursor = true) {
        ASSERT_EQ(canvas.initResult, 0u);
        doc.text = text;
        ASSERT_EQ(view.Init(&doc, &doc, &doc.extender), 0u);
        if (commands) {
            ASSERT_EQ(view.RegisterCallback(kPgwCallbackUpdateCommands,
                                            reinterpret_cast<pgw_callback_function>(&OnCommands),
                                            this),
                      0u);
        }
        if (redraws) {
            ASSERT_EQ(view.RegisterCallback(kPgwCallbackRedrawRect,
                                            reinterpret_cast<pgw_callback_function>(&OnRedraw),
                                            this),
                      0u);
        }
        if (cursor) {
            ASSERT_EQ(view.RegisterCallback(kPgwCallbackCursorChange,
                                            reinterpret_cast<pgw_callback_function>(&OnCursor),
                                            this),
                      0u);
        }
    }

    /// Makes a pagination (claimed unless `claimed` is false) and lays it out to the end, or
    /// only `chunks` chunks of its first layout.
    DPagination* AddPagination(int32_t wrap = 100, int32_t table = 100, int32_t height = 768,
                               int32_t mask = 1, bool claimed = true, uint32_t chunk = 1000,
                               int32_t margin = 0, int32_t dpi = 72, int chunks = 1000) {
        paginations.push_back(std::make_unique<Pagination>());
        Pagination* p = paginations.back().get();
        pgw_pagination_settings s{0, table, mask, height, wrap, margin, dpi, 0};
        EXPECT_EQ(view.CreateWordWrapPagination(manager, &s, chunk, claimed ? p->handle : nullptr,
                                                &p->pagination),
                  0u);
        if (!p->pagination)
            return nullptr;
        ResultCode rc = 0;
        for (int i = 0; i < chunks && rc == 0; ++i)
            rc = view.PaginateChunk(p->pagination, nullptr);
        EXPECT_EQ(rc, chunks < 1000 ? 0u : kErrPgwPaginationComplete);
        return p->pagination;
    }

    void Clear() {
        lists.clear();
        rects.clear();
        carets.clear();
    }

    /// The commands the first claimed pagination was sent since the last Clear, all lists
    /// joined.
    std::vector<Command> Commands(size_t pagination = 0) const {
        std::vector<Command> out;
        for (const SentList& l : lists)
            if (l.id == paginations[pagination]->handle)
                out.insert(out.end(), l.commands.begin(), l.commands.end());
        return out;
    }

    int32_t Height(size_t pagination = 0, pgw_view_mode v = kPgwViewMain) {
        int32_t h = -1;
        EXPECT_EQ(view.GetViewHeight(paginations[pagination]->pagination, v, &h), 0u);
        return h;
    }

    /// The stored lines of a view: start, end, height.
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> Lines(size_t pagination = 0,
                                                               pgw_view_mode v = kPgwViewMain) {
        std::vector<std::tuple<uint32_t, uint32_t, int32_t>> out;
        DLineManager* lines = paginations[pagination]->pagination->GetLineManager(v);
        for (uint32_t i = 0; lines && i < lines->GetNumLines(); ++i) {
            DLineInfo info{};
            EXPECT_EQ(lines->GetLineInfoByIdx(i, &info), 0u);
            out.emplace_back(info.start, info.end, info.height);
        }
        return out;
    }

private:
    static void OnCommands(pgw_pagination* pagination, const pgw_update_command* commands,
                           uint32_t count, const void* context) {
        auto* self = static_cast<ViewFixture*>(const_cast<void*>(context));
        SentList l{pagination, {}};
        for (uint32_t i = 0; i < count; ++i)
            l.commands.push_back(
                {commands[i].type, commands[i].view, commands[i].param, commands[i].rect});
        self->lists.push_back(l);
    }
    static void OnRedraw(pgw_pagination* pagination, pgw_view_mode v, const ost_rect* rect,
                         const void* context) {
        auto* self = static_cast<ViewFixture*>(const_cast<void*>(context));
        self->rects.push_back({pagination, int32_t(v), *rect});
    }
    static void OnCursor(bool caret, const void* context) {
        static_cast<ViewFixture*>(const_cast<void*>(context))->carets.push_back(caret);
    }
};

} // namespace updatetest
