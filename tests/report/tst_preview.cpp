#include "TestControls.h"
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "components/NumEdit.h"
#include "framework/U_Preview7.h"
#include "platform/dataset/DataSet.h"
#include "platform/report/Report.h"
#include "platform/report/Viewer.h"
#include "platform/sql/Query.h"
#include "platform/ui/Desk.h"
#include "production/U_ImprimeDocumento_Report.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QWidget>
#include <QtTest>

namespace {

// Prints to a PDF file instead of a printer.
class PdfPrintDialogs : public ScriptedDialogs {
public:
    QString file;
    int prints = 0;
    bool print(QWidget*, QPrinter* printer) override
    {
        ++prints;
        if (file.isEmpty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        return true;
    }
};

// A report of many simple pages.
report::Layout longLayout()
{
    report::Layout l;
    l.name = QStringLiteral("Longo");
    report::Band detail;
    detail.height = 50;
    report::Component label;
    label.type = report::ComponentType::Label;
    label.text = QStringLiteral("linha");
    detail.components << label;
    report::Band footer;
    footer.type = report::BandType::PageFooter;
    footer.height = 6;
    report::Component page;
    page.type = report::ComponentType::SystemVariable;
    page.variable = report::SystemVariable::PageNumber;
    footer.components << page;
    l.bands << detail << footer;
    l.dataPipeline = QStringLiteral("N");
    return l;
}

// Twenty rows over the long layout: a report of several pages.
struct LongReport {
    data::DataSet rows;
    data::DataSource source;
    report::Pipeline pipe;
    report::Report r;

    LongReport()
    {
        rows.setConnection(&DBXConnection());
        rows.setCommandText(QStringLiteral(
            "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 20) SELECT I FROM N"));
        source.setDataSet(&rows);
        pipe.setUserName(QStringLiteral("N"));
        pipe.setDataSource(&source);
        r.addPipeline(&pipe);
        r.setLayout(longLayout());
        r.generate();
    }
};

} // namespace

class TstPreview : public QObject {
    Q_OBJECT
    DemoSession<PdfPrintDialogs> m_session;
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { m_session.start(); }

    void init() { m_session.dialogs->shown.clear(); }

    void cleanupTestCase() { m_session.stop(); }

    void previewWindowKeysAndZoom()
    {
        LongReport report;
        QVERIFY(report.r.pageCount() >= 4);

        TCF_Preview7 w;
        w.setReport(&report.r);
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Visualização"));
        QCOMPARE(w.AdrockComboBox1->currentText(), QStringLiteral("Largura da Página"));
        QCOMPARE(w.AdrockComboBox1->count(), 9);
        QVERIFY(!w.PagesPrinted);
        // Before any click, the page keys work wherever the focus is.
        QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        QTest::keyClick(first, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(w.ppViewer->currentPage(), report.r.pageCount());
        QTest::keyClick(first, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(w.ppViewer->currentPage(), 1);

        // Zoom: "Tamanho Normal" and "100%" are the same view; the focus goes to the page field.
        w.AdrockComboBox1->setCurrentIndex(2);
        w.AdrockComboBox1Change();
        const int normal = w.ppViewer->zoomPercentage();
        w.AdrockComboBox1->setCurrentIndex(7);
        w.AdrockComboBox1Change();
        QCOMPARE(w.ppViewer->zoomPercentage(), normal);
        QCOMPARE(QApplication::focusWidget(), w.NumEdit1);
        QVERIFY(w.PagesPrinted);
        QCOMPARE(w.L_Status->text(), QStringLiteral("Página 1 de %1").arg(report.r.pageCount()));

        QScrollBar* v = w.ppViewer->verticalScrollBar();
        QVERIFY(v->maximum() > 0);
        // Page Up at the top of the first page shows the bottom of the same page.
        QTest::keyClick(w.NumEdit1, Qt::Key_PageUp);
        QCOMPARE(w.ppViewer->currentPage(), 1);
        QCOMPARE(v->value(), v->maximum());
        // Page Down at the bottom moves to the top of the next page.
        QTest::keyClick(w.NumEdit1, Qt::Key_PageDown);
        QCOMPARE(w.ppViewer->currentPage(), 2);
        QCOMPARE(v->value(), 0);
        QCOMPARE(w.NumEdit1->value(), 2.0L);
        // Ctrl+End: the last page; Ctrl+Shift+End: the bottom of the current one.
        QTest::keyClick(w.NumEdit1, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.ppViewer->currentPage(), 2);
        QCOMPARE(v->value(), v->maximum());
        QTest::keyClick(w.NumEdit1, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(w.ppViewer->currentPage(), report.r.pageCount());
        // Page Down at the bottom of the last page shows its top.
        QTest::keyClick(w.NumEdit1, Qt::Key_End);
        QTest::keyClick(w.NumEdit1, Qt::Key_PageDown);
        QCOMPARE(w.ppViewer->currentPage(), report.r.pageCount());
        QCOMPARE(v->value(), 0);
        QTest::keyClick(w.NumEdit1, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(w.ppViewer->currentPage(), 1);
        // A typed page and Enter.
        w.NumEdit1->setValue(3);
        QTest::keyClick(w.NumEdit1, Qt::Key_Return);
        QCOMPARE(w.ppViewer->currentPage(), 3);
        QCOMPARE(w.L_Status->text(), QStringLiteral("Página 3 de %1").arg(report.r.pageCount()));

        // Esc anywhere closes the window, through the menu's "Sair" and its button.
        auto* sairItem = w.PopupMenu->findChild<QAction*>(QStringLiteral("mnuSair"));
        QVERIFY(sairItem && w.PopupMenu->actions().contains(sairItem));
        QCOMPARE(sairItem->text(), QStringLiteral("Sair"));
        QCOMPARE(sairItem->shortcut(), QKeySequence(Qt::Key_Escape));
        QSignalSpy sairClicked(w.B_Sair, &QToolButton::clicked);
        w.AdrockComboBox1->setFocus();
        QTest::keyClick(w.AdrockComboBox1, Qt::Key_Escape);
        QCOMPARE(sairClicked.size(), 1);
        QVERIFY(!w.isVisible());
    }

    void pageFieldExitAndShortcuts()
    {
        LongReport report;
        QVERIFY(report.r.pageCount() >= 4);

        TCF_Preview7 w;
        w.setReport(&report.r);
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(!w.B_Imprime->icon().isNull());
        QCOMPARE(w.B_Imprime->icon().pixmap(32).toImage(), ui::printerIcon().pixmap(32).toImage());

        w.NumEdit1->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), w.NumEdit1);
        QTest::keyClicks(w.NumEdit1, QStringLiteral("3"));
        QCOMPARE(w.NumEdit1->text(), QStringLiteral("3"));
        // Another program taking the focus, or a popup: no exit, the page stays.
        for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
            QFocusEvent out(QEvent::FocusOut, reason);
            QApplication::sendEvent(w.NumEdit1, &out);
            QCOMPARE(w.ppViewer->currentPage(), 1);
        }
        // Ctrl+Z from the page field: the zoom list (the field's undo does not take the key);
        // leaving the field for it shows the typed page.
        QTest::keyClick(w.NumEdit1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), w.AdrockComboBox1);
        QCOMPARE(w.NumEdit1->text(), QStringLiteral("3"));
        QCOMPARE(w.ppViewer->currentPage(), 3);

        // The page field's own range check comes first: a refused value shows no page.
        int refused = 0;
        w.NumEdit1->setMinValue(1);
        w.NumEdit1->setMaxValue(2);
        w.NumEdit1->OnOutOfRange = [&](TNumEdit&) { ++refused; };
        w.NumEdit1->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(w.NumEdit1, QStringLiteral("4"));
        w.AdrockComboBox1->setFocus(Qt::TabFocusReason);
        QCOMPARE(refused, 1);
        QCOMPARE(QApplication::focusWidget(), w.NumEdit1);
        QCOMPARE(w.ppViewer->currentPage(), 3);
        QTest::keyClick(w.NumEdit1, Qt::Key_Backspace);
        QTest::keyClicks(w.NumEdit1, QStringLiteral("2"));
        w.AdrockComboBox1->setFocus(Qt::TabFocusReason);
        QCOMPARE(w.ppViewer->currentPage(), 2);
    }

    void reportOutputOnTheDemoModel()
    {
        QWidget window;
        TestControls controls;
        controls.date(QStringLiteral("DATA_INICIAL"), QDate(2026, 1, 1), 1);
        TQueryExecution queries(&window, &controls);
        data::DataSet modelRow(&window);
        modelRow.setConnection(&DBXConnection());
        modelRow.setCommandText(QStringLiteral("SELECT * FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = :ID"));
        modelRow.params().byName("ID").setValue(4.0);
        modelRow.open();

        TReportOutput output(&window, queries, &modelRow);
        int pages = 0;
        QStringList seen;
        output.showPreview = [&](report::Report& r) {
            pages = r.pageCount();
            for (const report::DrawItem& it : r.pages()[0].items)
                seen << r.itemText(it, 0);
        };
        output.PreviewReport(4);
        QVERIFY(pages >= 1);
        QVERIFY(seen.contains(QStringLiteral("Pedidos por Cliente")));
        QVERIFY(seen.contains(QStringLiteral("Ana Luíza Fernandes")));
        QCOMPARE(output.report()->deviceType, QStringLiteral("Screen"));
        QVERIFY(queries.findPipeline(QStringLiteral("PEDIDOS_CLIENTE")));
        queries.DestroyReportDataSource(4);

        // To a file: a PDF written page by page, none kept.
        const QString file = m_dir.filePath(QStringLiteral("pedidos.pdf"));
        QFile::remove(file);
        output.ExportReport(4, file, QStringLiteral("pdf"));
        QVERIFY(output.report()->pages().isEmpty());
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {"-enc", "UTF-8", file, "-"});
        QVERIFY(text.waitForFinished(60000));
        const QStringList pdfPages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
        QCOMPARE(pdfPages.size(), pages + 1);
        QVERIFY(pdfPages[0].contains(QStringLiteral("Ana Luíza Fernandes")));
        QVERIFY(pdfPages[pages - 1].contains(QStringLiteral("Página %1 de %1").arg(pages)));
        queries.DestroyReportDataSource(4);

        // Printing: the print dialog of the report, then the pages on the chosen printer.
        m_session.dialogs->file = m_dir.filePath(QStringLiteral("impresso.pdf"));
        output.PrintReport(4);
        QCOMPARE(output.report()->deviceType, QStringLiteral("Printer"));
        QCOMPARE(m_session.dialogs->prints, 1);
        QFile pdf(m_session.dialogs->file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF"));

        // A model row whose layout is missing: the error reaches the caller and the objects stay
        // until the next run of the same model discards them.
        modelRow.edit();
        modelRow.setValue("MODELO", QByteArray());
        modelRow.post();
        QCOMPARE(errorOf([&] { output.PreviewReport(4); }),
                 QStringLiteral("O relatório \"Pedidos por Cliente\" não tem layout gravado."));
        QVERIFY(queries.findDataSet(QStringLiteral("PEDIDOS_CLIENTE")));
        modelRow.cancelUpdates();
        // A description changed since the layout was saved still loads: name and record are the row's.
        modelRow.edit();
        modelRow.setValue("DESCRICAO", "Outro nome");
        modelRow.post();
        seen.clear();
        output.PreviewReport(4);
        QVERIFY(seen.contains(QStringLiteral("Pedidos por Cliente")));
        queries.DestroyReportDataSource(4);
    }
};

QTEST_MAIN(TstPreview)
#include "tst_preview.moc"
