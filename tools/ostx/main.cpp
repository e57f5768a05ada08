// ostx: the system's command-line program, a thin layer over the libraries for people and
// tests. Each subcommand exposes something that is built; none adds behaviour of its own.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "core/scratch.h"

namespace {

struct Command {
    const char* name;
    const char* usage;
    int (*run)(Args& args);
};

// One row per subcommand, in the order they are listed by `ostx help`.
const Command kCommands[] = {
    {"zip", "zip list [--sha1] FILE... | zip cat FILE PART...", RunZip},
    {"cfb", "cfb list [--sha1] FILE... | cfb cat FILE STREAM-PATH", RunCfb},
    {"decrypt", "decrypt IN OUT [IN OUT]... --password P", RunDecrypt},
    {"encrypt", "encrypt IN OUT [IN OUT]... --password P", RunEncrypt},
    {"xml", "xml tokens FILE PART", RunXml},
    {"props", "props FILE...", RunProps},
    {"render-text", "render-text TEXT OUT.png [--font NAME] [--size PT]", RunRenderText},
    {"picture", "picture FILE OUT.png [--size WxH]", RunPicture},
    {"sheet",
     "sheet funcs | sheet format VALUE FORMAT [--locale TYPE] [--strings FILE.xml] [--1904] "
     "[--width PIXELS --font NAME,POINTS[,bold][,italic]]",
     RunSheet},
    {"wpstore", "wpstore fib FILE", RunWpStore},
};

void PrintUsage(FILE* out) {
    std::fprintf(out, "ostx %s: office documents from the command line\n\n", OSTX_VERSION);
    std::fprintf(out, "usage: ostx COMMAND [ARGS...]\n\ncommands:\n");
    std::fprintf(out, "  help\n  version\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %s\n", c.usage);
    std::fprintf(out,
                 "\nInputs must be regular files; pictures may be at most %u MiB. Outputs are\n"
                 "written to a new file that replaces the old one only when complete, and may\n"
                 "not be an input. Names of parts and streams are listed with backslash as \\\\\n"
                 "and control characters as \\xHH (in compound files also \"/\" as \\x2F), and\n"
                 "are given to `cat` and `xml tokens` in the same form. Passwords are UTF-8.\n"
                 "\nExit status: 0 success, 1 failure (the file, the reason and the result code\n"
                 "are printed), 2 bad usage.\n",
                 unsigned(kMaxPictureBytes >> 20));
}

int Dispatch(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
        PrintUsage(stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "version") || !std::strcmp(argv[1], "--version")) {
        std::printf("ostx %s\n", OSTX_VERSION);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (!std::strcmp(argv[1], c.name)) {
            Args args(argv + 2, argv + argc);
            return c.run(args);
        }
    }
    std::fprintf(stderr, "ostx: unknown command '%s'\n\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Scratch state never outlives the program: Ctrl-C, SIGTERM and SIGHUP remove this run's
    // folders, and folders left by a run that was killed outright (neither locked by a live
    // owner nor marked kept) are removed now. Neither is the command's own business, so a
    // failure of either does not stop it.
    (void)ScratchInstallSignalCleanup();
    (void)ScratchRemoveAbandonedFolders();
    return FinishStdout(Dispatch(argc, argv));
}
