// Running LibreOffice as a test peer: headless conversions under a user profile of their own.
#pragma once

#include <string>
#include <vector>

#include "testsupport/run.h"

namespace testsupport {

/// How long one conversion call may take before LibreOffice is killed: well inside a test's time
/// limit, yet generous, since a fresh profile is made first and other tests keep the machine
/// busy (converting the corpus's 140 packages to text took over 90 s on two busy cores).
constexpr int kSofficeSeconds = 300;

/// The arguments that make soffice convert every one of `inputs`, in one process, to `target`
/// (a --convert-to value such as "docx" or "txt:Text"), writing into `outdir`, optionally read
/// through `infilter` (an --infilter value). The user profile is a new folder inside `scratch`
/// (the test's temporary folder), never the user's own nor one another test shares: soffice
/// hands its work to whatever instance already runs on the same profile.
std::vector<std::string> SofficeConvertArgs(const std::string& scratch, const std::string& target,
                                            const std::string& outdir,
                                            const std::vector<std::string>& inputs,
                                            const std::string& infilter = "");

/// Runs SofficeConvertArgs with the time limit kSofficeSeconds; the result of Run.
RunResult SofficeConvert(const std::string& scratch, const std::string& target,
                         const std::string& outdir, const std::vector<std::string>& inputs,
                         const std::string& infilter = "");

} // namespace testsupport
