#pragma once

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>

#include <memory>

namespace report {

enum class BandType { Title, PageHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };
enum class ComponentType { Label, DBText, SystemVariable, Line, Rectangle, Image, Memo, DBCalc, SubReport };
enum class SystemVariable { PageNumber, PageCount, PageNofM, Date, Time, DateTime };
enum class CalcType { Sum, Count, Average };
enum class LineStyle { Solid, Dash, Dot };

struct Font {
    QString family = QStringLiteral("Arial");
    double size = 10; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const Font&) const = default;
};

struct Layout;

// One object on a band; positions and sizes in millimetres from the band's top left.
struct Component {
    ComponentType type = ComponentType::Label;
    QString name;
    double left = 0, top = 0, width = 30, height = 5;
    QString text;          // label caption, memo text
    QString pipeline;      // data field and calculated total: the pipeline's user name
    QString field;
    QString displayFormat; // numbers: "#,##0.00"; dates: "dd/MM/yyyy"
    SystemVariable variable = SystemVariable::PageNumber;
    CalcType calc = CalcType::Sum;
    Font font;
    int alignment = 1;     // Qt::AlignLeft, AlignRight, AlignHCenter
    bool wordWrap = false; // memo and data field: wrap and stretch the band
    bool autoSize = false; // label, data field and total: drawn as wide as its text
    double penWidth = 0.3; // line and rectangle, in millimetres
    QColor penColor = Qt::black;              // line and rectangle's border
    LineStyle lineStyle = LineStyle::Solid;   // line
    bool keepAspect = false;                  // image: drawn in its proportions, centred in its box
    bool filled = false;
    QColor fillColor = Qt::white;
    QByteArray image;      // PNG bytes
    std::shared_ptr<Layout> subReport; // sub-report: the layout run for each row of its master

    bool operator==(const Component& o) const;
};

// The kinds whose width can follow their text (Component::autoSize).
inline bool canAutoSize(ComponentType t)
{
    return t == ComponentType::Label || t == ComponentType::DBText || t == ComponentType::DBCalc;
}

struct Band {
    BandType type = BandType::Detail;
    double height = 6;
    QString groupField; // group header and footer: the field whose change starts a new group
    QList<Component> components;
    // Group header: printed again at the top of each page the group continues on.
    bool repeatHeader = false;
    // Group header: its whole group, another band: the band with its sub-reports, starts on a
    // new page when it does not fit on the rest of this one but fits on a page.
    bool keepTogether = false;
    // What follows the band starts on a new page.
    bool newPageAfter = false;
    bool operator==(const Band&) const = default;
};

// A report layout: page setup, the main data pipeline and the bands.
struct Layout {
    // The text form's version: 2 only when a band uses a page-flow switch (repeat header, keep
    // together, new page after) or an object uses a setting added with it (fit to text, line
    // colour and style, image proportions), so that a layout without them stays readable by version 1 readers.
    static constexpr int Version = 2;
    // Sub-reports nested deeper than this are refused on reading and writing: real layouts use
    // two or three levels, and the engine and the text form walk the tree recursively.
    static constexpr int MaxDepth = 32;
    // Longest text form read or written, in characters: room for several embedded images
    // (Base64 adds a third) while a damaged or hostile value cannot exhaust memory or time.
    static constexpr qsizetype MaxTextSize = 16 * 1024 * 1024;

    QString name;
    QString pageSize = QStringLiteral("A4"); // A4, A3, A5, Letter, Legal
    bool landscape = false;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    QString dataPipeline;
    QList<Band> bands;

    bool operator==(const Layout&) const = default;

    // The readable text form stored in the database; toText(fromText(t)) == t for any text
    // toText wrote. Raises std::runtime_error for a layout nested deeper than MaxDepth or whose
    // text would be longer than MaxTextSize.
    QString toText() const;
    // Raises std::runtime_error with a clear message for a text that is not a layout, is damaged,
    // was written by a newer version or goes beyond MaxDepth or MaxTextSize.
    static Layout fromText(const QString& text);

    const Band* band(BandType type) const;
    // The page in millimetres: its size (A4 for an unknown name), turned when landscape.
    QSizeF pageSizeMm() const;
};

} // namespace report
