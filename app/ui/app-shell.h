// The application's window and what it stands on: the settings, folders, preferences,
// notification centre, screen factory and search index of one home, and one window holding one
// navigation stack whose root is the local browser on the local files folder. The program makes
// one at start; tests make one offscreen on a home of their own.
#pragma once

#include "app/base/home.h"

#include <functional>
#include <memory>
#include <string>

class FileBrowserScreen;
class FileUtils;
class IUserDefaults;
class LocalFileBrowserViewController;
class NavigationStack;
class NotificationCenter;
class Preferences;
class QWidget;
class ScreenFactory;
class SearchDatabase;

struct AppShellOptions {
    /// The home the program runs on (resolved and prepared).
    AppHome home;
    /// Copies the sample documents on a first start (none: no samples).
    std::function<void(const FileUtils& files, IUserDefaults& defaults)> installSamples;
};

class AppShell {
public:
    static constexpr int kWindowWidth = 1024;
    static constexpr int kWindowHeight = 768;

    /// Runs the launch steps: the move to the current folder layout, the search index, the
    /// sample documents, the root browser, the file-saved observer. The window is not shown.
    explicit AppShell(AppShellOptions options);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    QWidget* Window() const;
    NavigationStack* Stack() const;
    FileBrowserScreen* RootBrowser() const;
    const FileUtils& Files() const;
    IUserDefaults& Defaults() const;
    NotificationCenter& Center() const;
    ScreenFactory& Factory() const;
    /// The search index; none when it could not be opened.
    std::shared_ptr<SearchDatabase> SearchIndex() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
