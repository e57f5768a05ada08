// The binary model's styles, fonts and lists: loading the style sheet, the string tables and the
// list tables in the load order, lending them to one another, and the adapters through which
// sprm interpretation, the style list and the list formats reach the model.
#include <new>

#include "wordproc/model/word-model-base-imp.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/list-cache-pages.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/stsh.h"
#include "wordproc/store/sttbf.h"

namespace {

/// How the level and override tables reach the model's list objects.
class ModelListTables : public IListTables {
public:
    explicit ModelListTables(DWordModel* model) : m_model(model) {}
    // The tables are looked up in the model at each call and not stored, because this adapter is
    // made before the list objects exist.
    DLst* GetListTable() override { return m_model->GetListTable(); }
    DLvl* GetListLevels() override { return m_model->GetListLevels(); }
    DLfo* GetListOverrides() override { return m_model->GetListOverrides(); }

private:
    // Not owned: the model holds this adapter in m_listTables, so the pointer stays good as long
    // as the adapter does.
    DWordModel* m_model;
};

} // namespace

ResultCode DWordModel::MakeStyleAdapters() {
    // Each adapter is made only if it is absent, so a repeated call keeps those already lent out
    // and fills in just the ones that failed before. The allocations return null instead of
    // throwing, which lets one test at the end cover all four.
    if (!m_sprmInfo)
        m_sprmInfo.reset(new (std::nothrow) DWordModelSprmInfoProvider(this));
    if (!m_styleInfo)
        m_styleInfo.reset(new (std::nothrow) DWordModelBaseStyleInfoProvider(this));
    if (!m_listInfo)
        m_listInfo.reset(new (std::nothrow) DWordModelListInfoProvider(this));
    if (!m_listTables)
        m_listTables.reset(new (std::nothrow) ModelListTables(this));
    return m_sprmInfo && m_styleInfo && m_listInfo && m_listTables ? kResultOk : kErrModelNoMemory;
}

ResultCode DWordModel::LoadStylesAndFonts() {
    // The adapters come before any table, since the formats use m_sprmInfo and LoadListTables
    // lends m_listTables to the list objects.
    OSTX_TRY(MakeStyleAdapters());
    DStsh* stsh = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kStyleSheet], &stsh));
    OSTX_TRY(stsh->Load(&m_loadParams));
    DSttbfffn* fonts = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kFontTable], &fonts));
    return fonts->Load(&m_loadParams);
}

ResultCode DWordModel::LoadListCachePages() {
    DLvcx* pages = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kListCachePages], &pages));
    // The text range comes from the file information block, so m_fib must be loaded before this
    // runs.
    const wdFIB* fib = m_fib->GetFib();
    return pages->Load(&m_loadParams, m_wdDoc, m_data, static_cast<uint32_t>(fib->textStart),
                       static_cast<uint32_t>(fib->textEnd));
}

DLvcx* DWordModel::GetListCachePages() const {
    return static_cast<DLvcx*>(m_objects[DataSlot::kListCachePages]);
}

ResultCode DWordModel::LoadListTables() {
    // All three objects are put in their slots before the first Load. The overrides and the levels
    // reach the other tables through m_listTables, and would find an empty slot if each object
    // were made and loaded in turn.
    DLfo* lfo = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kListOverrides], &lfo, m_listTables.get()));
    DLst* lst = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kListTable], &lst));
    DLvl* lvl = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kListLevels], &lvl, m_listTables.get()));
    OSTX_TRY(lfo->Load(&m_loadParams));
    OSTX_TRY(lst->Load(&m_loadParams));
    return lvl->Load(&m_loadParams);
}

ResultCode DWordModel::LoadAuthorsAndListNames() {
    // Both string tables load through the same kind of call; the IFib constant tells each which
    // table of the file is its own.
    DSttbfRMark* authors = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kRevisionAuthors], &authors));
    DSttbf* names = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kListNames], &names));
    OSTX_TRY(authors->Load(&m_loadParams, IFib::kSttbfRMark));
    return names->Load(&m_loadParams, IFib::kSttbListNames);
}

DStsh* DWordModel::GetStyleSheet() const {
    // The cast is unchecked, here and in the getters below, so a slot must hold the very type its
    // loading method made. Callers in this group take null to mean that the table is absent.
    return static_cast<DStsh*>(m_objects[DataSlot::kStyleSheet]);
}
DSttbfffn* DWordModel::GetFontTable() const {
    return static_cast<DSttbfffn*>(m_objects[DataSlot::kFontTable]);
}
DLst* DWordModel::GetListTable() const {
    return static_cast<DLst*>(m_objects[DataSlot::kListTable]);
}
DLvl* DWordModel::GetListLevels() const {
    return static_cast<DLvl*>(m_objects[DataSlot::kListLevels]);
}
DLfo* DWordModel::GetListOverrides() const {
    return static_cast<DLfo*>(m_objects[DataSlot::kListOverrides]);
}
DSttbf* DWordModel::GetListNames() const {
    return static_cast<DSttbf*>(m_objects[DataSlot::kListNames]);
}
DSttbfRMark* DWordModel::GetRevisionAuthors() const {
    return static_cast<DSttbfRMark*>(m_objects[DataSlot::kRevisionAuthors]);
}

ResultCode DWordModel::FindFont(VString* name, unsigned* index) {
    DSttbfffn* fonts = GetFontTable();
    if (!fonts || !name)
        return kErrBadArgument;
    return fonts->FindFont(*name, index);
}

// Without a style sheet the answer is kNoSlot and not 0, because 0 is the index of a real style.
unsigned DWordModel::GetIstdFromStyleIndex(unsigned index) const {
    const DStsh* stsh = GetStyleSheet();
    return stsh ? stsh->GetIstdFromStyleIndex(index) : DStsh::kNoSlot;
}

// The result starts as the style itself, so without a style sheet each style is followed by
// itself. FollowStyle takes an unchanged index to mean that there is nothing to do.
ResultCode DWordModel::GetFollowStyle(uint16_t istd, uint16_t* next) {
    DStsh* stsh = GetStyleSheet();
    if (!next)
        return kErrBadArgument;
    *next = istd;
    return stsh ? stsh->GetFollowStyle(istd, next) : kResultOk;
}

// The index is optional: a caller may pass null just to ask whether the style exists. On false
// *index is left as it was.
bool DWordModel::GetStyleIndexFromIstd(unsigned istd, unsigned* index) const {
    const DStsh* stsh = GetStyleSheet();
    uint32_t found = 0;
    if (!stsh || !stsh->GetStyleIndexFromIstd(istd, &found))
        return false;
    if (index)
        *index = found;
    return true;
}

void DWordModel::InitPap(wdSmallPAP* pap) const {
    *pap = wdSmallPAP();
}

void DWordModel::InitChp(wdSmallCHP* chp) const {
    *chp = wdSmallCHP();
    // The three default fonts belong to the document, so they come from its style sheet. Without
    // one the values set by wdSmallCHP stand.
    if (const DStsh* stsh = GetStyleSheet()) {
        chp->ftcAscii = stsh->GetDefaultFont(0);
        chp->ftcFE = stsh->GetDefaultFont(1);
        chp->ftcOther = stsh->GetDefaultFont(2);
    }
}

// Starts from default paragraph properties, lays the changes in grpprl over them and converts the
// result. A null or empty grpprl is no error and gives the plain defaults. MakeStyleAdapters must
// have run, because the changes are interpreted through m_sprmInfo.
ResultCode DWordModel::CreateParaFormat(const char* grpprl, uint16_t length, DParaFormat* format) {
    if (!format)
        return kErrBadArgument;
    wdSmallPAP pap;
    InitPap(&pap);
    if (grpprl && length)
        OSTX_TRY(ApplyGrpprl(m_sprmInfo.get(), reinterpret_cast<const uint8_t*>(grpprl), length,
                             &pap, nullptr, nullptr, nullptr));
    ConvertPapToParaFormat(&pap, format, false, nullptr);
    return kResultOk;
}

// Works as CreateParaFormat does, but begins with the document's default fonts and also looks up
// the font's name, since the properties hold only its index.
ResultCode DWordModel::CreateCharFormat(const char* grpprl, uint16_t length, DCharFormat* format) {
    if (!format)
        return kErrBadArgument;
    wdSmallCHP chp;
    InitChp(&chp);
    if (grpprl && length)
        OSTX_TRY(ApplyGrpprl(m_sprmInfo.get(), reinterpret_cast<const uint8_t*>(grpprl), length,
                             nullptr, &chp, nullptr, nullptr));
    ConvertChpToCharFormat(&chp, format, false, nullptr);
    if (DSttbfffn* fonts = GetFontTable()) {
        wdSmallFFN font;
        // A font index the table does not know is no error: the format simply gets no name from
        // here. Once the font is found, though, a failed conversion or copy fails the whole call.
        if (fonts->GetFont(chp.ftcAscii, &font) == kResultOk) {
            OSTX_TRY(font.name.Convert(VString::kEncodeWindows1252));
            OSTX_TRY(format->m_fontName.Copy(font.name));
        }
    }
    return kResultOk;
}

// The reverse of CreateCharFormat: writes the format's changes into the caller's buffer as a
// grpprl. *length is set to 0 first, so that a failure before anything is written leaves an empty
// result.
ResultCode DWordModel::CreateChpx(DCharFormat* format, char* buffer, uint16_t* length) {
    if (!format || !buffer || !length)
        return kErrBadArgument;
    *length = 0;
    return ComputeGrpprl(format, m_sprmInfo.get(), reinterpret_cast<uint8_t*>(buffer), length, 255,
                         nullptr, nullptr);
}

// Like CreateChpx, but for paragraphs. It hands over no sprm adapter, so unlike CreateChpx it does
// not depend on MakeStyleAdapters.
ResultCode DWordModel::CreatePapx(DParaFormat* format, char* buffer, uint16_t* length) {
    if (!format || !buffer || !length)
        return kErrBadArgument;
    *length = 0;
    return ComputeGrpprl(format, reinterpret_cast<uint8_t*>(buffer), length, 488, nullptr, nullptr);
}

// ---- Adapters ----

DStream* DWordModelSprmInfoProvider::CreateDataStream() {
    return m_model->CreateDataStream();
}
DStream* DWordModelSprmInfoProvider::GetDataStream() {
    return m_model->GetDataStream();
}
// The count is read anew at each call, so an adapter made before the list tables sees them once
// they are there. Until then it is 0.
unsigned DWordModelSprmInfoProvider::GetMaxILfo() {
    const DLfo* lfo = m_model->GetListOverrides();
    return lfo ? lfo->GetCount() : 0;
}
unsigned DWordModelSprmInfoProvider::GetMaxStyleIndex() {
    uint32_t count = 0;
    const DStsh* stsh = m_model->GetStyleSheet();
    // This method has no way to return an error, so a missing style sheet and a failed count both
    // come out as no styles.
    if (!stsh || stsh->GetStyleCount(&count) != kResultOk)
        return 0;
    return count;
}
ResultCode DWordModelSprmInfoProvider::FindFont(VString* name, unsigned* index) {
    return m_model->FindFont(name, index);
}
unsigned DWordModelSprmInfoProvider::GetIstdFromStyleIndex(unsigned index) {
    return m_model->GetIstdFromStyleIndex(index);
}

// Like the other adapter methods this one only forwards, so null and failure are handled in the
// model and the answers are the same by either route.
bool DWordModelBaseStyleInfoProvider::GetStyleIndexFromIstd(unsigned istd, unsigned* index) {
    return m_model->GetStyleIndexFromIstd(istd, index);
}
unsigned DWordModelBaseStyleInfoProvider::GetIstdFromStyleIndex(unsigned index) {
    return m_model->GetIstdFromStyleIndex(index);
}

// List levels get their formats through the model's own conversions, and so start from the same
// InitPap and InitChp defaults as formats the model makes directly.
ResultCode DWordModelListInfoProvider::CreateParaFormat(char* grpprl, uint16_t length,
                                                        DParaFormat* format) {
    return m_model->CreateParaFormat(grpprl, length, format);
}
ResultCode DWordModelListInfoProvider::CreateCharFormat(char* grpprl, uint16_t length,
                                                        DCharFormat* format) {
    return m_model->CreateCharFormat(grpprl, length, format);
}
// The buffer stays the list format's own; the model only fills it and reports the length used.
ResultCode DWordModelListInfoProvider::CreateChpx(DCharFormat* format, char* buffer,
                                                  uint16_t* length) {
    return m_model->CreateChpx(format, buffer, length);
}
ResultCode DWordModelListInfoProvider::CreatePapx(DParaFormat* format, char* buffer,
                                                  uint16_t* length) {
    return m_model->CreatePapx(format, buffer, length);
}
