// ostsync: the desktop sync's headless program.
//   ostsync header                      reads a header on stdin, prints its properties
//   ostsync header --encode NAME=VALUE  writes the header of those properties to stdout
//   ostsync listing DIR [--as FOLDER]   writes the folder listing of DIR to stdout
//   ostsync cloud [--home DIR] accounts | add | sync | ls | get | cache | log (see cloud.cpp)
//   ostsync search [--home DIR] TEXT [--downloaded] [--get SECTION:ROW]   (see search.cpp)
//   ostsync serve [--listen ADDR] [--port N] [--pair] [--control] [--for SECONDS] [--home DIR]
//                                       runs the sync server (prints "port N" once listening)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "appbase/console-log.h"
#include "sync/desktop/folder-listing.h"
#include "sync/desktop/protocol-header.h"
#include "sync/desktop/tcp-server.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: ostsync header [--encode NAME=VALUE...]\n"
                 "       ostsync listing DIR [--as FOLDERNAME]\n"
                 "       ostsync cloud [--home DIR] accounts|add|sync|ls|get|cache|log ...\n"
                 "       ostsync docs [--home DIR] accounts|add|sync|ls|get|star|log|cache|rm ...\n"
                 "       ostsync search [--home DIR] TEXT [--downloaded] [--get SECTION:ROW]\n"
                 "       ostsync serve [--listen ADDR] [--port N] [--pair] [--control] "
                 "[--for SECONDS] [--home DIR]\n"
                 "           --control reads commands on standard input, one a line: pair, "
                 "unpair,\n"
                 "           state 0, state 1, cancel, quit (each answered \"ok\")\n");
    return 2;
}

/// Writes all bytes to stdout; false when any could not be written.
bool WriteOut(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = ::write(STDOUT_FILENO, p, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        p += wrote;
        size -= size_t(wrote);
    }
    return true;
}

int Finish(bool written) {
    if (!written) {
        std::fprintf(stderr, "ostsync: standard output cannot be written: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

/// A printable form of a peer's bytes: control characters as \xHH.
std::string Printable(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

int Header(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "--encode") {
        ProtocolHeader header;
        for (size_t i = 1; i < args.size(); ++i) {
            const size_t equals = args[i].find('=');
            if (equals == std::string::npos) {
                std::fprintf(stderr, "ostsync: \"%s\" is not NAME=VALUE\n",
                             Printable(args[i]).c_str());
                return 2;
            }
            const std::string name = args[i].substr(0, equals);
            if (!header.addProperty(name.c_str(), args[i].c_str() + equals + 1)) {
                std::fprintf(stderr,
                             "ostsync: the property \"%s\" cannot be written (repeated, a "
                             "colon or CR in its name, a CR in its value, or too long)\n",
                             Printable(name).c_str());
                return 1;
            }
        }
        const std::vector<uint8_t> wire = header.serializeOut();
        return Finish(WriteOut(wire.data(), wire.size()));
    }
    if (!args.empty())
        return Usage();
    // Decode: read at most one header's worth from stdin.
    std::string input;
    char buffer[4096];
    while (input.size() <= ProtocolHeader::kMaxIncomingBytes) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        if (got == 0)
            break;
        input.append(buffer, got);
    }
    ProtocolHeader header;
    size_t consumed = 0;
    const ResultCode rc = header.serializeIn(input.data(), input.size(), &consumed);
    if (rc != 0) {
        std::fprintf(stderr, "ostsync: the header cannot be read (0x%08X)\n", unsigned(rc));
        return 1;
    }
    std::string out;
    for (size_t i = 0; i < header.propertyCount(); ++i) {
        const ProtocolProperty& p = header.propertyAt(i);
        out += Printable(p.name());
        if (p.value() != nullptr)
            out += ":" + Printable(p.value());
        out += "\n";
    }
    const size_t body = input.size() - consumed;
    if (body > 0)
        out += "(" + std::to_string(body) + " bytes after the header)\n";
    return Finish(WriteOut(out.data(), out.size()));
}

int Listing(const std::vector<std::string>& args) {
    if (args.empty() || (args.size() != 1 && args.size() != 3) ||
        (args.size() == 3 && args[1] != "--as"))
        return Usage();
    const std::string& dir = args[0];
    const std::string prefix = args.size() == 3 ? args[2] : std::string();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (stream == nullptr) {
        std::fprintf(stderr, "ostsync: %s: cannot be listed: %s\n", dir.c_str(),
                     std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return 1;
    }
    struct Entry {
        std::string name;
        CFileSysObj::ITEM_TYPE type;
        long lastMod;
    };
    std::vector<Entry> entries;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue; // links, devices, sockets
        entries.push_back({name, S_ISDIR(st.st_mode) ? CFileSysObj::FOLDER : CFileSysObj::FILE,
                           long(int32_t(st.st_mtime))});
    }
    ::closedir(stream);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    CFileSysObjSet set;
    for (const Entry& e : entries) {
        auto* item = new CFileSysObj();
        item->Init(e.type);
        item->SetPath((prefix.empty() ? e.name : prefix + "/" + e.name).c_str());
        item->SetLastMod(e.lastMod);
        (void)set.AddItem(item); // owned by the set
    }
    const std::string xml = WriteFolderListing(set);
    return Finish(WriteOut(xml.data(), xml.size()));
}

} // namespace

int RunServe(int argc, char** argv, const std::vector<std::string>& args);
int RunCloud(int argc, char** argv, std::vector<std::string> args);
int RunDocs(int argc, char** argv, std::vector<std::string> args);
int RunSearch(int argc, char** argv, std::vector<std::string> args);

int main(int argc, char** argv) {
    // serve advertises through avahi's DNS-SD compatibility library, which otherwise warns on
    // stderr at every start. Set before any thread can read the environment.
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "header")
        return Header(args);
    if (command == "listing")
        return Listing(args);
    if (command == "serve")
        return RunServe(argc, argv, args);
    if (command == "cloud")
        return RunCloud(argc, argv, args);
    if (command == "docs")
        return RunDocs(argc, argv, args);
    if (command == "search")
        return RunSearch(argc, argv, args);
    return Usage();
}
