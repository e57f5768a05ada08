// GIF decoding with giflib (GIF87a and GIF89a: the first picture, its Graphic Control Extension's
// transparent colour, interlaced rows). giflib reports failures by return value; every resource
// is released by DGifCloseFile or by the image's holder below.
#include "platform/image-gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pf {
namespace {

constexpr int kGraphicControlExtension = 0xF9;

struct GifSource {
    const SequentialDataProviderCallbacks* provider;
    void* info;
};

int GifRead(GifFileType* gif, GifByteType* data, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (length <= 0)
        return 0;
    size_t done = 0;
    while (done < size_t(length)) {
        size_t got = source->provider->getBytes(source->info, data + done, size_t(length) - done);
        if (got == 0 || got > size_t(length) - done)
            break;
        done += got;
    }
    return int(done);
}

struct GifFile {
    GifFileType* gif = nullptr;
    ~GifFile() {
        if (gif != nullptr) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
};

struct ImageRef {
    Image* image = nullptr;
    ~ImageRef() {
        if (image != nullptr)
            ReleaseImage(image);
    }
    Image* Take() {
        Image* taken = image;
        image = nullptr;
        return taken;
    }
};

struct FirstPicture {
    int screenWidth = 0;
    int screenHeight = 0;
    int bitsPerPixel = 8;
    int transparentIndex = -1; // from the last Graphic Control Extension before the picture
};

/// Reads the records up to the first picture's descriptor. False when there is none or the
/// picture's place on its screen is out of bounds.
bool ReadToFirstPicture(GifFileType* gif, FirstPicture* out) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return false;
        if (record == TERMINATE_RECORD_TYPE)
            return false;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return false;
            // A Graphic Control Extension's block: length 4, flags, delay (2 bytes), index.
            if (code == kGraphicControlExtension && block != nullptr && block[0] >= 4)
                out->transparentIndex = (block[1] & 1) != 0 ? block[4] : -1;
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return false;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return false;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return false;
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0)
            return false;
        const int64_t right = int64_t(d.Left) + d.Width;
        const int64_t bottom = int64_t(d.Top) + d.Height;
        const int64_t width = std::max<int64_t>(gif->SWidth, right);
        const int64_t height = std::max<int64_t>(gif->SHeight, bottom);
        if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
            return false;
        out->screenWidth = int(width);
        out->screenHeight = int(height);
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map != nullptr)
            out->bitsPerPixel = map->BitsPerPixel;
        return true;
    }
}

/// The picture's colours as image words (premultiplied, alpha most significant); a picture
/// with no colour table gets a grey ramp, an index past its table black.
void MakePalette(const ColorMapObject* map, int transparentIndex, uint32_t palette[256]) {
    for (int i = 0; i < 256; ++i) {
        uint32_t r = 0, g = 0, b = 0;
        if (map == nullptr) {
            r = g = b = uint32_t(i);
        } else if (i < map->ColorCount) {
            r = map->Colors[i].Red;
            g = map->Colors[i].Green;
            b = map->Colors[i].Blue;
        }
        palette[i] = (0xFFu << 24) | (r << 16) | (g << 8) | b;
    }
    if (transparentIndex >= 0 && transparentIndex < 256)
        palette[transparentIndex] = 0;
}

/// The order in which an interlaced picture's rows arrive (four passes).
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

/// A GIF opened and read up to its first picture's pixel data.
struct FirstPictureReader {
    GifSource source{};
    GifFile file; // closed before `source` goes
    FirstPicture picture;

    bool Open(const SequentialDataProviderCallbacks* provider, void* info) {
        if (provider == nullptr || provider->getBytes == nullptr)
            return false;
        source = {provider, info};
        int error = 0;
        file.gif = DGifOpen(&source, GifRead, &error);
        return file.gif != nullptr && ReadToFirstPicture(file.gif, &picture);
    }
};

} // namespace

Image* CreateImageFromGIF(const SequentialDataProviderCallbacks* provider, void* info) {
    FirstPictureReader reader;
    if (!reader.Open(provider, info))
        return nullptr;
    GifFileType* gif = reader.file.gif;
    const FirstPicture& picture = reader.picture;
    const GifImageDesc& d = gif->Image;
    const bool covers = d.Left == 0 && d.Top == 0 && d.Width == picture.screenWidth &&
                        d.Height == picture.screenHeight;
    const bool opaque = covers && picture.transparentIndex < 0;
    ImageRef holder;
    holder.image = CreateImage(picture.screenWidth, picture.screenHeight, opaque);
    if (holder.image == nullptr)
        return nullptr;
    uint32_t palette[256];
    MakePalette(d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap, picture.transparentIndex,
                palette);

    int stride = 0;
    uint32_t* pixels = GetImagePixels(holder.image, &stride);
    std::vector<GifPixelType> line(size_t(d.Width));
    const std::vector<int> order = RowOrder(d.Height, d.Interlace);
    size_t rowsRead = 0;
    for (int y : order) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
            break;
        uint32_t* out = pixels + size_t(d.Top + y) * size_t(stride) + size_t(d.Left);
        for (int x = 0; x < d.Width; ++x)
            out[x] = palette[line[size_t(x)]];
        ++rowsRead;
    }
    // A picture cut short shows the rows it has, as other readers do, the rest clear; one with
    // none is refused.
    if (rowsRead == 0)
        return nullptr;
    if (rowsRead < order.size() && opaque) {
        ImageRef clear;
        clear.image = CreateImage(picture.screenWidth, picture.screenHeight, false);
        if (clear.image == nullptr)
            return nullptr;
        int clearStride = 0;
        uint32_t* to = GetImagePixels(clear.image, &clearStride);
        for (size_t i = 0; i < rowsRead; ++i) {
            const size_t y = size_t(d.Top + order[i]);
            std::copy_n(pixels + y * size_t(stride), size_t(picture.screenWidth),
                        to + y * size_t(clearStride));
        }
        std::swap(holder.image, clear.image);
    }
    ImagePixelsChanged(holder.image);
    SetImageBitsPerPixel(holder.image, picture.bitsPerPixel);
    return holder.Take();
}

bool GetGIFInfo(const SequentialDataProviderCallbacks* provider, void* info, int* width,
                int* height, int* bitsPerPixel) {
    FirstPictureReader reader;
    if (!reader.Open(provider, info))
        return false;
    if (width != nullptr)
        *width = reader.picture.screenWidth;
    if (height != nullptr)
        *height = reader.picture.screenHeight;
    if (bitsPerPixel != nullptr)
        *bitsPerPixel = reader.picture.bitsPerPixel;
    return true;
}

} // namespace pf
