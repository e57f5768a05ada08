/*
 * Looks up alerts in a fixed table and shows them by turning their string ids into text through
 * GetString, then calling the DisplayCustomMessage overload that subclasses implement.
 */
#include "slides/binary/resource-manager.h"

#include "core/vstring.h"

namespace Brommel_Ostrane_Stagewell {

namespace resource_manager {

struct MessageRow {
    MessageID id;
    CustomMessageInfo info;
};

// The alerts of the engine: type, title string, text string, buttons.
constexpr MessageRow kMessages[] = {
    {1, {kPptMessageWarning, 5, 6, kPptButtonsOk}},
    {2, {kPptMessageWarning, 7, 8, kPptButtonsOk}},
    {3, {kPptMessageWarning, 7, 9, kPptButtonsOkCancel}},
    {4, {kPptMessageWarning, 7, 10, kPptButtonsOkCancel}},
    {5, {kPptMessageWarning, 7, 11, kPptButtonsOkCancel}},
    {6, {kPptMessageWarning, 7, 12, kPptButtonsOkCancel}},
    {7, {kPptMessageWarning, 14, 13, kPptButtonsOk}},
    {8, {kPptMessageQuestion, 16, 15, kPptButtonsOkCancel}},
    {9, {kPptMessageQuestion, 18, 17, kPptButtonsOkCancel}},
    {10, {kPptMessageNote, 1, 19, kPptButtonsOk}},
    {11, {kPptMessageNote, 1, 20, kPptButtonsOk}},
    {12, {kPptMessageWarning, 7, 24, kPptButtonsOk}},
};

} // namespace resource_manager

bool DResourceManager::GetCustomMessageIDs(MessageID id, CustomMessageInfo* out) {
    // Id 3 yields a warning with title 7, text 9 and OK with Cancel; id 13 matches no row.
    for (const auto& row : resource_manager::kMessages) {
        if (row.id == id) {
            // A null `out` makes the call a plain test for whether the id exists.
            if (out)
                *out = row.info;
            return true;
        }
    }
    return false;
}

ResultCode DResourceManager::DisplayCustomMessage(const CustomMessageInfo& info, ButtonID* button) {
    VString title;
    VString message;
    // Title id 0 is never looked up and reaches the overload as a null pointer. Both strings are
    // locals, so the pointers are good only during that call.
    if (info.title != 0)
        OSTX_TRY(GetString(info.title, &title));
    OSTX_TRY(GetString(info.message, &message));
    return DisplayCustomMessage(info.type, info.title != 0 ? &title : nullptr, &message,
                                info.buttons, button);
}

} // namespace Brommel_Ostrane_Stagewell
