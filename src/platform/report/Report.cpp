#include "Report.h"

#include "platform/Busy.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/files/OutputFile.h"
#include "platform/sql/Connection.h"
#include "platform/ui/Dialogs.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTextStream>

#include <xlsxwriter.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace report {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

[[noreturn]] void cannotWrite(const QString& path)
{
    fail(QStringLiteral("Não foi possível gravar \"%1\". Verifique se a pasta existe e se você pode gravar nela, "
                        "ou escolha outro lugar.")
             .arg(QDir::toNativeSeparators(path)));
}

// Standard error goes nowhere while it lives.
class QuietStandardError {
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStandardError()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved = -1;
};

// The whole file at once, under its name only when complete: a failed write says why.
void writeWhole(const QString& path, const QByteArray& bytes)
{
    files::OutputFile file(path);
    file.write(bytes);
    file.commit();
}

QFont qfont(const Font& f)
{
    QFont q(f.family);
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    // Unhinted: a text is as wide on the screen as on paper.
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

// The device texts are measured on: 10 dots per millimetre.
QPaintDevice* measuringDevice()
{
    static QImage ref = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(10000);
        img.setDotsPerMeterY(10000);
        return img;
    }();
    return &ref;
}

// Millimetres a wrapped text needs.
double textHeight(const Font& font, const QString& text, double widthMm)
{
    const QFontMetricsF fm(qfont(font), measuringDevice());
    const QRectF r = fm.boundingRect(QRectF(0, 0, widthMm * 10, 1e7), Qt::TextWordWrap, text);
    return r.height() / 10.0;
}

} // namespace

double textWidth(const Font& font, const QString& text)
{
    const QFontMetricsF fm(qfont(font), measuringDevice());
    double width = 0;
    for (const QString& line : text.split(u'\n'))
        width = std::max(width, fm.horizontalAdvance(line));
    return std::ceil(width) / 10.0 + 0.5; // half a millimetre to spare
}

QRectF aspectRect(const QRectF& box, const QSizeF& size)
{
    if (size.isEmpty())
        return box;
    const QSizeF fitted = size.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

namespace {

// A number format ("R$ #,##0.00") read once: the text around the digits, the decimals and
// whether the digits are grouped.
struct NumberFormat {
    bool digits = false;
    QString prefix, suffix;
    int decimals = 0;
    bool grouped = false;
};

const NumberFormat& numberFormat(const QString& fmt)
{
    thread_local QHash<QString, NumberFormat> known;
    auto it = known.constFind(fmt);
    if (it != known.constEnd())
        return *it;
    NumberFormat f;
    static const QRegularExpression digit(QStringLiteral("[#0]"));
    const qsizetype first = fmt.indexOf(digit);
    const qsizetype last = fmt.lastIndexOf(digit);
    if (first >= 0) {
        f.digits = true;
        f.prefix = fmt.left(first);
        f.suffix = fmt.mid(last + 1);
        const QString pattern = fmt.mid(first, last - first + 1);
        const qsizetype dot = pattern.indexOf(u'.');
        f.decimals = dot < 0 ? 0 : int(pattern.size() - dot - 1);
        f.grouped = pattern.contains(u',');
    }
    return *known.insert(fmt, f);
}

// The default locale as numbers are written: without group separators at all, with them, or
// without them; made again only when the default changes.
const QLocale& numberLocale(int kind)
{
    thread_local QLocale base;
    thread_local QLocale variants[3];
    thread_local bool ready = false;
    const QLocale current;
    if (!ready || !(current == base)) {
        base = current;
        variants[0] = current;
        variants[0].setNumberOptions(QLocale::OmitGroupSeparator);
        variants[1] = current;
        variants[1].setNumberOptions(current.numberOptions() & ~QLocale::OmitGroupSeparator);
        variants[2] = current;
        variants[2].setNumberOptions(current.numberOptions() | QLocale::OmitGroupSeparator);
        ready = true;
    }
    return variants[kind];
}

QString formatNumber(double d, const QString& fmt)
{
    if (fmt.isEmpty()) {
        const QLocale& l = numberLocale(0);
        return d == qRound64(d) && qAbs(d) < 1e15 ? l.toString(qint64(qRound64(d))) : l.toString(d, 'g', 15);
    }
    const NumberFormat& f = numberFormat(fmt);
    if (!f.digits)
        return fmt;
    return f.prefix + numberLocale(f.grouped ? 1 : 2).toString(d, 'f', f.decimals) + f.suffix;
}

QString formatDateTimeNow(const QDateTime& dt, const QString& fmt)
{
    const QLocale l;
    if (!fmt.isEmpty())
        return l.toString(dt, fmt);
    return dt.time() == QTime(0, 0) ? l.toString(dt.date(), QLocale::ShortFormat) : l.toString(dt, QLocale::ShortFormat);
}

// A date in a format; the last one written is kept, as reports repeat the same dates row after row.
QString formatDateTime(const QDateTime& dt, const QString& fmt)
{
    const Qt::TimeSpec zone = dt.timeSpec();
    if (zone != Qt::LocalTime && zone != Qt::UTC)
        return formatDateTimeNow(dt, fmt);
    thread_local struct {
        QDate date;
        QTime time;
        Qt::TimeSpec zone = Qt::LocalTime;
        QString format;
        QLocale locale;
        QString text;
    } last;
    const QLocale l;
    if (last.text.isNull() || last.date != dt.date() || last.time != dt.time() || last.zone != zone
        || last.format != fmt || !(last.locale == l)) {
        last = {dt.date(), dt.time(), zone, fmt, l, formatDateTimeNow(dt, fmt)};
    }
    return last.text;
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
    case QMetaType::QDate:
        return formatDateTime(v.toDateTime(), fmt);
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

// One band of the main layout as printed, for the exports that are tables: its texts with, for
// data fields and totals, their values.
struct BandRow {
    const Band* band = nullptr;
    int level = -1;      // group bands: 0 for the outermost group
    QVariant groupValue; // group header: the value of its group field
    struct Cell {
        const Component* component = nullptr;
        QString text;
        QVariant value;
    };
    QList<Cell> cells;
};

// Lays the bands out on pages in one pass, handing each page on as soon as it is full. Without
// a receiver it only counts the pages: nothing is drawn and no total is kept. Given a row
// receiver instead, it walks the bands in order without pages and hands each band of the main
// layout on as a row.
class Generator {
public:
    Generator(const Report& report, const Layout& layout, std::function<void(Page&)> sink)
        : m_report(report), m_layout(layout), m_sink(std::move(sink))
    {
        init(layout);
    }
    Generator(const Report& report, const Layout& layout, std::function<void(BandRow&&)> rows)
        : m_report(report), m_layout(layout), m_rows(std::move(rows))
    {
        init(layout);
    }

    // Returns the number of pages (none for rows).
    int run()
    {
        if (m_rows) {
            runLayout(m_layout);
            return 0;
        }
        const Band* title = m_layout.band(BandType::Title);
        newPage(title);
        m_breakPending = title && title->newPageAfter;
        runLayout(m_layout);
        finishPage();
        return m_pageCount;
    }

private:
    void init(const Layout& layout)
    {
        m_size = layout.pageSizeMm();
        m_header = layout.band(BandType::PageHeader);
        m_footer = layout.band(BandType::PageFooter);
        m_bottom = m_size.height() - layout.marginBottom - (m_footer ? m_footer->height : 0);
    }

    bool drawing() const { return bool(m_sink); }
    bool keepsTotals() const { return drawing() || bool(m_rows); }

    data::DataSet* dataSetOf(const QString& pipeline)
    {
        if (pipeline.isEmpty())
            return nullptr;
        data::DataSet*& known = m_dataSets[pipeline];
        if (!known) {
            Pipeline* p = m_report.findPipeline(pipeline);
            if (!p)
                fail(QStringLiteral("Pipeline '%1' não encontrado.").arg(pipeline));
            if (!p->dataSource() || !p->dataSource()->dataSet())
                fail(QStringLiteral("O pipeline '%1' não tem dados.").arg(pipeline));
            known = p->dataSource()->dataSet();
            m_opens[known] = p->openDataSource();
        }
        openIfClosed(known);
        return known;
    }

    // A data set its pipeline opens is opened again where it was closed.
    void openIfClosed(data::DataSet* ds)
    {
        if (!ds->active() && m_opens.value(ds))
            ds->open();
    }

    // The current row's value of a field, its place looked up once per data set and field.
    QVariant value(data::DataSet* ds, const QString& field)
    {
        return valueAt(ds, field, m_fieldIndex[{ds, field}]);
    }

    // The same, its place (from 1) kept by the caller: checked, looked up again when the data set's
    // fields changed.
    static QVariant valueAt(data::DataSet* ds, const QString& field, int& at)
    {
        const QList<data::Field>& fields = ds->fields();
        if (at <= 0 || at > fields.size()
            || (fields[at - 1].name != field && fields[at - 1].name.compare(field, Qt::CaseInsensitive) != 0))
            at = ds->fieldIndex(field) + 1;
        return at > 0 ? ds->value(at - 1) : ds->value(field);
    }

    // A data field's value in the current row, its data set and place looked up once per
    // component; none when its data set is not open.
    std::optional<QVariant> fieldValue(const Component& c)
    {
        Bound& b = m_bound[&c];
        if (!b.ds)
            b.ds = dataSetOf(c.pipeline);
        else
            openIfClosed(b.ds);
        if (!b.ds || !b.ds->active())
            return std::nullopt;
        return valueAt(b.ds, c.field, b.at);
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
            // The headers printed again on a new page: those of the outer layouts' open groups,
            // then this layout's open groups that repeat.
            const qsizetype outerRepeats = m_repeats.size();
            // The cursor is already on the next group's row: the closing groups' headers are not
            // repeated above their footers.
            const auto closeGroups = [&](int level) {
                for (int g = level; g < headers.size(); ++g)
                    m_repeats.removeAll(headers[g]);
                for (int g = int(headers.size()) - 1; g >= level; --g) {
                    if (footers[g])
                        printBand(*footers[g], g);
                }
            };
            bool firstRow = true;
            for (ds->first(); !ds->eof() && !ds->isEmpty(); ds->next()) {
                int level = -1;
                for (int g = 0; g < headers.size() && level < 0; ++g) {
                    if (firstRow || !sameValue(value(ds, headers[g]->groupField), last[g]))
                        level = g;
                }
                if (level >= 0) {
                    if (!firstRow)
                        closeGroups(level);
                    for (int g = level; g < headers.size(); ++g) {
                        last[g] = value(ds, headers[g]->groupField);
                        if (footers[g])
                            resetCalcs({*footers[g]});
                        if (headers[g]->keepTogether && drawing())
                            keepTogether(groupHeight(ds, headers, footers, detail, g));
                        printBand(*headers[g], g, last[g]);
                        if (headers[g]->repeatHeader)
                            m_repeats << headers[g];
                    }
                }
                accumulate(l, ds);
                if (detail)
                    printBand(*detail);
                firstRow = false;
                if (!ds->canFetchMore() && ds->recNo() == ds->recordCount() - 1)
                    break;
            }
            if (!firstRow)
                closeGroups(0);
            m_repeats.resize(outerRepeats);
        }
        if (const Band* summary = l.band(BandType::Summary))
            printBand(*summary);
    }

    void resetCalcs(const QList<Band>& bands)
    {
        if (!keepsTotals())
            return;
        for (const Band& b : bands) {
            for (const Component& c : b.components) {
                if (c.type == ComponentType::DBCalc)
                    m_acc[&c] = Accumulator();
            }
        }
    }

    // The totals over each pipeline, found once.
    const QList<const Component*>& calcsOver(const QString& pipeline)
    {
        auto it = m_calcs.find(pipeline);
        if (it != m_calcs.end())
            return *it;
        QList<const Component*> found;
        std::function<void(const Layout&)> walk = [&](const Layout& lay) {
            for (const Band& b : lay.bands) {
                for (const Component& c : b.components) {
                    if (c.type == ComponentType::DBCalc && c.pipeline.compare(pipeline, Qt::CaseInsensitive) == 0)
                        found << &c;
                    if (c.subReport)
                        walk(*c.subReport);
                }
            }
        };
        walk(m_layout);
        return *m_calcs.insert(pipeline, found);
    }

    // Adds the current row of a pipeline to every total over it.
    void accumulate(const Layout& l, data::DataSet* ds)
    {
        if (!keepsTotals())
            return;
        for (const Component* c : calcsOver(l.dataPipeline)) {
            Accumulator& a = m_acc[c];
            const QVariant v = c->field.isEmpty() ? QVariant() : value(ds, c->field);
            if (c->calc == CalcType::Count) {
                ++a.count;
            } else if (!v.isNull() && v.isValid()) {
                a.sum += v.toDouble();
                ++a.count;
            }
        }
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

    // The value a data field or total shows; none for other components.
    QVariant componentValue(const Component& c)
    {
        switch (c.type) {
        case ComponentType::DBText:
            return fieldValue(c).value_or(QVariant());
        case ComponentType::DBCalc: {
            const Accumulator a = m_acc.value(&c);
            if (c.calc == CalcType::Count)
                return a.count;
            if (c.calc == CalcType::Average)
                return a.count ? QVariant(a.sum / a.count) : QVariant();
            return a.sum;
        }
        default:
            return QVariant();
        }
    }

    void emitRow(const Band& b, int level, const QVariant& groupValue)
    {
        BandRow row;
        row.band = &b;
        row.level = level;
        row.groupValue = groupValue;
        for (const Component& c : b.components) {
            switch (c.type) {
            case ComponentType::Label:
            case ComponentType::Memo:
            case ComponentType::DBText:
            case ComponentType::DBCalc:
                row.cells << BandRow::Cell{&c, componentText(c), componentValue(c)};
                break;
            default:
                break;
            }
        }
        m_rows(std::move(row));
    }

    QString componentText(const Component& c)
    {
        switch (c.type) {
        case ComponentType::Label:
        case ComponentType::Memo:
            return c.text;
        case ComponentType::DBText: {
            const std::optional<QVariant> v = fieldValue(c);
            return v ? formatValue(*v, c.displayFormat) : QString();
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

    // The height of group `level` starting at the current row: its header, the headers and
    // footers of the groups inside it, its detail rows and its footer. The cursor comes back.
    double groupHeight(data::DataSet* ds, const QList<const Band*>& headers, const QList<const Band*>& footers,
                       const Band* detail, int level)
    {
        const int start = ds->recNo();
        QList<QVariant> last(headers.size());
        double h = 0;
        bool firstRow = true;
        for (;;) {
            int changed = -1;
            for (int g = 0; g < headers.size() && changed < 0; ++g) {
                if (firstRow || !sameValue(value(ds, headers[g]->groupField), last[g]))
                    changed = g;
            }
            if (!firstRow && changed >= 0 && changed <= level)
                break;
            if (changed >= 0) {
                for (int g = int(headers.size()) - 1; !firstRow && g >= changed; --g)
                    h += footers[g] ? fullHeight(*footers[g]) : 0;
                for (int g = std::max(changed, level); g < headers.size(); ++g) {
                    last[g] = value(ds, headers[g]->groupField);
                    h += fullHeight(*headers[g]);
                }
            }
            if (detail)
                h += fullHeight(*detail);
            firstRow = false;
            if (!ds->canFetchMore() && ds->recNo() >= ds->recordCount() - 1)
                break;
            ds->next();
        }
        for (int g = int(headers.size()) - 1; g >= level; --g)
            h += footers[g] ? fullHeight(*footers[g]) : 0;
        if (ds->recNo() != start)
            ds->moveTo(start);
        return h;
    }

    // A band's height with its sub-reports run in full for the current row, as on a page
    // without end.
    double fullHeight(const Band& b)
    {
        double h = bandHeight(b);
        for (const Component& c : b.components) {
            if (c.type != ComponentType::SubReport || !c.subReport)
                continue;
            Generator measure(m_report, m_layout, std::function<void(Page&)>());
            measure.m_bottom = std::numeric_limits<double>::max();
            measure.m_y = measure.m_contentTop = 0;
            measure.runLayout(*c.subReport);
            h = std::max(h, c.top + measure.m_y);
        }
        return h;
    }

    // Goes on to a new page when `height` does not fit below but fits on a page of its own.
    void keepTogether(double height)
    {
        if (m_y + height > m_bottom + 1e-6 && m_y > m_contentTop + 1e-6 && height <= m_bottom - m_contentTop + 1e-6)
            breakPage();
    }

    void breakPage()
    {
        m_breakPending = false;
        finishPage();
        newPage();
        for (const Band* h : m_repeats)
            place(*h, bandHeight(*h));
        m_contentTop = m_y;
    }

    // A new page with its header; the title, when given, comes first.
    void newPage(const Band* title = nullptr)
    {
        ++m_pageCount;
        m_page = Page();
        m_page.items.reserve(m_itemsPerPage);
        m_page.number = m_pageCount;
        m_page.size = m_size;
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
        if (drawing()) {
            m_itemsPerPage = std::max(m_itemsPerPage, m_page.items.size());
            m_sink(m_page);
        }
        m_page = Page();
    }

    // Draws a band's own components at the current position and moves below it.
    void place(const Band& b, double height)
    {
        if (drawing()) {
            for (const Component& c : b.components) {
                if (c.type == ComponentType::SubReport)
                    continue;
                DrawItem& item = m_page.items.emplace_back();
                item.rect = QRectF(m_layout.marginLeft + c.left, m_y + c.top, c.width, c.height);
                item.component = c.name;
                item.band = b.type;
                item.font = c.font;
                item.alignment = c.alignment;
                item.wordWrap = c.wordWrap;
                item.penWidth = c.penWidth;
                item.penColor = c.penColor;
                item.lineStyle = c.lineStyle;
                item.keepAspect = c.keepAspect;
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
                    else if (c.autoSize && canAutoSize(c.type)) {
                        // As wide as the text, from the side the text is aligned to.
                        const double w = textWidth(c.font, item.text);
                        if (c.alignment & Qt::AlignRight)
                            item.rect.setLeft(item.rect.right() - w);
                        else if (c.alignment & Qt::AlignHCenter)
                            item.rect.setLeft(item.rect.center().x() - w / 2);
                        item.rect.setWidth(w);
                    }
                }
            }
        }
        m_y += height;
    }

    void printBand(const Band& b, int level = -1, const QVariant& groupValue = QVariant())
    {
        if (m_rows) {
            // Sub-reports run for their totals; their bands are no rows of the table.
            if (m_depth == 0)
                emitRow(b, level, groupValue);
            for (const Component& c : b.components) {
                if (c.type == ComponentType::SubReport && c.subReport) {
                    ++m_depth;
                    runLayout(*c.subReport);
                    --m_depth;
                }
            }
            return;
        }
        if (m_breakPending)
            breakPage();
        // A group header's switch keeps its whole group together (runLayout); another band's
        // keeps the band with its sub-reports.
        if (b.keepTogether && b.type != BandType::GroupHeader)
            keepTogether(fullHeight(b));
        const double h = bandHeight(b);
        if (m_y + h > m_bottom + 1e-6 && m_y > m_contentTop + 1e-6)
            breakPage();
        const double top = m_y;
        place(b, h);
        double bottom = m_y;
        for (const Component& c : b.components) {
            if (c.type == ComponentType::SubReport && c.subReport) {
                const int startPage = m_pageCount;
                m_y = top + c.top;
                runLayout(*c.subReport);
                bottom = m_pageCount > startPage ? m_y : std::max(bottom, m_y);
            }
        }
        m_y = bottom;
        if (b.newPageAfter)
            m_breakPending = true;
    }

    const Report& m_report;
    const Layout& m_layout;
    std::function<void(Page&)> m_sink;
    std::function<void(BandRow&&)> m_rows;
    int m_depth = 0; // rows: how deep in sub-reports the walk is
    Page m_page;
    qsizetype m_itemsPerPage = 0;
    int m_pageCount = 0;
    QSizeF m_size;
    const Band* m_header = nullptr;
    const Band* m_footer = nullptr;
    double m_bottom = 0;
    double m_y = 0;
    double m_contentTop = 0;
    // Open groups' headers that are printed again at the top of a new page, outermost first.
    QList<const Band*> m_repeats;
    // A band asked for a new page after it: the next band starts one.
    bool m_breakPending = false;
    QHash<const Component*, Accumulator> m_acc;
    QHash<QString, data::DataSet*> m_dataSets;
    QHash<data::DataSet*, bool> m_opens;
    QHash<std::pair<data::DataSet*, QString>, int> m_fieldIndex;
    struct Bound {
        data::DataSet* ds = nullptr;
        int at = 0; // the field's place, from 1
    };
    QHash<const Component*, Bound> m_bound;
    QHash<QString, QList<const Component*>> m_calcs;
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
    Generator(*this, m_layout, [this](Page& page) { m_pages.append(std::move(page)); }).run();
}

namespace {

// The text of an item on the page pageIndex (0-based) of pageTotal.
QString drawnText(const DrawItem& item, int pageIndex, int pageTotal)
{
    if (!item.needsPageCount)
        return item.text;
    const QLocale l;
    switch (item.variable) {
    case SystemVariable::PageNumber: return QString::number(pageIndex + 1);
    case SystemVariable::PageCount: return QString::number(pageTotal);
    case SystemVariable::PageNofM: return QStringLiteral("Página %1 de %2").arg(pageIndex + 1).arg(pageTotal);
    case SystemVariable::Date: return l.toString(QDate::currentDate(), QLocale::ShortFormat);
    case SystemVariable::Time: return l.toString(QTime::currentTime(), QStringLiteral("HH:mm:ss"));
    case SystemVariable::DateTime:
        return l.toString(QDate::currentDate(), QLocale::ShortFormat) + u' '
            + l.toString(QTime::currentTime(), QStringLiteral("HH:mm:ss"));
    }
    return QString();
}

// Whether some text of the layout shows the number of pages.
bool needsPageTotal(const Layout& layout)
{
    for (const Band& b : layout.bands) {
        for (const Component& c : b.components) {
            if (c.type == ComponentType::SystemVariable
                && (c.variable == SystemVariable::PageCount || c.variable == SystemVariable::PageNofM))
                return true;
            if (c.subReport && needsPageTotal(*c.subReport))
                return true;
        }
    }
    return false;
}

// The fonts a painting uses, made and measured once each. For the common characters (Latin
// letters, digits, punctuation) each font also keeps the glyph and advance of every character
// drawn, so that such a text goes to the page as glyphs without being shaped again.
class Fonts {
public:
    struct Entry {
        Font font;
        QFont qfont;
        QFontMetricsF metrics;
        QRawFont raw;
        QHash<char16_t, std::pair<quint32, double>> glyphs; // glyph 0: not in the font

        // Appends the glyphs of a text and their places from its start; false (appending nothing)
        // when some character needs shaping or another font.
        bool layOut(const QString& text, QList<quint32>& indexes, QList<QPointF>& positions, double* width)
        {
            const qsizetype start = indexes.size();
            double x = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t c = text[i].unicode();
                auto it = c >= 0x20 && c < 0x250 ? glyphs.constFind(c) : glyphs.constEnd();
                if (c >= 0x20 && c < 0x250 && it == glyphs.constEnd()) {
                    const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(c)));
                    const quint32 glyph = g.size() == 1 ? g[0] : 0;
                    const QList<QPointF> a = glyph ? raw.advancesForGlyphIndexes(g, QRawFont::UseDesignMetrics) : QList<QPointF>();
                    it = glyphs.insert(c, {glyph, a.isEmpty() ? 0 : a[0].x()});
                }
                if (it == glyphs.constEnd() || it->first == 0) {
                    indexes.resize(start);
                    positions.resize(start);
                    return false;
                }
                indexes.append(it->first);
                positions.append(QPointF(x, 0));
                x += it->second;
            }
            *width = x;
            return true;
        }
    };

    Entry& get(const Font& f, QPaintDevice* device)
    {
        if (m_device != device) {
            m_entries.clear();
            m_device = device;
        }
        for (const auto& e : m_entries) {
            if (e->font == f)
                return *e;
        }
        const QFont q(qfont(f), device);
        // The exact size on the device: not rounded to whole pixels, so that a text is as wide on
        // the screen as on paper.
        QRawFont raw = QRawFont::fromFont(q);
        if (raw.isValid())
            raw.setPixelSize(f.size * device->logicalDpiY() / 72.0);
        m_entries.push_back(std::make_unique<Entry>(Entry{f, q, QFontMetricsF(q, device), raw, {}}));
        return *m_entries.back();
    }

private:
    QPaintDevice* m_device = nullptr;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

// Where a line of text starts in a box, as drawText(rect, flags | Qt::AlignVCenter, text) places it.
QPointF lineOrigin(const QRectF& r, int alignment, double width, const QFontMetricsF& fm)
{
    double x = r.left();
    if (alignment & Qt::AlignRight)
        x = r.right() - width;
    else if (alignment & Qt::AlignHCenter)
        x = r.left() + (r.width() - width) / 2;
    return QPointF(x, r.top() + (r.height() - fm.ascent() - fm.descent()) / 2 + fm.ascent());
}

// The glyphs of a line of text, drawn at once. Each text is drawn on its own: several in one run
// would make a smaller file, but text extraction (pdftotext) would read them in another order.
class GlyphBatch {
public:
    // Adds a line of text in a box; false when it cannot go as glyphs.
    bool add(Fonts::Entry& font, const QRectF& r, int alignment, const QString& text)
    {
        if (!font.raw.isValid())
            return false;
        const qsizetype start = m_indexes.size();
        double width = 0;
        if (!font.layOut(text, m_indexes, m_positions, &width))
            return false;
        // Glyphs on whole dots of the device (1/300 inch in a PDF): shorter page contents to write
        // and compress, and no visible difference.
        const QPointF origin = lineOrigin(r, alignment, width, font.metrics);
        for (qsizetype i = start; i < m_positions.size(); ++i)
            m_positions[i] = QPointF(qRound(m_positions[i].x() + origin.x()), origin.y());
        return true;
    }

    void draw(QPainter& painter, const Fonts::Entry& font)
    {
        if (m_indexes.isEmpty())
            return;
        {
            QGlyphRun run;
            run.setRawFont(font.raw);
            run.setGlyphIndexes(m_indexes);
            run.setPositions(m_positions);
            run.setUnderline(font.qfont.underline());
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
        // The run is gone: the lists keep their room for the next text.
        m_indexes.clear();
        m_positions.clear();
    }

private:
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
};

// Draws a page at the painter's resolution (dots per millimetre). With glyphs, single lines of
// text of the common characters go as glyphs looked up once; otherwise as text.
void paint(QPainter& painter, const Page& page, int pageIndex, int pageTotal, double dpm, Fonts& fonts,
           bool glyphs = false)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Fonts::Entry* currentFont = nullptr;
    QColor currentColor;
    GlyphBatch batch;
    auto flush = [&] {
        if (currentFont)
            batch.draw(painter, *currentFont);
    };
    for (const DrawItem& it : page.items) {
        const QRectF r(it.rect.x() * dpm, it.rect.y() * dpm, it.rect.width() * dpm, it.rect.height() * dpm);
        if (it.kind != DrawItem::Kind::Text || it.filled)
            flush();
        switch (it.kind) {
        case DrawItem::Kind::Line: {
            const Qt::PenStyle style = it.lineStyle == LineStyle::Dash ? Qt::DashLine
                : it.lineStyle == LineStyle::Dot                  ? Qt::DotLine
                                                                  : Qt::SolidLine;
            painter.setPen(QPen(it.penColor, std::max(1.0, it.penWidth * dpm), style));
            currentColor = QColor();
            // A line lies along the longer side of its box.
            if (r.width() >= r.height())
                painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
            else
                painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
            break;
        }
        case DrawItem::Kind::Rect:
            painter.setPen(QPen(it.penColor, std::max(1.0, it.penWidth * dpm)));
            currentColor = QColor();
            painter.setBrush(it.filled ? QBrush(it.fillColor) : Qt::NoBrush);
            painter.drawRect(r);
            painter.setBrush(Qt::NoBrush);
            break;
        case DrawItem::Kind::Image:
            if (!it.image.isNull())
                painter.drawImage(it.keepAspect ? aspectRect(r, it.image.size()) : r, it.image);
            break;
        case DrawItem::Kind::Text: {
            if (it.filled)
                painter.fillRect(r, it.fillColor);
            const QString text = drawnText(it, pageIndex, pageTotal);
            if (text.isEmpty())
                break;
            Fonts::Entry& font = fonts.get(it.font, painter.device());
            if (currentFont != &font || !currentColor.isValid() || currentColor != it.font.color) {
                flush();
                if (currentFont != &font)
                    painter.setFont(font.qfont);
                if (!currentColor.isValid() || currentColor != it.font.color)
                    painter.setPen(it.font.color);
                currentFont = &font;
                currentColor = it.font.color;
            }
            // One line, the common case of a report's fields: placed directly, centred on its box
            // also when the box is lower than the font.
            if (!it.wordWrap && !text.contains(u'\n')
                && !(it.alignment & (Qt::AlignJustify | Qt::AlignTop | Qt::AlignBottom))) {
                if (glyphs && batch.add(font, r, it.alignment, text)) {
                    flush();
                    break;
                }
                flush();
                const double width = it.alignment & (Qt::AlignRight | Qt::AlignHCenter)
                    ? font.metrics.horizontalAdvance(text)
                    : 0;
                painter.drawText(lineOrigin(r, it.alignment, width, font.metrics), text);
                break;
            }
            flush();
            // Not clipped: what sticks out of its box shows, as the glyphs of a single line do.
            const int flags = it.alignment | Qt::TextDontClip
                | (it.wordWrap ? Qt::TextWordWrap | Qt::AlignTop : Qt::AlignVCenter);
            painter.drawText(r, flags, text);
            break;
        }
        }
    }
    flush();
    painter.restore();
}

// zlib's level for the deflateInit() calls of this thread; Z_DEFAULT_COMPRESSION: zlib's own.
thread_local int t_deflateLevel = Z_DEFAULT_COMPRESSION;

// The pages of a PDF written here are compressed at zlib's fastest level: a few more bytes, much
// less of the drawing's time.
class FastCompression {
public:
    FastCompression() : m_was(std::exchange(t_deflateLevel, Z_BEST_SPEED)) {}
    ~FastCompression() { t_deflateLevel = m_was; }
    FastCompression(const FastCompression&) = delete;
    FastCompression& operator=(const FastCompression&) = delete;

private:
    int m_was;
};

// A PDF file written page by page. The pages go to a temporary file beside the final one, which
// takes the final name only once the document is complete.
class PdfOutput {
public:
    static constexpr int Resolution = 300;

    PdfOutput(const QString& path, const QString& title, QSizeF pageSize)
        : m_path(path), m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            cannotWrite(path);
        m_pdf.emplace(&m_file);
        m_pdf->setResolution(Resolution);
        m_pdf->setPageSize(QPageSize(pageSize, QPageSize::Millimeter));
        m_pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
        m_pdf->setTitle(title);
        if (!m_painter.begin(&*m_pdf))
            cannotWrite(path);
    }

    // fonts: made and dropped by the thread that paints.
    void add(const Page& page, int pageIndex, int pageTotal, Fonts& fonts)
    {
        const FastCompression fast;
        if (m_pages++ > 0)
            m_pdf->newPage();
        paint(m_painter, page, pageIndex, pageTotal, Resolution / 25.4, fonts, true);
    }

    // Writes the end of the document, in the thread that painted.
    bool end()
    {
        const FastCompression fast;
        return m_painter.isActive() && m_painter.end();
    }

    // Gives the complete document its name.
    void commit(bool ended)
    {
        if (!ended || !m_file.commit())
            cannotWrite(m_path);
    }

private:
    QString m_path;
    QSaveFile m_file;
    std::optional<QPdfWriter> m_pdf;
    QPainter m_painter;
    int m_pages = 0;
};

// Pages on their way from the layout to the thread that draws them; a few at a time, so that
// memory does not grow with the report.
class PageQueue {
public:
    // False when the drawing has stopped.
    bool push(Page&& page)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pages.size() < Capacity || m_stopped; });
        if (m_stopped)
            return false;
        m_pages.push_back(std::move(page));
        m_changed.notify_all();
        return true;
    }

    // False once the layout is over and every page was taken.
    bool pop(Page& page)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pages.empty() || m_closed || m_stopped; });
        if (m_pages.empty() || m_stopped)
            return false;
        page = std::move(m_pages.front());
        m_pages.pop_front();
        m_changed.notify_all();
        return true;
    }

    // No more pages will come.
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

    // The drawing stops; pages not taken are dropped.
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_pages.clear();
        m_changed.notify_all();
    }

private:
    static constexpr std::size_t Capacity = 4;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Page> m_pages;
    bool m_closed = false;
    bool m_stopped = false;
};

} // namespace

QString Report::itemText(const DrawItem& item, int pageIndex) const
{
    return drawnText(item, pageIndex, pageCount());
}

void Report::paintPage(QPainter& painter, int pageIndex, double dpm) const
{
    // As the PDF draws it, so that the preview shows what is printed.
    Fonts fonts;
    paint(painter, m_pages.at(pageIndex), pageIndex, pageCount(), dpm, fonts, true);
}

namespace {

// Whether a run of the layout reads the rows of the pipeline once, from the first to the last: no
// group over it kept together (measured ahead, then laid out) and no sub-report over it (read again).
bool readsOnce(const Layout& layout, const QString& pipeline)
{
    const bool over = layout.dataPipeline.compare(pipeline, Qt::CaseInsensitive) == 0;
    for (const Band& b : layout.bands) {
        if (over && b.type == BandType::GroupHeader && b.keepTogether)
            return false;
        for (const Component& c : b.components) {
            if (c.subReport
                && (c.subReport->dataPipeline.compare(pipeline, Qt::CaseInsensitive) == 0
                    || !readsOnce(*c.subReport, pipeline)))
                return false;
        }
    }
    return true;
}

const Pipeline* mainPipeline(const Report& report, const Layout& layout)
{
    return layout.dataPipeline.isEmpty() ? nullptr : report.findPipeline(layout.dataPipeline);
}

// The data set behind a pipeline; null when it has none.
data::DataSet* dataSetOf(const Pipeline* p)
{
    return p && p->dataSource() ? p->dataSource()->dataSet() : nullptr;
}

// The main data set of a layout written straight to a file: when the writing opens it itself and
// reads its rows once per pass, it is read forward only, so that no row is kept, and closed after
// each pass (the next one runs the query again).
class ForwardRead {
public:
    ForwardRead(const Report& report, const Layout& layout)
    {
        const Pipeline* p = mainPipeline(report, layout);
        data::DataSet* ds = dataSetOf(p);
        if (!ds || ds->active() || !p->openDataSource() || !readsOnce(layout, layout.dataPipeline))
            return;
        m_dataSet = ds;
        m_was = ds->forwardOnly();
        ds->setForwardOnly(true);
    }
    ~ForwardRead()
    {
        if (!m_dataSet)
            return;
        m_dataSet->close();
        m_dataSet->setForwardOnly(m_was);
    }
    ForwardRead(const ForwardRead&) = delete;
    ForwardRead& operator=(const ForwardRead&) = delete;

    void passDone()
    {
        if (m_dataSet)
            m_dataSet->close();
    }

private:
    QPointer<data::DataSet> m_dataSet;
    bool m_was = false;
};

} // namespace

void Report::writePdf(const QString& path)
{
    const platform::BusyScope busy;
    PdfOutput out(path, m_layout.name, m_layout.pageSizeMm());
    ForwardRead forward(*this, m_layout);
    // "Page N of M" needs M before the first page is drawn: a first pass only counts the pages,
    // without formatting or drawing anything; read forward only, the rows are read twice rather
    // than kept. Both passes read the database as the first read found it, so that the pages
    // drawn are the pages counted.
    const bool twoPasses = needsPageTotal(m_layout);
    bool ended = false;
    auto passes = [&] {
        int total = 0;
        if (twoPasses) {
            total = Generator(*this, m_layout, std::function<void(Page&)>()).run();
            forward.passDone();
        }

        // The pages are laid out here (the data sets live in this thread) and drawn in another
        // as they come.
        PageQueue queue;
        std::exception_ptr drawError;
        std::thread drawer([&] {
            Fonts fonts;
            try {
                Page page;
                for (int index = 0; queue.pop(page); ++index)
                    out.add(page, index, total, fonts);
            } catch (...) {
                drawError = std::current_exception();
                queue.stop();
            }
            ended = out.end();
        });
        try {
            Generator(*this, m_layout, [&](Page& page) {
                if (!queue.push(std::move(page)))
                    throw std::runtime_error("");
            }).run();
            queue.close();
        } catch (...) {
            queue.stop();
            drawer.join();
            if (drawError)
                std::rethrow_exception(drawError);
            throw;
        }
        drawer.join();
        if (drawError)
            std::rethrow_exception(drawError);
    };
    const data::DataSet* ds = dataSetOf(mainPipeline(*this, m_layout));
    sql::Connection* connection = twoPasses && ds ? ds->connection() : nullptr;
    if (connection && connection->connected())
        connection->runSnapshot(passes);
    else
        passes();
    out.commit(ended);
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
    PdfOutput out(path, m_layout.name, m_pages[0].size);
    Fonts fonts;
    for (int i = 0; i < pageCount(); ++i)
        out.add(m_pages[i], i, pageCount(), fonts);
    out.commit(out.end());
}

namespace {

// A cell of a table export: the text the report shows and, for data fields and totals, the value
// behind it with its display format.
struct TableCell {
    bool used = false;
    QString text;
    QVariant value;
    QString format;
};

struct TableRow {
    BandType band = BandType::Detail;
    int level = -1;
    QString groupText; // group header: its group's value as shown
    QList<TableCell> cells;

    bool hasText() const
    {
        for (const TableCell& c : cells) {
            if (!c.text.trimmed().isEmpty())
                return true;
        }
        return false;
    }
};

// A report as a table: the column headings, then its bands in order, one row each, every text at
// the column under which it stands on the page.
struct ExportTable {
    QStringList headings;
    QStringList groupHeadings; // one per group, the outermost first
    int detailColumns = 0;
    int columns = 0;
    QList<TableRow> rows;
};

// A column: the room a data field of the detail band takes across the page.
struct TableColumn {
    double left = 0;
    double right = 0;
};

// The column a component stands in: the one its left edge falls in, else the nearest starting
// to its left.
int columnAt(const QList<TableColumn>& columns, const Component& c)
{
    constexpr double slack = 0.5;
    int nearest = 0;
    for (int i = 0; i < columns.size(); ++i) {
        if (c.left >= columns[i].left - slack && c.left < columns[i].right - slack)
            return i;
        if (columns[i].left <= c.left + slack)
            nearest = i;
    }
    return nearest;
}

// Puts a cell at its column, or at the next free one to its right.
void placeCell(QList<TableCell>& cells, int column, TableCell cell)
{
    while (column < cells.size() && cells[column].used)
        ++column;
    if (column >= cells.size())
        cells.resize(column + 1);
    cell.used = true;
    cells[column] = std::move(cell);
}

QList<const Component*> byLeftEdge(const QList<Component>& components)
{
    QList<const Component*> sorted;
    for (const Component& c : components)
        sorted << &c;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Component* a, const Component* b) { return a->left < b->left; });
    return sorted;
}

ExportTable exportTable(const Report& report, const Layout& layout)
{
    ExportTable table;
    QList<TableColumn> columns;
    QStringList fields;
    if (const Band* detail = layout.band(BandType::Detail)) {
        for (const Component* c : byLeftEdge(detail->components)) {
            if (c->type == ComponentType::DBText) {
                columns << TableColumn{c->left, c->left + c->width};
                fields << c->field;
            }
        }
    }
    // The headings are the captions of the column header band; a report without them shows the
    // fields' names.
    QList<TableCell> headings(columns.size());
    bool captions = false;
    if (const Band* header = layout.band(BandType::PageHeader)) {
        for (const Component* c : byLeftEdge(header->components)) {
            if (c->type == ComponentType::Label && !c->text.trimmed().isEmpty()) {
                placeCell(headings, columnAt(columns, *c), TableCell{true, c->text.trimmed(), {}, {}});
                captions = true;
            }
        }
    }
    if (!captions) {
        for (int i = 0; i < fields.size(); ++i)
            headings[i] = TableCell{true, fields[i], {}, {}};
    }
    for (const TableCell& h : headings)
        table.headings << h.text;
    // A group's heading: the caption in its header band, else its field's name.
    for (const Band& b : layout.bands) {
        if (b.type != BandType::GroupHeader)
            continue;
        QString caption = b.groupField;
        for (const Component* c : byLeftEdge(b.components)) {
            if (c->type == ComponentType::Label && !c->text.trimmed().isEmpty()) {
                caption = c->text.trimmed();
                if (caption.endsWith(u':'))
                    caption.chop(1);
                break;
            }
        }
        table.groupHeadings << caption;
    }

    Generator(report, layout, [&](BandRow&& band) {
        TableRow row;
        row.band = band.band->type;
        row.level = band.level;
        row.cells.resize(columns.size());
        for (const BandRow::Cell& cell : band.cells) {
            const Component& c = *cell.component;
            placeCell(row.cells, columnAt(columns, c), TableCell{true, cell.text, cell.value, c.displayFormat});
            if (row.band == BandType::GroupHeader && row.groupText.isEmpty() && c.type == ComponentType::DBText
                && c.field.compare(band.band->groupField, Qt::CaseInsensitive) == 0)
                row.groupText = cell.text;
        }
        if (row.band == BandType::GroupHeader && row.groupText.isEmpty())
            row.groupText = formatValue(band.groupValue, QString());
        if (row.band == BandType::Detail || row.hasText())
            table.rows << std::move(row);
    }).run();

    table.detailColumns = int(columns.size());
    table.columns = int(headings.size());
    for (const TableRow& r : table.rows) {
        table.columns = std::max(table.columns, int(r.cells.size()));
        if (r.band == BandType::Detail)
            table.detailColumns = std::max(table.detailColumns, int(r.cells.size()));
    }
    table.detailColumns = std::max(table.detailColumns, int(headings.size()));
    return table;
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return !v.isNull();
    default:
        return false;
    }
}

bool isDate(const QVariant& v)
{
    return !v.isNull() && (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime);
}

// The class of an HTML row: the band it comes from.
const char* rowClass(BandType band)
{
    switch (band) {
    case BandType::GroupHeader: return "grupo";
    case BandType::GroupFooter: return "total-grupo";
    case BandType::Summary: return "total-geral";
    case BandType::Title: return "titulo";
    default: return "detalhe";
    }
}

} // namespace

QString Report::exportTitle() const
{
    const QString name = m_layout.name.trimmed();
    return name.isEmpty() ? m_template.layoutName.trimmed() : name;
}

void Report::exportCsv(const QString& path) const
{
    const platform::BusyScope busy;
    const ExportTable table = exportTable(*this, m_layout);
    QString text;
    QTextStream out(&text);
    auto line = [&](const QStringList& cells) {
        QStringList q;
        for (QString c : cells)
            q << u'"' + c.replace(u'"', QLatin1String("\"\"")) + u'"';
        out << q.join(u';') << "\r\n";
    };
    auto padded = [&](QStringList cells) {
        while (cells.size() < table.detailColumns)
            cells << QString();
        return cells;
    };
    // One line per detail row, after the values of the groups it belongs to.
    line(table.groupHeadings + padded(table.headings));
    QStringList groups(table.groupHeadings.size());
    for (const TableRow& r : table.rows) {
        if (r.band == BandType::GroupHeader && r.level >= 0 && r.level < groups.size()) {
            groups[r.level] = r.groupText;
        } else if (r.band == BandType::Detail) {
            QStringList cells;
            for (const TableCell& c : r.cells)
                cells << c.text;
            line(groups + padded(cells));
        }
    }
    out.flush();
    writeWhole(path, text.toUtf8());
}

void Report::exportHtml(const QString& path) const
{
    const platform::BusyScope busy;
    const ExportTable table = exportTable(*this, m_layout);
    const QString title = exportTitle().toHtmlEscaped();
    QString text;
    QTextStream out(&text);
    out << "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\"/><title>" << title
        << "</title>\n<style>table{border-collapse:collapse}td,th{padding:2px 6px}td.numero{text-align:right}"
           "tr.grupo td,tr.total-grupo td,tr.total-geral td{font-weight:bold}</style></head><body>\n";
    if (!title.isEmpty())
        out << "<h1>" << title << "</h1>\n";
    out << "<table border=\"1\">\n<thead><tr>";
    for (int c = 0; c < table.columns; ++c)
        out << "<th>" << table.headings.value(c).toHtmlEscaped() << "</th>";
    out << "</tr></thead>\n<tbody>\n";
    for (const TableRow& r : table.rows) {
        out << "<tr class=\"" << rowClass(r.band) << "\">";
        for (int c = 0; c < table.columns; ++c) {
            const TableCell cell = r.cells.value(c);
            out << (isNumber(cell.value) ? "<td class=\"numero\">" : "<td>") << cell.text.toHtmlEscaped() << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody>\n</table>\n</body></html>\n";
    out.flush();
    writeWhole(path, text.toUtf8());
}

namespace {

// Reads cells as the program writes numbers ("1.234,50", "-7", "0,5"): the value and the
// spreadsheet format that shows it the same way. Codes with leading zeros and numbers longer than
// a double keeps exactly stay text.
class NumberReader {
public:
    NumberReader()
        : m_group(m_locale.groupSeparator())
        , m_number(QStringLiteral("^(%1)?(0|[1-9]\\d{0,2}(?:%2\\d{3})+|[1-9]\\d*)(?:%3(\\d+))?$")
                       .arg(QRegularExpression::escape(m_locale.negativeSign()), QRegularExpression::escape(m_group),
                            QRegularExpression::escape(m_locale.decimalPoint())))
    {
    }

    bool read(const QString& text, double* value, QByteArray* format) const
    {
        const QRegularExpressionMatch m = m_number.match(text);
        if (!m.hasMatch())
            return false;
        QString digits = m.captured(2);
        const bool grouped = digits.contains(m_group);
        digits.remove(m_group);
        const QString decimals = m.captured(3);
        if (digits.size() + decimals.size() > 15)
            return false;
        *value = QString(digits + u'.' + (decimals.isEmpty() ? QStringLiteral("0") : decimals)).toDouble();
        if (m.hasCaptured(1))
            *value = -*value;
        *format = grouped ? "#,##0" : "0";
        if (!decimals.isEmpty())
            *format += '.' + QByteArray(decimals.size(), '0');
        return true;
    }

private:
    const QLocale m_locale;
    const QString m_group;
    const QRegularExpression m_number;
};

// The longest text a spreadsheet cell holds.
constexpr qsizetype CellTextMax = 32767;

// A worksheet name from the report's name, without the characters a sheet name cannot hold.
QByteArray sheetName(lxw_workbook* book, const QString& reportName)
{
    QString name = reportName;
    name.replace(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\\\x00-\\x1f]")), QStringLiteral(" "));
    name = name.left(LXW_SHEETNAME_MAX).trimmed();
    while (name.startsWith(u'\'') || name.endsWith(u'\''))
        name = name.startsWith(u'\'') ? name.mid(1) : name.chopped(1);
    const QByteArray utf8 = name.toUtf8();
    if (name.isEmpty() || workbook_validate_sheet_name(book, utf8.constData()) != LXW_NO_ERROR)
        return QStringLiteral("Relatório").toUtf8();
    return utf8;
}

// Ten characters to the inch: a column of the plain-text export, in millimetres.
constexpr double TextColumnMm = 2.54;

// The texts of a page line by line: items sharing a line in the order they stand from left to
// right, each at the column nearest its place on the page without running into the one before.
QStringList pageLines(const Report& report, int pageIndex, double leftMm)
{
    struct Piece {
        QRectF rect;
        QStringList lines;
        int alignment;
    };
    QList<Piece> pieces;
    for (const DrawItem& it : report.pages().at(pageIndex).items) {
        if (it.kind != DrawItem::Kind::Text)
            continue;
        const QString text = report.itemText(it, pageIndex);
        if (!text.trimmed().isEmpty())
            pieces << Piece{it.rect, text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))), it.alignment};
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.rect.top() < b.rect.top();
    });
    QStringList lines;
    for (qsizetype i = 0; i < pieces.size();) {
        // An item whose middle lies within the height of the line's first item shares its line.
        const double bottom = pieces[i].rect.top() + std::max(pieces[i].rect.height(), 1.0);
        qsizetype end = i + 1;
        while (end < pieces.size() && pieces[end].rect.center().y() < bottom)
            ++end;
        std::stable_sort(pieces.begin() + i, pieces.begin() + end, [](const Piece& a, const Piece& b) {
            return a.rect.left() < b.rect.left();
        });
        QStringList rows;
        for (qsizetype p = i; p < end; ++p) {
            const Piece& piece = pieces[p];
            qsizetype width = 0;
            for (const QString& l : piece.lines)
                width = std::max(width, l.size());
            qsizetype column = qRound((piece.rect.left() - leftMm) / TextColumnMm);
            if (piece.alignment & Qt::AlignRight)
                column = qRound((piece.rect.right() - leftMm) / TextColumnMm) - width;
            else if (piece.alignment & Qt::AlignHCenter)
                column = qRound((piece.rect.center().x() - leftMm) / TextColumnMm) - width / 2;
            column = std::max<qsizetype>(column, 0);
            while (rows.size() < piece.lines.size())
                rows << QString();
            for (qsizetype r = 0; r < piece.lines.size(); ++r) {
                if (!rows[r].isEmpty())
                    column = std::max(column, rows[r].size() + 1);
            }
            for (qsizetype r = 0; r < piece.lines.size(); ++r)
                rows[r] = rows[r].leftJustified(column) + piece.lines[r];
        }
        for (QString row : rows) {
            while (row.endsWith(u' '))
                row.chop(1);
            lines << row;
        }
        i = end;
    }
    return lines;
}

} // namespace

QList<ExportFormat> exportFormats()
{
    auto format = [](const QString& name, const QString& suffix, const QString& patterns) {
        return ExportFormat{name, QStringLiteral("%1 (%2)").arg(name, patterns), suffix};
    };
    return {
        format(QStringLiteral("Documento PDF"), QStringLiteral("pdf"), QStringLiteral("*.pdf")),
        format(QStringLiteral("Página HTML"), QStringLiteral("html"), QStringLiteral("*.html *.htm")),
        format(QStringLiteral("Texto separado por ponto e vírgula"), QStringLiteral("csv"), QStringLiteral("*.csv")),
        format(QStringLiteral("Planilha do Excel"), QStringLiteral("xlsx"), QStringLiteral("*.xlsx")),
        format(QStringLiteral("Imagens PNG, uma por página"), QStringLiteral("png"), QStringLiteral("*.png")),
        format(QStringLiteral("Texto simples"), QStringLiteral("txt"), QStringLiteral("*.txt")),
    };
}

namespace {

// The spreadsheet's number format for a report's ("R$ #,##0.00" gives "\"R$ \"#,##0.00"); empty for
// the general one. The spreadsheet shows it with the reader's separators.
QByteArray sheetNumberFormat(const QString& fmt)
{
    const NumberFormat& f = numberFormat(fmt);
    if (fmt.isEmpty() || !f.digits)
        return {};
    auto quoted = [](QString s) {
        s.remove(u'"');
        return s.isEmpty() ? s : u'"' + s + u'"';
    };
    const QString pattern = fmt.mid(f.prefix.size(), fmt.size() - f.prefix.size() - f.suffix.size());
    return (quoted(f.prefix) + pattern + quoted(f.suffix)).toUtf8();
}

// The spreadsheet's date format for a report's ("dd/MM/yyyy HH:mm" gives "dd/mm/yyyy hh:mm");
// without one, the desk's short date, with the time when there is one.
QByteArray sheetDateFormat(const QString& fmt, const QDateTime& value)
{
    QString qt = fmt;
    if (qt.isEmpty()) {
        qt = QLocale().dateFormat(QLocale::ShortFormat);
        if (value.time() != QTime(0, 0))
            qt += QStringLiteral(" HH:mm");
    }
    QString sheet;
    bool quoted = false;
    for (const QChar ch : qt) {
        if (ch == u'\'') {
            sheet += u'"';
            quoted = !quoted;
        } else if (!quoted && QStringView(u"dMyHhms").contains(ch)) {
            sheet += ch.toLower();
        } else if (!quoted && ch.isLetter()) {
            continue; // no counterpart in the spreadsheet
        } else if (ch != u'"') {
            sheet += ch;
        }
    }
    return sheet.toUtf8();
}

} // namespace

void Report::exportXlsx(const QString& path) const
{
    const platform::BusyScope busy;
    const ExportTable table = exportTable(*this, m_layout);
    const QString title = exportTitle();
    // The library writes the file itself: under a hidden name beside, renamed once closed well.
    const QFileInfo target(path);
    const QString partial = files::partialNameFor(target.absoluteFilePath());
    const auto removePartial = qScopeGuard([&] { QFile::remove(partial); });
    lxw_workbook* book = workbook_new(QFile::encodeName(partial).constData());
    if (!book)
        cannotWrite(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName(book, title).constData());
    // One format per weight and number or date format, made once.
    QHash<std::pair<bool, QByteArray>, lxw_format*> formats;
    auto format = [&](bool bold, const QByteArray& numberFormat) -> lxw_format* {
        if (!bold && numberFormat.isEmpty())
            return nullptr;
        lxw_format*& f = formats[{bold, numberFormat}];
        if (!f) {
            f = workbook_add_format(book);
            if (bold)
                format_set_bold(f);
            if (!numberFormat.isEmpty())
                format_set_num_format(f, numberFormat.constData());
        }
        return f;
    };
    QList<qsizetype> widths(table.columns, 0);
    const NumberReader numbers;
    auto write = [&](lxw_row_t row, lxw_col_t col, const TableCell& cell, bool bold) {
        const QString& text = cell.text;
        if (text.isEmpty())
            return;
        if (col < widths.size())
            widths[col] = std::max(widths[col], text.size());
        double number = 0;
        QByteArray readFormat;
        if (isNumber(cell.value) && (cell.format.isEmpty() || numberFormat(cell.format).digits)) {
            worksheet_write_number(sheet, row, col, cell.value.toDouble(), format(bold, sheetNumberFormat(cell.format)));
        } else if (isDate(cell.value)) {
            const QDateTime dt = cell.value.toDateTime();
            lxw_datetime when{dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(),
                              dt.time().minute(), dt.time().second() + dt.time().msec() / 1000.0};
            worksheet_write_datetime(sheet, row, col, &when, format(bold, sheetDateFormat(cell.format, dt)));
        } else if (!isNumber(cell.value) && numbers.read(text, &number, &readFormat)) {
            // A text that reads as the desk's number ("1.234,50" from a query) is one.
            worksheet_write_number(sheet, row, col, number, format(bold, readFormat));
        } else {
            worksheet_write_string(sheet, row, col, text.left(CellTextMax).toUtf8().constData(), format(bold, {}));
        }
    };
    lxw_row_t row = 0;
    if (!title.isEmpty()) {
        lxw_format* big = workbook_add_format(book);
        format_set_bold(big);
        format_set_font_size(big, 14);
        worksheet_write_string(sheet, row++, 0, title.left(CellTextMax).toUtf8().constData(), big);
    }
    for (int c = 0; c < table.headings.size(); ++c)
        write(row, lxw_col_t(c), TableCell{true, table.headings[c], {}, {}}, true);
    const lxw_row_t firstRow = ++row;
    for (const TableRow& r : table.rows) {
        for (qsizetype c = 0; c < r.cells.size(); ++c)
            write(row, lxw_col_t(c), r.cells[c], r.band != BandType::Detail);
        ++row;
    }
    for (qsizetype c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), double(std::min<qsizetype>(widths[c] + 2, 60)), nullptr);
    worksheet_freeze_panes(sheet, firstRow, 0);
    lxw_error closed = LXW_NO_ERROR;
    {
        // The library prints its failures itself; this program says them to the user.
        const QuietStandardError quiet;
        closed = workbook_close(book);
    }
    if (closed != LXW_NO_ERROR || !QFileInfo(partial).size()) {
        const int error = files::folderWriteError(target.absolutePath(), 1024 * 1024);
        if (error != 0)
            throw files::WriteError(files::writeFailureMessage(path, error).toStdString());
        cannotWrite(path);
    }
    files::moveIntoPlace(partial, path, true);
}

QStringList Report::exportPng(const QString& path) const
{
    const platform::BusyScope busy;
    if (m_pages.isEmpty())
        fail(QStringLiteral("O relatório não tem páginas."));
    const QFileInfo info(path);
    QStringList files;
    for (int i = 0; i < pageCount(); ++i) {
        QString file = path;
        if (pageCount() > 1) {
            file = info.suffix().isEmpty()
                ? QStringLiteral("%1_%2").arg(path).arg(i + 1)
                : info.dir().filePath(QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(i + 1).arg(info.suffix()));
        }
        QBuffer image;
        image.open(QIODevice::WriteOnly);
        if (!renderPage(i, 150).save(&image, "PNG"))
            cannotWrite(file);
        writeWhole(file, image.data());
        files << file;
    }
    return files;
}

void Report::exportText(const QString& path) const
{
    const platform::BusyScope busy;
    if (m_pages.isEmpty())
        fail(QStringLiteral("O relatório não tem páginas."));
    QString text;
    QTextStream out(&text);
    for (int i = 0; i < pageCount(); ++i) {
        if (i > 0)
            out << '\f';
        for (const QString& line : pageLines(*this, i, m_layout.marginLeft))
            out << line << '\n';
    }
    out.flush();
    writeWhole(path, text.toUtf8());
}

void Report::exportTo(const QString& path, const QString& suffix)
{
    QString kind = suffix.toLower();
    if (kind.startsWith(u'.'))
        kind.remove(0, 1);
    if (kind == QLatin1String("htm"))
        kind = QStringLiteral("html");
    bool known = false;
    for (const ExportFormat& f : exportFormats())
        known |= f.suffix == kind;
    if (!known) {
        fail(QStringLiteral("O relatório não pode ser gravado como \"%1\". Escolha PDF, HTML, CSV, Excel (xlsx), "
                            "PNG ou texto (txt).")
                 .arg(suffix));
    }
    if (kind == QLatin1String("pdf")) {
        // Pages already laid out (the preview's) are written as they are; otherwise each page goes
        // to the file as soon as it is laid out, and none is kept.
        if (m_pages.isEmpty())
            writePdf(path);
        else
            exportPdf(path);
        return;
    }
    // The tables walk the data themselves; the images and the text need the pages.
    if (kind == QLatin1String("html"))
        exportHtml(path);
    else if (kind == QLatin1String("csv"))
        exportCsv(path);
    else if (kind == QLatin1String("xlsx"))
        exportXlsx(path);
    else {
        if (m_pages.isEmpty())
            generate();
        if (kind == QLatin1String("png"))
            exportPng(path);
        else
            exportText(path);
    }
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

// Qt's PDF writer compresses its streams at zlib's default level and has no setting for it. This
// takes the place of zlib's deflateInit() in the program: the same call with zlib's own defaults,
// at the level the calling thread asked for (see FastCompression) when the caller left it to zlib.
extern "C" int deflateInit_(z_streamp stream, int level, const char* version, int streamSize)
{
    if (level == Z_DEFAULT_COMPRESSION)
        level = report::t_deflateLevel;
    return deflateInit2_(stream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version, streamSize);
}
