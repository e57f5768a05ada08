// Documents opened through the model for tests: a copy of a corpus file in a folder of its own,
// the write-back that turns the model's working copies into a .doc again, and Apache POI's dump
// of a file (tools/ostx/tests/PoiDump.java) for comparison.
#pragma once

#include <string>
#include <vector>

#include "core/timer.h"
#include "core/vfile.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"

/// One document: a copy of a corpus file, a scratch folder and the document's own binding.
struct OpenDoc {
    explicit OpenDoc(const std::string& corpusPath);
    ResultCode Open() { return model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags); }

    testsupport::ScopedDir dir;
    DTimerManagerCocoaTouch timers{"test"};
    DPlatformExtenderCocoaTouch ext;
    std::string copy;
    VFile file;
    DWordModel model;
    uint32_t flags = 0;
};

/// The tests' write-back: a copy of `original` whose WordDocument, table and Data streams are
/// replaced by the model's working copies (the copy keeps every other stream and storage).
ResultCode WriteBack(DWordModel& model, const std::string& original, const std::string& out);

/// POI's dump of one file in `mode` (PoiDump.java), as its lines.
std::vector<std::string> PoiDump(const std::string& mode, const std::string& path);
