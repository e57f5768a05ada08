#include "app/sheet/gridwell-send.h"

#include "app/base/console-log.h"
#include "app/ui/document-send.h"

GridwellSend::GridwellSend(GridwellSendServices services)
    : m_services(std::move(services)), m_alive(std::make_shared<bool>(true)) {}

GridwellSend::~GridwellSend() {
    *m_alive = false;
}

void GridwellSend::handleSend() {
    SendStoredDocument({m_services.alerts, m_services.files, m_services.mailer},
                       m_services.filePath(), m_services.hasUnsavedChanges(), m_alive);
}

void GridwellSend::doSend() {
    SendStoredDocument({m_services.alerts, m_services.files, m_services.mailer},
                       m_services.filePath(), false, m_alive);
}

bool GridwellSend::openIn(const RectF& anchor) {
    // A new request replaces the last one: only its anchor is kept.
    m_anchor = anchor;
    const std::string path = m_services.filePath();
    if (HandOverStoredDocument(m_services.handOver, *m_services.files, path))
        return true;
    ConsoleLog("OSTX spreadsheet screen: no program took %s", path.c_str());
    return false;
}
