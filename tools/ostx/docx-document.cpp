// Opening a package through the model for the commands.
#include "docx-document.h"

#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/layout/set-up-locale.h"

DocxDocument::DocxDocument() = default;

DocxDocument::~DocxDocument() {
    (void)model.CloseFile(); // read only: nothing to lose; the folder goes next
}

ResultCode DocxDocument::Open(const std::string& path, const std::string* password) {
    // The folder must exist first, since the extender is built on its path.
    OSTX_TRY(m_folder.Create("docx-document"));
    m_extender.reset(new DPlatformExtenderCocoaTouch(m_folder.path));
    OSTX_TRY(m_extender->Init(nullptr));
    OSTX_TRY(SetUpLocale(&m_locale));
    // The model gets the locale before it opens the file, and only a pointer to it, so m_locale
    // has to outlive the model's use.
    OSTX_TRY(model.SetPGWLocale(&m_locale));
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    VString secret;
    if (password)
        OSTX_TRY(
            secret.SetString(password->c_str(), unsigned(password->size()), VString::kEncodeUTF8));
    // Receives the open's flags, which are not looked at here. A null password passes no secret,
    // while an empty one still passes a VString.
    uint32_t flags = 0;
    return model.OpenFile(&file, m_extender.get(), password ? &secret : nullptr, nullptr, nullptr,
                          &flags);
}
