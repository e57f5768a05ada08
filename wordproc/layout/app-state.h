// The application-wide state of one engine instance: what the user interface decides for the
// whole application rather than for one document. The platform binding owns it; the engine,
// the action manager, the view, the render engine and the binary model read and write its
// members directly.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"
#include "wordproc/store/track-change-options.h"

class DAppState {
public:
    /// What the application lets the user do. Editing commands run only in kEditing; caret
    /// movement in kReviewing and kEditing; pointer input is refused in kLocked. A new state is
    /// kReading; the engine's initialisation sets kEditing.
    enum AppEditMode : int32_t {
        kSelectByCharacter = 0, ///< presses select by character, revisions widened
        kReading = 1,           ///< presses select by click count, revisions widened
        kReviewing = 2,         ///< caret moves, no edits
        kEditing = 3,
        kLocked = 4, ///< presses fail, moves and releases fail
    };

    /// Reasons for holding drawing back; nothing in the engine adds one yet.
    enum DrawBlockerType : uint32_t {
        kDrawBlockerNone = 0,
    };

    /// Default track-change options, both flags false, edit mode kReading, no draw blockers.
    DAppState();
    /// Frees the draw-blocker list's nodes.
    ~DAppState();
    DAppState(const DAppState&) = delete;
    DAppState& operator=(const DAppState&) = delete;

    /// Stores the mode as given (no check of its value).
    void SetAppEditMode(AppEditMode mode) { appEditMode = mode; }
    /// Copies the options into `*out`; kErrBadArgument for a null out.
    OSTX_NODISCARD ResultCode GetTrackChangeOptions(DTrackChangeOptions* out) const;

    /// Set by the engine's initialisation; read by nobody.
    bool engineStarted = false;
    /// Whether the render engine draws insertions and deletions in their display styles. The
    /// binary model sets it from a document's revision-marking flag on open; the action
    /// manager's SetShowTrackChangeBalloons sets it; it survives closing a document.
    bool showTrackedChanges = false;
    /// Display style and colour of each kind of tracked change; the defaults always apply.
    DTrackChangeOptions options;
    AppEditMode appEditMode = kReading;
    DList<DrawBlockerType> drawBlockers;
};

/// One default set of track-change options, kept by the engine facade; nothing reads it yet.
class DAppPreferences {
public:
    DAppPreferences() = default;
    ~DAppPreferences() = default;

    DTrackChangeOptions options;
};
