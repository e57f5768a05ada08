// A binary presentation opened for one ostx command, and the commands of cmd_ppt_text.cpp.
#pragma once

#include <string>

#include "cli.h"
#include "core/messages.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace ostx_ppt {

namespace bos = Brommel_Ostrane_Stagewell;

/// One presentation opened in a scratch folder of its own, closed and removed on every way out.
class PptDeck {
public:
    PptDeck() = default;
    PptDeck(const PptDeck&) = delete;
    PptDeck& operator=(const PptDeck&) = delete;
    ~PptDeck() {
        if (m_model) {
            (void)m_model->CloseFile(); // removes the working files; nothing to report to
            m_model->Release();
        }
        if (m_platform)
            m_platform->Release();
        if (!m_folder.empty()) {
            (void)ScratchRemoveOnSignal(m_folder.c_str(), false);
            (void)ScratchRemoveFolder(m_folder.c_str());
        }
    }

    /// 0, or the exit status after reporting why the file did not open.
    int Open(const std::string& path, const std::string& scratch, unsigned index) {
        if (int status = CheckInputFile(path))
            return status;
        ResultCode rc = 0;
        if (scratch.empty()) {
            rc = ScratchCreateUniqueFolder("ppt", &m_folder);
        } else {
            rc = ScratchCreateFolderAt((scratch + "/ppt-" + std::to_string(index)).c_str(),
                                       &m_folder);
        }
        if (rc == 0)
            rc = ScratchRemoveOnSignal(m_folder.c_str(), true);
        if (rc != 0)
            return FailCode(scratch.empty() ? std::string("scratch folder") : scratch, rc);
        m_platform = new bos::DPlatformExtenderCocoaTouch(m_folder);
        rc = m_platform->Init(nullptr, &m_resources, &m_listeners, nullptr, nullptr);
        m_model = new bos::DPowerPointFile();
        VFile file;
        if (rc == 0)
            rc = file.Init(path.c_str());
        if (rc == 0)
            rc = m_model->OpenFile(&file, m_platform, nullptr, nullptr);
        return rc == 0 ? 0 : FailCode(path, rc);
    }

    bos::DPowerPointFile* Model() { return m_model; }

private:
    DListenerManager m_listeners;
    bos::DResourceManagerCocoaTouch m_resources;
    bos::DPlatformExtenderCocoaTouch* m_platform = nullptr;
    bos::DPowerPointFile* m_model = nullptr;
    std::string m_folder;
};

/// ostx ppt text, runs and shapes.
int RunPptText(Args& args);
int RunPptRuns(Args& args);
int RunPptShapes(Args& args);
int RunPptFind(Args& args);

} // namespace ostx_ppt
