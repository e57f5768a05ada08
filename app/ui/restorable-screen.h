// What the delegate asks of a screen when it tears the tabs down: the kind it is restored as,
// and for document screens their file and suspension. A screen that is neither is not recorded
// (recent documents, search).
#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <string>

/// The restore types of a stored screen description; the numbers are stored.
enum class RestoreType : int {
    kWordDocument = 0,
    kSheetDocument = 1,
    kSlidesDocument = 2,
    kPdfDocument = 3,
    kWebViewer = 4,
    kLocalBrowser = 5,
    kDesktopList = 6,
    kDesktopFolder = 7,
    kOnlineDocuments = 8,
    kCloudBrowser = 9,
    kCloudAccounts = 10,
};
inline constexpr int kRestoreTypeCount = 11;

/// A screen that can be described and made again from its description.
class IRestorableScreen {
public:
    virtual ~IRestorableScreen() = default;
    virtual RestoreType ScreenRestoreType() const = 0;
    /// Types 0 to 5 and 7: the absolute path of the file or folder shown; 8 and 9: the
    /// screen's suspension text (empty: the screen is not recorded); 6 and 10: unused.
    virtual std::string RestoreString() const = 0;
};

/// Every document screen: the word-processing, spreadsheet and presentation screens, the PDF
/// viewer, the web viewer.
class IDocumentScreen {
public:
    virtual ~IDocumentScreen() = default;
    /// The absolute path of the file shown.
    virtual std::string FilePath() const = 0;
    /// Suspends the document so that a screen made with kDocumentOpenResume resumes it. 0 on
    /// success, else the engine's result code (the PDF viewer's always succeeds).
    virtual ResultCode SuspendDocument() = 0;
    /// Whether ending the program now would lose edits that its suspension cannot keep (a
    /// document closed at the end instead of suspended), so that the user is asked first.
    virtual bool QuitLosesEdits() { return false; }
    /// Asks the user about those edits, as the screen's own close does; `done` gets true once
    /// the document is closed (saved, or its edits given up), false when it stays open (the
    /// user cancelled, or the save failed). Called once, possibly before this call returns.
    virtual void AskBeforeQuit(std::function<void(bool closed)> done) { done(true); }
};
