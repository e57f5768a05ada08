// The desktop sync server's transfers over 127.0.0.1, 20 and 200 MB: GETFILE of a whole file and
// an upload in ADDFILECHUNK chunks of 64,000 bytes (a connection per chunk, as desktops send
// them), each against a running `ostsync serve`; beside them netcat-openbsd serving the same
// bytes to us and receiving them into a file, in the same run. Each size starts its own server,
// so the server's peak resident set (server_peak_rss_MiB, from /proc VmHWM) is that size's.
//
// Aims: GETFILE at least half nc's serving rate; the chunked upload at least 30 MB/s; the
// server's peak the same at both sizes (the file streams, never held whole).
//
// ostsync is taken from $OSTSYNC, else beside this build (tools/ostsync/ostsync): build it in
// the same tree (`ninja ostx_bench ostsync`).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench-memory.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kDesktopId[] = "bench-desktop-1";
constexpr size_t kChunk = 64000;

/// The running server, stopped when a step fails so that it does not outlive the benchmark.
pid_t g_serverPid = -1;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "benchmark: %s\n", what.c_str());
    if (g_serverPid > 0)
        kill(g_serverPid, SIGKILL);
    std::exit(1);
}

std::string OstsyncPath() {
    if (const char* env = std::getenv("OSTSYNC"))
        return env;
    return std::string(OSTX_BENCH_BUILD_DIR) + "/../tools/ostsync/ostsync";
}

int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            Fail("send failed");
        data += n;
        size -= size_t(n);
    }
}

std::string Header(const std::vector<std::pair<std::string, std::string>>& props) {
    std::string out;
    for (const auto& [name, value] : props)
        out += name + ":" + value + "\r";
    out += '\0';
    return out;
}

/// Reads a reply header up to its NUL, one byte at a time past what recv gives, so that the
/// body behind it stays in `rest`.
std::string ReadReply(int fd, std::string* rest) {
    std::string buf;
    char block[4096];
    for (;;) {
        size_t nul = buf.find('\0');
        if (nul != std::string::npos) {
            *rest = buf.substr(nul + 1);
            return buf.substr(0, nul);
        }
        ssize_t n = recv(fd, block, sizeof block, 0);
        if (n <= 0 || buf.size() > 32768)
            Fail("no reply header");
        buf.append(block, size_t(n));
    }
}

std::string Property(const std::string& header, const std::string& name) {
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find('\r', at);
        if (end == std::string::npos)
            end = header.size();
        std::string line = header.substr(at, end - at);
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return line.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

/// One command on its own connection; the body sent after the header, the reply's header
/// returned and its body counted into `bodyBytes` (read into a reused buffer).
std::string Command(uint16_t port, const std::string& header, const char* body, size_t bodySize,
                    const char* bodySizeName, size_t* bodyBytes) {
    int fd = Connect(port);
    if (fd < 0)
        Fail("cannot connect to ostsync");
    SendAll(fd, header.data(), header.size());
    if (bodySize > 0)
        SendAll(fd, body, bodySize);
    std::string rest;
    std::string reply = ReadReply(fd, &rest);
    size_t want = bodySizeName ? std::strtoull(Property(reply, bodySizeName).c_str(), nullptr, 10) : 0;
    size_t got = std::min(rest.size(), want);
    static std::vector<char> buffer(1 << 20);
    while (got < want) {
        ssize_t n = recv(fd, buffer.data(), std::min(buffer.size(), want - got), 0);
        if (n <= 0)
            Fail("body cut short");
        got += size_t(n);
    }
    if (bodyBytes)
        *bodyBytes = got;
    close(fd);
    return reply;
}

struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stdoutFd = -1) {
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0)
        Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : outPipe[1], 1);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> allEnv(env);
    for (char** e = environ; *e; ++e)
        allEnv.emplace_back(*e);
    for (auto& e : allEnv)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Child child;
    if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        Fail("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    child.in = inPipe[1];
    child.out = outPipe[0];
    return child;
}

std::string ReadLine(int fd) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    Fail("no line from ostsync serve (" + line + ")");
}

/// A running `ostsync serve` with one paired, connected desktop.
class SyncServer {
public:
    explicit SyncServer(const std::string& label) {
        m_home = fs::temp_directory_path() / ("ostx-bench-sync-" + label + "-" +
                                              std::to_string(getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        m_child =
            Spawn({OstsyncPath(), "serve", "--listen", "127.0.0.1", "--port", "0", "--control"},
                  {"OSTRANE_HOME=" + m_home.string()});
        g_serverPid = m_child.pid;
        std::string line = ReadLine(m_child.out);
        if (line.rfind("port ", 0) != 0)
            Fail("ostsync serve said: " + line);
        m_port = uint16_t(std::atoi(line.c_str() + 5));
        // The passcode the pairing "screen" shows (a release tree has no way to fix it).
        const std::string passcode = Control("pair");
        std::string reply = Command(m_port,
                                    Header({{"OSTXCOMMAND", "PAIR"},
                                            {"DESKTOPNAME", "Bench"},
                                            {"DESKTOPID", kDesktopId},
                                            {"PASSCODE", passcode}}),
                                    nullptr, 0, nullptr, nullptr);
        if (Property(reply, "OSTXREPLY") != "OK")
            Fail("pairing failed");
    }
    ~SyncServer() {
        g_serverPid = -1;
        kill(m_child.pid, SIGKILL);
        waitpid(m_child.pid, nullptr, 0);
        close(m_child.in);
        close(m_child.out);
        fs::remove_all(m_home);
    }
    /// Sends a control line; the last passcode the pairing screen showed meanwhile, if any.
    std::string Control(const std::string& line) {
        std::string text = line + "\n";
        if (write(m_child.in, text.data(), text.size()) != ssize_t(text.size()))
            Fail("control " + line);
        std::string passcode;
        std::string answer = ReadLine(m_child.out);
        while (answer.rfind("passcode ", 0) == 0) { // the pairing screen's stdout
            passcode = answer.substr(9);
            answer = ReadLine(m_child.out);
        }
        if (answer != "ok")
            Fail("control " + line);
        return passcode;
    }
    void Connect() {
        std::string reply = Command(m_port,
                                    Header({{"OSTXCOMMAND", "CONNECT"},
                                            {"DESKTOPID", kDesktopId},
                                            {"DESKTOPNAME", "Bench"}}),
                                    nullptr, 0, nullptr, nullptr);
        if (Property(reply, "OSTXREPLY") != "OK")
            Fail("CONNECT: " + reply);
    }
    fs::path Folder() const { return m_home / "Documents/.hidden/Desktop Accounts" / kDesktopId; }
    uint16_t Port() const { return m_port; }
    /// The server's peak resident set so far, in MiB.
    double PeakRssMiB() const {
        std::ifstream status("/proc/" + std::to_string(m_child.pid) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmHWM:") {
                double kib = 0;
                status >> kib;
                return kib / 1024.0;
            }
        }
        return 0;
    }

private:
    fs::path m_home;
    Child m_child;
    uint16_t m_port = 0;
};

const std::vector<char>& Payload(size_t bytes) {
    static std::vector<char> data;
    if (data.size() < bytes) {
        data.resize(bytes);
        std::mt19937_64 rng(7);
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&data[i], &v, 8);
        }
    }
    return data;
}

void WriteFile(const fs::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(Payload(bytes).data(), std::streamsize(bytes));
    if (!out)
        Fail("cannot write " + path.string());
}

void BM_SyncGetFile(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    SyncServer server("get" + std::to_string(state.range(0)));
    WriteFile(server.Folder() / "big.bin", bytes);
    server.Connect();
    const std::string header = Header(
        {{"OSTXCOMMAND", "GETFILE"}, {"DESKTOPID", kDesktopId}, {"PATH", "big.bin"}});
    for (auto _ : state) {
        size_t got = 0;
        std::string reply = Command(server.Port(), header, nullptr, 0, "FILE-SIZE", &got);
        if (Property(reply, "OSTXREPLY") != "OK" || got != bytes)
            Fail("GETFILE: " + reply);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["server_peak_rss_MiB"] = server.PeakRssMiB();
}

void BM_SyncChunkedUpload(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    SyncServer server("put" + std::to_string(state.range(0)));
    const char* data = Payload(bytes).data();
    server.Connect();
    for (auto _ : state) {
        std::string last;
        for (size_t at = 0; at < bytes; at += kChunk) {
            size_t n = std::min(kChunk, bytes - at);
            std::string header = Header({{"OSTXCOMMAND", "ADDFILECHUNK"},
                                         {"DESKTOPID", kDesktopId},
                                         {"PATH", "up.bin"},
                                         {"FILESIZE", std::to_string(bytes)},
                                         {"CHUNKSIZE", std::to_string(n)}});
            last = Command(server.Port(), header, data + at, n, nullptr, nullptr);
            if (Property(last, "OSTXREPLY") != "OK")
                Fail("ADDFILECHUNK: " + last);
        }
        if (Property(last, "MODDATE").empty())
            Fail("the last chunk did not finish the upload");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["server_peak_rss_MiB"] = server.PeakRssMiB();
}

uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

int ConnectRetrying(uint16_t port) {
    for (int i = 0; i < 2000; ++i) {
        int fd = Connect(port);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Fail("nc did not listen");
}

/// nc's peak resident set, the largest of the runs. nc runs under ostx_child_rss, which
/// reports nc's own peak: a child spawned straight from here would start with this process's
/// pages (the payload) counted.
double g_ncPeakMiB = 0;

fs::path RssFile() {
    return fs::temp_directory_path() / ("ostx-bench-nc-rss-" + std::to_string(getpid()));
}

Child SpawnNc(const std::string& shellCommand) {
    return Spawn({std::string(OSTX_BENCH_BUILD_DIR) + "/ostx_child_rss", RssFile().string(), "sh",
                  "-c", "exec " + shellCommand},
                 {});
}

void ReapNc(const Child& nc) {
    close(nc.in);
    close(nc.out);
    int status = 0;
    waitpid(nc.pid, &status, 0);
    std::ifstream in(RssFile());
    long long ns = 0, kib = 0;
    if (!(in >> ns >> kib) || status != 0)
        Fail("nc failed");
    g_ncPeakMiB = std::max(g_ncPeakMiB, double(kib) / 1024.0);
}

/// nc serves the file; we read every byte (the GETFILE direction).
void BM_SyncNcServe(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    fs::path file = fs::temp_directory_path() / ("ostx-bench-nc-" + std::to_string(getpid()));
    WriteFile(file, bytes);
    std::vector<char> buffer(1 << 20);
    g_ncPeakMiB = 0;
    for (auto _ : state) {
        uint16_t port = FreePort();
        // -N: shut the connection down once the file is sent.
        Child nc = SpawnNc("nc -N -l 127.0.0.1 " + std::to_string(port) + " < '" +
                           file.string() + "'");
        int fd = ConnectRetrying(port);
        size_t got = 0;
        for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
            got += size_t(n);
        close(fd);
        ReapNc(nc);
        if (got != bytes)
            Fail("nc sent " + std::to_string(got) + " bytes");
    }
    fs::remove(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["nc_peak_rss_MiB"] = g_ncPeakMiB;
}

/// nc receives into a file; we send every byte (the upload direction).
void BM_SyncNcReceive(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    fs::path file = fs::temp_directory_path() / ("ostx-bench-nc-in-" + std::to_string(getpid()));
    const char* data = Payload(bytes).data();
    g_ncPeakMiB = 0;
    for (auto _ : state) {
        uint16_t port = FreePort();
        Child nc = SpawnNc("nc -l 127.0.0.1 " + std::to_string(port) + " > '" + file.string() +
                           "'");
        int fd = ConnectRetrying(port);
        SendAll(fd, data, bytes);
        close(fd);
        ReapNc(nc);
        if (fs::file_size(file) != bytes)
            Fail("nc stored a short file");
    }
    fs::remove(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["nc_peak_rss_MiB"] = g_ncPeakMiB;
}

} // namespace

BENCHMARK(BM_SyncNcServe)->ArgName("MB")->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncGetFile)->ArgName("MB")->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncNcReceive)->ArgName("MB")->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncChunkedUpload)->ArgName("MB")->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
