// What the document model keeps between the steps of a find, a replace-all, a multi-find and a
// spell check. Positions are document CPs (all stories in one space) unless a field says
// otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "core/containers.h"
#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/model/find-records.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/selection.h"

/// The spell check has no pass left: it is finished, or was never begun.
constexpr ResultCode kErrSpellCheckFinished = 0x07370332;
/// A multi-find request that does not adjoin the range searched before.
constexpr ResultCode kErrMultiFindNotAdjoining = 0x07370336;
/// Select or correct with no current word.
constexpr ResultCode kErrSpellCheckNoWord = 0x07370339;

/// The search's phases (its state and the phase the next call continues with).
enum FindPhase : int {
    kFindPhaseMulti = 0,
    kFindPhaseSelection = 1,
    kFindPhaseToEnd = 2,
    kFindPhaseWrapped = 3,
    kFindPhaseRunning = 4,
    kFindPhaseIdle = 5,
};

struct DFindState {
    /// No range covered by multi-find yet.
    static constexpr uint32_t kNoCp = 0x7FFF7FFF;

    DFindState() = default;
    DFindState(const DFindState&) = delete;
    DFindState& operator=(const DFindState&) = delete;
    /// The hit list does not free its storage by itself.
    ~DFindState() { hits.Reset(); }

    VString findText;
    VString replaceText;
    /// pgw_find_procedure_flags and pgw_find_replace_flags.
    uint32_t procedureFlags = 0;
    uint32_t findFlags = 0;
    /// Extra characters of a window-limited pass, and whether the current pass met the window.
    uint32_t window = 0;
    bool windowReached = false;
    uint32_t position = 0;
    uint32_t end = 0;
    uint32_t lastEnd = 0;
    /// Where the search started: the wrapped pass ends here.
    uint32_t startPoint = 0;
    uint32_t replaceCount = 0;
    /// A replace-all holds its linked change open between steps.
    bool replaceAllRunning = false;
    /// Multi-find's hits, sorted by view and start, and the range it has searched.
    DVector<pgw_find_result> hits{1, 0};
    uint32_t coveredStart = kNoCp;
    uint32_t coveredEnd = kNoCp;
    int state = kFindPhaseIdle;
    int continuation = kFindPhaseIdle;
    /// The last replacement of a replace step: its start (a CP of its story), and whether one
    /// was made.
    uint32_t replacedStart = 0;
    DomainType replacedDomain = DomainType(0);
    bool replaced = false;
    /// Work buffers of a pass, kept so that steps do not allocate again.
    std::u16string units;
    std::u16string pattern;
};

/// The spell check's passes: the initial selection, on to the document's end, from the
/// document's start up to where the check began; 3 none.
enum SpellPass : uint32_t {
    kSpellPassSelection = 0,
    kSpellPassToEnd = 1,
    kSpellPassWrapped = 2,
    kSpellPassNone = 3,
};

struct DSpellCheckState {
    static constexpr uint32_t kNoCp = 0x7FFF7FFF;

    uint32_t pass = kSpellPassNone;
    uint32_t nextPass = kSpellPassNone;
    uint32_t checkStart = 0;
    uint32_t nextPosition = 0;
    uint32_t passEnd = 0;
    /// The current word: first CP and end (exclusive once a step has stored it).
    uint32_t wordStart = 0;
    uint32_t wordEnd = 0;
    VString word;
    /// A correction's own edit is under way: it must not restart the check.
    bool correcting = false;
    bool resetRequested = false;
    /// The user's selection (domain CPs) and its story, restored when the check ends.
    DSelection savedSelection{kNoCp, kNoCp};
    DomainType savedDomain = DomainType(7);
};
