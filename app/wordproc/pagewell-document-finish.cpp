// What the word screen does, back on the main thread, with the result of an open, a resume, a
// recovery or an abandonment.
#include "appbase/console-log.h"
#include "app/ui/device-profile.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"

using wordscreen::OpenStep;
using wordscreen::ResumeStep;

void PagewellDocumentViewController::openDidFinish(ResultCode result) {
    if (m_state == State::kClosed)
        return;
    OpenStep step = wordscreen::OpenStepFor(result);
    // An open that says yes for an object that is not open is no open at all.
    if (step == OpenStep::kLayOut && !m_file->fileOpen()) {
        step = OpenStep::kUnexpectedError;
        result = 0x07370009;
    }
    switch (step) {
    case OpenStep::kLayOut:
        DidOpen(false);
        return;
    case OpenStep::kPassword:
        ShowPasswordPrompt();
        return;
    default:
        ShowOpenAlert(step, result);
        return;
    }
}

void PagewellDocumentViewController::unsuspendDidFinish(ResultCode result) {
    if (m_state == State::kClosed)
        return;
    const bool chosen = m_performRecovery || m_abandonChanges;
    switch (wordscreen::ResumeStepFor(result, chosen)) {
    case ResumeStep::kReopened:
        DidOpen(true);
        return;
    case ResumeStep::kPlainResume:
        PlainResume();
        return;
    case ResumeStep::kRecoveryAlert:
        m_state = State::kAsking;
        m_alerts->showRecoveryAlert();
        return;
    case ResumeStep::kConflictAlert:
        m_state = State::kAsking;
        m_alerts->showUnsuspensionConflictAlert();
        return;
    case ResumeStep::kPassword:
        ShowPasswordPrompt();
        return;
    case ResumeStep::kBadWorkingFiles:
        m_alerts->showBadTempFilesAlert();
        DidOpen(true);
        return;
    case ResumeStep::kRefused:
        // The working files were refused and nothing is open: after the alert the file opens
        // afresh, in a folder of its own, and the refused record goes.
        m_state = State::kAsking;
        m_openAfterBadTempFiles = true;
        m_alerts->showBadTempFilesAlert();
        return;
    case ResumeStep::kUnexpectedError:
        // Every error exit keeps the edits: the record and its folder stay for a later try.
        ShowOpenAlert(OpenStep::kUnexpectedError, result);
        return;
    }
}

void PagewellDocumentViewController::DidOpen(bool fromTop) {
    m_state = State::kLayingOut;
    if (fromTop)
        m_topLeftCharacter = 0;
    resetSuspensionPrefs();
    saveSuspensionPrefs();
    m_progress = 0.15f;
    m_paginationRatio = 0.85;
    m_showEarly = true;
    if (m_view != nullptr)
        m_view->SetProgress(m_progress);
    LaterWaiting([this] { RunPaginate(); });
}

void PagewellDocumentViewController::RunPaginate() {
    if (paginate)
        paginate();
    else
        paginationDidFinish();
}

void PagewellDocumentViewController::paginationDidFinish() {
    if (m_state == State::kLayingOut)
        m_state = State::kOpen;
    m_progress = 1.0f;
}

void PagewellDocumentViewController::PlainResume() {
    restoreSuspendedState();
    std::lock_guard<PagewellFile> hold(*m_file);
    pgw_file* engine = m_file->file();
    uint32_t count = 0;
    if (pgw_file_get_num_unsuspended_paginations(engine, &count) != kResultOk)
        count = 0;
    // Every restored layout is claimed, so that a new layout may be made afterwards; the
    // first two are kept when both come back.
    pgw_pagination* restored[2] = {nullptr, nullptr};
    for (uint32_t i = 0; i < count; ++i) {
        pgw_pagination* pagination = nullptr;
        if (pgw_file_retrieve_unsuspended_pagination(engine, i, &pagination) != kResultOk)
            continue;
        if (i < 2)
            restored[i] = pagination;
        else
            (void)pgw_release_pagination(&pagination);
    }
    if (restored[0] != nullptr && restored[1] != nullptr) {
        pgw_pagination_settings first{};
        pgw_pagination_settings second{};
        (void)pgw_pagination_get_settings(restored[0], &first);
        (void)pgw_pagination_get_settings(restored[1], &second);
        // The narrower wrap width is the portrait layout; equal widths: the second.
        if (first.wrap_width < second.wrap_width) {
            m_portrait = restored[0];
            m_landscape = restored[1];
        } else {
            m_portrait = restored[1];
            m_landscape = restored[0];
        }
        (void)pgw_file_set_configuration_bool(engine, kPgwConfigRenderSelections, false);
        m_progress = 1.0f;
        const bool portrait =
            m_services.device == nullptr || IsPortrait(m_services.device->Orientation());
        m_state = State::kOpen;
        // The hook may lay the restored layouts out further first (state laying out).
        if (setActivePagination)
            setActivePagination(portrait);
        return;
    }
    for (pgw_pagination*& pagination : restored) {
        if (pagination != nullptr)
            (void)pgw_release_pagination(&pagination);
    }
    m_state = State::kLayingOut;
    m_progress = 0.15f;
    m_paginationRatio = 0.85;
    m_topLeftCharacter = 0;
    m_showEarly = true;
    if (m_view != nullptr)
        m_view->SetProgress(m_progress);
    LaterWaiting([this] { RunPaginate(); });
}

void PagewellDocumentViewController::ShowPasswordPrompt() {
    m_state = State::kAsking;
    // A password was given and the engine asks again: it was not this document's.
    if (hasPassword())
        m_alerts->showWrongPasswordThenPrompt();
    else
        m_alerts->showPasswordDialog();
}

void PagewellDocumentViewController::ShowOpenAlert(OpenStep step, ResultCode code) {
    m_state = State::kAsking;
    switch (step) {
    case OpenStep::kCorruptAlert:
        m_alerts->showCorruptFileAlert();
        return;
    case OpenStep::kUnsupportedPassword:
        m_alerts->showUnsupportedPassword();
        return;
    case OpenStep::kUnsupportedRtf:
        m_alerts->showUnsupportedRtf();
        return;
    default:
        m_alerts->showUnexpectedErrorOnOpenAlert(code);
        return;
    }
}
