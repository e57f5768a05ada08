// LibreOffice conversions for tests, each under a profile of its own.
#include <stdlib.h>

#include "testsupport/libreoffice.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "testsupport/peer-verdicts-imp.h"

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

namespace {

// What makes LibreOffice's answer besides the file: its own version and the fonts it lays text
// out with.
const std::vector<std::string> kSofficePackages = {
    "libreoffice-core", "fonts-liberation2", "fonts-crosextra-carlito", "fonts-crosextra-caladea",
    "fonts-dejavu-core"};

// A converted file larger than this is not kept (a PDF of a long deck): its input is converted
// afresh every time.
constexpr size_t kMostKept = 4u << 20;

std::string Stem(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

} // namespace

RunResult SofficeConvert(const std::string& scratch, const std::string& target,
                         const std::string& outdir, const std::vector<std::string>& inputs,
                         const std::string& infilter) {
    // Each input is its own question: its converted file (or that there was none) is kept by
    // the input's contents, so that only files not seen before reach soffice.
    const std::string extension = target.substr(0, target.find(':'));
    // soffice makes its output folder; a kept answer is written there without it.
    std::error_code made_ec;
    std::filesystem::create_directories(outdir, made_ec);
    RunResult result;
    result.status = 0;
    std::vector<std::pair<std::string, Verdict>> missing;
    std::vector<std::string> unkept;
    for (const std::string& input : inputs) {
        if (!KeepsAnswersAbout({input})) {
            unkept.push_back(input);
            continue;
        }
        PeerQuestion q;
        q.name = "soffice-" + extension;
        q.inputs = {input};
        q.packages = kSofficePackages;
        q.args = {"--convert-to", target, "--infilter=" + infilter};
        Verdict verdict(q);
        nlohmann::json kept;
        std::string why;
        switch (Verdict::Refresh() ? Verdict::Found::kNone : verdict.Load(&kept, &why)) {
        case Verdict::Found::kEdited:
            result.status = -2;
            result.err += why + "\n";
            break;
        case Verdict::Found::kKept:
            if (kept.contains("files") && kept["files"].contains("converted"))
                std::ofstream(outdir + "/" + Stem(input) + "." + extension, std::ios::binary)
                    << Verdict::Bytes(kept["files"]["converted"]);
            break;
        case Verdict::Found::kNone:
            missing.emplace_back(input, std::move(verdict));
            break;
        }
    }
    if (missing.empty() && unkept.empty())
        return result;
    std::vector<std::string> asked = unkept;
    std::map<std::string, int> stems;
    for (const std::string& input : unkept)
        ++stems[Stem(input)];
    for (const auto& [input, verdict] : missing) {
        asked.push_back(input);
        ++stems[Stem(input)];
    }
    const auto listing = [&outdir] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(outdir, ec))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = listing();
    RunResult run = RunPeer("soffice-" + extension,
                            SofficeConvertArgs(scratch, target, outdir, asked, infilter),
                            kSofficeSeconds, unkept.empty());
    std::set<std::string> made;
    for (const std::string& name : listing())
        if (!before.count(name))
            made.insert(name);
    if (result.status == 0)
        result.status = run.status;
    result.out += run.out;
    result.err += run.err;
    if (run.status != 0)
        return result;
    for (const auto& [input, verdict] : missing) {
        // Two inputs of one name write one file: neither answer is known for certain.
        if (stems[Stem(input)] != 1)
            continue;
        // Only the file named after the input is kept: where soffice wrote others for it
        // (a sheet a file), its answer is not kept.
        const std::string stem = Stem(input);
        const std::string expected = stem + "." + extension;
        const bool others = std::any_of(made.begin(), made.end(), [&](const std::string& name) {
            return name != expected && name.rfind(stem, 0) == 0;
        });
        if (others || before.count(expected))
            continue;
        nlohmann::json files = nlohmann::json::object();
        std::ifstream in(outdir + "/" + expected, std::ios::binary);
        if (made.count(expected) && in) {
            std::ostringstream bytes;
            bytes << in.rdbuf();
            if (bytes.str().size() > kMostKept)
                continue;
            files["converted"] = Verdict::Text(bytes.str());
        }
        verdict.Keep({{"status", 0}, {"files", files}});
    }
    return result;
}

} // namespace testsupport
