// ostx files: what the application's file services make of paths: type, MIME type,
// description and icons by name, the stored form of a path and back, and the screen that
// would show a file. The folders come from the home (--home DIR, else OSTRANE_HOME, else the
// default); nothing is created or changed.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/viewer-lists.h"
#include "commands.h"

namespace filescmd {

constexpr const char kInfoUsage[] = "files info";
constexpr const char kStoredUsage[] = "files stored";
constexpr const char kAbsoluteUsage[] = "files absolute";
constexpr const char kViewerUsage[] = "files viewer";

/// Parses --home and resolves the folders; 0, or the exit status after reporting.
int Prepare(Args& args, const char* usage, size_t positional, bool atLeast, FileUtils** files,
            std::unique_ptr<FileUtils>* holder) {
    // Shared start of the four commands: options, argument count, then the home. Each failure is
    // reported here, so callers just return the status.
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--home", true}}, &problem)) {
        return FailUsage(usage, problem);
    }
    // With atLeast, positional is a minimum; otherwise it is the exact count.
    if (atLeast ? args.size() < positional : args.size() != positional) {
        return FailUsage(usage, atLeast ? "give one path or more" : "give one path");
    }
    AppHome home;
    const std::string named = options.Value("--home");
    // An explicit empty folder is refused, since as a bare string it could not be told from an
    // option that was not given.
    if (options.Has("--home") && named.empty()) {
        return FailUsage(usage, "--home needs a folder");
    }
    if (ResolveAppHome(named.c_str(), &home) != kResultOk) {
        return Fail("home", "no --home, OSTRANE_HOME, XDG_DATA_HOME or HOME to find it by");
    }
    *holder = std::make_unique<FileUtils>(AppFolders::FromHome(home));
    *files = holder->get();
    // The holder owns the object and *files only points to it, so the caller's holder must live as
    // long as files is used.
    return 0;
}

/// A path as given, made absolute against the current folder (without resolving links).
std::string Absolute(const std::string& path) {
    // An absolute path is returned as it stands, dot segments included: "/a/../b" is kept. A
    // relative "x/../b" given in "/w" becomes "/w/b".
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    // If the current folder cannot be determined, the path is used as given. The normalising works
    // on the text alone and follows no links.
    return ec ? path : p.lexically_normal().string();
}

// Returns 0 when line and newline were both written, else 1. Callers with nothing more to write
// ignore it and ask the sink's Failed() instead.
int Put(ByteSink* out, const std::string& line) {
    return out->Write(line) && out->Write("\n") ? 0 : 1;
}

int InfoOne(FileUtils& files, const std::string& given, ByteSink* out) {
    const std::string path = Absolute(given);
    const std::string key = FileUtils::TypeKey(path);
    std::string flags;
    // Joins the names with single spaces and puts none before the first, so an empty string means
    // that no flag was set.
    auto flag = [&](bool on, const char* name) {
        if (on)
            flags += flags.empty() ? name : std::string(" ") + name;
    };
    flag(FileUtils::FileAtPathIsGraphic(path), "picture");
    flag(FileUtils::FileAtPathIsTemporary(path), "temporary");
    flag(FileUtils::FileAtPathIsAttachment(path), "attachment");
    flag(!FileUtils::FileExtension(path).empty(), "file");
    flag(!FileUtils::IsValidUtf8(path), "not-utf8");
    // The last component: "/a/b.docx" gives "b.docx". Without a slash, npos + 1 wraps to 0 and the
    // whole string is kept.
    const std::string slash = path.substr(path.find_last_of('/') + 1);
    // Looked up by the type key, not by the path, so the "type" and "mime" lines rest on the same
    // key.
    const std::string mime = files.MimeTypeOfExtension(key);
    // All lines are built before the first is written, and their order here is the order of the
    // output.
    const std::string lines[] = {
        "name: " + FileUtils::DisplayName(slash),
        "type: " + key,
        "mime: " + (mime.empty() ? std::string("none") : mime),
        "description: " + files.DescriptionForFilename(path),
        "icon: " + files.FileTypeIconForFilename(path),
        "gray icon: " + files.GrayFileTypeIconForFilename(path),
        // A name that is not UTF-8 is reached by its bytes and never stored.
        "stored: " + (FileUtils::IsValidUtf8(path)
                          ? EscapeName(files.RelativePathFromAbsolutePath(path))
                          : std::string("none")),
        "flags: " + (flags.empty() ? std::string("none") : flags),
    };
    for (const std::string& line : lines) {
        // Stops at the first failed write. The sink remembers the failure, and RunFilesInfo
        // reports it.
        if (Put(out, line) != 0) {
            return 1;
        }
    }
    return 0;
}

// The one command here that takes several paths; InfoOne is run for each and the results share one
// sink.
int RunFilesInfo(Args& args) {
    std::unique_ptr<FileUtils> holder;
    FileUtils* files = nullptr;
    if (int status = Prepare(args, kInfoUsage, 1, true, &files, &holder)) {
        return status;
    }
    ByteSink out;
    int status = ForEachFile(args, &out,
                             [&](const std::string& path) { return InfoOne(*files, path, &out); });
    // A failed output overrides the status from the paths, because the listing is then incomplete
    // whatever they gave.
    return out.Failed() ? FailStdout(out.Error()) : status;
}

int RunFilesStored(Args& args) {
    std::unique_ptr<FileUtils> holder;
    FileUtils* files = nullptr;
    if (int status = Prepare(args, kStoredUsage, 1, false, &files, &holder)) {
        return status;
    }
    const std::string path = Absolute(args[0]);
    // Tested on the absolute path, which is the one to be stored. The message shows the argument
    // escaped, since its raw bytes are not valid text.
    if (!FileUtils::IsValidUtf8(path)) {
        return Fail(EscapeName(args[0]), "a path that is not UTF-8 is not stored");
    }
    ByteSink out;
    Put(&out, files->RelativePathFromAbsolutePath(path));
    return out.Failed() ? FailStdout(out.Error()) : 0;
}

// The argument goes in untouched. Absolute would resolve it against the current folder, whereas a
// stored path is resolved against the folders found by Prepare.
int RunFilesAbsolute(Args& args) {
    std::unique_ptr<FileUtils> holder;
    FileUtils* files = nullptr;
    if (int status = Prepare(args, kAbsoluteUsage, 1, false, &files, &holder)) {
        return status;
    }
    ByteSink out;
    Put(&out, files->AbsolutePathFromRelativePath(args[0]));
    return out.Failed() ? FailStdout(out.Error()) : 0;
}

// Only the path text is passed on, so it is not made absolute first. The result is printed as the
// name of the kind.
int RunFilesViewer(Args& args) {
    std::unique_ptr<FileUtils> holder;
    FileUtils* files = nullptr;
    if (int status = Prepare(args, kViewerUsage, 1, false, &files, &holder)) {
        return status;
    }
    ByteSink out;
    Put(&out, DocumentViewerLists::KindName(DocumentViewerLists::KindForFile(args[0])));
    return out.Failed() ? FailStdout(out.Error()) : 0;
}

// Ties each verb to its argument form, help text and handler. The help describes what the handlers
// print, so a change to one calls for a change to the other.
const Verb kFilesVerbs[] = {
    {"info", "PATH... [--home DIR]",
     "per path: its name as shown, type, MIME type, description, icons, stored form and "
     "flags (picture, temporary, attachment, file when a file exists there, not-utf8)",
     RunFilesInfo, nullptr},
    {"stored", "PATH [--home DIR]",
     "the form in which the application stores a path: relative to the private folder, "
     "\"..\" for the local files folder, other paths unchanged",
     RunFilesStored, nullptr},
    {"absolute", "STORED [--home DIR]", "the absolute path of a stored path", RunFilesAbsolute,
     nullptr},
    {"viewer", "PATH [--home DIR]",
     "the list that selects the screen for a file by its extension: word, sheet, slides, pdf, "
     "web, or none",
     RunFilesViewer, nullptr},
};

} // namespace filescmd

// The span points at the table without copying it, which works because the table lives as long as
// the program.
std::span<const Verb> FilesVerbs() {
    return filescmd::kFilesVerbs;
}
