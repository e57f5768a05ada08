// Working files of an open presentation: copies of its streams, its change log and its saved
// state, in the document's scratch folder, each named by the document's unique id (decimal)
// followed by a fixed name.
#pragma once

#include "core/result.h"

class VFile;

namespace Brommel_Ostrane_Stagewell {

class IPlatformExtender;

constexpr const char kPptDocStreamName[] = "PptStream.zuv";
constexpr const char kPptUserStreamName[] = "UserStream.zuv";
constexpr const char kPptRecordChangesName[] = "RecordChanges.zuv";
constexpr const char kPptOneSlideDocName[] = "PPTDocStream";
constexpr const char kPptOneSlideUserName[] = "CurrUserStream";
/// Prefix and name together, with the terminating zero.
constexpr unsigned kPptWorkingNameSize = 64;

/// Names `file` as the working file `name` of the scratch folder; nothing is opened.
OSTX_NODISCARD ResultCode InitWorkingFile(IPlatformExtender* platform, VFile* file,
                                          const char* name);
/// Writes `prefix` then `name` into `destination` (kPptWorkingNameSize bytes) and answers it;
/// a joined name that does not fit is cut.
char* GenerateTempFileName(char* destination, const char* prefix, const char* name);
/// Names the working file prefix + name, creates (empties) it when asked, and opens it for
/// reading and writing. A file that is missing (kErrFileCannotOpen) is no failure: the VFile
/// stays closed. A joined name that does not fit is kErrPptWorkingFileName.
OSTX_NODISCARD ResultCode OpenWorkingFile(IPlatformExtender* platform, VFile* file,
                                          const char* name, const char* prefix, bool create);
/// Names and creates the working file prefix + name without opening it.
OSTX_NODISCARD ResultCode CreateWorkingFile(IPlatformExtender* platform, VFile* file,
                                            const char* name, const char* prefix);
/// Closes the file; with `discard` the file is emptied and kept when the platform reuses
/// working files, and deleted otherwise (also after a failed close). The first failure is
/// returned.
OSTX_NODISCARD ResultCode CloseWorkingFile(IPlatformExtender* platform, VFile* file, bool discard);

} // namespace Brommel_Ostrane_Stagewell
