#include "core/result-names.h"

#include <cstring>
#include <vector>

namespace {

using namespace ResultPlaces;

// Values are written out (graphics codes live above core, so their headers cannot be
// included here); a test compares every row with the constants declared in the headers.
const ResultCodeName kNames[] = {
    // Common (group 0x00, core/result.h).
    {0x07370001, "kErrNoMemory", nullptr, "out of memory"},
    {0x07370002, "kErrNoClass", nullptr, "no such class"},
    {0x07370003, "kErrMissingObject", nullptr, "a needed object is missing"},
    {0x07370004, "kErrBadArgument", nullptr, "bad argument"},
    {0x07370005, "kErrIndexPastEnd", nullptr, "index past the end"},
    {0x07370006, "kErrNoRoom", nullptr, "no room in the buffer"},
    {0x07370007, "kErrCannotHandle", nullptr, "cannot be handled"},
    {0x07370008, "kErrAlreadyPresent", nullptr, "already present"},
    {0x07370009, "kErrNotInitialised", nullptr, "not initialised"},
    {0x0737000B, "kErrFileExists", nullptr, "the file already exists"},
    {0x0737000F, "kErrRefusedInState", nullptr, "refused in the current state"},
    {0x07370010, "kErrNotInViewMode", nullptr, "not in view mode"},
    {0x07370011, "kErrNoWorkbook", nullptr, "no workbook"},
    {0x07370012, "kErrCannotView", nullptr, "cannot be viewed"},
    {0x07370013, "kErrEncryptedPackage", nullptr,
     "encrypted in a way that is not supported, or not an encrypted package"},
    {0x07370014, "kErrMixedAttribute", nullptr, "the selection has mixed attributes"},
    {0x073700FE, "kErrNotImplemented", nullptr, "not supported"},
    {0x073700FF, "kErrFailed", nullptr, "failed"},

    // Files (group 0x01, core/vfile.h); the end of a property-set stream shares a value.
    {0x07370102, "kErrFileNoMemory", nullptr, "out of memory for the file"},
    {0x07370103, "kErrFileCannotOpen", nullptr, "cannot open the file"},
    {0x07370104, "kErrFileEnd", kFile, "unexpected end of the file"},
    {0x07370104, "kErrDocPropEndOfStream", kDocProps, "the property set is cut short"},
    {0x07370105, "kErrFileBadMode", nullptr, "the file is not open in the needed mode"},
    {0x07370106, "kErrFileBadSeekMode", nullptr, "bad seek mode"},
    {0x07370107, "kErrFileDiskFull", nullptr, "no space left on the disk"},
    {0x07370108, "kErrFileReadOnly", nullptr, "the file or folder is read-only"},
    {0x07370109, "kErrFileCannotCreate", nullptr, "cannot create the file"},
    {0x0737010A, "kErrFileAlreadyOpen", nullptr, "the file is already open"},
    {0x0737010C, "kErrPgwTargetExists", kWordModule,
     "the target file exists and overwriting was not asked"},
    {0x0737010C, "kErrGdwTargetExists", kSheetModule,
     "the target file exists and overwriting was not asked"},
    {0x0737010D, "kErrFileNoFolder", nullptr, "the folder to write the file in does not exist"},
    {0x073701FF, "kErrFileNative", nullptr, "the file system refused the operation"},

    // Compound files (group 0x02, core/cfb.h); the property-set reader shares one value.
    {0x07370201, "kErrOleNotCompoundFile", kCompoundFile, "not a compound file, or a damaged one"},
    {0x07370201, "kErrDocPropBadPropertySet", kDocProps,
     "the property set has another byte order or more than one section"},
    {0x07370202, "kErrOleChainTooShort", nullptr, "a sector chain of the compound file is short"},
    {0x07370203, "kErrOleBadMode", nullptr, "the compound file is not open for that"},
    {0x07370204, "kErrOleNotStream", nullptr, "not a stream of the compound file"},
    {0x07370205, "kErrOleShortRead", nullptr, "the compound-file stream is cut short"},
    {0x07370206, "kErrOleBadSeek", nullptr, "seek outside the compound-file stream"},
    {0x07370208, "kErrOleNoMemory", nullptr, "out of memory for the compound file"},
    {0x0737027E, "kErrOleNotFound", nullptr, "no such stream or storage"},
    {0x0737027F, "kErrOleTooLarge", nullptr, "the compound file cannot grow that large"},
    {0x07370280, "kErrOleNoDirectory", nullptr, "the compound file has no directory"},
    {0x07370281, "kErrOleNameExists", nullptr, "a stream or storage of that name exists"},
    {0x073702FE, "kErrOleNoFreeSector", nullptr, "the compound file has no free sector left"},
    {0x073702FF, "kErrOleUnsupported", nullptr, "compound-file feature not supported"},

    // Word-processing store and model (group 0x03, wordproc/store, wordproc/model).
    {0x07370301, "kErrWordNotRecognized", kWordModel,
     "not a Word 97-2003 document (or an older Word version)"},
    {0x07370301, "kErrPptxRecognizeNullFile", kPresentationRecognition,
     "no file was given to recognise"},
    {0x07370302, "kErrModelPasswordNeeded", nullptr, "the document is password-protected"},
    {0x07370303, "kErrPieceTableMalformed", nullptr, "the piece table is damaged"},
    {0x07370304, "kErrPieceNotFound", nullptr, "no piece holds that character position"},
    {0x07370305, "kErrFkpTooFewRuns", nullptr, "a formatted page of one run cannot be split"},
    {0x07370307, "kErrFastSavePrcMissing", nullptr,
     "a fast-saved piece names formatting the document does not hold"},
    {0x07370309, "kErrFkpNoRun", nullptr, "no run of the formatted page holds the position"},
    {0x0737030C, "kErrTextOutsideStory", nullptr, "the position lies outside the story"},
    {0x0737030E, "kErrPlexIndex", kWordStore, "no such entry in the plex"},
    {0x0737030E, "kErrFormatNoRange", kWordModel, "no paragraph or run holds that position"},
    {0x0737030E, "kErrXmlListLevel", kWordPackage, "a list has no level above the ninth"},
    {0x0737030F, "kErrFormatTableTooDeep", nullptr, "tables nested more than 255 deep"},
    {0x07370310, "kErrTableTooManyColumns", nullptr, "a table row has too many columns"},
    {0x07370311, "kErrSelectionIndex", nullptr, "no such selection"},
    {0x07370312, "kErrWordGlossary", nullptr, "a glossary document cannot be opened"},
    {0x07370313, "kErrWordMasterDocument", nullptr, "a master document cannot be opened"},
    {0x07370314, "kErrWordVersions", nullptr, "a document with saved versions cannot be opened"},
    {0x07370315, "kErrWordAutoText", nullptr, "a document with AutoText cannot be opened"},
    {0x07370316, "kErrWordLinkedTextboxes", nullptr,
     "a document with linked text boxes cannot be opened"},
    {0x07370317, "kErrWordStoreUnknownMessage", nullptr, "a message of an unknown kind"},
    {0x07370318, "kErrListNotInList", nullptr, "the paragraph is not in a list"},
    {0x07370319, "kErrSelectionNoTraversal", nullptr, "no walk over the selections is under way"},
    {0x0737031A, "kErrSelectionTraversalEnd", nullptr, "the walk over the selections is done"},
    {0x0737031C, "kErrNoCharBinTable", nullptr, "the document has no character bin table"},
    {0x0737031D, "kErrNoParaBinTable", nullptr, "the document has no paragraph bin table"},
    {0x0737031E, "kErrGrpprlHugePapxInMerge", nullptr,
     "a property list stored in the Data stream cannot be merged in memory"},
    {0x0737031F, "kPgwNoticeNothingRecovered", nullptr,
     "no edits to recover; the document is open from its saved file"},
    {0x07370320, "kErrSavedStateVersion", nullptr,
     "the saved state was written by a newer version"},
    {0x07370323, "kErrModelReadOnly", nullptr,
     "the document is read-only: it cannot be saved in place"},
    {0x07370324, "kErrRecoveryNoSpace", nullptr,
     "not enough disk space to restore the unsaved edits"},
    {0x07370325, "kErrDrawingRecordPastEnd", nullptr,
     "a drawing record runs past the drawing data"},
    {0x07370327, "kErrModelDiskFullSaving", nullptr, "not enough disk space to save the document"},
    {0x0737032A, "kErrPieceTableNoClx", nullptr, "the document has no piece table"},
    {0x0737032C, "kErrHugePapxNoData", nullptr,
     "a paragraph property list is missing from the Data stream"},
    {0x0737032D, "kErrModelAlreadyOpen", nullptr, "the document model was already used"},
    {0x0737032E, "kErrUnsavedEditsFound", nullptr,
     "unsaved edits were found: restore or abandon them"},
    {0x0737032F, "kErrUnsavedEditsFileChanged", nullptr,
     "unsaved edits were found and the document has changed since: restore or abandon them"},
    {0x07370331, "kErrWordEncryptionUnsupported", nullptr,
     "the document is encrypted in a way that is not supported"},
    {0x07370332, "kErrSpellCheckFinished", nullptr, "the spell check is finished"},
    {0x07370333, "kErrBookmarkNameNotFound", nullptr, "no bookmark has that name"},
    {0x07370334, "kErrXmlWordCorruptPackage", nullptr,
     "the package is damaged: a part, its relationships or its content types cannot be read"},
    {0x07370335, "kErrModelDiskFullCopying", nullptr,
     "not enough disk space to copy the selection"},
    {0x07370336, "kErrMultiFindNotAdjoining", nullptr,
     "a multi-find must continue the range searched before"},
    {0x07370337, "kErrNoTrackedChange", nullptr, "no tracked change in that direction"},
    {0x07370339, "kErrSpellCheckNoWord", nullptr, "the spell check has no current word"},
    {0x07370340, "kPgwNoticeWorkingFilesMissing", nullptr,
     "the working files were missing; the document is open from its saved file"},
    {0x07370341, "kErrModelRtfNotSupported", nullptr, "RTF documents cannot be opened"},
    {0x07370342, "kErrXmlWordNotWordPackage", nullptr,
     "the package holds no word-processing document"},
    {0x07370343, "kErrXmlNumberingDamaged", nullptr,
     "the document is damaged: its numbering part is cut short"},
    {0x073703C0, "kErrSttbfMalformed", nullptr, "a string table is damaged"},
    {0x073703C1, "kErrSttbfIndex", nullptr, "no such entry in the string table"},
    {0x073703C2, "kErrStshMalformed", nullptr, "the style sheet is damaged"},
    {0x073703C3, "kErrStshUpxTooLong", nullptr, "a style's properties do not fit the buffer"},
    {0x073703C4, "kErrStshNoDefinition", nullptr, "no built-in definition for this style sheet"},
    {0x073703C5, "kErrStshSlotInUse", nullptr, "the style's slot holds another definition"},
    {0x073703C6, "kErrListMalformed", nullptr, "the list tables are damaged"},
    {0x073703C7, "kErrListIndex", nullptr, "no such list, level or override"},
    {0x073703C8, "kErrListNoLsid", nullptr, "no list has that identifier"},
    {0x073703F0, "kErrWordChangeFileDamaged", nullptr, "a change file is damaged"},
    {0x073703F4, "kErrSprmMalformed", nullptr, "formatting properties are damaged"},
    {0x073703FB, "kErrWordBadMagic", nullptr, "not a Word document (wrong identifier)"},
    {0x073703FC, "kErrListLevelsShort", kWordStore, "the list levels run past their block"},
    {0x073703FC, "kErrXmlListNotFound", kWordPackage,
     "no such list, or its definition is not where the numbering part says"},
    {0x073703FD, "kErrModelNoMemory", kWordModel, "out of memory"},
    {0x073703FD, "kErrWordStoreNoMemory", kWordStore, "out of memory"},
    {0x073703FD, "kErrStreamBufferNoMoveBuffer", kPresentationPackage, "out of memory"},
    {0x073703FE, "kErrWordStoreOutOfStream", kWordStore,
     "a position or structure lies outside its stream"},
    {0x073703FE, "kErrStreamBufferOutOfStream", kPresentationPackage,
     "a position or removal lies outside the part's edited region"},
    {0x073703FF, "kErrFibMalformed", nullptr, "the file information block is damaged"},

    // Strings (group 0x06, core/vstring.h).
    {0x07370601, "kErrStringNoMemory", nullptr, "out of memory for a string"},
    {0x07370602, "kErrStringWrongKind", nullptr, "the string has the wrong kind"},
    {0x07370607, "kErrStringNoConversion", nullptr, "the text cannot be converted"},
    {0x07370609, "kErrStringBufferTooSmall", nullptr, "the text does not fit its buffer"},
    {0x0737060B, "kErrStringBadSequence", nullptr, "the text has an invalid byte sequence"},

    // The word-processing view (group 0x09, wordproc/layout).
    {0x07370901, "kErrViewNoMemory", kWordLayout, "out of memory in the view"},
    {0x07370901, "kErrSlideViewRegionNoMemory", kPresentationViews,
     "out of memory for the region to redraw"},
    {0x07370902, "kErrPgwBadLayoutArgument", kWordLayout, "bad layout settings or rectangle"},
    {0x07370902, "kErrSlideViewNoOutput", kPresentationViews,
     "no place was given for the scroll location"},
    {0x07370906, "kErrViewIndex", nullptr, "no pagination or character at that index"},
    {0x07370908, "kErrPgwNoBlockAbove", nullptr, "there is no block above the first"},
    {0x07370909, "kErrCanvasManagerBadPicture", nullptr, "the picture's kind cannot be drawn"},
    {0x0737090B, "kErrLayoutEmpty", nullptr, "nothing is laid out there"},
    {0x0737090C, "kErrPgwPaginationComplete", nullptr, "the pagination is complete"},
    {0x0737090D, "kErrPaginationNotSet", nullptr, "the pagination has no valid layout settings"},
    {0x0737090E, "kErrViewNotShown", nullptr, "the view is not laid out by this pagination"},
    {0x0737090F, "kErrViewEmpty", nullptr, "the view's story is empty"},
    {0x07370911, "kErrPaginationIdSet", nullptr, "the pagination already has a handle"},
    {0x07370912, "kErrPgwUnclaimedPaginations", nullptr,
     "restored paginations have not all been claimed"},
    {0x07370913, "kErrViewStateDamaged", nullptr, "the kept view state does not fit the document"},
    {0x073709FD, "kErrLayoutDamagedRecord", nullptr, "the stored layout is damaged"},
    {0x073709FE, "kErrViewNotBuilt", nullptr, "the document's layout is not available yet"},

    // The word-processing engine's recognition of a file (group 0x0A, wordproc/layout).
    {0x07370A01, "kErrRecognitionNoMemory", nullptr, "out of memory for recognising the file"},

    // The word-processing action manager (group 0x0A, wordproc/layout).
    {0x07370A02, "kErrPgwNoModel", nullptr, "no document is open in the engine, or a bad request"},
    {0x07370A03, "kErrActionOtherSignature", nullptr,
     "another document is open under a different signature"},
    {0x07370A04, "kErrActionReadOnlyFile", nullptr, "the document's file can only be read"},
    {0x07370A05, "kErrActionSuspendedStateBad", nullptr,
     "the suspended document's saved state cannot be used"},
    {0x07370A07, "kErrActionClipboardOpen", nullptr, "a clipboard file is still open"},
    {0x07370A08, "kErrPgwReplaceAllRunning", nullptr, "a replace-all is in progress"},

    // Fonts (group 0x12, graphics/font.h).
    {0x07371201, "kErrFontCreate", nullptr, "cannot load the font"},
    {0x07371202, "kErrFontNoFace", nullptr, "the font has no face"},
    {0x07371203, "kErrFontNotFound", nullptr, "font not found"},

    // Pictures (group 0x13, graphics/picture.h).
    {0x07371301, "kErrPictureNoMemory", nullptr, "out of memory for the picture"},
    {0x07371303, "kErrPictureUnsupported", nullptr, "picture format not supported"},
    {0x07371305, "kErrPictureOutsideCanvas", nullptr, "the picture lies outside the canvas"},
    {0x0737130A, "kErrPictureUnknownOpcode", nullptr, "the picture has an unknown record"},
    {0x073713FF, "kErrPictureMalformed", nullptr, "damaged picture"},

    // Timers (group 0x15, core/timer.h).
    {0x07371502, "kErrTimerNullResult", nullptr, "the timer gave no result"},

    // Spreadsheet values, dates and locale (group 0x17, sheet/).
    {0x07371701, "kErrXlsNoWorkbookStream", nullptr, "the compound file has no workbook stream"},
    {0x07371705, "kErrXlsNoData", nullptr, "no value there"},
    {0x07371706, "kErrXlsAmbiguous", nullptr, "the reference is ambiguous"},
    {0x07371707, "kErrXlsValueRefused", nullptr, "the value cannot be used here"},
    {0x07371708, "kErrXlsDeletedRef", nullptr, "the reference was deleted"},
    {0x07371709, "kErrXlsErrorPassedOn", nullptr, "an error value was passed on"},
    {0x0737170A, "kErrSheetNameEmpty", nullptr, "the sheet name is empty"},
    {0x0737170B, "kErrSheetNameUsed", nullptr, "another sheet has that name"},
    {0x0737170C, "kErrSheetNameBadChar", nullptr, "the sheet name has a character it cannot hold"},
    {0x0737170D, "kErrSheetNameTooLong", nullptr, "the sheet name is longer than 31 characters"},
    {0x0737170E, "kErrDateBeforeStart", nullptr, "the date is before the first date"},
    {0x0737170F, "kErrDateInvalid", nullptr, "not a valid date"},
    {0x07371710, "kErrDateDayZero", nullptr, "day 0 has no date"},
    {0x07371711, "kErrXlsOtherWorkbook", nullptr, "the reference is to another workbook"},
    {0x07371712, "kErrNothingToPaste", nullptr, "nothing has been cut or copied to paste"},
    {0x07371713, "kErrPastePastEnd", nullptr, "the paste would reach past the end of the sheet"},
    {0x07371714, "kErrArrayFormulaCell", nullptr, "the cell belongs to an array formula"},
    {0x07371715, "kErrXlsUnsupported", nullptr, "a formula token or function not supported"},
    {0x07371716, "kErrCellsOffSheet", nullptr, "the insertion would push cells off the sheet"},
    {0x07371717, "kErrCircularReference", nullptr, "the formula refers to its own cell"},
    {0x07371719, "kErrLockedCell", nullptr, "the cell is locked on a protected sheet"},
    {0x0737171A, "kErrNotPermitted", nullptr, "the sheet's protection does not permit this"},
    {0x0737171B, "kErrNothingToUndo", nullptr, "there is nothing to undo"},
    {0x0737171C, "kErrCannotUndo", nullptr,
     "the newest change inserts or deletes sheets, rows or columns and cannot be undone"},
    {0x0737171D, "kErrNothingToRedo", nullptr, "there is nothing to redo"},
    {0x0737171F, "kErrOnlySheet", nullptr, "the workbook's only sheet cannot be deleted"},
    {0x07371720, "kErrLastVisibleWorksheet", nullptr,
     "the workbook would keep no visible worksheet"},
    {0x07371722, "kErrMergedCells", nullptr, "the action cannot be done on merged cells"},
    {0x07371723, "kErrSortCircular", nullptr, "sorting would make a formula refer to itself"},
    {0x07371732, "kErrXlsWrongPassword", nullptr, "wrong password for the workbook"},
    {0x07371735, "kErrChartRangeTooLarge", nullptr,
     "the chart range is too large: a series over 32,000 cells, or over 255 series"},
    {0x07371736, "kErrWriteProtected", nullptr, "the workbook is write-protected"},
    {0x07371737, "kErrXlsNotRc4", nullptr,
     "the workbook's encryption is not the RC4 scheme of the binary format"},
    {0x0737173B, "kErrEngineLimits", nullptr, "the change would exceed what the engine holds"},
    {0x07371740, "kErrTypedFirst", nullptr, "the typed formula lacks a closing quotation mark"},
    {0x0737174D, "kErrGdwFileChanged", nullptr,
     "the document changed since it was suspended; its unsaved edits are given up"},
    {0x0737174E, "kErrGdwJournalMissing", nullptr,
     "the edits of the suspended document are missing"},
    {0x0737174F, "kErrXlsNotWorkbook", nullptr, "not a workbook the engine can read"},
    {0x07371750, "kErrSizeTooSmall", nullptr, "the row height or column width would be zero"},
    {0x07371751, "kErrTypedInvalid", nullptr, "the typed formula is invalid"},
    {0x07371752, "kErrXlsDamaged", nullptr, "the workbook file is damaged"},
    {0x07371754, "kErrXlsBiff5Only", nullptr,
     "the file holds only an older-format (Excel 5/95) workbook stream"},
    {0x07371755, "kErrLocaleDayNames", nullptr, "the day names are incomplete"},
    {0x07371756, "kErrLocaleMonthNames", nullptr, "the month names are incomplete"},
    {0x07371757, "kErrLocaleCurrencyTexts", nullptr, "the currency texts are incomplete"},
    {0x0737175C, "kErrXlsFormulaTooLong", nullptr,
     "the formula is too long for the binary workbook format"},
    {0x0737175D, "kErrCellsLeftOut", nullptr,
     "cells past column IV or row 65,536 were left out when the workbook opened: saving it, "
     "or saving it as a new file, would lose them"},
    {0x07371760, "kErrXlxSheetPartMissing", nullptr,
     "the workbook is damaged: a sheet's part is missing from the package"},
    {0x07371761, "kErrXlxSheetUnlinked", nullptr,
     "the workbook is damaged: no relationship of the package leads to a sheet's part"},
    {0x07371762, "kErrXlxRelsDamaged", nullptr,
     "the workbook is damaged: a relationships part is cut short or not well-formed"},
    {0x07371763, "kErrXlxWorkbookPartDamaged", nullptr,
     "the workbook is damaged: its workbook part is cut short, not well-formed or lists no "
     "sheet"},
    {0x07371764, "kErrXlxWorksheetDamaged", nullptr,
     "the workbook is damaged: a worksheet part is cut short or not well-formed"},
    {0x07371765, "kErrXlxStylesDamaged", nullptr,
     "the workbook is damaged: its styles part is cut short or not well-formed"},
    {0x07371766, "kErrXlxStringsDamaged", nullptr,
     "the workbook is damaged: its shared strings part is cut short or not well-formed"},
    {0x07371767, "kErrXlxPartDamaged", nullptr,
     "the workbook is damaged: one of its parts is cut short or not well-formed"},
    {0x07371768, "kErrXlxContentTypesDamaged", nullptr,
     "the workbook is damaged: its content types part is cut short or not well-formed"},
    {0x07371769, "kErrXlxNoWorkbookPart", nullptr,
     "the package holds no workbook part: it is damaged, or not a workbook"},
    {0x0737176A, "kErrChartSheetNoCells", nullptr, "the sheet is a chart sheet: it has no cells"},
    {0x0737176B, "kErrXlsPropertiesDamaged", nullptr,
     "the workbook is damaged: its document properties (the summary information stream) cannot "
     "be read"},
    {0x0737176C, "kErrXlxStringIndex", nullptr,
     "the workbook is damaged: a cell names a shared string its shared strings part does not "
     "hold"},
    {0x0737176D, "kErrXlsOldWorksheet", nullptr,
     "the file is an Excel 2.x, 3.0 or 4.0 worksheet, a format older than this program reads"},
    {0x0737176E, "kErrNoSheetToShow", nullptr,
     "the workbook holds no worksheet or chart sheet to show: its sheet list is damaged, or its "
     "sheets are of other kinds"},
    {0x0737176F, "kErrXlxWorksheetInvalid", nullptr,
     "the workbook is damaged: a worksheet part holds a row or cell outside the sheet, or a "
     "cell the format does not allow"},
    {0x073717F0, "kErrXlsStringsChanged", nullptr,
     "the strings changed since they were read (the save numbers them again)"},
    {0x073717FF, "kErrTypedOther", nullptr, "the typed text has an error of no other code"},

    // The word-processing engine's built-in style names (group 0x19, wordproc/store).
    {0x07371901, "kErrLocaleNoMemory", nullptr, "out of memory for the style names"},

    // The word-processing engine's platform binding (group 0x1A, wordproc/).
    {0x07371A01, "kErrPlatformNoMemory", kWordBinding, "out of memory"},
    {0x07371A01, "kErrWorkingFileName", kWordStore, "the working file's name cannot be used"},
    {0x07371A02, "kErrPlatformBadArgument", nullptr, "no place given for the new object"},
    {0x07371AFE, "kErrPlatformNotProvided", nullptr, "not provided by the platform"},

    // Inflation (group 0x1B, core/stream-zlib.h).
    {0x07371B01, "kErrInflateNoMemory", nullptr, "out of memory for decompression"},
    {0x07371B02, "kErrInflateInit", nullptr, "cannot start decompression"},
    {0x07371B03, "kErrInflateCorrupt", nullptr, "damaged compressed data"},
    {0x07371BFE, "kErrInflateUnsupported", nullptr, "compression method not supported"},
    {0x07371BFF, "kErrInflateFailed", nullptr, "decompression failed"},

    // Canvas (group 0x1E, graphics/canvas.h).
    {0x07371E01, "kErrCanvasPlatform", nullptr, "the drawing layer failed"},
    {0x07371E06, "kErrCanvasBadDestination", nullptr, "the picture has a negative size"},
    {0x07371EFE, "kErrCanvasNotImplemented", nullptr, "not supported by the canvas"},
    {0x07371EFF, "kErrCanvasNotOffscreen", nullptr, "the canvas is not an off-screen one"},

    // Streams (group 0x1F, core/stream.h).
    {0x07371F01, "kErrStreamSizeUnknown", nullptr, "the stream's size is unknown"},
    {0x07371F03, "kErrStreamReadOnly", nullptr, "the stream is read-only"},
    {0x07371FFF, "kErrStreamOffsets", nullptr, "offsets outside the stream"},

    // Presentations (groups 0x28 the binary model's platform layer, 0x2A views, 0x2B action
    // manager, 0x2C models; slides/engine, the binary model in slides/binary and the package
    // model in slides/ooxml).
    {0x07372801, "kErrPptPlatformNoMemory", nullptr,
     "a stream or working-file name could not be made"},
    {0x07372802, "kErrPptPlatformBadArgument", nullptr, "no place was given for the new stream"},
    {0x07372803, "kErrPptWorkingFileName", nullptr,
     "not a plain working-file name, or no scratch folder"},
    {0x07372A00, "kErrPptViewGroupFirst", nullptr, "a failure of the presentation views"},
    {0x07372A01, "kErrPptViewNoMemory", kPresentationEngine,
     "out of memory for the presentation views"},
    {0x07372A01, "kErrSlideViewNoMemory", kPresentationViews,
     "out of memory for the lines of a presentation view"},
    {0x07372A02, "kErrSlideViewBadArgument", kPresentationViews,
     "the presentation view was asked for something it does not hold"},
    {0x07372A02, "kErrPptFlattenerNoSuchText", kPresentationFlattening,
     "no such text in the flattened slides"},
    {0x07372A04, "kErrSlideViewNoBlock", nullptr, "no such block in the presentation view"},
    {0x07372A06, "kErrPptViewBadMode", kPresentationEngine, "no such presentation view"},
    {0x07372A06, "kErrSlideViewNoSuchLine", kPresentationViews,
     "no such line in the presentation view"},
    {0x07372A08, "kErrSlideViewBlockGone", nullptr,
     "the edit left none of the text block on screen"},
    {0x07372A09, "kErrSlideViewNoHit", nullptr, "the pointer hit no character"},
    {0x07372AFE, "kErrPptFlattenerNoParagraphs", nullptr, "the text has no paragraphs to flatten"},
    {0x07372AFF, "kErrPptViewGroupLast", kPresentationEngine,
     "a failure of the presentation views"},
    {0x07372AFF, "kErrSlideViewNoStart", kPresentationViews,
     "no position to start the layout from"},
    {0x07372B01, "kErrPptActionNoDocument", kPresentationEngine,
     "no presentation is open, or the view it needs is missing"},
    {0x07372B01, "kErrPptFlattenerWrongView", kPresentationFlattening,
     "the slide view has no flattened text"},
    {0x07372B03, "kErrPptActionReadOnly", nullptr, "the presentation can only be read"},
    {0x07372B04, "kErrPptActionDiskFull", kPresentationEngine,
     "the new presentation could not be written whole"},
    {0x07372B04, "kErrNewPresentationNotWritten", kNewPresentation,
     "the template could not be written whole"},
    {0x07372B05, "kErrPptActionNoSelection", nullptr, "nothing valid is selected"},
    {0x07372C01, "kErrPptFormatNotRecognized", kPresentationEngine,
     "not a presentation this engine reads"},
    {0x07372C01, "kErrPptxMissingElement", kPresentationPackage,
     "a part lacks the element the edit needs"},
    {0x07372C01, "kErrPptxNotPresentation", kPresentationRecognition,
     "neither a presentation package nor an encrypted one"},
    {0x07372C01, "kErrPptNotPresentation", kPresentationFile,
     "not a PowerPoint 97-2003 presentation"},
    {0x07372C02, "kErrPptxSlideIndex", kPresentationPart, "no such slide"},
    {0x07372C02, "kErrPptSlideIndexRange", kPresentationFile, "no such slide"},
    {0x07372C03, "kErrPptxFontIndex", kPresentationPackage, "no such font in the presentation"},
    {0x07372C03, "kErrPptFontIndex", kPresentationFile, "no such font in the presentation"},
    {0x07372C04, "kErrPptxPictureIndex", kPresentationPackage, "no such picture in the presentation"},
    {0x07372C04, "kErrPptPictureIndex", kPresentationFile, "no such picture in the presentation"},
    {0x07372C05, "kErrPptxStyleLevel", kPresentationPart, "a text style level above the ninth"},
    {0x07372C05, "kErrPptMasterStyleIndex", kPresentationFile, "no such master text style level"},
    {0x07372C06, "kErrPptBlockIndex", nullptr, "no such text block on the slide"},
    {0x07372C07, "kErrPptxIdNotFound", kPresentationPart, "no slide or master has that id"},
    {0x07372C07, "kErrPptxLayoutNotListed", kSlidePart,
     "the layout is not in its master's list of layouts"},
    {0x07372C07, "kErrPptxNoTitle", kPresentationModel, "the slide has no title"},
    {0x07372C07, "kErrPptBadSlideIndex", kPresentationModels,
     "a slide index at or past the slide count"},
    {0x07372C08, "kErrPptxNoTitleBlock", kPackageSlide, "the slide has no title block"},
    {0x07372C08, "kErrPptNoSuchBlock", kPresentationFile, "the slide has no such text block"},
    {0x07372C09, "kErrPptBadStoreEntry", nullptr, "a damaged entry in the picture store"},
    {0x07372C0A, "kErrPptNoSuchRun", nullptr, "no text run holds that position"},
    {0x07372C0B, "kErrPptNoList", nullptr, "the list to look in is empty"},
    {0x07372C0C, "kErrPptPersistId", nullptr, "no object has that persist id"},
    {0x07372C0D, "kErrPptSelectionRange", nullptr, "the selection is not within one text block"},
    {0x07372C0E, "kErrPptSpecInfoMask", nullptr, "special text information with unknown fields"},
    {0x07372C0F, "kErrPptNotTracked", nullptr, "the stream is not tracked for changes"},
    {0x07372C10, "kErrPptTrackedNowhere", nullptr, "a tracked change names no stream to undo it in"},
    {0x07372C11, "kErrPptxNoRun", kSlidePart, "no paragraph or run holds that position"},
    {0x07372C11, "kErrPptBadChangeLog", kPresentationChangeLog, "the change log is damaged"},
    {0x07372C11, "kErrPptBlockNotEditable", kPresentationFileSlide,
     "that text cannot be edited: no such slide or text block, or a text box of a kind the "
     "program does not edit"},
    {0x07372C13, "kErrPptNoNotesList", nullptr, "the presentation has no notes list"},
    {0x07372C15, "kErrPptEncryptedPackage", nullptr, "the presentation is encrypted"},
    {0x07372C16, "kErrPptSaveDiskFull", kPresentationEngine, "the disk filled while saving the presentation"},
    {0x07372C16, "kErrPptNoSpace", kPresentationFile,
     "no space left on the disk for the presentation"},
    {0x07372C17, "kErrPptSavedStateNewer", nullptr, "the saved state is of a later version"},
    {0x07372C18, "kErrPptxBadListEntry", kPresentationPart,
     "an entry of the presentation's slide or master list is damaged"},
    {0x07372C18, "kErrPptxBadReference", kSlidePart, "a layout or background reference is damaged"},
    {0x07372C18, "kErrPptxNoTextType", kPackageSlide, "the text block has no known type"},
    {0x07372C19, "kErrPptxNotFound", nullptr, "nothing in the package matches"},
    {0x07372C1B, "kErrPptEditRefused", kPresentationEngine, "that text cannot be edited"},
    {0x07372C1B, "kErrPptxNoPlaceholder", kSlidePart, "no placeholder answers the request"},
    {0x07372C1B, "kErrPptxNoParagraph", kSlideText, "the position lies outside every paragraph"},
    {0x07372C1B, "kErrPptxNoTextBlock", kPackageSlide, "no such text block on the slide"},
    {0x07372C1B, "kErrPptxNoShapeInOrder", kPackageSlide, "no shape has that drawing number"},
    {0x07372C1C, "kErrPptxShapeIncomplete", nullptr, "the shape has no geometry to draw it by"},
    {0x07372C1D, "kErrPptxNotPlaceholderShape", nullptr, "the shape is not a placeholder"},
    {0x07372C1E, "kErrPptxThemeNotCached", nullptr, "the theme is not in the cache"},
    {0x07372C1F, "kErrPptxNotManaged", nullptr,
     "the stream is not one of the working-file manager's"},
    {0x07372C20, "kErrPptxPartInUse", nullptr, "the part is in use already"},
    {0x07372C21, "kErrPptxBadSlot", nullptr, "no such slot in the working-file table"},
    {0x07372C22, "kErrPptxRunIndex", nullptr, "a character index beyond the run's text"},
    {0x07372C23, "kErrPptxReaderClosed", nullptr, "the package reader is closed"},
    {0x07372C24, "kErrPptxReaderOpen", nullptr, "the package reader could not be opened"},
    {0x07372C25, "kErrPptxNoPropertyElement", nullptr, "no property element to copy"},
    {0x07372C26, "kErrPptxNoParagraphProperties", nullptr,
     "the paragraph has no properties element"},
    {0x07372C27, "kErrPptxParagraphIndex", nullptr, "no such paragraph in the text"},
    {0x07372C29, "kErrPptxChangeFileExists", nullptr, "the part has a change file already"},
    {0x07372C2A, "kErrPptxNoChangeFile", nullptr, "the part has no change file"},
    {0x07372C2B, "kErrPptxNoNextSlideId", nullptr, "no usable id for a new slide"},
    {0x07372C2C, "kErrPptxNoLayouts", nullptr, "the master lists no layouts"},
    {0x07372C2D, "kErrPptxNoTiming", kPresentationModel, "the slide has no timing"},
    {0x07372C2D, "kErrPptNoTiming", kPresentationFile, "the slide has no timing"},
    {0x07372C30, "kErrPptSaveKept", nullptr, "the presentation was saved, its old copy kept"},
    {0x07372C34, "kErrPptEncrypted", nullptr, "the presentation is encrypted"},
    {0x07372C35, "kErrPptxNoNotesMaster", nullptr, "the presentation has no notes master"},
    {0x07372C36, "kErrPptxNotesMasterExists", nullptr,
     "the presentation has a notes master already"},
    {0x07372C37, "kErrPptNothingToRecover", nullptr,
     "there were no interrupted edits to recover; the presentation is open"},
    {0x07372C38, "kErrPptNoWorkingFiles", nullptr,
     "the suspended edits were gone; the presentation was opened as last saved"},
    {0x07372C3A, "kErrPptSlideListDamaged", nullptr,
     "the presentation is damaged: its slide list cannot be read"},
    {0x07372C3B, "kErrPptCurrentUserUnknown", nullptr,
     "the presentation's current-user record is damaged or from another version than "
     "PowerPoint 97-2003"},
    {0x07372C3C, "kErrPptDamaged", nullptr,
     "the presentation is damaged: a record of its document stream is cut short or does not "
     "fit where it lies"},
    {0x07372C40, "kErrPptxMalformedChanges", nullptr, "a change file or the change log is damaged"},
    {0x07372C41, "kErrPptxMalformedXml", nullptr, "a part's XML cannot be read"},
    {0x07372C44, "kErrPptxPathTooLong", nullptr,
     "a part path is longer than the 255 bytes the working files hold"},
    {0x07372C45, "kErrPptxMalformedScratch", nullptr,
     "the scratch folder or its suspend file is damaged"},
    {0x07372CF0, "kPptReplayRunDone", nullptr, "a replayed change closed its run"},
    {0x07372CF5, "kErrPptSavedStateDamaged", nullptr,
     "the saved state does not fit what the file holds"},
    {0x07372CF6, "kErrPptSavedStateVersion", nullptr,
     "the saved state is of an unknown version, or cut short"},
    {0x07372CF8, "kErrPptxForeignPackage", kPresentationPackage,
     "the part stream reads another package"},
    {0x07372CF8, "kErrPptxSlideUnsupported", kPackageSlide, "the package slide does not do that"},
    {0x07372CF8, "kErrPptNotSupported", kPresentationModels,
     "the presentation model does not do that"},
    {0x07372CF8, "kErrPptNotNoteBlock", kPresentationFile, "the block is not the notes"},
    {0x07372CFC, "kErrPptxBufferTooSmall", kPresentationModel, "the buffer is too small"},
    {0x07372CFC, "kErrPptBufferTooSmall", kPresentationFile, "the buffer is too small"},
    {0x07372CFD, "kErrPptxNullFile", kPresentationModel, "no file was given"},
    {0x07372CFD, "kErrPptMissing", kPresentationFile,
     "a needed object of the presentation is missing"},
    {0x07372CFE, "kErrPptxNoMemory", kPresentationPackage, "out of memory for the presentation package"},
    {0x07372CFE, "kErrPptNoMemory", kPresentationModels, "out of memory for the presentation"},

    // ZIP packages (group 0x32, core/zip.h).
    {0x07373201, "kErrZipEndOfList", nullptr, "no such part in the package"},
    {0x07373202, "kErrZipIo", nullptr, "cannot read or write the package"},
    {0x07373203, "kErrZipParam", nullptr, "bad request to the package reader"},
    {0x07373204, "kErrZipBadArchive", nullptr, "not a ZIP package, or a damaged one"},
    {0x07373205, "kErrZipInternal", nullptr, "internal failure of the package reader"},
    {0x07373206, "kErrZipCrc", nullptr, "a part of the package is damaged (checksum mismatch)"},
    {0x07373207, "kErrZipDamaged", nullptr,
     "the ZIP package is cut short or damaged: its directory cannot be read"},

    // Localization files (group 0x38, sheet/core/base/localization-loader.h).
    {0x07373801, "kErrLocalizationMisplaced", nullptr,
     "the localization file has an element in the wrong place"},
    {0x07373802, "kErrLocalizationComponent", nullptr,
     "the localization file is for another component"},

    // XML writer (group 0xF0, core/xml-writer.h).
    {0x0737F001, "kErrXmlWriterOpenElements", nullptr, "elements were left open"},

    // Outside the 0x0737GGCC scheme: the core-properties reader's date failure.
    {0xFFFFFFFF, "kErrDocPropBadDate", kDocProps,
     "a date in the core properties is no W3CDTF date"},
};

constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

// The places whose meanings a context allows.
struct ResultContext {
    const char* name;
    const char* places[6]; // up to the first null
};
const ResultContext kContexts[] = {
    // The model reads the document properties too, but keeps their failure to itself.
    {kWordDocument, {kFile, kCompoundFile, kWordModel, kWordStore, kWordBinding, nullptr}},
    // Typing, keys, the clipboard and replacing in a binary presentation: a refused block is
    // the slide's word, never a damaged change log (read only by undo, redo and recovery).
    {kPresentationTextEdit,
     {kFile, kPresentationFile, kPresentationFileSlide, kPresentationModels, nullptr}},
};

// Words of a common code in a context where it has a narrower cause.
struct ContextWords {
    const char* context;
    ResultCode code;
    const char* words;
};
const ContextWords kContextWords[] = {
    // The renderer's kErrFailed: nesting past its bound, text past the builder's, or a node
    // of a kind that has no text.
    {kFormulaText, 0x073700FF,
     "the formula is too deeply nested or too long to show as text, or damaged"},
};

const ResultContext* FindContext(const char* name) {
    if (!name)
        return nullptr;
    for (const ResultContext& c : kContexts)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

bool ContextAllows(const ResultContext& context, const char* place) {
    for (const char* p : context.places) {
        if (!p)
            break;
        if (std::strcmp(p, place) == 0)
            return true;
    }
    return false;
}

} // namespace

const ResultCodeName* ResultCodeNames(size_t* count) {
    *count = kCount;
    return kNames;
}

const ResultCodeName* FindResultCodeName(ResultCode rc, const char* place) {
    const ResultCodeName* first = nullptr;
    for (const ResultCodeName& row : kNames) {
        if (row.code != rc)
            continue;
        if (!first)
            first = &row;
        if (place && row.place && std::strcmp(place, row.place) == 0)
            return &row;
    }
    return first;
}

std::string ResultCodeHex(ResultCode rc) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        out += kDigits[(rc >> shift) & 0xF];
    return out;
}

std::string DescribeResult(ResultCode rc, const char* place) {
    const std::string hex = " (" + ResultCodeHex(rc) + ")";
    if (place) {
        for (const ContextWords& w : kContextWords)
            if (w.code == rc && std::strcmp(w.context, place) == 0)
                return w.words + hex;
    }
    const ResultCodeName* row = FindResultCodeName(rc, place);
    if (!row)
        return "unknown failure" + hex;
    if (!row->place)
        return row->words + hex;
    if (place && std::strcmp(place, row->place) == 0)
        return std::string(row->place) + ": " + row->words + hex;

    // The place is not one of the value's: keep the meanings the context allows (all when
    // there is no context, or it allows none of them).
    const ResultContext* context = FindContext(place);
    std::vector<const ResultCodeName*> meanings;
    for (const ResultCodeName& r : kNames)
        if (r.code == rc && context && ContextAllows(*context, r.place))
            meanings.push_back(&r);
    if (meanings.empty())
        for (const ResultCodeName& r : kNames)
            if (r.code == rc)
                meanings.push_back(&r);
    if (meanings.size() == 1)
        return std::string(meanings[0]->place) + ": " + meanings[0]->words + hex;
    bool sameWords = true;
    for (const ResultCodeName* r : meanings)
        sameWords = sameWords && std::strcmp(r->words, meanings[0]->words) == 0;
    if (sameWords)
        return meanings[0]->words + hex;
    std::string out;
    for (const ResultCodeName* r : meanings) {
        if (!out.empty())
            out += " / ";
        out += std::string(r->place) + ": " + r->words;
    }
    return out + hex;
}
