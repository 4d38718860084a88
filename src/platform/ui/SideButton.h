#pragma once

#include <QStyle>

class QToolButton;
class QWidget;

namespace ui {

// The small flat picture button beside a sub-list (add, delete, try), 26 by 26, with its hint.
QToolButton* sideButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon);

} // namespace ui
