#include "app/sheet/gridwell-send.h"

#include "app/ui/document-send.h"
#include "app/ui/ui-utils.h"

GridwellSend::GridwellSend(GridwellSendServices services)
    : m_services(std::move(services)), m_alive(std::make_shared<bool>(true)) {}

GridwellSend::~GridwellSend() {
    *m_alive = false;
}

void GridwellSend::handleSend() {
    // What is mailed is the file on disk: edits not yet saved would silently be left out.
    if (m_services.hasUnsavedChanges()) {
        UIUtils::showSaveBeforeSendWarning(*m_services.alerts);
        return;
    }
    doSend();
}

void GridwellSend::doSend() {
    SendDocumentFile(m_services.filePath(), *m_services.files, m_services.mailer,
                     *m_services.alerts, m_alive);
}

bool GridwellSend::openIn(const RectF& anchor) {
    // A new request replaces the last one: only its anchor is kept.
    m_anchor = anchor;
    return HandOverDocumentFile(m_services.filePath(), *m_services.files, m_services.handOver,
                                "spreadsheet screen");
}
