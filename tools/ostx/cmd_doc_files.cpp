// Commands that write word-processing documents: doc convert (open, save as, close).
#include <filesystem>
#include <string>

#include "commands.h"
#include "core/result-names.h"
#include "wordproc/layout/pgw.h"

namespace {

constexpr const char kConvertUsage[] = "doc convert";

// The engine takes paths as UTF-16. The path is made absolute first, so it no longer depends on
// the current directory.
std::u16string PathText(const std::string& path) {
    return std::filesystem::absolute(path).u16string();
}

/// One engine instance, its document closed and the instance released at the end.
struct Engine {
    // `open` is set by the caller once a document was opened, and it decides whether the
    // destructor closes one. The close must come before the release, because it needs the
    // instance.
    pgw_file* file = nullptr;
    bool open = false;
    ~Engine() {
        if (open)
            (void)pgw_file_close_file(file); // a failure was reported already
        pgw_release_file_instance(&file);
    }
};

} // namespace

int RunDocConvert(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--format", true}, {"--password", true}}, &problem))
        return FailUsage(kConvertUsage, problem);
    if (args.size() != 2)
        return FailUsage(kConvertUsage, "give the file to read and the file to write");
    // Kept as a plain number, because the option can give any value from 0 to 99; it is cast to
    // the engine's type when saving.
    unsigned format = kPgwFormatUnknown; // the document's own, once it is open
    if (options.Has("--format")) {
        const std::string value = options.Value("--format");
        // At most two characters, all digits, so stoul below can neither throw nor overflow.
        if (value.empty() || value.size() > 2 ||
            value.find_first_not_of("0123456789") != std::string::npos)
            return FailUsage(kConvertUsage, "--format takes a format number");
        format = unsigned(std::stoul(value));
    }
    const std::string& in = args[0];
    const std::string& out = args[1];
    if (const int status = CheckInputFile(in))
        return status;
    if (const int status = CheckOutputFile(out, {in}))
        return status;
    Engine engine;
    if (ResultCode rc = pgw_get_file_instance(nullptr, nullptr, &engine.file))
        return FailCode("engine", rc);
    const std::u16string source = PathText(in);
    const std::u16string target = PathText(out);
    std::u16string password;
    if (options.Has("--password"))
        password = std::filesystem::path(options.Value("--password")).u16string();
    // Filled in when the file is opened and passed on to the save.
    pgw_file_signature signature{};
    pgw_file_format_type opened = kPgwFormatUnknown;
    // A null password means that none was given, which differs from "--password" with an empty
    // value: that passes a pointer to an empty string.
    if (ResultCode rc = pgw_file_open_file(
            engine.file, reinterpret_cast<const uint16_t*>(source.c_str()),
            options.Has("--password") ? reinterpret_cast<const uint16_t*>(password.c_str())
                                      : nullptr,
            &signature, &opened))
        return FailCode(in, rc, ResultPlaces::kWordDocument, "open");
    // From here on each early return leaves the closing to the destructor.
    engine.open = true;
    // A format from the command line wins, then the one the document was opened as, and Word 97 if
    // the engine named none.
    if (format == kPgwFormatUnknown)
        format = opened == kPgwFormatUnknown ? kPgwFormatWord97 : opened;
    if (ResultCode rc = pgw_file_save_file_as(
            engine.file, reinterpret_cast<const uint16_t*>(target.c_str()), false, true,
            static_cast<pgw_file_format_type>(format), &signature))
        return FailCode(out, rc, nullptr, "save");
    // Cleared before the close, not after it. If the close fails, the return would otherwise let
    // the destructor close the same document again.
    engine.open = false;
    // A failed close makes the command fail, even though the save had succeeded.
    if (ResultCode rc = pgw_file_close_file(engine.file))
        return FailCode(out, rc, nullptr, "close");
    return 0;
}
