// Checks shared by the tests of quitting with a document that would lose its edits.
#pragma once

#include "appbase/alerts.h"
#include "app/shell/lifecycle.h"
#include "app/ui/localized.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace quit_prompt_checks {

/// Closing the window while a document would lose edits: the window stays (a second close asks
/// nothing more), the quit waits, and the unsaved-changes sheet `tag` stands with Save as the
/// default (Return keeps the work), Discard Changes as the destructive button, and Cancel.
/// Use under ASSERT_NO_FATAL_FAILURE; `sheet` receives the sheet.
inline void CloseAsksWithTheUnsavedSheet(QWidget* window, LifecycleAdapter& lifecycle,
                                         RecordingAlerts& alerts, int tag, AlertRequest* sheet) {
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(lifecycle.Quitting());
    EXPECT_TRUE(lifecycle.Asking());
    ASSERT_EQ(alerts.OpenCount(), 1u);
    *sheet = *alerts.Last();
    ASSERT_EQ(sheet->tag, tag);
    ASSERT_GE(sheet->defaultIndex, 0);
    ASSERT_GE(sheet->destructiveIndex, 0);
    ASSERT_GE(sheet->cancelIndex, 0);
    EXPECT_EQ(sheet->buttons.at(size_t(sheet->defaultIndex)), Localized("Save"));
    EXPECT_EQ(sheet->buttons.at(size_t(sheet->destructiveIndex)), Localized("Discard Changes"));
    EXPECT_EQ(sheet->buttons.at(size_t(sheet->cancelIndex)), Localized("Cancel"));
}

} // namespace quit_prompt_checks
