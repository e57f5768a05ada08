// ostx as a person or a script meets it: usage, one clear line for each failure (the file, the
// reason in words, the result code), inputs that are not regular files refused at once, output
// that is checked to the last byte, and names shown and taken in one escaped form.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/crypt-sha1.h"
#include "core/vfile.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/compound.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_commands {

namespace {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;
using testsupport::CorpusPath;
using testsupport::ReadAll;
using testsupport::ScopedDir;
using testsupport::WriteAll;

const std::string kDoc = CorpusPath("crypto/inputs/plain.doc");
const std::string kDocx = CorpusPath("crypto/outputs/example.docx");
const std::string kBmp = CorpusPath("bmpsuite/g/pal8.bmp");

using testsupport::WriteCompound;

TEST(OstxUsage, NoArgumentsPrintsUsageAndExits2) {
    const auto r = Ostx({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: ostx COMMAND"), std::string::npos) << r.err;

    const auto help = Ostx({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("256 MiB"), std::string::npos) << "the picture bound is stated";
}

TEST(OstxUsage, ErrorsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {{"zip"}, "ostx: zip needs list or cat"},
        {{"zip", "show", "x"}, "ostx: unknown zip command 'show'"},
        {{"zip", "list"}, "ostx: wrong number of arguments for zip list"},
        {{"zip", "list", "x", "--verbose"}, "ostx: unknown option --verbose"},
        {{"zip", "cat", kDocx, "a\\qb"}, "ostx: a\\qb: a backslash in a name must start"},
        {{"cfb", "cat", kDoc, "\\x0"}, "ostx: \\x0: a backslash in a name must start"},
        {{"cfb", "cat", kDoc}, "ostx: wrong number of arguments for cfb cat"},
        {{"cfb", "list"}, "ostx: wrong number of arguments for cfb list"},
        {{"cfb", "cat", "--sha1", kDoc, "WordDocument"}, "ostx: --sha1 is for cfb list"},
        {{"zip", "cat", "--sha1", kDocx, "x"}, "ostx: --sha1 is for zip list"},
        {{"sheet", "cfb", "cat", "--sha1", kDoc, "x"}, "ostx: --sha1 is for sheet cfb list"},
        {{"xml", "tokens", kDocx}, "ostx: give the package and the part"},
        {{"props"}, "ostx: give one document"},
        {{"decrypt", "a", "b"}, "ostx: --password is needed"},
        {{"render-text", "x", "y.png", "--size", "0"}, "ostx: --size 0: the size must be"},
        {{"picture", kBmp, "o.png", "--size"}, "ostx: --size needs a value"},
        {{"frobnicate"}, "ostx: unknown command 'frobnicate'"},
    };
    for (const auto& c : cases) {
        const auto r = Ostx(c.args);
        EXPECT_EQ(r.status, 2) << c.problem;
        EXPECT_EQ(r.err.rfind(c.problem, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: ostx"), std::string::npos) << r.err;
    }
}

// Each command meets inputs and outputs it cannot use: one line on stderr that names the file
// and the reason, a failing exit status, and no hang (the run has a time limit).
TEST(OstxBadFilesCorpus, OneClearLineEachAndNoHang) {
    ScopedDir dir;
    WriteAll(dir / "empty", std::string());
    // One byte over the bound pictures are read within (sparse: no disk space is used).
    const std::string huge = dir / "huge.emf";
    WriteAll(huge, std::string("\x01\0\0\0", 4));
    fs::resize_file(huge, (256u << 20) + 1);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0500), 0);
    const std::string missing = dir / "missing.docx";
    const std::string folder = dir.str();
    const std::string fifo = dir / "fifo";
    const std::string empty = dir / "empty";
    const std::string roOut =
        geteuid() == 0 ? std::string("/proc/self/out.png") : dir / "ro/out.png";
    const std::string noFolder = dir / "no/such/out.png";
    const struct {
        std::vector<std::string> args;
        std::string subject; // the file the message names
        const char* words;
    } cases[] = {
        {{"zip", "list", missing}, missing, "no such file (0x07370103)"},
        {{"cfb", "list", missing}, missing, "no such file"},
        {{"props", missing}, missing, "no such file"},
        {{"picture", missing, dir / "o.png"}, missing, "no such file"},
        {{"zip", "list", folder}, folder, "is a folder, not a file"},
        {{"xml", "tokens", folder, "a.xml"}, folder, "is a folder"},
        {{"decrypt", folder, dir / "o.docx", "--password", "p"}, folder, "is a folder"},
        {{"zip", "list", empty}, empty, "not a ZIP package, or a damaged one (0x07373204)"},
        {{"cfb", "list", empty}, empty, "not a compound file"},
        {{"props", empty}, empty, "neither a compound file nor a ZIP package (0x07373204)"},
        {{"picture", empty, dir / "o.png"}, empty, "empty file"},
        {{"zip", "list", fifo}, fifo, "is a pipe (FIFO), not a regular file"},
        {{"zip", "cat", fifo, "x"}, fifo, "is a pipe"},
        {{"cfb", "list", fifo}, fifo, "is a pipe"},
        {{"cfb", "cat", fifo, "x"}, fifo, "is a pipe"},
        {{"xml", "tokens", fifo, "x"}, fifo, "is a pipe"},
        {{"props", fifo}, fifo, "is a pipe"},
        {{"picture", fifo, dir / "o.png"}, fifo, "is a pipe"},
        {{"decrypt", fifo, dir / "o.docx", "--password", "p"}, fifo, "is a pipe"},
        {{"encrypt", fifo, dir / "o.docx", "--password", "p"}, fifo, "is a pipe"},
        {{"picture", "/dev/zero", dir / "o.png"}, "/dev/zero", "is a device"},
        {{"picture", huge, dir / "o.png"}, huge, "larger than the 256 MiB this command reads"},
        {{"props", "/dev/zero"}, "/dev/zero", "is a device"},
        {{"picture", kBmp, roOut}, roOut, "folder is not writable"},
        {{"render-text", "x", roOut}, roOut, "folder is not writable"},
        {{"decrypt", kDocx, roOut, "--password", "p"}, roOut, "folder is not writable"},
        {{"picture", kBmp, noFolder}, noFolder, "folder does not exist"},
        {{"render-text", "x", noFolder}, noFolder, "folder does not exist"},
        {{"encrypt", kDocx, noFolder, "--password", "p"}, noFolder, "folder does not exist"},
        {{"picture", kBmp, "/dev/full"}, "/dev/full", "is a device"},
        {{"render-text", "x", "/dev/full"}, "/dev/full", "is a device"},
        {{"zip", "cat", kDocx, "nope.xml"}, kDocx + ": nope.xml", "no such part in the package"},
        {{"cfb", "cat", kDoc, "nope"}, kDoc + ": nope", "no such stream or storage"},
    };
    for (const auto& c : cases) {
        const auto r = Ostx(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.status, 1);
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("ostx: " + c.subject + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.words), std::string::npos) << lines[0];
    }
    // Nothing was written anywhere in the folder.
    EXPECT_EQ(testsupport::ListTree(dir.str()), (std::vector<std::string>{"empty", "fifo", "huge.emf", "ro"}));
}

// A part whose deflate data zlib refuses (here a reserved block type) is a damaged package,
// said in words, for each command that reads a part.
TEST(OstxBadFilesPeer, DamagedPartDataIsNamedInWords) {
    ScopedDir dir;
    const std::string file = dir / "damaged.docx";
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                               "z.writestr('bad.xml', '<a>' + 'text ' * 200 + '</a>')\n"
                               "z.writestr('good.xml', '<b/>')\n"
                               "z.close()\n"
                               "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                               "data[30 + len('bad.xml')] = 7\n"
                               "open(sys.argv[1], 'wb').write(data)\n";
    ASSERT_EQ(testsupport::Run({"/usr/bin/python3", "-c", script, file}).status, 0);
    ASSERT_EQ(Ostx({"zip", "cat", file, "good.xml"}).out, "<b/>");
    for (const char* command : {"cat", "tokens"}) {
        SCOPED_TRACE(command);
        const auto r = std::string(command) == "cat" ? Ostx({"zip", "cat", file, "bad.xml"})
                                                     : Ostx({"xml", "tokens", file, "bad.xml"});
        EXPECT_EQ(r.status, 1);
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("ostx: " + file + ": bad.xml: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("not a ZIP package, or a damaged one (0x07373204)"),
                  std::string::npos)
            << lines[0];
    }
}

// The whole output reaches its destination or the command fails: /dev/full as standard output
// takes nothing, and small outputs fail only at the final flush.
TEST(OstxBadFilesCorpus, StandardOutputFailuresAreReported) {
    const std::vector<std::vector<std::string>> commands = {
        {"help"},
        {"version"},
        {"zip", "list", kDocx},
        {"zip", "cat", kDocx, "[Content_Types].xml"},
        {"cfb", "list", kDoc},
        {"cfb", "cat", kDoc, "\\x05SummaryInformation"},
        {"cfb", "cat", kDoc, "WordDocument"},
        {"xml", "tokens", kDocx, "word/document.xml"},
        {"props", kDoc},
        {"props", kDocx},
        {"props", kDoc, kDocx},
        {"cfb", "list", "--sha1", kDoc, kDoc},
        {"sheet", "cfb", "list", "--sha1", kDoc, kDoc},
        {"zip", "list", "--sha1", kDocx, kDocx},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(testing::PrintToString(args));
        ASSERT_EQ(Ostx(args).status, 0);
        const auto r = Ostx(args, "/dev/full");
        EXPECT_EQ(r.status, 1);
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0], "ostx: standard output: cannot write: no space left on the disk "
                            "(0x07370107)");
    }
}

// Stream names with control characters are listed escaped, and that form reads the stream.
TEST(OstxNames, CompoundFileNamesRoundTrip) {
    ScopedDir dir;
    const std::string file = dir / "names.cfb";
    // The writer refuses backslash and "/" in names ([MS-CFB] 2.6.1), which other files may still
    // hold: write stand-ins and put those characters into the directory entries afterwards.
    WriteCompound(file, {{"\x05SummaryInformation", ""},
                         {"\x01"
                          "Ole",
                          "ole bytes"},
                         {"back#slash", "bs"},
                         {"tab\there", "tab"},
                         {"a#b", "slash"}});
    std::string bytes = ReadAll<std::string>(file);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {std::string("k\0#\0s", 5), std::string("k\0\\\0s", 5)},
             {std::string("a\0#\0b\0\0", 8), std::string("a\0/\0b\0\0", 8)}}) {
        const size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, from.size(), to);
    }
    WriteAll(file, bytes);
    const auto list = Ostx({"cfb", "list", file});
    ASSERT_EQ(list.status, 0) << list.err;
    auto lines = Lines(list.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"\\x01Ole\t9", "\\x05SummaryInformation\t0", "a\\x2Fb\t5",
                                        "back\\\\slash\t2", "tab\\x09here\t3"}));
    const struct {
        const char* name;
        const char* bytes;
    } cases[] = {{"\\x01Ole", "ole bytes"},      {"\\x01ole", "ole bytes"}, // compound-file names
                                                                            // compare without case
                 {"back\\\\slash", "bs"},        {"tab\\x09here", "tab"},   {"a\\x2fb", "slash"},
                 {"\\x05SummaryInformation", ""}};
    for (const auto& c : cases) {
        const auto r = Ostx({"cfb", "cat", file, c.name});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.bytes) << c.name;
    }
    // The raw name with its control character is a different name.
    EXPECT_EQ(Ostx({"cfb", "cat", file, "\x01Ole"}).status, 0);
    EXPECT_EQ(Ostx({"cfb", "cat", file, "x01Ole"}).status, 1);
}

TEST(OstxNamesPeer, PackagePartNamesRoundTrip) {
    ScopedDir dir;
    const std::string file = dir / "names.zip";
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "z.writestr('a\\x01b.xml', '<a/>')\n"
                               "z.writestr('dir\\\\back.xml', '<b x=\"1\"/>')\n"
                               "z.writestr('plain.xml', '<c/>')\n"
                               "z.close()\n";
    ASSERT_EQ(testsupport::Run({"/usr/bin/python3", "-c", script, file}).status, 0);
    const auto list = Ostx({"zip", "list", file});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(Lines(list.out),
              (std::vector<std::string>{"a\\x01b.xml", "dir\\\\back.xml", "plain.xml"}));
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"a\\x01b.xml", "<a/>"}, {"dir\\\\back.xml", "<b x=\"1\"/>"}, {"plain.xml", "<c/>"}}) {
        const auto cat = Ostx({"zip", "cat", file, name});
        EXPECT_EQ(cat.status, 0) << name << ": " << cat.err;
        EXPECT_EQ(cat.out, bytes);
        const auto tokens = Ostx({"xml", "tokens", file, name});
        EXPECT_EQ(tokens.status, 0) << name << ": " << tokens.err;
        EXPECT_EQ(Lines(tokens.out).size(), 1u) << tokens.out;
    }
}

// A property stream that is empty, or lists no section, is a document without properties.
TEST(OstxProps, EmptyPropertyStreamsGiveEmptyFields) {
    ScopedDir dir;
    std::string noSection(28, '\0');
    noSection[0] = '\xFE';
    noSection[1] = '\xFF';
    const std::string expected = "title: \nauthor: \ndescription: \ncreated: \nmodified: \n";
    for (const std::string& stream : {std::string(), noSection}) {
        const std::string file = dir / "p.doc";
        fs::remove(file);
        WriteCompound(file, {{"\x05SummaryInformation", stream}, {"WordDocument", "x"}});
        const auto r = Ostx({"props", file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
    // A damaged one still fails, naming what was wrong.
    const std::string file = dir / "p.doc";
    fs::remove(file);
    WriteCompound(file, {{"\x05SummaryInformation", noSection.substr(0, 20)}});
    const auto r = Ostx({"props", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ostx: " + file +
                         ": document properties: the property set is cut short (0x07370104)\n");
}

// ---------------------------------------------------------------------------------------------
// Several files per run, and listings with what `cat` gives: one process reads a whole corpus.

std::string Sha1Hex(const std::string& bytes) {
    CSHA1 sha1;
    sha1.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    sha1.Final();
    uint8_t digest[CSHA1::kDigestSize];
    sha1.GetHash(digest);
    std::string hex;
    for (uint8_t b : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Streams in storages, and a listed stream that `cat` refuses (its chain is damaged).
const std::string kNestedDoc = CorpusPath("poi/document/Bug53380_2.doc");
const std::string kBadStream =
    CorpusPath("poi/spreadsheet/clusterfuzz-testcase-minimized-POIHSSFFuzzer-6537773940867072.xls");

// Each --sha1 line is the plain listing's line with the count and SHA-1 of `cat`'s output.
TEST(OstxSeveralFilesCorpus, Sha1ColumnsAreWhatCatGives) {
    const std::vector<std::vector<std::string>> commands = {
        {"cfb", "list", kNestedDoc}, {"sheet", "cfb", "list", kDoc}, {"zip", "list", kDocx}};
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto plain = Ostx(args);
        ASSERT_EQ(plain.status, 0) << plain.err;
        args.insert(args.end() - 1, "--sha1");
        const auto hashed = Ostx(args);
        ASSERT_EQ(hashed.status, 0) << hashed.err;
        EXPECT_EQ(hashed.err, "");
        const auto plainLines = Lines(plain.out), lines = Lines(hashed.out);
        ASSERT_EQ(lines.size(), plainLines.size());
        ASSERT_GT(lines.size(), 2u);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string name = plainLines[i].substr(0, plainLines[i].find('\t'));
            std::vector<std::string> catArgs(args.begin(), args.end() - 3);
            catArgs.insert(catArgs.end(), {"cat", args.back(), name});
            const auto cat = Ostx(catArgs);
            ASSERT_EQ(cat.status, 0) << name << ": " << cat.err;
            EXPECT_EQ(lines[i], plainLines[i] + "\t" + std::to_string(cat.out.size()) + "\t" +
                                    Sha1Hex(cat.out));
        }
        if (args[0] == "cfb") {
            EXPECT_NE(hashed.out.find('/'), std::string::npos) << "no stream in a storage";
        }
    }
}

// Several files: each file's output after its "==>" line, the same as when it is read alone; a
// file that cannot be read, or a stream or entry that `cat` refuses, is reported in its one
// line and the run goes on; the exit status says whether anything failed.
TEST(OstxSeveralFilesCorpusPeer, EachFileUnderItsNameAndFailuresDoNotStopTheRun) {
    ScopedDir dir;
    const std::string missing = dir / "missing.doc";
    // A stored entry whose bytes no longer match its CRC, after a good one.
    const std::string badZip = dir / "bad crc.zip";
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "z.writestr('good.xml', '<a/>')\n"
                               "z.writestr('bad.xml', 'before')\n"
                               "z.close()\n";
    ASSERT_EQ(testsupport::Run({"/usr/bin/python3", "-c", script, badZip}).status, 0);
    std::string bytes = ReadAll<std::string>(badZip);
    const size_t at = bytes.find("before");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 6, "after!");
    WriteAll(badZip, bytes);

    const auto badLine = [](const std::string& subject, const char* words) {
        return "ostx: " + subject + ": " + words;
    };
    const struct {
        std::vector<std::string> command;
        std::vector<std::string> files;
        std::vector<std::string> errors; // the start of each line on stderr, in order
        std::string failedLine;          // the listed line of what `cat` refuses
    } cases[] = {
        {{"cfb", "list", "--sha1"},
         {kDoc, kBadStream, missing, kNestedDoc},
         {badLine(kBadStream + ": Workbook", "compound file: "),
          badLine(missing, "no such file (0x07370103)")},
         "Workbook\t17379\t-"},
        {{"sheet", "cfb", "list", "--sha1"},
         {kBadStream, kDoc, missing},
         {badLine(kBadStream + ": Workbook", "compound file: "),
          badLine(missing, "no such file (0x07370103)")},
         "Workbook\t17379\t-"},
        {{"cfb", "list"}, {kDoc, kDocx}, {badLine(kDocx, "compound file: not a compound")}, ""},
        {{"zip", "list", "--sha1"},
         {badZip, kBmp, kDocx},
         {badLine(badZip + ": bad.xml", ""), badLine(kBmp, "not a ZIP package")},
         "bad.xml\t-"},
        {{"props"}, {kDoc, missing, kDocx}, {badLine(missing, "no such file")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.command));
        std::vector<std::string> args = c.command;
        args.insert(args.end(), c.files.begin(), c.files.end());
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 1);
        const auto errors = Lines(r.err);
        ASSERT_EQ(errors.size(), c.errors.size()) << r.err;
        for (size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].rfind(c.errors[i], 0), 0u) << errors[i];
            EXPECT_NE(errors[i].find(" (0x0737"), std::string::npos) << errors[i];
        }
        // What each file alone gives, under its own "==>" line.
        std::string expected;
        for (const std::string& file : c.files) {
            std::vector<std::string> alone = c.command;
            alone.push_back(file);
            expected += "==> " + file + " <==\n" + Ostx(alone).out;
        }
        EXPECT_EQ(r.out, expected);
        if (!c.failedLine.empty()) {
            EXPECT_NE(r.out.find("\n" + c.failedLine + "\n"), std::string::npos) << r.out;
        }
        // Without the failing files: status 0 and nothing on standard error.
        args = c.command;
        for (const std::string& file : c.files) {
            if (file != missing && file != kBadStream && file != badZip && file != kBmp &&
                !(c.command[0] == "cfb" && file == kDocx))
                args.push_back(file);
        }
        const auto good = Ostx(args);
        EXPECT_EQ(good.status, 0) << good.err;
        EXPECT_EQ(good.err, "");
    }
    // The header shows a path in the escaped form of names.
    const std::string odd = dir / "tab\there.doc";
    fs::copy_file(kDoc, odd);
    const auto r = Ostx({"props", odd, kDoc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("==> " + dir.str() + "/tab\\x09here.doc <==\n", 0), 0u) << r.out;
}

} // namespace

} // namespace test_commands
