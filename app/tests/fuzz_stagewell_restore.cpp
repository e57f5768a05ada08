// Feeds fuzzed suspension-record values (slide index, view, outline position, selection text,
// flags, each of any stored kind) through the presentation screen's restore, with the engine
// faked: no input may crash; the slide shown must be one the deck has; a selection reaches the
// engine only as a range that was parsed whole; and the record written back must read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/slides/stagewell-document-view-controller.h"
#include "core/scratch.h"

namespace fuzz_stagewell_restore {

// The engine calls are plain functions with no context argument, so what the driver and the fakes
// share lives in these globals. The driver sets the slide count and zeroes the selection count
// before it makes a controller.
int g_slides = 0;
int g_selections = 0;
uint32_t g_selStart = 0, g_selEnd = 0;
// Only its address is used, as a non-null file handle; the fakes never read through it.
char g_token;
std::string g_folder;

// The fake engine removes its folder at the release, as the engine does.
ResultCode Instance(const uint16_t*, const uint16_t* folder, sgw_file** out) {
    g_folder.clear();
    // Each 16-bit unit is cut to its low byte, so the copy names the same folder only while the
    // path is ASCII. A null path leaves the name empty.
    for (const uint16_t* p = folder; p != nullptr && *p != 0; ++p)
        g_folder.push_back(static_cast<char>(*p));
    *out = reinterpret_cast<sgw_file*>(&g_token);
    return 0;
}
void Release(sgw_file** file) {
    (void)ScratchRemoveFolder(g_folder.c_str());
    *file = nullptr;
}
ResultCode Open(sgw_file*, const uint16_t*, const uint16_t*, sgw_file_signature* signature,
                sgw_file_format_type*) {
    *signature = {1, 2};
    return 0;
}
void Close(sgw_file*) {}
ResultCode Canvas(sgw_file*, sgw_view_mode, DCanvasQuartz*, int, int) {
    return 0;
}
ResultCode SetSelection(sgw_file*, sgw_view_mode mode, uint32_t start, uint32_t end) {
    // Selections in other views are accepted but not counted, so the driver's expected counts of 1
    // and 2 refer to the outline alone.
    if (mode == Brommel_Ostrane_Stagewell::kSgwViewOutline) {
        ++g_selections;
        g_selStart = start;
        g_selEnd = end;
    }
    return 0;
}
// Hands back the range last set in the outline, whichever view is asked about.
ResultCode GetSelection(sgw_file*, sgw_view_mode*, int*, uint32_t* start, uint32_t* end) {
    *start = g_selStart;
    *end = g_selEnd;
    return 0;
}
ResultCode SlideCount(sgw_file*, int* count) {
    *count = g_slides;
    return 0;
}

StagewellEngineCalls FakeEngine() {
    StagewellEngineCalls c;
    c.getFileInstance = Instance;
    c.releaseFileInstance = Release;
    c.openFile = Open;
    c.closeFile = Close;
    c.setCanvasBuffer = Canvas;
    c.setSelection = SetSelection;
    c.getSelection = GetSelection;
    c.getSlideCount = SlideCount;
    return c;
}

class View : public IStagewellDocumentView {
public:
    void showDocumentView() override {}
    void loadSlide(int index) override { loaded.push_back(index); }
    void setInOutline(bool on) override { outline = on; }
    bool inOutline() const override { return outline; }
    uint32_t lastTopLeftCharacter() const override { return topLeft; }
    void setLastTopLeftCharacter(uint32_t offset) override { topLeft = offset; }
    std::vector<int> loaded;
    bool outline = false;
    uint32_t topLeft = 0;
};

class Host : public Screen {
public:
    std::string ScreenTitle() const override { return "presentation"; }
};

// Splits the input at each 0x1F byte. Empty input gives one empty field, and a trailing separator
// gives an empty last field. The views point into the fuzzer's buffer, so they hold only during
// the current call.
std::vector<std::string_view> Fields(const uint8_t* data, size_t size) {
    std::vector<std::string_view> fields;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    // Runs one step past the last byte so that the final field is emitted too; the end test comes
    // first in the condition, which keeps data[size] from being read.
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0x1F) {
            fields.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return fields;
}

// Reads up to eight bytes, most significant first: 01 02 gives 258, and no bytes give 0. The shift
// is done unsigned because eight bytes can reach the sign bit, so negative numbers come out as
// well.
int64_t Number(std::string_view text) {
    int64_t value = 0;
    for (size_t i = 0; i < text.size() && i < 8; ++i)
        value = static_cast<int64_t>((static_cast<uint64_t>(value) << 8) | uint8_t(text[i]));
    return value;
}

// The field's first byte picks the kind the value is stored as; absent fields stay absent.
PropertyValue Value(std::string_view field) {
    if (field.empty())
        return PropertyValue();
    const std::string_view rest = field.substr(1);
    // The remainder gives every byte a kind, so no input is rejected: '0' is 48, 48 % 5 is 3, and
    // the rest of the field becomes an integer.
    switch (uint8_t(field[0]) % 5) {
    case 0:
        return PropertyValue();
    case 1:
        return PropertyValue(std::string(rest));
    case 2:
        return PropertyValue::Data(std::string(rest));
    case 3:
        return PropertyValue(Number(rest));
    default:
        // Dividing by three yields fractions too: a number of 5 is stored as about 1.67.
        return PropertyValue(static_cast<double>(Number(rest)) / 3.0);
    }
}

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// sees a failure as a crash.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_stagewell_restore: %s\n", what);
        std::abort();
    }
}

// The services hold pointers to this object's own members, so it must stay in place while a
// controller uses them.
struct World {
    World() {
        ScratchSetRoot(root.c_str());
        services.files = &files;
        services.defaults = &defaults;
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.fieldPrompt = nullptr;
        services.engine = &engine;
        // Runs posted work at once, inside the posting call, so the driver has no queue to drain
        // before its checks.
        services.postToMain = [](std::function<void()> task) { task(); };
    }
    // Declared before the file utilities, whose initializer reads it. The process id keeps fuzzers
    // running side by side in separate folders.
    std::string root =
        (std::filesystem::temp_directory_path() / ("fuzz-stagewell-" + std::to_string(::getpid())))
            .string();
    FileUtils files{AppFolders::FromLocalFiles(root + "/Documents")};
    MemoryUserDefaults defaults;
    RecordingAlerts alerts;
    ManualScheduler scheduler;
    StagewellEngineCalls engine = FakeEngine();
    StagewellScreenServices services;
};

// Never calls accept or cancel, so a field request is simply left unanswered.
class NoPrompt : public IStagewellFieldPrompt {
public:
    void Show(const StagewellFieldRequest&, Accept, Cancel) override {}
    void Close(bool) override {}
    bool Showing() const override { return false; }
};

} // namespace fuzz_stagewell_restore

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz_stagewell_restore;
    static World world;
    static NoPrompt prompt;
    world.services.fieldPrompt = &prompt;
    // The world outlives a single input, so records left by the previous one are cleared first.
    for (const std::string& key : world.defaults.Keys())
        world.defaults.Remove(key);
    const std::vector<std::string_view> f = Fields(data, size);
    // A missing field reads as empty, which becomes an absent value, so short inputs still build a
    // record.
    auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    g_slides = static_cast<int>(Number(field(0)) & 0xFF); // a deck of 0 to 255 slides
    g_selections = 0;
    // Host and view are declared before the controller and are therefore destroyed after it.
    Host host;
    View view;
    const std::string deck = world.root + "/Documents/Deck.pptx";
    auto c = StagewellDocumentViewController::initWithFilePath(deck, 0, world.services, host);
    Check(c != nullptr, "no controller");
    c->setDocumentView(&view);
    // The record's key ends in the name of the folder this controller was given, so the record can
    // be built only once the controller exists.
    const std::string folder = c->file()->folder();
    const std::string group = std::string(kSlideshowRecordKeys.groupPrefix) +
                              std::filesystem::path(folder).filename().string();
    // A record of this document in its own folder, the screen's keys fuzzed.
    PropertyValue::Dict dict;
    dict[kSlideshowSuspendedFilePath] = world.files.RelativePathFromAbsolutePath(deck);
    dict[kSlideshowSuspendedFileSignature] = PropertyValue::Data(std::string(8, '\1'));
    dict[kSlideshowSuspendedFileFlags] = Value(field(1));
    dict[kSlideshowSuspendedFileCurrentSlideIndex] = Value(field(2));
    dict[kSlideshowSuspendedFileCurrentView] = Value(field(3));
    dict[kSlideshowSuspendedFileOutlineViewPosition] = Value(field(4));
    dict[kSlideshowSuspendedFileOutlineSelection] = Value(field(5));
    dict[kSuspendedFolderKey] = folder;
    world.defaults.Set(group, PropertyValue(std::move(dict)));

    // Parsed before the open finishes, because the open writes the record back; the checks below
    // need what the fuzzed values meant.
    const std::optional<StagewellRecord> record = c->Records().ForFolder(folder);
    Check(c->file()->openFile(nullptr) == 0, "fake open failed");
    c->openDidFinish(0);
    // The slide is one the deck has (0 for an empty deck) and is the one shown.
    Check(c->currentSlideIndex() >= 0, "negative slide");
    Check(g_slides == 0 || c->currentSlideIndex() < g_slides, "slide past the deck");
    Check(view.loaded.empty() || view.loaded.back() == c->currentSlideIndex(), "other slide shown");
    if (record && record->currentView == 1 && record->outlineSelection) {
        // The open sets one outline selection by itself, as the opposite case below shows; the
        // second is the one restored from the record.
        Check(g_selections == 2, "parsed selection not restored");
        Check(g_selEnd >= g_selStart, "reversed selection");
        Check(g_selStart == record->outlineSelection->location, "selection moved");
    }
    if (!record || record->currentView != 1 || !record->outlineSelection)
        Check(g_selections == 1, "a selection restored from nothing");
    // What the open wrote back reads again.
    Check(c->Records().ForFolder(folder).has_value(), "record written back does not read");
    c->forceCloseDocument();
    Check(!c->Records().ForFolder(folder).has_value(), "record left after the close");
    return 0;
}
