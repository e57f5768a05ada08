// Alerts as the document screens build them: texts looked up in the string table, the cancel
// button first, and the placeholders of a looked-up text filled in afterwards so that a
// translation keeps them where it put them.
#pragma once

#include <initializer_list>
#include <string>

#include "appbase/alerts.h"
#include "core/result.h"

/// A tagged alert with `title` and `message` (either may be null) and its buttons, all
/// localized; button 0 is the cancel button.
AlertRequest LocalizedAlert(int tag, const char* title, const char* message,
                            std::initializer_list<const char*> buttons);

/// A No / Yes question whose Yes is its default: Return answers Yes (the answer that keeps the
/// user's work or goes on), Escape No.
AlertRequest YesByDefault(AlertRequest question);

/// `message` localized, then its first `placeholder` replaced by `value`.
std::string LocalizedWith(const char* message, const char* placeholder, const std::string& value);

/// What a failed call's code means, as a lower-case phrase without a final stop that a
/// message can hold ("the disk is full", "the file can only be read"); a code nothing names
/// reads "the cause is not known".
std::string AlertReason(ResultCode code);
