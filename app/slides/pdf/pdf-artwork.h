// The PDF screen's images by name: the application's resource when it has one, else a plain
// drawing of our own (arrows, a page mark, the leave-full-screen mark).
#pragma once

#include <QImage>

#include <string>

QImage PdfArtwork(const std::string& name);
