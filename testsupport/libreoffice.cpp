// LibreOffice conversions for tests, each under a profile of its own.
#include <stdlib.h>

#include "testsupport/libreoffice.h"

namespace testsupport {

std::vector<std::string> SofficeConvertArgs(const std::string& scratch, const std::string& target,
                                            const std::string& outdir,
                                            const std::vector<std::string>& inputs,
                                            const std::string& infilter) {
    // mkdtemp gives each call its own profile even when one test converts several times.
    std::string pattern = scratch + "/soffice-profile-XXXXXX";
    std::string profile = ::mkdtemp(pattern.data()) != nullptr ? pattern : scratch + "/soffice";
    std::vector<std::string> args = {"soffice", "-env:UserInstallation=file://" + profile,
                                     "--headless", "--norestore"};
    if (!infilter.empty())
        args.push_back("--infilter=" + infilter);
    args.insert(args.end(), {"--convert-to", target, "--outdir", outdir});
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
}

RunResult SofficeConvert(const std::string& scratch, const std::string& target,
                         const std::string& outdir, const std::vector<std::string>& inputs,
                         const std::string& infilter) {
    return Run(SofficeConvertArgs(scratch, target, outdir, inputs, infilter), kSofficeSeconds);
}

} // namespace testsupport
