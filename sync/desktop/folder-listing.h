// The folder listing that answers QUERYFOLDER: a SET element with one FSOBJ per entry, each
// with the attributes TYPE (1 folder, 2 file), PATH and LMOD (seconds since 1970, -1 when
// unknown), written pretty by DXmlWriter, which escapes the values. An entry whose path is not
// UTF-8 or holds a control character (XML 1.0 has no form for it) is left out and logged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/xml-persisted.h"

/// One file or folder of a listing.
class CFileSysObj {
public:
    enum ITEM_TYPE : int32_t { NONE = 0, FOLDER = 1, FILE = 2 };

    CFileSysObj() = default;
    virtual ~CFileSysObj() = default;

    /// Sets the type and empties the path.
    void Init(ITEM_TYPE type);
    void SetPath(const char* path);
    const char* GetPath() const { return m_path.c_str(); }
    ITEM_TYPE GetType() const { return m_type; }
    void SetLastMod(const long& lastMod) { m_lastMod = lastMod; }
    long GetLastMod() const { return m_lastMod; }

private:
    ITEM_TYPE m_type = NONE;
    std::string m_path;
    long m_lastMod = -1;
};

class CFileSysObjSet : public IDXmlPersistedObj {
public:
    CFileSysObjSet() = default;
    ~CFileSysObjSet() override { Reset(); }
    CFileSysObjSet(const CFileSysObjSet&) = delete;
    CFileSysObjSet& operator=(const CFileSysObjSet&) = delete;

    /// Appends the entry and owns it from then on (0), also on a failure; null is ignored.
    ResultCode AddItem(CFileSysObj* item);
    /// The entry at `index`, or kErrIndexPastEnd.
    ResultCode GetItemAt(unsigned index, CFileSysObj** item) const;
    CFileSysObj* GetLastItem() const;
    unsigned GetCount() const { return unsigned(m_items.size()); }
    void Reset() { m_items.clear(); }

    // IDXmlPersistedObj. Reading rebuilds entries from FSOBJ's attributes: TYPE starts an
    // entry (1 a folder, anything else a file), PATH and LMOD go to the latest one.
    ResultCode xmlNotifyInstruction(const char*) override { return kResultOk; }
    ResultCode xmlNotifyElementStart(const char*, IDXmlPersistedObj** child) override {
        *child = nullptr;
        return kResultOk;
    }
    ResultCode xmlNotifyElementAttribute(const char* element, const char* attribute,
                                         const char* value) override;
    ResultCode xmlNotifyElementText(const char*, const char*, bool) override { return kResultOk; }
    ResultCode xmlNotifyElementEnd(const char*) override { return kResultOk; }
    /// Writes the document; 0 (the writer keeps its own failure).
    ResultCode xmlWrite(DXmlWriter* writer) override;

private:
    std::vector<std::unique_ptr<CFileSysObj>> m_items;
};

/// Whether a listing can carry the path: UTF-8 without control characters.
bool IsListablePath(const char* path);

/// The listing document of the set, pretty, as the reply body carries it.
std::string WriteFolderListing(const CFileSysObjSet& set);
