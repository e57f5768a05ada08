// The PDF screen's images by name (toolbar items and groups, the navigation bar's page arrows,
// the floating buttons): the application's resources, its own drawings among them
// (images/pdf-images.py).
#pragma once

#include <QImage>

#include <string>

/// The image of that name; null when the resources have none.
QImage PdfArtwork(const std::string& name);

/// Makes the PDF screen's images known to the resources (UiImage finds them from then on).
void RegisterPdfArtwork();
