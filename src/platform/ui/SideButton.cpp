/*
 * Makes an auto-raised tool button whose standard icon comes from the parent's style, drawn at 16
 * by 16 in a fixed 26 by 26 square; the parent must not be null.
 */
#include "SideButton.h"

#include <QToolButton>

namespace ui {

QToolButton* sideButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(26, 26);
    b->setAutoRaise(true);
    return b;
}

} // namespace ui
