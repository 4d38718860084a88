#include "Report.h"

#include "platform/Busy.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/ui/Dialogs.h"

#include <QDate>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QPrinter>
#include <QTextStream>

#include <stdexcept>

namespace report {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QSizeF pageSizeMm(const Layout& l)
{
    QPageSize::PageSizeId id = QPageSize::A4;
    const QString s = l.pageSize.toUpper();
    if (s == QLatin1String("A3"))
        id = QPageSize::A3;
    else if (s == QLatin1String("A5"))
        id = QPageSize::A5;
    else if (s == QLatin1String("LETTER"))
        id = QPageSize::Letter;
    else if (s == QLatin1String("LEGAL"))
        id = QPageSize::Legal;
    QSizeF size = QPageSize(id).size(QPageSize::Millimeter);
    if (l.landscape)
        size.transpose();
    return size;
}

QFont qfont(const Font& f)
{
    QFont q(f.family);
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    return q;
}

// Millimetres a wrapped text needs, measured at 10 dots per millimetre.
double textHeight(const Font& font, const QString& text, double widthMm)
{
    static QImage ref = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(10000);
        img.setDotsPerMeterY(10000);
        return img;
    }();
    const QFontMetricsF fm(qfont(font), &ref);
    const QRectF r = fm.boundingRect(QRectF(0, 0, widthMm * 10, 1e7), Qt::TextWordWrap, text);
    return r.height() / 10.0;
}

QString formatNumber(double d, const QString& fmt)
{
    if (fmt.isEmpty()) {
        QLocale l;
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return d == qRound64(d) && qAbs(d) < 1e15 ? l.toString(qint64(qRound64(d))) : l.toString(d, 'g', 15);
    }
    const qsizetype first = fmt.indexOf(QRegularExpression(QStringLiteral("[#0]")));
    const qsizetype last = fmt.lastIndexOf(QRegularExpression(QStringLiteral("[#0]")));
    if (first < 0)
        return fmt;
    const QString prefix = fmt.left(first);
    const QString suffix = fmt.mid(last + 1);
    const QString pattern = fmt.mid(first, last - first + 1);
    const qsizetype dot = pattern.indexOf(u'.');
    const int decimals = dot < 0 ? 0 : int(pattern.size() - dot - 1);
    QLocale l;
    l.setNumberOptions(pattern.contains(u',') ? l.numberOptions() & ~QLocale::OmitGroupSeparator
                                              : l.numberOptions() | QLocale::OmitGroupSeparator);
    return prefix + l.toString(d, 'f', decimals) + suffix;
}

QString formatValue(const QVariant& v, const QString& fmt)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return formatNumber(v.toDouble(), fmt);
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const QDateTime dt = v.toDateTime();
        if (!fmt.isEmpty())
            return QLocale().toString(dt, fmt);
        return dt.time() == QTime(0, 0) ? QLocale().toString(dt.date(), QLocale::ShortFormat)
                                        : QLocale().toString(dt, QLocale::ShortFormat);
    }
    case QMetaType::QByteArray:
        return QString();
    default:
        return v.toString();
    }
}

struct Accumulator {
    double sum = 0;
    int count = 0;
};

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// Lays the bands out on pages in one pass.
class Generator {
public:
    Generator(const Report& report, const Layout& layout, QList<Page>& pages)
        : m_report(report), m_layout(layout), m_pages(pages)
    {
        m_size = pageSizeMm(layout);
        m_header = layout.band(BandType::PageHeader);
        m_footer = layout.band(BandType::PageFooter);
        m_bottom = m_size.height() - layout.marginBottom - (m_footer ? m_footer->height : 0);
    }

    void run()
    {
        newPage(m_layout.band(BandType::Title));
        runLayout(m_layout);
        finishPage();
    }

private:
    data::DataSet* dataSetOf(const QString& pipeline) const
    {
        if (pipeline.isEmpty())
            return nullptr;
        Pipeline* p = m_report.findPipeline(pipeline);
        if (!p)
            fail(QStringLiteral("Pipeline '%1' não encontrado.").arg(pipeline));
        if (!p->dataSource() || !p->dataSource()->dataSet())
            fail(QStringLiteral("O pipeline '%1' não tem dados.").arg(pipeline));
        data::DataSet* ds = p->dataSource()->dataSet();
        if (!ds->active() && p->openDataSource())
            ds->open();
        return ds;
    }

    void runLayout(const Layout& l)
    {
        data::DataSet* ds = dataSetOf(l.dataPipeline);
        QList<const Band*> headers, footers;
        for (const Band& b : l.bands) {
            if (b.type == BandType::GroupHeader)
                headers << &b;
        }
        for (const Band* h : headers) {
            const Band* match = nullptr;
            for (const Band& b : l.bands) {
                if (b.type == BandType::GroupFooter && b.groupField.compare(h->groupField, Qt::CaseInsensitive) == 0)
                    match = &b;
            }
            footers << match;
        }
        if (&l != &m_layout) {
            resetCalcs(l.bands);
            if (const Band* title = l.band(BandType::Title))
                printBand(*title);
        }
        const Band* detail = l.band(BandType::Detail);
        if (!ds) {
            if (detail)
                printBand(*detail);
        } else if (ds->active()) {
            QList<QVariant> last(headers.size());
            bool firstRow = true;
            for (ds->first(); !ds->eof() && !ds->isEmpty(); ds->next()) {
                int level = -1;
                for (int g = 0; g < headers.size() && level < 0; ++g) {
                    if (firstRow || !sameValue(ds->value(headers[g]->groupField), last[g]))
                        level = g;
                }
                if (level >= 0) {
                    if (!firstRow) {
                        for (int g = int(headers.size()) - 1; g >= level; --g) {
                            if (footers[g])
                                printBand(*footers[g]);
                        }
                    }
                    for (int g = level; g < headers.size(); ++g) {
                        last[g] = ds->value(headers[g]->groupField);
                        if (footers[g])
                            resetCalcs({*footers[g]});
                        printBand(*headers[g]);
                    }
                }
                accumulate(l, ds);
                if (detail)
                    printBand(*detail);
                firstRow = false;
                if (ds->recNo() == ds->recordCount() - 1)
                    break;
            }
            if (!firstRow) {
                for (int g = int(headers.size()) - 1; g >= 0; --g) {
                    if (footers[g])
                        printBand(*footers[g]);
                }
            }
        }
        if (const Band* summary = l.band(BandType::Summary))
            printBand(*summary);
    }

    void resetCalcs(const QList<Band>& bands)
    {
        for (const Band& b : bands) {
            for (const Component& c : b.components) {
                if (c.type == ComponentType::DBCalc)
                    m_acc[&c] = Accumulator();
            }
        }
    }

    // Adds the current row of a pipeline to every total over it.
    void accumulate(const Layout& l, data::DataSet* ds)
    {
        std::function<void(const Layout&)> walk = [&](const Layout& lay) {
            for (const Band& b : lay.bands) {
                for (const Component& c : b.components) {
                    if (c.type == ComponentType::DBCalc
                        && c.pipeline.compare(l.dataPipeline, Qt::CaseInsensitive) == 0) {
                        Accumulator& a = m_acc[&c];
                        const QVariant v = c.field.isEmpty() ? QVariant() : ds->value(c.field);
                        if (c.calc == CalcType::Count) {
                            ++a.count;
                        } else if (!v.isNull() && v.isValid()) {
                            a.sum += v.toDouble();
                            ++a.count;
                        }
                    }
                    if (c.subReport)
                        walk(*c.subReport);
                }
            }
        };
        walk(m_layout);
    }

    double bandHeight(const Band& b)
    {
        double h = b.height;
        for (const Component& c : b.components) {
            if (c.wordWrap && (c.type == ComponentType::Memo || c.type == ComponentType::DBText))
                h = std::max(h, c.top + textHeight(c.font, componentText(c), c.width));
        }
        return h;
    }

    QString componentText(const Component& c)
    {
        switch (c.type) {
        case ComponentType::Label:
        case ComponentType::Memo:
            return c.text;
        case ComponentType::DBText: {
            data::DataSet* ds = dataSetOf(c.pipeline);
            return ds && ds->active() ? formatValue(ds->value(c.field), c.displayFormat) : QString();
        }
        case ComponentType::DBCalc: {
            const Accumulator a = m_acc.value(&c);
            if (c.calc == CalcType::Count)
                return formatNumber(a.count, c.displayFormat);
            if (c.calc == CalcType::Average)
                return a.count ? formatNumber(a.sum / a.count, c.displayFormat) : QString();
            return formatNumber(a.sum, c.displayFormat);
        }
        default:
            return QString();
        }
    }

    // A new page with its header; the title, when given, comes first.
    void newPage(const Band* title = nullptr)
    {
        Page p;
        p.number = int(m_pages.size()) + 1;
        p.size = m_size;
        m_pages.append(p);
        m_y = m_layout.marginTop;
        if (title)
            place(*title, bandHeight(*title));
        if (m_header)
            place(*m_header, m_header->height);
        m_contentTop = m_y;
    }

    void finishPage()
    {
        if (m_footer) {
            m_y = m_size.height() - m_layout.marginBottom - m_footer->height;
            place(*m_footer, m_footer->height);
        }
    }

    // Draws a band's own components at the current position and moves below it.
    void place(const Band& b, double height)
    {
        Page& page = m_pages.last();
        for (const Component& c : b.components) {
            if (c.type == ComponentType::SubReport)
                continue;
            DrawItem item;
            item.rect = QRectF(m_layout.marginLeft + c.left, m_y + c.top, c.width, c.height);
            item.component = c.name;
            item.band = b.type;
            item.font = c.font;
            item.alignment = c.alignment;
            item.wordWrap = c.wordWrap;
            item.penWidth = c.penWidth;
            item.filled = c.filled;
            item.fillColor = c.fillColor;
            switch (c.type) {
            case ComponentType::Line:
                item.kind = DrawItem::Kind::Line;
                break;
            case ComponentType::Rectangle:
                item.kind = DrawItem::Kind::Rect;
                break;
            case ComponentType::Image:
                item.kind = DrawItem::Kind::Image;
                item.image = QImage::fromData(c.image);
                break;
            case ComponentType::SystemVariable:
                item.variable = c.variable;
                item.needsPageCount = true;
                break;
            default:
                item.text = componentText(c);
                if (c.wordWrap)
                    item.rect.setHeight(std::max(c.height, textHeight(c.font, item.text, c.width)));
            }
            page.items.append(item);
        }
        m_y += height;
    }

    void printBand(const Band& b)
    {
        const double h = bandHeight(b);
        if (m_y + h > m_bottom + 1e-6 && m_y > m_contentTop + 1e-6) {
            finishPage();
            newPage();
        }
        const double top = m_y;
        place(b, h);
        double bottom = m_y;
        for (const Component& c : b.components) {
            if (c.type == ComponentType::SubReport && c.subReport) {
                const int startPage = int(m_pages.size());
                m_y = top + c.top;
                runLayout(*c.subReport);
                bottom = int(m_pages.size()) > startPage ? m_y : std::max(bottom, m_y);
            }
        }
        m_y = bottom;
    }

    const Report& m_report;
    const Layout& m_layout;
    QList<Page>& m_pages;
    QSizeF m_size;
    const Band* m_header = nullptr;
    const Band* m_footer = nullptr;
    double m_bottom = 0;
    double m_y = 0;
    double m_contentTop = 0;
    QHash<const Component*, Accumulator> m_acc;
};

} // namespace

Report::Report(QObject* parent) : QObject(parent) {}

void Report::addPipeline(Pipeline* pipeline)
{
    m_pipelines << pipeline;
}

Pipeline* Report::findPipeline(const QString& userName) const
{
    for (const auto& p : m_pipelines) {
        if (p && p->userName().compare(userName, Qt::CaseInsensitive) == 0)
            return p;
    }
    if (m_pipelineOwner) {
        for (Pipeline* p : m_pipelineOwner->findChildren<Pipeline*>()) {
            if (p->userName().compare(userName, Qt::CaseInsensitive) == 0)
                return p;
        }
    }
    return nullptr;
}

QList<Pipeline*> Report::pipelines() const
{
    QList<Pipeline*> all;
    for (const auto& p : m_pipelines) {
        if (p && !all.contains(p.data()))
            all << p.data();
    }
    if (m_pipelineOwner) {
        for (Pipeline* p : m_pipelineOwner->findChildren<Pipeline*>()) {
            if (!all.contains(p))
                all << p;
        }
    }
    return all;
}

static data::DataSet* storageDataSet(const Report::Template& t)
{
    if (!t.storage || !t.storage->dataSource() || !t.storage->dataSource()->dataSet())
        fail(QStringLiteral("O relatório não tem onde guardar o layout."));
    data::DataSet* ds = t.storage->dataSource()->dataSet();
    if (!ds->active())
        ds->open();
    return ds;
}

static int locateTemplate(data::DataSet* ds, const Report::Template& t)
{
    const int nameField = ds->fieldIndex(t.nameField);
    if (nameField < 0)
        fail(QStringLiteral("Campo '%1' não encontrado.").arg(t.nameField));
    for (int r = 0; r < ds->recordCount(); ++r) {
        if (ds->valueAt(r, nameField).toString() == t.layoutName)
            return r;
    }
    fail(QStringLiteral("Layout de relatório \"%1\" não encontrado.").arg(t.layoutName));
}

void Report::loadFromDatabase()
{
    data::DataSet* ds = storageDataSet(m_template);
    const int row = locateTemplate(ds, m_template);
    const int field = ds->fieldIndex(m_template.templateField);
    if (field < 0)
        fail(QStringLiteral("Campo '%1' não encontrado.").arg(m_template.templateField));
    const QVariant v = ds->valueAt(row, field);
    const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    if (bytes.trimmed().isEmpty())
        fail(QStringLiteral("O relatório \"%1\" não tem layout gravado.").arg(m_template.layoutName));
    m_layout = Layout::fromText(QString::fromUtf8(bytes));
}

void Report::saveToDatabase()
{
    data::DataSet* ds = storageDataSet(m_template);
    ds->moveTo(locateTemplate(ds, m_template));
    ds->edit();
    ds->setValue(m_template.templateField, m_layout.toText().toUtf8());
    ds->post();
}

void Report::generate()
{
    const platform::BusyScope busy;
    m_pages.clear();
    Generator(*this, m_layout, m_pages).run();
}

QString Report::itemText(const DrawItem& item, int pageIndex) const
{
    if (!item.needsPageCount)
        return item.text;
    const QLocale l;
    switch (item.variable) {
    case SystemVariable::PageNumber: return QString::number(pageIndex + 1);
    case SystemVariable::PageCount: return QString::number(pageCount());
    case SystemVariable::PageNofM: return QStringLiteral("Página %1 de %2").arg(pageIndex + 1).arg(pageCount());
    case SystemVariable::Date: return l.toString(QDate::currentDate(), QLocale::ShortFormat);
    case SystemVariable::Time: return l.toString(QTime::currentTime(), QStringLiteral("HH:mm:ss"));
    case SystemVariable::DateTime:
        return l.toString(QDate::currentDate(), QLocale::ShortFormat) + u' '
            + l.toString(QTime::currentTime(), QStringLiteral("HH:mm:ss"));
    }
    return QString();
}

void Report::paintPage(QPainter& painter, int pageIndex, double dpm) const
{
    const Page& page = m_pages.at(pageIndex);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const DrawItem& it : page.items) {
        const QRectF r(it.rect.x() * dpm, it.rect.y() * dpm, it.rect.width() * dpm, it.rect.height() * dpm);
        switch (it.kind) {
        case DrawItem::Kind::Line: {
            painter.setPen(QPen(Qt::black, std::max(1.0, it.penWidth * dpm)));
            // A line lies along the longer side of its box.
            if (r.width() >= r.height())
                painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
            else
                painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
            break;
        }
        case DrawItem::Kind::Rect:
            painter.setPen(QPen(Qt::black, std::max(1.0, it.penWidth * dpm)));
            painter.setBrush(it.filled ? QBrush(it.fillColor) : Qt::NoBrush);
            painter.drawRect(r);
            painter.setBrush(Qt::NoBrush);
            break;
        case DrawItem::Kind::Image:
            if (!it.image.isNull())
                painter.drawImage(r, it.image);
            break;
        case DrawItem::Kind::Text: {
            if (it.filled)
                painter.fillRect(r, it.fillColor);
            painter.setFont(qfont(it.font));
            painter.setPen(it.font.color);
            int flags = it.alignment | (it.wordWrap ? Qt::TextWordWrap | Qt::AlignTop : Qt::AlignVCenter);
            painter.drawText(r, flags, itemText(it, pageIndex));
            break;
        }
        }
    }
    painter.restore();
}

QImage Report::renderPage(int pageIndex, double dpi) const
{
    const QSizeF mm = m_pages.at(pageIndex).size;
    const double dpm = dpi / 25.4;
    QImage img(qRound(mm.width() * dpm), qRound(mm.height() * dpm), QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    img.fill(Qt::white);
    QPainter painter(&img);
    paintPage(painter, pageIndex, dpm);
    return img;
}

void Report::printPages(QPrinter& printer, int from, int to) const
{
    const platform::BusyScope busy;
    if (m_pages.isEmpty())
        return;
    from = std::clamp(from, 0, pageCount() - 1);
    to = std::clamp(to, from, pageCount() - 1);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(m_pages[from].size, QPageSize::Millimeter));
    QPainter painter(&printer);
    const double dpm = printer.resolution() / 25.4;
    for (int i = from; i <= to; ++i) {
        if (i > from)
            printer.newPage();
        paintPage(painter, i, dpm);
    }
}

void Report::exportPdf(const QString& path) const
{
    const platform::BusyScope busy;
    if (m_pages.isEmpty())
        fail(QStringLiteral("O relatório não tem páginas."));
    QPdfWriter pdf(path);
    pdf.setResolution(300);
    pdf.setPageSize(QPageSize(m_pages[0].size, QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setTitle(m_layout.name);
    QPainter painter;
    if (!painter.begin(&pdf))
        fail(QStringLiteral("Não foi possível gravar \"%1\".").arg(path));
    for (int i = 0; i < pageCount(); ++i) {
        if (i > 0)
            pdf.newPage();
        paintPage(painter, i, 300 / 25.4);
    }
}

QList<QStringList> Report::detailRows(QStringList* headers) const
{
    const Band* detail = m_layout.band(BandType::Detail);
    QList<const Component*> columns;
    if (detail) {
        for (const Component& c : detail->components) {
            if (c.type == ComponentType::DBText)
                columns << &c;
        }
    }
    std::sort(columns.begin(), columns.end(), [](const Component* a, const Component* b) { return a->left < b->left; });
    for (const Component* c : columns)
        *headers << c->field;
    QList<QStringList> rows;
    Pipeline* p = findPipeline(m_layout.dataPipeline);
    data::DataSet* ds = p && p->dataSource() ? p->dataSource()->dataSet() : nullptr;
    if (!ds)
        return rows;
    if (!ds->active())
        ds->open();
    for (int r = 0; r < ds->recordCount(); ++r) {
        QStringList row;
        for (const Component* c : columns) {
            const int f = ds->fieldIndex(c->field);
            row << (f < 0 ? QString() : formatValue(ds->valueAt(r, f), c->displayFormat));
        }
        rows << row;
    }
    return rows;
}

void Report::exportCsv(const QString& path) const
{
    const platform::BusyScope busy;
    QStringList headers;
    const QList<QStringList> rows = detailRows(&headers);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("Não foi possível gravar \"%1\".").arg(path));
    QTextStream out(&f);
    auto line = [&](const QStringList& cells) {
        QStringList q;
        for (QString c : cells)
            q << u'"' + c.replace(u'"', QLatin1String("\"\"")) + u'"';
        out << q.join(u';') << "\r\n";
    };
    line(headers);
    for (const QStringList& r : rows)
        line(r);
}

void Report::exportHtml(const QString& path) const
{
    const platform::BusyScope busy;
    QStringList headers;
    const QList<QStringList> rows = detailRows(&headers);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("Não foi possível gravar \"%1\".").arg(path));
    QTextStream out(&f);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << m_layout.name.toHtmlEscaped()
        << "</title></head><body>\n<h1>" << m_layout.name.toHtmlEscaped() << "</h1>\n<table border=\"1\">\n<tr>";
    for (const QString& h : headers)
        out << "<th>" << h.toHtmlEscaped() << "</th>";
    out << "</tr>\n";
    for (const QStringList& r : rows) {
        out << "<tr>";
        for (const QString& c : r)
            out << "<td>" << c.toHtmlEscaped() << "</td>";
        out << "</tr>\n";
    }
    out << "</table>\n</body></html>\n";
}

bool Report::printWithDialog(QWidget* parent)
{
    if (m_pages.isEmpty())
        generate();
    QPrinter printer(QPrinter::HighResolution);
    printer.setFromTo(1, pageCount());
    if (!ui::dialogs().print(parent, &printer))
        return false;
    int from = 0, to = pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage() - 1;
        to = printer.toPage() - 1;
    }
    for (int copy = 1; copy < printer.copyCount() && !printer.supportsMultipleCopies(); ++copy)
        printPages(printer, from, to);
    printPages(printer, from, to);
    return true;
}

} // namespace report
