#pragma once

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>

class QAbstractItemView;

namespace ui {

// A table-view style sheet that list grids copy when their window is created.
class GridStyleSheet {
public:
    enum class Element { Content, ContentEven, Selection, InactiveSelection, Header, Footer,
                         Indicator, Group, GroupByBox, Preview };
    struct Style {
        QColor background;
        QColor text; // invalid: the default text colour
    };

    QString caption;
    QFont font;
    QMap<Element, Style> styles;

    // "Windows Standard": Verdana 8 pt with the usual colours.
    static GridStyleSheet windowsStandard();

    Style style(Element e) const { return styles.value(e); }
    // Applies the styles to a grid view: rows, alternate rows, selection, header.
    void applyTo(QAbstractItemView* view) const;
};

} // namespace ui
