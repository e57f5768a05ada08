// The presentation engine's application state: what the screen decides for every document of
// one engine instance. The views read the caret flag and the edit mode; the action manager's
// editing commands do nothing unless the edit mode allows editing.
#pragma once

#include <cstdint>

#include "core/containers.h"

namespace Brommel_Ostrane_Stagewell {

/// Only kAppEditModeEdit lets text entry, caret movement, cut, paste, undo and redo run.
enum AppEditMode : uint32_t {
    kAppEditModeView = 0,
    kAppEditModeSelect = 1,
    kAppEditModeEdit = 2,
};

/// Something that may hold background drawing back: a callback, else an object whose one
/// operation answers. Either may be null; an entry with neither lets drawing go on.
class IDrawBlocker {
public:
    virtual bool AllowsDrawing() = 0;

protected:
    virtual ~IDrawBlocker() = default;
};

struct DrawBlockerType {
    bool (*callback)();
    IDrawBlocker* object;
};

class DAppState {
public:
    DAppState() = default;
    ~DAppState() { m_blockers.Clear(); }
    DAppState(const DAppState&) = delete;
    DAppState& operator=(const DAppState&) = delete;

    void SetAppEditMode(AppEditMode mode) { m_editMode = mode; }
    AppEditMode GetAppEditMode() const { return m_editMode; }
    bool IsEditing() const { return m_editMode == kAppEditModeEdit; }

    /// The caret of the outline and notes views draws only while this is set; nothing in the
    /// engine sets it.
    void SetCaretDrawing(bool on) { m_caretFlag = on ? 1 : 0; }
    bool IsCaretDrawing() const { return m_caretFlag != 0; }

    /// True unless a blocker, asked in the order added, says no.
    bool IsBackgroundDrawingEnabled();
    DList<DrawBlockerType>& GetDrawBlockers() { return m_blockers; }

private:
    uint8_t m_caretFlag = 0;
    AppEditMode m_editMode = kAppEditModeView;
    DList<DrawBlockerType> m_blockers;
};

} // namespace Brommel_Ostrane_Stagewell
