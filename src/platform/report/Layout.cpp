/*
 * Converts report layouts to and from a line-based text form and answers simple questions about
 * them. toText walks the layout with writeLayout and writeComponent, nesting sub-reports as
 * indented Report blocks. It stamps the header with version 1 unless page-flow settings need
 * Layout::Version. fromText hands the text to Reader, a strict recursive reader that accepts only
 * what the writer would write: known keys, properties that apply to the component's type, quoted
 * strings and finite numbers. Its depth and size limits match the writer's. Both sides share the
 * name tables.
 */
#include "Layout.h"

#include <QLocale>
#include <QPageSize>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace report {

namespace {

// A colour as the writer writes it, "#rrggbb"; anything else (names, alpha) gives an invalid one.
QColor readColor(const QString& text)
{
    // Only the exact "#rrggbb" form that QColor::name writes is accepted, so "#fff" or "red" fail
    // even though QColor would parse them.
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return form.match(text).hasMatch() ? QColor(text) : QColor();
}

const QString Header = QStringLiteral("ZEKTA-REPORT");

// The writer indexes these tables by the enum's integer value, and the reader turns a position
// back into the enum, so each table's order must follow its enum.
const QStringList BandNames{"Title", "PageHeader", "GroupHeader", "Detail", "GroupFooter", "Summary", "PageFooter"};
const QStringList ComponentNames{"Label", "DBText", "SystemVariable", "Line", "Rectangle", "Image", "Memo",
                                 "DBCalc", "SubReport"};
const QStringList VariableNames{"PageNumber", "PageCount", "PageNofM", "Date", "Time", "DateTime"};
const QStringList CalcNames{"Sum", "Count", "Average"};

[[noreturn]] void tooDeep(const char* action)
{
    throw std::runtime_error(QStringLiteral("O layout de relatório tem sub-relatórios aninhados em mais de %1 "
                                            "níveis e não pode ser %2. Reduza o aninhamento dos sub-relatórios.")
                                 .arg(Layout::MaxDepth)
                                 .arg(QString::fromUtf8(action))
                                 .toStdString());
}

[[noreturn]] void tooLarge(qsizetype size, const char* action)
{
    // Sizes round up to whole MB, so 5 MB plus one character reports 6. The size counts QString
    // characters, not bytes.
    const qsizetype mb = 1024 * 1024;
    throw std::runtime_error(QStringLiteral("O layout de relatório é grande demais para ser %1 (%2 MB; o limite "
                                            "é %3 MB). Reduza as imagens do layout.")
                                 .arg(QString::fromUtf8(action))
                                 .arg((size + mb - 1) / mb)
                                 .arg(Layout::MaxTextSize / mb)
                                 .toStdString());
}

// The shortest text that reads back as the same number.
QString number(double v)
{
    // FloatingPointShortest writes, for example, 0.1 rather than a long expansion, and the text
    // reads back as the same double.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString quoted(const QString& s)
{
    // Quotes are doubled and backslash, LF and CR are escaped, so a value always stays on one
    // line; for example, It's becomes 'It''s'.
    QString out = QStringLiteral("'");
    for (QChar c : s) {
        if (c == u'\'')
            out += QStringLiteral("''");
        else if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out + u'\'';
}

QString alignmentName(int a)
{
    // Right wins over centre when both bits are set; any other value writes Left.
    if (a & Qt::AlignRight)
        return QStringLiteral("Right");
    if (a & Qt::AlignHCenter)
        return QStringLiteral("Center");
    return QStringLiteral("Left");
}

bool hasText(ComponentType t)
{
    return t == ComponentType::Label || t == ComponentType::DBText || t == ComponentType::SystemVariable
        || t == ComponentType::Memo || t == ComponentType::DBCalc;
}

// Whether the writer writes the property for a component of this type; the reader accepts no
// other, so that what it reads is what it would write.
bool applies(const QString& key, ComponentType t)
{
    // Keys with no case here, such as Bounds, Format, Fill and Image, are accepted for every type.
    if (key == QLatin1String("Text"))
        return t == ComponentType::Label || t == ComponentType::Memo;
    if (key == QLatin1String("Pipeline") || key == QLatin1String("Field"))
        return t == ComponentType::DBText || t == ComponentType::DBCalc;
    if (key == QLatin1String("Variable"))
        return t == ComponentType::SystemVariable;
    if (key == QLatin1String("Calc"))
        return t == ComponentType::DBCalc;
    if (key == QLatin1String("Font") || key == QLatin1String("Alignment") || key == QLatin1String("WordWrap"))
        return hasText(t);
    if (key == QLatin1String("AutoSize"))
        return canAutoSize(t);
    if (key == QLatin1String("PenColor"))
        return t == ComponentType::Line || t == ComponentType::Rectangle;
    if (key == QLatin1String("LineStyle"))
        return t == ComponentType::Line;
    if (key == QLatin1String("KeepAspect"))
        return t == ComponentType::Image;
    if (key == QLatin1String("Pen"))
        return t == ComponentType::Line || t == ComponentType::Rectangle;
    return true;
}

void writeLayout(const Layout& l, QStringList& out, const QString& indent, int depth);

// Whether a line, rectangle or image has a look other than the default one.
bool hasLook(const Component& c)
{
    // Black pen, solid line and no kept aspect are the defaults that writeComponent leaves out;
    // any other value counts as a look.
    const bool pen = c.type == ComponentType::Line || c.type == ComponentType::Rectangle;
    return (pen && c.penColor != QColor(Qt::black)) || (c.type == ComponentType::Line && c.lineStyle != LineStyle::Solid)
        || (c.type == ComponentType::Image && c.keepAspect);
}

// Whether the layout or its sub-reports use a setting of the text form's version 2.
bool usesPageFlow(const Layout& l)
{
    // A single band or component using one of these settings, at any sub-report depth, makes
    // toText stamp Layout::Version; otherwise the text is stamped 1.
    for (const Band& b : l.bands) {
        if (b.repeatHeader || b.keepTogether || b.newPageAfter)
            return true;
        for (const Component& c : b.components) {
            if ((c.autoSize && canAutoSize(c.type)) || hasLook(c) || (c.subReport && usesPageFlow(*c.subReport)))
                return true;
        }
    }
    return false;
}

void writeComponent(const Component& c, QStringList& out, const QString& in, int depth)
{
    // The header line is the type name, a space and the component name; readBand takes everything
    // after the first space as the name.
    out << in + ComponentNames[int(c.type)] + u' ' + c.name;
    const QString i = in + QStringLiteral("  ");
    // Bounds is always written, for example "Bounds = 10 5 40 6" for left, top, width and height.
    out << i + QStringLiteral("Bounds = %1 %2 %3 %4").arg(number(c.left), number(c.top), number(c.width), number(c.height));
    if (c.type == ComponentType::Label || c.type == ComponentType::Memo)
        out << i + QStringLiteral("Text = ") + quoted(c.text);
    if (c.type == ComponentType::DBText || c.type == ComponentType::DBCalc) {
        out << i + QStringLiteral("Pipeline = ") + quoted(c.pipeline);
        out << i + QStringLiteral("Field = ") + quoted(c.field);
    }
    if (c.type == ComponentType::SystemVariable)
        out << i + QStringLiteral("Variable = ") + VariableNames[int(c.variable)];
    if (c.type == ComponentType::DBCalc)
        out << i + QStringLiteral("Calc = ") + CalcNames[int(c.calc)];
    if (!c.displayFormat.isEmpty())
        out << i + QStringLiteral("Format = ") + quoted(c.displayFormat);
    if (hasText(c.type)) {
        QString flags;
        if (c.font.bold)
            flags += QStringLiteral(" B");
        if (c.font.italic)
            flags += QStringLiteral(" I");
        if (c.font.underline)
            flags += QStringLiteral(" U");
        // For example: Font = 'Arial' 10 #000000 B I. The family is quoted because it may hold
        // spaces, and the reader splits at its last quote.
        out << i + QStringLiteral("Font = %1 %2 %3%4").arg(quoted(c.font.family), number(c.font.size),
                                                            c.font.color.name(), flags);
        out << i + QStringLiteral("Alignment = ") + alignmentName(c.alignment);
        if (c.wordWrap)
            out << i + QStringLiteral("WordWrap = True");
        // AutoSize is written only where canAutoSize allows it, matching applies, so the reader
        // never meets it on another type.
        if (c.autoSize && canAutoSize(c.type))
            out << i + QStringLiteral("AutoSize = True");
    }
    if (c.type == ComponentType::Line || c.type == ComponentType::Rectangle)
        out << i + QStringLiteral("Pen = ") + number(c.penWidth);
    if ((c.type == ComponentType::Line || c.type == ComponentType::Rectangle) && c.penColor != QColor(Qt::black))
        out << i + QStringLiteral("PenColor = ") + c.penColor.name();
    if (c.type == ComponentType::Line && c.lineStyle != LineStyle::Solid)
        out << i + QStringLiteral("LineStyle = ") + (c.lineStyle == LineStyle::Dash ? QStringLiteral("Dash") : QStringLiteral("Dot"));
    if (c.type == ComponentType::Image && c.keepAspect)
        out << i + QStringLiteral("KeepAspect = True");
    // The fill colour is written only when filled, which is why operator== ignores fillColor of
    // unfilled components.
    if (c.filled)
        out << i + QStringLiteral("Fill = ") + c.fillColor.name();
    if (!c.image.isEmpty())
        out << i + QStringLiteral("Image = ") + QString::fromLatin1(c.image.toBase64());
    if (c.subReport) {
        // depth counts sub-report nesting; a layout deeper than Layout::MaxDepth fails before it
        // is written, the same limit the reader applies.
        if (depth >= Layout::MaxDepth)
            tooDeep("gravado");
        writeLayout(*c.subReport, out, i, depth + 1);
    }
    out << in + QStringLiteral("End");
}

void writeLayout(const Layout& l, QStringList& out, const QString& in, int depth)
{
    out << in + QStringLiteral("Report");
    const QString i = in + QStringLiteral("  ");
    out << i + QStringLiteral("Name = ") + quoted(l.name);
    out << i + QStringLiteral("PageSize = ") + l.pageSize;
    out << i + QStringLiteral("Orientation = ") + (l.landscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait"));
    out << i + QStringLiteral("Margins = %1 %2 %3 %4")
                   .arg(number(l.marginLeft), number(l.marginTop), number(l.marginRight), number(l.marginBottom));
    out << i + QStringLiteral("DataPipeline = ") + quoted(l.dataPipeline);
    for (const Band& b : l.bands) {
        // Bands are written in list order, and several of one type are allowed.
        out << i + QStringLiteral("Band ") + BandNames[int(b.type)];
        const QString j = i + QStringLiteral("  ");
        out << j + QStringLiteral("Height = ") + number(b.height);
        if (!b.groupField.isEmpty())
            out << j + QStringLiteral("GroupField = ") + quoted(b.groupField);
        if (b.repeatHeader)
            out << j + QStringLiteral("RepeatHeader = True");
        if (b.keepTogether)
            out << j + QStringLiteral("KeepTogether = True");
        if (b.newPageAfter)
            out << j + QStringLiteral("NewPageAfter = True");
        for (const Component& c : b.components)
            writeComponent(c, out, j, depth);
        out << i + QStringLiteral("End");
    }
    out << in + QStringLiteral("End");
}

// Reads the text form line by line.
class Reader {
public:
    // The text is split on LF only; fromText turns CRLF into LF first.
    explicit Reader(const QString& text) : m_lines(text.split(u'\n')) {}

    Layout read()
    {
        const QString first = next();
        const QStringList head = first.split(u' ', Qt::SkipEmptyParts);
        // The first non-blank line must hold exactly two words: the header word and a version
        // number.
        if (head.size() != 2 || head[0] != Header)
            throw std::runtime_error("O conteúdo não é um layout de relatório.");
        bool ok = false;
        const int version = head[1].toInt(&ok);
        if (!ok || version < 1)
            fail(QStringLiteral("versão inválida"));
        // A newer version is refused with its own message rather than failing later on a key this
        // reader does not know.
        if (version > Layout::Version)
            throw std::runtime_error(
                QStringLiteral("O layout de relatório foi gravado por uma versão mais nova do programa (formato %1; "
                               "este programa lê até o formato %2).")
                    .arg(version)
                    .arg(Layout::Version)
                    .toStdString());
        if (next() != QLatin1String("Report"))
            fail(QStringLiteral("esperado 'Report'"));
        Layout l = readLayout(0);
        // Only blank lines may follow the closing End.
        while (m_pos < m_lines.size()) {
            if (!m_lines[m_pos].trimmed().isEmpty())
                fail(QStringLiteral("texto após o fim do layout"));
            ++m_pos;
        }
        return l;
    }

private:
    // m_pos already points past the line being read, so it equals that line's 1-based number in
    // the message.
    [[noreturn]] void fail(const QString& why) const
    {
        throw std::runtime_error(
            QStringLiteral("Layout de relatório inválido (linha %1): %2").arg(m_pos).arg(why).toStdString());
    }

    QString next()
    {
        // Every line is trimmed and blank ones are skipped, so indentation is never checked.
        // Running out of lines means a block lacks its End.
        while (m_pos < m_lines.size()) {
            const QString t = m_lines[m_pos++].trimmed();
            if (!t.isEmpty())
                return t;
        }
        throw std::runtime_error("Layout de relatório inválido: o texto termina antes do fim do layout.");
    }

    static bool property(const QString& line, QString* key, QString* value)
    {
        // The split is at the first " = ", so a quoted value may itself contain " = ", but a key
        // may not.
        const qsizetype eq = line.indexOf(QStringLiteral(" = "));
        if (eq < 0)
            return false;
        *key = line.left(eq);
        *value = line.mid(eq + 3);
        return true;
    }

    QString unquote(const QString& v) const
    {
        // The value must be wrapped in single quotes. Inside, '' gives one quote, \n and \r give
        // LF and CR, and a backslash before any other character gives that character, mirroring
        // quoted.
        if (v.size() < 2 || !v.startsWith(u'\'') || !v.endsWith(u'\''))
            fail(QStringLiteral("texto sem aspas: %1").arg(v));
        QString out;
        for (qsizetype i = 1; i < v.size() - 1; ++i) {
            const QChar c = v[i];
            if (c == u'\'') {
                // A lone quote inside fails: 'a'b' is an error, while 'a''b' reads as a'b.
                if (i + 1 < v.size() - 1 && v[i + 1] == u'\'') {
                    out += u'\'';
                    ++i;
                    continue;
                }
                fail(QStringLiteral("aspas soltas"));
            }
            // A backslash right before the closing quote has nothing to escape and is kept as it
            // is.
            if (c == u'\\' && i + 1 < v.size() - 1) {
                const QChar e = v[++i];
                out += e == u'n' ? QChar(u'\n') : e == u'r' ? QChar(u'\r') : e;
                continue;
            }
            out += c;
        }
        return out;
    }

    double toNumber(const QString& v) const
    {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // Text that is not a number, and infinite or NaN values, are refused.
        if (!ok || !std::isfinite(d))
            fail(QStringLiteral("número inválido: %1").arg(v));
        return d;
    }

    QList<double> numbers(const QString& v, int n) const
    {
        const QStringList parts = v.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() != n)
            fail(QStringLiteral("esperados %1 números: %2").arg(n).arg(v));
        QList<double> out;
        for (const QString& p : parts)
            out << toNumber(p);
        return out;
    }

    bool flag(const QString& v) const
    {
        // Only "False" or "True" are accepted; any other text fails.
        return index({"False", "True"}, v) == 1;
    }

    int index(const QStringList& names, const QString& v) const
    {
        const int i = int(names.indexOf(v));
        if (i < 0)
            fail(QStringLiteral("valor desconhecido: %1").arg(v));
        return i;
    }

    Layout readLayout(int depth)
    {
        Layout l;
        for (;;) {
            const QString line = next();
            if (line == QLatin1String("End"))
                return l;
            if (line.startsWith(QLatin1String("Band "))) {
                // The word after "Band " must be one of BandNames, and its position gives the
                // BandType.
                l.bands << readBand(BandType(index(BandNames, line.mid(5))), depth);
                continue;
            }
            QString key, value;
            if (!property(line, &key, &value))
                fail(QStringLiteral("linha não reconhecida: %1").arg(line));
            // PageSize is taken as written, unquoted and unchecked; pageSizeMm falls back to A4
            // for any name it does not know.
            if (key == QLatin1String("Name"))
                l.name = unquote(value);
            else if (key == QLatin1String("PageSize"))
                l.pageSize = value;
            else if (key == QLatin1String("Orientation"))
                l.landscape = index({"Portrait", "Landscape"}, value) == 1;
            else if (key == QLatin1String("Margins")) {
                const auto m = numbers(value, 4);
                l.marginLeft = m[0];
                l.marginTop = m[1];
                l.marginRight = m[2];
                l.marginBottom = m[3];
            } else if (key == QLatin1String("DataPipeline"))
                l.dataPipeline = unquote(value);
            else
                fail(QStringLiteral("propriedade desconhecida: %1").arg(key));
        }
    }

    Band readBand(BandType type, int depth)
    {
        Band b;
        b.type = type;
        for (;;) {
            const QString line = next();
            if (line == QLatin1String("End"))
                return b;
            QString key, value;
            if (property(line, &key, &value)) {
                if (key == QLatin1String("Height"))
                    b.height = toNumber(value);
                else if (key == QLatin1String("GroupField"))
                    b.groupField = unquote(value);
                else if (key == QLatin1String("RepeatHeader"))
                    b.repeatHeader = flag(value);
                else if (key == QLatin1String("KeepTogether"))
                    b.keepTogether = flag(value);
                else if (key == QLatin1String("NewPageAfter"))
                    b.newPageAfter = flag(value);
                else
                    fail(QStringLiteral("propriedade desconhecida: %1").arg(key));
                continue;
            }
            // A line without " = " starts a component: its first word picks the type and the rest,
            // possibly empty, is the name.
            const qsizetype sp = line.indexOf(u' ');
            const QString kind = sp < 0 ? line : line.left(sp);
            Component c;
            c.type = ComponentType(index(ComponentNames, kind));
            c.name = sp < 0 ? QString() : line.mid(sp + 1);
            readComponent(c, depth);
            b.components << c;
        }
    }

    void readComponent(Component& c, int depth)
    {
        for (;;) {
            const QString line = next();
            if (line == QLatin1String("End"))
                return;
            // A nested Report line opens the sub-report, with depth limited to Layout::MaxDepth as
            // on writing; a second Report replaces the first.
            if (line == QLatin1String("Report")) {
                if (depth >= Layout::MaxDepth)
                    tooDeep("lido");
                c.subReport = std::make_shared<Layout>(readLayout(depth + 1));
                continue;
            }
            QString key, value;
            if (!property(line, &key, &value))
                fail(QStringLiteral("linha não reconhecida: %1").arg(line));
            // A property that does not apply to the type fails, so what is read back writes out
            // the same text.
            if (!applies(key, c.type))
                fail(QStringLiteral("propriedade %1 não se aplica a %2").arg(key, ComponentNames[int(c.type)]));
            if (key == QLatin1String("Bounds")) {
                const auto b = numbers(value, 4);
                c.left = b[0];
                c.top = b[1];
                c.width = b[2];
                c.height = b[3];
            } else if (key == QLatin1String("Text"))
                c.text = unquote(value);
            else if (key == QLatin1String("Pipeline"))
                c.pipeline = unquote(value);
            else if (key == QLatin1String("Field"))
                c.field = unquote(value);
            else if (key == QLatin1String("Format"))
                c.displayFormat = unquote(value);
            else if (key == QLatin1String("Variable"))
                c.variable = SystemVariable(index(VariableNames, value));
            else if (key == QLatin1String("Calc"))
                c.calc = CalcType(index(CalcNames, value));
            else if (key == QLatin1String("Font")) {
                const qsizetype close = value.lastIndexOf(u'\'');
                c.font.family = unquote(value.left(close + 1));
                const QStringList rest = value.mid(close + 1).split(u' ', Qt::SkipEmptyParts);
                if (rest.size() < 2)
                    fail(QStringLiteral("fonte inválida"));
                c.font.size = toNumber(rest[0]);
                c.font.color = readColor(rest[1]);
                if (!c.font.color.isValid())
                    fail(QStringLiteral("cor inválida: %1").arg(rest[1]));
                for (const QString& f : rest.mid(2)) {
                    if (f == u'B')
                        c.font.bold = true;
                    else if (f == u'I')
                        c.font.italic = true;
                    else if (f == u'U')
                        c.font.underline = true;
                    else
                        fail(QStringLiteral("estilo de fonte desconhecido: %1").arg(f));
                }
            } else if (key == QLatin1String("Alignment")) {
                const int a = index({"Left", "Right", "Center"}, value);
                c.alignment = a == 0 ? Qt::AlignLeft : a == 1 ? Qt::AlignRight : Qt::AlignHCenter;
            } else if (key == QLatin1String("WordWrap"))
                c.wordWrap = value == QLatin1String("True");
            else if (key == QLatin1String("AutoSize"))
                c.autoSize = value == QLatin1String("True");
            else if (key == QLatin1String("Pen"))
                c.penWidth = toNumber(value);
            else if (key == QLatin1String("PenColor")) {
                c.penColor = readColor(value);
                if (!c.penColor.isValid())
                    fail(QStringLiteral("cor inválida: %1").arg(value));
            } else if (key == QLatin1String("LineStyle"))
                c.lineStyle = LineStyle(index({"Solid", "Dash", "Dot"}, value));
            else if (key == QLatin1String("KeepAspect"))
                c.keepAspect = value == QLatin1String("True");
            else if (key == QLatin1String("Fill")) {
                // A Fill line alone marks the component filled; without one it stays unfilled.
                c.filled = true;
                c.fillColor = readColor(value);
                if (!c.fillColor.isValid())
                    fail(QStringLiteral("cor inválida: %1").arg(value));
            } else if (key == QLatin1String("Image"))
                c.image = QByteArray::fromBase64(value.toLatin1());
            else
                fail(QStringLiteral("propriedade desconhecida: %1").arg(key));
        }
    }

    QStringList m_lines;
    int m_pos = 0;
};

} // namespace

bool Component::operator==(const Component& o) const
{
    // Sub-reports compare by content, not by pointer, and two absent ones count as equal.
    const bool sameSub = (!subReport && !o.subReport) || (subReport && o.subReport && *subReport == *o.subReport);
    return sameSub && type == o.type && name == o.name && left == o.left && top == o.top && width == o.width
        && height == o.height && text == o.text && pipeline == o.pipeline && field == o.field
        && displayFormat == o.displayFormat && variable == o.variable && calc == o.calc && font == o.font
        && alignment == o.alignment && wordWrap == o.wordWrap && autoSize == o.autoSize && penWidth == o.penWidth && penColor == o.penColor && lineStyle == o.lineStyle
        && keepAspect == o.keepAspect && filled == o.filled
        && (!filled || fillColor == o.fillColor) && image == o.image;
}

QString Layout::toText() const
{
    QStringList out{Header};
    writeLayout(*this, out, QString(), 0);
    // The version is appended only after writing, because usesPageFlow decides it: Layout::Version
    // if page-flow settings are used, else 1.
    out[0] += u' ' + QString::number(usesPageFlow(*this) ? Version : 1);
    QString text = out.join(u'\n') + u'\n';
    // The limit covers the whole text, base64 images included.
    if (text.size() > MaxTextSize)
        tooLarge(text.size(), "gravado");
    return text;
}

Layout Layout::fromText(const QString& text)
{
    // The size is checked before any copy or parse.
    if (text.size() > MaxTextSize)
        tooLarge(text.size(), "lido");
    QString t = text;
    // CRLF becomes LF so that text saved with CRLF line ends reads the same.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return Reader(t).read();
}

const Band* Layout::band(BandType type) const
{
    // Returns the first band of the type in list order, or nullptr when there is none.
    for (const Band& b : bands) {
        if (b.type == type)
            return &b;
    }
    return nullptr;
}

QSizeF Layout::pageSizeMm() const
{
    // Names compare case-insensitively; anything but A3, A5, Letter or Legal, the empty name
    // included, gives A4.
    QPageSize::PageSizeId id = QPageSize::A4;
    const QString s = pageSize.toUpper();
    if (s == QLatin1String("A3"))
        id = QPageSize::A3;
    else if (s == QLatin1String("A5"))
        id = QPageSize::A5;
    else if (s == QLatin1String("LETTER"))
        id = QPageSize::Letter;
    else if (s == QLatin1String("LEGAL"))
        id = QPageSize::Legal;
    QSizeF size = QPageSize(id).size(QPageSize::Millimeter);
    // Landscape swaps width and height, so A4's 210 x 297 mm becomes 297 x 210.
    if (landscape)
        size.transpose();
    return size;
}

} // namespace report
