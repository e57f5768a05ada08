/*
 * Runs a batch of documents through the word viewer, one page at a time. The Run button reads the
 * two fields, lists the source files, makes a scratch folder and pushes the first copy. From there
 * the navigator drives the loop: when a document page is left, DidAppear advances m_next and
 * pushes the next file. A result other than kResultOk from runNextGremlinFile ends the run, which
 * empties the list and deletes the scratch folder. The index, list and folder path are shared by
 * these steps, so setup has to finish before the first file is opened.
 */
#include "app/files/gremlin-screen.h"

#include "appbase/viewer-lists.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"
#include "core/log.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Running out of files is reported as an ordinary result code; both callers treat it as the signal
// to end the run.
constexpr ResultCode kGremlinNoMoreFiles = kErrIndexPastEnd;

std::string Now() {
    std::string text = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    // An ISO date and time is about 19 characters, so this cap is a bound and not a normal path.
    if (text.size() > 255)
        text.resize(255);
    return text;
}

// Compares without the dot and in lower case, so "Report.DOCX" is looked up as "docx". A name such
// as ".profile" has no extension by the rules of std::filesystem and is refused.
bool Supported(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.empty())
        return false;
    extension.erase(0, 1);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::vector<std::string> all = DocumentViewerLists::AllSupportedExtensions();
    return std::find(all.begin(), all.end(), extension) != all.end();
}

} // namespace

GremlinViewController::GremlinViewController(const std::string& sourcePath,
                                             const ScreenFactory& factory, QWidget* parent)
    : QWidget(parent), m_factory(factory), m_source(sourcePath) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    createSeedFieldAndLabel();
    createEventsFieldAndLabel();
    createRunButton();
}

GremlinViewController::~GremlinViewController() = default;

std::string GremlinViewController::ScreenTitle() const {
    return Localized("Gremlins");
}

// The text goes through "%s" because file names are part of it, and a percent sign in one must not
// be read as a format.
void GremlinViewController::Log(const std::string& line) {
    if (m_log)
        m_log(line);
    else
        LogMessage("%s", line.c_str());
}

// The digits-only hint guides on-screen keyboards but does not restrict the text, and no validator
// is set, so callers must expect any string.
QLineEdit* GremlinViewController::NumberField(int x, int y, const char* text) {
    auto* field = new QLineEdit(QString::fromLatin1(text), this);
    field->setGeometry(x, y, 100, 30);
    field->setValidator(nullptr);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setClearButtonEnabled(true);
    QFont font = field->font();
    font.setPointSize(17);
    field->setFont(font);
    return field;
}

void GremlinViewController::createSeedFieldAndLabel() {
    m_seedLabel = new QLabel(QString::fromStdString(Localized("Seed")), this);
    m_seedLabel->setGeometry(30, 30, 60, 50);
    m_seedLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_seedField = NumberField(80, 40, "1");
}

void GremlinViewController::createEventsFieldAndLabel() {
    m_eventsLabel = new QLabel(QString::fromStdString(Localized("Events")), this);
    m_eventsLabel->setGeometry(20, 70, 60, 50);
    m_eventsLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_eventsField = NumberField(80, 80, "1000");
}

void GremlinViewController::createRunButton() {
    m_runButton = new QPushButton(QString::fromStdString(Localized("Run")), this);
    m_runButton->setGeometry(100, 120, 106, 40);
    connect(m_runButton, &QPushButton::clicked, this, [this] { startGremlinRun(); });
}

void GremlinViewController::startGremlinRun() {
    if (m_seedField->text().isEmpty() || m_eventsField->text().isEmpty())
        return;
    // toInt gives 0 for text that is not a whole number in range, so "12a" is logged as 0.
    m_seed = m_seedField->text().toInt();
    m_events = m_eventsField->text().toInt();
    Log("----------- STARTING GREMLIN RUN -----------");
    Log("Start Time: " + Now());
    Log("Seeds: " + std::to_string(m_seed));
    Log("Events: " + std::to_string(m_events));
    Log("");
    if (setupGremlinRun() != kResultOk)
        return;
    m_running = true;
    m_next = 0;
    // With an empty list, index 0 is already past the end, so the run closes at once and the new
    // folder is removed.
    if (runNextGremlinFile() != kResultOk)
        endGremlinRun();
}

ResultCode GremlinViewController::setupGremlinRun() {
    ResultCode result = buildListOfGremlinFiles();
    if (result == kResultOk)
        result = createGremlinFolder();
    return result;
}

// A missing or empty source leaves an empty list and still counts as success. A single file is
// taken without the extension check; only files found in a folder are filtered.
ResultCode GremlinViewController::buildListOfGremlinFiles() {
    m_paths.clear();
    std::error_code error;
    const fs::path source(m_source);
    if (m_source.empty() || !fs::exists(source, error))
        return kResultOk;
    if (!fs::is_directory(source, error)) {
        m_paths.push_back(m_source);
        return kResultOk;
    }
    // Links are not followed, so a loop of folders ends; unreadable folders are skipped.
    fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // A separate error code per entry keeps one unreadable file from ending the loop, which
        // stops on `error`.
        std::error_code kind;
        if (it->is_regular_file(kind) && Supported(it->path()))
            m_paths.push_back(it->path().string());
    }
    // Directory iteration has no defined order; sorting makes the index mean the same file from
    // run to run.
    std::sort(m_paths.begin(), m_paths.end());
    return kResultOk;
}

ResultCode GremlinViewController::createGremlinFolder() {
    // A private folder of the run's own: removing it at the end can touch nothing else.
    std::string pattern = QDir::tempPath().toStdString() + "/ostrane-gremlins-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so `pattern` must be a
    // writable buffer and holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        return kErrFailed;
    m_folder = pattern;
    return kResultOk;
}

ResultCode GremlinViewController::runNextGremlinFile() {
    if (m_next < 0 || size_t(m_next) >= m_paths.size())
        return kGremlinNoMoreFiles;
    const fs::path source(m_paths[size_t(m_next)]);
    const fs::path copy = fs::path(m_folder) / source.filename();
    std::error_code ignored;
    // Copies share one flat folder, so a/x.doc and b/x.doc both land on x.doc and the later one
    // replaces the earlier. A failed copy does not stop the run.
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ignored);
    Log("  Running File " + source.filename().string());
    Log("    Starting Time: " + Now());
    ScreenArgs args;
    args.path = copy.string();
    args.flags = 0;
    std::unique_ptr<Screen> screen = m_factory.Make(ScreenKinds::kWordViewer, args);
    if (screen && Navigator() != nullptr)
        Navigator()->Push(std::move(screen), true);
    return kResultOk;
}

void GremlinViewController::DidAppear() {
    if (!m_running)
        return;
    // With three files, the start opens index 0, two returns open 1 and 2, and the third return
    // finds 3 past the end and finishes.
    ++m_next;
    if (runNextGremlinFile() != kResultOk)
        endGremlinRun();
}

void GremlinViewController::endGremlinRun() {
    Log("----------- ENDING GREMLIN RUN ------------");
    cleanupGremlinRun();
}

void GremlinViewController::cleanupGremlinRun() {
    m_paths.clear();
    removeGremlinFolder();
}

void GremlinViewController::removeGremlinFolder() {
    // An empty path means the folder was already removed or never made, so repeated endings do
    // nothing here.
    if (m_folder.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    m_folder.clear();
}
