// Temporary folders, file helpers, the corpus path and running programs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

// Gives tests temporary folders, sorted folder listings, file modes, corpus paths and two ways to
// run programs. CommandOutput hands a command line to the shell, while Run starts an argument list
// directly and passes it this process's environment through environ. Run leans on WaitUntil for
// its time limit and on Drain to read back the output once the program has ended. Failures come
// back as plain values, such as an empty list or a status of -1.
extern char** environ;

namespace testsupport {

ScopedDir::ScopedDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostx-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable,
    // null-terminated copy. If it fails, m_path stays empty and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr)
        m_path = buffer.data();
}

ScopedDir::~ScopedDir() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    // A folder that cannot be opened gives an empty list, and an error while stepping ends the
    // walk with the names found so far.
    for (; !ec && it != end; it.increment(ec))
        names.push_back(std::filesystem::relative(it->path(), folder, ec).string());
    // Directory order is unspecified; sorting lets tests compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    // lstat reports on a symbolic link itself, not its target. The failure value 0xFFFF cannot be
    // a real mode, since the mask leaves at most 0xFFF.
    if (::lstat(path.c_str(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

std::string CorpusDir() {
    // The environment wins over the built-in path, and an empty variable counts as unset. The last
    // fallback depends on the working directory.
    if (const char* dir = std::getenv("OSTX_CORPUS_DIR"); dir && *dir)
        return dir;
#ifdef OSTX_CORPUS_DIR
    return OSTX_CORPUS_DIR;
#else
    return "../shared/corpus";
#endif
}

std::string CorpusPath(const std::string& relative) { return CorpusDir() + "/" + relative; }

bool CommandOutput(const std::string& command, std::string* out) {
    out->clear();
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out->append(buffer, n);
    ::pclose(p);
    // The command's exit status is dropped, so true does not mean that it succeeded.
    return true;
}

namespace {

// Reads a pipe to its end into `out`.
void Drain(int fd, std::string* out) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            // An interrupted read is tried again; another error ends the loop and keeps what was
            // read.
            if (errno == EINTR)
                continue;
            break;
        }
        out->append(buffer, size_t(n));
    }
}

// Waits up to `seconds` for `pid` to end, leaving it to be reaped; false when it still runs.
bool WaitUntil(pid_t pid, int seconds) {
    // Looks every 20 ms, so a limit of 1 second means up to 50 looks. Only the pauses are counted,
    // so the real wait can run slightly longer.
    for (long waited = 0; waited < seconds * 1000L; waited += 20) {
        siginfo_t info{};
        // WNOHANG also returns 0 when nothing has ended, and si_pid tells the two apart. WNOWAIT
        // leaves the exit status for the waitpid in Run.
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return true;
        const struct timespec pause = {0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace

RunResult Run(const std::vector<std::string>& argv, int timeoutSeconds) {
    RunResult result;
    if (argv.empty())
        return result;
    // Output goes through files, not pipes, so that a program that fills one stream while we
    // wait on the other cannot deadlock.
    FILE* outFile = std::tmpfile();
    FILE* errFile = std::tmpfile();
    if (outFile == nullptr || errFile == nullptr) {
        if (outFile)
            std::fclose(outFile);
        if (errFile)
            std::fclose(errFile);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(outFile), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(errFile), 2);
    // These pointers borrow the strings in argv, which outlive the spawn call; the list must end
    // in a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (timeoutSeconds > 0) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid)
        // reach the whole group.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid;
    // A name without a slash is looked up in PATH. When the spawn fails, status keeps its initial
    // -1 and both outputs stay empty.
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc == 0) {
        // The child has not been reaped yet, so its pid cannot have passed to another process when
        // the group is killed.
        const bool timedOut = timeoutSeconds > 0 && !WaitUntil(pid, timeoutSeconds);
        if (timedOut)
            ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // An exit with 3 gives 3, and death by SIGKILL (9) gives 137, which a timeout then
        // replaces with 124.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (timedOut)
            result.status = 124;
        ::lseek(fileno(outFile), 0, SEEK_SET);
        ::lseek(fileno(errFile), 0, SEEK_SET);
        // The child wrote through the same open file descriptions, leaving their offsets at the
        // end of its output; without the seeks to 0 these reads would find nothing.
        Drain(fileno(outFile), &result.out);
        Drain(fileno(errFile), &result.err);
        if (timedOut)
            result.err +=
                "\n(" + argv[0] + " killed after " + std::to_string(timeoutSeconds) + " s)\n";
    }
    std::fclose(outFile);
    std::fclose(errFile);
    return result;
}

} // namespace testsupport
