// The records behind the module interface's handles. Only the interface functions and their
// tests look inside; the screens hold pointers to the incomplete types of pgw.h.
#pragma once

#include <string>

#include "wordproc/layout/pgw.h"

class DPGWEngineBase;
class DPagination;
class DCharFormat;
class DParaFormat;
class IListFormat;
class IListManager;

/// Its address is the pagination's identity towards the caller (the update callbacks pass it).
struct pgw_pagination {
    DPGWEngineBase* engine;
    DPagination* pagination;
};

struct pgw_char_format {
    DPGWEngineBase* engine;
    DCharFormat* format;
    /// The format belongs to a list format and is not deleted with the handle.
    bool borrowed;
};

struct pgw_para_format {
    DPGWEngineBase* engine;
    DParaFormat* format;
    bool borrowed;
};

/// Holds one reference on the list format.
struct pgw_list_format {
    DPGWEngineBase* engine;
    IListFormat* format;
};

/// Owns the list manager.
struct pgw_list_manager {
    DPGWEngineBase* engine;
    IListManager* manager;
};

class IModel;

/// The open document's model behind a file handle, or null without one: for tools and tests
/// that read a document the way layout reads it.
IModel* PgwFileModel(pgw_file* file);

/// The engine's scratch folder (where a decrypted document's working files live), or empty
/// without an engine: for tools that remove it themselves when a signal ends them.
const std::string& PgwFileFolder(pgw_file* file);
