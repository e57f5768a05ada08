// Outside readers' answers kept by exactly what they read (the C++ side of
// testsupport/peer_verdicts.py; both read and write the same files under testsupport/verdicts).
//
// A check asks a peer through AskPeer (or SofficeConvert, which goes through it). The answer is
// kept in testsupport/verdicts/NAME/KK/KEY.json, KEY being a hash of the peer's name, its
// installed version (the Debian packages that make it), the arguments that decide the answer,
// and the contents of every input and helper source. The same question asked later takes the
// kept answer instead of starting the peer. Only the peer's side is kept: this program's side of
// each comparison is made afresh, so the check stays exactly as strict.
//
// OSTX_PEERS=cached (default) uses a matching kept answer, else runs the peer and keeps its
// answer; OSTX_PEERS=refresh runs every peer and replaces the kept answers (the full run).
// A kept answer whose seal, key, version or inputs do not match what it claims was edited by
// hand: the check fails, saying so.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testsupport/run.h"

namespace testsupport {

struct PeerQuestion {
    std::string name;                  ///< folder of the peer's answers ("soffice-txt")
    std::vector<std::string> argv;     ///< the peer's command (no shell)
    std::vector<std::string> inputs;   ///< files the peer reads
    std::vector<std::string> packages; ///< Debian packages whose versions make the peer
    std::vector<std::string> sources;  ///< files whose contents drive the peer (a helper)
    /// The arguments that decide the answer; empty: argv without its inputs and with every
    /// other absolute path cut to its last name.
    std::vector<std::string> args;
    /// Files the peer writes, by name in the answer -> path: kept with the answer and written
    /// back when it is taken.
    std::map<std::string, std::string> outputs;
    int timeoutSeconds = 1200;
};

/// The peer's answer to `q`, from the store or from running it. A kept answer that was edited
/// by hand gives status -2 and says so in `err`.
RunResult AskPeer(const PeerQuestion& q);

/// SHA-256 of a file's contents in hex; empty when it cannot be read.
std::string FileSha256(const std::string& path);

/// The installed versions of Debian packages, "pkg=version pkg=version" (remembered).
std::string PackageVersions(std::vector<std::string> packages);

} // namespace testsupport
