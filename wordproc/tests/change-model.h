// A document's change machinery as the model sets it up, for the change-log, selection and
// saved-state tests: the change log and both selection stores, a saved state in the last
// messenger slot and one recording object in the first, driven through the change driver over
// the real log. Open and Close can be repeated to suspend and resume.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "store-fixture.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/word-state.h"

namespace storetest {

struct ChangeModel {
    explicit ChangeModel(bool reuse = false) : extender(reuse) {}

    /// Loads everything in the model's order; `create` for a fresh document.
    ResultCode Open(unsigned changeNumber, bool create, IDomainMap* domains = nullptr) {
        // The messenger keeps the slot array: nothing in it may outlive its object.
        for (auto& slot : slots)
            slot = nullptr;
        log = std::make_unique<DGenericChange>();
        undoStore = std::make_unique<DSelectionChange>();
        redoStore = std::make_unique<DSelectionChange>();
        state = std::make_unique<DWordState>();
        recorder = std::make_unique<RecordingDataObject>(0, &calls);
        OSTX_TRY(log->Load(domains, &extender, prefix, changeNumber, create));
        OSTX_TRY(undoStore->Load(DSelectionChange::kUndoStore, log.get(), &selections, &extender,
                                 prefix, changeNumber));
        OSTX_TRY(redoStore->Load(DSelectionChange::kRedoStore, log.get(), &selections, &extender,
                                 prefix, changeNumber));
        DataLoadParams params;
        params.platformExtender = &extender;
        params.namePrefix = prefix;
        params.changeNumber = changeNumber;
        params.genericChange = log.get();
        params.createFiles = create;
        OSTX_TRY(state->Load(params, &selections, nullptr, domains));
        log->SetWordState(state.get());
        slots[DataSlot::kPieceTable] = recorder.get();
        slots[DataSlot::kSavedState] = state.get();
        messenger = std::make_unique<DDataMessenger>();
        messenger->Init(slots, DataSlot::kCount);
        listeners = std::make_unique<DListenerManager>();
        OSTX_TRY(listeners->RegisterListener(WordChannel::kChangeNotify, messenger.get()));
        port = std::make_unique<GenericChangePort>(log.get(), undoStore.get(), redoStore.get(),
                                                   &selections);
        driver = std::make_unique<ChangeDriver>(listeners.get(), messenger.get(), port.get());
        return kResultOk;
    }

    /// Unloads the objects, then the log and the stores, as the model does; kept files are
    /// flushed first, as a suspension does.
    ResultCode Close(bool deleteFiles) {
        if (!deleteFiles)
            OSTX_TRY(messenger->SendFlushNotification());
        OSTX_TRY(messenger->SendUnLoadNotification(deleteFiles));
        OSTX_TRY(log->UnLoad(deleteFiles));
        OSTX_TRY(undoStore->UnLoad(deleteFiles));
        return redoStore->UnLoad(deleteFiles);
    }

    /// One run of one record of `kind` that types `count` characters at `cp`.
    ResultCode Type(unsigned cp, unsigned count, uint32_t kind = 2) {
        OSTX_TRY(driver->Start(kind));
        log->AddText(DGenericChange::kNoTextBox, cp, count);
        return driver->End();
    }

    std::string Path(const char* name) const { return extender.PathOf(std::string(prefix) + name); }
    unsigned Current() const { return state->GetCurrentChangeNumber(); }
    unsigned Last() const { return state->GetLastChangeNumber(); }

    FakePlatformExtender extender;
    char prefix[8] = "42";
    DSelectionManager selections;
    std::vector<RecordedCall> calls;
    std::unique_ptr<DGenericChange> log;
    std::unique_ptr<DSelectionChange> undoStore;
    std::unique_ptr<DSelectionChange> redoStore;
    std::unique_ptr<DWordState> state;
    std::unique_ptr<RecordingDataObject> recorder;
    DDataObject* slots[DataSlot::kCount] = {};
    std::unique_ptr<DDataMessenger> messenger;
    std::unique_ptr<DListenerManager> listeners;
    std::unique_ptr<GenericChangePort> port;
    std::unique_ptr<ChangeDriver> driver;
};

} // namespace storetest
