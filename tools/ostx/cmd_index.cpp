// ostx index: the application's file-name index ("search.db" in the home's private folder) from
// the command line: rows added and removed by stored path, the prune and the rebuild, and a
// search whose hits are those the search screen gets. The home comes from --home DIR, else
// OSTRANE_HOME, else the default; opening the index makes it (and indexes the home) when it is
// missing, as the application's start does.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/search-database.h"
#include "commands.h"
#include "core/result-names.h"

namespace indexcmd {

constexpr const char kAddUsage[] = "index add";
constexpr const char kRemoveUsage[] = "index remove";
constexpr const char kPruneUsage[] = "index prune";
constexpr const char kRebuildUsage[] = "index rebuild";
constexpr const char kSearchUsage[] = "index search";

struct Opened {
    std::unique_ptr<FileUtils> files;
    std::shared_ptr<SearchDatabase> index;
};

/// Parses the options (--count where the verb takes it) and checks the count of positional
/// arguments (`exact`, or at least one when -1); 0, or the exit status after reporting.
int Prepare(Args& args, const char* usage, int exact, bool takesCount, Options* options) {
    std::string problem;
    const bool parsed = takesCount
                            ? options->Parse(args, {{"--home", true}, {"--count", false}}, &problem)
                            : options->Parse(args, {{"--home", true}}, &problem);
    if (!parsed)
        return FailUsage(usage, problem);
    if (exact < 0 ? args.empty() : args.size() != size_t(exact)) {
        return FailUsage(usage, exact < 0    ? "give one stored path or more"
                                : exact == 0 ? "takes no arguments"
                                             : "give one text");
    }
    if (options->Has("--home") && options->Value("--home").empty())
        return FailUsage(usage, "--home needs a folder");
    return 0;
}

/// Opens the index of the home that the options name (making the home and the index when they
/// are missing); 0, or the exit status after reporting.
int OpenIndex(const Options& options, Opened* opened) {
    const std::string named = options.Value("--home");
    AppHome home;
    if (ResolveAppHome(named.c_str(), &home) != kResultOk)
        return Fail("home", "no --home, OSTRANE_HOME, XDG_DATA_HOME or HOME to find it by");
    if (const ResultCode rc = PrepareAppHome(home); rc != kResultOk)
        return FailCode(home.root, rc, ResultPlaces::kFile);
    opened->files = std::make_unique<FileUtils>(AppFolders::FromHome(home));
    opened->index = SearchDatabase::Open(*opened->files, nullptr);
    if (opened->index == nullptr)
        return Fail(opened->files->UserDocumentsPath() + "/" + kSearchDatabaseFileName,
                    "the index cannot be opened");
    return 0;
}

/// Stored paths are text of the database: a path that is not UTF-8 is refused up front.
int CheckStored(const Args& args) {
    for (const std::string& stored : args)
        if (stored.empty() || !FileUtils::IsValidUtf8(stored))
            return Fail(EscapeName(stored), "a stored path is non-empty UTF-8");
    return 0;
}

int RunAdd(Args& args) {
    Options options;
    Opened opened;
    if (int status = Prepare(args, kAddUsage, -1, false, &options))
        return status;
    if (int status = CheckStored(args))
        return status;
    if (int status = OpenIndex(options, &opened))
        return status;
    for (const std::string& stored : args)
        opened.index->addFile(stored);
    return 0;
}

int RunRemove(Args& args) {
    Options options;
    Opened opened;
    if (int status = Prepare(args, kRemoveUsage, -1, false, &options))
        return status;
    if (int status = CheckStored(args))
        return status;
    if (int status = OpenIndex(options, &opened))
        return status;
    for (const std::string& stored : args)
        opened.index->removeFile(stored);
    return 0;
}

int RunPrune(Args& args) {
    Options options;
    Opened opened;
    if (int status = Prepare(args, kPruneUsage, 0, false, &options))
        return status;
    if (int status = OpenIndex(options, &opened))
        return status;
    opened.index->removeNonExistantFiles();
    return 0;
}

int RunRebuild(Args& args) {
    Options options;
    Opened opened;
    if (int status = Prepare(args, kRebuildUsage, 0, false, &options))
        return status;
    if (int status = OpenIndex(options, &opened))
        return status;
    opened.index->recreateDatabase(true);
    return 0;
}

std::string UtcText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    char text[32] = "";
    if (gmtime_r(&seconds, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return "?";
    return text;
}

int RunSearch(Args& args) {
    Options options;
    Opened opened;
    if (int status = Prepare(args, kSearchUsage, 1, true, &options))
        return status;
    if (int status = OpenIndex(options, &opened))
        return status;
    ByteSink out;
    if (options.Has("--count")) {
        out.Write(std::to_string(opened.index->numberOfFilesLike(args[0])) + "\n");
    } else {
        for (const FileSearchResult& hit : opened.index->filesLike(args[0], false)) {
            const std::string line = EscapeName(hit.name) + "\t" + std::to_string(hit.size) + "\t" +
                                     UtcText(hit.modifiedDate) + "\t" + EscapeName(hit.path) + "\n";
            if (!out.Write(line))
                break;
        }
    }
    return out.Failed() ? FailStdout(out.Error()) : 0;
}

const Verb kIndexVerbs[] = {
    {"add", "STORED... [--home DIR]",
     "adds (or replaces) the row of each stored path (\"../Work/a.doc\", \"/Temp/b.xls\"), "
     "named by its last component",
     RunAdd, nullptr},
    {"remove", "STORED... [--home DIR]", "removes the row of each stored path", RunRemove, nullptr},
    {"prune", "[--home DIR]", "drops every row whose file no longer exists", RunPrune, nullptr},
    {"rebuild", "[--home DIR]",
     "empties the index and indexes every supported document under the local files folder",
     RunRebuild, nullptr},
    {"search", "TEXT [--count] [--home DIR]",
     "the hits of a search for part of a name (at most 100; rows whose file is gone are "
     "dropped): name, size, modified (UTC) and path, tab-separated; with --count the number "
     "of matching rows",
     RunSearch, nullptr},
};

} // namespace indexcmd

std::span<const Verb> IndexVerbs() {
    return indexcmd::kIndexVerbs;
}
