/*
 * Builds the one stock grid style and copies a style sheet's font and colours onto a view: content
 * and selection colours go through the palette, the header colour through a Qt style sheet.
 */
#include "GridStyleSheet.h"

#include <QAbstractItemView>
#include <QPalette>

namespace ui {

GridStyleSheet GridStyleSheet::windowsStandard()
{
    GridStyleSheet s;
    s.caption = QStringLiteral("Windows Standard");
    s.font = QFont(QStringLiteral("Verdana"), 8);
    const QColor black(0x00, 0x00, 0x00), white(0xFF, 0xFF, 0xFF);
    // A QColor() text leaves that element's text at the default; Footer, Indicator, Group,
    // GroupByBox and Preview are kept in the map, but applyTo does not use them.
    s.styles = {
        {Element::Content, {white, black}},
        {Element::ContentEven, {QColor(0xF1, 0xF0, 0xED), black}},
        {Element::Selection, {QColor(0x0A, 0x24, 0x6A), white}},
        {Element::InactiveSelection, {QColor(0x0A, 0x24, 0x6A), white}},
        {Element::Header, {QColor(0xDE, 0xDE, 0xBC), QColor()}},
        {Element::Footer, {QColor(0xD4, 0xD0, 0xC8), black}},
        {Element::Indicator, {QColor(0xD4, 0xD0, 0xC8), black}},
        {Element::Group, {QColor(0x80, 0x80, 0x80), QColor(0xD4, 0xD0, 0xC8)}},
        {Element::GroupByBox, {QColor(0x3A, 0x6E, 0xA5), white}},
        {Element::Preview, {white, QColor(0x0A, 0x24, 0x6A)}},
    };
    return s;
}

void GridStyleSheet::applyTo(QAbstractItemView* view) const
{
    view->setFont(font);
    view->setAlternatingRowColors(true);
    // Starts from the view's own palette, so roles not set here keep their values; an element
    // missing from the map gives invalid colours, since style returns a default Style.
    QPalette p = view->palette();
    p.setColor(QPalette::Base, style(Element::Content).background);
    p.setColor(QPalette::Text, style(Element::Content).text);
    p.setColor(QPalette::AlternateBase, style(Element::ContentEven).background);
    p.setColor(QPalette::Active, QPalette::Highlight, style(Element::Selection).background);
    p.setColor(QPalette::Active, QPalette::HighlightedText, style(Element::Selection).text);
    p.setColor(QPalette::Inactive, QPalette::Highlight, style(Element::InactiveSelection).background);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, style(Element::InactiveSelection).text);
    view->setPalette(p);
    // Replaces any style sheet the view already had; only the header sections' background is set.
    view->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; }")
                            .arg(style(Element::Header).background.name()));
}

} // namespace ui
