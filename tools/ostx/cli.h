// What every ostx command shares with the others and nothing else does: the option reader,
// messages that name the file and the reason, the checks that keep a command away from files
// it must not read or overwrite, the escaped form of entry names, and the final check that
// standard output got everything.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypt-sha1.h"
#include "core/result.h"

using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Options

struct OptionSpec {
    const char* name; ///< with its dashes: "--size"
    bool takesValue;  ///< "--size 10x10" (or "--size=10x10"); else a flag: "--1904"
};

/// The options of one command line. Parse takes them out of the arguments and leaves the
/// positional ones in order; "--" ends the options (what follows is positional even when it
/// starts with "--").
class Options {
public:
    /// False, with `error` saying what is wrong, for an unknown option, a flag given a value,
    /// an option without its value, or an option given twice.
    bool Parse(Args& args, std::initializer_list<OptionSpec> specs, std::string* error);
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    /// The option's value; empty when absent (test Has for options whose value may be empty).
    std::string Value(const std::string& name) const;

private:
    std::map<std::string, std::string> m_values;
};

// ---------------------------------------------------------------------------------------------
// Messages. Each prints one line to standard error and returns the exit status to give.

/// "ostx: SUBJECT: REASON"; returns 1.
int Fail(const std::string& subject, const std::string& reason);
/// "ostx: SUBJECT: [STEP: ]WORDS (0xCODE)", the words from the result-code table (`place`
/// picks the meaning of a value that means different things in different places); returns 1.
int FailCode(const std::string& subject, ResultCode rc, const char* place = nullptr,
             const char* step = nullptr);
/// "ostx: SUBJECT: note: WHAT: WORDS (0xCODE)": something the command did without, which does
/// not change its exit status (a shape a slide was drawn without).
void NoteCode(const std::string& subject, const std::string& what, ResultCode rc);
/// "ostx: PROBLEM" then the usage of the command or verb that `words` name ("sheet format"), as
/// the command table has it (PrintUsageOf); returns 2. An empty problem prints the usage only.
int FailUsage(const char* words, const std::string& problem);
/// The code a failed native call's errno stands for (kErrFileDiskFull for ENOSPC, ...).
ResultCode CodeOfErrno(int error);

// ---------------------------------------------------------------------------------------------
// Files

/// Checks, before anything opens it, that `path` names a regular file (not a folder, FIFO,
/// device or socket, which could block or never end) no larger than `maxBytes`. Prints the
/// reason and returns 1 when not; 0 with its size in `size` when it is.
int CheckInputFile(const std::string& path, uint64_t* size = nullptr,
                   uint64_t maxBytes = UINT64_MAX);
/// Checks that `path` can take a newly written file: its folder exists, is a folder and can
/// be written, and `path` is not a folder, a device or other non-regular file, nor the same
/// file as one of `inputs`. Prints the reason and returns 1 when not.
int CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs);
/// Reads a whole regular file of at most `maxBytes` (opened without blocking, checked again
/// once open). Prints the reason and returns 1 on failure.
int ReadInputFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* data);

// ---------------------------------------------------------------------------------------------
// Names and text

/// An entry name as printed: backslash as "\\", control characters (0x00-0x1F, 0x7F) and
/// bytes that are not part of valid UTF-8 as "\xHH", and with `escapeSlash` also "/" (for
/// names whose paths are joined with "/"). Everything else stays as it is.
std::string EscapeName(std::string_view raw, bool escapeSlash = false);
/// EscapeName's text appended to `out`.
void AppendEscapedName(std::string* out, std::string_view raw, bool escapeSlash = false);
/// The inverse of EscapeName: "\xHH" (two hex digits) and "\\" are decoded, any other
/// backslash is refused. False with `error` set when the text is not a valid escaped name.
bool UnescapeName(std::string_view text, std::string* raw, std::string* error);
/// True when `text` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
/// above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Standard output

/// Where a command puts the bytes it reads: standard output, or only a count and a SHA-1 of
/// them (the --sha1 listings, which say what `cat` would write without writing it).
class ByteSink {
public:
    explicit ByteSink(bool hash = false) : m_hash(hash) {}
    /// False once standard output has refused bytes; a hashing sink always takes them.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Failed() const { return m_error != 0; }
    /// The errno of standard output's refusal.
    int Error() const { return m_error; }
    /// A hashing sink's result as listed: the count of bytes, a tab, their SHA-1 in hex.
    std::string Digest();

private:
    bool m_hash;
    CSHA1 m_sha1;
    uint64_t m_count = 0;
    int m_error = 0;
};

/// The line before each file's part of the output when a command reads several files:
/// "==> PATH <==", the path escaped (EscapeName). False when standard output refused it.
bool PutFileHeader(ByteSink* out, const std::string& path);

/// Runs `one` on each of `files`, each file's output under its header line when there are
/// several, and stops when standard output refuses bytes (out->Failed()). The files' exit
/// statuses ORed.
int ForEachFile(const std::vector<std::string>& files, ByteSink* out,
                const std::function<int(const std::string& path)>& one);

/// Reports a failed write to standard output ("ostx: standard output: ..."); returns 1.
int FailStdout(int error);
/// Flushes and closes standard output and returns `status`; when that fails and `status` is
/// 0, reports it and returns 1 (a command that reports success has delivered its output).
int FinishStdout(int status);
