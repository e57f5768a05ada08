// The sheet picker's strip, free of the toolkit: a paged row of sheet thumbnails with the
// current sheet's name above it and a slider below it. It lays the pages out for a view size
// (the page width follows the view's aspect ratio, so neighbouring pages show), keeps
// thumbnails only for the window as wide as the view around the visible page, makes a sheet
// current from a swipe, the slider or a call, and animates insertions and deletions that the
// engine has already made (0.5 s, input ignored meanwhile, the moved thumbnails renumbered).
// Views of sheet i carry the tags 1000 + i (thumbnail) and 2000 + i (its delete button).
//
// The widget (sheet-picker-view.h) shows what this holds and passes the user's gestures in.
// Main thread only; the thumbnails render on the strip's one serial queue, held while the
// slider is dragged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/views/tile-job-queue.h"
#include "app/sheet/sheet-picker-thumbnail.h"
#include "app/ui/device-profile.h"

class GridwellFile;
class IScheduler;

/// Tags of a sheet's thumbnail and delete button; while deleted, -1 and -2.
inline constexpr int kSheetThumbTagBase = 1000;
inline constexpr int kSheetDeleteTagBase = 2000;
/// The delete button sits centred on the thumbnail's top-left corner, this far in.
inline constexpr double kImageSideMargin = 5;
/// Insertions and deletions animate over this long, input ignored.
inline constexpr int64_t kSheetPickerAnimationMs = 500;

/// The strip's frames for a view of `view` size whose title field is `titleHeight` high.
struct SheetPickerLayout {
    RectF slider;
    RectF titleField;
    RectF scrollFrame;
    double pageWidth = 0;
    SizeF thumbSize;
    std::vector<RectF> thumbRects;
    SizeF contentSize;
};
SheetPickerLayout LayoutSheetPicker(SizeF view, double titleHeight, int numSheets);

/// The sheets (location, length) whose cells (a rectangle widened by 10 on both sides) meet the
/// window [left, right): from the cell holding the left edge (else 0) to the cell holding the
/// right edge (else the last).
std::pair<int, int> SheetThumbRange(const std::vector<RectF>& rects, double left, double right);

/// What the strip tells the picker screen.
class SheetPickerViewDelegate {
public:
    virtual ~SheetPickerViewDelegate() = default;
    virtual void sheetPickerViewPressedDeleteForSheet(int sheet) = 0;
    virtual void sheetPickerViewChangedActiveSheet(int sheet) = 0;
    virtual void sheetPickerViewSelectedSheet(int sheet) = 0;
};

class SheetPickerStrip {
public:
    /// One sheet's thumbnail and delete button as the widget shows them.
    struct Thumb {
        std::unique_ptr<SheetPickerThumbnail> view;
        int tag = 0;
        RectF frame;
        double alpha = 1;
        /// Scale of the insertion's start and the deletion's end (1: none).
        double scale = 1;
        bool enabled = true;
        int buttonTag = 0;
        double buttonX = 0, buttonY = 0;
        double buttonAlpha = 0;
    };

    /// Null when the engine cannot tell the sheet count. Thumbnails render at `scale` pixels
    /// per point; `post` carries their answers to the main thread.
    static std::unique_ptr<SheetPickerStrip> Make(std::shared_ptr<GridwellFile> file,
                                                  int currentSheet, double scale,
                                                  IScheduler& scheduler,
                                                  grid::MainThreadPost post);
    ~SheetPickerStrip();
    SheetPickerStrip(const SheetPickerStrip&) = delete;
    SheetPickerStrip& operator=(const SheetPickerStrip&) = delete;

    void setDelegate(SheetPickerViewDelegate* delegate) { m_delegate = delegate; }
    /// Asked after every change of what the widget shows.
    std::function<void()> changed;

    /// The layout pass for a view of `view` size: a full layout when the size changed, then the
    /// thumbnails of the visible window made, placed and numbered, the others dropped.
    void layout(SizeF view, double titleHeight);
    const SheetPickerLayout& frames() const { return m_layout; }

    void setCurrentSheetIndex(int index, bool scroll, bool setScrollbar, bool animated);
    void setEditing(bool editing, bool animated);
    bool editing() const { return m_editing; }

    // Gestures.
    /// The strip moved to `offsetX`; while the user drags it the page in the middle becomes
    /// current.
    void scrollViewDidScroll(double offsetX, bool dragging);
    /// A drag ended: the strip settles on a whole page, which becomes current.
    void scrollViewDidEndDragging();
    void sliderChangedValue(double value, bool tracking);
    void sliderStopped(double value);
    /// A thumbnail or a delete button with `tag` was tapped.
    void sheetPress(int tag);
    void deleteSheet(int tag);

    /// Animate a sheet the engine inserted at `index` or deleted at `index`.
    void insertSheetAtIndex(int index, bool animated);
    void deleteSheetAtIndex(int index, bool animated);
    /// Ends a running insertion or deletion now (the widget's timer, or a test).
    void finishAnimation();

    // State.
    int sheetNumber() const { return m_sheetNumber; }
    int numSheets() const { return m_numSheets; }
    double contentOffsetX() const { return m_offsetX; }
    double sliderValue() const { return m_sliderValue; }
    double sliderMaximum() const { return m_sliderMax; }
    bool sliderEnabled() const { return m_numSheets > 1; }
    bool interactionEnabled() const { return !m_animation; }
    const std::vector<Thumb>& thumbs() const { return m_thumbs; }
    const Thumb* thumbWithTag(int tag) const;
    std::pair<int, int> thumbRangeForVisibleRect() const;
    grid::TileJobQueue& queue() { return *m_queue; }
    const std::vector<RectF>& sheetThumbRects() const { return m_layout.thumbRects; }

private:
    SheetPickerStrip(std::shared_ptr<GridwellFile> file, int sheet, double scale,
                     IScheduler& scheduler, grid::MainThreadPost post);
    Thumb* ThumbWithTag(int tag);
    Thumb& MakeThumb(int sheet, const RectF& rect);
    void PlaceThumbs();
    void ForceReselect(bool scroll, bool animated);
    void StartAnimation(int kind);
    void Changed();

    std::shared_ptr<GridwellFile> m_file;
    double m_scale;
    IScheduler& m_scheduler;
    std::unique_ptr<grid::TileJobQueue> m_queue;
    SheetPickerViewDelegate* m_delegate = nullptr;
    SheetPickerLayout m_layout;
    SizeF m_view;
    double m_titleHeight = 0;
    SizeF m_lastLayout{-1, -1};
    std::vector<Thumb> m_thumbs;
    int m_sheetNumber = 0;
    int m_numSheets = 0;
    double m_offsetX = 0;
    double m_sliderValue = 1;
    double m_sliderMax = 1;
    bool m_editing = false;
    /// 0 none, 1 insertion, 2 deletion.
    int m_animation = 0;
    uint64_t m_animationTask = 0;
    std::vector<Thumb> m_outgoing;
};
