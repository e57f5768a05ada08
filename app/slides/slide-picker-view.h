// The slide picker on screen: a list of the deck's slides (thumbnail and title a row) over
// SlidePickerViewController, with its own slide renderer drawing the thumbnails, an Edit button
// that lets rows be deleted and dragged to a new place (only with two slides or more), Insert
// and Duplicate after the current row, and Done. A tap on a row picks that slide. The screen
// shows it as a 420 x 480 popover on a tablet and over the whole screen on a phone.
#pragma once

#include "app/slides/stagewell-slide-picker.h"

#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>

#include <functional>
#include <memory>

class IAlerts;
class IScheduler;
class SlideFileRenderer;

class SlidePickerView : public QFrame, public ISlidePickerListView, public ISlidePickerRenderer {
public:
    /// The thumbnails' size in points.
    static constexpr int kThumbWidth = 100;
    static constexpr int kThumbHeight = 75;

    /// `post` hands the renderer's outcome to the main thread; `alerts` may be null.
    SlidePickerView(std::shared_ptr<StagewellFile> file, IScheduler& scheduler,
                    std::function<void(std::function<void()>)> post, IAlerts* alerts,
                    QWidget* parent = nullptr);
    ~SlidePickerView() override;

    SlidePickerViewController& controller() { return *m_controller; }
    QListWidget* list() const { return m_list; }
    QPushButton* editButton() const { return m_edit; }
    /// Whether rows can be deleted and moved now (Edit is on).
    bool editing() const;
    void setEditing(bool on);
    /// Deletes the selected row (Delete in editing mode).
    void deleteSelectedRow();

    /// A row was tapped: its slide.
    std::function<void(int slide)> didSelectSlide;
    /// Done: whether the deck changed.
    std::function<void(bool edited)> finished;

    // ISlidePickerListView
    bool listMoving() const override;
    std::pair<int, int> visibleRows() const override;
    void rowImageChanged(int row) override;
    void reloadRows() override;
    void rowInserted(int row) override;
    void rowDeleted(int row) override;
    void showAlert(const AlertRequest& request) override;
    // ISlidePickerRenderer
    void loadFile(const std::string& path) override;
    void stopLoading() override;
    bool isLoading() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillRow(int row);
    /// Fills the rows in view (their titles and thumbnails).
    void FillVisibleRows();
    void RowsMoved(int from, int to);

    IAlerts* m_alerts;
    std::unique_ptr<SlideFileRenderer> m_renderer;
    std::unique_ptr<SlidePickerViewController> m_controller;
    QPointer<QListWidget> m_list;
    QPointer<QPushButton> m_edit;
    bool m_loading = false;
    bool m_filling = false;
    std::shared_ptr<bool> m_alive;
};
