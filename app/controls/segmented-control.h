// A row of image segments in one rounded bar, as the toolbars' bold/italic/underline and
// alignment choosers use it. A momentary control reports the pressed segment and shows no
// selection afterwards; a non-momentary one keeps the pressed segment selected. The selected
// index is -1 when none is. A segment can be disabled on its own: it draws faded and a press on
// it reports nothing.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

namespace controls {

class SegmentedControl : public QWidget {
public:
    explicit SegmentedControl(int count, QWidget* parent = nullptr);

    int numberOfSegments() const { return static_cast<int>(m_images.size()); }
    void setImageForSegment(int segment, const QImage& image);
    QImage imageForSegment(int segment) const;
    bool momentary() const { return m_momentary; }
    void setMomentary(bool momentary) { m_momentary = momentary; }
    int selectedSegmentIndex() const { return m_selected; }
    /// Sets the selection without reporting it; out of range means none.
    void setSelectedSegmentIndex(int index);
    /// Every segment starts enabled; out of range: nothing.
    void setEnabledForSegment(int segment, bool enabled);
    bool isEnabledForSegment(int segment) const;
    /// The segment last pressed (kept on a momentary control for the report).
    int pressedSegment() const { return m_pressed; }
    /// A press of `segment` as a tap makes it: selected (or reported only, when momentary),
    /// then valueChanged. A disabled segment takes no press.
    void pressSegment(int segment);
    /// The segment under `x` (widget coordinates), or -1.
    int segmentAt(double x) const;
    void sizeToFit() { resize(sizeHint()); }
    QSize sizeHint() const override;

    std::function<void(SegmentedControl*)> valueChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<QImage> m_images;
    std::vector<bool> m_enabled;
    bool m_momentary = false;
    int m_selected = -1;
    int m_pressed = -1;
    int m_held = -1;
};

} // namespace controls
