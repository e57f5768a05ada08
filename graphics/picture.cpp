// Picture kinds, detection, requests and the stepwise protocol of the vector players.
#include "graphics/picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/stream.h"

DGraphicParams::DGraphicParams(GraphicsType type, IZuvStream* stream, DRect* destRect,
                               DRect* srcRect, DRGBValue* transparentColor, RenderMode renderMode,
                               bool metafileBitmap, bool stepwise)
    : type(type), stream(stream), destRect(destRect), srcRect(srcRect),
      transparentColor(transparentColor), renderMode(renderMode), metafileBitmap(metafileBitmap),
      stepwise(stepwise), stop(false), playerHeld(false), percentDone(0), rowsDone(0),
      resumeOffset(0), player(nullptr) {}

DGraphicParams::~DGraphicParams() {
    DropPlayer();
}

void DGraphicParams::DropPlayer() {
    delete player;
    player = nullptr;
    playerHeld = false;
}

namespace {

struct Signature {
    GraphicsType type;
    uint32_t offset;
    uint32_t length;
    uint8_t bytes[8];
};

// Tried in this order; the first match wins.
constexpr Signature kSignatures[] = {
    {kGraphicBMP, 0, 2, {0x42, 0x41}}, // "BA": OS/2 bitmap array
    {kGraphicBMP, 0, 2, {0x42, 0x4D}}, // "BM"
    {kGraphicBMP, 0, 2, {0x43, 0x49}}, // "CI": OS/2 colour icon
    {kGraphicBMP, 0, 2, {0x43, 0x50}}, // "CP": OS/2 colour pointer
    {kGraphicBMP, 0, 2, {0x49, 0x43}}, // "IC": OS/2 icon
    {kGraphicBMP, 0, 2, {0x50, 0x49}}, // "PI": OS/2 pointer
    {kGraphicDIB, 0, 2, {0x28, 0x00}}, // info header size 40, low half
    // [MS-EMF] header: " EMF" signature and version 0x00010000.
    {kGraphicEMF, 40, 8, {0x20, 0x45, 0x4D, 0x46, 0x00, 0x00, 0x01, 0x00}},
    {kGraphicGIF, 0, 6, {0x47, 0x49, 0x46, 0x38, 0x37, 0x61}}, // "GIF87a"
    {kGraphicGIF, 0, 6, {0x47, 0x49, 0x46, 0x38, 0x39, 0x61}}, // "GIF89a"
    {kGraphicJPEG, 0, 3, {0xFF, 0xD8, 0xFF}},
    // PICT version 2 opcode and header opcode, after the 512-byte file prefix and the picture
    // size and frame.
    {kGraphicPICT, 522, 6, {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00}},
    {kGraphicPNG, 0, 8, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
    {kGraphicWMF, 0, 4, {0xD7, 0xCD, 0xC6, 0x9A}}, // placeable metafile key
    {kGraphicWMF, 0, 4, {0x01, 0x00, 0x09, 0x00}}, // memory metafile, header of 9 words
};

} // namespace

GraphicsType DetectGraphicType(IZuvStream* stream) {
    if (stream == nullptr || stream->Seek(0, IZuvStream::kFromStart) != kResultOk)
        return kGraphicUnknown;
    for (const Signature& sig : kSignatures) {
        if (stream->Seek(sig.offset, IZuvStream::kFromStart) != kResultOk)
            continue;
        uint8_t buffer[32];
        unsigned read = 0;
        if (stream->Read(std::min(sig.length, 32u), buffer, &read) != kResultOk)
            return kGraphicUnknown;
        if (read == sig.length && std::memcmp(buffer, sig.bytes, sig.length) == 0)
            return sig.type;
    }
    return kGraphicUnknown;
}

void ImpLogIfError(ResultCode code, const char* message) {
    if (code != kResultOk)
        LogMessage("%s  ($%08lX)", message, static_cast<unsigned long>(code));
}

ResultCode RenderWithPlayer(DGraphicParams* p, ICanvas* canvas, DPicturePlayer* (*makePlayer)(),
                            const char* failMessage) {
    if (p == nullptr || p->stream == nullptr || makePlayer == nullptr)
        return kErrBadArgument;

    DPicturePlayer* player = nullptr;
    ResultCode rc = kResultOk;
    bool haveOutcome = false; // skip making a player: continue with the held one, or fail
    if (p->stepwise) {
        if (p->playerHeld)
            player = dynamic_cast<DPicturePlayer*>(p->player);
        if (p->stop) {
            p->percentDone = 100;
            p->DropPlayer();
            return kResultOk;
        }
        rc = p->stream->Seek(p->resumeOffset, IZuvStream::kFromStart);
        haveOutcome = player != nullptr || rc != kResultOk;
    }

    if (!haveOutcome) {
        // A held rendering of another kind cannot be continued here: start afresh.
        p->DropPlayer();
        player = makePlayer();
        if (player == nullptr) {
            rc = kErrPictureNoMemory;
        } else {
            if (p->stepwise) {
                p->player = player;
                p->playerHeld = true;
            }
            rc = player->Init(p->stream, p->destRect, canvas);
        }
    }

    if (rc == kResultOk && player != nullptr) {
        rc = player->Play(&p->percentDone, !p->stepwise);
        if (rc == kResultOk && p->stepwise) {
            unsigned position = 0;
            rc = p->stream->Tell(&position);
            if (rc == kResultOk)
                p->resumeOffset = position;
            else
                p->percentDone = 100;
        }
        if (rc == kResultOk && p->stepwise && p->percentDone < 100)
            return kResultOk;
    }

    // Finished or failed: the player goes (its destructor restores the canvas state).
    if (rc != kResultOk)
        p->percentDone = 100;
    if (p->playerHeld && p->player == player)
        p->DropPlayer();
    else
        delete player;
    ImpLogIfError(rc, failMessage);
    return rc;
}

DRecordPlayer::~DRecordPlayer() {
    // A destructor has no caller to hand a failure to: the state is restored as far as it
    // goes, and dropping a reference cannot fail.
    if (m_statePushed && canvas != nullptr)
        (void)canvas->PopState();
    if (canvas != nullptr)
        (void)canvas->ReleaseCanvas();
}

ResultCode DRecordPlayer::Attach(IZuvStream* stream, DRect* destRect, ICanvas* c) {
    if (stream == nullptr)
        return kErrBadArgument;
    if (destRect != nullptr)
        dest = *destRect;
    if (c != nullptr) {
        canvas = c;
        (void)canvas->AddRefCanvas(); // taking a reference cannot fail
    }
    return kResultOk;
}

ResultCode DRecordPlayer::BeginDrawing(CanvasTextAnchorPoint anchor) {
    OSTX_TRY(canvas->PushState());
    m_statePushed = true;
    return canvas->SetTextAnchorPoint(anchor);
}

ResultCode DRecordPlayer::Play(uint32_t* percentDone, bool playAll) {
    if (percentDone == nullptr)
        return kErrBadArgument;
    if (m_finished) {
        *percentDone = 100;
        return kResultOk;
    }
    *percentDone = 0;
    if (!HasParser() || canvas == nullptr)
        return kErrMissingObject;
    do {
        bool end = false;
        ResultCode rc = PlayNextRecord(&end);
        if (end) {
            *percentDone = 100;
            m_finished = true;
            return rc;
        }
        OSTX_TRY(rc);
    } while (playAll);
    return kResultOk;
}
