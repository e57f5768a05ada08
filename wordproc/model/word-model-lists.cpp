// The document's lists as the user interface sees them: a list manager over the binary
// document's list tables, and whether the list just above the selection has a given format
// (so that a new list can continue it).
#include <new>

#include "wordproc/model/word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/selection.h"

ResultCode DWordModel::GetListManager(IListManager** manager) {
    if (!manager)
        return kErrBadArgument;
    auto* made = new (std::nothrow) DListManagerWord;
    if (!made)
        return kErrModelNoMemory;
    made->Init(GetListOverrides(), GetListTable(), GetListLevels(), GetLvcPointer(),
               GetListInfoProvider());
    *manager = made;
    return kResultOk;
}

ResultCode DWordModel::IsMatchingListAbove(const IListFormat* format, IListManager* manager,
                                           uint16_t* lfo) {
    if (!format || !manager || !lfo)
        return kErrBadArgument;
    *lfo = 0;
    DSelectionManager* selections = GetSelectionManager();
    DLvc* lvc = GetLvcPointer();
    if (!selections || !lvc || selections->GetCount() == 0)
        return kResultOk;
    DSelection combined;
    OSTX_TRY(selections->GetAllCombined(&combined));
    uint32_t start = 0;
    GetDomainManager()->DomainCP2DocumentCP(combined.start, &start);
    unsigned index = 0;
    OSTX_TRY(lvc->GetRangeIndex(start, &index));
    // Only the nearest list paragraph above counts.
    while (index-- > 0) {
        LvcEntry entry;
        OSTX_TRY(lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
        if (!entry.InList())
            continue;
        IListFormat* above = nullptr;
        OSTX_TRY(manager->CreateListFormat(&above));
        ResultCode rc = manager->LoadExistingListFormat(above, entry.ilfo);
        if (rc == kResultOk && *above == *format)
            *lfo = entry.ilfo;
        above->Release();
        return rc;
    }
    return kResultOk;
}
