/*
 * Supplies the wording of the engine's alerts from a fixed table, turns alert requests into
 * records passed to an installed handler, and finds the folder that holds the notes icon. An alert
 * raised by message id goes through the base class, with the id parked in a member so that the
 * record can carry it. The newest record stays with the manager after the handler returns. Alert
 * state belongs to each instance, while the folder setting is shared by the whole process.
 */
#include "slides/engine/resource-manager-cocoa-touch.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "core/data-folder.h"
#include "core/vstring.h"

namespace Brommel_Ostrane_Stagewell {

namespace resource_manager_cocoa {

// An installed program reads the resources from its data folder ("slides" in it). Otherwise the
// build names the source tree's resource folder; without it, the folder relative to the working
// directory of a program run from the source tree.
#ifdef OSTX_SLIDES_RESOURCES
constexpr const char kBuiltFolder[] = OSTX_SLIDES_RESOURCES;
#else
constexpr const char kBuiltFolder[] = "slides/engine/resources";
#endif

struct StringRow {
    StringID id;
    const char* text;
};

// Our own wording of the engine's alerts (ids as the message table names them).
constexpr StringRow kStrings[] = {
    {1, "This text cannot be edited"},
    {5, "Low storage"},
    {6, "There is little free space left on this device. Free some space before you edit this "
        "presentation."},
    {7, "Presentation"},
    {13, "The changes made before the presentation was closed could not be restored."},
    {14, "Changes lost"},
    {15, "The presentation was closed while changes were being made. Recover them?"},
    {16, "Recover changes"},
    {17, "The file has changed since the presentation was put aside. Open the file as it is "
         "now and discard the changes made here?"},
    {18, "File changed"},
    {19, "The notes of this slide cannot be edited."},
    {20, "This text cannot be edited here."},
};

// Guards g_folder, which the static setter and getter share across instances and threads.
std::mutex g_folderLock;
std::string g_folder;

// Converts a copy, so the caller's string keeps its own encoding. Null and a failed conversion
// both give an empty string.
std::string ToUtf8(VString* text) {
    if (!text)
        return std::string();
    VString copy;
    if (copy.Copy(*text) != kResultOk || copy.Convert(VString::kEncodeUTF8) != kResultOk)
        return std::string();
    return std::string(copy.GetNarrowStringPointer(), copy.GetNumBytes());
}

} // namespace resource_manager_cocoa

DResourceManagerCocoaTouch::DResourceManagerCocoaTouch() = default;
DResourceManagerCocoaTouch::~DResourceManagerCocoaTouch() = default;

// An id without a row, such as 2, is no error: the text stays "" and the result is that of Copy.
ResultCode DResourceManagerCocoaTouch::GetString(StringID id, VString* out) {
    if (!out)
        return kErrBadArgument;
    const char* text = "";
    for (const auto& row : resource_manager_cocoa::kStrings)
        if (row.id == id)
            text = row.text;
    return out->Copy(text, VString::kEncodeUTF8);
}

ResultCode DResourceManagerCocoaTouch::DisplayMessage(MessageID id, ButtonID* button) {
    CustomMessageInfo info;
    ResultCode rc = kResultOk;
    if (GetCustomMessageIDs(id, &info)) {
        // Must be set before the call, because the override below stamps it on the new record;
        // clearing it afterwards lets alerts raised directly carry id 0.
        m_raising = id;
        rc = DResourceManager::DisplayCustomMessage(info, button);
        m_raising = 0;
    }
    // A handler runs while the alert is being raised, so it still sees tag 0 and has to go by the
    // id.
    if (m_alert)
        m_alert->tag = id;
    return rc;
}

ResultCode DResourceManagerCocoaTouch::DisplayCustomMessage(MessageType type, VString* title,
                                                            VString* message, ButtonOptions buttons,
                                                            ButtonID* button) {
    std::unique_ptr<DPptAlert> alert(new (std::nothrow) DPptAlert());
    if (!alert)
        return kErrNoMemory;
    alert->id = m_raising;
    alert->type = type;
    alert->title = resource_manager_cocoa::ToUtf8(title);
    alert->text = resource_manager_cocoa::ToUtf8(message);
    // Anything but 1 offers OK alone.
    alert->buttons = buttons == kPptButtonsOkCancel ? kPptButtonsOkCancel : kPptButtonsOk;
    // Stored before the handler runs, so the handler can already query or dismiss it. The handler
    // gets a reference to this record, which the next alert destroys, so it must copy whatever it
    // keeps.
    m_alert = std::move(alert);
    m_showingAlert = true;
    if (m_handler)
        m_handler(*m_alert, button);
    return kResultOk;
}

void DResourceManagerCocoaTouch::SetResourceFolder(const char* folder) {
    std::lock_guard<std::mutex> hold(resource_manager_cocoa::g_folderLock);
    resource_manager_cocoa::g_folder = folder ? folder : "";
}

// The lock covers only the check and the copy of the set folder; the fallbacks run without it. An
// empty environment variable counts as unset.
std::string DResourceManagerCocoaTouch::GetResourceFolder() {
    {
        std::lock_guard<std::mutex> hold(resource_manager_cocoa::g_folderLock);
        if (!resource_manager_cocoa::g_folder.empty())
            return resource_manager_cocoa::g_folder;
    }
    const char* env = std::getenv("OSTX_SLIDES_RESOURCES");
    if (env && *env)
        return env;
    return DataPath("slides", resource_manager_cocoa::kBuiltFolder);
}

// Only builds the path, without checking that the file exists: folder "res" gives
// "res/notesIcon.png".
ResultCode DResourceManagerCocoaTouch::GetIconResourcePath(IconID, VString* path) {
    if (!path)
        return kErrBadArgument;
    const std::string full = GetResourceFolder() + "/" + kPptNotesIconName;
    return path->Copy(full.c_str(), VString::kEncodeUTF8);
}

} // namespace Brommel_Ostrane_Stagewell
