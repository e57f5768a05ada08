// The application's own images, compiled in as Qt resources under ":/ui/images/".
#pragma once

#include <string>

class QImage;

/// The image of that name ("send_unselected.png"); null when there is none.
QImage UiImage(const std::string& name);
