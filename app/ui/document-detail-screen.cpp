/*
 * Shows the details of one file as a grouped table laid out by hand, with a header row for title,
 * description, location and icon and a footer row for size and date. A delegate answers the
 * questions about the file: setDelegate copies its answers into the two row views, and WillAppear
 * installs the built-in delegate if none was set. Setting a delegate, resizing and measuring for a
 * popover all go through reloadTable, which asks for row heights and places the cells. The bar
 * buttons follow flags, so the navigator is told to refresh when these change.
 */
#include "app/ui/document-detail-screen.h"

#include "appbase/console-log.h"
#include "appbase/file-search.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/viewer-lists.h"
#include "app/ui/device-profile.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"
#include "app/ui/ui-images.h"
#include "app/ui/ui-utils.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace document_detail_screen {

constexpr int kGroupInset = 10; // a grouped table's rows stand this far from each side
constexpr int kGroupTop = 10;   // and its first section this far from the top
constexpr double kGroupRadius = 8;

QFont SystemFont(int pixels, bool bold = false) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

/// The height of a text wrapped at any character in `width`.
int WrappedHeight(const QFont& font, const std::string& text, int width) {
    // Empty text takes no height, while text without room counts as one line.
    if (text.empty() || width <= 0)
        return text.empty() ? 0 : QFontMetrics(font).height();
    // The height is only a bound too large to matter, so the width alone decides the breaks.
    const QRect box =
        QFontMetrics(font).boundingRect(QRect(0, 0, width, 1000000), Qt::TextWrapAnywhere, Q(text));
    return box.height();
}

/// The description's font: 12 points, down to 10 when the text is too wide.
QFont DescriptionFont(const std::string& text, int width) {
    // Measures at 12 and 11 only. Size 10 is returned unmeasured and may still be too wide, so the
    // painter also cuts the text at its tail.
    for (int size = 12; size > 10; --size) {
        const QFont font = SystemFont(size);
        if (QFontMetrics(font).horizontalAdvance(Q(text)) <= width)
            return font;
    }
    return SystemFont(10);
}

/// A page with a folded corner, for a file type without an image of its own.
QImage GenericIcon() {
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(5.5, 1.5);
    page.lineTo(20.5, 1.5);
    page.lineTo(26.5, 7.5);
    page.lineTo(26.5, 30.5);
    page.lineTo(5.5, 30.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(20.5, 1.5), QPointF(20.5, 7.5));
    p.drawLine(QPointF(20.5, 7.5), QPointF(26.5, 7.5));
    return icon;
}

/// The first bytes of a file, for the hand-over's test of what it really is.
std::string Head(const std::string& path, size_t count) {
    std::string bytes(count, '\0');
    // Without O_NONBLOCK, opening a named pipe that has no writer would wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, bytes.data(), count);
    ::close(fd);
    // Cut to what was read: a file of 100 bytes gives 100, not 512 padded with zeros. A failed
    // read gives an empty string.
    bytes.resize(n > 0 ? size_t(n) : 0);
    return bytes;
}

bool RegularDocumentName(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // The last dot decides, so "a.tar.gz" is judged by "gz". A name without a dot, or with only a
    // leading one such as ".profile", is refused.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string extension = name.substr(dot + 1);
    return DocumentViewerLists::ExtensionSupported(extension);
}

/// The grouped table's canvas: its background and the white rounded groups behind the rows.
class GroupedTable : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QRect> groups;
    // One list serves all groups; painting picks out those that fall inside each group.
    std::vector<int> separators; // y of the lines between rows

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(197, 204, 212));
        p.setRenderHint(QPainter::Antialiasing);
        for (const QRect& group : groups) {
            p.setPen(QPen(QColor(171, 171, 171), 1));
            p.setBrush(Qt::white);
            // The half-pixel inset centres the one-pixel outline on whole pixels; on the edge
            // itself, antialiasing would smear it over two.
            p.drawRoundedRect(QRectF(group).adjusted(0.5, 0.5, -0.5, -0.5), kGroupRadius,
                              kGroupRadius);
            p.setPen(QPen(QColor(224, 224, 224), 1));
            for (int y : separators)
                if (y > group.top() && y < group.bottom())
                    p.drawLine(QPointF(group.left() + 1, y + 0.5),
                               QPointF(group.right() - 1, y + 0.5));
        }
    }
};

/// A plain cell that keeps its one view at its own bounds.
class PlainCell : public QWidget {
public:
    // The view becomes a Qt child of the cell and is deleted with it.
    PlainCell(QWidget* view, const char* identifier) : m_view(view) {
        setObjectName(identifier);
        view->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        m_view->setGeometry(rect());
        m_view->update();
    }

private:
    QWidget* m_view;
};

} // namespace document_detail_screen

// --- BasicFilePathDelegate -------------------------------------------------------------------

BasicFilePathDelegate::BasicFilePathDelegate(const DocumentDetailServices& services)
    : m_services(services) {}

// "/a/b.doc" gives "b.doc", a path without a slash is returned whole, and one ending in a slash
// gives an empty title.
std::string BasicFilePathDelegate::fileTitle(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BasicFilePathDelegate::fileDescription(const std::string& path) {
    return m_services.files->DescriptionForFilename(path);
}

// The rules are tried in order and the first that fits wins: paired desktop, attachment, online
// documents, cloud, temporary file, and last the plain folder. Moving one changes the text for
// paths that fit several.
std::string BasicFilePathDelegate::fileDisplayablePath(const std::string& path) {
    const FileUtils& files = *m_services.files;
    std::string relative = files.RelativePathFromAbsolutePath(path);
    // A file outside the home shows its own folder, without the stored form's mark.
    if (relative.rfind(FileUtils::kOutsidePathPrefix, 0) == 0)
        relative.erase(0, FileUtils::kOutsidePathPrefix.size());
    // The cut keeps the trailing slash: "Sub/a.doc" gives "Sub/", and "a.doc" gives an empty
    // folder.
    const size_t lastSlash = relative.rfind('/');
    const std::string folder =
        lastSlash == std::string::npos ? std::string() : relative.substr(0, lastSlash + 1);
    const std::string& desktops = files.DesktopAccountsPath();
    if (FileUtils::PathIsInside(path, desktops)) {
        // "/ID/Sub/a.doc": the paired desktop's name in place of its id.
        std::vector<std::string> parts;
        // For "/ID/Sub/a.doc" the parts are "", "ID", "Sub" and "a.doc". The empty part before the
        // first slash is why the id is looked for at index 1.
        const std::string rest = path.substr(desktops.size());
        size_t start = 0;
        for (;;) {
            const size_t slash = rest.find('/', start);
            parts.push_back(rest.substr(start, slash - start));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        const Preferences* preferences = m_services.preferences;
        if (parts.size() < 2 || preferences == nullptr ||
            !preferences->IsPathComponentDTId(parts[1]))
            return folder;
        parts[1] = preferences->GetDTAccountNameFromId(parts[1]);
        std::string joined;
        for (size_t i = 0; i < parts.size(); ++i)
            joined += (i ? "/" : "") + parts[i];
        // Joining gives "/Name/Sub/a.doc", and the cut after the last slash leaves "/Name/Sub/".
        return joined.substr(0, joined.rfind('/') + 1);
    }
    if (FileUtils::FileAtPathIsAttachment(path))
        return Localized("Attachment");
    // An unset callback, or one that returns no value, lets the next rule decide.
    if (m_services.onlineDocumentsLocation)
        if (auto shown = m_services.onlineDocumentsLocation(path))
            return *shown;
    if (m_services.cloudLocation)
        if (auto shown = m_services.cloudLocation(path))
            return *shown;
    if (FileUtils::FileAtPathIsTemporary(path))
        return {};
    // "../Docs/a.doc" is shown as "Local Files/Docs/", in the user's language; the 3 is the length
    // of "../".
    if (folder.rfind("../", 0) == 0)
        return Localized("Local Files") + "/" + folder.substr(3);
    return folder;
}

QImage BasicFilePathDelegate::fileIconImage(const std::string& path) {
    // With a null image the header would reserve no width for an icon, so a drawn page stands in.
    QImage icon = UiImage(m_services.files->FileTypeIconForFilename(path));
    return icon.isNull() ? document_detail_screen::GenericIcon() : icon;
}

// stat follows links, so this is the size of the file a link leads to. A failed stat gives 0.
uint64_t BasicFilePathDelegate::fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

QDateTime BasicFilePathDelegate::fileModifiedDate(const std::string& path) {
    struct stat st {};
    // The invalid date returned here becomes an empty text in the footer.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    // Nanoseconds are cut to milliseconds: 5 s and 250000000 ns give 5250.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 +
                                          st.st_mtim.tv_nsec / 1000000);
}

// --- Header ----------------------------------------------------------------------------------

DocumentDetailHeaderCellView::DocumentDetailHeaderCellView(QWidget* parent) : QWidget(parent) {
    // Lets the white group painted by the table beneath show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void DocumentDetailHeaderCellView::setTitle(const std::string& title) {
    constexpr std::string_view kZip = ".zip";
    m_title = title;
    // "Report.key.zip" is shown as "Report.key"; only the lower-case ending counts. The length is
    // tested first because the subtraction would wrap round on a shorter title.
    if (m_title.size() >= kZip.size() && m_title.compare(m_title.size() - 4, 4, kZip) == 0)
        m_title.resize(m_title.size() - kZip.size());
    update();
}

void DocumentDetailHeaderCellView::setDescription(const std::string& description) {
    m_description = description;
    update();
}

void DocumentDetailHeaderCellView::setDisplayablePath(const std::string& path) {
    m_displayablePath = path;
    update();
}

void DocumentDetailHeaderCellView::setIcon(const QImage& icon) {
    m_icon = icon;
    update();
}

QSize DocumentDetailHeaderCellView::sizeThatFits(int width) const {
    using namespace document_detail_screen;
    const int m = int(m_margin);
    const int w = m_icon.width();
    // Three margins are taken off: left of the icon, between icon and text, and right of the text.
    // With a 32-pixel icon and a margin of 10, a width of 300 would leave 300 - 62 = 238.
    const int column = width - (w + 3 * m);
    const int title = WrappedHeight(SystemFont(18), m_title, column);
    // One line at the largest size, though painting may choose a smaller font.
    const int description = QFontMetrics(SystemFont(12)).height();
    const int location = WrappedHeight(SystemFont(12), m_displayablePath, column);
    // The four margins stand above, below and between the three texts. The icon with its own two
    // margins sets the least height.
    return QSize(width, std::max(title + description + location + 4 * m, w + 2 * m));
}

void DocumentDetailHeaderCellView::paintEvent(QPaintEvent*) {
    using namespace document_detail_screen;
    QPainter p(this);
    const int m = int(m_margin);
    const QRect bounds = rect();
    const int w = m_icon.width();
    if (!m_icon.isNull())
        p.drawImage(QPoint(bounds.left() + m, bounds.top() + m), m_icon);
    const int x = bounds.left() + m + w + m;
    // The same sum as in sizeThatFits. The two must stay alike, or the text wraps differently from
    // the height reserved for it.
    const int column = bounds.width() - w - 3 * m;
    if (column <= 0)
        return;
    // Title: wrapped at any character from the top.
    const QFont titleFont = SystemFont(18);
    p.setFont(titleFont);
    p.setPen(Qt::black);
    const QRect titleArea(x, bounds.top() + m, column, bounds.height() - (bounds.top() + m) - m);
    QRect titleDrawn;
    p.drawText(titleArea, Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, Q(m_title),
               &titleDrawn);
    // QRect::bottom() is the last row inside the rectangle, hence the 1. An empty title takes no
    // height, as in WrappedHeight.
    const int titleBottom = m_title.empty() ? titleArea.top() : titleDrawn.bottom() + 1;
    // Description: one line, shrinking, cut at the tail.
    const QFont descriptionFont = DescriptionFont(m_description, column);
    const QFontMetrics descriptionMetrics(descriptionFont);
    p.setFont(descriptionFont);
    p.setPen(Qt::darkGray);
    const QRect descriptionArea(x, titleBottom + m, column, descriptionMetrics.height());
    p.drawText(descriptionArea, Qt::AlignLeft | Qt::AlignTop,
               descriptionMetrics.elidedText(Q(m_description), Qt::ElideRight, column));
    // Location: wrapped at any character in what is left.
    p.setFont(SystemFont(12));
    p.setPen(Qt::black);
    const int locationTop = descriptionArea.bottom() + 1 + m;
    // A row too short for the location gives a height of 0 rather than a negative one.
    p.drawText(QRect(x, locationTop, column, std::max(0, bounds.bottom() + 1 - locationTop - m)),
               Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, Q(m_displayablePath));
}

// --- Footer ----------------------------------------------------------------------------------

DocumentDetailFooterCellView::DocumentDetailFooterCellView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void DocumentDetailFooterCellView::setSize(uint64_t bytes) {
    m_size = bytes;
    update();
}

void DocumentDetailFooterCellView::setModifiedDate(const QDateTime& date) {
    m_modifiedDate = date;
    update();
}

QString DocumentDetailFooterCellView::sizeText() const {
    // Whole-number division rounds down: 1023 bytes show as "0 kb" and 2047 as "1 kb".
    return QString("%1 kb").arg(qulonglong(m_size / 1024));
}

QString DocumentDetailFooterCellView::dateText() const {
    return m_modifiedDate.isValid() ? UIUtils::formatDate(m_modifiedDate, QLocale()) : QString();
}

void DocumentDetailFooterCellView::paintEvent(QPaintEvent*) {
    using namespace document_detail_screen;
    QPainter p(this);
    const QRect bounds = rect();
    const QFont bold = SystemFont(14, true);
    const QFont plain = SystemFont(14);
    // Both columns are measured in bold, although the values are drawn in the plain font.
    const QFontMetrics measure(bold);
    const QString labels[2] = {Q(Localized("Size")), Q(Localized("Last Modified"))};
    const QString values[2] = {sizeText(), dateText()};
    int labelColumn =
        std::max(measure.horizontalAdvance(labels[0]), measure.horizontalAdvance(labels[1])) + 8;
    const int valueWidth =
        std::max(measure.horizontalAdvance(values[0]), measure.horizontalAdvance(values[1]));
    // In a narrow row the labels give way before the values. With a width of 200 and values 150
    // wide, the label column shrinks to 200 - 160 = 40, and the labels are cut to 32.
    if (bounds.width() < labelColumn + 7 + valueWidth + 3)
        labelColumn = std::max(0, bounds.width() - (valueWidth + 3 + 7));
    const int lineHeight = measure.height();
    const int ys[2] = {8, 32};
    for (int i = 0; i < 2; ++i) {
        // The label starts 8 in and so ends at labelColumn; the value starts 7 beyond that.
        const int labelWidth = std::max(0, labelColumn - 8);
        p.setFont(bold);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(bounds.left() + 8, ys[i], labelWidth, lineHeight),
                   Qt::AlignRight | Qt::AlignTop,
                   QFontMetrics(bold).elidedText(labels[i], Qt::ElideRight, labelWidth));
        p.setFont(plain);
        p.setPen(Qt::black);
        p.drawText(
            QRect(bounds.left() + std::max(0, labelColumn + 7), ys[i], valueWidth, lineHeight),
            Qt::AlignLeft | Qt::AlignTop,
            QFontMetrics(plain).elidedText(values[i], Qt::ElideRight, valueWidth));
    }
}

// --- The screen ------------------------------------------------------------------------------

DocumentDetailViewController::DocumentDetailViewController(const std::string& filePath,
                                                           const DocumentDetailServices& services,
                                                           QWidget* parent)
    : QScrollArea(parent), m_filePath(filePath), m_services(services),
      m_basicFileSystemDelegate(services) {
    using namespace document_detail_screen;
    setObjectName("DocumentDetailViewController");
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Ownership runs through Qt parents: the scroll area owns the content, the content owns the
    // cells, and each cell owns its view. Nothing here is deleted by hand.
    m_content = new GroupedTable;
    setWidget(m_content);
    // reloadTable sets the content's size itself; a resizable widget would be fitted to the
    // viewport instead.
    setWidgetResizable(false);
    m_header = new DocumentDetailHeaderCellView;
    m_footer = new DocumentDetailFooterCellView;
    m_headerCell = new PlainCell(m_header, "DocumentDetailHeaderCell");
    m_footerCell = new PlainCell(m_footer, "DocumentDetailFooterCell");
    m_headerCell->setParent(m_content);
    m_footerCell->setParent(m_content);
    // Open In only where the opener will show the file rather than run it.
    m_openIn = !m_filePath.empty() && m_services.handOver != nullptr && MayHandOver(m_filePath);
}

DocumentDetailViewController::~DocumentDetailViewController() = default;

// The delegate is borrowed and is asked only during this call, so a later change to the file shows
// only after another call. Null keeps the values already shown and just lays the table out again.
void DocumentDetailViewController::setDelegate(DocumentDetailViewControllerDelegate* delegate) {
    m_delegate = delegate;
    if (m_delegate != nullptr) {
        m_header->setTitle(m_delegate->fileTitle(m_filePath));
        m_header->setDescription(m_delegate->fileDescription(m_filePath));
        m_header->setDisplayablePath(m_delegate->fileDisplayablePath(m_filePath));
        m_header->setIcon(m_delegate->fileIconImage(m_filePath));
        m_footer->setSize(m_delegate->fileSize(m_filePath));
        m_footer->setModifiedDate(m_delegate->fileModifiedDate(m_filePath));
    }
    // Must follow the setters, because the header's height depends on its texts and icon.
    reloadTable();
}

// The flag only changes what the bar item methods return, so the navigator has to ask again.
// Without a navigator yet, the refresh in DidAppear picks the flag up.
void DocumentDetailViewController::useDoneButton() {
    m_done = true;
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

void DocumentDetailViewController::closeView() {
    if (INavigator* navigator = Navigator())
        navigator->Pop(false);
}

bool DocumentDetailViewController::MayHandOver(const std::string& path) {
    using namespace document_detail_screen;
    // Both the name given and the name a link leads to must be a document's.
    std::error_code ec;
    // canonical resolves every link and reports an error for a missing file, which refuses it. A
    // link "a.pdf" leading to "tool" is refused because "tool" has no extension.
    const std::string target = std::filesystem::canonical(path, ec).string();
    if (ec || !RegularDocumentName(path) || !RegularDocumentName(target))
        return false;
    struct stat st {};
    // One execute bit of any kind is enough to refuse: mode 0744 fails here and 0644 goes on.
    // Folders, pipes and devices fail the regular-file test.
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return false;
    // The opener may go by content: a script, a program or a launcher is never handed over.
    const std::string head = Head(target, 512);
    // The first two marks count only at the very start, the launcher's heading anywhere in the
    // bytes read, since other lines may stand before it. The ELF mark is written as two literals
    // because E is a hex digit and would otherwise be read as part of the \x escape.
    if (head.rfind("#!", 0) == 0 ||
        head.rfind("\x7F"
                   "ELF",
                   0) == 0 ||
        head.find("[Desktop Entry]") != std::string::npos)
        return false;
    return true;
}

void DocumentDetailViewController::showOpenInMenu() {
    if (!m_openIn || m_services.handOver == nullptr)
        return;
    // m_openIn was settled at construction and the file may have changed since, so the test runs
    // again at the press.
    if (!MayHandOver(m_filePath)) {
        ConsoleLog("DocumentDetailViewController: %s is not handed over", m_filePath.c_str());
        return;
    }
    // substr(1) drops the dot and would throw on an empty extension. The test above rules that
    // out, since it refuses names without a dot after their first character.
    const std::string mime = m_services.files->MimeTypeOfExtension(
        std::filesystem::path(m_filePath).extension().string().substr(1));
    if (!m_services.handOver->HandOver(m_filePath, mime))
        ConsoleLog("DocumentDetailViewController: no program took %s", m_filePath.c_str());
}

QWidget* DocumentDetailViewController::obtainTableCellForRow(int row) {
    if (row == 0) {
        m_header->update(); // redrawn each time it is shown
        return m_headerCell;
    }
    return m_footerCell;
}

// Only section 0 has cells. For another section's rows reloadTable would keep the height but place
// nothing.
QWidget* DocumentDetailViewController::cellForRow(int section, int row) {
    return section == 0 ? obtainTableCellForRow(row) : nullptr;
}

double DocumentDetailViewController::heightForRow(int section, int row) {
    if (section != 0)
        return 44;
    if (row == 1)
        return kFooterRowHeight;
    // A viewport 320 wide gives 305; on a tablet, one 768 wide gives 768 - 15 - 75 = 678.
    int available = viewport()->width() - 15;
    if (m_services.device != nullptr && m_services.device->IsTablet())
        available -= 75;
    const QSize size = m_header->sizeThatFits(std::max(0, available));
    m_header->resize(size);
    return size.height();
}

double DocumentDetailViewController::rowHeight(int section, int row) {
    return heightForRow(section, row);
}

void DocumentDetailViewController::reloadTable() {
    using namespace document_detail_screen;
    auto* table = static_cast<GroupedTable*>(m_content);
    // Both lists are rebuilt from nothing on each call; old entries would be painted along with
    // the new ones.
    table->groups.clear();
    table->separators.clear();
    const int width = viewport()->width();
    const int inset = m_services.device != nullptr && m_services.device->IsTablet()
                          ? 4 * kGroupInset
                          : kGroupInset;
    // y runs down the table. With one section of rows 100 and 60 high, it goes from 10 to 110,
    // where the separator lies, then to 170. The group spans 10 to 170, and the gap after it
    // brings y to 180.
    int y = kGroupTop;
    for (int section = 0; section < numberOfSections(); ++section) {
        const int rows = numberOfRowsInSection(section);
        if (rows == 0)
            continue;
        const int top = y;
        for (int row = 0; row < rows; ++row) {
            // Rounds to the nearest whole pixel and never goes below 1.
            const int height = std::max(1, int(heightForRow(section, row) + 0.5));
            if (QWidget* cell = cellForRow(section, row)) {
                cell->setParent(m_content);
                cell->setGeometry(inset, y, std::max(0, width - 2 * inset), height);
                // A widget given a new parent stays hidden until it is shown.
                cell->show();
            }
            y += height;
            if (row + 1 < rows)
                table->separators.push_back(y);
        }
        table->groups.push_back(QRect(inset, top, std::max(0, width - 2 * inset), y - top));
        y += kGroupTop;
    }
    // At least as tall as the viewport, so the grey background fills it when the rows do not.
    m_content->resize(width, std::max(y, viewport()->height()));
    // Kept apart from the widget's height, which may be the viewport's, so that the popover can be
    // sized to the rows alone.
    m_content->setProperty("tableHeight", y);
    m_content->update();
}

// Lays the table out first, because the height read below is only as fresh as the last layout.
QSize DocumentDetailViewController::contentSizeForViewInPopover() {
    reloadTable();
    return QSize(320, m_content->property("tableHeight").toInt());
}

std::string DocumentDetailViewController::ScreenTitle() const {
    return Localized("Details");
}

// Done stands on the left only when Open In takes the right side; otherwise RightBarItems offers
// it. The callback keeps a plain pointer to this screen and must not run after the screen is gone.
std::vector<BarItem> DocumentDetailViewController::LeftBarItems() const {
    if (m_appeared && m_done && m_openIn)
        return {BarItem::Button(Localized("Done"), [this] {
            const_cast<DocumentDetailViewController*>(this)->closeView();
        })};
    return {};
}

// Empty until DidAppear sets the flag and asks for a refresh. Open In comes first, so a screen
// that has both shows Done on the left.
std::vector<BarItem> DocumentDetailViewController::RightBarItems() const {
    if (!m_appeared)
        return {};
    auto* self = const_cast<DocumentDetailViewController*>(this);
    if (m_openIn)
        return {BarItem::Button(Localized("Open In"), [self] { self->showOpenInMenu(); })};
    if (m_done)
        return {BarItem::Button(Localized("Done"), [self] { self->closeView(); })};
    return {};
}

// A delegate set before the screen appears is kept, and its answers are not fetched again.
void DocumentDetailViewController::WillAppear() {
    if (m_delegate == nullptr)
        setDelegate(&m_basicFileSystemDelegate);
}

void DocumentDetailViewController::DidAppear() {
    m_appeared = true;
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

// A new width changes where the title and location wrap, and with that the row heights, so moving
// the cells alone would not do.
void DocumentDetailViewController::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    reloadTable();
}

// The services are captured by value, so the caller's struct may go out of scope. The objects its
// pointers name must outlive the screens made from it.
void RegisterDocumentDetailScreens(ScreenFactory& factory, const DocumentDetailServices& services) {
    factory.Add(kDocumentDetailsScreenKind, [services](const ScreenArgs& args) {
        return std::make_unique<DocumentDetailViewController>(args.path, services);
    });
}
