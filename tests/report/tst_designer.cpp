/*
 * GUI tests for the report Designer window, driven by simulated mouse clicks, key presses and
 * actions looked up by object name. init builds a fresh Fixture report and shows a Designer on it
 * before every test, and cleanup destroys the designer before the report it points to and installs
 * the shared ScriptedDialogs again. Positions are worked out in millimetres and turned into canvas
 * pixels through toPixels, objectRect and bandRect. Results are read back from the document's
 * layout or from property-panel widgets found by object name. Tests that inspect printed output
 * replace the designer's showPreview hook, and modal windows are answered through whenModal
 * handlers.
 */
#include "TestSupport.h"

#include "platform/dataset/DataSet.h"
#include "platform/report/Report.h"
#include "platform/report/Viewer.h"
#include "platform/report/designer/DataView.h"
#include "platform/report/designer/DesignCanvas.h"
#include "platform/report/designer/DesignDocument.h"
#include "platform/report/designer/Designer.h"
#include "platform/report/designer/PropertyPanel.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace report;
using namespace report::designer;

namespace {

// Scripted boxes whose save dialog answers a path.
class SavingDialogs : public ScriptedDialogs {
public:
    // The test sets the path to answer and reads back the filter the dialog was offered.
    QString savePath;
    QString saveFilter;
    // Records the filter it was asked with and answers savePath without showing a window.
    QString saveFileName(QWidget*, const QString&, const QString&, const QString& filter) override
    {
        saveFilter = filter;
        return savePath;
    }
};

// A report over the pipeline PEDIDOS, whose data set has the columns CLIENTE and VALOR, with a
// detail band holding one label.
struct Fixture {
    // Members are destroyed in reverse order of declaration, so report goes first, then the
    // pipelines it was given, then the data sources and data sets they point to.
    data::DataSet rows;
    data::DataSource source;
    Pipeline pipe;
    // broken gets only an object name and no fields; the data view test expects its pipeline to
    // show one child line containing 'não tem conexão'.
    data::DataSet broken;
    data::DataSource brokenSource;
    Pipeline brokenPipe;
    Report report;

    Fixture()
    {
        // Only field definitions are added; listing CLIENTE and VALOR in the data view needs no
        // rows.
        for (const char* name : {"CLIENTE", "VALOR"}) {
            data::Field f;
            f.name = QString::fromLatin1(name);
            rows.fields() << f;
        }
        source.setDataSet(&rows);
        pipe.setUserName(QStringLiteral("PEDIDOS"));
        pipe.setDataSource(&source);
        report.addPipeline(&pipe);
        // A data set that cannot open: its pipeline shows why.
        broken.setObjectName(QStringLiteral("ITENS"));
        brokenSource.setDataSet(&broken);
        brokenPipe.setUserName(QStringLiteral("ITENS"));
        brokenPipe.setDataSource(&brokenSource);
        report.addPipeline(&brokenPipe);

        Layout l;
        l.dataPipeline = QStringLiteral("PEDIDOS");
        Band detail;
        detail.type = BandType::Detail;
        detail.height = 20;
        // The label keeps the default size, 30 x 5 mm by the panel expectations, at (10, 5) in the
        // detail band, the layout's only band; tests reach it through label().
        Component label;
        label.name = QStringLiteral("Rotulo1");
        label.text = QStringLiteral("Cliente");
        label.left = 10;
        label.top = 5;
        detail.components << label;
        l.bands << detail;
        report.setLayout(l);
    }
};

// Rounds a canvas position in pixels to the nearest whole pixel for QTest's mouse calls.
QPoint px(const QPointF& p)
{
    return p.toPoint();
}

} // namespace

class TstDesigner : public QObject {
    Q_OBJECT
    ScriptedDialogs* m_dialogs = nullptr;
    // m_data must outlive m_designer, which holds a pointer to m_data->report; cleanup resets them
    // in that order.
    std::unique_ptr<Fixture> m_data;
    std::unique_ptr<Designer> m_designer;

    DesignCanvas* canvas() const { return m_designer->canvas(); }
    const Layout& layout() const { return m_designer->document().layout(); }
    // The fixture's label stays at band 0, index 0 in every test that adds no band before it.
    const Component& label() const { return layout().bands[0].components[0]; }
    // The centre of the label on the canvas.
    QPoint labelCentre() const { return px(canvas()->objectRect({0, 0}).center()); }
    // Canvas scale at the current zoom, used to turn millimetre distances into pixel offsets.
    double ppm() const { return canvas()->pixelsPerMm(); }

private slots:
    // Waits until the window is exposed so the canvas has its real size before any test computes
    // pixel positions.
    void init()
    {
        m_data = std::make_unique<Fixture>();
        m_designer = std::make_unique<Designer>();
        m_designer->setReport(&m_data->report);
        m_designer->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_designer.get()));
    }

    void cleanup()
    {
        m_designer.reset();
        m_data.reset();
        // Every test ends with m_dialogs installed again, whatever dialogs object the test itself
        // used.
        ui::setDialogs(m_dialogs);
    }

    // Checks the state right after setReport: the title, the maximised window, an unmodified copy
    // of the report's layout, and a data view with one top-level entry per pipeline.
    void opensMaximizedWithTheReportsPipelines()
    {
        // [*] is where Qt puts the window-modified mark in a window title.
        QCOMPARE(m_designer->windowTitle(), QStringLiteral("Gerador de Relatórios[*]"));
        QVERIFY(m_designer->windowState() & Qt::WindowMaximized);
        QCOMPARE(layout(), m_data->report.layout());
        QVERIFY(!m_designer->modified());
        QTreeWidget* view = m_designer->dataView();
        QCOMPARE(view->topLevelItemCount(), 2);
        QTreeWidgetItem* pedidos = view->topLevelItem(0);
        QCOMPARE(pedidos->text(0), QStringLiteral("PEDIDOS"));
        QCOMPARE(pedidos->childCount(), 2);
        QCOMPARE(pedidos->child(1)->text(0), QStringLiteral("VALOR"));
        QTreeWidgetItem* itens = view->topLevelItem(1);
        // ITENS has no fields, only the single line explaining why its data set cannot be read.
        QCOMPARE(itens->childCount(), 1);
        QVERIFY2(itens->child(0)->text(0).contains(QStringLiteral("não tem conexão")),
                 qPrintable(itens->child(0)->text(0)));
        // The document is given the same pipeline and field names the view shows.
        QCOMPARE(m_designer->document().dataView().first().fields,
                 QStringList({QStringLiteral("CLIENTE"), QStringLiteral("VALOR")}));
    }

    // Each row names a tool action, the component type it places and the name the first one gets;
    // the label is Rotulo2 because the fixture's label holds Rotulo1.
    void placesEachKindFromTheToolBar_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("label") << "placeLabel" << int(ComponentType::Label) << "Rotulo2";
        QTest::newRow("line") << "placeLine" << int(ComponentType::Line) << "Linha1";
        QTest::newRow("total") << "placeDBCalc" << int(ComponentType::DBCalc) << "Total1";
        QTest::newRow("sub-report") << "placeSubReport" << int(ComponentType::SubReport) << "SubRelatorio1";
    }

    // A tool is armed by its action, places one object on the next click, then is released so the
    // click after that selects.
    void placesEachKindFromTheToolBar()
    {
        QFETCH(QString, tool);
        QFETCH(int, type);
        QFETCH(QString, name);
        QAction* action = m_designer->action(tool);
        QVERIFY(action);
        action->trigger();
        QVERIFY(action->isChecked());
        // The click at (50, 12) mm in band 0 must place the object exactly there.
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->toPixels(0, QPointF(50, 12))));
        const auto& objects = layout().bands[0].components;
        QCOMPARE(objects.size(), 2);
        const Component& placed = objects[1];
        QCOMPARE(int(placed.type), type);
        QCOMPARE(placed.left, 50.0);
        QCOMPARE(placed.top, 12.0);
        QCOMPARE(placed.name, name);
        // A total is bound to the report's data pipeline, PEDIDOS.
        if (placed.type == ComponentType::DBCalc)
            QCOMPARE(placed.pipeline, QStringLiteral("PEDIDOS"));
        // A new label is as wide as its text.
        QCOMPARE(placed.autoSize, placed.type == ComponentType::Label);
        if (placed.type == ComponentType::Label)
            QCOMPARE(placed.width, textWidth(placed.font, placed.text));
        // The tool is done: the next click selects.
        QVERIFY(!action->isChecked());
        // With the tool released, a click on the fixture's label selects it instead of placing
        // another object.
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        QCOMPARE(layout().bands[0].components.size(), 2);
        QCOMPARE(m_designer->document().selection(), QList<ObjectRef>({{0, 0}}));
        QVERIFY(m_designer->modified());
    }

    // Dragging from the label's centre by 10 x 4 mm, converted to pixels, takes it from (10, 5) to
    // (20, 9); the grid absorbs the sub-millimetre error of rounding to whole pixels.
    void movesWithTheMouseAndTheArrowKeys()
    {
        const QPoint from = labelCentre();
        const QPoint to = from + px(QPointF(10, 4) * ppm());
        QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas(), from + QPoint(5, 2));
        QTest::mouseMove(canvas(), to);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
        QCOMPARE(label().left, 20.0);
        QCOMPARE(label().top, 9.0);

        // Each arrow press moves the selection 1 mm: right then up gives (21, 8).
        QTest::keyClick(canvas(), Qt::Key_Right);
        QTest::keyClick(canvas(), Qt::Key_Up);
        QCOMPARE(label().left, 21.0);
        QCOMPARE(label().top, 8.0);
        // With Shift the arrows resize instead: width 30 to 31, height 5 to 6, while the left edge
        // stays at 21.
        QTest::keyClick(canvas(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(canvas(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(label().width, 31.0);
        QCOMPARE(label().height, 6.0);
        QCOMPARE(label().left, 21.0);
    }

    // The label is selected first so its handles show; pressing on the bottom-right corner and
    // dragging 12 x 3 mm grows it from 30 x 5 to 42 x 8 without moving its top-left corner.
    void resizesByAHandle()
    {
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        const QPoint corner = px(canvas()->objectRect({0, 0}).bottomRight());
        const QPoint to = corner + px(QPointF(12, 3) * ppm());
        QTest::mousePress(canvas(), Qt::LeftButton, {}, corner);
        QTest::mouseMove(canvas(), to);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
        QCOMPARE(label().left, 10.0);
        QCOMPARE(label().top, 5.0);
        QCOMPARE(label().width, 42.0);
        QCOMPARE(label().height, 8.0);
        // The status line reports the result in millimetres with the locale's decimal comma.
        auto* status = m_designer->findChild<QLabel*>(QStringLiteral("statusLine"));
        QVERIFY(status);
        QVERIFY2(status->text().contains(QStringLiteral("Rotulo1: esquerda 10,0, topo 5,0, largura 42,0, altura 8,0 mm")),
                 qPrintable(status->text()));
    }

    // A second label is placed at (60, 5) and the selection cleared; the drag from (1, 1) to (70,
    // 15) mm starts off both labels, so it selects by rectangle rather than moving an object.
    void rubberBandSelects()
    {
        m_designer->action(QStringLiteral("placeLabel"))->trigger();
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->toPixels(0, QPointF(60, 5))));
        m_designer->document().clearSelection();
        const QPoint from = px(canvas()->toPixels(0, QPointF(1, 1)));
        const QPoint to = px(canvas()->toPixels(0, QPointF(70, 15)));
        QTest::mousePress(canvas(), Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas(), to);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
        QCOMPARE(m_designer->document().selection().size(), 2);
        // Both labels already have top 5, so aligning their tops must leave the second at 5
        // whichever one is the reference.
        m_designer->action(QStringLiteral("alignTop"))->trigger();
        QCOMPARE(layout().bands[0].components[1].top, 5.0);
    }

    void aFieldDroppedOnABandMakesADataField()
    {
        // What the data view gives a drag of the field VALOR.
        QAbstractItemModel* model = m_designer->dataView()->model();
        // Row 1 under PEDIDOS is VALOR, the second of its fields.
        const QModelIndex pedidos = model->index(0, 0);
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(1, 0, pedidos)}));
        QVERIFY(data);
        // What the canvas does with a drop.
        QVERIFY(canvas()->dropData(canvas()->toPixels(0, QPointF(80, 10)), data.get()));
        // The drop at (80, 10) mm on band 0 adds a DBText bound to PEDIDOS and VALOR that shows
        // the field name in brackets.
        const auto& objects = layout().bands[0].components;
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects[1].type, ComponentType::DBText);
        QCOMPARE(objects[1].pipeline, QStringLiteral("PEDIDOS"));
        QCOMPARE(objects[1].field, QStringLiteral("VALOR"));
        QCOMPARE(objectText(objects[1]), QStringLiteral("[VALOR]"));
        QCOMPARE(objects[1].name, QStringLiteral("Campo1"));
        // Off the bands nothing is made.
        QVERIFY(!canvas()->dropData(QPointF(2, 2), data.get()));
        // A point two pixels from the canvas corner lies outside every band, so dropData returns
        // false and the band is unchanged.
        QCOMPARE(layout().bands[0].components.size(), 2);
    }

    // Return commits the edit as an undo step; Ctrl+Z on the canvas undoes it, the panel shows the
    // old text and the document is unmodified again; Ctrl+Y brings the edit back into the panel.
    void aPropertyEditChangesTheObjectAndUndoRestoresIt()
    {
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        auto* text = m_designer->propertyPanel()->findChild<QLineEdit*>(QStringLiteral("propText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Cliente"));
        text->setFocus();
        text->selectAll();
        QTest::keyClicks(text, QStringLiteral("Nome do cliente"));
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(label().text, QStringLiteral("Nome do cliente"));
        QVERIFY(m_designer->action(QStringLiteral("undo"))->isEnabled());
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(label().text, QStringLiteral("Cliente"));
        QCOMPARE(text->text(), QStringLiteral("Cliente"));
        QVERIFY(!m_designer->modified());
        QTest::keyClick(canvas(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(text->text(), QStringLiteral("Nome do cliente"));
    }

    // The selected object's position and size in the panel: each typed value moves or sizes the
    // object on the canvas as one undo step.
    void editsPositionAndSizeInThePanel_data()
    {
        // Each row gives the spin box's object name, the text it shows for the fixture's label,
        // the value typed with a decimal comma, the undo text of the step and the label's
        // rectangle afterwards.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QRectF>("after"); // millimetres in the band
        QTest::newRow("x") << "propLeft" << "10,0 mm" << "22,5" << "Posição X" << QRectF(22.5, 5, 30, 5);
        QTest::newRow("y") << "propTop" << "5,0 mm" << "7,5" << "Posição Y" << QRectF(10, 7.5, 30, 5);
        QTest::newRow("width") << "propWidth" << "30,0 mm" << "42,5" << "Largura" << QRectF(10, 5, 42.5, 5);
        QTest::newRow("height") << "propHeight" << "5,0 mm" << "8" << "Altura" << QRectF(10, 5, 30, 8);
    }

    // The canvas check allows 1.5 pixels for rounding: the size must equal the new millimetres
    // times pixelsPerMm, and each edge must move by the change in millimetres times the same
    // scale, e.g. left 10 to 22.5 shifts the rectangle by 12.5 * ppm pixels.
    void editsPositionAndSizeInThePanel()
    {
        QFETCH(QString, box);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, step);
        QFETCH(QRectF, after);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        auto* spin = m_designer->propertyPanel()->findChild<QDoubleSpinBox*>(box);
        QVERIFY(spin && spin->isVisibleTo(m_designer.get()));
        QCOMPARE(spin->text(), shown);
        const QRectF before = canvas()->objectRect({0, 0});
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, typed);
        QTest::keyClick(spin, Qt::Key_Return);
        QCOMPARE(QRectF(label().left, label().top, label().width, label().height), after);
        const QRectF now = canvas()->objectRect({0, 0});
        QVERIFY(qAbs(now.width() - after.width() * ppm()) < 1.5);
        QVERIFY(qAbs(now.height() - after.height() * ppm()) < 1.5);
        QVERIFY(qAbs((now.left() - before.left()) - (after.left() - 10) * ppm()) < 1.5);
        QVERIFY(qAbs((now.top() - before.top()) - (after.top() - 5) * ppm()) < 1.5);
        QCOMPARE(m_designer->document().undoText(), step);
        // Undo restores both the label and the spin box's text, and the document is unmodified
        // again.
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(QRectF(label().left, label().top, label().width, label().height), QRectF(10, 5, 30, 5));
        QCOMPARE(spin->text(), shown);
        QVERIFY(!m_designer->modified());
    }

    // "Ajustar ao texto": the label takes the width its text needs on the canvas and on the
    // printed page, also after a font change; one that sticks out of its band is outlined in red.
    void aLabelFitsItsText()
    {
        // A copy of the layout with no data pipeline lets the preview run without any data set.
        Report plain;
        Layout l = m_data->report.layout();
        l.dataPipeline.clear();
        plain.setLayout(l);
        m_designer->setReport(&plain);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        PropertyPanel* panel = m_designer->propertyPanel();
        auto* text = panel->findChild<QLineEdit*>(QStringLiteral("propText"));
        auto* size = panel->findChild<QDoubleSpinBox*>(QStringLiteral("propFontSize"));
        auto* top = panel->findChild<QDoubleSpinBox*>(QStringLiteral("propTop"));
        auto* fit = panel->findChild<QCheckBox*>(QStringLiteral("propAutoSize"));
        QVERIFY(text && size && top && fit);
        QVERIFY(fit->isVisibleTo(m_designer.get()) && !fit->isChecked());
        QCOMPARE(fit->text(), QStringLiteral("Ajustar ao texto"));
        // Focuses the box, selects its contents with Ctrl+A, types the value and commits it with
        // Return.
        auto type = [](QWidget* box, const QString& value) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, value);
            QTest::keyClick(box, Qt::Key_Return);
        };
        type(text, QStringLiteral("Pedidos por cliente"));
        type(size, QStringLiteral("16"));
        QCOMPARE(label().font.size, 16.0);
        QList<DrawItem> printed;
        // The preview hook collects the first page's draw items instead of opening a window.
        m_designer->showPreview = [&](Report& r) { printed = r.pages().value(0).items; };
        m_designer->action(QStringLiteral("preview"))->trigger();
        QCOMPARE(printed.size(), 1);
        // Without fitting, the printed box keeps the 30 mm width and the text is cut to it.
        QCOMPARE(printed[0].rect.width(), 30.0); // cut
        const double needed = textWidth(label().font, label().text);
        QVERIFY(needed > 30);

        // Clicks six pixels from the box's left edge, on the indicator rather than on its text.
        QTest::mouseClick(fit, Qt::LeftButton, {}, QPoint(6, fit->height() / 2)); // on the indicator
        QVERIFY(label().autoSize);
        QCOMPARE(m_designer->document().undoText(), QStringLiteral("Ajustar ao texto"));
        // Turning the option on is one undo step and sets the width to exactly textWidth for the
        // current font, both on the canvas (within 1.5 px) and in the printed item.
        QCOMPARE(label().width, needed);
        QVERIFY(qAbs(canvas()->objectRect({0, 0}).width() - needed * ppm()) < 1.5);
        m_designer->action(QStringLiteral("preview"))->trigger();
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].text, QStringLiteral("Pedidos por cliente"));
        QCOMPARE(printed[0].rect.width(), needed);
        // A bigger font: wider again.
        type(size, QStringLiteral("20"));
        QVERIFY(label().width > needed);
        QCOMPARE(label().width, textWidth(label().font, label().text));

        // Saved with the layout, which old readers are told they cannot read.
        QVERIFY(l.toText().startsWith(QStringLiteral("ZEKTA-REPORT 1\n")));
        // l, the layout from before fitting, still writes the version-1 header; saving after
        // AutoSize was set must write version 2 and the AutoSize key, and reading that text back
        // keeps the flag.
        m_designer->action(QStringLiteral("save"))->trigger();
        const QString saved = plain.layout().toText();
        QVERIFY(saved.startsWith(QStringLiteral("ZEKTA-REPORT 2\n")));
        QVERIFY(saved.contains(QStringLiteral("AutoSize = True")));
        QVERIFY(Layout::fromText(saved).bands[0].components[0].autoSize);

        // Red on the label's left edge only while it sticks out below its band.
        auto outlinedRed = [&] {
            // Clicking off the page first clears the selection so no handle covers the edge; the
            // check then samples three pixels across the label's left edge, 3 px below its top,
            // for a strong red.
            QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(2, 2)); // nothing selected
            const QImage shot = canvas()->grab().toImage();
            const QRectF r = canvas()->objectRect({0, 0});
            const int y = qRound(r.top() + 3);
            for (int x = qRound(r.left()) - 1; x <= qRound(r.left()) + 1; ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
            return false;
        };
        QVERIFY(!outlinedRed());
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        // At top 18 in the 20 mm band the label's bottom passes the band's bottom, which brings
        // the red outline.
        type(top, QStringLiteral("18"));
        QCOMPARE(label().top, 18.0);
        QVERIFY(outlinedRed());
    }

    // The preview draws a text as the PDF does (at its 300 dpi): a word wider than its box shows
    // whole, and as wide on the screen as on paper.
    void thePreviewShowsTextAsThePdfPrintsIt_data()
    {
        QTest::addColumn<double>("height");
        QTest::newRow("box lower than the font") << 3.5;
        QTest::newRow("box as high as the font") << 5.0;
    }

    // The label gets a 12 mm box too narrow for the bold word, with the height taken from the data
    // row.
    void thePreviewShowsTextAsThePdfPrintsIt()
    {
        QFETCH(double, height);
        Report plain;
        Layout l = m_data->report.layout();
        l.dataPipeline.clear();
        Component& c = l.bands[0].components[0];
        c.text = QStringLiteral("CANCELADO");
        c.font.size = 10;
        c.font.bold = true;
        c.width = 12;
        c.height = height;
        plain.setLayout(l);
        m_designer->setReport(&plain);
        // The inked columns of the text's row, in millimetres from the page's left.
        auto inked = [](Report& r, double dpi) {
            // Renders page 0 at the given resolution and scans the rows from 2 mm above to 2 mm
            // below the first item's box for pixels darker than mid-grey, returning the box and
            // the leftmost and rightmost inked positions in millimetres. At 300 dpi a millimetre
            // is 300 / 25.4, about 11.8 px, so a box top at 5 mm starts the scan at row floor(3 *
            // 11.8) = 35.
            const QImage img = r.renderPage(0, dpi);
            const double dpm = dpi / 25.4;
            const QRectF box = r.pages().value(0).items.value(0).rect;
            double left = 1e9, right = -1;
            for (int y = qMax(0, qFloor((box.top() - 2) * dpm)); y < qMin(img.height(), qCeil((box.bottom() + 2) * dpm)); ++y) {
                for (int x = 0; x < img.width(); ++x) {
                    if (qGray(img.pixel(x, y)) < 128) {
                        left = qMin(left, x / dpm);
                        right = qMax(right, (x + 1) / dpm);
                    }
                }
            }
            return std::make_tuple(box, left, right);
        };
        bool previewed = false;
        m_designer->showPreview = [&](Report& r) {
            previewed = true;
            // The word must run over 3 mm past its box on screen, and both inked edges must match
            // the 300 dpi rendering within 0.5 mm.
            const auto [box, screenLeft, screenRight] = inked(r, 96);  // the preview at 100 %
            const auto [pdfBox, pdfLeft, pdfRight] = inked(r, 300);
            QVERIFY2(screenRight > box.right() + 3, qPrintable(QString::number(screenRight - box.right())));
            QVERIFY2(qAbs(screenLeft - pdfLeft) < 0.5, qPrintable(QStringLiteral("%1 %2").arg(screenLeft).arg(pdfLeft)));
            QVERIFY2(qAbs(screenRight - pdfRight) < 0.5, qPrintable(QStringLiteral("%1 %2").arg(screenRight).arg(pdfRight)));
        };
        m_designer->action(QStringLiteral("preview"))->trigger();
        QVERIFY(previewed);
    }

    // A zoom typed in its box is applied as typed and never added to the list; "Largura da
    // página" fits the page's width into the view.
    void zoomsAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("with the sign") << "75%";
        QTest::newRow("number") << "75";
        QTest::newRow("decimal comma") << "75,0";
    }

    // Typed with the sign, as a bare number or with a decimal comma, 75 is applied, shown back as
    // 75% and not added to the combo's items; the page width must scale to 0.75 of what it was,
    // within 2 pixels.
    void zoomsAsTyped()
    {
        QFETCH(QString, typed);
        auto* zoom = m_designer->findChild<QComboBox*>(QStringLiteral("zoom"));
        QVERIFY(zoom && zoom->lineEdit());
        const int items = zoom->count();
        QCOMPARE(zoom->itemText(items - 1), QStringLiteral("Largura da página"));
        const double width = canvas()->pageRect().width();
        zoom->lineEdit()->setFocus();
        zoom->lineEdit()->selectAll();
        QTest::keyClicks(zoom->lineEdit(), typed);
        QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
        QCOMPARE(canvas()->zoom(), 75);
        QVERIFY(qAbs(canvas()->pageRect().width() - width * 0.75) < 2);
        QCOMPARE(zoom->currentText(), QStringLiteral("75%"));
        QCOMPARE(zoom->count(), items);

        // The page-width entry is the last item; activated is emitted by hand because
        // setCurrentIndex alone does not emit it. The page must then fill the viewport minus an
        // inset on each side, to within 3 %.
        QWidget* view = canvas()->parentWidget(); // the scroll area's viewport
        QVERIFY(view);
        zoom->setCurrentIndex(items - 1);
        emit zoom->activated(items - 1);
        const double room = view->width() - 2 * DesignCanvas::Inset;
        QVERIFY2(canvas()->pageRect().width() <= room && canvas()->pageRect().width() > room * 0.97,
                 qPrintable(QStringLiteral("%1 of %2").arg(canvas()->pageRect().width()).arg(room)));
        QCOMPARE(zoom->currentText(), QStringLiteral("%1%").arg(canvas()->zoom()));
        QCOMPARE(zoom->count(), items);
    }

    // The title names the model and marks it while it has changes not saved.
    void theTitleNamesTheModelAndMarksChanges()
    {
        // The layout name set in the report's template reaches the title once setReport is called
        // again.
        m_data->report.reportTemplate().layoutName = QStringLiteral("Pedidos por cliente");
        m_designer->setReport(&m_data->report);
        QCOMPARE(m_designer->windowTitle(), QStringLiteral("Gerador de Relatórios - Pedidos por cliente[*]"));
        QVERIFY(!m_designer->isWindowModified());
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        // The title's mark follows the undo history: set by a move, cleared by undoing back to the
        // loaded state, set again by redo and cleared by save.
        QTest::keyClick(canvas(), Qt::Key_Right);
        QVERIFY(m_designer->isWindowModified());
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!m_designer->isWindowModified());
        QTest::keyClick(canvas(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(m_designer->isWindowModified());
        m_designer->action(QStringLiteral("save"))->trigger();
        QVERIFY(!m_designer->isWindowModified());
    }

    // After an edit committed in the panel the keys go to the page again: Ctrl+V pastes the
    // copied object instead of text into the box.
    void theKeysGoBackToThePageAfterAnEdit_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::newRow("text") << "propText" << "Cliente:";
        QTest::newRow("size") << "propFontSize" << "12";
        QTest::newRow("width") << "propWidth" << "40";
    }

    void theKeysGoBackToThePageAfterAnEdit()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        // The label is copied first, so the later Ctrl+V has an object to paste.
        QTest::keyClick(canvas(), Qt::Key_C, Qt::ControlModifier);
        auto* edit = m_designer->propertyPanel()->findChild<QWidget*>(box);
        QVERIFY(edit);
        edit->setFocus();
        // Ctrl+A selects the whole contents of each kind of box, so the typed value replaces it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(m_designer->document().canUndo());
        // After Return the canvas has the focus again, so Ctrl+V reaches the designer rather than
        // the box and pastes a second label.
        QCOMPARE(m_designer->focusWidget(), canvas());
        QTest::keyClick(m_designer->focusWidget(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(layout().bands[0].components.size(), 2);
    }

    // At 1280 pixels both bars show every command, none behind its extension button.
    void theObjectBarFitsA1280PixelScreen()
    {
        // Leaves the maximised state so resize can set the width; QTRY_COMPARE waits until the new
        // width is applied.
        m_designer->setWindowState(Qt::WindowNoState);
        m_designer->resize(1280, 800);
        QTRY_COMPARE(m_designer->width(), 1280);
        for (const char* name : {"editBar", "objectBar"}) {
            auto* bar = m_designer->findChild<QToolBar*>(QLatin1String(name));
            QVERIFY(bar);
            for (QAction* a : bar->actions()) {
                if (a->isSeparator())
                    continue;
                // Every action must have a button, visible rather than held behind the bar's
                // extension button, and each tool button must carry a tool tip.
                QWidget* button = bar->widgetForAction(a);
                QVERIFY2(button, qPrintable(a->objectName()));
                QTRY_VERIFY2(button->isVisible(), qPrintable(a->objectName()));
                QVERIFY2(!a->toolTip().isEmpty() || !qobject_cast<QToolButton*>(button), qPrintable(a->objectName()));
            }
        }
        QCOMPARE(m_designer->action(QStringLiteral("sameSize"))->text(), QStringLiteral("Mesmo Tamanho"));
    }

    // A line takes a colour and a style, a rectangle a border colour, an image its proportions:
    // kept in the layout and drawn by the engine. Objects go in front of or behind the others.
    void linesRectanglesAndImagesKeepTheirLook()
    {
        // The objects are added straight to a plain copy of the fixture's layout: a 50 x 1 mm
        // line, a 40 x 15 mm rectangle and a 40 x 16 mm image holding a 20 x 10 blue PNG, twice as
        // wide as it is high.
        Report plain;
        Layout l = m_data->report.layout();
        l.dataPipeline.clear();
        Component line;
        line.type = ComponentType::Line;
        line.name = QStringLiteral("Linha1");
        line.left = 10;
        line.top = 12;
        line.width = 50;
        line.height = 1;
        Component box;
        box.type = ComponentType::Rectangle;
        box.name = QStringLiteral("Retangulo1");
        box.left = 70;
        box.top = 2;
        box.width = 40;
        box.height = 15;
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(picture.save(&buffer, "PNG"));
        Component image;
        image.type = ComponentType::Image;
        image.name = QStringLiteral("Imagem1");
        image.left = 120;
        image.top = 2;
        image.width = 40;
        image.height = 16;
        image.image = png;
        l.bands[0].components << line << box << image;
        // A layout without the new settings is written and read as before.
        QVERIFY(l.toText().startsWith(QStringLiteral("ZEKTA-REPORT 1\n")));
        // With none of the new settings set, the layout writes the version-1 header and reads back
        // equal.
        QCOMPARE(Layout::fromText(l.toText()), l);
        plain.setLayout(l);
        m_designer->setReport(&plain);

        PropertyPanel* panel = m_designer->propertyPanel();
        QWidget* window = m_designer.get();
        // Clicks the centre of each object with that name, then requires exactly that object to be
        // selected.
        auto select = [&](const QString& name) {
            const auto& objects = layout().bands[0].components;
            for (int i = 0; i < objects.size(); ++i) {
                if (objects[i].name == name)
                    QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->objectRect({0, i}).center()));
            }
            QCOMPARE(m_designer->document().selection().size(), 1);
            QCOMPARE(m_designer->document().object(m_designer->document().selection()[0]).name, name);
        };
        // The whenModal handler answers the colour dialog that the pen-colour button opens,
        // setting the colour and accepting; the button must be visible for the current object.
        auto pickColor = [&](const QColor& color) {
            whenModal([color](QWidget* w) {
                auto* dialog = qobject_cast<QColorDialog*>(w);
                QVERIFY(dialog);
                dialog->setCurrentColor(color);
                dialog->accept();
            });
            auto* button = panel->findChild<QPushButton*>(QStringLiteral("propPenColor"));
            QVERIFY(button && button->isVisibleTo(window));
            QTest::mouseClick(button, Qt::LeftButton);
        };
        auto* style = panel->findChild<QComboBox*>(QStringLiteral("propLineStyle"));
        auto* keep = panel->findChild<QCheckBox*>(QStringLiteral("propKeepAspect"));
        QVERIFY(style && keep);

        select(QStringLiteral("Linha1"));
        pickColor(Qt::red);
        // For a line the style box shows and the keep-aspect box does not.
        QVERIFY(style->isVisibleTo(window) && !keep->isVisibleTo(window));
        // Index 1 is the style saved below as Dash; activated is emitted by hand because
        // setCurrentIndex does not emit it.
        style->setCurrentIndex(1);
        emit style->activated(1);
        QCOMPARE(m_designer->document().undoText(), QStringLiteral("Estilo da linha"));
        select(QStringLiteral("Retangulo1"));
        QVERIFY(!style->isVisibleTo(window));
        pickColor(Qt::darkGreen);
        select(QStringLiteral("Imagem1"));
        QVERIFY(keep->isVisibleTo(window));
        QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(6, keep->height() / 2)); // on the indicator

        // The line in front of everything, then behind; undo puts it in front again.
        auto names = [&] {
            QStringList n;
            for (const Component& c : layout().bands[0].components)
                n << c.name;
            return n;
        };
        select(QStringLiteral("Linha1"));
        // Bring to front moves the line to the end of the band's list and the selection follows it
        // to index 3; send to back then moves it to index 0.
        m_designer->action(QStringLiteral("bringToFront"))->trigger();
        const QStringList front{"Rotulo1", "Retangulo1", "Imagem1", "Linha1"};
        QCOMPARE(names(), front);
        QCOMPARE(m_designer->document().selection(), QList<ObjectRef>({{0, 3}}));
        m_designer->action(QStringLiteral("sendToBack"))->trigger();
        QCOMPARE(names(), QStringList({"Linha1", "Rotulo1", "Retangulo1", "Imagem1"}));
        m_designer->action(QStringLiteral("undo"))->trigger();
        QCOMPARE(names(), front);

        // Saving writes each setting under its own key, colours in hex form, and reading the text
        // back gives the same layout.
        m_designer->action(QStringLiteral("save"))->trigger();
        const QString saved = plain.layout().toText();
        for (const char* text : {"PenColor = #ff0000", "LineStyle = Dash", "PenColor = #008000", "KeepAspect = True"})
            QVERIFY2(saved.contains(QString::fromLatin1(text)), text);
        QCOMPARE(Layout::fromText(saved), plain.layout());

        // The engine's page: the items carry the look, and the image is drawn in its proportions.
        bool previewed = false;
        // Draw items are keyed by component name; the four objects must give four items.
        m_designer->showPreview = [&](Report& r) {
            previewed = true;
            QHash<QString, DrawItem> items;
            for (const DrawItem& it : r.pages().value(0).items)
                items.insert(it.component, it);
            QCOMPARE(items.size(), 4);
            QCOMPARE(items[QStringLiteral("Linha1")].penColor, QColor(Qt::red));
            QCOMPARE(items[QStringLiteral("Linha1")].lineStyle, LineStyle::Dash);
            QCOMPARE(items[QStringLiteral("Retangulo1")].penColor, QColor(Qt::darkGreen));
            QVERIFY(items[QStringLiteral("Imagem1")].keepAspect);
            // 96 dpi gives 96 / 25.4, about 3.78 pixels per millimetre, for sampling the rendered
            // page.
            const double dpm = 96 / 25.4;
            const QImage page = r.renderPage(0, 96);
            const QRectF pic = items[QStringLiteral("Imagem1")].rect; // 40 x 16 mm; the picture 2:1
            auto at = [&](double xMm, double yMm) { return page.pixelColor(qRound(xMm * dpm), qRound(yMm * dpm)); };
            // Kept in proportion, the 2:1 picture in the 40 x 16 mm box is 32 x 16 mm, so the
            // centre is blue and a point 2 mm in from the box's left edge is expected white.
            QCOMPARE(at(pic.center().x(), pic.center().y()), QColor(Qt::blue));
            QCOMPARE(at(pic.left() + 2, pic.center().y()), QColor(Qt::white)); // beside the 32 mm picture
            const QRectF lineBox = items[QStringLiteral("Linha1")].rect;
            bool red = false;
            // Steps along the line every 0.25 mm, and 0.3 mm above and below its top, since a
            // dashed line has gaps, until one clearly red pixel is found.
            for (double x = lineBox.left(); x < lineBox.right() && !red; x += 0.25) {
                for (double dy : {-0.3, 0.0, 0.3}) {
                    const QColor c = at(x, lineBox.top() + dy);
                    red = red || (c.red() - c.green() > 60 && c.red() - c.blue() > 60);
                }
            }
            QVERIFY(red);
        };
        m_designer->action(QStringLiteral("preview"))->trigger();
        QVERIFY(previewed);
    }

    // With nothing selected the panel shows the page's settings; index 1 in the orientation box
    // sets landscape and widens the page on the canvas, and undo puts both the layout and the box
    // back.
    void editsThePageWithNothingSelected()
    {
        const double width = canvas()->pageRect().width();
        auto* orientation = m_designer->propertyPanel()->findChild<QComboBox*>(QStringLiteral("propOrientation"));
        QVERIFY(orientation && orientation->isVisibleTo(m_designer.get()));
        orientation->setCurrentIndex(1);
        emit orientation->activated(1);
        QVERIFY(layout().landscape);
        QVERIFY(canvas()->pageRect().width() > width);
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!layout().landscape);
        QCOMPARE(orientation->currentIndex(), 0);
    }

    // The pasted copy lies to the right of the original and takes the next free name; Ctrl+X then
    // cuts the selection, leaving one label.
    void copiesAndPastesByKeys()
    {
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        QTest::keyClick(canvas(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
        const auto& objects = layout().bands[0].components;
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects[1].text, QStringLiteral("Cliente"));
        QVERIFY(objects[1].left > objects[0].left);
        QCOMPARE(objects[1].name, QStringLiteral("Rotulo2"));
        QTest::keyClick(canvas(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(layout().bands[0].components.size(), 1);
    }

    void addsAGroupBandOnAField()
    {
        // Designer::addBand asks for the group field in an input dialog whose list must include
        // CLIENTE; the handler picks it and accepts.
        whenModal([](QWidget* w) {
            auto* ask = qobject_cast<QInputDialog*>(w);
            QVERIFY(ask);
            QVERIFY(ask->comboBoxItems().contains(QStringLiteral("CLIENTE")));
            ask->setTextValue(QStringLiteral("CLIENTE"));
            ask->accept();
        });
        m_designer->addBand(BandType::GroupHeader);
        QCOMPARE(layout().bands.size(), 2);
        // The test does not fix where the header goes, only that it is one of the two bands.
        const int group = layout().bands[0].type == BandType::GroupHeader ? 0 : 1;
        QCOMPARE(layout().bands[group].groupField, QStringLiteral("CLIENTE"));
        QCOMPARE(bandCaption(layout().bands[group]), QStringLiteral("Cabeçalho de Grupo: CLIENTE"));
        // Removing the band last clicked.
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->bandRect(group).center()));
        m_designer->action(QStringLiteral("removeBand"))->trigger();
        QCOMPARE(layout().bands.size(), 1);
        QCOMPARE(layout().bands[0].type, BandType::Detail);
    }

    void designsASubReportInADesignerOfItsOwn()
    {
        // The sub-report is placed at (0, 12) mm in band 0, after the fixture's label, so its ref
        // is {0, 1}.
        m_designer->action(QStringLiteral("placeSubReport"))->trigger();
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->toPixels(0, QPointF(0, 12))));
        const ObjectRef sub{0, 1};
        QCOMPARE(m_designer->document().object(sub).type, ComponentType::SubReport);
        int pipelines = 0;
        // The double-click below opens a nested Designer as a modal window; the handler ignores
        // any other modal window, counts the pipelines the nested view lists, adds one object to
        // band 0 of the nested document and closes it.
        whenModal([&](QWidget* w) {
            auto* nested = qobject_cast<Designer*>(w);
            if (!nested)
                return;
            pipelines = nested->dataView()->topLevelItemCount();
            Component item;
            item.name = QStringLiteral("Item");
            item.text = QStringLiteral("Item");
            nested->document().addObject(0, item);
            nested->close();
        });
        QTest::mouseDClick(canvas(), Qt::LeftButton, {}, px(canvas()->objectRect(sub).center()));
        // The nested designer lists both of the report's pipelines, and its layout is stored in
        // the object's subReport as one undo step; after undo the sub-report is still there with
        // an empty band 0.
        QCOMPARE(pipelines, 2);
        const Layout* designed = m_designer->document().object(sub).subReport.get();
        QVERIFY(designed);
        QCOMPARE(designed->bands[0].components.size(), 1);
        QCOMPARE(designed->bands[0].components[0].text, QStringLiteral("Item"));
        QCOMPARE(m_designer->document().undoText(), QStringLiteral("Sub-relatório"));
        m_designer->action(QStringLiteral("undo"))->trigger();
        QVERIFY(m_designer->document().object(sub).subReport->bands[0].components.isEmpty());
    }

    void dragsABandsHeight()
    {
        // Pressing on the band's bottom edge and dragging 10 mm down takes its height from 20 to
        // 30, and the band grows on the canvas too.
        const QRectF band = canvas()->bandRect(0);
        const QPoint edge(px(QPointF(band.center().x(), band.bottom())));
        const QPoint to = edge + QPoint(0, qRound(10 * ppm()));
        QTest::mousePress(canvas(), Qt::LeftButton, {}, edge);
        QTest::mouseMove(canvas(), to);
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
        QCOMPARE(layout().bands[0].height, 30.0);
        QVERIFY(canvas()->bandRect(0).height() > band.height());
    }

    // A band selected by its name bar shows its own properties; edits through the panel are
    // saved with the layout and shown again when it is loaded.
    void aSelectedBandShowsAndEditsItsProperties()
    {
        // The group header and footer are added through the document, which puts them around the
        // detail band at 0 and 2.
        DesignDocument& doc = m_designer->document();
        doc.addBand(BandType::GroupHeader, QStringLiteral("CLIENTE"));
        doc.addBand(BandType::GroupFooter, QStringLiteral("CLIENTE"));
        QCOMPARE(layout().bands[0].type, BandType::GroupHeader);
        QCOMPARE(layout().bands[2].type, BandType::GroupFooter);
        PropertyPanel* panel = m_designer->propertyPanel();
        auto* height = panel->findChild<QDoubleSpinBox*>(QStringLiteral("propBandHeight"));
        auto* field = panel->findChild<QComboBox*>(QStringLiteral("propGroupField"));
        auto* repeat = panel->findChild<QCheckBox*>(QStringLiteral("propRepeatHeader"));
        auto* keep = panel->findChild<QCheckBox*>(QStringLiteral("propKeepTogether"));
        auto* newPage = panel->findChild<QCheckBox*>(QStringLiteral("propNewPageAfter"));
        auto* margin = panel->findChild<QDoubleSpinBox*>(QStringLiteral("propMarginLeft"));
        QVERIFY(height && field && repeat && keep && newPage && margin);
        QWidget* window = m_designer.get();
        // Clicks the middle of a band's name bar, which lies NameBarHeight pixels above the band's
        // rectangle.
        auto clickBar = [&](int band) {
            const QRectF r = canvas()->bandRect(band);
            QTest::mouseClick(canvas(), Qt::LeftButton, {},
                              px(QPointF(r.center().x(), r.top() - DesignCanvas::NameBarHeight / 2.0)));
        };

        // The footer's bar names its field as the header's does.
        clickBar(2);
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("propBandTitle"))->text(),
                 QStringLiteral("Banda: Rodapé de Grupo: CLIENTE"));
        QCOMPARE(bandCaption(layout().bands[2]), QStringLiteral("Rodapé de Grupo: CLIENTE"));
        clickBar(0);
        QCOMPARE(doc.selectedBand(), 0);
        QVERIFY(height->isVisibleTo(window) && !margin->isVisibleTo(window));
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("propBandTitle"))->text(),
                 QStringLiteral("Banda: Cabeçalho de Grupo: CLIENTE"));
        // A new group band starts 6 mm high, and its field list holds the main pipeline's two
        // fields.
        QCOMPARE(height->text(), QStringLiteral("6,0 mm"));
        QCOMPARE(field->currentText(), QStringLiteral("CLIENTE"));
        QCOMPARE(field->count(), 2); // the main pipeline's fields
        for (QCheckBox* box : {repeat, keep, newPage}) {
            QVERIFY(box->isVisibleTo(window));
            QVERIFY(!box->isChecked());
        }
        QCOMPARE(repeat->text(), QStringLiteral("Repetir cabeçalho em nova página"));
        QCOMPARE(keep->text(), QStringLiteral("Manter junto"));
        QCOMPARE(newPage->text(), QStringLiteral("Nova página depois"));

        height->setFocus();
        height->selectAll();
        QTest::keyClicks(height, QStringLiteral("12,5"));
        QTest::keyClick(height, Qt::Key_Return);
        QCOMPARE(layout().bands[0].height, 12.5);
        field->setFocus();
        // Down moves the combo from CLIENTE to VALOR, and the footer's field follows in the same
        // edit.
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(layout().bands[0].groupField, QStringLiteral("VALOR"));
        QCOMPARE(layout().bands[2].groupField, QStringLiteral("VALOR")); // the footer follows
        for (QCheckBox* box : {repeat, keep, newPage})
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); // on the indicator
        const Band& group = layout().bands[0];
        QVERIFY(group.repeatHeader && group.keepTogether && group.newPageAfter);
        // Each checkbox is its own step, so the last one clicked is on top of the undo history.
        QCOMPARE(doc.undoText(), QStringLiteral("Nova página depois"));
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!layout().bands[0].newPageAfter);
        QVERIFY(!newPage->isChecked());
        QTest::keyClick(canvas(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(newPage->isChecked());

        // The detail band: no group field and no header to repeat.
        clickBar(1);
        // The detail band hides the group-only settings and shows keep-together and
        // new-page-after.
        QCOMPARE(height->value(), 20.0);
        QVERIFY(!field->isVisibleTo(window) && !repeat->isVisibleTo(window));
        QVERIFY(keep->isVisibleTo(window) && newPage->isVisibleTo(window));
        QVERIFY(!keep->isChecked());
        // An object selected shows the object again; off the page, the page.
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->objectRect({1, 0}).center()));
        // Selecting an object clears the band selection and hides the band settings; a click off
        // the page then shows the page settings.
        QCOMPARE(doc.selection(), QList<ObjectRef>({{1, 0}}));
        QCOMPARE(doc.selectedBand(), -1);
        QVERIFY(!height->isVisibleTo(window));
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(margin->isVisibleTo(window));

        // Saved and loaded again.
        m_designer->action(QStringLiteral("save"))->trigger();
        // Band settings make the saved text version 2; the layout is read back and a new Designer,
        // replacing and destroying the old one, must show every saved value in the panel.
        const QString text = m_data->report.layout().toText();
        QVERIFY(text.startsWith(QStringLiteral("ZEKTA-REPORT 2\n")));
        m_data->report.setLayout(Layout::fromText(text));
        m_designer = std::make_unique<Designer>();
        m_designer->setReport(&m_data->report);
        m_designer->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_designer.get()));
        panel = m_designer->propertyPanel();
        clickBar(0);
        QCOMPARE(panel->findChild<QDoubleSpinBox*>(QStringLiteral("propBandHeight"))->text(), QStringLiteral("12,5 mm"));
        QCOMPARE(panel->findChild<QComboBox*>(QStringLiteral("propGroupField"))->currentText(), QStringLiteral("VALOR"));
        for (const char* name : {"propRepeatHeader", "propKeepTogether", "propNewPageAfter"})
            QVERIFY2(panel->findChild<QCheckBox*>(QString::fromLatin1(name))->isChecked(), name);
        QCOMPARE(layout().bands[2].groupField, QStringLiteral("VALOR"));
    }

    // OnClose gets the designer and a flag it can clear to refuse; the handler records modified()
    // at each ask.
    void closingAsksTheCloseHandler()
    {
        QList<bool> asked;
        bool allow = false;
        m_designer->OnClose = [&](Designer& d, bool& close) {
            asked << d.modified();
            close = allow;
        };
        // Esc with a tool taken puts the tool down.
        QAction* tool = m_designer->action(QStringLiteral("placeMemo"));
        // Esc with a placement tool armed releases the tool and does not try to close the window.
        tool->trigger();
        QTest::keyClick(canvas(), Qt::Key_Escape);
        QVERIFY(!tool->isChecked());
        QVERIFY(asked.isEmpty());
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        QCOMPARE(layout().bands[0].components.size(), 1);
        QTest::keyClick(canvas(), Qt::Key_Delete);
        QVERIFY(layout().bands[0].components.isEmpty());
        QVERIFY(m_designer->modified());
        // The refused close() returns false and the window stays; Esc on the window also asks the
        // handler, so two asks are recorded, both while modified.
        QVERIFY(!m_designer->close());
        QVERIFY(m_designer->isVisible());
        QTest::keyClick(m_designer.get(), Qt::Key_Escape);
        QVERIFY(m_designer->isVisible());
        QCOMPARE(asked, QList<bool>({true, true}));

        // applyToReport writes the designed layout into the report and clears modified, so the
        // third ask sees false and, now allowed, the close action hides the window.
        m_designer->applyToReport();
        QVERIFY(!m_designer->modified());
        QCOMPARE(m_data->report.layout(), layout());
        allow = true;
        m_designer->action(QStringLiteral("close"))->trigger();
        QVERIFY(!m_designer->isVisible());
        QCOMPARE(asked, QList<bool>({true, true, false}));
    }

    void previewAndPrintToFileRunTheDesignedLayout()
    {
        // A report without data: the label prints once.
        Report plain;
        // Without a data pipeline the detail band prints once, so the preview holds a single item.
        Layout l = m_data->report.layout();
        l.dataPipeline.clear();
        plain.setLayout(l);
        m_designer->setReport(&plain);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        // The text is changed straight through the document and not saved, so the report keeps the
        // old layout.
        m_designer->document().changeSelection(QStringLiteral("Texto"),
                                               [](Component& c) { c.text = QStringLiteral("Desenhado"); });
        QStringList shown;
        m_designer->showPreview = [&](Report& r) {
            for (const DrawItem& it : r.pages().value(0).items)
                shown << r.itemText(it, 0);
        };
        m_designer->action(QStringLiteral("preview"))->trigger();
        QCOMPARE(shown, QStringList({QStringLiteral("Desenhado")}));
        // The report keeps what was saved.
        QCOMPARE(plain.layout(), l);
        // By default the preview window shows the pages.
        m_designer->showPreview = nullptr;
        // With showPreview cleared, the preview opens its default window; the modal handler reads
        // the page count from the Viewer inside it.
        int pages = 0;
        whenModal([&](QWidget* w) {
            if (auto* viewer = w->findChild<Viewer*>())
                pages = viewer->pageCount();
        });
        m_designer->action(QStringLiteral("preview"))->trigger();
        QCOMPARE(pages, 1);

        SavingDialogs dialogs;
        QTemporaryDir dir;
        // SavingDialogs answers the save dialog with this path, and the file is expected to be
        // written as HTML.
        dialogs.savePath = dir.filePath(QStringLiteral("relatorio.html"));
        m_designer->action(QStringLiteral("printToFile"))->trigger();
        QVERIFY(dialogs.saveFilter.contains(QStringLiteral("*.pdf")));
        QVERIFY(dialogs.saveFilter.contains(QStringLiteral("*.csv")));
        QFile html(dialogs.savePath);
        QVERIFY(html.open(QIODevice::ReadOnly));
        QVERIFY(html.readAll().startsWith("<!DOCTYPE html>"));
        // No message is shown for a file kind the report is written in.
        QVERIFY(dialogs.shown.isEmpty());
        // A kind of file the report is not written in: said, and nothing written.
        dialogs.savePath = dir.filePath(QStringLiteral("relatorio.doc"));
        // A .doc path gets one message naming .pdf among the kinds and no file.
        m_designer->action(QStringLiteral("printToFile"))->trigger();
        QVERIFY(!QFile::exists(dialogs.savePath));
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown[0].text.contains(QStringLiteral(".pdf")), qPrintable(dialogs.shown[0].text));
    }

public:
    // The expected panel and status texts use a decimal comma, as in 10,0 mm, under the locale set
    // here for the whole test object.
    TstDesigner() : m_dialogs(new ScriptedDialogs) { setBrazilianLocale(); }
    // The shared ScriptedDialogs is owned by the test object and deleted with it.
    ~TstDesigner() override { delete m_dialogs; }
};

QTEST_MAIN(TstDesigner)
#include "tst_designer.moc"
