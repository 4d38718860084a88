/*
 * Draws and edits a report layout on a widget. The page is a white column of bands stacked top to
 * bottom, each preceded by a name bar NameBarHeight pixels tall, and components sit in millimetres
 * from their band's top left inside the margins. Every conversion goes through pixelsPerMm and
 * bandRect, so toPixels, toMm, the hit tests and painting agree. A left press starts one of four
 * drags (move, resize by a handle, band height, rubber band); the result is written to the
 * DesignDocument only on release, while painting previews it. The document's changed signal
 * resizes the canvas. Ruler draws millimetre scales from the canvas geometry, and PageView hosts
 * the canvas with both rulers in its viewport margins.
 */
#include "DesignCanvas.h"

#include "platform/report/Report.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace report::designer {

namespace {

// Same screen resolution as the viewer, so 100% here matches 100% there.
constexpr double ScreenDpi = 96.0;

// Text objects are drawn in their own font, colour, alignment and fill; other kinds get a grey
// centred caption.
bool isText(ComponentType type)
{
    return type == ComponentType::Label || type == ComponentType::DBText || type == ComponentType::SystemVariable
        || type == ComponentType::Memo || type == ComponentType::DBCalc;
}

} // namespace

// Group bands show the field they group on, so several group bands can be told apart.
QString bandCaption(const Band& band)
{
    switch (band.type) {
    case BandType::Title: return QStringLiteral("Título");
    case BandType::PageHeader: return QStringLiteral("Cabeçalho de Página");
    case BandType::GroupHeader: return QStringLiteral("Cabeçalho de Grupo: %1").arg(band.groupField);
    case BandType::Detail: return QStringLiteral("Detalhe");
    case BandType::GroupFooter: return QStringLiteral("Rodapé de Grupo: %1").arg(band.groupField);
    case BandType::Summary: return QStringLiteral("Sumário");
    case BandType::PageFooter: return QStringLiteral("Rodapé de Página");
    }
    return QString();
}

// The placeholder text shown on the canvas for a component; data fields show their field in
// brackets, and kinds without text give an empty string.
QString objectText(const Component& c)
{
    switch (c.type) {
    case ComponentType::Label:
    case ComponentType::Memo:
        return c.text;
    case ComponentType::DBText:
        return QStringLiteral("[%1]").arg(c.field);
    case ComponentType::DBCalc: {
        // Count and Average have their own names; any other calculation type is shown as a sum.
        const QString kind = c.calc == CalcType::Count ? QStringLiteral("CONTAGEM")
            : c.calc == CalcType::Average              ? QStringLiteral("MÉDIA")
                                                       : QStringLiteral("SOMA");
        return QStringLiteral("%1(%2)").arg(kind, c.field);
    }
    case ComponentType::SystemVariable:
        switch (c.variable) {
        case SystemVariable::PageNumber: return QStringLiteral("[Página]");
        case SystemVariable::PageCount: return QStringLiteral("[Total de Páginas]");
        case SystemVariable::PageNofM: return QStringLiteral("Página [N] de [M]");
        case SystemVariable::Date: return QStringLiteral("[Data]");
        case SystemVariable::Time: return QStringLiteral("[Hora]");
        case SystemVariable::DateTime: return QStringLiteral("[Data e Hora]");
        }
        // A system variable not listed falls through to the empty string.
        break;
    case ComponentType::SubReport:
        return QStringLiteral("Sub-relatório %1").arg(c.name);
    case ComponentType::Image:
        return QStringLiteral("Imagem");
    default:
        break;
    }
    return QString();
}

QString DesignCanvas::fieldMimeType()
{
    return QStringLiteral("application/x-zekta-report-field");
}

QMimeData* DesignCanvas::fieldMimeData(const QString& pipeline, const QString& field)
{
    auto* data = new QMimeData;
    // The payload is the pipeline and the field joined by a newline; dropData splits it back and
    // expects exactly two parts.
    data->setData(fieldMimeType(), (pipeline + u'\n' + field).toUtf8());
    // The field also goes as plain text for drop targets that do not know the custom type.
    data->setText(field);
    return data;
}

DesignCanvas::DesignCanvas(DesignDocument& document, QWidget* parent) : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("designCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(p);
    // A document edit can add or remove bands and components, so geometry is recomputed on every
    // change.
    connect(&m_document, &DesignDocument::changed, this, &DesignCanvas::layoutChanged);
    // The band of the first selected object becomes current; with no object selected, the selected
    // band does, if any.
    connect(&m_document, &DesignDocument::selectionChanged, this, [this] {
        const auto& sel = m_document.selection();
        if (!sel.isEmpty())
            m_currentBand = sel.first().band;
        else if (m_document.selectedBand() >= 0)
            m_currentBand = m_document.selectedBand();
        update();
    });
    layoutChanged();
}

void DesignCanvas::layoutChanged()
{
    // Removing bands can leave the current band past the end; with no bands left it becomes -1.
    if (m_currentBand >= m_document.layout().bands.size())
        m_currentBand = int(m_document.layout().bands.size()) - 1;
    // The scroll area does not resize its widget, so the canvas sets its own size from the page it
    // must show.
    resize(sizeHint());
    updateGeometry();
    update();
    // Rulers listen to this to repaint after a zoom or layout change.
    emit geometryChanged();
}

void DesignCanvas::setZoom(int percent)
{
    // Zoom is held to 10..800 percent.
    m_zoom = std::clamp(percent, 10, 800);
    layoutChanged();
}

double DesignCanvas::pixelsPerMm() const
{
    // At 100% a millimetre is 96 / 25.4 ≈ 3.78 pixels; at 200% it is ≈ 7.56.
    return m_zoom / 100.0 * ScreenDpi / 25.4;
}

int DesignCanvas::currentBand() const
{
    return m_currentBand;
}

QRectF DesignCanvas::pageRect() const
{
    // Only the paper width is used; the height comes from the bands, not from the paper.
    const QSizeF mm = m_document.layout().pageSizeMm();
    double height = 0;
    for (const Band& b : m_document.layout().bands)
        height += NameBarHeight + b.height * pixelsPerMm();
    return QRectF(Inset, Inset, mm.width() * pixelsPerMm(), std::max(height, 40.0));
}

QRectF DesignCanvas::bandRect(int band) const
{
    const Layout& l = m_document.layout();
    const double ppm = pixelsPerMm();
    const QRectF page = pageRect();
    double y = Inset;
    // Bands stack in order, each area starting below its own name bar. Horizontally the area lies
    // within the margins: at 100% a 10 mm left margin puts it 37.8 pixels right of the page edge.
    for (int i = 0; i < l.bands.size(); ++i) {
        y += NameBarHeight;
        const double h = l.bands[i].height * ppm;
        if (i == band)
            return QRectF(page.left() + l.marginLeft * ppm, y,
                          page.width() - (l.marginLeft + l.marginRight) * ppm, h);
        y += h;
    }
    // An index past the last band gives a null rectangle; Ruler stops its loop on that.
    return QRectF();
}

QPointF DesignCanvas::toPixels(int band, const QPointF& mm) const
{
    // toPixels and toMm are inverses for the same band, with millimetres measured from the band
    // area's top left.
    return bandRect(band).topLeft() + mm * pixelsPerMm();
}

QPointF DesignCanvas::toMm(int band, const QPointF& pixels) const
{
    return (pixels - bandRect(band).topLeft()) / pixelsPerMm();
}

QRectF DesignCanvas::objectRect(ObjectRef ref) const
{
    const Component& c = m_document.object(ref);
    const double ppm = pixelsPerMm();
    return QRectF(toPixels(ref.band, QPointF(c.left, c.top)), QSizeF(c.width * ppm, c.height * ppm));
}

// The x test is against the whole page, so a point in a side margin still belongs to the band and
// gets a negative or too-large millimetre x. Name bars belong to no band.
int DesignCanvas::bandAt(const QPointF& pixels) const
{
    const QRectF page = pageRect();
    if (pixels.x() < page.left() || pixels.x() > page.right())
        return -1;
    for (int i = 0; i < m_document.layout().bands.size(); ++i) {
        const QRectF r = bandRect(i);
        if (pixels.y() >= r.top() && pixels.y() < r.bottom())
            return i;
    }
    return -1;
}

QSize DesignCanvas::sizeHint() const
{
    const QRectF page = pageRect();
    // Inset is added again on the right and bottom so the page keeps the same gap on all sides.
    return QSize(int(std::ceil(page.right())) + Inset, int(std::ceil(page.bottom())) + Inset);
}

double DesignCanvas::snap(double mm) const
{
    if (!m_document.snapToGrid() || m_document.grid() <= 0)
        return mm;
    // Rounds to the nearest grid line: with a 2.5 mm grid, 3.6 mm gives round(1.44) * 2.5 = 2.5
    // mm.
    return std::round(mm / m_document.grid()) * m_document.grid();
}

bool DesignCanvas::dropData(const QPointF& pos, const QMimeData* data)
{
    if (!data || !data->hasFormat(fieldMimeType()))
        return false;
    const int band = bandAt(pos);
    if (band < 0)
        return false;
    const QStringList parts = QString::fromUtf8(data->data(fieldMimeType())).split(u'\n');
    // A payload that does not split into exactly two parts, or has no field, is refused; the
    // pipeline part may be empty.
    if (parts.size() != 2 || parts[1].isEmpty())
        return false;
    m_currentBand = band;
    // The document builds the data field at the drop point, in millimetres of that band.
    m_document.dropField(band, toMm(band, pos), parts[0], parts[1]);
    setFocus();
    return true;
}

void DesignCanvas::place(int band, const QPointF& mm)
{
    const Layout& l = m_document.layout();
    Component c;
    c.type = *m_placing;
    // Position is snapped and kept non-negative, so a click in the left margin places the object
    // at the band's left edge.
    c.left = std::max(0.0, snap(mm.x()));
    c.top = std::max(0.0, snap(mm.y()));
    switch (c.type) {
    case ComponentType::Label:
        c.text = QStringLiteral("Texto");
        // A label grows to its text; its size is left at the component defaults.
        c.autoSize = true;
        break;
    case ComponentType::Memo:
        c.text = QStringLiteral("Texto");
        c.width = 60;
        c.height = 15;
        c.wordWrap = true;
        break;
    case ComponentType::DBText:
    case ComponentType::DBCalc:
        c.pipeline = l.dataPipeline;
        // A data field reads the layout's data pipeline, else the first pipeline the data view
        // lists; it may stay empty.
        if (c.pipeline.isEmpty() && !m_document.dataView().isEmpty())
            c.pipeline = m_document.dataView().first().userName;
        // Totals are aligned right, plain data fields left.
        c.alignment = c.type == ComponentType::DBCalc ? int(Qt::AlignRight) : int(Qt::AlignLeft);
        break;
    case ComponentType::Line:
        c.width = 50;
        c.height = 1;
        break;
    case ComponentType::Rectangle:
        c.width = 40;
        c.height = 15;
        break;
    case ComponentType::Image:
        c.width = 30;
        c.height = 20;
        break;
    case ComponentType::SubReport: {
        // A subreport reaches from its left edge to the band's right edge, at least 10 mm: in a
        // 190 mm wide band, a click at 30 mm gives 160 mm.
        c.width = std::max(10.0, bandRect(band).width() / pixelsPerMm() - c.left);
        c.height = 5;
        // The subreport starts with a single detail band, which is what the engine needs to lay it
        // out.
        auto sub = std::make_shared<Layout>();
        Band detail;
        detail.type = BandType::Detail;
        sub->bands << detail;
        c.subReport = sub;
        break;
    }
    case ComponentType::SystemVariable:
        c.width = 25;
        break;
    }
    // The band placed into becomes current before the document reports its change.
    m_currentBand = band;
    m_document.addObject(band, c);
    emit placed();
}

int DesignCanvas::handleAt(const QRectF& r, const QPointF& pos) const
{
    // Handles are numbered clockwise from the top left: 0 corner, 1 top, 2 corner, 3 right, 4
    // corner, 5 bottom, 6 corner, 7 left. resizedRect and the cursor table rely on this order.
    const QPointF points[8] = {r.topLeft(),     QPointF(r.center().x(), r.top()),
                               r.topRight(),    QPointF(r.right(), r.center().y()),
                               r.bottomRight(), QPointF(r.center().x(), r.bottom()),
                               r.bottomLeft(),  QPointF(r.left(), r.center().y())};
    for (int i = 0; i < 8; ++i) {
        // A handle is hit within half its size plus one pixel of its centre in both directions;
        // the first match in order wins.
        if (std::abs(pos.x() - points[i].x()) <= HandleSize / 2.0 + 1
            && std::abs(pos.y() - points[i].y()) <= HandleSize / 2.0 + 1)
            return i;
    }
    return -1;
}

int DesignCanvas::bandEdgeAt(const QPointF& pos) const
{
    const QRectF page = pageRect();
    if (pos.x() < page.left() || pos.x() > page.right())
        return -1;
    for (int i = 0; i < m_document.layout().bands.size(); ++i) {
        // A pointer within 3 pixels of a band's bottom grabs that band's height; the first band in
        // order wins.
        if (std::abs(pos.y() - bandRect(i).bottom()) <= 3)
            return i;
    }
    return -1;
}

QRectF DesignCanvas::resizedRect(const QPointF& pos) const
{
    // The pointer's travel since the press, converted to millimetres and applied to the object's
    // rectangle as it was at the press.
    const QPointF d = (pos - m_pressPos) / pixelsPerMm();
    double left = m_startRect.left(), top = m_startRect.top();
    double right = m_startRect.right(), bottom = m_startRect.bottom();
    // Handles clockwise from the top left corner.
    if (m_handle == 0 || m_handle == 6 || m_handle == 7)
        left = std::min(snap(left + d.x()), right - 1);
    if (m_handle == 2 || m_handle == 3 || m_handle == 4)
        right = std::max(snap(right + d.x()), left + 1);
    if (m_handle == 0 || m_handle == 1 || m_handle == 2)
        top = std::min(snap(top + d.y()), bottom - 1);
    if (m_handle == 4 || m_handle == 5 || m_handle == 6)
        bottom = std::max(snap(bottom + d.y()), top + 1);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void DesignCanvas::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    const QPointF pos = event->position();
    // A right click only selects, for the context menu; it starts no drag and keeps a multiple
    // selection that already holds the object.
    if (event->button() == Qt::RightButton) {
        // The object under the mouse becomes the selection the context menu works on.
        const int band = bandAt(pos);
        if (band >= 0) {
            m_currentBand = band;
            const ObjectRef ref = m_document.objectAt(band, toMm(band, pos));
            if (ref.valid() && !m_document.selection().contains(ref))
                m_document.select({ref});
            update();
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Starting m_pos at the press point makes the preview offset zero until the pointer moves.
    m_pressPos = m_pos = pos;
    m_moved = false;
    const int band = bandAt(pos);
    // While placing, a click in a band creates the object; a click outside the bands does nothing.
    if (m_placing) {
        if (band >= 0)
            place(band, toMm(band, pos));
        return;
    }
    // Handles of selected objects are checked first, so they win over band edges and objects
    // beneath.
    for (const ObjectRef& ref : m_document.selection()) {
        const int h = handleAt(objectRect(ref), pos);
        if (h >= 0) {
            m_drag = Drag::Resize;
            m_handle = h;
            m_resizeRef = ref;
            const Component& c = m_document.object(ref);
            m_startRect = QRectF(c.left, c.top, c.width, c.height);
            return;
        }
    }
    // A band edge comes before the objects, so grabbing a bottom edge resizes the band even over
    // an object touching it.
    const int edge = bandEdgeAt(pos);
    if (edge >= 0) {
        m_drag = Drag::BandHeight;
        m_dragBand = edge;
        m_currentBand = edge;
        m_document.selectBand(edge);
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (band >= 0) {
        m_currentBand = band;
        m_dragBand = band;
        const ObjectRef ref = m_document.objectAt(band, toMm(band, pos));
        if (ref.valid()) {
            // Shift-click on a selected object removes it from the selection and starts no drag.
            if (shift && m_document.selection().contains(ref)) {
                QList<ObjectRef> rest = m_document.selection();
                rest.removeAll(ref);
                m_document.select(rest);
                return;
            }
            if (shift)
                m_document.addToSelection(ref);
            else if (!m_document.selection().contains(ref))
                m_document.select({ref});
            m_drag = Drag::Move;
        } else {
            // Empty band space starts a rubber band; with Shift the current selection is kept and
            // added to on release.
            if (!shift)
                m_document.clearSelection();
            m_drag = Drag::Rubber;
        }
        update();
        return;
    }
    // The name bar of a band selects the band; elsewhere off the bands the page is shown.
    int bar = -1;
    // If several name bars matched, the last band would win.
    if (pageRect().contains(pos)) {
        for (int i = 0; i < m_document.layout().bands.size(); ++i) {
            const QRectF r = bandRect(i);
            if (pos.y() >= r.top() - NameBarHeight && pos.y() < r.top())
                bar = i;
        }
    }
    if (bar >= 0) {
        m_currentBand = bar;
        m_document.selectBand(bar);
    } else if (!shift) {
        m_document.clearSelection();
    }
    update();
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const int band = bandAt(pos);
    // Emitted on every move, dragging or not; outside the bands the band is -1 and the point null.
    emit pointerMoved(band, band >= 0 ? toMm(band, pos) : QPointF());
    if (m_drag == Drag::None) {
        updateCursor(pos);
        return;
    }
    m_pos = pos;
    // Less than 2 pixels of travel (Manhattan) counts as a click, so a jittery click moves
    // nothing.
    if ((pos - m_pressPos).manhattanLength() >= 2)
        m_moved = true;
    update();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::None)
        return;
    const Drag drag = m_drag;
    // The drag ends before the document is changed, so the repaint triggered by the change shows
    // no preview.
    m_drag = Drag::None;
    m_pos = event->position();
    const double ppm = pixelsPerMm();
    switch (drag) {
    case Drag::Move:
        if (m_moved) {
            // Example: 20 pixels at 100% are 5.29 mm, which a 1 mm grid snaps to 5 mm.
            const QPointF d = (m_pos - m_pressPos) / ppm;
            const double dx = snap(d.x()), dy = snap(d.y());
            if (dx != 0 || dy != 0)
                m_document.moveSelection(dx, dy);
        }
        break;
    case Drag::Resize:
        // Only the object whose handle was grabbed is resized, not the rest of the selection.
        if (m_moved)
            m_document.setGeometry(m_resizeRef, resizedRect(m_pos));
        break;
    case Drag::BandHeight:
        if (m_moved) {
            // The new height runs from the band's top to the pointer, snapped, and is at least 1
            // mm.
            const double h = std::max(1.0, snap((m_pos.y() - bandRect(m_dragBand).top()) / ppm));
            m_document.setBandHeight(m_dragBand, h);
        }
        break;
    case Drag::Rubber:
        if (m_moved) {
            const QRectF r = QRectF(m_pressPos, m_pos).normalized();
            // The rectangle is measured in the band where the drag began, even if it reaches into
            // others; Shift adds to the selection.
            m_document.selectInRect(m_dragBand,
                                    QRectF(toMm(m_dragBand, r.topLeft()), toMm(m_dragBand, r.bottomRight())),
                                    event->modifiers() & Qt::ShiftModifier);
        }
        break;
    case Drag::None:
        break;
    }
    update();
}

void DesignCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int band = bandAt(event->position());
    if (event->button() != Qt::LeftButton || band < 0 || m_placing)
        return;
    const ObjectRef ref = m_document.objectAt(band, toMm(band, event->position()));
    if (!ref.valid())
        return;
    m_drag = Drag::None;
    m_document.select({ref});
    // The object is selected alone before the signal so handlers work on it.
    emit objectDoubleClicked(ref);
}

void DesignCanvas::updateCursor(const QPointF& pos)
{
    if (m_placing) {
        setCursor(Qt::CrossCursor);
        return;
    }
    for (const ObjectRef& ref : m_document.selection()) {
        const int h = handleAt(objectRect(ref), pos);
        if (h >= 0) {
            // Corner handles get diagonal cursors and edge handles straight ones, in the handle
            // order of handleAt.
            static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                      Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                      Qt::SizeBDiagCursor, Qt::SizeHorCursor};
            setCursor(shapes[h]);
            return;
        }
    }
    if (bandEdgeAt(pos) >= 0)
        setCursor(Qt::SplitVCursor);
    else
        unsetCursor();
}

void DesignCanvas::keyPressEvent(QKeyEvent* event)
{
    double dx = 0, dy = 0;
    // Arrow keys step one grid unit, or 1 mm without a grid; snapping being off does not change
    // the step.
    const double step = m_document.grid() > 0 ? m_document.grid() : 1.0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    default:
        // Keys other than arrows go to the base class.
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_document.selection().isEmpty())
        return;
    // Shift with an arrow resizes the selection instead of moving it.
    if (event->modifiers() & Qt::ShiftModifier)
        m_document.resizeSelection(dx, dy);
    else
        m_document.moveSelection(dx, dy);
}

void DesignCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    // A copy: the data view keeps its field.
    if (event->mimeData()->hasFormat(fieldMimeType())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void DesignCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    // A drop is offered only over a band area; over name bars or off the page it is refused.
    if (event->mimeData()->hasFormat(fieldMimeType()) && bandAt(event->position()) >= 0) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DesignCanvas::dropEvent(QDropEvent* event)
{
    if (dropData(event->position(), event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DesignCanvas::paintObject(QPainter& painter, const Component& c, const QRectF& r) const
{
    const double ppm = pixelsPerMm();
    // Pen widths are millimetres, drawn at least one pixel wide: 0.3 mm at 100% is 1.13 pixels.
    const QPen pen(c.penColor, std::max(1.0, c.penWidth * ppm));
    switch (c.type) {
    case ComponentType::Line: {
        QPen line = pen;
        line.setStyle(c.lineStyle == LineStyle::Dash ? Qt::DashLine
                      : c.lineStyle == LineStyle::Dot ? Qt::DotLine
                                                      : Qt::SolidLine);
        painter.setPen(line);
        // A line lies along the longer side of its box, as the engine draws it.
        if (r.width() >= r.height())
            painter.drawLine(r.topLeft(), r.topRight());
        else
            painter.drawLine(r.topLeft(), r.bottomLeft());
        return;
    }
    case ComponentType::Rectangle:
        painter.setPen(pen);
        // The brush is reset so later outlines on this painter are not filled.
        painter.setBrush(c.filled ? QBrush(c.fillColor) : Qt::NoBrush);
        painter.drawRect(r);
        painter.setBrush(Qt::NoBrush);
        return;
    case ComponentType::Image: {
        QImage image;
        // The stored bytes are decoded on every paint; empty or undecodable data falls through to
        // the outlined "Imagem" caption.
        if (!c.image.isEmpty())
            image.loadFromData(c.image);
        if (!image.isNull()) {
            painter.drawImage(c.keepAspect ? aspectRect(r, image.size()) : r, image);
            return;
        }
        break;
    }
    case ComponentType::SubReport:
        // The shaded box is then outlined and captioned like a text object.
        painter.fillRect(r, QColor(0xe8, 0xf0, 0xff));
        break;
    default:
        break;
    }
    if (c.filled && isText(c.type))
        painter.fillRect(r, c.fillColor);
    // Text objects and empty images: a light outline shows where they are.
    painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
    painter.drawRect(r);
    QFont font(c.font.family);
    // Points to pixels: size * 25.4 / 72 gives millimetres, times ppm. 10 pt at 100% is 3.53 mm *
    // 3.78 ≈ 13 pixels.
    font.setPixelSize(std::max(1, int(std::lround(c.font.size * 25.4 / 72.0 * ppm))));
    font.setBold(c.font.bold);
    font.setItalic(c.font.italic);
    font.setUnderline(c.font.underline);
    painter.setFont(font);
    painter.setPen(isText(c.type) ? c.font.color : QColor(Qt::darkGray));
    int flags = isText(c.type) ? c.alignment : int(Qt::AlignHCenter);
    // Wrapped text starts at the top of its box; single-line text is centred vertically.
    flags |= c.wordWrap ? (Qt::TextWordWrap | Qt::AlignTop) : Qt::AlignVCenter;
    painter.save();
    // Text is clipped to its object's box, as the engine's output would be.
    painter.setClipRect(r);
    painter.drawText(r, flags, objectText(c));
    painter.restore();
}

void DesignCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Layout& l = m_document.layout();
    const double ppm = pixelsPerMm();
    const QRectF page = pageRect();
    // A dark copy 3 pixels down and right makes the page's shadow.
    painter.fillRect(page.translated(3, 3), QColor(0x50, 0x50, 0x50));
    painter.fillRect(page, Qt::white);

    for (int i = 0; i < l.bands.size(); ++i) {
        const Band& b = l.bands[i];
        const QRectF area = bandRect(i);
        const QRectF bar(page.left(), area.top() - NameBarHeight, page.width(), NameBarHeight);
        const bool selected = i == m_document.selectedBand();
        // The selected band's bar is dark blue, the current band's light blue, the others grey.
        painter.fillRect(bar, selected ? QColor(0x4a, 0x7e, 0xc8)
                              : i == m_currentBand ? QColor(0xb8, 0xcc, 0xe4) : QColor(0xdc, 0xdc, 0xdc));
        painter.setPen(QColor(0x90, 0x90, 0x90));
        painter.drawLine(bar.bottomLeft(), bar.bottomRight());
        QFont barFont = font();
        barFont.setPixelSize(11);
        painter.setFont(barFont);
        painter.setPen(selected ? Qt::white : Qt::black);
        painter.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, bandCaption(b));

        // Grid dots where they are far enough apart to help.
        const double grid = m_document.grid();
        // Dots only when at least 8 pixels apart: a 2 mm grid is 7.56 pixels at 100%, so none; at
        // 110% it is 8.3 and dots appear.
        if (grid > 0 && grid * ppm >= 8) {
            painter.setPen(QColor(0xc8, 0xc8, 0xc8));
            for (double y = 0; y * ppm < area.height(); y += grid) {
                for (double x = 0; x * ppm < area.width(); x += grid)
                    painter.drawPoint(QPointF(area.left() + x * ppm, area.top() + y * ppm));
            }
        }
        // Margins.
        painter.setPen(QPen(QColor(0xa0, 0xc0, 0xe0), 1, Qt::DashLine));
        // The band area's left and right edges are the page margins.
        painter.drawLine(QPointF(area.left(), area.top()), QPointF(area.left(), area.bottom()));
        painter.drawLine(QPointF(area.right(), area.top()), QPointF(area.right(), area.bottom()));

        painter.save();
        // Clipping to the band across the whole page width lets objects spill into the margins but
        // not into the next band or name bar.
        painter.setClipRect(QRectF(page.left(), area.top(), page.width(), area.height()));
        for (int k = 0; k < b.components.size(); ++k)
            paintObject(painter, b.components[k], objectRect({i, k}));
        painter.restore();
        // Objects that stick out of their band (below it or past the right margin): a red outline.
        painter.setPen(QPen(QColor(0xe0, 0x20, 0x20), 2));
        painter.setBrush(Qt::NoBrush);
        for (int k = 0; k < b.components.size(); ++k) {
            const Component& c = b.components[k];
            // 0.01 mm of slack keeps rounding of stored sizes from flagging objects that fit
            // exactly.
            if (c.top + c.height > b.height + 0.01 || c.left + c.width > area.width() / ppm + 0.01)
                painter.drawRect(objectRect({i, k}));
        }
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawLine(QPointF(page.left(), area.bottom()), QPointF(page.right(), area.bottom()));
        if (selected) {
            painter.setPen(QPen(QColor(0x4a, 0x7e, 0xc8), 2));
            // A selected band is framed together with its name bar.
            painter.drawRect(QRectF(page.left() + 1, bar.top() + 1, page.width() - 2, bar.height() + area.height() - 2));
        }
    }

    // The selection with its handles; while a drag goes on, where it will land.
    const QPointF d = m_pos - m_pressPos;
    for (const ObjectRef& ref : m_document.selection()) {
        QRectF r = objectRect(ref);
        if (m_drag == Drag::Move && m_moved) {
            painter.setPen(QPen(Qt::blue, 1, Qt::DashLine));
            painter.drawRect(r.translated(snap(d.x() / ppm) * ppm, snap(d.y() / ppm) * ppm));
        }
        if (m_drag == Drag::Resize && m_moved && ref == m_resizeRef) {
            const QRectF mm = resizedRect(m_pos);
            painter.setPen(QPen(Qt::blue, 1, Qt::DashLine));
            // The resize preview is drawn from the millimetre result converted back to pixels of
            // the object's band.
            painter.drawRect(QRectF(toPixels(ref.band, mm.topLeft()), mm.size() * ppm));
        }
        painter.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
        painter.drawRect(r);
        const QPointF points[8] = {r.topLeft(),     QPointF(r.center().x(), r.top()),
                                   r.topRight(),    QPointF(r.right(), r.center().y()),
                                   r.bottomRight(), QPointF(r.center().x(), r.bottom()),
                                   r.bottomLeft(),  QPointF(r.left(), r.center().y())};
        for (const QPointF& p : points) {
            const QRectF h(p.x() - HandleSize / 2.0, p.y() - HandleSize / 2.0, HandleSize, HandleSize);
            painter.fillRect(h, Qt::black);
        }
    }
    if (m_drag == Drag::Rubber && m_moved) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(QRectF(m_pressPos, m_pos).normalized());
    }
    // The band height preview follows the pointer unsnapped; the height is snapped only on
    // release.
    if (m_drag == Drag::BandHeight && m_moved) {
        painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
        painter.drawLine(QPointF(page.left(), m_pos.y()), QPointF(page.right(), m_pos.y()));
    }
}

Ruler::Ruler(Qt::Orientation orientation, DesignCanvas* canvas, QWidget* parent)
    : QWidget(parent), m_orientation(orientation), m_canvas(canvas)
{
    setAutoFillBackground(true);
    if (orientation == Qt::Horizontal)
        setFixedHeight(Thickness);
    else
        setFixedWidth(Thickness);
    // Geometry changes (zoom, band heights) repaint the ruler with the canvas's new scale.
    connect(canvas, &DesignCanvas::geometryChanged, this, qOverload<>(&QWidget::update));
}

void Ruler::setOffset(int pixels)
{
    // The scroll bar's value is subtracted from every position so ticks follow the scrolled
    // canvas.
    m_offset = pixels;
    update();
}

void Ruler::tick(QPainter& painter, double at, int mm)
{
    // Every 10 mm a long tick labelled in centimetres, every 5 mm a medium one, otherwise a short
    // one.
    const int len = mm % 10 == 0 ? 10 : mm % 5 == 0 ? 6 : 3;
    if (m_orientation == Qt::Horizontal) {
        painter.drawLine(QPointF(at, Thickness - len), QPointF(at, Thickness));
        if (mm % 10 == 0 && mm > 0)
            painter.drawText(QRectF(at + 2, 0, 30, Thickness - 8), Qt::AlignLeft | Qt::AlignTop,
                             QString::number(mm / 10));
    } else {
        painter.drawLine(QPointF(Thickness - len, at), QPointF(Thickness, at));
        if (mm % 10 == 0 && mm > 0)
            painter.drawText(QRectF(1, at + 1, Thickness - 8, 14), Qt::AlignLeft | Qt::AlignTop,
                             QString::number(mm / 10));
    }
}

void Ruler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xf0, 0xf0, 0xe8));
    QFont f = font();
    f.setPixelSize(9);
    painter.setFont(f);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    const double ppm = m_canvas->pixelsPerMm();
    // Every millimetre when there is room, else every fifth.
    const int every = ppm >= 3 ? 1 : 5;
    const QRectF page = m_canvas->pageRect();
    if (m_orientation == Qt::Horizontal) {
        const double width = page.width() / ppm;
        // The horizontal scale starts at the paper's left edge, not at the margin where component
        // positions start.
        for (int mm = 0; mm <= width; mm += every)
            tick(painter, page.left() + mm * ppm - m_offset, mm);
        return;
    }
    // Down each band from its top, the name bars shaded.
    for (int i = 0;; ++i) {
        const QRectF area = m_canvas->bandRect(i);
        if (area.isNull())
            break;
        painter.fillRect(QRectF(0, area.top() - DesignCanvas::NameBarHeight - m_offset, Thickness,
                                DesignCanvas::NameBarHeight),
                         QColor(0xdc, 0xdc, 0xdc));
        const double height = area.height() / ppm;
        for (int mm = 0; mm <= height; mm += every)
            tick(painter, area.top() + mm * ppm - m_offset, mm);
    }
}

PageView::PageView(DesignCanvas* canvas, QWidget* parent) : QScrollArea(parent), m_canvas(canvas)
{
    setObjectName(QStringLiteral("pageView"));
    setWidget(canvas);
    // The canvas keeps the size it sets itself from its page.
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Dark);
    m_top = new Ruler(Qt::Horizontal, canvas, this);
    m_left = new Ruler(Qt::Vertical, canvas, this);
    // The viewport margins leave a strip on top and on the left for the rulers.
    setViewportMargins(Ruler::Thickness, Ruler::Thickness, 0, 0);
    // Each ruler follows the scroll bar of its own direction.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_top, &Ruler::setOffset);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_left, &Ruler::setOffset);
    placeRulers();
}

void PageView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeRulers();
}

void PageView::placeRulers()
{
    // The rulers sit in the margin strips beside the viewport; this is redone on every resize
    // because the viewport moves with the frame.
    const QRect vp = viewport()->geometry();
    m_top->setGeometry(vp.left(), vp.top() - Ruler::Thickness, vp.width(), Ruler::Thickness);
    m_left->setGeometry(vp.left() - Ruler::Thickness, vp.top(), Ruler::Thickness, vp.height());
}

} // namespace report::designer
