#include "Desk.h"

#include "platform/Busy.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QTranslator>

namespace ui {

QLocale deskLocale()
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

namespace {

// The thread is blocked while the user waits, so the cursor is set when the wait starts; a short
// statement ends before the window system is next told, and shows nothing.
void showBusy(bool busy)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace

void installBusyCursor()
{
    platform::setBusyHandler(&showBusy);
}

bool setUpDesk()
{
    installBusyCursor();
    // Plain conversions (grids, values as text) carry no thousands separator, as a code must
    // read back; a display format asks for one ("#,##0.00").
    QLocale locale = deskLocale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    QLocale::setDefault(locale);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString name = QStringLiteral("zekta-qtbase-translator");
    if (app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(name);
    if (!translator->load(deskLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

namespace {

QPixmap printerPixmap(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    const QColor ink(0x33, 0x33, 0x44);
    p.setPen(QPen(ink, 1.5));
    // The sheet going in, the body, the tray with the printed sheet.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 3, 14, 10));
    p.setBrush(QColor(0x9A, 0xA4, 0xB8));
    p.drawRoundedRect(QRectF(3, 11, 26, 12), 2.5, 2.5);
    p.setBrush(QColor(0x3C, 0xC8, 0x50));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(24, 14, 2.5, 2.5));
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 18, 16, 11));
    p.drawLine(QPointF(11, 22), QPointF(21, 22));
    p.drawLine(QPointF(11, 25.5), QPointF(19, 25.5));
    return pm;
}

} // namespace

QIcon printerIcon()
{
    QIcon icon;
    for (int s : {16, 24, 32, 48})
        icon.addPixmap(printerPixmap(s));
    return icon;
}

} // namespace ui
