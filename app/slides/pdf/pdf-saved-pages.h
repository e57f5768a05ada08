// What the PDF screen remembers per document in the user defaults: under "kPDFSavedPageNumbers"
// a list of at most ten entries, the most recently used document first, each with the stored
// path, the page shown last, the page rotations and the open flags. Free of the toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IUserDefaults;

inline constexpr char kPDFSavedPageNumbersKey[] = "kPDFSavedPageNumbers";
inline constexpr char kPDFSavedDocumentPathKey[] = "kPDFSavedDocumentPath";
inline constexpr char kPDFSavedDocumentPageKey[] = "kPDFSavedDocumentPage";
inline constexpr char kPDFSavedPageRotationsKey[] = "kPDFSavedPageRotations";
inline constexpr char kPDFSavedFlagsKey[] = "kPDFSavedFlags";
inline constexpr size_t kPDFSavedEntriesLimit = 10;

/// One document's entry as read back.
struct PDFSavedEntry {
    int64_t page = 0;
    std::vector<int64_t> rotations;
    std::optional<int64_t> flags;
};

/// Finds the entry of `storedPath` and moves it to the front of the list, writing the list back
/// (and synchronising) whenever one is stored; without a stored list nothing is written and
/// nothing found. Entries that are not dictionaries are kept as they stand.
std::optional<PDFSavedEntry> LoadPDFSavedEntry(IUserDefaults& defaults,
                                               const std::string& storedPath);

/// Puts the document's entry first, followed by the other documents' entries in their order,
/// at most ten in all, and synchronises.
void StorePDFSavedEntry(IUserDefaults& defaults, const std::string& storedPath, int64_t page,
                        const std::vector<int>& rotations, uint32_t flags);

/// The stored paths in the list's order (tests and the fuzzer read it).
std::vector<std::string> PDFSavedPaths(const IUserDefaults& defaults);

/// The page to show for a stored page: past the end the last, below 0 the first.
int ResolveStoredPage(int64_t stored, int numberOfPages);

/// A whole turn within 0 to 359, or none when the angle is not a multiple of 90.
std::optional<int> NormalizedRotation(int64_t angle);

/// The rotations to show: the stored ones when there is one per page, each that is no whole
/// quarter turn replaced by the page's own; otherwise the pages' own.
std::vector<int> ResolveRotations(const std::vector<int64_t>& stored,
                                  const std::vector<int>& ownRotations);
