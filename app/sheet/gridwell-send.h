// The spreadsheet screen's Send and Open In: the stored workbook mailed as its one attachment
// (the save-first warning while edits are unsaved, the no-mail warnings first), or handed to
// another program from the File group's button. Toolkit-free; main thread.
#pragma once

#include "app/ui/device-profile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class FileUtils;
class IAlerts;
class IDocumentHandOver;
class IMailer;

struct GridwellSendServices {
    /// Required.
    IAlerts* alerts = nullptr;
    /// Required: the MIME table.
    const FileUtils* files = nullptr;
    /// Null: no mail program.
    IMailer* mailer = nullptr;
    /// Null: Open In does nothing.
    IDocumentHandOver* handOver = nullptr;
    /// Required: the stored workbook's path.
    std::function<std::string()> filePath;
    /// Required: whether the workbook has edits not yet saved.
    std::function<bool()> hasUnsavedChanges;
};

class GridwellSend {
public:
    explicit GridwellSend(GridwellSendServices services);
    ~GridwellSend();
    GridwellSend(const GridwellSend&) = delete;
    GridwellSend& operator=(const GridwellSend&) = delete;

    /// Send (the File group's item 7).
    void handleSend();
    /// Composes the mail without the unsaved-edits check.
    void doSend();
    /// Open In (item 8) from `anchor`, the File group's button in the screen's view; false
    /// when no program took the workbook.
    bool openIn(const RectF& anchor);
    /// Where the last Open In was anchored.
    const std::optional<RectF>& openInAnchor() const { return m_anchor; }

private:
    GridwellSendServices m_services;
    /// Mail results arriving after the screen went are dropped.
    std::shared_ptr<bool> m_alive;
    std::optional<RectF> m_anchor;
};
