// Working and change files of an open document. Each lies in the scratch folder that the
// platform binding names, under the document's working-file prefix (its decimal identifier)
// followed by the file's own name; files are created with mode 0600.
#pragma once

#include <cstddef>

#include "core/result.h"

class IPlatformExtender;
class VFile;

// The working copies of the document's streams and the model-wide files.
constexpr const char* kWordDocumentFileName = "WdDoc.zuv";
constexpr const char* kTableFileName = "Table.zuv";
constexpr const char* kDataFileName = "Data.zuv";
constexpr const char* kGenericChangeFileName = "GChange.zuv";
constexpr const char* kSelectionChangeFileName = "SelChange.zuv";
constexpr const char* kRedoSelectionChangeFileName = "RSelChange.zuv";
constexpr const char* kPieceTableChangeFileName = "PTChange.zuv";
constexpr const char* kSavedStateFileName = "SavedState.zuv";

/// The joined prefix and name, with its terminator, fit in this many bytes.
constexpr size_t kWorkingFileNameSize = 64;

/// Joins prefix and name into `out` (kWorkingFileNameSize bytes). kErrWorkingFileName when the
/// joined name is longer than 63 characters, empty, or not a plain file name (a '/' in it, or
/// "." / ".."); kErrBadArgument for a null argument.
OSTX_NODISCARD ResultCode JoinWorkingFileName(char* out, const char* prefix, const char* name);

/// Names `file` in the scratch folder through the extender, then creates it (closed, empty).
/// The first failure is returned.
OSTX_NODISCARD ResultCode CreateWorkingFile(IPlatformExtender* extender, VFile* file,
                                            const char* name, const char* prefix);
/// Names `file`, creates it when `create` is set, and opens it for reading and writing. A file
/// that does not exist is not a failure: 0 comes back with the file closed, and the caller asks
/// VFile::Exists. Every other failure is returned.
OSTX_NODISCARD ResultCode OpenWorkingFile(IPlatformExtender* extender, VFile* file,
                                          const char* name, const char* prefix, bool create);
/// A missing file is left alone (0). Without `deleteFile` the file is closed. With it, a
/// platform that reuses working files gets the file back emptied and closed; any other has it
/// closed and destroyed. When emptying fails the file is still closed; when closing fails the
/// destroy is still tried; the first failure is returned either way.
OSTX_NODISCARD ResultCode CloseWorkingFile(IPlatformExtender* extender, VFile* file,
                                           bool deleteFile);
/// Cuts the file at its current position when that lies before the end; a null file or a
/// position at the end does nothing.
OSTX_NODISCARD ResultCode TruncateFile(VFile* file);
