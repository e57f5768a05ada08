// What the screens ask of the device: the interface idiom, the system version, the window's size
// and orientation, the keyboard. The Qt form reads the window; tests set every value.
#pragma once

#include <optional>
#include <string>

/// A size and a rectangle in points.
struct SizeF {
    double width = 0, height = 0;
    bool operator==(const SizeF&) const = default;
};
struct RectF {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RectF&) const = default;
};

enum class InterfaceIdiom { Phone = 0, Tablet = 1 };

/// The toolkit's orientation numbers: 1 portrait, 2 upside down, 3 and 4 landscape.
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

inline bool IsPortrait(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

class IDeviceProfile {
public:
    virtual ~IDeviceProfile() = default;
    virtual InterfaceIdiom Idiom() const = 0;
    /// The system version as text, e.g. "4.0".
    virtual std::string SystemVersion() const = 0;
    /// The main screen in points, and the application's frame (the screen less the status bar).
    virtual SizeF ScreenSize() const = 0;
    virtual RectF ApplicationFrame() const = 0;
    /// Device pixels per point.
    virtual double PixelRatio() const = 0;
    virtual InterfaceOrientation Orientation() const = 0;
    /// The on-screen keyboard's rectangle while it shows.
    virtual std::optional<RectF> KeyboardRect() const = 0;
    bool IsTablet() const { return Idiom() == InterfaceIdiom::Tablet; }
};

/// A profile whose every value is set by hand: the phone idiom, system "4.0", a 320 x 480
/// portrait screen with a 20-point status bar, ratio 1, no keyboard, until changed.
class FixedDeviceProfile : public IDeviceProfile {
public:
    InterfaceIdiom Idiom() const override { return m_idiom; }
    std::string SystemVersion() const override { return m_version; }
    SizeF ScreenSize() const override { return m_screen; }
    RectF ApplicationFrame() const override { return m_frame; }
    double PixelRatio() const override { return m_ratio; }
    InterfaceOrientation Orientation() const override { return m_orientation; }
    std::optional<RectF> KeyboardRect() const override { return m_keyboard; }

    void SetIdiom(InterfaceIdiom idiom) { m_idiom = idiom; }
    void SetSystemVersion(std::string version) { m_version = std::move(version); }
    void SetScreenSize(SizeF size) { m_screen = size; }
    void SetApplicationFrame(RectF frame) { m_frame = frame; }
    void SetPixelRatio(double ratio) { m_ratio = ratio; }
    void SetOrientation(InterfaceOrientation o) { m_orientation = o; }
    void SetKeyboardRect(std::optional<RectF> rect) { m_keyboard = rect; }

private:
    InterfaceIdiom m_idiom = InterfaceIdiom::Phone;
    std::string m_version = "4.0";
    SizeF m_screen{320, 480};
    RectF m_frame{0, 20, 320, 460};
    double m_ratio = 1;
    InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
    std::optional<RectF> m_keyboard;
};
