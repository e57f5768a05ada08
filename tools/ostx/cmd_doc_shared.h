// What the ostx doc verbs share: opening a document in the engine, the stories by name, the
// text a reader sees and the run listing of doc runs.
#pragma once

#include <functional>
#include <string>

#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"

namespace doccmd {

/// The engine with one document open in a scratch folder the engine makes and removes; closed
/// and released when it goes.
struct OpenEngine {
    pgw_file* file = nullptr;
    OpenEngine() = default;
    OpenEngine(const OpenEngine&) = delete;
    OpenEngine& operator=(const OpenEngine&) = delete;
    ~OpenEngine() {
        if (file)
            (void)pgw_file_close_file(file); // what was read is printed either way
        pgw_release_file_instance(&file);
    }
};

/// UTF-8 (the native form of names here) as UTF-16.
std::u16string Utf16(const std::string& text);

/// The stories --story names.
bool StoryDomain(const std::string& name, DomainType* domain);

/// Opens `path` (with `password` when given) in the engine and finds the model it made.
ResultCode OpenInEngine(pgw_file* engine, const std::string& path, const std::string* password,
                        pgw_file_signature* signature, pgw_file_format_type* format,
                        IModel** model);

/// Opens a document through the engine, hands its model to `use` and closes it.
ResultCode WithOpenDocument(const std::string& path,
                            const std::function<ResultCode(IDataProvider*)>& use);

/// The displayed text of one story as UTF-16 (marks as line feeds, hidden text left out).
ResultCode DisplayedStoryText(IDataProvider* doc, DomainType domain, std::u16string* out);

/// One story's paragraphs and character runs as doc runs prints them.
ResultCode DescribeRuns(IModel* model, DomainType domain, std::string* text);

} // namespace doccmd
