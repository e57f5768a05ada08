#include "sheet/core/base/gdw-os.h"

#include "core/scratch.h"
#include "core/vfile.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "sheet/core/base/utf8.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The shared manager is used by documents on several threads; its slot and factory are only
// touched under this lock.
std::mutex g_fontLock;
DFontManagerQuartz* g_fontManager = nullptr;
gdw_os_font_mgr_factory g_fontFactory = nullptr;
// Live module handles; guarded by g_fontLock, as the manager's lifetime follows it.
uint32_t g_liveInstances = 0;
// The use of the shared manager and its fonts (GdwFontUse). Taken before g_fontLock, never
// while holding it.
std::recursive_mutex g_fontUse;

thread_local gdw_os_log_sink t_logSink = nullptr;
thread_local void* t_logCtx = nullptr;

void Log(const std::string& line) {
    if (t_logSink != nullptr) {
        t_logSink(t_logCtx, line.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

ResultCode MoveFailed(int err) {
    Log(std::string("Error gdw_os_move: ") + std::strerror(err));
    return kErrFileCannotCreate;
}

/// Copies from to a new file at to (never over an existing one), then removes from. On any
/// failure the partial copy is removed and errno describes the failure.
bool CopyAcross(const char* from, const char* to) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        int err = errno;
        ::close(in);
        errno = err;
        return false;
    }
    int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        errno = err;
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    int err = errno;
    if (ok && ::fsync(out) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    ::close(in);
    if (!ok) {
        ::unlink(to);
        errno = err;
        return false;
    }
    if (::unlink(from) != 0) {
        err = errno;
        ::unlink(to);
        errno = err;
        return false;
    }
    return true;
}

} // namespace

ResultCode gdw_os_get_font_mgr(const uint16_t* /*unused*/, IZuvFontManager** out) {
    if (out == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    std::lock_guard<std::mutex> lock(g_fontLock);
    if (g_fontManager == nullptr) {
        DFontManagerQuartz* made =
            g_fontFactory != nullptr ? g_fontFactory() : new (std::nothrow) DFontManagerQuartz();
        if (made == nullptr)
            return kErrNoMemory;
        ResultCode rc = made->Init();
        if (rc != kResultOk) {
            // A manager that could not start is not kept: the next caller tries again.
            (void)made->ReleaseFontManager(); // drops the only reference; nothing to report
            return rc;
        }
        g_fontManager = made;
    }
    *out = g_fontManager;
    return kResultOk;
}

ResultCode gdw_os_get_canvas(const DRect* rect, int32_t /*depth*/, ICanvas** out) {
    if (out == nullptr || rect == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    GdwFontUse use;
    IZuvFontManager* fonts = nullptr;
    ResultCode rc = gdw_os_get_font_mgr(nullptr, &fonts);
    if (rc != kResultOk)
        return rc;
    auto* canvas = new (std::nothrow) DCanvasQuartzBitmap();
    if (canvas == nullptr)
        return kErrNoMemory;
    DRect bounds = *rect;
    rc = canvas->Init(&bounds, DCanvasQuartzBitmap::kDepth32,
                      static_cast<DFontManagerQuartz*>(fonts));
    if (rc == kResultOk)
        rc = canvas->SetTextAnchorPoint(kAnchorBaseline);
    if (rc != kResultOk) {
        (void)canvas->ReleaseCanvas(); // the only reference: this deletes it
        return rc;
    }
    *out = canvas;
    return kResultOk;
}

ResultCode gdw_os_get_canvas_data(ICanvas* canvas, void** pixels, unsigned* row_bytes) {
    auto* bitmap = dynamic_cast<DCanvasQuartzBitmap*>(canvas);
    if (bitmap == nullptr)
        return kErrMissingObject;
    return bitmap->GetCanvasData(pixels, row_bytes);
}

ResultCode gdw_os_copy_rect(VFile*, ICanvas*, ICanvas*, const DRect*) {
    return kErrNotImplemented;
}

ResultCode gdw_os_name_temp_file(const uint16_t* folder, uint32_t number, const uint16_t* prefix,
                                 VFile* file) {
    if (file == nullptr || prefix == nullptr)
        return kErrMissingObject;
    std::string path;
    if (folder == nullptr) {
        OSTX_TRY(ScratchGetProcessTempFolder(&path));
    } else {
        char* text = dup2utf8(folder);
        if (text == nullptr)
            return kErrNoMemory;
        path = text;
        std::free(text);
    }
    char* name = dup2utf8(prefix);
    if (name == nullptr)
        return kErrNoMemory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    std::free(name);
    path += std::to_string(number);
    return file->Init(path.c_str());
}

unsigned gdw_os_new_document_mode() {
    unsigned mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = value & 0777;
                break;
            }
        }
        std::fclose(f);
    }
    return 0666u & ~mask;
}

ResultCode gdw_os_move(VFile* destination, VFile* source) {
    if (destination == nullptr || source == nullptr || destination->GetPath() == nullptr ||
        source->GetPath() == nullptr)
        return MoveFailed(EINVAL);
    const char* from = source->GetPath();
    const char* to = destination->GetPath();
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return kResultOk;
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // A file system without the no-replace rename: a hard link never replaces either.
        if (::link(from, to) == 0) {
            if (::unlink(from) == 0)
                return kResultOk;
            err = errno;
            ::unlink(to);
            return MoveFailed(err);
        }
        err = errno;
    }
    if (err == EXDEV) {
        if (CopyAcross(from, to))
            return kResultOk;
        err = errno;
    }
    return MoveFailed(err);
}

void gdw_os_shutdown() {
    DFontManagerQuartz* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_fontLock);
        manager = g_fontManager;
        g_fontManager = nullptr;
    }
    if (manager != nullptr) {
        GdwFontUse use;
        (void)manager->ReleaseFontManager(); // the slot's reference; it has nothing to report
    }
}

void gdw_os_instance_made() {
    std::lock_guard<std::mutex> lock(g_fontLock);
    ++g_liveInstances;
}

void gdw_os_instance_released() {
    DFontManagerQuartz* manager = nullptr;
    {
        // Counting and taking the manager out under one lock: a handle made on another thread
        // either counts before this test (and keeps the manager) or finds the slot empty and
        // makes a new one; it never holds a manager being released.
        std::lock_guard<std::mutex> lock(g_fontLock);
        if (g_liveInstances > 0)
            --g_liveInstances;
        if (g_liveInstances != 0)
            return;
        manager = g_fontManager;
        g_fontManager = nullptr;
    }
    if (manager != nullptr) {
        GdwFontUse use;
        (void)manager->ReleaseFontManager(); // the slot's reference; it has nothing to report
    }
}

GdwFontUse::GdwFontUse() {
    g_fontUse.lock();
}

GdwFontUse::~GdwFontUse() {
    g_fontUse.unlock();
}

uint32_t gdw_os_live_instances() {
    std::lock_guard<std::mutex> lock(g_fontLock);
    return g_liveInstances;
}

void gdw_os_set_log_sink(gdw_os_log_sink sink, void* ctx) {
    t_logSink = sink;
    t_logCtx = ctx;
}

void gdw_os_set_font_mgr_factory(gdw_os_font_mgr_factory factory) {
    std::lock_guard<std::mutex> lock(g_fontLock);
    g_fontFactory = factory;
}

namespace gdw {
double expm1(double x) {
    return std::exp(x) - 1.0;
}
} // namespace gdw
