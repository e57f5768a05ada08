// What the word screen does with the result of an open, a resume, a recovery or an
// abandonment, as plain values the controller acts on and the tests read without an engine;
// and the layout resolution kept in the settings.
#pragma once

#include "core/result.h"

#include <string>

class IUserDefaults;

namespace wordscreen {

/// The settings key of the layout resolution at zoom 1, a number.
inline constexpr char kPagewellSavedDpi[] = "kPagewellSavedDpi";
inline constexpr int kPagewellDefaultDpi = 112;
inline constexpr int kPagewellMinimumDpi = 72;
inline constexpr int kPagewellMaximumDpi = 200;

/// The next step after an open.
enum class OpenStep {
    kLayOut,              ///< opened: record written, layout scheduled
    kPassword,            ///< the password prompt
    kCorruptAlert,        ///< tag 18, then the screen closes
    kUnsupportedPassword, ///< tag 1000, then the screen closes
    kUnsupportedRtf,      ///< tag 19, then the screen closes
    kUnexpectedError,     ///< tag 1000 naming the code, then the screen closes
};

/// The next step after a resume, a recovery or an abandonment.
enum class ResumeStep {
    kReopened,        ///< recovery or abandonment done: record written, layout from the top
    kPlainResume,     ///< the stored flags and layouts come back
    kRecoveryAlert,   ///< tag 17: recover or abandon
    kPassword,        ///< the password prompt
    kConflictAlert,   ///< tag 5: recover or abandon
    kBadWorkingFiles, ///< tag 6; the document is open from its file: layout from the top
    kRefused,         ///< tag 6; nothing is open: the file opens afresh after the alert
    kUnexpectedError, ///< tag 1000; the record and its folder stay for a later try
};

/// The step for an open's result `code`.
OpenStep OpenStepFor(ResultCode code);
/// The step for a resume's result `code`; `recoveryOrAbandonment` when the call was a recovery
/// or an abandonment rather than a plain resume.
ResumeStep ResumeStepFor(ResultCode code, bool recoveryOrAbandonment);

/// The resolution stored under kPagewellSavedDpi: a number, kept within the minimum and the
/// maximum (a value outside reads as the nearer bound); anything else, a missing key
/// included, reads as the default. A missing key is written with the default; a stored value
/// is never rewritten.
double ReadSavedDpi(IUserDefaults& defaults);

} // namespace wordscreen
