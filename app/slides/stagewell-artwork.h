// The presentation screen's toolbar images by name (items and groups): its own drawings
// (images/stagewell-images.py), compiled into the application, each at one and at two device
// pixels a point.
#pragma once

#include <QImage>

#include <string>

/// The image of that name for a display of `scale` device pixels a point: the drawing made for
/// two (its pixel ratio 2) when the scale is above 1, else the one made for one; null when the
/// screen has none of that name.
QImage StagewellArtwork(const std::string& name, double scale = 1);
