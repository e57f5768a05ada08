// A document model that answers every operation from a table, for tests of the code that drives
// a model (the action manager). Each call is logged by name; an operation answers 0 unless the
// test set another result for its name. A hook runs inside Undo, Redo and ReplaceAll so a test
// can look at the caller's state at the moment the model works.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/store/selection.h"

class FakeModel : public IModel {
public:
    /// Every call, by operation name, in order.
    std::vector<std::string> calls;
    /// Results by operation name; absent names answer 0.
    std::map<std::string, ResultCode> results;
    /// Runs inside Undo, Redo and ReplaceAll before they answer.
    std::function<void()> duringBracketedCall;
    bool findInitialized = true;
    ISelectionChanger* changer = nullptr;
    /// What the last SetText got.
    std::u16string lastText;
    uint32_t lastTextFlags = 0;
    /// The selection GetSelectionDomain and GetSelection report (kDomainNone: nothing).
    DomainType selectionDomain = kDomainMain;
    DSelection selection{0, 0};
    /// What GetText hands out.
    std::u16string storyText;
    /// Set by the destructor, so that a test sees the model was deleted.
    bool* deleted = nullptr;

    ~FakeModel() override {
        if (deleted)
            *deleted = true;
    }

    bool Called(const std::string& name) const {
        for (const std::string& c : calls)
            if (c == name)
                return true;
        return false;
    }

    ResultCode SetText(const VString* text, uint32_t flags) override {
        lastText.clear();
        for (unsigned i = 0; text && i < text->GetNumChars(); ++i)
            lastText.push_back(char16_t(text->GetUCharAt(i)));
        lastTextFlags = flags;
        return Answer("SetText");
    }
    ResultCode Undo() override { return Bracketed("Undo"); }
    ResultCode Redo() override { return Bracketed("Redo"); }
    ResultCode ReplaceAll(pgw_find_status* /*status*/, uint32_t* /*count*/) override {
        return Bracketed("ReplaceAll");
    }
    ResultCode GetFileSignature(pgw_file_signature* signature) override {
        if (signature)
            *signature = {7, 9};
        return Answer("GetFileSignature");
    }
    ResultCode GetSelectionDomain(DomainType* domain) override {
        *domain = selectionDomain;
        return Answer("GetSelectionDomain");
    }
    ResultCode GetSelection(DomainType domain, uint32_t* count, DSelection** selections) override {
        const bool here = domain == selectionDomain;
        if (count)
            *count = here ? 1 : 0;
        if (selections)
            *selections = here ? &selection : nullptr;
        return Answer("GetSelection");
    }
    ResultCode GetText(DomainType /*domain*/, uint32_t cp, uint32_t count, VString* text) override {
        ResultCode rc = Answer("GetText");
        if (rc != 0)
            return rc;
        std::u16string part = cp < storyText.size() ? storyText.substr(cp, count) : u"";
        return text->SetString(reinterpret_cast<const uint16_t*>(part.data()),
                               unsigned(part.size()), VString::kEncodeUTF16LE);
    }
    ResultCode GetAutoNumberFormat(IListFormat** format, bool* mixed, bool* listStart) override {
        *format = nullptr;
        *mixed = false;
        *listStart = false;
        return Answer("GetAutoNumberFormat");
    }
    VFile* GetFile() override { return nullptr; }
    ISelectionChanger* GetSelectionChanger() override { return changer; }
    bool IsFindReplaceInitialized() override {
        calls.push_back("IsFindReplaceInitialized");
        return findInitialized;
    }

    // Every other operation: logged, answered from the table.
    ResultCode GetTotalNumChars(uint32_t* /*count*/) override { return Answer("GetTotalNumChars"); }
    ResultCode GetDomainRange(DomainType /*domain*/, uint32_t* /*start*/,
                              uint32_t* /*end*/) override {
        return Answer("GetDomainRange");
    }
    ResultCode GetDataRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*depth*/,
                            uint32_t* /*start*/, uint32_t* /*end*/, DDataType* /*type*/) override {
        return Answer("GetDataRange");
    }
    ResultCode GetCharacterFormat(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*runStart*/,
                                  uint32_t* /*runEnd*/, wdSmallCHP* /*chp*/) override {
        return Answer("GetCharacterFormat");
    }
    ResultCode GetParagraphFormat(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                                  uint32_t* /*end*/, wdSmallPAP* /*pap*/) override {
        return Answer("GetParagraphFormat");
    }
    ResultCode GetDisplayableRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                                   uint32_t* /*end*/, uint8_t* /*displayable*/,
                                   uint32_t* /*reasons*/) override {
        return Answer("GetDisplayableRange");
    }
    ResultCode GetEditableRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                                uint32_t* /*end*/, uint8_t* /*editable*/) override {
        return Answer("GetEditableRange");
    }
    ResultCode GetVisibleParagraphBounds(DomainType /*domain*/, uint32_t /*cp*/,
                                         uint32_t* /*start*/, uint32_t* /*end*/) override {
        return Answer("GetVisibleParagraphBounds");
    }
    ResultCode GetVisibleWordBounds(DomainType /*domain*/, uint32_t /*cp*/,
                                    bool /*takeTrailingSpaces*/, uint32_t* /*start*/,
                                    uint32_t* /*end*/) override {
        return Answer("GetVisibleWordBounds");
    }
    ResultCode GetCharType(DomainType /*domain*/, uint32_t /*cp*/, DCharType* /*type*/,
                           uint32_t* /*breakClass*/) override {
        return Answer("GetCharType");
    }
    ResultCode GetRowFormat(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*depth*/,
                            uint32_t* /*rowStart*/, uint32_t* /*rowEnd*/,
                            wdSmallTAP* /*tap*/) override {
        return Answer("GetRowFormat");
    }
    ResultCode GetCellRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*depth*/,
                            uint32_t* /*start*/, uint32_t* /*end*/) override {
        return Answer("GetCellRange");
    }
    ResultCode GetCellIndex(DomainType /*domain*/, uint32_t /*cp*/, uint32_t /*depth*/,
                            uint32_t* /*index*/) override {
        return Answer("GetCellIndex");
    }
    ResultCode GetCellRangeFromCellIndex(DomainType /*domain*/, uint32_t /*cellIndex*/,
                                         uint32_t /*depth*/, uint32_t /*cp*/, uint32_t* /*start*/,
                                         uint32_t* /*end*/) override {
        return Answer("GetCellRangeFromCellIndex");
    }
    ResultCode GetSectionProperties(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                                    uint32_t* /*end*/, wdSmallSEP* /*sep*/) override {
        return Answer("GetSectionProperties");
    }
    ResultCode GetNumFonts(uint32_t* /*count*/) override { return Answer("GetNumFonts"); }
    ResultCode GetFont(uint32_t /*index*/, wdSmallFFN* /*font*/) override {
        return Answer("GetFont");
    }
    ResultCode GetBookmarkRange(uint32_t /*index*/, DomainType* /*domain*/, uint32_t* /*start*/,
                                uint32_t* /*end*/) override {
        return Answer("GetBookmarkRange");
    }
    ResultCode GetFieldInformation(DomainType /*domain*/, uint32_t /*cp*/,
                                   DFieldInfo* /*info*/) override {
        return Answer("GetFieldInformation");
    }
    ResultCode ScanForFieldType(DomainType /*domain*/, uint32_t /*start*/, uint32_t /*end*/,
                                DFieldInfo::FieldType /*type*/, uint32_t* /*cp*/) override {
        return Answer("ScanForFieldType");
    }
    ResultCode GetShapeInformation(DomainType /*domain*/, uint32_t /*cp*/,
                                   DShapeType* /*type*/) override {
        return Answer("GetShapeInformation");
    }
    ResultCode GetTextboxRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                               uint32_t* /*end*/) override {
        return Answer("GetTextboxRange");
    }
    ResultCode GetTextboxRangeByOffset(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                                       uint32_t* /*end*/) override {
        return Answer("GetTextboxRangeByOffset");
    }
    ResultCode GetTextboxIDByOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                    uint32_t* /*id*/) override {
        return Answer("GetTextboxIDByOffset");
    }
    ResultCode GetTextboxRangeByID(DomainType /*domain*/, uint32_t /*id*/, uint32_t* /*start*/,
                                   uint32_t* /*end*/) override {
        return Answer("GetTextboxRangeByID");
    }
    ResultCode DoesTextboxExist(DomainType /*domain*/, uint32_t /*id*/, bool* /*exists*/) override {
        return Answer("DoesTextboxExist");
    }
    ResultCode GetMultiFindResults(DVector<pgw_find_result>** /*results*/) override {
        return Answer("GetMultiFindResults");
    }
    ResultCode GetAutoNumber(DomainType /*domain*/, uint32_t /*cp*/, VString* /*number*/,
                             uint32_t* /*alignment*/, uint32_t* /*follow*/, int8_t* /*numberStyle*/,
                             VString* /*levelText*/) override {
        return Answer("GetAutoNumber");
    }
    ResultCode GetAutoNumberCharacterFormat(DomainType /*domain*/, uint32_t /*cp*/,
                                            uint32_t /*list*/, uint32_t /*level*/,
                                            wdSmallCHP* /*chp*/) override {
        return Answer("GetAutoNumberCharacterFormat");
    }
    ResultCode GetListManager(IListManager** /*manager*/) override {
        return Answer("GetListManager");
    }
    ResultCode IsMatchingListAbove(const IListFormat* /*format*/, IListManager* /*manager*/,
                                   uint16_t* /*lfo*/) override {
        return Answer("IsMatchingListAbove");
    }
    ResultCode GetFootnoteReferenceText(DomainType /*domain*/, uint32_t /*cp*/,
                                        VString* /*text*/) override {
        return Answer("GetFootnoteReferenceText");
    }
    ResultCode GetFootnoteRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                                uint32_t* /*end*/) override {
        return Answer("GetFootnoteRange");
    }
    ResultCode GetFootnoteReferenceOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                          uint32_t* /*referenceCp*/) override {
        return Answer("GetFootnoteReferenceOffset");
    }
    ResultCode GetEndnoteReferenceText(DomainType /*domain*/, uint32_t /*cp*/,
                                       VString* /*text*/) override {
        return Answer("GetEndnoteReferenceText");
    }
    ResultCode GetEndnoteRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                               uint32_t* /*end*/) override {
        return Answer("GetEndnoteRange");
    }
    ResultCode GetEndnoteReferenceOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                         uint32_t* /*referenceCp*/) override {
        return Answer("GetEndnoteReferenceOffset");
    }
    ResultCode GetAnnotationReferenceText(DomainType /*domain*/, uint32_t /*cp*/,
                                          VString* /*text*/) override {
        return Answer("GetAnnotationReferenceText");
    }
    ResultCode GetAnnotationRange(DomainType /*domain*/, uint32_t /*cp*/, uint32_t* /*start*/,
                                  uint32_t* /*end*/) override {
        return Answer("GetAnnotationRange");
    }
    ResultCode GetAnnotationReferenceOffset(DomainType /*domain*/, uint32_t /*cp*/,
                                            uint32_t* /*referenceCp*/) override {
        return Answer("GetAnnotationReferenceOffset");
    }
    ResultCode GetSymbolInfo(DomainType /*domain*/, uint32_t /*cp*/, VString* /*symbol*/,
                             uint32_t* /*fontIndex*/) override {
        return Answer("GetSymbolInfo");
    }
    ResultCode GetAbsolutelyPositionedTabInfo(DomainType /*domain*/, uint32_t /*cp*/,
                                              uint32_t* /*alignment*/,
                                              uint32_t* /*leader*/) override {
        return Answer("GetAbsolutelyPositionedTabInfo");
    }
    ResultCode GetGraphic(DomainType /*domain*/, uint32_t /*cp*/, bool /*drawnObject*/,
                          GraphicType* /*graphic*/) override {
        return Answer("GetGraphic");
    }
    ResultCode GetRevision(DomainType /*domain*/, uint32_t /*cp*/,
                           Revision* /*revision*/) override {
        return Answer("GetRevision");
    }
    ResultCode GetCurrentRevision(Revision* /*revision*/) override {
        return Answer("GetCurrentRevision");
    }
    ResultCode HasTrackedChange(bool* /*has*/) override { return Answer("HasTrackedChange"); }
    ResultCode GetDomainAndCharRangeOfRevision(const Revision& /*revision*/, DomainType* /*domain*/,
                                               uint32_t* /*start*/, uint32_t* /*end*/) override {
        return Answer("GetDomainAndCharRangeOfRevision");
    }
    ResultCode OpenFile(VFile* /*file*/, IPlatformExtender* /*extender*/, VString* /*password*/,
                        VString* /*extra*/, IOpenFileParams* /*params*/,
                        uint32_t* /*openFlags*/) override {
        return Answer("OpenFile");
    }
    ResultCode CloseFile() override { return Answer("CloseFile"); }
    ResultCode SuspendFile(IViewSuspender* /*view*/) override { return Answer("SuspendFile"); }
    ResultCode UnsuspendFile(VFile* /*file*/, IPlatformExtender* /*extender*/,
                             pgw_file_signature* /*signature*/, IViewSuspender* /*view*/,
                             pgw_data_recovery_preference /*preference*/, VString* /*password*/,
                             bool* /*workingFilesMissing*/, bool* /*changesReplayed*/) override {
        return Answer("UnsuspendFile");
    }
    ResultCode CloseSuspendedFile(IPlatformExtender* /*extender*/,
                                  pgw_file_signature* /*signature*/, bool /*keepData*/) override {
        return Answer("CloseSuspendedFile");
    }
    ResultCode KeepEdits() override { return Answer("KeepEdits"); }
    ResultCode GetFileEdited(bool* /*edited*/) override { return Answer("GetFileEdited"); }
    ResultCode Repoint(VFile* /*file*/) override { return Answer("Repoint"); }
    ResultCode GetDisplayableSelectedText(VString* /*text*/) override {
        return Answer("GetDisplayableSelectedText");
    }
    ResultCode GetCharacterFormat(DomainType /*domain*/, DCharFormat* /*format*/) override {
        return Answer("GetCharacterFormat");
    }
    ResultCode GetParagraphFormat(DomainType /*domain*/, DParaFormat* /*format*/) override {
        return Answer("GetParagraphFormat");
    }
    ResultCode GetSectionFormat(DomainType /*domain*/, DSectionFormat* /*format*/) override {
        return Answer("GetSectionFormat");
    }
    ResultCode GetSelectedListLevels(bool /*levels*/[9]) override {
        return Answer("GetSelectedListLevels");
    }
    ResultCode GetNumBookmarks(uint32_t* /*count*/) override { return Answer("GetNumBookmarks"); }
    ResultCode GetBookmarkName(uint32_t /*index*/, VString* /*name*/,
                               uint32_t* /*flags*/) override {
        return Answer("GetBookmarkName");
    }
    ResultCode SelectBookmark(uint32_t /*index*/) override { return Answer("SelectBookmark"); }
    ResultCode GetWordCount(WordCountInfo* /*info*/) override { return Answer("GetWordCount"); }
    ResultCode Copy(DVector<CoreClipboard>* /*clipboards*/) override { return Answer("Copy"); }
    ResultCode GetDocProperties(doc_props_t* /*props*/) override {
        return Answer("GetDocProperties");
    }
    ResultCode ScanForTable(bool* /*hasTable*/) override { return Answer("ScanForTable"); }
    ResultCode GetNumStyles(uint32_t* /*count*/) override { return Answer("GetNumStyles"); }
    ResultCode GetStyleInformation(uint32_t /*index*/, VString* /*name*/,
                                   pgw_style_type* /*type*/) override {
        return Answer("GetStyleInformation");
    }
    ResultCode ClearStyles() override { return Answer("ClearStyles"); }
    ResultCode GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId /*id*/,
                                              uint32_t* /*index*/) override {
        return Answer("GetStyleIndexFromLocaleStyleId");
    }
    ResultCode SaveFile() override { return Answer("SaveFile"); }
    ResultCode SaveFileAs(VFile* /*target*/, bool /*deleteSource*/) override {
        return Answer("SaveFileAs");
    }
    ResultCode CopyFileAs(VFile* /*target*/) override { return Answer("CopyFileAs"); }
    ResultCode InsertTable(uint32_t /*rows*/, uint32_t /*columns*/) override {
        return Answer("InsertTable");
    }
    ResultCode DeleteTable() override { return Answer("DeleteTable"); }
    ResultCode InsertRows(pgw_insertion_location_type /*where*/) override {
        return Answer("InsertRows");
    }
    ResultCode DeleteRows() override { return Answer("DeleteRows"); }
    ResultCode InsertColumns(pgw_insertion_location_type /*where*/) override {
        return Answer("InsertColumns");
    }
    ResultCode DeleteColumns() override { return Answer("DeleteColumns"); }
    ResultCode SetCharacterFormat(DCharFormat* /*format*/) override {
        return Answer("SetCharacterFormat");
    }
    ResultCode SetParagraphFormat(DParaFormat* /*format*/) override {
        return Answer("SetParagraphFormat");
    }
    ResultCode SetAutoNumberFormat(IListFormat* /*format*/, IListManager* /*manager*/,
                                   bool /*continueList*/) override {
        return Answer("SetAutoNumberFormat");
    }
    ResultCode IncreaseIndent() override { return Answer("IncreaseIndent"); }
    ResultCode DecreaseIndent() override { return Answer("DecreaseIndent"); }
    ResultCode IsValidBookmarkName(const VString* /*name*/, bool* /*valid*/,
                                   bool* /*exists*/) override {
        return Answer("IsValidBookmarkName");
    }
    ResultCode AddBookmark(const VString* /*name*/) override { return Answer("AddBookmark"); }
    ResultCode RenameBookmark(uint32_t /*index*/, const VString* /*name*/) override {
        return Answer("RenameBookmark");
    }
    ResultCode DeleteBookmark(uint32_t /*index*/) override { return Answer("DeleteBookmark"); }
    ResultCode GetHyperlink(VString* /*target*/, VString* /*displayText*/,
                            uint32_t* /*status*/) override {
        return Answer("GetHyperlink");
    }
    ResultCode SetHyperlink(const VString* /*target*/, const VString* /*displayText*/) override {
        return Answer("SetHyperlink");
    }
    ResultCode RemoveHyperlink() override { return Answer("RemoveHyperlink"); }
    ResultCode Cut(DVector<CoreClipboard>* /*clipboards*/) override { return Answer("Cut"); }
    ResultCode Paste(const CoreClipboard* /*clipboard*/) override { return Answer("Paste"); }
    ResultCode IsEditTypePossible(pgw_conditional_edit_type /*type*/, bool* /*possible*/) override {
        return Answer("IsEditTypePossible");
    }
    ResultCode BeginSpellCheck(ISpellCheckCallback* /*callback*/,
                               SpellCheckResult* /*result*/) override {
        return Answer("BeginSpellCheck");
    }
    ResultCode ContinueSpellCheck(ISpellCheckCallback* /*callback*/,
                                  SpellCheckResult* /*result*/) override {
        return Answer("ContinueSpellCheck");
    }
    ResultCode EndSpellCheck() override { return Answer("EndSpellCheck"); }
    ResultCode BeginSpellCheck() override { return Answer("BeginSpellCheck"); }
    ResultCode SpellCheckGetNextWord(pgw_spell_check_result* /*status*/, VString** /*word*/,
                                     pgw_find_result* /*location*/) override {
        return Answer("SpellCheckGetNextWord");
    }
    ResultCode CorrectWord(VString* /*replacement*/) override { return Answer("CorrectWord"); }
    ResultCode SpellCheckSelectWord() override { return Answer("SpellCheckSelectWord"); }
    ResultCode InitializeFindReplace(uint32_t /*procedureFlags*/, uint32_t /*window*/) override {
        return Answer("InitializeFindReplace");
    }
    ResultCode SetFindReplaceParameters(const VString* /*find*/, const VString* /*replace*/,
                                        uint32_t /*findFlags*/) override {
        return Answer("SetFindReplaceParameters");
    }
    ResultCode FindNext(pgw_find_status* /*status*/) override { return Answer("FindNext"); }
    ResultCode Replace(pgw_find_status* /*status*/) override { return Answer("Replace"); }
    ResultCode GetDefaultFindString(VString* /*text*/) override {
        return Answer("GetDefaultFindString");
    }
    ResultCode Find(const VString* /*text*/, uint32_t /*findFlags*/, IFindCallback* /*callback*/,
                    pgw_find_status* /*status*/) override {
        return Answer("Find");
    }
    ResultCode FindNext(uint32_t /*findFlags*/, IFindCallback* /*callback*/,
                        pgw_find_status* /*status*/) override {
        return Answer("FindNext");
    }
    ResultCode Replace(const VString* /*find*/, const VString* /*replace*/, uint32_t /*findFlags*/,
                       IFindCallback* /*callback*/, pgw_find_status* /*status*/) override {
        return Answer("Replace");
    }
    ResultCode ReplaceAll(const VString* /*find*/, const VString* /*replace*/,
                          uint32_t /*findFlags*/, IFindCallback* /*callback*/,
                          pgw_find_status* /*status*/, uint32_t* /*count*/) override {
        return Answer("ReplaceAll");
    }
    ResultCode EndFindReplace() override { return Answer("EndFindReplace"); }
    ResultCode MultiFind(const VString* /*text*/, DomainType /*domain*/, uint32_t* /*start*/,
                         uint32_t* /*end*/, pgw_find_result** /*hits*/,
                         uint32_t* /*count*/) override {
        return Answer("MultiFind");
    }
    ResultCode EndMultiFind() override { return Answer("EndMultiFind"); }
    ResultCode GetNextRevision(Revision* /*revision*/) override {
        return Answer("GetNextRevision");
    }
    ResultCode GetPreviousRevision(Revision* /*revision*/) override {
        return Answer("GetPreviousRevision");
    }
    ResultCode SetCurrentRevision(const Revision& /*revision*/) override {
        return Answer("SetCurrentRevision");
    }
    ResultCode SetShowTrackDeletions(bool /*show*/) override {
        return Answer("SetShowTrackDeletions");
    }
    ResultCode SetPredictiveTextMode(bool /*on*/) override {
        return Answer("SetPredictiveTextMode");
    }
    ResultCode VerifyData() override { return Answer("VerifyData"); }
    ResultCode SetPGWLocale(PGWLocale* /*locale*/) override { return Answer("SetPGWLocale"); }

private:
    ResultCode Answer(const char* name) {
        calls.push_back(name);
        auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }
    ResultCode Bracketed(const char* name) {
        if (duringBracketedCall)
            duringBracketedCall();
        return Answer(name);
    }
};
