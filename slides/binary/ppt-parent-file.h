// What the binary model's slides and change tracker ask of the model.
#pragma once

#include <cstdint>

#include "core/result.h"

// Sets out the calls by which slides and the change tracker reach the presentation model without
// knowing its class. They cover finding slides and persisted objects, reading master text styles,
// and creating, changing or removing records in the document stream. Most calls return a
// ResultCode that must not be ignored and hand their results back through pointers. The persist
// atom struct declared alongside is the list entry that ties a slide or notes id to the persist id
// of its container.
class VFile;

namespace Brommel_Ostrane_Stagewell {

class DPowerPointSlide;
class DPowerPointChange;
struct PowerPointParaFormat;
struct PowerPointCharFormat;
struct PowerPointExtendedParaFormat;

/// The 20 data bytes of RT_SlidePersistAtom: one slide, master or notes page of a list.
struct PSR_SlidePersistAtom {
    // Key into the persist directory, which gives the container's offset in the document stream.
    uint32_t persistIdRef;
    uint32_t flags;
    int32_t textCount;
    // Lies at data offset 12, where the code that trims the slide list reads it and the code that
    // adds a notes entry writes it.
    uint32_t slideId;
    uint32_t reserved;
};
using PSR_NotePersistAtom = PSR_SlidePersistAtom;
// Five fields of four bytes. It is the size of the data alone; the 8-byte record header comes on
// top.
constexpr unsigned kPptSlidePersistAtomSize = 20;

// Implementers own what they hand out unless a call says otherwise.
class IPowerPointParentFile {
public:
    OSTX_NODISCARD virtual ResultCode GetSlideFromParent(uint32_t id, DPowerPointSlide** slide) = 0;
    OSTX_NODISCARD virtual ResultCode GetMasterParaStyle(uint16_t textType, uint16_t level,
                                                         PowerPointParaFormat* format) = 0;
    OSTX_NODISCARD virtual ResultCode GetMasterCharStyle(uint16_t textType, uint16_t level,
                                                         PowerPointCharFormat* format) = 0;
    OSTX_NODISCARD virtual ResultCode
    GetMasterExtendedParaStyle(uint16_t textType, uint16_t level,
                               PowerPointExtendedParaFormat* format) = 0;
    /// kErrPptMissing when there is none.
    OSTX_NODISCARD virtual ResultCode GetFilePowerPointStream(VFile** stream) = 0;
    OSTX_NODISCARD virtual ResultCode GetPowerPointChangeEngine(DPowerPointChange** engine) = 0;
    OSTX_NODISCARD virtual ResultCode GetDefaultSlideDimensions(uint32_t* width,
                                                                uint32_t* height) = 0;
    OSTX_NODISCARD virtual ResultCode GetPersistObjStreamPos(uint32_t persistId, uint32_t* offset,
                                                             uint32_t* current) = 0;
    OSTX_NODISCARD virtual ResultCode SetMasterStyleAtomReference(uint16_t textType,
                                                                  uint32_t offset) = 0;
    OSTX_NODISCARD virtual ResultCode GetMasterStyleAtomReference(uint16_t textType,
                                                                  uint32_t* offset) = 0;
    OSTX_NODISCARD virtual ResultCode SetMasterExtendedStyleAtomReference(uint16_t textType,
                                                                          uint32_t offset) = 0;
    /// A new[] copy the caller delete[]s.
    OSTX_NODISCARD virtual ResultCode GetSlidePersistAtom(uint32_t key,
                                                          PSR_SlidePersistAtom** atom) = 0;
    OSTX_NODISCARD virtual ResultCode GetNotePersistAtom(uint32_t slideId, uint32_t* key,
                                                         PSR_NotePersistAtom** atom) = 0;
    // Returns no ResultCode: whether a container was found is told through found alone.
    virtual void FindWatchedContainer(uint32_t offset, uint32_t* length, bool* found) = 0;
    OSTX_NODISCARD virtual ResultCode FlushWatchedContainers() = 0;
    // The shift is signed, so it can express bytes put in as well as bytes taken out.
    OSTX_NODISCARD virtual ResultCode BroadcastDataShiftMessage(uint32_t offset, int32_t shift) = 0;
    // The last step in creating a notes page: it gets the new notes id for the slide once the page
    // is in the notes list. The two flags are results, which a caller may ignore.
    OSTX_NODISCARD virtual ResultCode SetupFastSaveSlide(PSR_SlidePersistAtom* slide,
                                                         uint32_t notesId, bool* copied,
                                                         bool* tracked) = 0;
    OSTX_NODISCARD virtual ResultCode
    SetupFastSaveNote(PSR_NotePersistAtom* notes, PSR_SlidePersistAtom* slide, bool* copied) = 0;
    OSTX_NODISCARD virtual ResultCode CreateRecord(uint32_t offset, uint16_t flags, uint16_t type,
                                                   uint32_t length, const uint8_t* data) = 0;
    OSTX_NODISCARD virtual ResultCode DestroyRecord(uint32_t offset) = 0;
    // Old and new length are passed separately, so a part of a record can be replaced by one of
    // another size. With equal lengths, as for the document atom, the bytes are replaced one for
    // one.
    OSTX_NODISCARD virtual ResultCode ModifyRecord(uint32_t offset, uint32_t dataOffset,
                                                   uint32_t oldLength, uint32_t newLength,
                                                   const uint8_t* data, uint16_t newType,
                                                   uint16_t newFlags) = 0;

protected:
    // Protected, so the model cannot be deleted through this interface; slides and the change
    // tracker only borrow it.
    virtual ~IPowerPointParentFile() = default;
};

} // namespace Brommel_Ostrane_Stagewell
