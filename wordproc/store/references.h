// Footnote and endnote references of the main text ([MS-DOC] PlcffndRef, PlcfendRef with FRD
// data). Deleting a reference queues the deletion of its note's story.
#pragma once

#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"

class DFndRef : public DPointPlex {
public:
    /// The package model's data types of endnote and text-box references (its footnote
    /// references, 100, behave as footnote references).
    static constexpr unsigned kXmlEndnoteRefs = 102;
    static constexpr unsigned kXmlTextboxRefs = 108;
    /// The data-change message's flag for text-box references.
    static constexpr uint32_t kTextboxFlag = 0x08;

    /// The story plex of the notes (ids 3 and 47), set by the model after loading.
    void SetStoryPlex(DRangePlex* stories) { m_stories = stories; }
    DRangePlex* GetStoryPlex() const { return m_stories; }

    /// The point plex's insertion, then the data-change message is marked for the current
    /// domain (flag 1 for footnote references, 2 for endnote references, 0x08 for text-box
    /// references).
    OSTX_NODISCARD ResultCode InsertAt(unsigned index, unsigned cp, void* record) override;
    /// Queues the deletion of story `index` (a delete message on WordChannel::kDelete for the
    /// stories' domain: footnotes, endnotes or text boxes) and only then deletes the point; a
    /// failed broadcast keeps it. kErrPlexIndex when the story plex has no story of that index.
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;
    /// With references, the final CP is made the total text count + 1.
    OSTX_NODISCARD ResultCode CheckData() override;

private:
    bool IsEndnotes() const;
    bool IsTextboxes() const;
    OSTX_NODISCARD ResultCode MarkDataChange();

    DRangePlex* m_stories = nullptr;
};
