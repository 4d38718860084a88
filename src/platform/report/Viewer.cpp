/*
 * Shows one page of a report at a time as a pixmap inside a scroll area. Each page change, zoom
 * change, or resize under a fitting zoom renders the page again through the report at 96 dpi
 * scaled by the effective zoom. m_page is 1-based and stays 0 while there is no report or no page;
 * every path checks this before indexing the report's pages. printToDevices generates the pages
 * again and goes back to the first, and print converts the 1-based range chosen in the dialog to
 * the report's 0-based one. statusChanged is emitted only when the status text really differs.
 */
#include "Viewer.h"

#include "Report.h"
#include "platform/ui/Dialogs.h"

#include <QLabel>
#include <QPrinter>
#include <QScrollBar>

namespace report {

namespace {
// Pixels per inch of the screen; at 100% a page is drawn at this resolution, so a millimetre is 96
// / 25.4 ≈ 3.78 pixels.
constexpr double ScreenDpi = 96.0;
}

Viewer::Viewer(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ppViewer"));
    m_canvas = new QLabel(this);
    m_canvas->setAlignment(Qt::AlignCenter);
    setWidget(m_canvas);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

void Viewer::setReport(Report* report)
{
    m_report = report;
    // Going through 0 makes showPage(1) count as a change, so pageChanged is emitted even when the
    // previous report was also on page 1.
    m_page = 0;
    if (m_report && m_report->pageCount() > 0)
        showPage(1);
    else
        render();
}

int Viewer::pageCount() const
{
    return m_report ? m_report->pageCount() : 0;
}

void Viewer::firstPage()
{
    showPage(1);
}

void Viewer::priorPage()
{
    if (m_page > 1)
        showPage(m_page - 1);
}

void Viewer::nextPage()
{
    if (m_page < pageCount())
        showPage(m_page + 1);
}

void Viewer::lastPage()
{
    showPage(pageCount());
}

void Viewer::gotoPage(int page)
{
    showPage(page);
}

void Viewer::showPage(int page)
{
    if (pageCount() == 0)
        return;
    // A request out of range lands on the nearest page: with 5 pages, 9 shows page 5 and 0 or less
    // shows page 1.
    page = std::clamp(page, 1, pageCount());
    const bool changed = page != m_page;
    m_page = page;
    render();
    setStatus(QStringLiteral("Página %1 de %2").arg(m_page).arg(pageCount()));
    if (changed)
        emit pageChanged(m_page);
}

void Viewer::setZoomSetting(ZoomSetting setting)
{
    m_zoomSetting = setting;
    render();
}

void Viewer::setZoomPercentage(int percent)
{
    m_zoomSetting = ZoomSetting::Percentage;
    // Choosing a percentage leaves the fitting modes; the value is held to 5..800.
    m_percent = std::clamp(percent, 5, 800);
    render();
}

int Viewer::zoomPercentage() const
{
    // Without a page there is no size to fit, so the stored percentage is returned.
    if (m_zoomSetting == ZoomSetting::Percentage || !m_report || m_page == 0)
        return m_percent;
    const QSizeF mm = m_report->pages().at(m_page - 1).size;
    // Page size in screen pixels at 100%: an A4 width of 210 mm gives 210 / 25.4 * 96 ≈ 793.7.
    const double fullWidth = mm.width() / 25.4 * ScreenDpi;
    const double fullHeight = mm.height() / 25.4 * ScreenDpi;
    // 20 pixels of the viewport are kept free around the page.
    const QSize area = viewport()->size() - QSize(20, 20);
    // PageWidth fits the width only; WholePage takes the smaller of the two fits. Example: an
    // 820x620 viewport gives 800x600, and A4 (793.7 x 1122.5 px) gives 1.008 by width and 0.534 by
    // height, so PageWidth shows 100% and WholePage 53%.
    double scale = area.width() / fullWidth;
    if (m_zoomSetting == ZoomSetting::WholePage)
        scale = std::min(scale, area.height() / fullHeight);
    return std::max(5, int(scale * 100));
}

void Viewer::render()
{
    if (!m_report || m_page == 0) {
        m_canvas->clear();
        // An empty 1x1 canvas leaves nothing to scroll.
        m_canvas->resize(1, 1);
        return;
    }
    const QImage img = m_report->renderPage(m_page - 1, ScreenDpi * zoomPercentage() / 100.0);
    m_canvas->setPixmap(QPixmap::fromImage(img));
    m_canvas->resize(img.size());
}

void Viewer::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Only the fitting settings depend on the viewport size; a fixed percentage keeps its image.
    if (m_zoomSetting != ZoomSetting::Percentage)
        render();
}

void Viewer::setStatus(const QString& text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

void Viewer::printToDevices()
{
    if (!m_report)
        return;
    setStatus(QStringLiteral("Gerando páginas..."));
    m_report->generate();
    // Reset so showPage(1) reports a page change after the new pages.
    m_page = 0;
    showPage(1);
}

void Viewer::print()
{
    if (!m_report || pageCount() == 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    // The dialog proposes the pages from the one on view to the last.
    printer.setFromTo(m_page, pageCount());
    printer.setPrintRange(QPrinter::PageRange);
    setStatus(QStringLiteral("Imprimindo..."));
    if (ui::dialogs().print(this, &printer)) {
        int from = m_page, to = pageCount();
        if (printer.printRange() == QPrinter::PageRange) {
            from = printer.fromPage();
            to = printer.toPage();
        } else if (printer.printRange() == QPrinter::AllPages) {
            from = 1;
        }
        // The dialog's pages are 1-based; printPages takes 0-based indexes, both inclusive.
        m_report->printPages(printer, from - 1, to - 1);
    }
    // The page status comes back whether the dialog was accepted or cancelled.
    setStatus(QStringLiteral("Página %1 de %2").arg(m_page).arg(pageCount()));
}

} // namespace report
