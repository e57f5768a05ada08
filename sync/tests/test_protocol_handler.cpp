// The protocol handler through memory streams: every command, the connection's limits and
// timers, and what a hostile peer may try.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appbase/console-log.h"
#include "core/result.h"
#include "handler-harness.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_protocol_handler {

namespace {

using namespace synctest;
using testsupport::ListFolder;
using testsupport::ListTree;
using testsupport::ReadAll;
using testsupport::ScopedDir;
using testsupport::WriteAll;
namespace fs = std::filesystem;

// Replies carry error codes as decimal text in ERRORCODE, so the expected code is kept in that
// form.
const std::string kBadArgument = std::to_string(kErrBadArgument);

// Gives repeatable bytes in which misplaced data shows. The term i * 31 alone repeats every 256
// bytes; adding i / 253 shifts each repetition. With seed 7, byte 0 is 7, byte 256 is 8 and byte
// 64000 is 3, so a second chunk cannot pass for the first. Different seeds tell two files, or old
// and new contents, apart.
std::string Pattern(size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 31 + seed + i / 253) & 0xFF);
    return s;
}

// Writes straight to disk, past the handler, and makes the parent folders first. Tests plant files
// with it, since ADDFILE itself refuses a path whose folder is missing.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    WriteAll<std::string>(path, text);
}

// Gives each test a fresh folder and a harness working in it. Tests that loop over cases which
// change the connection or the disk build a local pair of the two instead, so that one case cannot
// leave a sync, an alert or a file behind for the next.
class HandlerTest : public ::testing::Test {
protected:
    // Must stay declared before the harness: members are initialised in this order and the harness
    // takes its path from here. Destruction runs the other way, so the folder outlives the
    // harness.
    ScopedDir dir;
    Harness h{dir.str()};
    // Turns a path as the desktop sends it, relative to its own folder, into the path on disk.
    std::string Desk(const std::string& rel) const { return h.DesktopFolder() + "/" + rel; }
};

// ---------------------------------------------------------------------------------------------
// Connection, dispatch and gates

TEST_F(HandlerTest, PingIsAnsweredAndTheConnectionClosed) {
    // The whole property list is compared below, so a PING reply with an extra property would
    // fail, not just one with the wrong value.
    const Reply r = h.Exchange(Request({{"OSTXCOMMAND", "PING"}}));
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.props, (std::vector<std::pair<std::string, std::string>>{{"OSTXREPLY", "OK"}}));
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(h.handler->CurrentState(), ProtocolHandler::kStateWaiting);
    // Each command closes its connection and publishes the record with no desktop named.
    ASSERT_FALSE(h.listener->txtRecords.empty());
    EXPECT_EQ(h.listener->txtRecords.back(), "");
}

// A header that can be read but names no known command still gets a reply, unlike one that cannot
// be parsed, which is closed without any. Names are matched with their case, so "ping" is unknown,
// and a header consisting of the NUL alone is a valid empty one.
TEST_F(HandlerTest, UnknownAndMissingCommandsAreUnknown) {
    EXPECT_EQ(h.Exchange(Request({{"OSTXCOMMAND", "ping"}})).Value(), "UNKNOWNCOMMAND");
    EXPECT_EQ(h.Exchange(Request({{"DESKTOPID", kDesktopId}})).Value(), "UNKNOWNCOMMAND");
    EXPECT_EQ(h.Exchange(std::string(1, '\0')).Value(), "UNKNOWNCOMMAND");
    // A last line ended by the NUL without its CR has no value: no command.
    EXPECT_EQ(h.Exchange(std::string("OSTXCOMMAND:PING") + '\0').Value(), "UNKNOWNCOMMAND");
}

TEST_F(HandlerTest, ASecondConnectionIsRefusedWhileOneIsOpen) {
    // The header stops in the middle of the command name, so the handler keeps this connection
    // open and waits. That makes the next connection the second one.
    auto [in, out] = h.Open("OSTXCOMMAND:PI"); // half a header: waits
    EXPECT_TRUE(h.handler->HasConnection());
    const Reply second = h.Exchange(Request({{"OSTXCOMMAND", "PING"}}));
    EXPECT_FALSE(second.answered);
    // The first one is served normally.
    const std::string rest = std::string("NG\r") + '\0';
    // Completes the first header to "OSTXCOMMAND:PING", which shows that the bytes read before the
    // refused connection were kept.
    in->bytes.insert(in->bytes.end(), rest.begin(), rest.end());
    h.Pump(in, out);
    EXPECT_EQ(ParseReply(out->written, in->closed).Value(), "OK");
}

// The gate stands ahead of the commands' own checks. GETFILE is sent here without a PATH and PAIR
// without a passcode, and yet both get NOTREADYTOSYNC rather than the answer their missing
// property would bring. PING passes, so a desktop can still find the device.
TEST_F(HandlerTest, ADocumentOnScreenHoldsEveryCommandButPing) {
    ASSERT_TRUE(h.Connect());
    h.handler->UpdateServerState(ServerState::kDocumentShowing);
    EXPECT_EQ(h.delegate.calls.back(), "syncInterrupted");
    EXPECT_TRUE(h.handler->IsConnected()); // the flag stays
    EXPECT_EQ(h.Exchange(Request({{"OSTXCOMMAND", "PING"}})).Value(), "OK");
    for (const char* command : {"CONNECT", "FOLDEREXIST", "PAIR", "GETFILE"})
        EXPECT_EQ(h.Command(command, {{"FOLDERNAME", "x"}}).Value(), "NOTREADYTOSYNC") << command;
}

TEST_F(HandlerTest, CancelAnswersOneCommandCanceled) {
    ASSERT_TRUE(h.Connect());
    h.handler->CancelSync();
    EXPECT_FALSE(h.handler->IsConnected());
    // CancelSync clears the connected flag at once but leaves a mark, which the next command
    // consumes by answering CANCELED. The command after that finds no sync and gets NOTPAIRED.
    EXPECT_EQ(h.Command("FOLDEREXIST", {{"FOLDERNAME", "x"}}).Value(), "CANCELED");
    // The cancel is spent; the sync it ended no longer serves file commands.
    EXPECT_EQ(h.Command("FOLDEREXIST", {{"FOLDERNAME", "x"}}).Value(), "NOTPAIRED");
    h.handler->CancelSync();
    ASSERT_TRUE(h.Connect()); // CONNECT clears the cancel instead
    EXPECT_EQ(h.Command("FOLDEREXIST", {{"FOLDERNAME", "x"}}).Value(), "FOLDERDOESNOTEXIST");

    // A cancel while a chunk comes in: the chunk is read and answered ERROR, nothing kept.
    auto [in, out] = h.Open(Request({{"OSTXCOMMAND", "ADDFILECHUNK"},
                                     {"DESKTOPID", kDesktopId},
                                     {"PATH", "c.bin"},
                                     {"FILESIZE", "20"},
                                     {"CHUNKSIZE", "10"}}) +
                            "01234");
    // Five of the chunk's ten bytes have arrived. The chunk is also only half of the announced
    // 20-byte file, so without the cancel it would have been answered OK and the upload would have
    // stayed open.
    h.handler->CancelSync();
    const std::string rest = "56789";
    in->bytes.insert(in->bytes.end(), rest.begin(), rest.end());
    h.Pump(in, out);
    EXPECT_EQ(ParseReply(out->written, in->closed).Value(), "ERROR");
    EXPECT_FALSE(h.handler->HasOpenUpload());
    EXPECT_TRUE(ListFolder(h.DesktopFolder()).empty());
    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());
}

// ---------------------------------------------------------------------------------------------
// CONNECT, DISCONNECT

TEST_F(HandlerTest, ConnectByVersionAndPairing) {
    // A paired desktop gets OK whatever major version it sends; a mismatch is reported on the
    // device, through cannotSync with the number received. An absent or unreadable version counts
    // as a match. Only the unpaired desktop is turned away in the reply itself.
    struct Case {
        const char* id;
        const char* major; // null: absent
        const char* reply;
        const char* delegateCall;
    } cases[] = {
        {kDesktopId, nullptr, "OK", "syncStarted"}, {kDesktopId, "1", "OK", "syncStarted"},
        {kDesktopId, "2", "OK", "cannotSync:1"},    {kDesktopId, "0", "OK", "cannotSync:0"},
        {kDesktopId, "1x", "OK", "syncStarted"}, // not a number: as absent
        {"stranger", "1", "NOTPAIRED", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + (c.major ? c.major : "-"));
        ScopedDir d;
        Harness local(d.str());
        std::vector<std::pair<std::string, std::string>> props = {{"DESKTOPID", c.id},
                                                                  {"DESKTOPNAME", "PC"}};
        if (c.major != nullptr)
            props.emplace_back("MAJOR-VERSION", c.major);
        const Reply r = local.Command("CONNECT", props);
        // Three properties in a fixed order: both versions, then the reply. The stranger gets the
        // versions too, so it can learn them without being paired.
        ASSERT_EQ(r.props.size(), 3u);
        EXPECT_EQ(r.props[0], (std::pair<std::string, std::string>{"MAJOR-VERSION", "1"}));
        EXPECT_EQ(r.props[1], (std::pair<std::string, std::string>{"MINOR-VERSION", "2"}));
        EXPECT_EQ(r.Value(), c.reply);
        // The connected flag is set even when the versions do not match. In this table a delegate
        // call and a connection go together, and the null entry marks the one case with neither.
        EXPECT_EQ(local.handler->IsConnected(), c.delegateCall != nullptr);
        if (c.delegateCall != nullptr) {
            EXPECT_EQ(local.delegate.calls, std::vector<std::string>{c.delegateCall});
            // The name sent with CONNECT ends up in the settings stored under the desktop's id.
            EXPECT_EQ(local.defaults.GetDict(c.id).at("DT_Name").AsString(), "PC");
        } else {
            EXPECT_TRUE(local.delegate.calls.empty());
        }
    }
}

// The missing name is noticed before the existing connection: the second CONNECT, which has a
// name, is answered ALREADYCONNECTED, while the one without is closed with no reply although the
// same sync is still running.
TEST_F(HandlerTest, ConnectTwiceIsAlreadyConnectedAndWithoutNameUnanswered) {
    ASSERT_TRUE(h.Connect());
    EXPECT_EQ(h.Command("CONNECT", {{"DESKTOPNAME", "x"}}).Value(), "ALREADYCONNECTED");
    const Reply r = h.Command("CONNECT", {});
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.closed); // left unanswered: closed, not held open
}

TEST_F(HandlerTest, DisconnectEndsTheSyncWithItsAlerts) {
    // The conflict count matters only when it is a number above zero; "0", an absent property and
    // "abc" all end the sync without an alert. The flag for a full device is set by an earlier
    // upload, not by DISCONNECT.
    struct Case {
        const char* conflicts;
        bool full;
        std::vector<std::string> titles;
    } cases[] = {
        {"3", false, {"Synchronization resulted in one or more conflicts."}},
        {"0", false, {}},
        {nullptr, false, {}},
        {"abc", false, {}},
        {"0", true, {"The synchronization was canceled as the iPhone is full."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conflicts ? c.conflicts : "-");
        ScopedDir d;
        Harness local(d.str());
        ASSERT_TRUE(local.Connect());
        // An upload needs twice its size free, so 10 bytes ask for 20 and 15 are too few. The
        // NOSPACE answer is remembered, and the user is told about it when the sync ends.
        if (c.full) {
            local.freeSpace.freeBytes = 15;
            ASSERT_EQ(
                local.Command("ADDFILE", {{"PATH", "a.doc"}, {"FILESIZE", "10"}}, "0123456789")
                    .Value(),
                "NOSPACE");
        }
        std::vector<std::pair<std::string, std::string>> props = {{"DESKTOPNAME", "PC"}};
        if (c.conflicts != nullptr)
            props.emplace_back("CONFLICTCOUNT", c.conflicts);
        EXPECT_EQ(local.Command("DISCONNECT", props).Value(), "OK");
        EXPECT_FALSE(local.handler->IsConnected());
        EXPECT_EQ(local.delegate.calls.back(), "syncStopped");
        EXPECT_EQ(local.finishedPosts, 1);
        std::vector<std::string> titles;
        // Titles are cut to the length of the expected one, so only their beginning is compared.
        // With no title expected they are cut to nothing, but an unexpected alert still adds an
        // empty string and makes the lists differ.
        for (const auto& shown : local.alerts.Alerts())
            titles.push_back(
                shown.request.title.substr(0, c.titles.empty() ? 0 : c.titles[0].size()));
        EXPECT_EQ(titles, c.titles);
    }
}

// Being paired is not enough to end a sync. The second desktop is known to the device and still
// gets NOTPAIRED, because another one is connected; the flag stays set and the owner can
// disconnect as usual afterwards.
TEST_F(HandlerTest, AnotherDesktopCannotEndTheRunningSync) {
    ASSERT_TRUE(h.prefs->AddDTAccountName("desk-2"));
    ASSERT_TRUE(h.Connect());
    EXPECT_EQ(h.Command("DISCONNECT", {{"DESKTOPID", "desk-2"}, {"DESKTOPNAME", "B"}}).Value(),
              "NOTPAIRED");
    EXPECT_TRUE(h.handler->IsConnected());
    EXPECT_EQ(h.Command("DISCONNECT", {{"DESKTOPNAME", "PC"}}).Value(), "OK");
}

// ---------------------------------------------------------------------------------------------
// PAIR

TEST_F(HandlerTest, PairAnswersByModeAndPasscode) {
    // The passcode is compared as a number, so "0042" matches 42. The last code outlives the
    // pairing screen: once it is closed the right code gives INVALIDMODE and another one
    // INVALIDCODE, and the delegate hears of neither. With the screen open, every attempt in the
    // table that does not end in OK is reported as "failed", including one made with the right
    // code during a sync.
    struct Case {
        const char* name;
        bool pairingOn;
        bool connected;
        const char* id;
        const char* passcode;
        const char* reply;
        const char* reported; // to the pairing delegate; null: nothing
    } cases[] = {
        {"new desktop, right code", true, false, "desk-new", "0042", "OK", "succeeded:PC:desk-new"},
        {"paired desktop, right code", true, false, kDesktopId, "42", "ALREADYPAIRED", "failed"},
        {"wrong code", true, false, "desk-new", "43", "INVALIDCODE", "failed"},
        {"screen closed, last code", false, false, "desk-new", "42", "INVALIDMODE", nullptr},
        {"screen closed, other code", false, false, "desk-new", "41", "INVALIDCODE", nullptr},
        {"during a sync", true, true, "desk-new", "42", "ALREADYCONNECTED", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDir d;
        Harness local(d.str());
        if (c.connected)
            ASSERT_TRUE(local.Connect());
        // Pairing is switched on in every case and then off again for the closed-screen ones, so
        // that the handler has a last code to compare with.
        local.handler->EnablePairing(42, &local.pairing);
        if (!c.pairingOn)
            local.handler->DisablePairing();
        const Reply r = local.Exchange(Request({{"OSTXCOMMAND", "PAIR"},
                                                {"DESKTOPNAME", "PC"},
                                                {"DESKTOPID", c.id},
                                                {"PASSCODE", c.passcode}}));
        EXPECT_EQ(r.Value(), c.reply);
        if (c.reported != nullptr)
            EXPECT_EQ(local.pairing.calls, std::vector<std::string>{c.reported});
        else
            EXPECT_TRUE(local.pairing.calls.empty());
        // The handler stores nothing itself: the pairing screen does.
        EXPECT_FALSE(local.prefs->DoesDTAccountExist("desk-new"));
        // The alert belongs to success alone. Failed attempts reach the pairing delegate or
        // nobody, as the table says, but show nothing through the alerts.
        const bool succeeded = std::string(c.reply) == "OK";
        EXPECT_EQ(local.alerts.Alerts().size(), succeeded ? 1u : 0u);
        if (succeeded)
            EXPECT_EQ(local.alerts.Last()->title, "Pairing Succesful!");
    }
}

// The id becomes the name of a folder. Refused are a leading dot, either kind of slash, "..", a
// control character, a byte outside ASCII and more than 128 bytes. These get an ERROR with a code,
// although mode and passcode are right, so the reply does not suggest a mistyped code.
TEST_F(HandlerTest, PairRefusesIdsThatCannotNameAFolder) {
    h.handler->EnablePairing(1234, &h.pairing);
    const std::string longId(129, 'a');
    for (const std::string& id :
         {std::string(".hidden"), std::string("a/b"), std::string("a\\b"), std::string(".."),
          longId, std::string("tab\there"), std::string("caf\xC3\xA9")}) {
        SCOPED_TRACE(id);
        const Reply r = h.Exchange(Request({{"OSTXCOMMAND", "PAIR"},
                                            {"DESKTOPNAME", "PC"},
                                            {"DESKTOPID", id},
                                            {"PASSCODE", "1234"}}));
        EXPECT_EQ(r.Value(), "ERROR");
        EXPECT_EQ(r.Get("ERRORCODE"), kBadArgument);
    }
    // The one folder there belongs to the desktop the harness has paired; no refused id has made
    // another.
    EXPECT_EQ(ListFolder(h.folders.desktopAccounts), std::vector<std::string>{kDesktopId});
    // One report for each of the seven ids. The count is taken before the last exchange, which
    // succeeds.
    EXPECT_EQ(std::count(h.pairing.calls.begin(), h.pairing.calls.end(), "failed"), 7);
    // 128 bytes is still an id.
    EXPECT_EQ(h.Exchange(Request({{"OSTXCOMMAND", "PAIR"},
                                  {"DESKTOPNAME", "PC"},
                                  {"DESKTOPID", std::string(128, 'a')},
                                  {"PASSCODE", "1234"}}))
                  .Value(),
              "OK");
}

TEST_F(HandlerTest, PairWithoutItsPropertiesIsClosedUnanswered) {
    h.handler->EnablePairing(7, &h.pairing);
    // In turn: no passcode, an empty one, one that is not a number, and no desktop name. These are
    // malformed requests rather than failed attempts, so unlike a wrong code they get no reply and
    // the pairing delegate is not told.
    for (const auto& props : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"DESKTOPNAME", "PC"}, {"DESKTOPID", "x"}},
             {{"DESKTOPNAME", "PC"}, {"DESKTOPID", "x"}, {"PASSCODE", ""}},
             {{"DESKTOPNAME", "PC"}, {"DESKTOPID", "x"}, {"PASSCODE", "7x"}},
             {{"DESKTOPID", "x"}, {"PASSCODE", "7"}}}) {
        auto request = props;
        request.insert(request.begin(), {"OSTXCOMMAND", "PAIR"});
        const Reply r = h.Exchange(Request(request));
        EXPECT_FALSE(r.answered);
        EXPECT_TRUE(r.closed);
    }
    EXPECT_TRUE(h.pairing.calls.empty());
}

TEST_F(HandlerTest, PasscodesAndIdsAreNeverLogged) {
    // Set up before the first request so that the lines of every exchange below are captured.
    ConsoleCapture capture;
    h.handler->EnablePairing(4711, &h.pairing);
    h.Exchange(Request({{"OSTXCOMMAND", "PAIR"},
                        {"DESKTOPNAME", "PC"},
                        {"DESKTOPID", "secret-desk"},
                        {"PASSCODE", "4711"}}));
    // The same desktop with a wrong code: a mistyped passcode must stay out of the log just like
    // the right one.
    h.Exchange(Request({{"OSTXCOMMAND", "PAIR"},
                        {"DESKTOPNAME", "PC"},
                        {"DESKTOPID", "secret-desk"},
                        {"PASSCODE", "9999"}}));
    h.Command("ADDFILE", {{"DESKTOPID", "secret-desk"}, {"PATH", "x"}, {"FILESIZE", "1"}}, "x");
    // The command name comes from the peer. It holds an escape character, which could drive a
    // terminal showing the log, and 200 letters, so it has to be cleaned and cut for a line to
    // stay under the limit checked below.
    h.Exchange(Request({{"OSTXCOMMAND", std::string("EVIL\x1b[2J") + std::string(200, 'z')}}));
    for (const std::string& line : capture.Lines()) {
        EXPECT_EQ(line.find("4711"), std::string::npos) << line;
        EXPECT_EQ(line.find("9999"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret-desk"), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_LT(line.size(), 200u) << line;
    }
}

// ---------------------------------------------------------------------------------------------
// Files and folders

TEST_F(HandlerTest, UploadsLandWholeWithTheirDate) {
    ASSERT_TRUE(h.Connect());
    WriteText(Desk("Docs/old.doc"), "old bytes");
    const std::string data = Pattern(5000);
    // The path already holds a file, so this upload replaces it. The checks after it cover the new
    // bytes, a MODDATE equal to the time the file has on disk, and the absence of any helper file,
    // both beside the target and in the incoming folder.
    const Reply r = h.Command("ADDFILE", {{"PATH", "Docs/old.doc"}, {"FILESIZE", "5000"}}, data);
    EXPECT_EQ(r.Value(), "OK");
    struct stat st {};
    ASSERT_EQ(::stat(Desk("Docs/old.doc").c_str(), &st), 0);
    EXPECT_EQ(r.Get("MODDATE"), std::to_string(st.st_mtime));
    EXPECT_EQ(ReadAll<std::string>(Desk("Docs/old.doc")), data);
    EXPECT_EQ(ListFolder(Desk("Docs")), std::vector<std::string>{"old.doc"});
    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());
    EXPECT_EQ(h.freeSpace.asked, 10000u); // twice the size
    // The folder that holds the path is not made for it.
    EXPECT_EQ(h.Command("ADDFILE", {{"PATH", "Nope/a.doc"}, {"FILESIZE", "3"}}, "abc").Value(),
              "ERROR");
    EXPECT_FALSE(fs::exists(Desk("Nope")));
}

TEST_F(HandlerTest, AFolderAtTheDestinationGoesOnlyOnceTheFileTookItsPlace) {
    ASSERT_TRUE(h.Connect());
    WriteText(Desk("Box/inner.txt"), "inner");
    // The destination is a folder with contents, and the upload turns it into a plain file of the
    // same name. The old folder must not linger in the incoming folder either.
    EXPECT_EQ(h.Command("ADDFILE", {{"PATH", "Box"}, {"FILESIZE", "4"}}, "file").Value(), "OK");
    EXPECT_EQ(ReadAll<std::string>(Desk("Box")), "file");
    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());

    // When the new file fails, the folder is back as it was.
    WriteText(Desk("Box2/inner.txt"), "inner");
    // Declared before the harness that is given its address, so it lives longer than the harness
    // does.
    testsupport::FaultyIo io;
    io.failRename = true;
    ScopedDir d;
    Harness faulty(d.str(), &io);
    WriteText(faulty.DesktopFolder() + "/Box2/inner.txt", "inner");
    ASSERT_TRUE(faulty.Connect());
    // With renames failing the new file cannot take its place. The answer is then ERROR, the
    // folder still has its inner file, and nothing is left in the incoming folder.
    EXPECT_EQ(faulty.Command("ADDFILE", {{"PATH", "Box2"}, {"FILESIZE", "4"}}, "file").Value(),
              "ERROR");
    EXPECT_EQ(ReadAll<std::string>(faulty.DesktopFolder() + "/Box2/inner.txt"), "inner");
    EXPECT_TRUE(ListFolder(faulty.handler->IncomingFolder()).empty());
}

TEST_F(HandlerTest, NoSpaceReadsTheBodyAndAnswersNoSpace) {
    ASSERT_TRUE(h.Connect());
    // The 10-byte file would fit into 15 bytes, but the handler asks for twice the size, 20 here,
    // and so refuses it.
    h.freeSpace.freeBytes = 15;
    const Reply r = h.Command("ADDFILE", {{"PATH", "a.doc"}, {"FILESIZE", "10"}}, "0123456789");
    EXPECT_EQ(r.Value(), "NOSPACE");
    EXPECT_FALSE(fs::exists(Desk("a.doc")));
    // The whole body was taken: the next command on the next connection is served.
    EXPECT_EQ(h.Command("FOLDEREXIST", {{"FOLDERNAME", "/"}}).Value(), "FOLDERDOESEXIST");
}

TEST_F(HandlerTest, ChunkedUploadOf150000BytesInThreeChunks) {
    ASSERT_TRUE(h.Connect());
    const std::string data = Pattern(150000);
    // The sizes add up to 150000 and give the offsets 0, 64000 and 128000. Each chunk is a command
    // on a connection of its own, so the handler has to carry the open upload from one connection
    // to the next.
    const size_t sizes[] = {64000, 64000, 22000};
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i) {
        const Reply r = h.Command(
            "ADDFILECHUNK",
            {{"PATH", "big.bin"}, {"FILESIZE", "150000"}, {"CHUNKSIZE", std::to_string(sizes[i])}},
            data.substr(at, sizes[i]));
        at += sizes[i];
        EXPECT_EQ(r.Value(), "OK") << i;
        EXPECT_EQ(r.Get("MODDATE") != "<none>", i == 2) << i;
        if (i < 2) {
            // Nothing shows between the chunks, neither the file nor a temporary one.
            EXPECT_TRUE(ListFolder(h.DesktopFolder()).empty());
            EXPECT_TRUE(h.handler->HasOpenUpload());
        }
    }
    EXPECT_EQ(ReadAll<std::string>(Desk("big.bin")), data);
    EXPECT_FALSE(h.handler->HasOpenUpload());
    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());
}

TEST_F(HandlerTest, AChunkOfAnotherFileAbandonsTheUpload) {
    // Each second chunk contradicts an upload that has 100 of its 300 bytes. The last case names
    // the right file and size, but 100 + 250 runs past 300.
    struct Case {
        const char* name;
        const char* path;
        const char* fileSize;
        const char* chunkSize;
    } cases[] = {
        {"other path", "other.bin", "300", "100"},
        {"other size", "up.bin", "301", "100"},
        {"past the end", "up.bin", "300", "250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDir d;
        Harness local(d.str());
        ASSERT_TRUE(local.Connect());
        ASSERT_EQ(local
                      .Command("ADDFILECHUNK",
                               {{"PATH", "up.bin"}, {"FILESIZE", "300"}, {"CHUNKSIZE", "100"}},
                               Pattern(100))
                      .Value(),
                  "OK");
        const Reply r =
            local.Command("ADDFILECHUNK",
                          {{"PATH", c.path}, {"FILESIZE", c.fileSize}, {"CHUNKSIZE", c.chunkSize}},
                          Pattern(size_t(std::stoi(c.chunkSize))));
        // The odd chunk is refused and the upload already open is dropped with it, leaving neither
        // a file nor a leftover. A desktop has to start that file again from its first byte.
        EXPECT_EQ(r.Value(), "ERROR");
        EXPECT_EQ(r.Get("ERRORCODE"), kBadArgument);
        EXPECT_FALSE(local.handler->HasOpenUpload());
        EXPECT_TRUE(ListFolder(local.DesktopFolder()).empty());
        EXPECT_TRUE(ListFolder(local.handler->IncomingFolder()).empty());
        // The chunk's bytes were taken: a fresh upload starts cleanly on the next connection.
        EXPECT_EQ(local
                      .Command("ADDFILECHUNK",
                               {{"PATH", "up.bin"}, {"FILESIZE", "50"}, {"CHUNKSIZE", "50"}},
                               Pattern(50))
                      .Value(),
                  "OK");
        EXPECT_EQ(ReadAll<std::string>(local.DesktopFolder() + "/up.bin"), Pattern(50));
    }
}

TEST_F(HandlerTest, CancelPendingAndConnectEndAnOpenUploadLeavingNothing) {
    // Three commands that leave no room for an open upload. Each case begins with 100 of 300 bytes
    // received, so a partial file exists that has to disappear.
    for (const char* ender : {"CANCELPENDINGOPP", "CONNECT", "ADDFILE"}) {
        SCOPED_TRACE(ender);
        ScopedDir d;
        Harness local(d.str());
        ASSERT_TRUE(local.Connect());
        ASSERT_EQ(local
                      .Command("ADDFILECHUNK",
                               {{"PATH", "up.bin"}, {"FILESIZE", "300"}, {"CHUNKSIZE", "100"}},
                               Pattern(100))
                      .Value(),
                  "OK");
        // A CONNECT during a sync would be answered ALREADYCONNECTED, so the running sync is ended
        // first and a new one begun.
        if (std::string(ender) == "CONNECT") {
            ASSERT_EQ(local.Command("DISCONNECT", {{"DESKTOPNAME", "PC"}}).Value(), "OK");
            ASSERT_TRUE(local.Connect());
        } else if (std::string(ender) == "ADDFILE") {
            // A whole-file upload to another path drops the chunked one, yet succeeds itself.
            ASSERT_EQ(
                local.Command("ADDFILE", {{"PATH", "w.bin"}, {"FILESIZE", "2"}}, "ab").Value(),
                "OK");
        } else {
            ASSERT_EQ(local.Command(ender).Value(), "OK");
        }
        EXPECT_FALSE(local.handler->HasOpenUpload());
        EXPECT_FALSE(fs::exists(local.DesktopFolder() + "/up.bin"));
        EXPECT_TRUE(ListFolder(local.handler->IncomingFolder()).empty());
    }
}

TEST_F(HandlerTest, GetFileSendsTheWholeFile) {
    ASSERT_TRUE(h.Connect());
    const std::string data = Pattern(150000);
    WriteText(Desk("Docs/a.doc"), data);
    struct stat st {};
    ASSERT_EQ(::stat(Desk("Docs/a.doc").c_str(), &st), 0);
    // With 7000 the output takes the data piecemeal, so the handler must remember how far it got
    // and go on from there. At 7000 bytes a write, the body alone needs at least 22 writes.
    for (size_t limit : {size_t(0), size_t(7000)}) { // one write takes all, or only some
        SCOPED_TRACE(limit);
        const Reply r = h.Exchange(
            Request(
                {{"OSTXCOMMAND", "GETFILE"}, {"DESKTOPID", kDesktopId}, {"PATH", "Docs/a.doc"}}),
            limit);
        // The list is compared whole and in order. The size is called FILE-SIZE in replies, while
        // requests spell it FILESIZE.
        EXPECT_EQ(r.props, (std::vector<std::pair<std::string, std::string>>{
                               {"OSTXREPLY", "OK"},
                               {"MODDATE", std::to_string(st.st_mtime)},
                               {"FILE-SIZE", "150000"}}));
        EXPECT_EQ(r.body, data);
        EXPECT_TRUE(r.closed);
    }
    // An empty file's GET ends after its header.
    WriteText(Desk("empty"), "");
    const Reply empty = h.Command("GETFILE", {{"PATH", "empty"}});
    EXPECT_EQ(empty.Get("FILE-SIZE"), "0");
    EXPECT_TRUE(empty.body.empty());
    EXPECT_TRUE(empty.closed);
    EXPECT_EQ(h.Command("GETFILE", {{"PATH", "missing"}}).Value(), "FILEDOESNOTEXIST");
    // A folder is an error with a code, whereas a missing path has a reply of its own. A desktop
    // can therefore tell "not there" from "there, but not a file".
    const Reply folder = h.Command("GETFILE", {{"PATH", "Docs"}});
    EXPECT_EQ(folder.Value(), "ERROR");
    EXPECT_NE(folder.Get("ERRORCODE"), "<none>");
}

TEST_F(HandlerTest, FilesOf2GiBOrMoreCannotBeHandled) {
    ASSERT_TRUE(h.Connect());
    const int fd = ::open(Desk("huge").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 1 << 31 is 2147483648, one more than a signed 32-bit size can hold. Extending the file
    // without writing gives it that length while taking hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, off_t(1) << 31), 0); // sparse
    ::close(fd);
    // Both ways of fetching refuse the file before sending any of it, so asking for chunks does
    // not get round the limit.
    for (const char* command : {"GETFILE", "GETFILECHUNK"}) {
        const Reply r = h.Command(command, {{"PATH", "huge"}});
        EXPECT_EQ(r.Value(), "ERROR") << command;
        EXPECT_EQ(r.Get("ERRORCODE"), std::to_string(kErrCannotHandle)) << command;
    }
}

TEST_F(HandlerTest, ChunkedDownloadOf150000Bytes) {
    ASSERT_TRUE(h.Connect());
    const std::string data = Pattern(150000);
    WriteText(Desk("big.bin"), data);
    std::string got;
    // The request names no size or offset: the handler picks up to 64000 bytes and keeps the
    // position between commands. After 22000 bytes the file is finished and closed, so a further
    // request begins again at byte 0 instead of reporting an end.
    for (size_t expected : {64000u, 64000u, 22000u, 64000u}) {
        const Reply r = h.Command("GETFILECHUNK", {{"PATH", "big.bin"}});
        EXPECT_EQ(r.Value(), "OK");
        EXPECT_EQ(r.Get("FILE-SIZE"), "150000");
        EXPECT_EQ(r.Get("CHUNKSIZE"), std::to_string(expected));
        EXPECT_EQ(r.body.size(), expected);
        got += r.body;
    }
    // The fourth chunk opened the file again.
    EXPECT_EQ(got, data + data.substr(0, 64000));
}

TEST_F(HandlerTest, AChunkOfAnotherPathEndsTheOpenDownload) {
    ASSERT_TRUE(h.Connect());
    // Different seeds and lengths make the bytes show which file, and which part of it, was sent.
    const std::string a = Pattern(100000, 1), b = Pattern(70000, 2);
    WriteText(Desk("a.bin"), a);
    WriteText(Desk("b.bin"), b);
    EXPECT_EQ(h.Command("GETFILECHUNK", {{"PATH", "a.bin"}}).body, a.substr(0, 64000));
    // The open download of a.bin is dropped and b.bin starts at its beginning, not at the position
    // reached in the other file.
    const Reply other = h.Command("GETFILECHUNK", {{"PATH", "b.bin"}});
    EXPECT_EQ(other.Get("FILE-SIZE"), "70000");
    EXPECT_EQ(other.body, b.substr(0, 64000));
    // A whole-file GET ends it too; the next chunk starts the file afresh.
    EXPECT_EQ(h.Command("GETFILE", {{"PATH", "a.bin"}}).body, a);
    // Had the download of b.bin survived the GET, its remaining 6000 bytes would come now. Getting
    // the first 64000 shows that it began again.
    EXPECT_EQ(h.Command("GETFILECHUNK", {{"PATH", "b.bin"}}).body, b.substr(0, 64000));
}

TEST_F(HandlerTest, QueryFolderListsFilesAndFoldersOnly) {
    ASSERT_TRUE(h.Connect());
    WriteText(Desk("Docs/a.doc"), "a");
    WriteText(Desk("Docs/.DS_Store"), "x");
    WriteText(Desk("Docs/Sub/inner.doc"), "i");
    ASSERT_EQ(::symlink("/etc/passwd", Desk("Docs/link").c_str()), 0);
    // The listing covers one level. A hidden file, the contents of the subfolder and a symbolic
    // link are left out; the file and the subfolder itself remain, with paths relative to the
    // desktop's folder.
    const Reply r = h.Command("QUERYFOLDER", {{"FOLDERNAME", "Docs"}});
    ASSERT_EQ(r.Value(), "OK");
    EXPECT_EQ(r.Get("BODY-SIZE"), std::to_string(r.body.size()));
    EXPECT_NE(r.body.find("PATH=\"Docs/a.doc\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("TYPE=\"1\" PATH=\"Docs/Sub\""), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("DS_Store"), std::string::npos);
    EXPECT_EQ(r.body.find("inner"), std::string::npos);
    EXPECT_EQ(r.body.find("link"), std::string::npos);
    size_t items = 0;
    // Counting the entries catches anything listed beyond the two expected, even under a name that
    // no search above looks for.
    for (size_t at = r.body.find("<FSOBJ"); at != std::string::npos;
         at = r.body.find("<FSOBJ", at + 1))
        ++items;
    EXPECT_EQ(items, 2u);

    // Names that XML 1.0 cannot carry are left out.
    WriteText(Desk("Odd/ctl\x01name"), "c");
    // A lone 0xE9 byte is not valid UTF-8, and the control character above is not allowed in XML
    // at all. Either would make the whole listing unreadable to an XML parser. The name with an
    // ampersand and angle brackets can be escaped, so it stays.
    WriteText(Desk("Odd/caf\xE9"), "l");
    WriteText(Desk("Odd/fine & <ok>"), "f");
    const Reply odd = h.Command("QUERYFOLDER", {{"FOLDERNAME", "Odd"}});
    EXPECT_EQ(odd.body.find("ctl"), std::string::npos) << odd.body;
    EXPECT_EQ(odd.body.find("caf"), std::string::npos) << odd.body;
    EXPECT_NE(odd.body.find("fine"), std::string::npos) << odd.body;

    ASSERT_TRUE(fs::create_directory(Desk("Empty")));
    const Reply empty = h.Command("QUERYFOLDER", {{"FOLDERNAME", "Empty"}});
    // An empty folder still has a body of 12 bytes, the empty set, so it differs from a folder
    // that does not exist, which gets its own reply.
    EXPECT_EQ(empty.Get("BODY-SIZE"), "12");
    EXPECT_EQ(h.Command("QUERYFOLDER", {{"FOLDERNAME", "Nope"}}).Value(), "FOLDERDOESNOTEXIST");
}

TEST_F(HandlerTest, FolderCommands) {
    ASSERT_TRUE(h.Connect());
    WriteText(Desk("file.doc"), "x");
    // The steps run in order on one sync and depend on each other: CREATEFOLDER turns the first
    // answer into the third. It makes the missing parent "A" as well, which ADDFILE does not do
    // for its path.
    struct Step {
        const char* command;
        const char* name;
        const char* reply;
    } steps[] = {
        {"FOLDEREXIST", "A/B", "FOLDERDOESNOTEXIST"},
        {"CREATEFOLDER", "A/B", "OK"},
        {"FOLDEREXIST", "A/B", "FOLDERDOESEXIST"},
        {"FOLDEREXIST", "A//B/", "FOLDERDOESEXIST"}, // empty components collapse
        {"CREATEFOLDER", "A/B", "FOLDERDOESEXIST"},
        {"FOLDEREXIST", "file.doc", "FOLDERDOESEXIST"}, // a file counts
        {"FOLDEREXIST", "/", "FOLDERDOESEXIST"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(h.Command(s.command, {{"FOLDERNAME", s.name}}).Value(), s.reply)
            << s.command << " " << s.name;
    EXPECT_TRUE(fs::is_directory(Desk("A/B")));
    // A path command without its path property is answered ERROR here instead of being closed in
    // silence.
    for (const char* command :
         {"FOLDEREXIST", "CREATEFOLDER", "DELETEFILEORFOLDER", "MOVETORECYCLE"})
        EXPECT_EQ(h.Command(command, {}).Value(), "ERROR") << command; // no path
}

TEST_F(HandlerTest, DeleteRemovesTheTreeAndRecycleMovesAside) {
    ASSERT_TRUE(h.Connect());
    WriteText(Desk("Tree/x/y.doc"), "y");
    EXPECT_EQ(h.Command("DELETEFILEORFOLDER", {{"PATH", "Tree"}}).Value(), "OK");
    EXPECT_FALSE(fs::exists(Desk("Tree")));
    // Deleting something that is already gone has a reply of its own, so a repeated command cannot
    // be mistaken for a failure.
    EXPECT_EQ(h.Command("DELETEFILEORFOLDER", {{"PATH", "Tree"}}).Value(), "FILEDOESNOTEXIST");

    // The file keeps its relative path below the recycle folder, so Sub/a.doc lands in Lost &
    // Found/Sub. An older file is already there and is replaced by the newer one.
    WriteText(Desk("Sub/a.doc"), "new");
    WriteText(Desk("Lost & Found/Sub/a.doc"), "old");
    EXPECT_EQ(h.Command("MOVETORECYCLE", {{"PATH", "Sub/a.doc"}}).Value(), "OK");
    EXPECT_EQ(ReadAll<std::string>(Desk("Lost & Found/Sub/a.doc")), "new");
    EXPECT_FALSE(fs::exists(Desk("Sub/a.doc")));
    WriteText(Desk("Other/b.doc"), "b");
    // Nothing exists under Lost & Found/Other yet, so the move also has to make the folder it
    // needs.
    EXPECT_EQ(h.Command("MOVETORECYCLE", {{"PATH", "Other/b.doc"}}).Value(), "OK");
    EXPECT_EQ(ReadAll<std::string>(Desk("Lost & Found/Other/b.doc")), "b");
    EXPECT_EQ(h.Command("MOVETORECYCLE", {{"PATH", "Other/b.doc"}}).Value(), "FILEDOESNOTEXIST");
    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());

    // A recycle folder that is a link out is not followed.
    const auto canary = h.CanarySnapshot();
    // Swaps the real recycle folder for a link to the canary folder outside. Following it would
    // move the file out of the desktop's folder, so the command must fail, leave c.doc where it
    // was and leave the canary unchanged.
    fs::remove_all(Desk("Lost & Found"));
    ASSERT_EQ(::symlink(h.Canary().c_str(), Desk("Lost & Found").c_str()), 0);
    WriteText(Desk("c.doc"), "c");
    const Reply r = h.Command("MOVETORECYCLE", {{"PATH", "c.doc"}});
    EXPECT_EQ(r.Value(), "ERROR");
    EXPECT_EQ(r.Get("ERRORCODE"), kBadArgument);
    EXPECT_EQ(ReadAll<std::string>(Desk("c.doc")), "c");
    EXPECT_EQ(h.CanarySnapshot(), canary);
}

// Both kinds of upload must reach the index, and it must follow deletions. The index knows a file
// by a path starting at "/Desktop Accounts" and the desktop's id, not by its place on disk.
// Deleting the folder Tree must also drop the entry of the file inside it.
TEST(HandlerSearchIndex, UploadsAreIndexedAndDeletionsDropped) {
    ScopedDir d;
    // The third argument gives the harness a search index; the fixture's harness above is built
    // without it.
    Harness h(d.str(), nullptr, true);
    ASSERT_NE(h.search, nullptr);
    ASSERT_TRUE(h.Connect());
    ASSERT_EQ(h.Command("CREATEFOLDER", {{"FOLDERNAME", "Tree"}}).Value(), "OK");
    ASSERT_EQ(h.Command("ADDFILE", {{"PATH", "Tree/quokka.doc"}, {"FILESIZE", "3"}}, "abc").Value(),
              "OK");
    ASSERT_EQ(h.Command("ADDFILECHUNK",
                        {{"PATH", "wombat.doc"}, {"FILESIZE", "3"}, {"CHUNKSIZE", "3"}}, "abc")
                  .Value(),
              "OK");
    EXPECT_EQ(h.search->numberOfFilesLike("quokka"), 1u);
    EXPECT_EQ(h.search->numberOfFilesLike("wombat"), 1u);
    const std::vector<std::string> found = h.search->getFilesLike("quokka", 0, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "/Desktop Accounts/desk-1/Tree/quokka.doc");
    EXPECT_EQ(h.Command("DELETEFILEORFOLDER", {{"PATH", "wombat.doc"}}).Value(), "OK");
    EXPECT_EQ(h.search->numberOfFilesLike("wombat"), 0u);
    EXPECT_EQ(h.Command("DELETEFILEORFOLDER", {{"PATH", "Tree"}}).Value(), "OK");
    EXPECT_EQ(h.search->numberOfFilesLike("quokka"), 0u);
}

// The program closes its index in the background and opens another: the handler asks for the
// index of the moment, so a closed one is never touched and the new one is told.
TEST(HandlerSearchIndex, FollowsTheIndexOfTheMoment) {
    ScopedDir d;
    Harness h(d.str(), nullptr, true);
    ASSERT_TRUE(h.Connect());
    // Closes the index in the middle of a sync. The upload that follows has nowhere to be entered
    // and must still be answered OK.
    h.search.reset();
    ASSERT_EQ(h.Command("ADDFILE", {{"PATH", "quokka.doc"}, {"FILESIZE", "3"}}, "abc").Value(),
              "OK");
    // A new index object on the same files. The handler has not been told about it, so the uploads
    // and deletions below appear in it only if the handler looks the index up each time.
    h.search = SearchDatabase::Open(*h.files, &h.center);
    ASSERT_NE(h.search, nullptr);
    ASSERT_EQ(h.Command("ADDFILE", {{"PATH", "wombat.doc"}, {"FILESIZE", "3"}}, "abc").Value(),
              "OK");
    EXPECT_EQ(h.search->numberOfFilesLike("wombat"), 1u);
    EXPECT_EQ(h.Command("DELETEFILEORFOLDER", {{"PATH", "wombat.doc"}}).Value(), "OK");
    EXPECT_EQ(h.search->numberOfFilesLike("wombat"), 0u);
}

// ---------------------------------------------------------------------------------------------
// What a hostile peer may try

struct PathCommand {
    // Describes how one command is sent: the property that carries its path, and whether a body
    // and its sizes have to go with it.
    const char* command;
    const char* property;
    bool upload;
};
// The test of the desktop's folder itself walks its own table of expected replies by the same
// index. A command added here needs a row at the same position there.
const PathCommand kPathCommands[] = {
    {"ADDFILE", "PATH", true},
    {"ADDFILECHUNK", "PATH", true},
    {"GETFILE", "PATH", false},
    {"GETFILECHUNK", "PATH", false},
    {"FOLDEREXIST", "FOLDERNAME", false},
    {"CREATEFOLDER", "FOLDERNAME", false},
    {"QUERYFOLDER", "FOLDERNAME", false},
    {"DELETEFILEORFOLDER", "PATH", false},
    {"MOVETORECYCLE", "PATH", false},
};

// Sends one command with the given path and whatever else it needs to be complete, so that a
// refusal can only be about the path. Uploads announce 5 bytes and send 5; as a chunk that is the
// whole file, so an upload wrongly accepted would land at once and be seen.
Reply PathRequest(Harness& h, const PathCommand& c, const std::string& path) {
    std::vector<std::pair<std::string, std::string>> props = {{c.property, path}};
    std::string body;
    if (c.upload) {
        props.emplace_back("FILESIZE", "5");
        if (std::string(c.command) == "ADDFILECHUNK")
            props.emplace_back("CHUNKSIZE", "5");
        body = "EVIL!";
    }
    return h.Command(c.command, props, body);
}

TEST_F(HandlerTest, PathsNeverLeaveTheDesktopsFolder) {
    // A link planted inside that leads to the canary outside.
    ASSERT_EQ(::symlink(h.Canary().c_str(), Desk("out").c_str()), 0);
    ASSERT_EQ(::symlink((h.Canary() + "/sub/keep.txt").c_str(), Desk("outfile").c_str()), 0);
    // The contents of the folder outside, taken before any command runs. The links lie inside the
    // desktop's folder and are not part of it.
    const auto canary = h.CanarySnapshot();
    ASSERT_TRUE(h.Connect());
    for (const PathCommand& c : kPathCommands) {
        // The paths climb out with "..", or pass through a planted link. "./a" would stay inside
        // and is refused all the same: dot components are not resolved, they are not accepted. The
        // links as last component are treated separately below.
        for (const char* path : {"../x", "a/../../x", "/..", "./a", "..", "out/sub/keep.txt",
                                 "out/new", "out/sub", "outfile/x", "../canary/sub/keep.txt"}) {
            SCOPED_TRACE(std::string(c.command) + " " + path);
            const Reply r = PathRequest(h, c, path);
            EXPECT_EQ(r.Value(), "ERROR");
            EXPECT_EQ(r.Get("ERRORCODE"), kBadArgument);
            EXPECT_TRUE(r.closed);
            // Compared after every request, so that damage is reported with the command and path
            // that caused it.
            EXPECT_EQ(h.CanarySnapshot(), canary);
        }
    }
    // An upload onto a link replaces the link, never the file it names.
    EXPECT_EQ(h.Command("ADDFILE", {{"PATH", "outfile"}, {"FILESIZE", "5"}}, "EVIL!").Value(),
              "OK");
    EXPECT_FALSE(fs::is_symlink(Desk("outfile")));
    EXPECT_EQ(ReadAll<std::string>(Desk("outfile")), "EVIL!");
    EXPECT_EQ(h.CanarySnapshot(), canary);
    // The link itself is the desktop's to remove: only the link goes.
    EXPECT_EQ(h.Command("DELETEFILEORFOLDER", {{"PATH", "out"}}).Value(), "OK");
    EXPECT_EQ(h.CanarySnapshot(), canary);
    // The body of a refused upload was taken: the connection after it is served.
    EXPECT_EQ(h.Exchange(Request({{"OSTXCOMMAND", "PING"}})).Value(), "OK");
    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());
}

// The path "/" stands for the desktop's folder itself. Asking whether it exists, creating it and
// listing it give ordinary answers. Commands that would read it as a file, replace it, delete it
// or move it must fail, or one request could take away everything the desktop has stored.
TEST_F(HandlerTest, TheDesktopsFolderItselfThroughEveryPathCommand) {
    WriteText(Desk("keep.doc"), "keep");
    ASSERT_TRUE(h.Connect());
    struct Expect {
        const char* command;
        const char* reply;
    } expected[] = {
        {"ADDFILE", "ERROR"},
        {"ADDFILECHUNK", "ERROR"},
        {"GETFILE", "ERROR"},
        {"GETFILECHUNK", "ERROR"},
        {"FOLDEREXIST", "FOLDERDOESEXIST"},
        {"CREATEFOLDER", "FOLDERDOESEXIST"},
        {"QUERYFOLDER", "OK"},
        {"DELETEFILEORFOLDER", "ERROR"},
        {"MOVETORECYCLE", "ERROR"},
    };
    for (size_t i = 0; i < std::size(kPathCommands); ++i) {
        SCOPED_TRACE(kPathCommands[i].command);
        // Stops the test if the two tables have fallen out of step; otherwise a command would be
        // checked against the reply of another.
        ASSERT_STREQ(kPathCommands[i].command, expected[i].command);
        const Reply r = PathRequest(h, kPathCommands[i], "/");
        EXPECT_EQ(r.Value(), expected[i].reply);
        if (std::string(expected[i].reply) == "ERROR")
            EXPECT_EQ(r.Get("ERRORCODE"), kBadArgument);
    }
    EXPECT_EQ(ListFolder(h.DesktopFolder()), std::vector<std::string>{"keep.doc"});
    EXPECT_EQ(ReadAll<std::string>(Desk("keep.doc")), "keep");
}

TEST_F(HandlerTest, CommandsOutsideTheirDesktopsSyncAreRefused) {
    // A second paired desktop with a folder of its own, for the case of a known desktop speaking
    // while another one is connected.
    ASSERT_TRUE(h.prefs->AddDTAccountName("desk-2"));
    fs::create_directories(h.folders.desktopAccounts + "/desk-2");
    WriteText(Desk("a.doc"), "a");
    const auto before = ListTree(h.folders.desktopAccounts);
    // The refusal takes two forms: the two uploads and QUERYFOLDER are closed without a reply, the
    // others are told NOTPAIRED.
    struct Case {
        const char* command;
        const char* reply; // null: closed without a reply
    } cases[] = {
        {"ADDFILE", nullptr},           {"ADDFILECHUNK", nullptr},
        {"GETFILE", "NOTPAIRED"},       {"GETFILECHUNK", "NOTPAIRED"},
        {"FOLDEREXIST", "NOTPAIRED"},   {"CREATEFOLDER", "NOTPAIRED"},
        {"QUERYFOLDER", nullptr},       {"DELETEFILEORFOLDER", "NOTPAIRED"},
        {"MOVETORECYCLE", "NOTPAIRED"}, {"CANCELPENDINGOPP", "NOTPAIRED"},
    };
    // Unpaired, paired but not connected, and paired while another desktop syncs.
    for (int situation = 0; situation < 3; ++situation) {
        ScopedDir d;
        // This situation has to come last, since the sync opened here is not ended again before
        // the test is over.
        if (situation == 2)
            ASSERT_TRUE(h.Connect());
        const char* id = situation == 0 ? "stranger" : situation == 1 ? kDesktopId : "desk-2";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(situation) + " " + c.command);
            // Every request carries the properties of all the commands, so none is refused for
            // lack of one. The uploads, found by their common prefix, get a one-byte body to match
            // the sizes.
            const Reply r = h.Command(c.command,
                                      {{"DESKTOPID", id},
                                       {"PATH", "a.doc"},
                                       {"FOLDERNAME", "new"},
                                       {"FILESIZE", "1"},
                                       {"CHUNKSIZE", "1"}},
                                      std::string(c.command).rfind("ADDFILE", 0) == 0 ? "z" : "");
            if (c.reply == nullptr)
                EXPECT_FALSE(r.answered);
            else
                EXPECT_EQ(r.Value(), c.reply);
            EXPECT_TRUE(r.closed);
        }
        // Nothing was uploaded, created, deleted or moved for either desktop, whichever situation
        // it was.
        EXPECT_EQ(ListTree(h.folders.desktopAccounts), before);
        // A stranger's commands do not end the running sync, nor alert the user.
        EXPECT_EQ(h.handler->IsConnected(), situation == 2);
        EXPECT_TRUE(h.alerts.Alerts().empty());
    }
}

TEST_F(HandlerTest, HeadersAreBounded) {
    // 16,000 bytes without a NUL: closed without a reply, nothing more read.
    std::string header = "OSTXCOMMAND:PING\r" + std::string(16000, 'A');
    const Reply r = h.Exchange(header);
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.closed);
    // 15,999 bytes and the NUL are still a header.
    std::string fits = "OSTXCOMMAND:PING\rX:";
    // The text so far is 19 bytes, so 15979 letters and the CR bring it to 15999, and the NUL
    // makes 16000. The limit therefore includes the NUL.
    fits += std::string(15999 - fits.size() - 1, 'b') + "\r";
    fits.push_back('\0');
    ASSERT_EQ(fits.size(), 16000u);
    EXPECT_EQ(h.Exchange(fits).Value(), "OK");
    // A line without a colon before the last: the stream-error path, no reply.
    EXPECT_FALSE(h.Exchange(std::string("garbage\rOSTXCOMMAND:PING\r") + '\0').answered);
}

TEST_F(HandlerTest, SizesMustBeDecimalWithin32Bits) {
    ASSERT_TRUE(h.Connect());
    // Too large, negative, trailing letters, zero, empty, a leading space, hexadecimal, and
    // 2147483648, one above the largest signed 32-bit value. A lenient parser would take some of
    // them, " 5" or "12abc" for instance, so the text has to be plain digits from start to end.
    for (const char* size : {"99999999999", "-5", "12abc", "0", "", " 5", "0x10", "2147483648"}) {
        // First the bad value stands in FILESIZE for both uploads; after this loop it stands in
        // CHUNKSIZE beside a good FILESIZE. So each property is shown to be checked by itself.
        for (const char* command : {"ADDFILE", "ADDFILECHUNK"}) {
            SCOPED_TRACE(std::string(command) + " " + size);
            const Reply r = h.Command(
                command, {{"PATH", "n.bin"}, {"FILESIZE", size}, {"CHUNKSIZE", "5"}}, "12345");
            EXPECT_FALSE(r.answered);
            EXPECT_TRUE(r.closed);
        }
        SCOPED_TRACE(std::string("CHUNKSIZE ") + size);
        EXPECT_FALSE(h.Command("ADDFILECHUNK",
                               {{"PATH", "n.bin"}, {"FILESIZE", "5"}, {"CHUNKSIZE", size}}, "12345")
                         .answered);
    }
    EXPECT_TRUE(ListFolder(h.DesktopFolder()).empty());
    EXPECT_TRUE(h.handler->IsConnected()); // an unanswered command does not end the sync
}

TEST_F(HandlerTest, ABodyLongerThanAnnouncedIsReadNoFurther) {
    ASSERT_TRUE(h.Connect());
    // The body is 21 bytes long and 10 were announced. The file gets exactly those 10, and the
    // rest is neither stored nor taken as another command, since the connection is closed.
    const Reply r =
        h.Command("ADDFILE", {{"PATH", "ten.bin"}, {"FILESIZE", "10"}}, "0123456789EXTRA-BYTES");
    EXPECT_EQ(r.Value(), "OK");
    EXPECT_EQ(ReadAll<std::string>(Desk("ten.bin")), "0123456789");
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(h.listenersMade, 1); // the server is kept, only the connection goes
}

// ---------------------------------------------------------------------------------------------
// Timers

TEST_F(HandlerTest, SilentAndStalledConnectionsAreClosed) {
    // A silent connection: closed 5 s after the accept; no alert outside a sync.
    auto [in, out] = h.Open("");
    // The scheduler is the test's own clock, counted in milliseconds, so limits can be tried one
    // millisecond before and exactly on time without waiting.
    h.scheduler.Advance(4999);
    EXPECT_FALSE(in->closed);
    h.scheduler.Advance(1);
    EXPECT_TRUE(in->closed);
    EXPECT_TRUE(h.alerts.Alerts().empty());

    // A body that stops coming: closed after 60 s without progress, the upload dropped.
    ASSERT_TRUE(h.Connect());
    auto [bin, bout] = h.Open(Request({{"OSTXCOMMAND", "ADDFILE"},
                                       {"DESKTOPID", kDesktopId},
                                       {"PATH", "slow.bin"},
                                       {"FILESIZE", "100"}}) +
                              "half");
    // The deadline counts from the last progress, not from the start. Four bytes arrive at 59 s,
    // which moves it from 60 s to 119 s; at 118 s the connection is still open, and at 119 s it is
    // closed.
    h.scheduler.Advance(59000);
    const std::string more = "more";
    bin->bytes.insert(bin->bytes.end(), more.begin(), more.end());
    h.Pump(bin, bout);
    h.scheduler.Advance(59000); // progress 59 s ago moved the deadline on
    EXPECT_FALSE(bin->closed);
    h.scheduler.Advance(1000);
    EXPECT_TRUE(bin->closed);
    // The stalled command belonged to the connected desktop, so its sync ends along with the
    // connection.
    EXPECT_FALSE(h.handler->IsConnected());
    EXPECT_FALSE(fs::exists(Desk("slow.bin")));
    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());
    EXPECT_EQ(h.delegate.calls.back(), "syncStopped");

    // A reply nobody reads: closed too.
    ASSERT_TRUE(h.Connect());
    WriteText(Desk("r.bin"), Pattern(200000));
    // The last argument makes the output take nothing, so the reply cannot leave and the 60-second
    // limit has to work on the sending side too.
    auto [rin, rout] = h.Open(
        Request({{"OSTXCOMMAND", "GETFILE"}, {"DESKTOPID", kDesktopId}, {"PATH", "r.bin"}}), true);
    EXPECT_FALSE(rin->closed); // waits for space events that never come
    h.scheduler.Advance(59999);
    EXPECT_FALSE(rin->closed);
    h.scheduler.Advance(1);
    EXPECT_TRUE(rin->closed);
}

// A failure ends the sync only when it happens inside a command of the connected desktop. Before a
// header is complete nobody knows whose connection it is, so trouble there must not cost the user
// a running sync or raise an alert.
TEST_F(HandlerTest, OtherHostsFailuresDoNotEndTheSync) {
    ASSERT_TRUE(h.Connect());
    // A header that does not parse, a silent connection, a connection that breaks, and a
    // stranger's ADDFILE.
    EXPECT_FALSE(h.Exchange(std::string("garbage\rOSTXCOMMAND:PING\r") + '\0').answered);
    auto [silentIn, silentOut] = h.Open("OSTXCOMM");
    // Five seconds is the limit for a header to arrive. It is far below the 60 seconds of the idle
    // sync, so only this connection is closed.
    h.scheduler.Advance(5000);
    EXPECT_TRUE(silentIn->closed);
    auto [brokenIn, brokenOut] = h.Open("");
    // An error event on a connection that has sent nothing: it is closed, but it cannot be put
    // down to the connected desktop.
    h.handler->HandleStreamEvent(*h.InStream(), StreamEvent::kErrorOccurred);
    EXPECT_TRUE(brokenIn->closed);
    EXPECT_FALSE(
        h.Command("ADDFILE", {{"DESKTOPID", "stranger"}, {"PATH", "x"}, {"FILESIZE", "1"}}, "x")
            .answered);
    EXPECT_TRUE(h.handler->IsConnected());
    // The list still holds nothing but the start, so none of the four failures reached the screens
    // as a stop.
    EXPECT_EQ(h.delegate.calls, std::vector<std::string>{"syncStarted"});
    EXPECT_TRUE(h.alerts.Alerts().empty());
    EXPECT_EQ(h.Command("FOLDEREXIST", {{"FOLDERNAME", "/"}}).Value(), "FOLDERDOESEXIST");
    // The desktop's own connection breaking inside a command ends it, with the alert.
    auto [ownIn, ownOut] = h.Open(Request({{"OSTXCOMMAND", "ADDFILE"},
                                           {"DESKTOPID", kDesktopId},
                                           {"PATH", "y"},
                                           {"FILESIZE", "10"}}) +
                                  "12345");
    // Half of the announced body has come when the stream ends. The header had already named the
    // connected desktop, so this break counts as its own.
    h.handler->HandleStreamEvent(*h.InStream(), StreamEvent::kEndEncountered);
    EXPECT_FALSE(h.handler->IsConnected());
    EXPECT_EQ(h.delegate.calls.back(), "syncStopped");
    ASSERT_EQ(h.alerts.Alerts().size(), 1u);
    EXPECT_EQ(h.alerts.Last()->title.rfind("An error occurred during synchronization", 0), 0u);
    EXPECT_FALSE(fs::exists(Desk("y")));
}

// Shutting the server down (desktop sync turned off) in the middle of a synchronisation ends
// it: the partial upload goes, the screens hear that it stopped, and nothing listens.
TEST_F(HandlerTest, ShuttingDownEndsTheSyncInProgress) {
    ASSERT_TRUE(h.Connect());
    // Leaves an upload with 5 of 10 bytes, so that the shutdown meets an open connection, a
    // running sync and a partial file at once.
    auto [in, out] = h.Open(Request({{"OSTXCOMMAND", "ADDFILE"},
                                     {"DESKTOPID", kDesktopId},
                                     {"PATH", "half.bin"},
                                     {"FILESIZE", "10"}}) +
                            "12345");
    h.handler->ShutDownServer();
    EXPECT_TRUE(in->closed);
    EXPECT_FALSE(h.handler->IsConnected());
    EXPECT_FALSE(h.handler->IsServerSetup());
    EXPECT_EQ(h.delegate.calls.back(), "syncStopped");
    // The end of the sync is posted once by the shutdown itself. The count is checked again after
    // two minutes on the test's clock, longer than any timeout tried in this file, to show that no
    // timer was left to post it a second time.
    EXPECT_EQ(h.finishedPosts, 1);
    EXPECT_FALSE(fs::exists(Desk("half.bin")));
    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());
    // Nothing of the ended sync fires later.
    h.scheduler.Advance(120000);
    EXPECT_EQ(h.finishedPosts, 1);
    EXPECT_TRUE(h.alerts.Alerts().empty());
    // Turned on again, a desktop connects anew.
    h.handler->SetupServer();
    ASSERT_TRUE(h.Connect());
}

TEST_F(HandlerTest, IdleSyncTimesOutAfter60Seconds) {
    ASSERT_TRUE(h.Connect());
    // One millisecond short of the limit. The command that follows starts the 60 seconds again, so
    // the next 59999 end just before the new deadline rather than far past the old one.
    h.scheduler.Advance(59999);
    EXPECT_TRUE(h.handler->IsConnected());
    EXPECT_EQ(h.Command("FOLDEREXIST", {{"FOLDERNAME", "/"}}).Value(), "FOLDERDOESEXIST");
    h.scheduler.Advance(59999); // the timer started again after that command
    EXPECT_TRUE(h.handler->IsConnected());
    h.scheduler.Advance(1);
    EXPECT_FALSE(h.handler->IsConnected());
    EXPECT_EQ(h.delegate.calls.back(), "syncStopped");
    EXPECT_EQ(h.finishedPosts, 1);
    // The timeout replaces the listener, whereas an ordinary command closes its connection and
    // keeps the listener it came through.
    EXPECT_EQ(h.listenersMade, 2); // a new server
    ASSERT_NE(h.alerts.Last(), nullptr);
    EXPECT_EQ(h.alerts.Last()->title.rfind("The synchronization was interrupted", 0), 0u);
    // No timer runs outside a sync.
    EXPECT_EQ(h.scheduler.Pending(), 0u);
}

TEST_F(HandlerTest, ServerFailuresAreShown) {
    struct Case {
        bool startFails, publishFails;
        const char* title;
    } cases[] = {{true, false, "Failed creating server"},
                 {false, true, "Failed advertising server"},
                 {false, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title ? c.title : "none");
        // The same handler goes through all the cases, so alerts of the case before must not be
        // counted in this one. The two flags below apply to the listener that SetupServer makes
        // next.
        h.alerts.Clear();
        h.nextStartFails = c.startFails;
        h.nextPublishFails = c.publishFails;
        h.handler->SetupServer();
        if (c.title == nullptr) {
            EXPECT_TRUE(h.alerts.Alerts().empty());
            EXPECT_EQ(h.listener->published, "_ostxsync._tcp");
            continue;
        }
        ASSERT_EQ(h.alerts.Alerts().size(), 1u);
        EXPECT_EQ(h.alerts.Last()->title, c.title);
        EXPECT_EQ(h.alerts.Last()->message, "Check your networking configuration.");
        // Not published after a failed start.
        EXPECT_EQ(h.listener->published.empty(), c.startFails);
    }
    h.handler->ShutDownServer();
    EXPECT_FALSE(h.handler->IsServerSetup());
    EXPECT_EQ(h.handler->GetPort(), 0u);
}

TEST_F(HandlerTest, SyncFromDeviceNamesTheDesktopUntilTheNextCommand) {
    // Does not connect by itself: it puts the desktop's id into the published record and tells the
    // delegate. The sync starts when that desktop answers with CONNECT.
    h.handler->StartSyncFromDevice(kDesktopId);
    EXPECT_EQ(h.listener->txtRecords.back(), kDesktopId);
    EXPECT_EQ(h.delegate.calls, std::vector<std::string>{"syncFromDeviceStarted"});
    ASSERT_TRUE(h.Connect());
    EXPECT_EQ(h.listener->txtRecords.back(), ""); // every command publishes an empty one
    EXPECT_EQ(h.handler->GetIPAddress(), "None");
    EXPECT_EQ(h.handler->GetPort(), 4242u);
    // A document closed and opened again outside a sync publishes the state, nothing more.
    ASSERT_EQ(h.Command("DISCONNECT", {{"DESKTOPNAME", "PC"}}).Value(), "OK");
    // Counts the calls so far. The three state changes below, one of them a repetition, must not
    // add to them, because no sync is running that could be interrupted.
    const size_t calls = h.delegate.calls.size();
    h.handler->UpdateServerState(ServerState::kDocumentShowing);
    h.handler->UpdateServerState(ServerState::kDocumentShowing);
    h.handler->UpdateServerState(ServerState::kBrowserShowing);
    EXPECT_EQ(h.delegate.calls.size(), calls);
    EXPECT_EQ(h.listener->state, 0);
}

// ---------------------------------------------------------------------------------------------
// Upload faults: every native call failed in turn

TEST(HandlerUploadFaults, EachFailingCallAnswersErrorAndLeavesTheOldFile) {
    // The cases combine the upload in one piece or in chunks, with and without unnamed temporary
    // files, and a failure that happens once or stays. Without unnamed files the partial upload
    // has a name on disk, which the handler then has to remove itself.
    struct Case {
        bool chunked, unnamed, persistent; // persistent: the disk stays full
    } cases[] = {
        {false, true, false}, {false, false, false}, {true, true, false},
        {true, false, false}, {false, true, true},   {true, true, true},
    };
    for (const Case& c : cases) {
        const bool chunked = c.chunked, unnamed = c.unnamed;
        {
            SCOPED_TRACE(std::string(chunked ? "chunked" : "whole") +
                         (unnamed ? "" : ", no unnamed files") +
                         (c.persistent ? ", disk stays full" : ""));
            ScopedDir d;
            Harness h(d.str());
            const std::string target = h.DesktopFolder() + "/doc.bin";
            // Old and new contents differ in length and seed, so a cut, mixed or partly written
            // file matches neither of them.
            const std::string oldData = Pattern(3000, 1), newData = Pattern(9000, 2);
            bool answeredOk = false;
            testsupport::FailEachCallOptions options;
            options.persistent = c.persistent;
            // Refusing unnamed files makes the handler use its other way of holding a partial
            // upload, which then goes through the same failures.
            options.configure = [&](testsupport::FaultyIo& layer) {
                layer.refuseUnnamed = !unnamed;
            };
            const int points = testsupport::FailEachCall(
                [&] {
                    // Restores the old file and opens a sync before every round, since the round
                    // before may have replaced the one and its check ended the other.
                    WriteAll<std::string>(target, oldData);
                    ASSERT_TRUE(h.Connect());
                },
                [&]() -> ResultCode {
                    std::string last;
                    if (!chunked) {
                        last = h.Command("ADDFILE", {{"PATH", "doc.bin"}, {"FILESIZE", "9000"}},
                                         newData)
                                   .Value();
                    } else {
                        // Three chunks of 3000 bytes. The loop stops at the first answer that is
                        // not OK, because the upload is gone by then and a later chunk would hide
                        // the failing reply in "last".
                        for (size_t at = 0; at < newData.size(); at += 3000) {
                            const Reply r = h.Command(
                                "ADDFILECHUNK",
                                {{"PATH", "doc.bin"}, {"FILESIZE", "9000"}, {"CHUNKSIZE", "3000"}},
                                newData.substr(at, 3000));
                            last = r.Value();
                            if (last != "OK")
                                break;
                        }
                    }
                    // Kept for the check that follows: a failed call does not have to fail the
                    // upload, so the reply decides which contents the file must have.
                    answeredOk = last == "OK";
                    EXPECT_TRUE(last == "OK" || last == "ERROR") << last;
                    return answeredOk ? 0 : kErrFailed;
                },
                [&](int call, ResultCode) {
                    SCOPED_TRACE(call);
                    const std::string now = ReadAll<std::string>(target);
                    // OK means the new bytes are there; anything else the old ones.
                    EXPECT_EQ(now, answeredOk ? newData : oldData);
                    EXPECT_EQ(ListFolder(h.DesktopFolder()), std::vector<std::string>{"doc.bin"});
                    EXPECT_TRUE(ListFolder(h.handler->IncomingFolder()).empty());
                    EXPECT_FALSE(h.handler->HasOpenUpload());
                    // Ends the sync so that the CONNECT of the next round is not answered
                    // ALREADYCONNECTED. It also shows that the handler still serves commands after
                    // the failure.
                    ASSERT_EQ(h.Command("DISCONNECT", {{"DESKTOPNAME", "PC"}}).Value(), "OK");
                },
                options);
            // Guards against an empty success: if no native call were intercepted, every check
            // above would pass without having tested a failure.
            EXPECT_GT(points, 5);
        }
    }
}

// A process killed at each native call of an upload: the destination holds its old or its new
// bytes, never a part, nothing shows beside it, and the next start leaves sync's folder empty.
TEST(HandlerUploadKills, AKillAtEachCallLeavesNoPartialFile) {
    // Folder, harness and sync are made once, outside the repeated part, so the kills fall on
    // calls of the upload and not on those of the connection.
    ScopedDir d;
    Harness h(d.str());
    ASSERT_TRUE(h.Connect());
    const std::string target = h.DesktopFolder() + "/doc.bin";
    const std::string oldData = Pattern(2000, 3), newData = Pattern(6000, 4);
    const int points = testsupport::KillAtEachCall(
        [&] { WriteAll<std::string>(target, oldData); },
        [&]() -> ResultCode {
            return h.Command("ADDFILE", {{"PATH", "doc.bin"}, {"FILESIZE", "6000"}}, newData)
                               .Value() == "OK"
                       ? 0
                       : kErrFailed;
        },
        [&](int call) {
            SCOPED_TRACE(call);
            const std::string now = ReadAll<std::string>(target);
            // A killed run leaves no reply to go by, so either content is accepted, but nothing in
            // between; the size is printed to help recognise a partial file.
            EXPECT_TRUE(now == oldData || now == newData) << now.size();
            // Call 0 is the round in which the upload must have gone through, so here the old
            // bytes would be wrong.
            if (call == 0)
                EXPECT_EQ(now, newData);
            EXPECT_EQ(ListFolder(h.DesktopFolder()), std::vector<std::string>{"doc.bin"});
            // A second harness on the same folder plays the next start of the program. A killed
            // upload had no chance to clear up after itself, so what it left in the incoming
            // folder has to be removed at this point.
            Harness restarted(d.str());
            EXPECT_TRUE(ListFolder(restarted.handler->IncomingFolder()).empty());
        });
    EXPECT_GT(points, 3);
}

} // namespace

} // namespace test_protocol_handler
