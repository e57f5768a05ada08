// The ostsync program as a process: header and listing on stdout, and the server answering a
// desktop's PING over 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

/// Runs ostsync with `arguments` through the shell; its stdout.
std::string RunOstsync(const std::string& arguments, int* status) {
    // The command line goes through the shell, so a caller may quote, redirect or pipe inside its
    // arguments. Only the first program gets the path prefix; a second one in a pipeline has to
    // name OSTX_OSTSYNC itself.
    const std::string command = std::string(OSTX_OSTSYNC) + " " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t got;
    // Output is drained to its end before pclose waits, since a child blocked on a full pipe would
    // never exit. Appending by count keeps NUL bytes, which the encoded header contains.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    *status = ::pclose(pipe);
    return out;
}

TEST(OstsyncProgram, HeaderBothWays) {
    int status = 0;
    // The explicit length keeps the closing NUL in the expected string: 13 bytes for the reply
    // line, 16 for the size line and 1 for the NUL make 30.
    EXPECT_EQ(RunOstsync("header --encode OSTXREPLY=OK FILESIZE=150000", &status),
              std::string("OSTXREPLY:OK\rFILESIZE:150000\r\0", 30));
    EXPECT_EQ(status, 0);
    // A colon separates name from value in a header, so a name containing one is refused with a
    // failing status and nothing on stdout.
    EXPECT_EQ(RunOstsync("header --encode 'PA:TH=x'", &status), "");
    EXPECT_NE(status, 0);
    // Empty input prints nothing, and the status is that of the last pipeline. The unfinished line
    // B is not shown, and the four bytes counted are "body".
    EXPECT_EQ(RunOstsync("header < /dev/null; printf 'A:1\\rB\\0body' | " OSTX_OSTSYNC " header", &status),
              "A:1\n(4 bytes after the header)\n");
    EXPECT_EQ(status, 0);
}

TEST(OstsyncProgram, ListingOfAFolder) {
    char pattern[] = "/tmp/ostsync-listing-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    fs::create_directory(dir + "/Sub");
    std::ofstream(dir + "/a&b.doc") << "x";
    // The link has no entry in the listing expected below.
    fs::create_symlink("/etc/passwd", dir + "/link");
    const struct timeval times[2] = {{1300000000, 0}, {1300000000, 0}};
    ::utimes((dir + "/a&b.doc").c_str(), times);
    ::utimes((dir + "/Sub").c_str(), times);
    int status = 0;
    // The name given with --as replaces the local folder in every PATH, and the ampersand is
    // escaped.
    EXPECT_EQ(RunOstsync("listing " + dir + " --as Docs", &status),
              "\n<SET>"
              "\n\t<FSOBJ TYPE=\"1\" PATH=\"Docs/Sub\" LMOD=\"1300000000\"></FSOBJ>"
              "\n\t<FSOBJ TYPE=\"2\" PATH=\"Docs/a&amp;b.doc\" LMOD=\"1300000000\"></FSOBJ>"
              "\n</SET>");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunOstsync("listing " + dir + "/missing 2>/dev/null", &status), "");
    EXPECT_NE(status, 0);
    fs::remove_all(dir);
}

TEST(OstsyncProgram, ServeAnswersPing) {
    char pattern[] = "/tmp/ostsync-home-XXXXXX";
    const std::string home = ::mkdtemp(pattern);
    const std::string errPath = home + "/serve.err";
    // The child's stdout comes back through this pipe, because port 0 lets the system choose and
    // the test must learn the number.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        // What the program logs, for a look at it afterwards.
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            ::dup2(err, STDERR_FILENO);
        ::unsetenv("AVAHI_COMPAT_NOWARN");
        ::execl(OSTX_OSTSYNC, OSTX_OSTSYNC, "serve", "--listen", "127.0.0.1", "--port", "0",
                "--for", "20", "--home", home.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end, so a child that dies early gives end of file here
    // instead of a hang.
    FILE* lines = ::fdopen(out[0], "r");
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line, "port %u", &port), 1) << line;

    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // A server that stays silent makes recv fail after ten seconds, which ends the loop below.
    const struct timeval limit = {10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char ping[] = "OSTXCOMMAND:PING\r";
    // The array's own terminator is the NUL that ends a header, hence sizeof: 17 characters and
    // the NUL.
    ASSERT_EQ(::send(s, ping, sizeof ping, 0), ssize_t(sizeof ping)); // with the NUL
    std::string reply;
    char buffer[256];
    ssize_t got;
    while ((got = ::recv(s, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, size_t(got));
    ::close(s);
    EXPECT_EQ(reply, std::string("OSTXREPLY:OK\r\0", 14));

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(lines);
    // The program silences avahi's compatibility warning itself.
    std::ifstream errFile(errPath);
    // Without this check a log that was never created would read as empty and pass the search
    // below.
    EXPECT_TRUE(errFile.is_open());
    const std::string err((std::istreambuf_iterator<char>(errFile)),
                          std::istreambuf_iterator<char>());
    EXPECT_EQ(err.find("compatibility layer"), std::string::npos) << err;
    fs::remove_all(home);
}

} // namespace
