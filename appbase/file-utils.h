// FileUtils: where the application keeps its files, how a path is stored in settings, and
// what kind of file a name denotes.
//
// Folders: the local files folder (the home's "Documents"), the private user-documents folder
// ".hidden" inside it, and "Temp" and "Desktop Accounts" inside that. A stored path is
// relative to the user-documents folder, ".." standing for the local files folder, so that it
// survives a move of the home; a path outside both is stored as it is.
//
// The folder and path operations keep no state beyond the folders and may be called from any
// thread. The lookups by name memoise their answers in five caches of the instance and are
// for one thread (the main thread, or a tool's).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class IUserDefaults;
struct AppHome;

/// Turns an English text into the user's language; the identity where none is set.
using Localizer = std::function<std::string(std::string_view english)>;

inline constexpr char kUserDocumentsName[] = ".hidden";
inline constexpr char kTemporaryFolderName[] = "Temp";
inline constexpr char kDesktopAccountsName[] = "Desktop Accounts";
inline constexpr char kOldLocalFilesName[] = "Local Files";
inline constexpr char kDidTransitionLocalFilesKey[] = "kFileUtilsDidTransitionLocalFiles";

struct AppFolders {
    std::string localFiles;
    std::string userDocuments;
    std::string temporary;
    std::string desktopAccounts;

    /// The folders under a local files folder (an absolute path; a trailing "/" is dropped).
    static AppFolders FromLocalFiles(std::string_view localFiles);
    static AppFolders FromHome(const AppHome& home);
};

class FileUtils {
public:
    /// The 35 extensions of the type table, in table order.
    static const std::array<const char*, 35> kExtensions;
    /// The 29 MIME types of the type table, in table order.
    static const std::array<const char*, 29> kMimeTypes;

    explicit FileUtils(AppFolders folders, Localizer localize = {});

    // Folders, resolved once.
    const std::string& LocalFilesPath() const { return m_folders.localFiles; }
    /// Creates the folder (0700, with missing parents) when it is missing; a failure is
    /// ignored and the path returned anyway.
    const std::string& UserDocumentsPath() const;
    const std::string& TemporaryFolderPath() const { return m_folders.temporary; }
    const std::string& DesktopAccountsPath() const { return m_folders.desktopAccounts; }
    const AppFolders& Folders() const { return m_folders; }

    // Stored paths.
    /// The mark of a stored path outside both folders: "file://" and the absolute path.
    static constexpr std::string_view kOutsidePathPrefix = "file://";
    /// Inside the user-documents folder: the rest after it ("/Temp/a.doc"); inside the local
    /// files folder: ".." + the rest ("../Reports/a.doc"); another absolute path: "file://"
    /// and the path ("file:///tmp/a.doc"), so that it reads back as itself. A path is
    /// inside a folder only when it is the folder or continues it after a "/".
    std::string RelativePathFromAbsolutePath(std::string_view path) const;
    /// Whether `path` lies inside `folder`: it is the folder, or continues it after a "/".
    /// The one test of this kind everywhere ("/d/Documents2" is not inside "/d/Documents").
    static bool PathIsInside(std::string_view path, std::string_view folder);
    /// ".." or "../...": under the local files folder; "file:///...": that absolute path;
    /// anything else is joined to the user-documents folder as a path component.
    std::string AbsolutePathFromRelativePath(std::string_view stored) const;

    /// "" when nothing exists at the path or it is a folder; else the file's type key.
    static std::string FileExtension(std::string_view path);
    /// A picture by its extension: bmp, gif, jpg, jpeg, png, svg, tiff, tif.
    static bool FileAtPathIsGraphic(std::string_view path);
    /// At least three components ("/" counting as one) and the holding folder named "Temp".
    static bool FileAtPathIsTemporary(std::string_view path);
    /// No file counts as a mail attachment.
    static bool FileAtPathIsAttachment(std::string_view) { return false; }
    /// A new random identifier, 32 lower-case hexadecimal digits in groups 8-4-4-4-12.
    static std::string Uuid();

    /// The one-time move from the older layout, where the user's documents lay in "Local
    /// Files" inside the documents folder and the application's files directly in it. It runs
    /// only while the flag is unset: the application's items move into the user-documents
    /// folder, then the old folder's items into the documents folder, each only where its name
    /// is free (a taken name leaves the item where it was), and the old folder goes only when
    /// it is empty. Then the flag is set (a fresh home, without an old folder, just sets it).
    /// Returns how many items were moved.
    int TransitionLocalFilesIfNecessary(IUserDefaults& defaults) const;

    // Lookups by name, memoised.
    /// The type key of a file name or path: the lower-case extension, or "pages.zip",
    /// "numbers.zip", "key.zip" for a name ending in ".pages.zip" and so on (exactly so
    /// cased).
    static std::string TypeKey(std::string_view name);
    /// The MIME type of an extension (any case); "" for "".
    std::string MimeTypeOfExtension(std::string_view extension);
    /// The extension for a MIME type (exact), or "".
    std::string ExtensionForMimeType(std::string_view mime);
    std::string DescriptionForFilename(std::string_view name);
    /// The image resource of the type's coloured icon ("fileType_docx.png").
    std::string FileTypeIconForFilename(std::string_view name);
    /// The greyed icon ("fileType_docx_gray.png"), for files listed but not downloaded.
    std::string GrayFileTypeIconForFilename(std::string_view name);
    /// Empties the five caches (on a memory warning).
    void LowMemory();
    /// Entries held by the five caches together.
    size_t CachedCount() const;

    /// A file name as the user sees it: bytes that are not UTF-8 show as U+FFFD.
    static std::string DisplayName(std::string_view name);
    static bool IsValidUtf8(std::string_view text);

private:
    std::string Localize(std::string_view english) const;

    AppFolders m_folders;
    Localizer m_localize;
    std::unordered_map<std::string, std::string> m_icons;
    std::unordered_map<std::string, std::string> m_grayIcons;
    std::unordered_map<std::string, std::string> m_descriptions;
    std::unordered_map<std::string, std::string> m_mimeTypes;
    std::unordered_map<std::string, std::string> m_extensionsForMimeTypes;
};
