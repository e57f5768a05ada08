// One kept answer of the store, for the callers that ask a peer several questions in one run
// (soffice converting many files at once).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "testsupport/peer-verdicts.h"

namespace testsupport {

/// The folder of kept answers in the source tree.
std::string VerdictStore();

/// Whether answers about these inputs are kept: only when each is a file of the corpus or of
/// the source tree.
bool KeepsAnswersAbout(const std::vector<std::string>& inputs);

/// Run(argv, seconds) of the peer `name`; with OSTX_PEERS_ASKED set, the run is noted in that
/// file (peer, seconds, whether its answer is kept, the test that asked), so that a run can
/// tell where its peers' time went.
RunResult RunPeer(const std::string& name, const std::vector<std::string>& argv, int seconds,
                  bool kept);

class Verdict {
  public:
    enum class Found { kNone, kKept, kEdited };

    explicit Verdict(const PeerQuestion& q);

    /// True when every peer must run again (OSTX_PEERS=refresh).
    static bool Refresh();

    /// The kept answer, checked against its question; kEdited fills `why`.
    Found Load(nlohmann::json* answer, std::string* why) const;
    /// Keeps `answer` (fields beside the question's), sealed; false when it cannot be written.
    bool Keep(const nlohmann::json& answer) const;

    static nlohmann::json Text(const std::string& bytes);
    static std::string Bytes(const nlohmann::json& field);

  private:
    nlohmann::json question_;
    std::string key_;
    std::string relative_;
    std::string path_;
};

} // namespace testsupport
