// What the model's own files share about the base model.
#pragma once

#include <new>

#include "wordproc/model/word-model-base.h"
#include "wordproc/store/data-object.h"

/// The model as its data provider: the run and paragraph readers share their names with the
/// selection's format operations, so calls through this pick the provider's.
inline IDataProvider* DataOf(DWordModelBase* model) {
    return model;
}

/// A new data object of type T (made from `args`) in `slot`, also handed out typed.
template <class T, class... A> ResultCode MakeDataObject(DDataObject** slot, T** made, A... args) {
    *made = new (std::nothrow) T(args...);
    if (!*made)
        return kErrModelNoMemory;
    *slot = *made;
    return kResultOk;
}
