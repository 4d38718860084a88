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
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using namespace report;
using namespace report::designer;

namespace {

// Scripted boxes whose save dialog answers a path.
class SavingDialogs : public ScriptedDialogs {
public:
    QString savePath;
    QString saveFilter;
    QString saveFileName(QWidget*, const QString&, const QString&, const QString& filter) override
    {
        saveFilter = filter;
        return savePath;
    }
};

// A report over the pipeline PEDIDOS, whose data set has the columns CLIENTE and VALOR, with a
// detail band holding one label.
struct Fixture {
    data::DataSet rows;
    data::DataSource source;
    Pipeline pipe;
    data::DataSet broken;
    data::DataSource brokenSource;
    Pipeline brokenPipe;
    Report report;

    Fixture()
    {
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

QPoint px(const QPointF& p)
{
    return p.toPoint();
}

} // namespace

class TstDesigner : public QObject {
    Q_OBJECT
    ScriptedDialogs* m_dialogs = nullptr;
    std::unique_ptr<Fixture> m_data;
    std::unique_ptr<Designer> m_designer;

    DesignCanvas* canvas() const { return m_designer->canvas(); }
    const Layout& layout() const { return m_designer->document().layout(); }
    const Component& label() const { return layout().bands[0].components[0]; }
    // The centre of the label on the canvas.
    QPoint labelCentre() const { return px(canvas()->objectRect({0, 0}).center()); }
    double ppm() const { return canvas()->pixelsPerMm(); }

private slots:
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
        ui::setDialogs(m_dialogs);
    }

    void opensMaximizedWithTheReportsPipelines()
    {
        QCOMPARE(m_designer->windowTitle(), QStringLiteral("Gerador de Relatórios"));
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
        QCOMPARE(itens->childCount(), 1);
        QVERIFY2(itens->child(0)->text(0).contains(QStringLiteral("não tem conexão")),
                 qPrintable(itens->child(0)->text(0)));
        QCOMPARE(m_designer->document().dataView().first().fields,
                 QStringList({QStringLiteral("CLIENTE"), QStringLiteral("VALOR")}));
    }

    void placesEachKindFromTheToolBar_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("type");
        QTest::newRow("label") << "placeLabel" << int(ComponentType::Label);
        QTest::newRow("line") << "placeLine" << int(ComponentType::Line);
        QTest::newRow("total") << "placeDBCalc" << int(ComponentType::DBCalc);
        QTest::newRow("sub-report") << "placeSubReport" << int(ComponentType::SubReport);
    }

    void placesEachKindFromTheToolBar()
    {
        QFETCH(QString, tool);
        QFETCH(int, type);
        QAction* action = m_designer->action(tool);
        QVERIFY(action);
        action->trigger();
        QVERIFY(action->isChecked());
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->toPixels(0, QPointF(50, 12))));
        const auto& objects = layout().bands[0].components;
        QCOMPARE(objects.size(), 2);
        const Component& placed = objects[1];
        QCOMPARE(int(placed.type), type);
        QCOMPARE(placed.left, 50.0);
        QCOMPARE(placed.top, 12.0);
        QVERIFY(!placed.name.isEmpty());
        if (placed.type == ComponentType::DBCalc)
            QCOMPARE(placed.pipeline, QStringLiteral("PEDIDOS"));
        // The tool is done: the next click selects.
        QVERIFY(!action->isChecked());
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        QCOMPARE(layout().bands[0].components.size(), 2);
        QCOMPARE(m_designer->document().selection(), QList<ObjectRef>({{0, 0}}));
        QVERIFY(m_designer->modified());
    }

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

        QTest::keyClick(canvas(), Qt::Key_Right);
        QTest::keyClick(canvas(), Qt::Key_Up);
        QCOMPARE(label().left, 21.0);
        QCOMPARE(label().top, 8.0);
        QTest::keyClick(canvas(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(canvas(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(label().width, 31.0);
        QCOMPARE(label().height, 6.0);
        QCOMPARE(label().left, 21.0);
    }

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
        auto* status = m_designer->findChild<QLabel*>(QStringLiteral("statusLine"));
        QVERIFY(status);
        QVERIFY2(status->text().contains(QStringLiteral("Rotulo1: esquerda 10,0, topo 5,0, largura 42,0, altura 8,0 mm")),
                 qPrintable(status->text()));
    }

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
        m_designer->action(QStringLiteral("alignTop"))->trigger();
        QCOMPARE(layout().bands[0].components[1].top, 5.0);
    }

    void aFieldDroppedOnABandMakesADataField()
    {
        // What the data view gives a drag of the field VALOR.
        QAbstractItemModel* model = m_designer->dataView()->model();
        const QModelIndex pedidos = model->index(0, 0);
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(1, 0, pedidos)}));
        QVERIFY(data);
        // What the canvas does with a drop.
        QVERIFY(canvas()->dropData(canvas()->toPixels(0, QPointF(80, 10)), data.get()));
        const auto& objects = layout().bands[0].components;
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects[1].type, ComponentType::DBText);
        QCOMPARE(objects[1].pipeline, QStringLiteral("PEDIDOS"));
        QCOMPARE(objects[1].field, QStringLiteral("VALOR"));
        QCOMPARE(objectText(objects[1]), QStringLiteral("[VALOR]"));
        // Off the bands nothing is made.
        QVERIFY(!canvas()->dropData(QPointF(2, 2), data.get()));
        QCOMPARE(layout().bands[0].components.size(), 2);
    }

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

    void copiesAndPastesByKeys()
    {
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        QTest::keyClick(canvas(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
        const auto& objects = layout().bands[0].components;
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects[1].text, QStringLiteral("Cliente"));
        QVERIFY(objects[1].left > objects[0].left);
        QTest::keyClick(canvas(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(layout().bands[0].components.size(), 1);
    }

    void addsAGroupBandOnAField()
    {
        whenModal([](QWidget* w) {
            auto* ask = qobject_cast<QInputDialog*>(w);
            QVERIFY(ask);
            QVERIFY(ask->comboBoxItems().contains(QStringLiteral("CLIENTE")));
            ask->setTextValue(QStringLiteral("CLIENTE"));
            ask->accept();
        });
        m_designer->addBand(BandType::GroupHeader);
        QCOMPARE(layout().bands.size(), 2);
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
        m_designer->action(QStringLiteral("placeSubReport"))->trigger();
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->toPixels(0, QPointF(0, 12))));
        const ObjectRef sub{0, 1};
        QCOMPARE(m_designer->document().object(sub).type, ComponentType::SubReport);
        int pipelines = 0;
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
        auto clickBar = [&](int band) {
            const QRectF r = canvas()->bandRect(band);
            QTest::mouseClick(canvas(), Qt::LeftButton, {},
                              px(QPointF(r.center().x(), r.top() - DesignCanvas::NameBarHeight / 2.0)));
        };

        clickBar(0);
        QCOMPARE(doc.selectedBand(), 0);
        QVERIFY(height->isVisibleTo(window) && !margin->isVisibleTo(window));
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("propBandTitle"))->text(),
                 QStringLiteral("Banda: Cabeçalho de Grupo: CLIENTE"));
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
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(layout().bands[0].groupField, QStringLiteral("VALOR"));
        QCOMPARE(layout().bands[2].groupField, QStringLiteral("VALOR")); // the footer follows
        for (QCheckBox* box : {repeat, keep, newPage})
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); // on the indicator
        const Band& group = layout().bands[0];
        QVERIFY(group.repeatHeader && group.keepTogether && group.newPageAfter);
        QCOMPARE(doc.undoText(), QStringLiteral("Nova página depois"));
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!layout().bands[0].newPageAfter);
        QVERIFY(!newPage->isChecked());
        QTest::keyClick(canvas(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(newPage->isChecked());

        // The detail band: no group field and no header to repeat.
        clickBar(1);
        QCOMPARE(height->value(), 20.0);
        QVERIFY(!field->isVisibleTo(window) && !repeat->isVisibleTo(window));
        QVERIFY(keep->isVisibleTo(window) && newPage->isVisibleTo(window));
        QVERIFY(!keep->isChecked());
        // An object selected shows the object again; off the page, the page.
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, px(canvas()->objectRect({1, 0}).center()));
        QCOMPARE(doc.selection(), QList<ObjectRef>({{1, 0}}));
        QCOMPARE(doc.selectedBand(), -1);
        QVERIFY(!height->isVisibleTo(window));
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(margin->isVisibleTo(window));

        // Saved and loaded again.
        m_designer->action(QStringLiteral("save"))->trigger();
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
        tool->trigger();
        QTest::keyClick(canvas(), Qt::Key_Escape);
        QVERIFY(!tool->isChecked());
        QVERIFY(asked.isEmpty());
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
        QCOMPARE(layout().bands[0].components.size(), 1);
        QTest::keyClick(canvas(), Qt::Key_Delete);
        QVERIFY(layout().bands[0].components.isEmpty());
        QVERIFY(m_designer->modified());
        QVERIFY(!m_designer->close());
        QVERIFY(m_designer->isVisible());
        QTest::keyClick(m_designer.get(), Qt::Key_Escape);
        QVERIFY(m_designer->isVisible());
        QCOMPARE(asked, QList<bool>({true, true}));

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
        Layout l = m_data->report.layout();
        l.dataPipeline.clear();
        plain.setLayout(l);
        m_designer->setReport(&plain);
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, labelCentre());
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
        int pages = 0;
        whenModal([&](QWidget* w) {
            if (auto* viewer = w->findChild<Viewer*>())
                pages = viewer->pageCount();
        });
        m_designer->action(QStringLiteral("preview"))->trigger();
        QCOMPARE(pages, 1);

        SavingDialogs dialogs;
        QTemporaryDir dir;
        dialogs.savePath = dir.filePath(QStringLiteral("relatorio.html"));
        m_designer->action(QStringLiteral("printToFile"))->trigger();
        QVERIFY(dialogs.saveFilter.contains(QStringLiteral("*.pdf")));
        QVERIFY(dialogs.saveFilter.contains(QStringLiteral("*.csv")));
        QFile html(dialogs.savePath);
        QVERIFY(html.open(QIODevice::ReadOnly));
        QVERIFY(html.readAll().startsWith("<!DOCTYPE html>"));
        QVERIFY(dialogs.shown.isEmpty());
        // A kind of file the report is not written in: said, and nothing written.
        dialogs.savePath = dir.filePath(QStringLiteral("relatorio.doc"));
        m_designer->action(QStringLiteral("printToFile"))->trigger();
        QVERIFY(!QFile::exists(dialogs.savePath));
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown[0].text.contains(QStringLiteral(".pdf")), qPrintable(dialogs.shown[0].text));
    }

public:
    TstDesigner() : m_dialogs(new ScriptedDialogs) { setBrazilianLocale(); }
    ~TstDesigner() override { delete m_dialogs; }
};

QTEST_MAIN(TstDesigner)
#include "tst_designer.moc"
