// ostx doc edit: caret moves, presses, drags and selection by pointer lines. They act on the
// main view laid out as the screen shows it; points are pixels of that view.
#include <charconv>

#include "cmd_doc_edit.h"

namespace doccmd {
namespace {

// Reads two words and accepts them only if each is a whole decimal integer that fits 32 bits. The
// end-pointer check is what turns down "12px", where from_chars alone would succeed with 12. A
// minus sign is accepted, a plus sign is not. On false, x may already have been written.
bool ReadPoint(std::istringstream& in, int32_t* x, int32_t* y) {
    std::string a, b;
    if (!(in >> a >> b))
        return false;
    const auto pa = std::from_chars(a.data(), a.data() + a.size(), *x);
    const auto pb = std::from_chars(b.data(), b.data() + b.size(), *y);
    return pa.ec == std::errc() && pa.ptr == a.data() + a.size() && pb.ec == std::errc() &&
           pb.ptr == b.data() + b.size();
}

// An empty std::function would throw when called, so a session without a layout gets an error code
// instead.
ResultCode Layout(EditSession& s, pgw_pagination** pagination) {
    if (!s.layout)
        return kErrBadArgument;
    return s.layout(pagination);
}

// move up|down|left|right|home|end [word] [extend]
ResultCode MoveLine(EditSession& s, std::istringstream& in, const std::string&) {
    // The index found here is cast straight to pgw_move_direction_type, so the order of these
    // words must match that enum: "left" goes on as 2.
    static const char* const kDirections[] = {"up", "down", "left", "right", "home", "end"};
    std::string word;
    if (!(in >> word))
        return kErrBadArgument;
    int32_t direction = -1;
    for (int32_t i = 0; i < 6; ++i)
        if (word == kDirections[i])
            direction = i;
    if (direction < 0)
        return kErrBadArgument;
    // The words after the direction may come in either order and may repeat, since each sets its
    // own bit: "move left extend word" gives 3.
    int32_t flags = 0;
    while (in >> word) {
        if (word == "word")
            flags |= 1;
        else if (word == "extend")
            flags |= 2;
        else
            return kErrBadArgument;
    }
    // The layout is asked for only after the whole line has parsed, so a malformed line fails
    // without building one.
    pgw_pagination* pagination = nullptr;
    OSTX_TRY(Layout(s, &pagination));
    return pgw_pagination_move_insertion_point(pagination, pgw_move_direction_type(direction),
                                               pgw_navigation_flags(flags));
}

// press X Y [1|2|3]
ResultCode PressLine(EditSession& s, std::istringstream& in, const std::string&) {
    int32_t x = 0, y = 0;
    if (!ReadPoint(in, &x, &y))
        return kErrBadArgument;
    int clicks = 1;
    // A word that isn't a number leaves 0 in clicks, so the default is put back before the range
    // check.
    if (!(in >> clicks))
        clicks = 1;
    if (clicks < 1 || clicks > 3)
        return kErrBadArgument;
    const pgw_mouse_flags flags = clicks == 3   ? kPgwMouseTriple
                                  : clicks == 2 ? kPgwMouseDouble
                                                : kPgwMouseSingle;
    pgw_pagination* pagination = nullptr;
    OSTX_TRY(Layout(s, &pagination));
    // The call needs somewhere to report a change, but the script line passes on only the result
    // code.
    bool changed = false;
    return pgw_pagination_mouse_down(pagination, kPgwViewMain, flags, x, y, &changed);
}

// Passes just the point; the view and click count are given by the press line.
ResultCode DragLine(EditSession& s, std::istringstream& in, const std::string&) {
    int32_t x = 0, y = 0;
    if (!ReadPoint(in, &x, &y))
        return kErrBadArgument;
    pgw_pagination* pagination = nullptr;
    OSTX_TRY(Layout(s, &pagination));
    bool changed = false;
    return pgw_pagination_mouse_move(pagination, x, y, &changed);
}

ResultCode ReleaseLine(EditSession& s, std::istringstream& in, const std::string&) {
    int32_t x = 0, y = 0;
    if (!ReadPoint(in, &x, &y))
        return kErrBadArgument;
    pgw_pagination* pagination = nullptr;
    OSTX_TRY(Layout(s, &pagination));
    bool changed = false;
    return pgw_pagination_mouse_up(pagination, x, y, &changed);
}

ResultCode SelectWordLine(EditSession& s, std::istringstream& in, const std::string&) {
    int32_t x = 0, y = 0;
    if (!ReadPoint(in, &x, &y))
        return kErrBadArgument;
    pgw_pagination* pagination = nullptr;
    OSTX_TRY(Layout(s, &pagination));
    return pgw_pagination_select_word(pagination, kPgwViewMain, x, y);
}

// Goes to the engine directly, so it works without a laid-out view.
ResultCode SelectAllLine(EditSession& s, std::istringstream&, const std::string&) {
    return pgw_file_select_all(s.engine);
}

const EditLine kCaretLines[] = {
    {"move", MoveLine},
    {"press", PressLine},
    {"drag", DragLine},
    {"release", ReleaseLine},
    {"select-word", SelectWordLine},
    {"select-all", SelectAllLine},
};

} // namespace

// The table has static storage, so the span stays valid after the return.
std::span<const EditLine> EditCaretLines() {
    return kCaretLines;
}

} // namespace doccmd
