/*
 * Keeps alerts in memory and answers them on demand. Show appends an open entry; Press,
 * PressTagged and Dismiss find the first open match and hand it to Respond, which closes it and
 * calls its answer. Closed entries stay in the list, so Last may return one already answered.
 */
#include "appbase/alerts.h"

IAlerts::AlertId RecordingAlerts::Show(const AlertRequest& request, Answer answer) {
    AlertId id = m_next++;
    m_shown.push_back(Shown{id, request, std::move(answer), true});
    return id;
}

void RecordingAlerts::Dismiss(AlertId id) {
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].id == id && m_shown[i].open) {
            Respond(i, kAlertDismissed);
            return;
        }
    }
}

const AlertRequest* RecordingAlerts::Last() const {
    return m_shown.empty() ? nullptr : &m_shown.back().request;
}

bool RecordingAlerts::Respond(size_t at, int buttonIndex) {
    // Closed before the answer runs, so a Press from inside the callback goes to the next open
    // alert and not to this one again.
    m_shown[at].open = false;
    // The callback may show another alert, which may move the vector.
    IAlerts::Answer answer = std::move(m_shown[at].answer);
    int tag = m_shown[at].request.tag;
    if (answer)
        answer(tag, buttonIndex);
    return true;
}

bool RecordingAlerts::Press(int buttonIndex) {
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].open)
            return Respond(i, buttonIndex);
    }
    return false;
}

bool RecordingAlerts::PressTagged(int tag, int buttonIndex) {
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].open && m_shown[i].request.tag == tag)
            return Respond(i, buttonIndex);
    }
    return false;
}

size_t RecordingAlerts::OpenCount() const {
    size_t n = 0;
    for (const auto& s : m_shown)
        n += s.open ? 1 : 0;
    return n;
}
