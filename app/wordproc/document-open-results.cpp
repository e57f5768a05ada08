/*
 * Maps engine result codes to the screen's next step and reads the layout resolution from the
 * settings. The two mappings keep no state and share the named codes, but one code can lead to
 * different steps after an open and after a resume. A code neither mapping knows ends in its
 * unexpected-error step. The resolution reader writes to the settings only when the key is
 * missing.
 */
#include "app/wordproc/document-open-results.h"

#include "appbase/user-defaults.h"

#include <cmath>
#include <string>

namespace wordscreen {

namespace open_results {

// The engine's codes the screen tells apart.
constexpr ResultCode kPasswordNeeded = 0x07370302;
constexpr ResultCode kUnsupportedProtection1 = 0x07370331;
constexpr ResultCode kUnsupportedProtection2 = 0x07370338;
constexpr ResultCode kRtfWithWordExtension = 0x07370341;
constexpr ResultCode kWorkingFileEndedEarly = 0x07370104;
constexpr ResultCode kUnsavedEditsFound = 0x0737032E;
constexpr ResultCode kFileChangedWithEdits = 0x0737032F;
constexpr ResultCode kRecoveredWithoutEdits = 0x0737031F;
constexpr ResultCode kWorkingFilesMissing = 0x07370340;
constexpr ResultCode kWorkingFilesRefused = 0x07370A05;

/// The document models' codes for damaged content.
bool IsCorruptContent(ResultCode code) {
    // Listed singly because neighbouring values mean other things: 0x0737031E is damage, while
    // 0x0737031F is kRecoveredWithoutEdits, so a range test would catch the wrong codes.
    switch (code) {
    case 0x07370303:
    case 0x07370305:
    case 0x07370306:
    case 0x07370308:
    case 0x07370309:
    case 0x07370310:
    case 0x07370318:
    case 0x0737031E:
    case 0x0737032A:
    case 0x0737032C:
    case 0x07370334:
    case 0x073703FC:
        return true;
    default:
        return false;
    }
}

} // namespace open_results

OpenStep OpenStepFor(ResultCode code) {
    using namespace open_results;
    if (code == kResultOk)
        return OpenStep::kLayOut;
    if (code == kPasswordNeeded)
        return OpenStep::kPassword;
    if (IsCorruptContent(code))
        return OpenStep::kCorruptAlert;
    if (code == kUnsupportedProtection1 || code == kUnsupportedProtection2)
        return OpenStep::kUnsupportedPassword;
    if (code == kRtfWithWordExtension)
        return OpenStep::kUnsupportedRtf;
    return OpenStep::kUnexpectedError;
}

// The flag matters only for kResultOk. Damaged-content codes are not told apart here: 0x07370303
// gives kUnexpectedError, where OpenStepFor gives kCorruptAlert.
ResumeStep ResumeStepFor(ResultCode code, bool recoveryOrAbandonment) {
    using namespace open_results;
    switch (code) {
    case kResultOk:
        return recoveryOrAbandonment ? ResumeStep::kReopened : ResumeStep::kPlainResume;
    case kWorkingFileEndedEarly:
    case kUnsavedEditsFound:
        return ResumeStep::kRecoveryAlert;
    case kPasswordNeeded:
        return ResumeStep::kPassword;
    case kFileChangedWithEdits:
        return ResumeStep::kConflictAlert;
    case kRecoveredWithoutEdits:
    case kWorkingFilesMissing:
        return ResumeStep::kBadWorkingFiles;
    case kWorkingFilesRefused:
        return ResumeStep::kRefused;
    default:
        return ResumeStep::kUnexpectedError;
    }
}

double ReadSavedDpi(IUserDefaults& defaults) {
    const PropertyValue stored = defaults.Get(kPagewellSavedDpi);
    if (stored.IsNull()) {
        // Stored as a real, though an integer is read back just as well. The default is returned
        // whether or not the write succeeds.
        defaults.Set(kPagewellSavedDpi, PropertyValue(double(kPagewellDefaultDpi)));
        (void)defaults.Synchronize();
        return kPagewellDefaultDpi;
    }
    double dpi = 0;
    switch (stored.GetKind()) {
    case PropertyValue::Kind::kInt:
        dpi = double(stored.AsInt());
        break;
    case PropertyValue::Kind::kReal:
        dpi = stored.AsReal();
        break;
    default:
        return kPagewellDefaultDpi;
    }
    // A stored 0 would divide the zoom limits by zero.
    if (std::isnan(dpi))
        return kPagewellDefaultDpi;
    // NaN has to be gone by now, since it fails both comparisons and would be returned as it is. A
    // stored 0 reads as 72, 300 as 200, and 150 stays 150.
    if (dpi < kPagewellMinimumDpi)
        return kPagewellMinimumDpi;
    if (dpi > kPagewellMaximumDpi)
        return kPagewellMaximumDpi;
    return dpi;
}

} // namespace wordscreen
