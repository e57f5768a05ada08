/*
 * Turns a command line into options and file names, vets and reads the files, and carries results
 * to standard output and failures to standard error. The file checks print their own message
 * through Fail and return its status, so a caller just passes a non-zero status on: 1 is a failed
 * operation, 2 a wrong command line. File names in output headers are escaped to stay on one line
 * and can be turned back into their bytes. ByteSink either writes or merely hashes, and it
 * remembers its first write error. FinishStdout closes standard output, so it has to come after
 * all other output.
 */
#include "cli.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "core/result-names.h"
#include "core/safe-save.h"
#include "core/vfile.h"

// ---------------------------------------------------------------------------------------------
// Options

bool Options::Parse(Args& args, std::initializer_list<OptionSpec> specs, std::string* error) {
    // Collects the words that are not options. They replace args only after the whole line has
    // parsed, so on failure the caller's args are unchanged, though m_values may already hold some
    // options.
    Args positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Words with a single dash, such as "-" or "-x", count as positional. The first bare "--"
        // is dropped and ends the options, so "-- --x" passes "--x" on as a file name.
        if (optionsEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
                continue;
            }
            positional.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        // Without an equals sign the position is npos and substr returns the whole word, so both
        // spellings of an option share this line. The name keeps its dashes, and the specs must
        // carry them too.
        const std::string name = arg.substr(0, equals);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs) {
            if (name == s.name)
                spec = &s;
        }
        if (!spec) {
            *error = "unknown option " + name;
            return false;
        }
        if (m_values.count(name)) {
            *error = name + " is given twice";
            return false;
        }
        std::string value;
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                *error = name + " takes no value";
                return false;
            }
        } else if (equals != std::string::npos) {
            // Splits at the first equals sign only: "--out=a=b" has the value "a=b", and "--out="
            // has an empty one.
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next word is taken as the value whatever it looks like, even if it starts with
            // dashes.
            value = args[++i];
        } else {
            *error = name + " needs a value";
            return false;
        }
        // An option without a value is stored with an empty string, so its presence in the map is
        // what marks it as given.
        m_values[name] = value;
    }
    args = positional;
    return true;
}

// Returns an empty string both for an option that is absent and for one given with an empty value,
// so this call cannot tell the two apart.
std::string Options::Value(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------------------------
// Messages

int Fail(const std::string& subject, const std::string& reason) {
    // Returns the failure status so that a caller can report and leave in one return statement.
    std::fprintf(stderr, "ostx: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

// A step, when given, goes before the reason: "ostx: subject: step: reason".
int FailCode(const std::string& subject, ResultCode rc, const char* place, const char* step) {
    std::string reason = step ? std::string(step) + ": " : std::string();
    return Fail(subject, reason + DescribeResult(rc, place));
}

// Returns nothing, unlike the Fail functions: a note leaves the exit status as it is.
void NoteCode(const std::string& subject, const std::string& what, ResultCode rc) {
    std::fprintf(stderr, "ostx: %s: note: %s: %s\n", subject.c_str(), what.c_str(),
                 DescribeResult(rc, nullptr).c_str());
}

int FailUsage(const char* words, const std::string& problem) {
    if (!problem.empty())
        std::fprintf(stderr, "ostx: %s\n", problem.c_str());
    // Falls back to the bare words when PrintUsageOf finds nothing to print for them, so a usage
    // line appears either way.
    if (!PrintUsageOf(stderr, words, false))
        std::fprintf(stderr, "usage: ostx %s\n", words);
    return 2;
}

// Folds several system errors into one code, for example EROFS, EACCES and EPERM into read-only.
// Errors not listed become kErrFileNative.
ResultCode CodeOfErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return kErrFileDiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return kErrFileReadOnly;
    case ENOENT:
        return kErrFileCannotOpen;
    case ENOMEM:
        return kErrFileNoMemory;
    default:
        return kErrFileNative;
    }
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

/// The reason in words that a stat result is not a file to read or replace; null for a
/// regular file.
const char* NotRegularReason(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return nullptr;
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a file";
    if (S_ISFIFO(st.st_mode))
        return "is a pipe (FIFO), not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "is a device, not a regular file";
    if (S_ISSOCK(st.st_mode))
        return "is a socket, not a regular file";
    return "is not a regular file";
}

// Uses MiB only for exact multiples, so a limit is never shown rounded: 67108864 gives "64 MiB",
// 1000000 gives "1000000 bytes".
std::string SizeWords(uint64_t bytes) {
    if (bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Takes the error number as an argument because later calls may overwrite errno. The message gives
// both the system's words and the matching result code.
int FailErrno(const std::string& subject, const char* what, int error) {
    return Fail(subject, std::string(what) + " (" + std::strerror(error) + ", " +
                             ResultCodeHex(CodeOfErrno(error)) + ")");
}

} // namespace

int CheckInputFile(const std::string& path, uint64_t* size, uint64_t maxBytes) {
    struct stat st;
    // Uses stat before anything is opened, as opening a FIFO for reading could block until a
    // writer appears. Links are followed, so a link to a regular file passes.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Fail(path, "no such file (" + ResultCodeHex(kErrFileCannotOpen) + ")");
        return FailErrno(path, "cannot open the file", errno);
    }
    if (const char* reason = NotRegularReason(st))
        return Fail(path, std::string(reason) + " (" + ResultCodeHex(kErrFileCannotOpen) + ")");
    // Tested after the kind of file, since st_size is a byte count for regular files but not for
    // every other kind. A file of exactly maxBytes passes.
    if (uint64_t(st.st_size) > maxBytes)
        return Fail(path, "larger than the " + SizeWords(maxBytes) + " this command reads (" +
                              ResultCodeHex(kErrCannotHandle) + ")");
    if (size)
        *size = uint64_t(st.st_size);
    return 0;
}

// Tries everything that could stop the output from being written before the command does its work.
// Returns 0 when the path is usable, otherwise the status of the message already printed.
int CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs) {
    if (path.empty() || path.back() == '/')
        return Fail(path.empty() ? std::string("\"\"") : path, "not a file name");
    const std::string folder = ParentFolderOf(path);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return Fail(path, "folder does not exist");
        if (errno == ENOTDIR)
            return Fail(path, "folder path runs through a file");
        return FailErrno(path, "folder cannot be reached", errno);
    }
    if (!S_ISDIR(st.st_mode))
        return Fail(path, "folder path runs through a file");
    // Creating a name in a folder takes search permission as well as write permission, hence both
    // bits.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return FailErrno(path, "folder is not writable", errno);
    // A missing output file is fine. An existing one must be a regular file and must not be one of
    // the inputs, which writing would destroy.
    if (::stat(path.c_str(), &st) == 0) {
        if (const char* reason = NotRegularReason(st))
            return Fail(path, std::string(reason) + "; the output must be a regular file");
        VFile out;
        if (out.Init(path.c_str()) == 0) {
            for (const std::string& input : inputs) {
                VFile in;
                bool same = false;
                // The comparison goes through VFile, not the path text, because one file can be
                // named in several ways. An input that cannot be initialised is skipped here.
                if (in.Init(input.c_str()) == 0 && out.IsFileLocationEqual(&in, &same) == 0 && same)
                    return Fail(path, "is the input file; write the output to another file");
            }
        }
    }
    // The permission bits do not tell everything (a read-only file system, or a caller who
    // may write anything): make and remove a file there.
    std::string probe = folder + "/.ostx-probe-XXXXXX";
    // mkstemp fills in the X characters in place, so probe must be a writable string, and unlink
    // then uses the final name. It creates a new file each time, so no existing file is touched.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return FailErrno(path, "folder is not writable", errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

int ReadInputFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* data) {
    if (int status = CheckInputFile(path, nullptr, maxBytes))
        return status;
    // O_NONBLOCK: should the name have become a FIFO since the check, opening it still
    // returns at once, and fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FailErrno(path, "cannot open the file", errno);
    struct stat st;
    // fstat looks at the file that was actually opened, so a name that was switched after the
    // check cannot slip another kind of file in.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(path, "is not a regular file (" + ResultCodeHex(kErrFileCannotOpen) + ")");
    }
    data->clear();
    // Only a hint to save reallocations; the loop below reads to the end of the file whatever size
    // was reported here.
    data->reserve(size_t(std::min<uint64_t>(uint64_t(st.st_size), maxBytes)));
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close may change errno before the message is built.
            const int error = errno;
            ::close(fd);
            return FailErrno(path, "cannot read the file", error);
        }
        if (got == 0)
            break;
        // The file may have grown since the check.
        if (data->size() + size_t(got) > maxBytes) {
            ::close(fd);
            return Fail(path, "larger than the " + SizeWords(maxBytes) + " this command reads (" +
                                  ResultCodeHex(kErrCannotHandle) + ")");
        }
        // Reached only when the new bytes fit, so data never exceeds maxBytes. After a failed read
        // it may still hold the part read so far.
        data->insert(data->end(), buffer, buffer + got);
    }
    ::close(fd);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Names and text

namespace {

/// The length of the well-formed UTF-8 sequence at `p` (at most `n` bytes), or 0.
size_t Utf8SequenceLength(const unsigned char* p, size_t n) {
    // Needs at least one byte, as the first is read before n is looked at. E2 82 AC gives 2, then
    // 0x82, then 0x20AC, and a length of 3.
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    size_t length;
    uint32_t min;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        min = 0x80;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        min = 0x800;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        min = 0x10000;
        cp = b & 0x07;
    } else {
        // A continuation byte cannot start a sequence, C0 and C1 could only start overlong forms,
        // and F5 and above would exceed the Unicode range.
        return 0;
    }
    if (n < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80 whose value 0 is below 0x800, and surrogates, such
    // as ED A0 80 for 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Steps from sequence to sequence and stops at the first malformed one. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t k = Utf8SequenceLength(p + i, text.size() - i);
        if (k == 0)
            return false;
        i += k;
    }
    return true;
}

void AppendEscapedName(std::string* out, std::string_view raw, bool escapeSlash) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    // Printable ASCII other than the backslash (and the slash when it is escaped) stays as it
    // is: the run of such bytes goes out in one append, and most names are one such run.
    size_t i = 0;
    for (;;) {
        const size_t start = i;
        while (i < raw.size() && p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\' &&
               !(escapeSlash && p[i] == '/'))
            ++i;
        out->append(raw.data() + start, i - start);
        if (i == raw.size())
            return;
        const unsigned char b = p[i];
        // There is at least one byte left here, which Utf8SequenceLength requires.
        const size_t k = Utf8SequenceLength(p + i, raw.size() - i);
        if (b == '\\') {
            out->append("\\\\", 2);
        } else if (k == 0 || b < 0x20 || b == 0x7F || (escapeSlash && b == '/')) {
            // Escapes a single byte, so a newline becomes \x0A. After a malformed sequence the
            // scan resumes at the very next byte: a cut-off E2 82 comes out as \xE2\x82.
            const char hex[4] = {'\\', 'x', kDigits[b >> 4], kDigits[b & 15]};
            out->append(hex, 4);
        } else {
            // A well-formed multibyte character is copied whole. The continue skips the single
            // step below, as i has already moved past it.
            out->append(raw.data() + i, k);
            i += k;
            continue;
        }
        ++i;
    }
}

std::string EscapeName(std::string_view raw, bool escapeSlash) {
    std::string out;
    out.reserve(raw.size());
    AppendEscapedName(&out, raw, escapeSlash);
    return out;
}

// Reverses AppendEscapedName: "a\x2Fb" becomes "a/b" and a doubled backslash becomes one. Hex
// digits of either case are accepted. On failure raw holds what was decoded before the bad
// backslash.
bool UnescapeName(std::string_view text, std::string* raw, std::string* error) {
    raw->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            raw->push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            raw->push_back('\\');
            ++i;
            continue;
        }
        // All four characters of \xHH must be there before the digits are read, so a name that
        // ends in "\x4" is refused without reading past its end.
        const bool complete = i + 3 < text.size() && text[i + 1] == 'x';
        const int hi = complete ? HexValue(text[i + 2]) : -1;
        const int lo = complete ? HexValue(text[i + 3]) : -1;
        if (hi < 0 || lo < 0) {
            *error = "a backslash in a name must start \\\\ or \\xHH";
            return false;
        }
        raw->push_back(char(hi * 16 + lo));
        // Skips three characters, and the loop's own increment skips the fourth.
        i += 3;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Standard output

bool ByteSink::Write(const void* data, size_t size) {
    // In hash mode the bytes are counted and digested but never reach standard output, so a write
    // cannot fail.
    if (m_hash) {
        m_sha1.Update(static_cast<const uint8_t*>(data), size);
        m_count += size;
        return true;
    }
    // After the first failure nothing more is written, so m_error keeps the original cause and the
    // output has no gap followed by later data.
    if (m_error)
        return false;
    // EIO stands in when errno is zero, because a zero m_error would read as success.
    if (std::fwrite(data, 1, size, stdout) != size)
        m_error = errno ? errno : EIO;
    return m_error == 0;
}

// Finishes the hash, so call it once, after the last Write. The result is the byte count, a tab,
// and two lowercase hex digits for each digest byte.
std::string ByteSink::Digest() {
    static const char kDigits[] = "0123456789abcdef";
    m_sha1.Final();
    uint8_t digest[CSHA1::kDigestSize];
    m_sha1.GetHash(digest);
    std::string out = std::to_string(m_count) + "\t";
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool PutFileHeader(ByteSink* out, const std::string& path) {
    // The name is escaped so that a newline in it cannot break the header line in two.
    return out->Write("==> " + EscapeName(path) + " <==\n");
}

int ForEachFile(const std::vector<std::string>& files, ByteSink* out,
                const std::function<int(const std::string& path)>& one) {
    int status = 0;
    for (const std::string& path : files) {
        // Headers appear only when there are several files, so the output for a single file is
        // just its content.
        if (files.size() > 1 && !PutFileHeader(out, path))
            break;
        // A failed file does not stop the rest, and its status stays in the combined result: 0, 1,
        // 0 gives 1. Only a failed output ends the loop early, and that error is left in the sink
        // for the caller.
        status |= one(path);
        if (out->Failed())
            break;
    }
    return status;
}

int FailStdout(int error) {
    return Fail("standard output",
                std::string("cannot write: ") + DescribeResult(CodeOfErrno(error)));
}

int FinishStdout(int status) {
    int error = 0;
    // Output is buffered, so an error such as a full disk may show up only at this flush or at the
    // close below. ferror also catches an earlier failed write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        error = errno ? errno : EIO;
    if (std::fclose(stdout) != 0 && error == 0)
        error = errno ? errno : EIO;
    // A status that is already non-zero is returned unchanged and without a second message.
    // Otherwise a write error turns success into failure.
    if (error != 0 && status == 0)
        return FailStdout(error);
    return status;
}
