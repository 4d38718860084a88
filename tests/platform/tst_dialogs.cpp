/*
 * Exercises the program's dialog service in two ways: through real QMessageBox windows and through
 * the ScriptedDialogs double. A real box blocks inside its own modal loop, so answerNextBox queues
 * a zero-delay timer that runs inside that loop. The timer reads what the box shows into the
 * caller's variables and the m_ fields, then clicks a button so the show call can return. The
 * double records every box and hands out queued answers, falling back to the default button.
 * Progress runs and print-queue waits must hold the busy cursor, which initTestCase installs, and
 * must release it when they end.
 */
#include "TestSupport.h"

#include "platform/sql/Error.h"
#include "platform/ui/Desk.h"

#include <QApplication>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>
#include <QtTest>

// The real service shows the program's captions, icons and buttons.
class TstDialogs : public QObject {
    Q_OBJECT

    // Answers the next message box with the given button and records what it showed.
    void answerNextBox(QMessageBox::StandardButton button, QString* caption, QString* text,
                       QMessageBox::Icon* icon)
    {
        // The timer fires only after the next call opens its box, because that call runs the event
        // loop until the box is closed.
        QTimer::singleShot(0, this, [=] {
            // The open box is found as the active modal widget.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            *caption = box->windowTitle();
            *text = box->text();
            *icon = box->icon();
            m_width = box->width();
            m_informative = box->informativeText();
            m_onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // Clicking the button closes the box and ends its loop, so the show or ask call
            // returns with that answer.
            box->button(button)->click();
        });
    }

    // Width, informative text and stay-on-top flag are filled by the timer lambda and read after
    // the box closes.
    int m_width = 0;
    QString m_informative;
    bool m_onTop = false;

private slots:
    // Without this the progress and wait tests would see no override cursor at all.
    void initTestCase() { ui::installBusyCursor(); }

    void realBoxes()
    {
        QString caption, text;
        QMessageBox::Icon icon;
        answerNextBox(QMessageBox::Ok, &caption, &text, &icon);
        // The \r in the text must appear as a line break, as the comparison below shows.
        ui::showError(nullptr, QStringLiteral("Usuário ou Senha inválido ...\rTente logar novamente!"));
        QCOMPARE(caption, QStringLiteral(".:: Advertência ::."));
        QCOMPARE(text, QStringLiteral("Usuário ou Senha inválido ...\nTente logar novamente!"));
        QCOMPARE(icon, QMessageBox::Critical);

        answerNextBox(QMessageBox::Ok, &caption, &text, &icon);
        ui::showNotice(nullptr, QStringLiteral("Pronto"));
        QCOMPARE(caption, QStringLiteral(".:: Aviso ::."));
        QCOMPARE(icon, QMessageBox::Information);

        // A short text still leaves room for the whole title; with no window of the program in
        // front (another program's is), the box comes above; over one of ours it needs not.
        QFont bold = QApplication::font();
        bold.setBold(true);
        answerNextBox(QMessageBox::Ok, &caption, &text, &icon);
        ui::showWarning(nullptr, QStringLiteral("Ok"));
        // The box must be wider than the bold title plus 100 pixels, even for the two-letter text.
        QVERIFY2(m_width > QFontMetrics(bold).horizontalAdvance(QStringLiteral(".:: Advertência ::.")) + 100,
                 qPrintable(QString::number(m_width)));
        QVERIFY(m_onTop);
        QWidget ours;
        ours.show();
        ours.activateWindow();
        // Once one of the program's own windows is active, a box over it must not stay on top.
        QVERIFY(QTest::qWaitForWindowActive(&ours));
        answerNextBox(QMessageBox::Ok, &caption, &text, &icon);
        ui::showWarning(&ours, QStringLiteral("Ok"));
        QVERIFY(!m_onTop);

        // A detailed box shows the reason's first line without a click.
        answerNextBox(QMessageBox::Ok, &caption, &text, &icon);
        // Only the first line of the reason becomes the informative text; the bracketed driver
        // line is not part of it.
        ui::dialogs().detailed(&ours, ui::WarningCaption, QStringLiteral("Sql com erro na estrutura!"),
                               QStringLiteral("A coluna NADA não existe.\n(no such column: NADA)"), ui::Icon::Error);
        QCOMPARE(text, QStringLiteral("Sql com erro na estrutura!"));
        QCOMPARE(m_informative, QStringLiteral("A coluna NADA não existe."));

        answerNextBox(QMessageBox::No, &caption, &text, &icon);
        QCOMPARE(ui::ask(nullptr, QStringLiteral("Excluir?")), ui::No);
        QCOMPARE(icon, QMessageBox::Question);
    }

    void scriptedDoubleRecordsAndAnswers()
    {
        // The double replaces the service for its lifetime and takes the queued answers in order.
        ScriptedDialogs d;
        d.answers << ui::No;
        QCOMPARE(ui::ask(nullptr, QStringLiteral("Continuar?")), ui::No);
        // The queue is empty by now, so ask gets the default button, Yes.
        QCOMPARE(ui::ask(nullptr, QStringLiteral("De novo?")), ui::Yes); // default button
        ui::showWarning(nullptr, QStringLiteral("Atenção"));
        QCOMPARE(d.shown.size(), 3);
        QCOMPARE(d.shown[2].caption, QStringLiteral(".:: Advertência ::."));
        QCOMPARE(d.shown[2].icon, ui::Icon::Warning);
    }

    void aRunWithProgressShowsTheBusyCursor()
    {
        QVERIFY(!QApplication::overrideCursor());
        {
            // The progress object holds the wait cursor while it exists; leaving the block
            // destroys it, and the cursor goes with it.
            const std::unique_ptr<ui::Progress> p = ui::dialogs().progress(nullptr, ui::NoticeCaption, QStringLiteral("Gerando"), 3);
            QVERIFY(QApplication::overrideCursor());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            QVERIFY(p->step(1));
            QVERIFY(p->step(3));
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    // The wait for the print queue shows the busy cursor while it lasts, and none after.
    void aWaitShowsTheBusyCursor()
    {
        QVERIFY(!QApplication::overrideCursor());
        int during = -1;
        // The callback runs while the wait is in progress, so it sees the cursor then; returning
        // true ends the wait with Done.
        const ui::WaitResult r = ui::dialogs().wait(nullptr, ui::NoticeCaption, QStringLiteral("Imprimindo"), 1, 60000, [&] {
            during = QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1;
            return true;
        });
        QCOMPARE(r, ui::WaitResult::Done);
        QCOMPARE(during, int(Qt::WaitCursor));
        QVERIFY(!QApplication::overrideCursor());
    }

    void noErrorBoxIsEmpty()
    {
        ScriptedDialogs d;
        // Both a null text and one of only whitespace must be replaced by the generic advice, in
        // the box, in sql::Error::message and in what().
        for (const QString& text : {QString(), QStringLiteral(" \n")}) {
            d.shown.clear();
            ui::showException(nullptr, text);
            QCOMPARE(d.shown.size(), 1);
            QVERIFY(d.shown[0].text.contains(QStringLiteral("Repita a operação")));
            QVERIFY(sql::Error(text).message().contains(QStringLiteral("Repita a operação")));
            QVERIFY(QString::fromUtf8(sql::Error(text).what()).contains(QStringLiteral("Repita a operação")));
        }
    }
};

QTEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
