// A spinning wheel of twelve spokes that shows work in progress. It turns on the scheduler, so
// tests step it with a fake clock; stopped, it is hidden (as the toolkit's indicator hides when
// it stops).
#pragma once

#include "appbase/scheduler.h"

#include <QWidget>

namespace controls {

class ActivityIndicator : public QWidget {
public:
    enum class Style { White, Gray };
    /// One spoke further every this many milliseconds.
    static constexpr int64_t kStepMs = 80;

    ActivityIndicator(Style style, IScheduler& scheduler, QWidget* parent = nullptr);
    ~ActivityIndicator() override;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_task != IScheduler::kNoTask; }
    /// The spoke drawn brightest (0 to 11).
    int phase() const { return m_phase; }
    /// The indicator's own size: 20 by 20 points.
    QSize sizeHint() const override { return {20, 20}; }
    void sizeToFit() { resize(sizeHint()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    IScheduler& m_scheduler;
    IScheduler::TaskId m_task = IScheduler::kNoTask;
    int m_phase = 0;
};

} // namespace controls
