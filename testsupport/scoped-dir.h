// A temporary folder for one test.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

/// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end of the
/// scope.
class ScopedDir {
public:
    ScopedDir();
    ~ScopedDir();
    ScopedDir(const ScopedDir&) = delete;
    ScopedDir& operator=(const ScopedDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    std::string str() const { return m_path.string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
