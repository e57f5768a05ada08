/*
 * Paints a file list's row by hand from named images and plain frame arithmetic. FileCell draws
 * the background, separator and accessory and places the selection mark beside a nested
 * FileCellView, which lays out icon, labels and corner badges. Setters store a value and ask for a
 * repaint or a new layout, so painting just reads what is stored. An editing change goes through
 * willTransitionToState and then didTransitionToState, while setEditing separately switches the
 * label colours; prepareForReuse resets marking, highlight and transition state for a recycled
 * row. The image cache and the animation switch are shared by all rows.
 */
#include "app/ui/file-cell.h"

#include "app/ui/localized.h"
#include "app/ui/ui-images.h"
#include "app/ui/ui-utils.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>
#include <map>

namespace file_cell {

// FadeMark reads this when a fade is about to start, so switching it off does not stop a fade
// already running.
bool g_animations = true;

// The lookup is exact and case-sensitive: "pdf" gives red, while "PDF" or an unlisted type gives
// the neutral grey.
QColor TypeColour(const std::string& key) {
    static const std::map<std::string, QColor> colours = {
        {"doc", QColor(41, 98, 196)},  {"docx", QColor(41, 98, 196)},
        {"docm", QColor(41, 98, 196)}, {"dot", QColor(41, 98, 196)},
        {"dotx", QColor(41, 98, 196)}, {"txt", QColor(110, 110, 110)},
        {"rtf", QColor(70, 120, 190)}, {"xls", QColor(30, 130, 70)},
        {"xlsx", QColor(30, 130, 70)}, {"xlsm", QColor(30, 130, 70)},
        {"xlt", QColor(30, 130, 70)},  {"xltx", QColor(30, 130, 70)},
        {"csv", QColor(30, 130, 70)},  {"ppt", QColor(212, 90, 36)},
        {"pptx", QColor(212, 90, 36)}, {"pps", QColor(212, 90, 36)},
        {"ppsx", QColor(212, 90, 36)}, {"pot", QColor(212, 90, 36)},
        {"pdf", QColor(196, 30, 30)},  {"png", QColor(140, 70, 170)},
        {"jpg", QColor(140, 70, 170)}, {"jpeg", QColor(140, 70, 170)},
        {"gif", QColor(140, 70, 170)}, {"html", QColor(220, 150, 20)},
        {"htm", QColor(220, 150, 20)}, {"zip", QColor(120, 100, 70)},
    };
    const auto it = colours.find(key);
    return it == colours.end() ? QColor(150, 150, 150) : it->second;
}

QImage NewImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the parts not drawn on would
    // show garbage.
    image.fill(Qt::transparent);
    return image;
}

QImage Folder() {
    QImage image = NewImage(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 110, 170), 1));
    p.setBrush(QColor(120, 170, 225));
    // The tab is drawn first so that the body covers its lower part: the tab spans y 5.5 to 11.5
    // and the body starts at 8.5. The half coordinates put the 1-wide outline on whole pixels.
    QPainterPath tab;
    tab.addRoundedRect(QRectF(2.5, 5.5, 12, 6), 2, 2);
    p.drawPath(tab);
    p.setBrush(QColor(150, 195, 240));
    p.drawRoundedRect(QRectF(2.5, 8.5, 27, 19), 2, 2);
    return image;
}

QImage Computer() {
    QImage image = NewImage(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(QColor(200, 200, 205));
    p.drawRoundedRect(QRectF(2.5, 4.5, 27, 18), 2, 2);
    p.setBrush(QColor(90, 150, 210));
    p.drawRect(QRectF(5.5, 7.5, 21, 12));
    p.setBrush(QColor(160, 160, 165));
    // The parts join edge to edge: the case ends at 4.5 + 18 = 22.5 where the neck starts, and the
    // neck ends at 26.5 where the foot starts.
    p.drawRect(QRectF(12.5, 22.5, 7, 4));
    p.drawRoundedRect(QRectF(8.5, 26.5, 15, 3), 1, 1);
    return image;
}

// With gray set, just the band loses its colour; the sheet, its cut corner and the text lines stay
// the same.
QImage Page(const QColor& colour, bool gray) {
    const QColor band = gray ? QColor(175, 175, 175) : colour;
    QImage image = NewImage(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(6.5, 1.5);
    page.lineTo(20.5, 1.5);
    page.lineTo(26.5, 7.5);
    page.lineTo(26.5, 30.5);
    page.lineTo(6.5, 30.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(130, 130, 130), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    // The band starts at x 3, left of the sheet's edge at 6.5, so it sticks out like a label. It
    // covers y 17 to 26, below the text lines at 6.5, 10.5 and 14.5.
    p.drawRect(QRectF(3, 17, 20, 9));
    p.setPen(QPen(QColor(190, 190, 190), 1));
    for (int y = 6; y <= 14; y += 4)
        p.drawLine(QPointF(9, y + 0.5), QPointF(19, y + 0.5));
    return image;
}

// The dark flag matters for a filled circle alone; the empty one returns before it is read.
QImage Circle(bool filled, bool dark) {
    QImage image = NewImage(28, 28);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!filled) {
        p.setPen(QPen(QColor(160, 160, 160), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 3, 22, 22));
        return image;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor(20, 70, 160) : QColor(36, 105, 222));
    p.drawEllipse(QRectF(3, 3, 22, 22));
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(8.5, 14.5);
    tick.lineTo(12.5, 18.5);
    tick.lineTo(19.5, 9.5);
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return image;
}

// Maps a resource name to its drawing, or to a null image when the name matches nothing here.
QImage Drawn(const std::string& name) {
    if (name == "folder.png")
        return Folder();
    if (name == "computer.png")
        return Computer();
    if (name == "emptyCircle.png")
        return Circle(false, false);
    if (name == "filledCircle.png")
        return Circle(true, false);
    if (name == "filledCircleDark.png")
        return Circle(true, true);
    const std::string prefix = "fileType_";
    // Searching backwards from position 0 can match at the start alone, so this is a "starts with"
    // test. For example, "fileType_pdf_gray.png" leaves "pdf_gray.png", then "pdf_gray", then
    // "pdf" with gray set.
    if (name.rfind(prefix, 0) == 0) {
        std::string key = name.substr(prefix.size());
        const size_t dot = key.rfind(".png");
        if (dot != std::string::npos)
            key.resize(dot);
        bool gray = false;
        // The length must exceed 5, so a key that is just "_gray" is kept whole and gets the
        // fallback colour.
        if (key.size() > 5 && key.compare(key.size() - 5, 5, "_gray") == 0) {
            gray = true;
            key.resize(key.size() - 5);
        }
        return Page(TypeColour(key), gray);
    }
    return {};
}

} // namespace file_cell

// A picture from the application's resources wins over a drawn one. Returning by value is cheap,
// because QImage shares its pixels until one copy is changed.
QImage FileListImage(const std::string& name) {
    static std::map<std::string, QImage> cache;
    const auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    QImage image = UiImage(name);
    if (image.isNull())
        image = file_cell::Drawn(name);
    // Null results are cached too, so a name without a picture is not searched for again, and a
    // picture added later under that name would not be noticed.
    cache.emplace(name, image);
    return image;
}

// --- FadingImageView ---

FadingImageView::FadingImageView(QWidget* parent) : QWidget(parent) {
    // A tap on the icon, a badge or the mark must reach the row underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FadingImageView::setImage(const QImage& image) {
    m_image = image;
    update();
}

void FadingImageView::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    update();
}

// Visibility follows the opacity, so a separate hide() is undone by the next positive alpha.
void FadingImageView::setAlpha(double alpha) {
    m_alpha = alpha;
    setVisible(alpha > 0);
    update();
}

// Pixels are divided by the device pixel ratio: a 64 x 64 image at ratio 2 takes 32 x 32 points. A
// null image collapses the view to nothing.
void FadingImageView::sizeToFit() {
    resize(m_image.isNull() ? QSize(0, 0) : m_image.size() / m_image.devicePixelRatio());
}

void FadingImageView::paintEvent(QPaintEvent*) {
    // Without a highlighted image the normal one stays. sizeToFit measures the normal image, so
    // the highlighted one needs the same size to show whole.
    const QImage& shown =
        m_highlighted && !m_highlightedImage.isNull() ? m_highlightedImage : m_image;
    if (shown.isNull() || m_alpha <= 0)
        return;
    QPainter p(this);
    p.setOpacity(m_alpha);
    p.drawImage(QRect(QPoint(0, 0), shown.size() / shown.devicePixelRatio()), shown);
}

// --- FileCellLabel ---

void FileCellLabel::setAlpha(double alpha) {
    m_alpha = alpha;
    setVisible(alpha > 0);
    Apply();
}

void FileCellLabel::setTextColor(const QColor& colour) {
    m_text = colour;
    Apply();
}

void FileCellLabel::setBackgroundColor(const QColor& colour) {
    m_background = colour;
    Apply();
}

void FileCellLabel::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    Apply();
}

// update() merely schedules a paint, so several setters in a row cost one repaint, and a
// highlighted text colour set right afterwards is still picked up.
void FileCellLabel::Apply() {
    update();
}

void FileCellLabel::paintEvent(QPaintEvent*) {
    if (m_alpha <= 0)
        return;
    // Drawn here rather than through the palette, so that no theme or style changes the
    // row's colours.
    QPainter p(this);
    // The overhang is left out of the fill and of the vertical centring: a label 24 high with an
    // overhang of 4 fills and centres within 20.
    const QRect frame(0, 0, width(), std::max(0, height() - m_overhang));
    // A highlighted row shows through its labels.
    QColor background = m_highlighted ? QColor(Qt::transparent) : m_background;
    // The fade multiplies the colour's own opacity, so a half-transparent colour at alpha 0.5 is
    // painted at 0.25.
    background.setAlphaF(background.alphaF() * float(m_alpha));
    if (background.alpha() > 0)
        p.fillRect(frame, background);
    // An invalid highlighted colour falls back to the normal ink; FileCell::setEditing relies on
    // this in edit mode.
    QColor ink = m_highlighted && m_highlightedText.isValid() ? m_highlightedText : m_text;
    ink.setAlphaF(ink.alphaF() * float(m_alpha));
    p.setPen(ink);
    p.setFont(font());
    // Elision affects what is painted, not text(), so a wider label shows the full string again.
    p.drawText(frame, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

// --- FileCellView ---

FileCellView::FileCellView(QWidget* parent) : QWidget(parent) {
    const QFont titleFont = font();
    QFont dateFont = titleFont;
    // A font carries either a pixel or a point size, and the other reads as -1, so the scaling
    // must use the unit that is set. A 17-pixel title gives round(11.22) = 11 pixels; the minimum
    // of 1 keeps tiny fonts valid.
    if (titleFont.pixelSize() > 0)
        dateFont.setPixelSize(std::max(1, int(std::lround(titleFont.pixelSize() * 0.66))));
    else
        dateFont.setPointSizeF(titleFont.pointSizeF() * 0.66);
    // Measured once: layout is arithmetic on frames afterwards.
    m_titleHeight = QFontMetrics(titleFont).size(0, QStringLiteral("Ajky")).height();
    m_dateHeight = QFontMetrics(dateFont).size(0, QStringLiteral("Ajky")).height();
    const QColor lightGray(170, 170, 170);

    m_title = new FileCellLabel(this);
    m_title->setFont(titleFont);
    m_title->setHighlightedTextColor(Qt::white);
    m_title->resize(0, m_titleHeight);
    m_date = new FileCellLabel(this);
    m_date->setFont(dateFont);
    m_date->setTextColor(lightGray);
    m_date->setHighlightedTextColor(Qt::white);
    m_date->resize(0, m_dateHeight);
    m_size = new FileCellLabel(this);
    m_size->setFont(dateFont);
    m_size->setTextColor(lightGray);
    m_size->setHighlightedTextColor(Qt::white);
    m_size->resize(0, m_dateHeight);
    for (FileCellLabel* label : {m_title, m_date, m_size}) {
        // QLabel's default format guesses markup from the text, and a file name that happens to
        // look like a tag must stay literal.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The title's descenders may pass its measured height: it draws above the date line.
    m_title->setOverhang(QFontMetrics(titleFont).descent());
    // The date and size labels were created later and would otherwise paint their backgrounds over
    // the descenders.
    m_title->raise();
    m_icon = new FadingImageView(this);
    m_icon->resize(0, 0);
    // The badges straddle the icon's corners: siblings above it, placed on its corners.
    for (auto& badge : m_badges) {
        badge = new FadingImageView(this);
        badge->resize(0, 0);
    }
}

// The comparisons are strict and the division drops the remainder: 1024 gives "1024 B", 1025 gives
// "1 KB", and exactly 1048576 gives "1024 KB".
std::string FileCellView::SizeText(uint64_t n) {
    const uint64_t kGB = uint64_t(1) << 30, kMB = uint64_t(1) << 20, kKB = 1024;
    const char* format = "%i B";
    uint64_t value = n;
    if (n > kGB) {
        format = "%i GB";
        value = n / kGB;
    } else if (n > kMB) {
        format = "%i MB";
        value = n / kMB;
    } else if (n > kKB) {
        format = "%i KB";
        value = n / kKB;
    }
    const std::string localized = Localized(format);
    // The number goes where the translation puts its placeholder, which may not be at the start. A
    // translation without one is returned as it is, with no number.
    const size_t at = localized.find("%i");
    // Shown as a 32-bit number, as the format says.
    const std::string number = std::to_string(int32_t(uint32_t(value)));
    return at == std::string::npos ? localized
                                   : localized.substr(0, at) + number + localized.substr(at + 2);
}

// A new layout is needed because the size label is as wide as its text and the date gets what is
// left.
void FileCellView::setSizeLabelWithSize(uint64_t bytes) {
    m_size->setText(QString::fromStdString(SizeText(bytes)));
    layoutSubviews();
}

// An invalid date clears the label. No layout follows, since the date's width does not depend on
// its own text.
void FileCellView::setDateLabelWithDate(const QDateTime& when) {
    m_date->setText(when.isValid() ? UIUtils::formatDate(when, QLocale()) : QString());
}

void FileCellView::resizeEvent(QResizeEvent*) {
    layoutSubviews();
}

// The icon stands 10 from the left, with 10 between it and the text and 10 at the right. In a 320
// x 44 view a 32 x 32 icon goes to (10, 6), the text starts at 52 and is 320 - 62 = 258 wide,
// ending at 310.
void FileCellView::layoutSubviews() {
    const QRect b = rect();
    m_icon->sizeToFit();
    const int w = m_icon->width(), h = m_icon->height();
    m_icon->move(10, int(std::floor(b.height() / 2.0 - h / 2.0)));
    const int iconRight = m_icon->x() + w;
    const int textX = iconRight + 10;
    const int textW = std::max(0, b.width() - (iconRight + 20));
    // Both lines are centred as one block; in a row too low for them the block starts at the top
    // edge instead of above it.
    int top = int(b.height() / 2.0 - (m_titleHeight + m_dateHeight) / 2.0);
    if (top <= 0)
        top = 0;
    m_title->setFrame(QRect(textX, top, textW, m_titleHeight));
    // Rounded up: a width rounded down made the label elide its own text ("15 ...") with
    // fonts whose advances are fractional.
    const int sizeW = m_size->text().isEmpty()
                          ? 0
                          : int(std::ceil(QFontMetricsF(m_size->font())
                                              .horizontalAdvance(m_size->text())));
    const int titleBottom = top + m_titleHeight;
    m_size->setGeometry(textX + textW - sizeW, titleBottom, sizeW, m_dateHeight);
    // A faded-out size label gives its width to the date, so a change of its alpha must be
    // followed by a layout.
    const int dateW = m_size->alpha() <= 0 ? textW : std::max(0, textW - sizeW);
    m_date->setGeometry(textX, titleBottom, dateW, m_dateHeight);
    // The order matches m_badges: top left, top right, bottom left, bottom right.
    const QPoint corners[4] = {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)};
    for (int i = 0; i < 4; ++i) {
        FadingImageView* badge = m_badges[i];
        if (badge->image().isNull())
            continue;
        badge->sizeToFit();
        const QPoint c = m_icon->pos() + corners[i];
        // Half the badge's size is taken off to centre it on the corner: a 12 x 12 badge on an
        // icon corner at (10, 6) goes to (4, 0).
        badge->move(c.x() - badge->width() / 2, c.y() - badge->height() / 2);
        badge->raise();
    }
}

// --- FileCell ---

void FileCell::SetAnimationsEnabled(bool enabled) {
    file_cell::g_animations = enabled;
}

bool FileCell::AnimationsEnabled() {
    return file_cell::g_animations;
}

QColor FileCell::SelectedBackgroundColor() {
    return QColor::fromRgbF(0.914f, 0.941f, 0.98f, 1.0f);
}

FileCell::FileCell(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    m_view = new FileCellView(this);
    m_mark = new FadingImageView(this);
    m_mark->setImage(FileListImage("emptyCircle.png"));
    m_mark->setHighlightedImage(FileListImage("filledCircleDark.png"));
    // The mark is measured here once, and setCellSelected swaps its picture without resizing, so
    // the circle images need a common size.
    m_mark->sizeToFit();
    m_mark->setAlpha(0);
    // Labels start with a transparent background; this call gives them the normal one and must
    // come after m_view exists.
    setEditing(false, false);
    layoutSubviews();
}

// A 320-wide row with an accessory leaves 320 - 34 = 286 for the content; a row narrower than the
// accessory leaves 0.
QRect FileCell::contentArea() const {
    const int accessory = m_accessory == Accessory::None ? 0 : kAccessoryWidth;
    return QRect(0, 0, std::max(0, width() - accessory), height());
}

void FileCell::setAccessory(Accessory accessory) {
    m_accessory = accessory;
    layoutSubviews();
    update();
}

void FileCell::setCellSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    // The picture is swapped even while the mark is invisible, so a later fade-in shows the right
    // state.
    m_mark->setImage(FileListImage(selected ? "filledCircle.png" : "emptyCircle.png"));
    update();
}

void FileCell::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    // Outside edit mode the labels take the highlighted text colour with the row.
    for (FileCellLabel* label : {m_view->titleLabel(), m_view->dateLabel(), m_view->sizeLabel()})
        label->setHighlighted(highlighted);
    // While highlighted, the mark shows the dark filled circle whether or not the row is selected.
    m_mark->setHighlighted(highlighted);
    update();
}

// Switches label colours alone and ignores the animated flag; the mark and the content's shift
// come from willTransitionToState. A background set with setNormBackgroundColor reaches the labels
// at the next call with editing off.
void FileCell::setEditing(bool editing, bool) {
    m_editing = editing;
    for (FileCellLabel* label : {m_view->titleLabel(), m_view->dateLabel(), m_view->sizeLabel()}) {
        if (editing) {
            // In edit mode the labels show the row's own background and keep their colours.
            label->setBackgroundColor(Qt::transparent);
            label->setHighlightedTextColor(QColor());
        } else {
            label->setBackgroundColor(m_normBackground);
            label->setHighlightedTextColor(Qt::white);
        }
    }
    update();
}

// Cancels a running fade before starting another, so two animations do not drive the mark's alpha
// at once.
void FileCell::FadeMark(double alpha) {
    if (m_fade != nullptr) {
        m_fade->stop();
        delete m_fade;
        m_fade = nullptr;
    }
    // With animations off, or in a cell not on screen, the final alpha is set directly.
    if (!file_cell::g_animations || !isVisible()) {
        m_mark->setAlpha(alpha);
        return;
    }
    // "FadeInSelectionView"
    m_fade = new QVariantAnimation(this);
    m_fade->setObjectName(QStringLiteral("FadeInSelectionView"));
    m_fade->setDuration(200);
    // Starting from the present alpha avoids a jump when a fade is reversed: one interrupted at
    // 0.4 runs from 0.4 back to 0.
    m_fade->setStartValue(m_mark->alpha());
    m_fade->setEndValue(alpha);
    connect(m_fade, &QVariantAnimation::valueChanged, m_mark,
            [this](const QVariant& v) { m_mark->setAlpha(v.toDouble()); });
    // A finished animation is kept by default, so m_fade stays valid until the next fade or
    // prepareForReuse deletes it.
    m_fade->start();
}

// The mask must be stored and the size's alpha set before the layout, which reads both. The
// content moves at once while the mark fades: mask 1 brings in the mark, 2 hides the size, 3 does
// both.
void FileCell::willTransitionToState(int mask) {
    m_stateMask = mask;
    FadeMark((mask & kShowingEditControl) != 0 ? 1.0 : 0.0);
    // The delete confirmation takes the size's place at once.
    if ((mask & kShowingDeleteConfirmation) != 0)
        m_view->sizeLabel()->setAlpha(0);
    layoutSubviews();
}

// The size returns when the mask is 0, and the layout then takes its width back from the date.
void FileCell::didTransitionToState(int mask) {
    if (mask == 0)
        m_view->sizeLabel()->setAlpha(1);
    layoutSubviews();
}

void FileCell::layoutSubviews() {
    const QRect c = contentArea();
    const int mw = m_mark->width(), mh = m_mark->height();
    const int my = int(std::floor(c.top() + c.height() / 2.0 - mh / 2.0));
    if (m_selectable && (m_stateMask & kShowingEditControl) != 0) {
        // With a 28-wide mark and a 286-wide content area, the content starts at 38 and is 248
        // wide, so its right edge stays at 286.
        m_mark->move(10, my);
        m_view->setGeometry(int(std::floor(10.0 + mw)), c.y(), c.width() - (mw + 10), c.height());
    } else {
        // The mark is parked just past the left edge. A row that is not selectable ends up here in
        // edit mode too, so its mark stays out of sight even at full alpha.
        m_mark->move(-mw, my);
        m_view->setGeometry(c);
    }
    // Called directly because setGeometry brings no resize event when the size is unchanged, and
    // the size label's alpha may have changed.
    m_view->layoutSubviews();
}

// The editing flag, accessory, texts and images are left as they were, so whoever reuses the row
// must set them again.
void FileCell::prepareForReuse() {
    setCellSelected(false);
    m_selectable = true;
    m_stateMask = 0;
    m_view->sizeLabel()->setAlpha(1);
    // The fade has to go before the alpha is zeroed, or its next step would bring the mark back on
    // the recycled row.
    if (m_fade != nullptr) {
        m_fade->stop();
        delete m_fade;
        m_fade = nullptr;
    }
    m_mark->setAlpha(0);
    setHighlighted(false);
    layoutSubviews();
}

void FileCell::resizeEvent(QResizeEvent*) {
    layoutSubviews();
}

void FileCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor background = Qt::white;
    // Highlight wins over selection. Edit mode uses the pale colour because the labels keep their
    // normal ink there; otherwise the palette's highlight goes with their white text.
    if (m_highlighted)
        background = m_editing ? SelectedBackgroundColor() : palette().color(QPalette::Highlight);
    else if (m_selected)
        background = SelectedBackgroundColor();
    p.fillRect(rect(), background);
    // The list's separator along the row's foot.
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(224, 224, 224));
    if (m_accessory == Accessory::None)
        return;
    // The box keeps 6 free at the right edge: in a 320-wide row it spans 286 to 314, so the
    // accessory is centred at x 300.
    const QRect box(width() - kAccessoryWidth, 0, kAccessoryWidth - 6, height());
    const QPointF c = QRectF(box).center();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_accessory == Accessory::DisclosureIndicator) {
        p.setPen(QPen(QColor(128, 128, 128), 2.5));
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-3, -6));
        chevron.lineTo(c + QPointF(3, 0));
        chevron.lineTo(c + QPointF(-3, 6));
        p.drawPath(chevron);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(36, 105, 222));
    // The disc is 20 across, which fits the 28-wide box with 4 to spare on each side.
    p.drawEllipse(c, 10, 10);
    p.setPen(QPen(Qt::white, 2.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath chevron;
    chevron.moveTo(c + QPointF(-2, -5));
    chevron.lineTo(c + QPointF(3, 0));
    chevron.lineTo(c + QPointF(-2, 5));
    p.drawPath(chevron);
}
