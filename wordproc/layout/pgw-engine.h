// DPGWEngine: the engine behind pgw_file on this platform. It makes the engine's services (timer
// manager, fonts, the on-screen canvas, the platform binding, the built-in style names) and
// owns the instance's scratch folder: the folder given to pgw_get_file_instance, or a unique one
// under the scratch root. The folder is locked while the instance lives and carries the kept
// mark while it must outlive the instance: while an unencrypted document is open (its working
// files allow recovery after a crash) or a document is suspended. An encrypted document's
// folder is never marked while the document is open, so that the start-up sweep removes its
// decrypted working files after a crash (its unsaved edits are lost with them). Releasing the
// instance removes the folder unless it is marked.
#pragma once

#include <memory>
#include <string>

#include "core/ref.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/pgw-engine-base.h"

class DClassFactoryCocoaTouch;
class DTimerManagerCocoaTouch;
class DPlatformExtenderCocoaTouch;
class PGWLocale;

template <> struct RefTraits<DFontManagerQuartz> {
    static void Keep(DFontManagerQuartz* p) { (void)p->AddRefFontManager(); }
    static void Drop(DFontManagerQuartz* p) { (void)p->ReleaseFontManager(); }
};
template <> struct RefTraits<DCanvasQuartz> {
    static void Keep(DCanvasQuartz* p) { (void)p->AddRefCanvas(); }
    static void Drop(DCanvasQuartz* p) { (void)p->ReleaseCanvas(); }
};

/// The name the engine's timer manager is made with.
constexpr char kPgwTimerManagerName[] = "DIZuZodiz";
/// The start of the name of a scratch folder that an instance makes for itself.
constexpr char kPgwScratchPrefix[] = "pgw-";

class DPGWEngine : public DPGWEngineBase {
public:
    DPGWEngine();
    ~DPGWEngine() override;

    /// The parameter is not used. Timer manager, action manager, font manager, class factory
    /// (sharing the font manager), platform binding (with the application state set to
    /// editing), style names, then the action manager's Init; the first failure is returned and
    /// what was made stays for the destructor.
    OSTX_NODISCARD ResultCode InitializeCoreCode(const uint16_t* parameter) override;
    /// Takes the instance's scratch folder (null or empty: a unique one under the scratch root),
    /// creates it 0700 when missing, locks it and hands it to the platform binding. A folder
    /// that is not a directory of this user, or that another instance holds, is refused.
    OSTX_NODISCARD ResultCode CallSetBaseWorkingDirectory(const uint16_t* path) override;
    /// Removes the folder unless it carries the kept mark; a kept folder is only unlocked.
    OSTX_NODISCARD ResultCode CallCleanWorkingDirectory() override;
    /// Makes the shared on-screen canvas on the first call, then a canvas manager over it.
    OSTX_NODISCARD ResultCode CreateCanvasManager(DCanvasManager** out) override;
    OSTX_NODISCARD ResultCode SetRenderingCanvas(DCanvasManager* manager) override;
    OSTX_NODISCARD ResultCode ReleaseRenderingCanvas(DCanvasManager* manager) override;
    void CallDestroyPlatformExtender() override;

    // The document operations that change what the folder must keep.
    OSTX_NODISCARD ResultCode OpenFile(const uint16_t* path, const uint16_t* password,
                                       pgw_file_signature* signature,
                                       pgw_file_format_type* format) override;
    OSTX_NODISCARD ResultCode CloseFile() override;
    OSTX_NODISCARD ResultCode SuspendFile() override;
    OSTX_NODISCARD ResultCode KeepEdits() override;

    const std::string& GetFolder() const { return m_folder; }
    DFontManagerQuartz* GetFontManager() const { return m_fontManager.get(); }
    DClassFactoryCocoaTouch* GetClassFactory() const { return m_classFactory.get(); }
    DCanvasQuartz* GetOnscreenCanvas() const { return m_onscreenCanvas.get(); }
    const PGWLocale* GetLocale() const { return m_locale.get(); }

protected:
    OSTX_NODISCARD ResultCode UnsuspendHelper(const uint16_t* path, const uint16_t* password,
                                              pgw_file_signature* signature,
                                              pgw_data_recovery_preference preference) override;

private:
    /// Makes a binding for the instance's folder and its application state (editing mode).
    OSTX_NODISCARD ResultCode MakePlatformExtender();
    /// Writes or removes the kept mark as the open and suspended documents require.
    OSTX_NODISCARD ResultCode UpdateKeptMark();

    std::unique_ptr<DTimerManagerCocoaTouch> m_timerManager;
    std::unique_ptr<DClassFactoryCocoaTouch> m_classFactory;
    std::unique_ptr<PGWLocale> m_locale;
    Ref<DFontManagerQuartz> m_fontManager;
    Ref<DCanvasQuartz> m_onscreenCanvas;

    std::string m_folder;
    /// The mark as last written.
    bool m_kept = false;
    /// The open document was opened with a password (or is an encrypted package).
    bool m_encryptedOpen = false;
    /// A suspended document's state is in the folder, waiting to be resumed.
    bool m_suspendedInFolder = false;
};
