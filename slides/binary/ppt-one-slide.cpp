// One-slide files: the user interface shows a slide through a copy of the presentation whose
// document stream holds the document container, the masters, that slide and the embedded
// objects, with a persist directory and user edit of its own. Every other stream (the pictures
// among them) is the presentation's own.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/safe-save.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-working-files.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_one_slide {

// Counted from the start of the slide container: 8 bytes for its header, 8 for the slide atom's
// header and 16 into the atom's data.
constexpr uint32_t kNotesRefAt = 32;

// Copies one record to the end of the file and notes its new offset under the given persist id.
// The offset is the file size before the copy. References inside the copied records go by persist
// id, so they hold although the offsets differ from the source.
ResultCode AppendCopy(VFile* source, uint32_t position, VFile* file,
                      DVector<DPowerPointFile::PrvPersDirRef>* refs, uint32_t persistId,
                      uint32_t* at) {
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    OSTX_TRY(file->Seek(size));
    OSTX_TRY(DPowerPointFile::CopyRecord(source, position, file));
    if (refs->AddItem(DPowerPointFile::PrvPersDirRef{persistId, size, 0}) != kResultOk)
        return kErrPptNoMemory;
    if (at)
        *at = size;
    return kResultOk;
}

/// The UTF-16 path, zero-terminated, as UTF-8.
bool PathToUtf8(const uint16_t* path, std::string* out) {
    out->clear();
    for (size_t i = 0; path[i] != 0; ++i) {
        uint32_t c = path[i];
        // Looking at path[i + 1] stays inside the string, since path[i] is not the terminator. The
        // pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Half of a surrogate pair on its own has no UTF-8 form, so the whole path is refused.
            return false;
        }
        if (c < 0x80) {
            out->push_back(char(c));
        } else if (c < 0x800) {
            // Two bytes for 0x80 to 0x7FF: 0xE9 becomes C3 A9.
            out->push_back(char(0xC0 | (c >> 6)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(char(0xE0 | (c >> 12)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (c >> 18)));
            out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        }
    }
    // An empty path is refused as well, and CreateSingleSlideFile reports both cases as a bad
    // argument.
    return !out->empty();
}

} // namespace ppt_one_slide

// Clears the notes reference in a copied slide, because the notes pages are not copied along. The
// slide atom must be the container's first child.
ResultCode DPowerPointFile::RemoveNoteRefFromSlideContainer(VFile* file, uint32_t position) {
    uint16_t type = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(file, position, nullptr, &type, nullptr));
    if (type != kRtSlide)
        return kErrPptBadSlideIndex;
    uint16_t atom = 0;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(file, position + kPptHeaderSize, nullptr, &atom, &length));
    // The reference takes bytes 16 to 19 of the atom's data, so at least 20 are needed; otherwise
    // the write would land in the next record.
    if (atom != kRtSlideAtom || length < 20)
        return kErrPptDamaged;
    OSTX_TRY(file->Seek(position + ppt_one_slide::kNotesRefAt));
    return file->WriteUInt32(0);
}

// The copy keeps the persist id of the original, by which the document's slide list refers to it.
// The notes reference is cleared in the copy only; m_docStream is not changed.
ResultCode DPowerPointFile::CopySlideContainer(VFile* file, uint32_t index,
                                               DVector<PrvPersDirRef>* refs) {
    if (index >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    const PSR_SlidePersistAtom atom = m_slides.GetData()[index].atom;
    uint32_t container = 0;
    OSTX_TRY(m_persist.Lookup(atom.persistIdRef, &container, nullptr));
    uint32_t at = 0;
    OSTX_TRY(ppt_one_slide::AppendCopy(m_docStream, container, file, refs, atom.persistIdRef, &at));
    return RemoveNoteRefFromSlideContainer(file, at);
}

// Copies each master in the list, whether or not the kept slide uses it, because the document
// container still lists them all.
ResultCode DPowerPointFile::CopyMasterSlideContainers(VFile* file, DVector<PrvPersDirRef>* refs) {
    for (unsigned i = 0; i < m_masters.GetCount(); ++i) {
        const uint32_t id = m_masters.GetData()[i].atom.persistIdRef;
        uint32_t container = 0;
        OSTX_TRY(m_persist.Lookup(id, &container, nullptr));
        OSTX_TRY(ppt_one_slide::AppendCopy(m_docStream, container, file, refs, id, nullptr));
    }
    return kResultOk;
}

ResultCode DPowerPointFile::CopyOleObjects(VFile* file, DVector<PrvPersDirRef>* refs) {
    // Each persist id once, at its newest place.
    for (uint32_t id = 1; id <= m_persist.GetHighestId(); ++id) {
        uint32_t position = 0;
        // Ids may have gaps, so one that cannot be looked up is skipped and is no error.
        if (m_persist.Lookup(id, &position, nullptr) != kResultOk)
            continue;
        uint16_t type = 0;
        OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, position, nullptr, &type, nullptr));
        if (type == kRtExternalOleObjectStg)
            OSTX_TRY(ppt_one_slide::AppendCopy(m_docStream, position, file, refs, id, nullptr));
    }
    return kResultOk;
}

// Cuts the copied document container, which must start at offset 0, down to one slide. Removing
// bytes moves all that follows, so this has to run before other records are appended and their
// offsets noted.
ResultCode DPowerPointFile::RemoveSlidesFromDocumentStream(VFile* file, uint32_t kept) {
    if (kept >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    const uint32_t keptId = m_slides.GetData()[kept].atom.slideId;
    uint32_t docLength = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(file, 0, nullptr, nullptr, &docLength));
    // docLength stays the original length, and the container's end is worked out as 8 + docLength
    // - removed. With a length of 1000 and a notes list of 8 + 92 bytes taken out, the end moves
    // from 1008 to 908.
    uint32_t removed = 0;
    for (uint32_t at = kPptHeaderSize; at < kPptHeaderSize + docLength - removed;) {
        uint16_t flags = 0, type = 0;
        uint32_t length = 0;
        OSTX_TRY(ReadRecordFlagsIdLen(file, at, &flags, &type, &length));
        // The record must fit into what is left of the container after its own header.
        if (length > kPptHeaderSize + docLength - removed - at - kPptHeaderSize)
            return kErrPptDamaged;
        if (type == kRtEndDocumentAtom)
            break;
        if (type == kRtDocumentAtom && length >= 32) {
            // The copy has no notes and no handouts.
            OSTX_TRY(file->Seek(at + kPptHeaderSize + 24));
            OSTX_TRY(file->WriteUInt32(0));
            OSTX_TRY(file->WriteUInt32(0));
        } else if (type == kRtSlideListWithText && PptRecordInstance(flags) == kPptNotesListInstance) {
            OSTX_TRY(file->Seek(at));
            OSTX_TRY(file->Remove(kPptHeaderSize + length));
            removed += kPptHeaderSize + length;
            // at stays where it is: the next record has moved up into the place of the removed
            // one.
            continue;
        } else if (type == kRtSlideListWithText &&
                   PptRecordInstance(flags) == kPptSlideListInstance) {
            // Every other slide goes with all its records up to the next slide's.
            uint32_t listRemoved = 0;
            // Set by each slide persist atom and kept for the records after it. With slides A, B
            // and C and B kept, A and its text go, B and its text stay, and C turns dropping on
            // again.
            bool dropping = false;
            for (uint32_t child = at + kPptHeaderSize;
                 child < at + kPptHeaderSize + length - listRemoved;) {
                uint16_t childType = 0;
                uint32_t childLength = 0;
                OSTX_TRY(ReadRecordFlagsIdLen(file, child, nullptr, &childType, &childLength));
                if (childLength > at + kPptHeaderSize + length - listRemoved - child - kPptHeaderSize)
                    return kErrPptDamaged;
                if (childType == kRtSlidePersistAtom) {
                    uint8_t d[kPptSlidePersistAtomSize];
                    OSTX_TRY(ReadRecordPrefix(file, child, d, sizeof d));
                    // Offset 12 in the atom's data is slideId of PSR_SlidePersistAtom.
                    dropping = get_ule32(d + 12) != keptId;
                }
                if (dropping) {
                    OSTX_TRY(file->Seek(child));
                    OSTX_TRY(file->Remove(kPptHeaderSize + childLength));
                    listRemoved += kPptHeaderSize + childLength;
                    continue;
                }
                child += kPptHeaderSize + childLength;
            }
            const uint32_t listLength = length - listRemoved;
            // The list's header still has the old length. It is corrected before at moves on by
            // the new one, which is where the next record now starts.
            OSTX_TRY(WriteRecordFlagsIdLen(file, at, nullptr, nullptr, &listLength));
            removed += listRemoved;
            at += kPptHeaderSize + listLength;
            continue;
        }
        at += kPptHeaderSize + length;
    }
    // The document's own header is corrected last, when the total of removed bytes is known.
    const uint32_t newLength = docLength - removed;
    return WriteRecordFlagsIdLen(file, 0, nullptr, nullptr, &newLength);
}

// Writes the directory to the end of the file, the entries in rising order of persist id. The
// caller's refs are sorted in place, so their order of addition is lost.
ResultCode DPowerPointFile::WritePersistDirectory(VFile* file, DVector<PrvPersDirRef>* refs,
                                                  uint32_t* offset) {
    std::sort(refs->GetData(), refs->GetData() + refs->GetCount(),
              [](const PrvPersDirRef& a, const PrvPersDirRef& b) {
                  return a.persistId < b.persistId;
              });
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    *offset = size;
    OSTX_TRY(file->Seek(size));
    const uint32_t length = 8 * refs->GetCount();
    OSTX_TRY(file->WriteUInt16(0));
    OSTX_TRY(file->WriteUInt16(kRtPersistDirectoryAtom));
    OSTX_TRY(file->WriteUInt32(length));
    for (unsigned i = 0; i < refs->GetCount(); ++i) {
        // The low 20 bits hold the first id and the upper 12 the number of offsets that follow.
        // Every entry here covers one id: id 5 is written as 0x00100005.
        OSTX_TRY(file->WriteUInt32(refs->GetData()[i].persistId | (1u << 20)));
        OSTX_TRY(file->WriteUInt32(refs->GetData()[i].offset));
    }
    return kResultOk;
}

// Appends the edit record that points at the directory. The fields written come to 28 bytes, which
// kPptUserEditSize has to match.
ResultCode DPowerPointFile::WriteUserEditRecord(VFile* file, uint32_t directory, uint32_t seed,
                                                uint32_t* offset) {
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    *offset = size;
    OSTX_TRY(file->Seek(size));
    OSTX_TRY(file->WriteUInt16(0));
    OSTX_TRY(file->WriteUInt16(kRtUserEditAtom));
    OSTX_TRY(file->WriteUInt32(kPptUserEditSize));
    OSTX_TRY(file->WriteUInt32(0));
    OSTX_TRY(file->WriteUInt32(m_userEdit.version));
    // Offset of the previous edit. Zero ends the chain, since the new stream has just this one
    // edit and one directory.
    OSTX_TRY(file->WriteUInt32(0));
    OSTX_TRY(file->WriteUInt32(directory));
    OSTX_TRY(file->WriteUInt32(m_userEdit.docPersistIdRef));
    OSTX_TRY(file->WriteUInt32(seed));
    OSTX_TRY(file->WriteUInt16(m_userEdit.lastView));
    return file->WriteUInt16(0);
}

// Fills both scratch streams. The document is copied and cut down first, then masters, slide and
// objects are appended, then the directory with their offsets, then the edit that names the
// directory. The "Current User" copy comes last because it needs the offset of that edit.
ResultCode DPowerPointFile::BuildOneSlideStreams(uint16_t slide, VFile* doc, VFile* user) {
    OSTX_TRY(FlushWatchedContainers());
    OSTX_TRY(m_docStream->FlushBuffer());
    uint32_t document = 0;
    OSTX_TRY(m_persist.Lookup(m_userEdit.docPersistIdRef, &document, nullptr));
    OSTX_TRY(doc->Seek(0u));
    OSTX_TRY(CopyRecord(m_docStream, document, doc));
    DVector<PrvPersDirRef> refs(16, 16);
    // Resets the list on every way out, including the early returns inside OSTX_TRY.
    struct Free {
        DVector<PrvPersDirRef>* refs;
        ~Free() { refs->Reset(); }
    } free{&refs};
    // The document container was copied to the start of the stream, hence offset 0.
    if (refs.AddItem(PrvPersDirRef{m_userEdit.docPersistIdRef, 0, 0}) != kResultOk)
        return kErrPptNoMemory;
    OSTX_TRY(RemoveSlidesFromDocumentStream(doc, slide));
    OSTX_TRY(CopyMasterSlideContainers(doc, &refs));
    OSTX_TRY(CopySlideContainer(doc, slide, &refs));
    OSTX_TRY(CopyOleObjects(doc, &refs));
    uint32_t seed = m_userEdit.persistIdSeed;
    // The seed must not be below an id in use, or a later new object could be given an id that is
    // taken.
    for (unsigned i = 0; i < refs.GetCount(); ++i)
        seed = std::max(seed, refs.GetData()[i].persistId);
    uint32_t directory = 0;
    OSTX_TRY(WritePersistDirectory(doc, &refs, &directory));
    uint32_t edit = 0;
    OSTX_TRY(WriteUserEditRecord(doc, directory, seed, &edit));
    uint16_t type = 0;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_userStream, 0, nullptr, &type, &length));
    // Only the low 12 bits of the type are compared, so a record whose top 4 bits differ is
    // accepted.
    if ((type & 0x0FFF) != (kRtCurrentUserAtom & 0x0FFF))
        return kErrPptNotPresentation;
    OSTX_TRY(user->Seek(0u));
    OSTX_TRY(CopyRecord(m_userStream, 0, user));
    // What follows the atom in "Current User" (the user name in Unicode) is kept as well.
    unsigned userSize = 0;
    OSTX_TRY(m_userStream->GetFileSize(&userSize));
    for (uint32_t at = kPptHeaderSize + length; at < userSize;) {
        uint8_t piece[512];
        // The last piece may be shorter than the buffer: 700 bytes left are copied as 512 and 188.
        const unsigned count = userSize - at < sizeof piece ? userSize - at : sizeof piece;
        OSTX_TRY(m_userStream->Seek(at));
        OSTX_TRY(m_userStream->Read(count, piece));
        OSTX_TRY(user->Seek(at));
        OSTX_TRY(user->Write(count, piece));
        at += count;
    }
    // Offset 16 is the 8-byte header plus 8 bytes of data, the place of the current edit's offset.
    // It is written after the copy, which would otherwise put back the offset valid in the source.
    OSTX_TRY(user->Seek(16u));
    OSTX_TRY(user->WriteUInt32(edit));
    OSTX_TRY(doc->FlushBuffer());
    return user->FlushBuffer();
}

// Builds the two streams in scratch files, copies the whole presentation into a pending save,
// swaps the two streams there and commits. After the scratch files come into play errors are
// carried in rc instead of returned, so that the clean-up at the end is reached.
ResultCode DPowerPointFile::CreateSingleSlideFile(uint16_t slide, const uint16_t* path) {
    if (!path || !m_docStream || !m_userStream || !m_platform || !GetSourcePath())
        return kErrBadArgument;
    if (slide >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    std::string target;
    if (!ppt_one_slide::PathToUtf8(path, &target))
        return kErrBadArgument;
    VFile doc;
    VFile user;
    ResultCode rc = OpenWorkingFile(m_platform, &doc, kPptOneSlideDocName, m_uniqueId, true);
    if (rc == kResultOk)
        rc = OpenWorkingFile(m_platform, &user, kPptOneSlideUserName, m_uniqueId, true);
    if (rc == kResultOk)
        rc = BuildOneSlideStreams(slide, &doc, &user);
    if (rc == kResultOk) {
        // The copy takes its name only once it is whole: a failure leaves no partial file.
        SafeSave save;
        rc = save.Begin(target.c_str(), SafeSave::kEmpty);
        if (rc == kResultOk) {
            // The compound-file reader's opening of the source, while it holds one, is read on
            // its descriptor; the file is opened again only when it is closed (during a save).
            VFile source;
            if (m_source->GetOpenMode() != VFile::kClosed) {
                rc = source.OpenShared(*m_source);
            } else {
                rc = source.Init(GetSourcePath());
                if (rc == kResultOk)
                    rc = source.Open(VFile::kRead);
            }
            // Allocated without throwing, so that a lack of memory ends as kErrPptNoMemory and
            // passes through the same clean-up.
            std::unique_ptr<char[]> buffer(new (std::nothrow) char[64 * 1024]);
            if (rc == kResultOk && !buffer)
                rc = kErrPptNoMemory;
            while (rc == kResultOk) {
                unsigned read = 0;
                rc = source.Read(64 * 1024, buffer.get(), &read);
                // Reaching the end is no failure here. The byte count decides: a short last piece
                // is still written, and a count of 0 ends the loop.
                if (rc == kErrFileEnd)
                    rc = kResultOk;
                if (rc != kResultOk || read == 0)
                    break;
                rc = save.File()->Write(read, buffer.get());
            }
            (void)source.Close(); // read only
        }
        DHandleStruct* storage = nullptr;
        if (rc == kResultOk)
            rc = OleOpenDocFile(save.File(), kOleModeReadWrite, &storage);
        if (rc == kResultOk) {
            // Each old stream is deleted before the new one is created under the same name.
            rc = OleDeleteStream(storage, "Current User");
            if (rc == kResultOk)
                rc = OleCreateStream(storage, "Current User", &user);
            if (rc == kResultOk)
                rc = OleDeleteStream(storage, "PowerPoint Document");
            if (rc == kResultOk)
                rc = OleCreateStream(storage, "PowerPoint Document", &doc);
            // The storage is closed even when a step before failed, and the earlier error is the
            // one kept.
            const ResultCode closed = OleCloseStorage(storage);
            if (rc == kResultOk)
                rc = closed;
            if (rc == kResultOk)
                rc = save.File()->Open(VFile::kReadWrite);
        }
        // Reached with an error, the save goes out of scope without Commit.
        if (rc == kResultOk)
            rc = save.Commit();
    }
    // The scratch copies go whatever happened.
    if (doc.GetPath())
        (void)CloseWorkingFile(m_platform, &doc, true);
    // Tested apart from doc, because this file is not opened when opening the first one failed.
    // The result of closing is dropped so that rc keeps the outcome of the work itself.
    if (user.GetPath())
        (void)CloseWorkingFile(m_platform, &user, true);
    return rc;
}

} // namespace Brommel_Ostrane_Stagewell
