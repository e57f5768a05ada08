// The grid's base resolution, shared by the screen (the engine's resolution at open) and the
// tiles' render jobs.
#pragma once

/// The grid's resolution at zoom 1 on a one-pixel-per-point screen (view scale 1).
inline constexpr float kGridwellBaseDPI = 96.0f;
