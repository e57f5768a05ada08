// DXmlPowerPointNotes: a slide's notes page. It loads the notes part through an editable working
// copy and reads and edits the text of the page's body placeholder, the one shape of the page the
// user writes in. The slide that owns it passes the model's change commands on to it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/messages.h"
#include "core/result.h"

class IZuvShiftStream;

namespace Brommel_Ostrane_Stagewell {

class DXmlPowerPointFile;
class DXmlRelationshipPart;
class DXmlShape;
class DXmlSlidePart;
class IXmlPowerPointParentFile;

class DXmlPowerPointNotes : public IListener {
public:
    DXmlPowerPointNotes() = default;
    ~DXmlPowerPointNotes() override;
    DXmlPowerPointNotes(const DXmlPowerPointNotes&) = delete;
    DXmlPowerPointNotes& operator=(const DXmlPowerPointNotes&) = delete;

    /// Loads the notes part `path` (copied) of the package model `file`: its working copy, its
    /// relationships and its shape tree. 0x07372CFE without memory.
    OSTX_NODISCARD ResultCode Init(IXmlPowerPointParentFile* file, const char* path);

    /// The body placeholder: the first shape that is a body placeholder with a text body;
    /// 0x07372C1B when the page has none.
    OSTX_NODISCARD ResultCode GetBodyShape(DXmlShape** shape);
    /// The body's whole text with its final paragraph mark, as a new[] buffer the caller frees
    /// (null for length 0); only the length when `text` is null. Without a body: 0, length 0.
    OSTX_NODISCARD ResultCode GetBody(uint16_t** text, uint32_t* length);
    /// Up to `capacity` units of the body from `offset` into `buffer` (terminated when the end
    /// is reached); `*length` as DXmlShape::GetCachedTextInParts gives it. Without a body:
    /// 0 and nothing written.
    OSTX_NODISCARD ResultCode GetBodyInParts(uint32_t offset, uint16_t* buffer, uint32_t capacity,
                                             uint32_t* length);
    /// True when the body holds more than its final paragraph mark.
    OSTX_NODISCARD ResultCode HasBody(bool* has);
    /// Replaces units [start, end) of the body by `text`; `*lengthChange` the change in units.
    /// Without a body nothing happens (0).
    OSTX_NODISCARD ResultCode SetBodyText(uint32_t start, uint32_t end, const uint16_t* text,
                                          uint32_t count, int32_t* lengthChange);

    /// The model's change commands (channel 2200) on the notes part.
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;
    /// Writes pending edits of the part, then of its relationships.
    OSTX_NODISCARD ResultCode FlushEdits();
    /// Places the part's change file after change `done` of the model's log: for notes read
    /// afresh while an undo or redo plays, which did not hear the step being played.
    OSTX_NODISCARD ResultCode SeekToChange(unsigned done);

    const char* GetPartPath() const { return m_path.get(); }
    DXmlSlidePart* GetPart() const { return m_part.get(); }
    DXmlRelationshipPart* GetRelationships() const { return m_relationships.get(); }

private:
    std::unique_ptr<char[]> m_path;
    IZuvShiftStream* m_partStream = nullptr;
    IZuvShiftStream* m_relsStream = nullptr;
    DXmlPowerPointFile* m_file = nullptr;
    std::unique_ptr<DXmlSlidePart> m_part;
    std::unique_ptr<DXmlRelationshipPart> m_relationships;
};

} // namespace Brommel_Ostrane_Stagewell
