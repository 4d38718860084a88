/*
 * Unit tests for DesignDocument, the editable model behind the report designer, run without any
 * widgets. Each test loads a Layout through setLayout and edits it only through the document's
 * calls: placing, selecting, moving, aligning, the clipboard, bands and page settings. It then
 * checks the resulting geometry in millimetres, the names, the selection and the undo history.
 * Objects are addressed by ObjectRef pairs of band index and position in that band's component
 * list, so the expectations also fix how refs are renumbered when bands or objects come and go.
 */
#include "platform/report/designer/DesignDocument.h"

#include <QSignalSpy>
#include <QtTest>

using namespace report;
using namespace report::designer;

namespace {

// Title, detail and summary bands, no objects.
Layout bands()
{
    // Bands come in the order title, detail, summary, so index 1 is the detail band most tests
    // place objects in.
    Layout l;
    l.name = QStringLiteral("Teste");
    for (BandType t : {BandType::Title, BandType::Detail, BandType::Summary}) {
        Band b;
        b.type = t;
        b.height = 20;
        l.bands << b;
    }
    return l;
}

// Width and height default to 30 x 5 mm, the size the expected rectangles assume unless a case
// passes its own.
Component label(double left, double top, double width = 30, double height = 5)
{
    Component c;
    c.text = QStringLiteral("Texto");
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    return c;
}

// Lets QCOMPARE check a component's geometry in one comparison, in the left, top, width, height
// order QRectF takes.
QRectF rectOf(const Component& c)
{
    return {c.left, c.top, c.width, c.height};
}

// A layout of `n` labels spread over its three bands.
Layout filled(int n)
{
    Layout l = bands();
    for (int i = 0; i < n; ++i) {
        // Ten columns 18 mm apart, and a new row 6 mm lower every 30 labels, cycling over three
        // rows; i % 3 deals the labels to the three bands in turn. For i = 95: left 5 * 18 = 90,
        // top (95 / 30 = 3) % 3 * 6 = 0, band 95 % 3 = 2.
        Component c = label(i % 10 * 18, i / 30 % 3 * 6, 15, 5);
        c.name = QStringLiteral("Label%1").arg(i + 1);
        l.bands[i % 3].components << c;
    }
    return l;
}

} // namespace

class TstDesignDocument : public QObject {
    Q_OBJECT
private slots:
    // Covers the grid rules: with snapping on, placed, moved and resized rectangles land on grid
    // multiples, and each edit keeps objects inside the band's left and top edges and at least 1
    // mm in each size.
    void placeMoveResizeAndSnap()
    {
        DesignDocument d;
        d.setLayout(bands());
        // The spy should see one changed emission for each addObject below.
        QSignalSpy changed(&d, &DesignDocument::changed);
        QVERIFY(!d.modified());

        // label(10.3, 2.2) is expected back at (10, 2), so the default grid snaps a placed object
        // to whole millimetres; the names come from the document, not from the label passed in.
        const ObjectRef a = d.addObject(1, label(10.3, 2.2));
        const ObjectRef b = d.addObject(1, label(50, 10));
        QCOMPARE(d.object(a).name, QStringLiteral("Rotulo1"));
        QCOMPARE(d.object(b).name, QStringLiteral("Rotulo2"));
        QCOMPARE(rectOf(d.object(a)), QRectF(10, 2, 30, 5));
        // The object just placed becomes the only selection.
        QCOMPARE(d.selection(), QList<ObjectRef>{b});
        QVERIFY(d.modified());
        QCOMPARE(changed.size(), 2);

        // Hit test: the topmost object; the rubber band takes what it touches.
        QCOMPARE(d.objectAt(1, {12, 3}), a);
        // x = 45 falls in the gap between a (10 to 40) and b (50 to 80), and band 0 holds no
        // objects, so both hits give invalid refs.
        QVERIFY(!d.objectAt(1, {45, 3}).valid());
        QVERIFY(!d.objectAt(0, {12, 3}).valid());
        // The corners are given right-to-left and bottom-to-top; the rectangle 38..55 by 0..12
        // only overlaps a's right end and b's top-left corner, yet both are taken, a listed before
        // b.
        d.selectInRect(1, QRectF(QPointF(55, 12), QPointF(38, 0)));
        QCOMPARE(d.selection(), (QList<ObjectRef>{a, b}));
        d.select({a});
        d.addToSelection(b);
        // A second addToSelection of the same ref leaves the list as it was, so no ref appears
        // twice.
        d.addToSelection(b);
        QCOMPARE(d.selection(), (QList<ObjectRef>{a, b}));

        // The first selected object lands on the grid; the other keeps its distance.
        d.moveSelection(2.4, 1.6);
        // a goes from (10, 2) to (12.4, 3.6) and snaps to (12, 4); the resulting shift of (2, 2)
        // is applied unchanged to b, from (50, 10) to (52, 12).
        QCOMPARE(rectOf(d.object(a)), QRectF(12, 4, 30, 5));
        QCOMPARE(rectOf(d.object(b)), QRectF(52, 12, 30, 5));
        // Never past the band's left and top edges.
        d.moveSelection(-100, -100);
        // a would reach (-88, -96) and is held at (0, 0), a shift of (-12, -4); b gets the same
        // shift, (52, 12) to (40, 8), so the group keeps its shape.
        QCOMPARE(rectOf(d.object(a)), QRectF(0, 0, 30, 5));
        QCOMPARE(rectOf(d.object(b)), QRectF(40, 8, 30, 5));
        // Sizes snap and never go below 1 mm.
        d.resizeSelection(-100, 0.6);
        // Width 30 - 100 stops at 1; height 5 + 0.6 = 5.6 snaps to 6. Both objects get the same
        // change.
        QCOMPARE(rectOf(d.object(a)), QRectF(0, 0, 1, 6));
        QCOMPARE(rectOf(d.object(b)), QRectF(40, 8, 1, 6));

        // With snapping off, fractional offsets are kept as given, while the minimum size and the
        // band-edge limits still hold.
        d.setSnapToGrid(false);
        d.select({b});
        d.moveSelection(0.25, 0.3);
        QCOMPARE(rectOf(d.object(b)), QRectF(40.25, 8.3, 1, 6));
        // setGeometry applies the same limits: the left of -3 becomes 0 and the width of 0.2
        // becomes 1.
        d.setGeometry(a, QRectF(-3, 2.5, 0.2, 7.5));
        QCOMPARE(rectOf(d.object(a)), QRectF(0, 2.5, 1, 7.5));
        d.setSnapToGrid(true);
        // On a 2.5 mm grid: 6 / 2.5 = 2.4 rounds to 2 steps (5), 21 / 2.5 = 8.4 to 8 (20), 4 / 2.5
        // = 1.6 to 2 (5).
        d.setGrid(2.5);
        d.setGeometry(a, QRectF(6, 6, 21, 4));
        QCOMPARE(rectOf(d.object(a)), QRectF(5, 5, 20, 5));
        QCOMPARE(d.undoText(), QStringLiteral("Posição e tamanho"));
        d.select({a});
        // A free property change goes through the same limits as the mouse: width 0.4 becomes 1
        // and left -2 becomes 0.
        d.changeSelection(QStringLiteral("Largura"), [](Component& c) { c.width = 0.4; c.left = -2; });
        QCOMPARE(rectOf(d.object(a)), QRectF(0, 5, 1, 5));

        // Nothing changes: no step.
        const QString before = d.undoText();
        // Moving with nothing selected and moving by (0, 0) both leave the layout as it was, and
        // the undo text checked below shows that neither pushed a step.
        d.clearSelection();
        d.moveSelection(5, 5);
        d.select({a});
        d.moveSelection(0, 0);
        QCOMPARE(d.undoText(), before);
    }

    // Each row names an alignment and where the second object must end up; the first selected
    // object is the reference and stays put. Its edges are 20 and 60 across, 4 and 14 down,
    // centres 40 and 9, so right gives 60 - 10 = 50, bottom 14 - 4 = 10, horizontal centre 40 - 5
    // = 35, vertical centre 9 - 2 = 7.
    void alignAndSameSize_data()
    {
        QTest::addColumn<int>("align");
        QTest::addColumn<QRectF>("second");
        // First object at (20, 4) 40 x 10; the second starts at (5, 1) 10 x 4.
        QTest::newRow("left") << int(Align::Left) << QRectF(20, 1, 10, 4);
        QTest::newRow("right") << int(Align::Right) << QRectF(50, 1, 10, 4);
        QTest::newRow("top") << int(Align::Top) << QRectF(5, 4, 10, 4);
        QTest::newRow("bottom") << int(Align::Bottom) << QRectF(5, 10, 10, 4);
        QTest::newRow("hcenter") << int(Align::HorizontalCenter) << QRectF(35, 1, 10, 4);
        QTest::newRow("vcenter") << int(Align::VerticalCenter) << QRectF(5, 7, 10, 4);
    }

    void alignAndSameSize()
    {
        QFETCH(int, align);
        QFETCH(QRectF, second);
        DesignDocument d;
        d.setLayout(bands());
        const ObjectRef first = d.addObject(1, label(20, 4, 40, 10));
        const ObjectRef other = d.addObject(1, label(5, 1, 10, 4));
        d.select({first, other});
        d.alignSelection(Align(align));
        QCOMPARE(rectOf(d.object(other)), second);
        QCOMPARE(rectOf(d.object(first)), QRectF(20, 4, 40, 10));

        // sameSize copies the reference object's width, height or both onto the others; the undo
        // between the cases puts the width back to 10 before the height is copied.
        d.sameSize(SameSize::Width);
        QCOMPARE(d.object(other).width, 40.0);
        QCOMPARE(d.object(other).height, 4.0);
        d.undo();
        d.sameSize(SameSize::Height);
        QCOMPARE(d.object(other).width, 10.0);
        QCOMPARE(d.object(other).height, 10.0);
        d.sameSize(SameSize::Both);
        QCOMPARE(QSizeF(d.object(other).width, d.object(other).height), QSizeF(40, 10));
    }

    // Equal gaps between the outermost objects, whatever the order of selection; one undo step.
    void distribute()
    {
        // Sorted by left edge the objects are a, c, b, whatever order they are selected in.
        DesignDocument d;
        d.setLayout(bands());
        const ObjectRef a = d.addObject(1, label(10, 1, 10, 4));
        const ObjectRef b = d.addObject(1, label(90, 2, 20, 4));
        const ObjectRef c = d.addObject(1, label(25, 3, 30, 4));
        d.select({b, c, a});
        d.distribute(Qt::Horizontal);
        // From 10 to 110 hold 60 of widths: two gaps of 20.
        QCOMPARE(rectOf(d.object(a)), QRectF(10, 1, 10, 4));
        // c's new left is a's right (20) plus the 20 mm gap, 40; a and b, the outermost, stay
        // where they were.
        QCOMPARE(rectOf(d.object(c)), QRectF(40, 3, 30, 4));
        QCOMPARE(rectOf(d.object(b)), QRectF(90, 2, 20, 4));
        d.undo();
        QCOMPARE(rectOf(d.object(c)), QRectF(25, 3, 30, 4));
        // Tops 1, 2 and 3 with heights of 4 span 1 to 7, 6 mm against 12 of heights, so each gap
        // is (6 - 12) / 2 = -3: b sits at 5 - 3 = 2 and c at 6 - 3 = 3, where they already were.
        d.distribute(Qt::Vertical);
        // From 1 to 7 hold 12 of heights: the objects overlap by equal amounts.
        QCOMPARE(d.object(a).top, 1.0);
        QCOMPARE(d.object(b).top, 2.0);
        QCOMPARE(d.object(c).top, 3.0);
        d.select({a, b});
        d.distribute(Qt::Horizontal); // two objects: nothing to share
        QCOMPARE(rectOf(d.object(a)), QRectF(10, 1, 10, 4));
        QCOMPARE(rectOf(d.object(b)), QRectF(90, 2, 20, 4));
    }

    // Covers the document's own clipboard: cut empties the band, each paste shifts by one more
    // grid step and takes the lowest free names, and delete and its undo restore both objects and
    // selection.
    void cutPasteAndDelete()
    {
        DesignDocument d;
        d.setLayout(bands());
        const ObjectRef a = d.addObject(1, label(10, 2));
        const ObjectRef b = d.addObject(1, label(10, 9));
        QVERIFY(!d.canPaste());
        d.select({b, a});
        d.cut();
        QVERIFY(d.layout().bands[1].components.isEmpty());
        QVERIFY(d.selection().isEmpty());
        QVERIFY(d.canPaste());
        // Cutting two objects is recorded as one step.
        QCOMPARE(d.undoText(), QStringLiteral("Recortar"));

        // Into another band, one grid step further, names free in the layout.
        d.setGrid(2);
        // Pasted into band 2 with a 2 mm grid, (10, 2) and (10, 9) land at (12, 4) and (12, 11).
        // They come out in the originals' layout order, a first, though b was selected first, and
        // the copies become the selection.
        d.paste(2);
        const QList<Component>& summary = d.layout().bands[2].components;
        QCOMPARE(summary.size(), 2);
        QCOMPARE(rectOf(summary[0]), QRectF(12, 4, 30, 5));
        QCOMPARE(rectOf(summary[1]), QRectF(12, 11, 30, 5));
        QCOMPARE(d.selection(), (QList<ObjectRef>{{2, 0}, {2, 1}}));
        // Without a band the copies are expected in band 2 again, one further grid step on at (14,
        // 6); the cut freed Rotulo1 and Rotulo2 for the first paste, so this one gets Rotulo3 and
        // Rotulo4.
        d.paste();
        const QList<Component> again = d.layout().bands[2].components;
        QCOMPARE(again.size(), 4);
        QCOMPARE(rectOf(again[2]), QRectF(14, 6, 30, 5));
        QStringList names;
        for (const Component& c : again)
            names << c.name;
        QCOMPARE(names, (QStringList{"Rotulo1", "Rotulo2", "Rotulo3", "Rotulo4"}));

        d.select({{2, 1}, {2, 3}});
        // Removing positions 1 and 3 together leaves the objects at 0 and 2, now numbered 0 and 1.
        d.deleteSelection();
        QCOMPARE(d.layout().bands[2].components.size(), 2);
        QCOMPARE(d.layout().bands[2].components[0].name, QStringLiteral("Rotulo1"));
        QCOMPARE(d.layout().bands[2].components[1].name, QStringLiteral("Rotulo3"));
        // Undo puts both objects back at their old positions and brings back the selection they
        // had.
        d.undo();
        QCOMPARE(d.layout().bands[2].components, again);
        QCOMPARE(d.selection(), (QList<ObjectRef>{{2, 1}, {2, 3}}));

        // A property change keeps names unique.
        d.changeSelection(QStringLiteral("Nome"), [](Component& c) { c.name = QStringLiteral("Rotulo1"); });
        // Both selected objects are set to Rotulo1, which components[0] already holds, so the
        // first of them gets the next free name, Rotulo2.
        QCOMPARE(d.layout().bands[2].components[1].name, QStringLiteral("Rotulo2"));
        d.select({{2, 0}});
        d.changeSelection(QStringLiteral("Texto"), [](Component& c) { c.text = QStringLiteral("Total"); c.font.bold = true; });
        QCOMPARE(d.layout().bands[2].components[0].text, QStringLiteral("Total"));
        // The undo text is the one passed to changeSelection.
        QCOMPARE(d.undoText(), QStringLiteral("Texto"));
    }

    // Dropping a field makes a DBText bound to the pipeline and field, named from its own Campo
    // counter and snapped to the grid, with a size the test only bounds to 15..60 by 4..8 mm.
    void fieldDrop()
    {
        DesignDocument d;
        d.setLayout(bands());
        // The data view lists PEDIDOS with two fields; ITENS, dropped below, is not in it.
        d.setDataView({{QStringLiteral("PEDIDOS"), {QStringLiteral("NUMERO"), QStringLiteral("CLIENTE")}}});
        const ObjectRef f = d.dropField(1, {20.4, 3.3}, QStringLiteral("PEDIDOS"), QStringLiteral("CLIENTE"));
        const Component& c = d.object(f);
        QCOMPARE(c.type, ComponentType::DBText);
        QCOMPARE(c.name, QStringLiteral("Campo1"));
        QCOMPARE(c.pipeline, QStringLiteral("PEDIDOS"));
        QCOMPARE(c.field, QStringLiteral("CLIENTE"));
        QCOMPARE(QPointF(c.left, c.top), QPointF(20, 3));
        QVERIFY(c.width >= 15 && c.width <= 60);
        QVERIFY(c.height >= 4 && c.height <= 8);
        // The report had no data pipeline, so the first drop sets it.
        QCOMPARE(d.layout().dataPipeline, QStringLiteral("PEDIDOS"));
        QCOMPARE(d.selection(), QList<ObjectRef>{f});

        // A second pipeline's field leaves the report's pipeline alone; undo takes it away again.
        d.dropField(1, {0, 10}, QStringLiteral("ITENS"), QStringLiteral("VALOR"));
        QCOMPARE(d.layout().dataPipeline, QStringLiteral("PEDIDOS"));
        QCOMPARE(d.layout().bands[1].components[1].name, QStringLiteral("Campo2"));
        // Two undos remove both fields, and the first drop's undo also clears the data pipeline,
        // so it was set in that same step.
        d.undo();
        d.undo();
        QVERIFY(d.layout().dataPipeline.isEmpty());
        QVERIFY(d.layout().bands[1].components.isEmpty());
    }

    // Bands added in any order are kept in page order; each entry below is the band type as an int
    // followed by its group field. Group headers nest outer first (CLIENTE, then DATA) and footers
    // inner first (DATA, then CLIENTE).
    void bandsInPageOrder()
    {
        DesignDocument d;
        // An empty layout, so the first addBand lands at index 0.
        d.setLayout(Layout());
        const int detail = d.addBand(BandType::Detail);
        d.addBand(BandType::PageFooter);
        d.addBand(BandType::Title);
        d.addBand(BandType::GroupHeader, QStringLiteral("CLIENTE"));
        d.addBand(BandType::GroupFooter, QStringLiteral("CLIENTE"));
        d.addBand(BandType::GroupHeader, QStringLiteral("DATA"));
        d.addBand(BandType::GroupFooter, QStringLiteral("DATA"));
        d.addBand(BandType::Summary);
        d.addBand(BandType::PageHeader);
        QCOMPARE(detail, 0);
        // A second Detail is not added: the existing detail band's index, 4, comes back, and the
        // list below holds a single 3.
        QCOMPARE(d.addBand(BandType::Detail), 4);
        QStringList order;
        for (const Band& b : d.layout().bands)
            order << QString::number(int(b.type)) + b.groupField;
        QCOMPARE(order, (QStringList{"0", "1", "2CLIENTE", "2DATA", "3", "4DATA", "4CLIENTE", "5", "6"}));

        // Removing a band keeps the selection on the same objects.
        d.addObject(4, label(1, 1));
        // Band 7 comes after the two group footers; removing band 4 moves it to 6.
        d.addObject(7, label(1, 1));
        d.selectAll();
        // The object in band 4 goes with its band, so only the other object's ref remains,
        // renumbered from {7, 0} to {6, 0}.
        d.removeBand(4);
        QCOMPARE(d.selection(), (QList<ObjectRef>{ObjectRef{6, 0}}));
        QCOMPARE(d.layout().bands[6].type, BandType::Summary);
        // Undo brings the detail band back together with its object.
        d.undo();
        QCOMPARE(d.layout().bands[4].type, BandType::Detail);
        QCOMPARE(d.layout().bands[4].components.size(), 1);

        // Heights are at least 1 mm and snap to the grid: 0.2 becomes 1 and 12.4 becomes 12. Each
        // call is its own step, and the second undo returns to 6, the height addBand gave the
        // detail band.
        d.setBandHeight(4, 0.2);
        QCOMPARE(d.layout().bands[4].height, 1.0);
        d.setBandHeight(4, 12.4);
        QCOMPARE(d.layout().bands[4].height, 12.0);
        d.undo();
        QCOMPARE(d.layout().bands[4].height, 1.0);
        d.undo();
        QCOMPARE(d.layout().bands[4].height, 6.0);
    }

    // A band is selected alone: objects and band put each other down, and a band inserted or
    // removed before it keeps the same band selected.
    void aBandIsSelectedAlone()
    {
        DesignDocument d;
        d.setLayout(bands());
        d.addObject(1, label(1, 1));
        QSignalSpy spy(&d, &DesignDocument::selectionChanged);
        // Selecting a band drops the object selection, and the spy sees a single selectionChanged
        // for it.
        d.selectBand(2);
        QCOMPARE(d.selectedBand(), 2);
        QVERIFY(d.selection().isEmpty());
        QCOMPARE(spy.size(), 1);
        // The page header is inserted before the summary band, so the selected band moves from 2
        // to 3 and the selection follows it.
        d.addBand(BandType::PageHeader);
        QCOMPARE(d.layout().bands[3].type, BandType::Summary);
        QCOMPARE(d.selectedBand(), 3);
        // Removing band 0 shifts the selected band back to 2.
        d.removeBand(0);
        QCOMPARE(d.selectedBand(), 2);
        d.select({{1, 0}});
        QCOMPARE(d.selectedBand(), -1);
        d.selectBand(1);
        QVERIFY(d.selection().isEmpty());
        // Removing the selected band itself leaves no band selected.
        d.removeBand(1);
        QCOMPARE(d.selectedBand(), -1);
        // An index past the last band is ignored and nothing is selected.
        d.selectBand(9);
        QCOMPARE(d.selectedBand(), -1);
        // A group header's new field goes to its footer in the same step.
        d.setLayout(bands());
        d.addBand(BandType::GroupHeader, QStringLiteral("A"));
        d.addBand(BandType::GroupFooter, QStringLiteral("A"));
        // Band 1 is group header A and band 3 its footer; changing the header's field changes the
        // footer's too, and one undo restores both.
        d.changeBand(1, QStringLiteral("Campo do grupo"), [](Band& b) { b.groupField = QStringLiteral("B"); });
        QCOMPARE(d.layout().bands[3].groupField, QStringLiteral("B"));
        d.undo();
        QCOMPARE(d.layout().bands[1].groupField, QStringLiteral("A"));
        QCOMPARE(d.layout().bands[3].groupField, QStringLiteral("A"));
    }

    // Records the layout and undo text after each kind of edit, checks each edit changed the
    // layout, then walks the whole history back and forward against the recorded states. The saved
    // point is set at the last state, so modified() is true at every other one.
    void undoRedoRestoresEachLayout()
    {
        DesignDocument d;
        d.setLayout(bands());
        QList<Layout> states{d.layout()};
        QList<QString> texts;
        // step runs one edit and records the layout after it and the undo text it left; texts[i -
        // 1] names the step that produced states[i].
        const auto step = [&](const std::function<void()>& op) {
            op();
            states << d.layout();
            texts << d.undoText();
        };
        step([&] { d.addObject(1, label(5, 5)); });
        step([&] { d.dropField(1, {40, 5}, QStringLiteral("P"), QStringLiteral("F")); });
        step([&] { d.selectAll(); d.moveSelection(3, 1); });
        step([&] { d.select({{1, 1}}); d.resizeSelection(4, 2); });
        step([&] { d.selectAll(); d.alignSelection(Align::Bottom); });
        step([&] { d.sameSize(SameSize::Both); });
        step([&] { d.changeSelection(QStringLiteral("Fonte"), [](Component& c) { c.font.size = 14; }); });
        step([&] { d.copy(); d.paste(0); });
        step([&] { d.cut(); });
        step([&] { d.select({{1, 0}}); d.deleteSelection(); });
        step([&] { d.addBand(BandType::PageFooter); });
        step([&] { d.setBandHeight(0, 30); });
        step([&] { d.changeBand(1, QStringLiteral("Manter junto"), [](Band& b) { b.keepTogether = true; b.height = 7.5; }); });
        step([&] { d.addBand(BandType::GroupHeader, QStringLiteral("A")); });
        step([&] { d.addBand(BandType::GroupFooter, QStringLiteral("A")); });
        step([&] { d.changeBand(1, QStringLiteral("Campo do grupo"), [](Band& b) { b.groupField = QStringLiteral("B"); b.repeatHeader = true; }); });
        step([&] { d.removeBand(2); });
        step([&] { d.changePage(QStringLiteral("Orientação"), [](Layout& l) { l.landscape = true; l.marginLeft = 15; }); });
        // Each step must change the layout, or its undo could not be told apart from the one
        // before.
        for (qsizetype i = 1; i < states.size(); ++i)
            QVERIFY2(!(states[i] == states[i - 1]), qPrintable(texts[i - 1]));

        // Marks the final state as saved; from here each earlier state must report modified.
        d.setUnmodified();
        for (qsizetype i = states.size() - 1; i > 0; --i) {
            QCOMPARE(d.undoText(), texts[i - 1]);
            d.undo();
            QVERIFY2(d.layout() == states[i - 1], qPrintable(texts[i - 1]));
            QVERIFY(d.modified());
        }
        QVERIFY(!d.canUndo());
        for (qsizetype i = 1; i < states.size(); ++i) {
            d.redo();
            QVERIFY2(d.layout() == states[i], qPrintable(texts[i - 1]));
            // Only the last redo returns to the saved state.
            QCOMPARE(d.modified(), i != states.size() - 1);
        }
        QVERIFY(!d.canRedo());

        // Back to the loaded layout is unmodified; a new change after undoing past the saved
        // state leaves it unreachable.
        d.setLayout(bands());
        // Undoing the only edit returns to the loaded layout, which counts as unmodified.
        d.addObject(1, label(0, 0));
        d.undo();
        QVERIFY(!d.modified());
        // The saved point is now the state with one object; undo and a new addObject replace the
        // redo branch that held it, so neither the new state nor the loaded one below it is the
        // saved one.
        d.redo();
        d.setUnmodified();
        d.undo();
        d.addObject(1, label(9, 0));
        QVERIFY(d.modified());
        d.undo();
        QVERIFY(d.modified());
    }

    // Moves one object in layouts of 20 and of 500 objects and compares the history sizes: equal
    // sizes show that a step stores only the changed object, not the whole layout.
    void historyKeepsOnlyWhatChanged()
    {
        qsizetype bytes[2] = {0, 0};
        const int sizes[2] = {20, 500};
        for (int i = 0; i < 2; ++i) {
            DesignDocument d;
            d.setLayout(filled(sizes[i]));
            d.select({{1, 0}});
            d.moveSelection(2, 1);
            bytes[i] = d.historyBytes();
        }
        QCOMPARE(bytes[1], bytes[0]);
        // The object before and after, and the step's own bookkeeping.
        QVERIFY(bytes[0] < 5 * qsizetype(sizeof(Component)));

        // Moving everything keeps each object twice (before and after) and no more.
        DesignDocument d;
        // With 500 objects moved, each kept before and after gives at least 1000 components'
        // worth, and the step's own overhead must stay under 300 more.
        d.setLayout(filled(500));
        d.selectAll();
        d.moveSelection(2, 1);
        QVERIFY(d.historyBytes() >= 1000 * qsizetype(sizeof(Component)));
        QVERIFY(d.historyBytes() < 1300 * qsizetype(sizeof(Component)));
    }

    // Builds a layout only through document calls, then checks that Layout::toText and fromText
    // give it back unchanged and that names were assigned per kind.
    void designedLayoutRoundTrips()
    {
        DesignDocument d;
        d.setLayout(Layout());
        // The title goes in at 0, the detail after it and the group header between them, which
        // leaves the detail at index 2.
        const int title = d.addBand(BandType::Title);
        d.addBand(BandType::Detail);
        d.addBand(BandType::GroupHeader, QStringLiteral("CLIENTE"));
        Component heading = label(0, 0, 120, 8);
        heading.text = QStringLiteral("Pedidos por cliente");
        heading.font.size = 14;
        d.addObject(title, heading);
        const int detail = 2;
        d.dropField(detail, {0, 0.5}, QStringLiteral("PEDIDOS"), QStringLiteral("NUMERO"));
        d.dropField(detail, {40, 0.5}, QStringLiteral("PEDIDOS"), QStringLiteral("VALOR"));
        // Applies to the selection, which the second dropField left as the VALOR field.
        d.changeSelection(QStringLiteral("Formato"), [](Component& c) {
            c.displayFormat = QStringLiteral("#,##0.00");
            c.alignment = Qt::AlignRight;
        });
        Component line;
        line.type = ComponentType::Line;
        line.width = 190;
        line.height = 1;
        // A line without a name, added to band 1, the group header, gets the first line name,
        // Linha1.
        d.addObject(1, line);
        d.changePage(QStringLiteral("Papel"), [](Layout& l) { l.pageSize = QStringLiteral("A5"); });
        QCOMPARE(Layout::fromText(d.layout().toText()), d.layout());
        QCOMPARE(d.layout().bands[2].components[1].name, QStringLiteral("Campo2"));
        QCOMPARE(d.layout().bands[1].components[0].name, QStringLiteral("Linha1"));
    }
};

QTEST_MAIN(TstDesignDocument)
#include "tst_designdocument.moc"
