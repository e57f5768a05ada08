// An account settings screen's controller run without a window: its progress texts and its
// alert printed on standard output, the first alert ending the event loop.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "appbase/alerts.h"
#include "app/sync/accounts/account-preferences.h"
#include "sync/net/redaction.h"

namespace ostsync {

/// The screen's alerts as lines (title, then message); the first one ends the run.
class PrintedAlerts : public IAlerts {
public:
    AlertId Show(const AlertRequest& request, Answer) override {
        if (!shown) {
            std::printf("%s\n%s\n", RedactText(request.title).c_str(),
                        RedactText(request.message).c_str());
            std::fflush(stdout);
            shown = true;
            tag = request.tag;
            QCoreApplication::quit();
        }
        return 1;
    }
    void Dismiss(AlertId) override {}

    bool shown = false;
    int tag = 0;
};

/// The screen's progress overlay as lines; everything else it asks of its view is moot here.
class PrintedAccountView : public IAccountPreferencesView {
public:
    void ReloadRows() override {}
    void ShowFieldTexts() override {}
    void FocusPasswordField() override {}
    void ShowProgress(const std::string& text) override { Print(text); }
    void SetProgressText(const std::string& text) override { Print(text); }
    void StopProgress() override {}
    void SetBackButtonHidden(bool) override {}
    void SetSaveEnabled(bool) override {}
    void ShowCacheList(const std::vector<std::string>&, int) override {}
    void CloseCacheList() override {}
    void ShowLog(const std::string&) override {}
    void Close() override {}

private:
    static void Print(const std::string& text) {
        std::printf("%s\n", RedactText(text).c_str());
        std::fflush(stdout);
    }
};

} // namespace ostsync
