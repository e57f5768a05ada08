// Kept answers of outside readers: keys, seals and the store's files.
#include "testsupport/peer-verdicts.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "testsupport/peer-verdicts-imp.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace testsupport {

namespace {

// Keeps the answers of outside programs as JSON files, so that a test can reuse one instead of
// running the program again. A question (peer, package versions, arguments, hashes of inputs and
// sources) is hashed into a key that names its file; Load accepts a file only when its seal and
// its question both match, and Keep writes a new one. AskPeer joins the steps: it looks the answer
// up, runs the peer when there is none, and stores what came back. Environment variables choose
// the store, force a refresh and name the files that log what was used and asked.
std::string Hex(const unsigned char* data, unsigned size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

std::string Sha256(const std::string& bytes) {
    // The buffer fits the longest digest the library has; EVP_Digest sets the real size, 32 bytes
    // for SHA-256, which makes 64 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return Hex(digest, size);
}

bool ReadAll(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    // Only a file that cannot be opened gives false; an empty one gives true and an empty string.
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many bytes follow: below 0x80 none, 110xxxxx one, 1110xxxx two,
        // 11110xxx three. Everything else, a stray continuation byte included, becomes 4 and is
        // refused. For C3 A9 the first byte gives 1, and A9 passes the continuation test below.
        const size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2
                                             : (c >> 3) == 30            ? 3
                                                                         : 4;
        // The second half catches a sequence cut off by the end of the string. For a single-byte
        // character the added 1 keeps it from ever holding, as the loop has already checked i.
        if (more == 4 || i + more >= s.size() + (more == 0))
            return false;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += more + 1;
    }
    return true;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::string& in) {
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 |
                           (unsigned char)in[i + 2];
        out += {kB64[v >> 18], kB64[(v >> 12) & 63], kB64[(v >> 6) & 63], kB64[v & 63]};
    }
    // One or two bytes left over are padded to four symbols: "M" (77) gives indexes 19 and 16, so
    // "TQ==".
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {kB64[v >> 18], kB64[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {kB64[v >> 18], kB64[(v >> 12) & 63], kB64[(v >> 6) & 63], '='};
    }
    return out;
}

std::string Unbase64(const std::string& in) {
    std::string out;
    // `v` collects six bits a symbol and `bits` counts those not yet written out. For "TQ==" it
    // reaches 1232 with 12 bits, writes 1232 >> 4 = 77, and drops the last 4. Older bits that run
    // off the top of `v` have been written by then.
    unsigned v = 0, bits = 0;
    for (char c : in) {
        // Characters outside the alphabet, such as the padding and line breaks, are skipped rather
        // than refused.
        const char* at = std::char_traits<char>::find(kB64, 64, c);
        if (at == nullptr)
            continue;
        v = v << 6 | unsigned(at - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((v >> bits) & 0xFF));
        }
    }
    return out;
}

json PlainField(const std::string& bytes);

// Answers are kept compressed (zlib, then base64), which also keeps the documents' own words
// out of the store's lines.
json Field(const std::string& bytes) {
    // compressBound gives the worst case, so the buffer is large enough for input of this length;
    // compress2 then sets `size` to the length used, and the string is cut to it.
    uLongf size = compressBound(uLong(bytes.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), 9) == Z_OK) {
        packed.resize(size);
        return json{{"zlib", Base64(packed)}, {"size", bytes.size()}};
    }
    return PlainField(bytes);
}

json PlainField(const std::string& bytes) {
    if (IsUtf8(bytes)) {
        // The JSON writer is stricter still (overlong forms, surrogates): what it refuses is
        // kept as base64 too.
        try {
            // The text is dumped only to see whether the writer throws; the result is thrown away.
            json text = {{"text", bytes}};
            (void)text.dump();
            return text;
        } catch (const json::exception&) {
        }
    }
    return json{{"base64", Base64(bytes)}};
}

// Reads back the three shapes that Field and PlainField write. Data that does not unpack, or a
// field with none of the three, gives an empty string, not an error.
std::string Bytes(const json& field) {
    if (field.contains("zlib")) {
        const std::string packed = Unbase64(field["zlib"].get<std::string>());
        // uncompress needs a buffer of the full length, so the size is kept beside the data. The
        // limit below is checked before the buffer is made: 100 packed bytes allow at most 103264,
        // and a larger claim gives an empty string instead of a huge allocation.
        const uint64_t want = field.value("size", uint64_t(0));
        // A kept size is trusted only as far as the compressed bytes could hold it.
        if (want > uint64_t(packed.size()) * 1032 + 64)
            return std::string();
        std::string out(size_t(want), '\0');
        uLongf size = uLongf(want);
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) != Z_OK)
            return std::string();
        // uncompress has set `size` to the bytes it wrote, which may be fewer than were claimed.
        out.resize(size);
        return out;
    }
    if (field.contains("text"))
        return field["text"].get<std::string>();
    return Unbase64(field.value("base64", ""));
}

// The canonical text of a record, as Python's json.dumps(sort_keys=True, ensure_ascii=True,
// separators=(",", ":")) writes it, so that either side can check the other's seals.
std::string Canonical(const json& record) { return record.dump(-1, ' ', true); }

std::string Seal(json record) {
    // The seal cannot cover itself, so it is taken out before hashing. The record is a copy, so
    // the caller's keeps its seal, and the same function serves Keep, which has none yet, and
    // Load, which has one.
    record.erase("seal");
    return Sha256(Canonical(record));
}

std::string Mode() {
    const char* v = ::getenv("OSTX_PEERS");
    // Unset and empty count alike.
    return v != nullptr && *v != '\0' ? v : "cached";
}

void NoteUsed(const std::string& relative) {
    const char* used = ::getenv("OSTX_PEERS_USED");
    if (used == nullptr || *used == '\0')
        return;
    // Name and newline are joined first, so that the line is written in one piece at the end of
    // the file.
    std::ofstream(used, std::ios::app) << relative + "\n" << std::flush;
}

} // namespace

RunResult RunPeer(const std::string& name, const std::vector<std::string>& argv, int seconds,
                  bool kept) {
    // A steady clock, so that a change of the system's time during the run cannot distort the
    // seconds noted.
    const auto started = std::chrono::steady_clock::now();
    RunResult r = Run(argv, seconds);
    // The store's own tests (another folder of answers) ask made-up peers: not counted.
    const char* asked = ::getenv("OSTX_PEERS_ASKED");
    const char* other = ::getenv("OSTX_PEER_VERDICTS");
    if (asked == nullptr || *asked == '\0' || (other != nullptr && *other != '\0'))
        return r;
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Null when no test is running, in suite set-up for instance; the asker is then noted as "-".
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string who =
        test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("-");
    char seconds_text[32];
    std::snprintf(seconds_text, sizeof seconds_text, "%.1f", took);
    // One tab-separated line a run: peer, seconds to one decimal, kept or unkept, and the test as
    // Suite.Name.
    std::ofstream(asked, std::ios::app)
        << name + "\t" + seconds_text + "\t" + (kept ? "kept" : "unkept") + "\t" + who + "\n"
        << std::flush;
    return r;
}

namespace {

// Each input's path, as the peer was given it, replaced by a mark of its place (and back): a
// peer that names its inputs in its answer is answered the same from another checkout.
std::string Templated(std::string data, const std::vector<std::string>& inputs) {
    std::vector<size_t> order(inputs.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Longest path first: where one input is /a/b and another /a/b.docx, replacing the shorter
    // first would break up the longer. The marks still carry the input's own index, not its place
    // in this order.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return inputs[a].size() > inputs[b].size(); });
    for (size_t k : order) {
        if (inputs[k].empty())
            continue;
        // The zero bytes at both ends keep the mark for input 1 from matching inside the one for
        // input 12.
        const std::string mark = std::string(1, '\0') + "input:" + std::to_string(k) + '\0';
        // The search resumes after the mark just put in, so replaced text is not scanned again.
        for (size_t at = data.find(inputs[k]); at != std::string::npos;
             at = data.find(inputs[k], at + mark.size()))
            data.replace(at, inputs[k].size(), mark);
    }
    return data;
}

std::string Untemplated(std::string data, const std::vector<std::string>& inputs) {
    // Any order will do here, since no mark is part of another. The inputs must come in the same
    // order as when the answer was kept, for the index is all that a mark holds.
    for (size_t k = 0; k < inputs.size(); ++k) {
        const std::string mark = std::string(1, '\0') + "input:" + std::to_string(k) + '\0';
        for (size_t at = data.find(mark); at != std::string::npos;
             at = data.find(mark, at + inputs[k].size()))
            data.replace(at, mark.size(), inputs[k]);
    }
    return data;
}

} // namespace

std::string FileSha256(const std::string& path) {
    std::string bytes;
    // An unreadable file gives an empty string, which differs from the hash of an empty file.
    return ReadAll(path, &bytes) ? Sha256(bytes) : std::string();
}

std::string PackageVersions(std::vector<std::string> packages) {
    static std::mutex mutex;
    static std::map<std::vector<std::string>, std::string> known;
    // Sorted, so that the same packages named in another order share one cached answer and give
    // the same version text.
    std::sort(packages.begin(), packages.end());
    // Held while dpkg-query runs too, so that threads asking at the same time do not each start
    // it.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = known.find(packages);
    if (found != known.end())
        return found->second;
    std::vector<std::string> argv = {"dpkg-query", "-W", "-f", "${Package}=${Version}\n"};
    argv.insert(argv.end(), packages.begin(), packages.end());
    const RunResult r = Run(argv, 60);
    // A failed query counts as an empty version and is remembered like any other for the life of
    // the process.
    std::string v = r.status == 0 ? r.out : std::string();
    while (!v.empty() && v.back() == '\n')
        v.pop_back();
    // Lines become one text: "a=1" and "b=2" on two lines turn into "a=1 b=2".
    for (char& c : v)
        if (c == '\n')
            c = ' ';
    known[packages] = v;
    return v;
}

std::string VerdictStore() {
    // OSTX_PEER_VERDICTS names another folder of answers (the store's own tests use one).
    const char* other = ::getenv("OSTX_PEER_VERDICTS");
    if (other != nullptr && *other != '\0')
        return other;
    return std::string(OSTX_SOURCE_ROOT) + "/testsupport/verdicts";
}

namespace {

// Whether a file holds exactly what a file of the corpus holds (a check's copy of it): the
// corpus's files are listed by size once, and only those of the same size are compared.
bool ACorpusFile(const std::string& path) {
    static std::mutex mutex;
    static std::map<uintmax_t, std::vector<std::string>>* sizes = nullptr;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return false;
    // The candidates are copied out under the lock, so that the slow hashing below runs without
    // it.
    std::vector<std::string> same;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (sizes == nullptr) {
            sizes = new std::map<uintmax_t, std::vector<std::string>>;
            // The error-code forms end the walk on a failure instead of throwing out of a test.
            for (auto it = fs::recursive_directory_iterator(OSTX_CORPUS_DIR, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                std::error_code size_ec;
                if (it->is_regular_file(size_ec))
                    (*sizes)[it->file_size(size_ec)].push_back(it->path().string());
            }
        }
        const auto found = sizes->find(size);
        if (found == sizes->end())
            return false;
        same = found->second;
    }
    const std::string mine = FileSha256(path);
    // An unreadable file hashes to an empty string, and two of those would compare equal; hence
    // the check that this one is not empty.
    return !mine.empty() && std::any_of(same.begin(), same.end(), [&](const std::string& c) {
        return FileSha256(c) == mine;
    });
}

} // namespace

bool KeepsAnswersAbout(const std::vector<std::string>& inputs) {
    // Only files of the corpus and of the source tree: a file a check made (this program's own
    // save) mostly differs from run to run (it holds the save's time), so its answer would
    // never be asked for again. The store's own tests name a folder of theirs.
    std::vector<std::string> roots = {OSTX_SOURCE_ROOT, OSTX_CORPUS_DIR};
    if (const char* extra = ::getenv("OSTX_PEER_KEPT_ROOT"); extra != nullptr && *extra != '\0')
        roots.push_back(extra);
    for (std::string& root : roots) {
        std::error_code ec;
        // The closing slash makes the prefix test stop at a folder's name: /src/app/ does not
        // match /src/app2/x. Links are resolved on both sides, so that the two paths are
        // comparable.
        root = fs::weakly_canonical(root, ec).string() + "/";
    }
    for (const std::string& input : inputs) {
        std::error_code ec;
        const std::string real = fs::weakly_canonical(input, ec).string();
        if (std::none_of(roots.begin(), roots.end(),
                         [&](const std::string& r) { return real.rfind(r, 0) == 0; }) &&
            !ACorpusFile(input))
            return false;
    }
    // Also reached with no inputs at all: such a question can be kept.
    return true;
}

Verdict::Verdict(const PeerQuestion& q) {
    std::set<std::string> inputs;
    for (const std::string& p : q.inputs)
        inputs.insert(fs::absolute(p).lexically_normal().string());
    std::vector<std::string> args = q.args;
    // Arguments given by the caller are used as they are. Otherwise they come from argv with the
    // folders taken out: /usr/bin/tool -o /tmp/x1/out.pdf /src/a.docx, with the last an input,
    // becomes tool -o out.pdf <input>, and the key is the same for another temporary folder.
    if (args.empty()) {
        for (const std::string& a : q.argv) {
            if (!a.empty() && a[0] == '/' && inputs.count(fs::path(a).lexically_normal().string()))
                args.push_back("<input>");
            else if (!a.empty() && a[0] == '/')
                args.push_back(fs::path(a).filename().string());
            else
                args.push_back(a);
        }
    }
    question_ = json::object();
    // Part of the key, so a new number leaves every answer kept under the old one unfound.
    question_["format"] = 2;
    question_["peer"] = q.name;
    question_["version"] = PackageVersions(q.packages);
    question_["args"] = args;
    json hashes = json::array();
    // Contents count here, not paths, so a renamed input finds its old answer; the order of the
    // inputs does matter.
    for (const std::string& p : q.inputs)
        hashes.push_back(FileSha256(p));
    question_["inputs"] = hashes;
    json sources = json::array();
    for (const std::string& p : q.sources)
        sources.push_back(FileSha256(p));
    question_["sources"] = sources;
    key_ = Sha256(Canonical(question_));
    // The key's first two digits make a subfolder: a key starting 3fa9 is filed under the peer's
    // name in 3f.
    relative_ = q.name + "/" + key_.substr(0, 2) + "/" + key_ + ".json";
    path_ = VerdictStore() + "/" + relative_;
}

bool Verdict::Refresh() { return Mode() == "refresh"; }

Verdict::Found Verdict::Load(json* answer, std::string* why) const {
    std::string text;
    // Only a file that cannot be opened counts as no answer. One that is there but does not check
    // out is reported as edited, so the peer is not quietly asked again.
    if (!ReadAll(path_, &text))
        return Found::kNone;
    const std::string remake = "; remove it, or run tools/test.sh --full to ask every peer again";
    // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
    json record = json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) {
        *why = path_ + ": not a kept answer" + remake;
        return Found::kEdited;
    }
    if (record.value("seal", "") != Seal(record)) {
        *why = path_ + ": its seal does not match its contents" + remake;
        return Found::kEdited;
    }
    // The seal proves only that the record agrees with itself. Comparing each field of the
    // question also refuses a sound record that was copied to another key's file.
    for (const auto& [field, want] : question_.items()) {
        if (!record.contains(field) || record[field] != want) {
            *why = path_ + ": its " + field + " is not the one it is filed under" + remake;
            return Found::kEdited;
        }
    }
    NoteUsed(relative_);
    *answer = record;
    return Found::kKept;
}

bool Verdict::Keep(const json& answer) const {
    json record = question_;
    // A field named like one of the question's would replace it, and Load would then refuse the
    // record.
    for (const auto& [field, value] : answer.items())
        record[field] = value;
    record["seal"] = Seal(record);
    std::error_code ec;
    fs::create_directories(fs::path(path_).parent_path(), ec);
    // Made in the same folder as the final file, so that the rename stays within one file system
    // and a reader sees a whole record or none.
    std::string temp = fs::path(path_).parent_path() / ".answer-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // Zero indentation puts each field on a line of its own. The layout does not affect the seal,
    // which is taken over the canonical text.
    const std::string text = record.dump(0) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    // mkstemp makes the file readable by its owner only. `ok` stands last in these lines so that
    // each call is made even after a failure; otherwise the descriptor would stay open.
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // A fresh answer counts as used, just like one that was loaded.
    NoteUsed(relative_);
    return true;
}

json Verdict::Text(const std::string& bytes) { return Field(bytes); }
std::string Verdict::Bytes(const json& field) { return testsupport::Bytes(field); }

RunResult AskPeer(const PeerQuestion& q) {
    if (!KeepsAnswersAbout(q.inputs))
        return RunPeer(q.name, q.argv, q.timeoutSeconds, false);
    const Verdict verdict(q);
    json kept;
    std::string why;
    // A refresh skips the lookup only: the new answer is still kept below and replaces the old
    // file.
    if (!Verdict::Refresh()) {
        switch (verdict.Load(&kept, &why)) {
        case Verdict::Found::kEdited: {
            RunResult edited;
            // The peer is not run for an edited answer; the caller gets status -2 and the reason
            // in place of its error output.
            edited.status = -2;
            edited.err = why;
            return edited;
        }
        case Verdict::Found::kKept: {
            RunResult r;
            r.status = kept["status"].get<int>();
            // The marks become this call's input paths, whatever paths the peer was given when the
            // answer was kept.
            r.out = Untemplated(Verdict::Bytes(kept["stdout"]), q.inputs);
            r.err = Untemplated(Verdict::Bytes(kept["stderr"]), q.inputs);
            for (const auto& [name, path] : q.outputs) {
                // A name that is missing means the peer wrote no such file then, so none is
                // written now.
                if (!kept["files"].contains(name))
                    continue;
                std::ofstream(path, std::ios::binary) << Verdict::Bytes(kept["files"][name]);
            }
            return r;
        }
        case Verdict::Found::kNone:
            break;
        }
    }
    RunResult r = RunPeer(q.name, q.argv, q.timeoutSeconds, true);
    // A peer that was killed or could not start gave no answer to keep.
    if (r.status < 0 || r.status == 124 || r.status >= 128)
        return r;
    // An ordinary failure, such as status 1, is an answer too and is kept with its output.
    json answer = {{"status", r.status},
                   {"stdout", Field(Templated(r.out, q.inputs))},
                   {"stderr", Field(Templated(r.err, q.inputs))}};
    json files = json::object();
    // Files are kept byte for byte, without the marks that stand for input paths in the two output
    // streams.
    for (const auto& [name, path] : q.outputs) {
        std::string bytes;
        if (ReadAll(path, &bytes))
            files[name] = Field(bytes);
    }
    answer["files"] = files;
    // The result is not needed: an answer that could not be written means only that the peer is
    // asked again next time.
    verdict.Keep(answer);
    return r;
}

} // namespace testsupport
