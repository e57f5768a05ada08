// The presentation screen's toolbar images by name (items and groups): its own drawings
// (images/stagewell-images.py), compiled into the application.
#pragma once

#include <QImage>

#include <string>

/// The image of that name; null when the screen has none of that name.
QImage StagewellArtwork(const std::string& name);
