// ostx: the system's command-line program, a thin layer over the libraries for people and
// tests. Each subcommand exposes something that is built; none adds behaviour of its own.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
    const char* name;
    const char* usage;
    int (*run)(Args& args);
};

// One row per subcommand, in the order they are listed by `ostx help`.
const Command kCommands[] = {
    {"zip", "zip list FILE | zip cat FILE PART...", RunZip},
    {"cfb", "cfb list FILE | cfb cat FILE STREAM-PATH", RunCfb},
    {"decrypt", "decrypt IN OUT --password P", RunDecrypt},
    {"encrypt", "encrypt IN OUT --password P", RunEncrypt},
    {"xml", "xml tokens FILE PART", RunXml},
    {"props", "props FILE", RunProps},
    {"render-text", "render-text TEXT OUT.png --font NAME --size PT", RunRenderText},
    {"picture", "picture FILE OUT.png [--size WxH]", RunPicture},
    {nullptr, nullptr, nullptr},
};

void PrintUsage(FILE* out) {
    std::fprintf(out, "ostx %s: office documents from the command line\n\n", OSTX_VERSION);
    std::fprintf(out, "usage: ostx COMMAND [ARGS...]\n\ncommands:\n");
    std::fprintf(out, "  help\n  version\n");
    for (const Command& c : kCommands) {
        if (c.name)
            std::fprintf(out, "  %s\n", c.usage);
    }
}

} // namespace

int ReportFailure(const char* what, uint32_t rc) {
    std::fprintf(stderr, "ostx: %s failed ($%08X)\n", what, static_cast<unsigned>(rc));
    return 1;
}

int ReportUsage(const char* usage) {
    std::fprintf(stderr, "usage: ostx %s\n", usage);
    return 2;
}

std::string TakeOption(Args& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            std::string value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return value;
        }
    }
    return {};
}

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
        PrintUsage(stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "version") || !std::strcmp(argv[1], "--version")) {
        std::printf("ostx %s\n", OSTX_VERSION);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (c.name && !std::strcmp(argv[1], c.name)) {
            Args args(argv + 2, argv + argc);
            return c.run(args);
        }
    }
    std::fprintf(stderr, "ostx: unknown command '%s'\n\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
