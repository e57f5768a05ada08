// Result-code words: one table that gives every named result code of the libraries its
// constant name and a short phrase a person can act on ("not a ZIP package"), for messages of
// the command-line program and the application.
//
// A few values mean different things depending on where they arose (kErrOleNotCompoundFile
// and kErrDocPropBadPropertySet share one: a damaged compound file to the compound-file
// reader, a property set it cannot read to the document-properties reader). They keep their
// values; such a code has one row per place, and a caller that knows the place names it so
// that the message can say which is meant. A caller whose work goes through several places
// names its context instead (opening a word-processing document: the file, the compound file,
// the store, the model and the binding, never the document-properties reader): only the
// meanings of those places are said. A context may also give a common code words that fit
// it (kErrFailed while a formula is turned into text).
#pragma once

#include <cstddef>
#include <string>

#include "core/result.h"

/// Places whose codes share values with others (the `place` of a table row).
namespace ResultPlaces {
constexpr const char kFile[] = "file";
constexpr const char kCompoundFile[] = "compound file";
constexpr const char kDocProps[] = "document properties";
constexpr const char kWordModel[] = "word-processing model";
constexpr const char kWordStore[] = "word-processing store";
constexpr const char kWordBinding[] = "word-processing binding";
constexpr const char kWordPackage[] = "word-processing package";
constexpr const char kWordModule[] = "word-processing module";
constexpr const char kSheetModule[] = "spreadsheet module";
constexpr const char kPresentationEngine[] = "presentation engine";
constexpr const char kNewPresentation[] = "new presentation";
constexpr const char kWordLayout[] = "word-processing layout";
constexpr const char kPresentationViews[] = "presentation views";
constexpr const char kPresentationPackage[] = "presentation package";
constexpr const char kPresentationRecognition[] = "presentation recognition";
constexpr const char kPresentationPart[] = "presentation part";
constexpr const char kSlidePart[] = "slide part";
constexpr const char kSlideText[] = "slide text";
constexpr const char kPresentationModel[] = "presentation package model";
constexpr const char kPackageSlide[] = "package slide";
constexpr const char kPresentationFile[] = "presentation file";       ///< the .ppt model
constexpr const char kPresentationModels[] = "presentation models";   ///< both models' interface
constexpr const char kPresentationFileSlide[] = "presentation file slide";
constexpr const char kPresentationChangeLog[] = "presentation change log";
constexpr const char kPresentationFlattening[] = "presentation text flattening";
constexpr const char kPresentationSavedState[] = "presentation saved state";

// Contexts: what a caller was doing (the `place` argument of the functions below).
constexpr const char kWordDocument[] = "word document"; ///< opening a .doc through the model
constexpr const char kFormulaText[] = "formula text";   ///< a formula's tree turned into text
/// editing the text of a .ppt through the binary model: its refusals are the slide's, never
/// the change log's, whose code one of them shares
constexpr const char kPresentationTextEdit[] = "presentation text edit";
} // namespace ResultPlaces

struct ResultCodeName {
    ResultCode code;
    const char* constant; ///< the constant's name in the headers, e.g. "kErrZipBadArchive"
    const char* place;    ///< null, or the place where this meaning holds
    const char* words;    ///< lower-case phrase without a final stop
};

/// The whole table, in ascending order of code; a shared value has adjacent rows.
const ResultCodeName* ResultCodeNames(size_t* count);

/// The row for `rc`: the one of `place` when the code has one there, else its first row;
/// null for a code the table does not name (including 0).
const ResultCodeName* FindResultCodeName(ResultCode rc, const char* place = nullptr);

/// "words (0x0737GGCC)" for a message. For a code with several meanings the place is added:
/// "place: words (0x...)" for the given place, or for the one meaning a given context allows;
/// else every meaning that remains (all of them when neither is given) joined by " / ",
/// or the words alone when they are the same. A context's own words for the code come first.
/// An unnamed code reads "unknown failure (0x...)".
std::string DescribeResult(ResultCode rc, const char* place = nullptr);

/// "0x0737GGCC".
std::string ResultCodeHex(ResultCode rc);
