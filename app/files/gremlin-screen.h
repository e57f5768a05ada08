// A development screen that opens a set of documents one after another in the word-processing
// screen: a file, or every supported file under a folder, each copied into a private scratch
// folder and opened with no flags whatever its kind. The seed and event counts are read and
// logged only. Nothing in the application shows it.
#pragma once

#include "app/ui/screen.h"
#include "core/result.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class ScreenFactory;

class GremlinViewController : public QWidget, public Screen {
public:
    /// The run's log; empty: the engines' silent LogMessage.
    using LogSink = std::function<void(const std::string& line)>;

    /// A screen that runs `sourcePath` (a file or a folder) through word screens made by
    /// `factory` (which must outlive the screen).
    GremlinViewController(const std::string& sourcePath, const ScreenFactory& factory,
                          QWidget* parent = nullptr);
    ~GremlinViewController() override;

    void setLogSink(LogSink sink) { m_log = std::move(sink); }

    /// The run button: does nothing while either field is empty.
    void startGremlinRun();
    ResultCode setupGremlinRun();
    ResultCode buildListOfGremlinFiles();
    ResultCode createGremlinFolder();
    ResultCode runNextGremlinFile();
    void endGremlinRun();
    void cleanupGremlinRun();
    void removeGremlinFolder();

    // What the tests read.
    QLineEdit* seedField() const { return m_seedField; }
    QLineEdit* eventsField() const { return m_eventsField; }
    QPushButton* runButton() const { return m_runButton; }
    int32_t seed() const { return m_seed; }
    int32_t events() const { return m_events; }
    bool runningGremlins() const { return m_running; }
    int32_t nextGremlinFileIndex() const { return m_next; }
    const std::vector<std::string>& listOfGremlinPaths() const { return m_paths; }
    const std::string& gremlinFolderPath() const { return m_folder; }

    // Screen
    std::string ScreenTitle() const override;
    bool HidesBottomBarWhenPushed() const override { return false; }
    /// Coming back from a document during a run opens the next one.
    void DidAppear() override;

private:
    void createSeedFieldAndLabel();
    void createEventsFieldAndLabel();
    void createRunButton();
    QLineEdit* NumberField(int x, int y, const char* text);
    void Log(const std::string& line);

    const ScreenFactory& m_factory;
    std::string m_source;
    LogSink m_log;
    QLabel* m_seedLabel = nullptr;
    QLineEdit* m_seedField = nullptr;
    QLabel* m_eventsLabel = nullptr;
    QLineEdit* m_eventsField = nullptr;
    QPushButton* m_runButton = nullptr;
    int32_t m_seed = 0;
    int32_t m_events = 0;
    // Set by a run and never cleared: every later return tries the next index and logs the
    // end again.
    bool m_running = false;
    int32_t m_next = 0;
    std::vector<std::string> m_paths;
    std::string m_folder;
};
