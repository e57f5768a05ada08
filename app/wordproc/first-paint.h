// The moment a document screen first shows its document: what `ostrane
// --exit-after-first-paint` waits for, to time an open from the command line.
#pragma once

#include <functional>

/// Installs what the first paint does (none: nothing); it runs once, on the main thread.
void SetWordFirstPaintHook(std::function<void()> hook);
/// Called by the word screen when the tiles of its first viewport have been painted; only the
/// first call after a hook was installed runs it.
void NotifyWordFirstPaint();
