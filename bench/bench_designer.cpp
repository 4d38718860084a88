// Measures the report designer on a layout of 500 objects across five bands: the document alone
// (loading, selecting all and moving, undo and redo, with what the undo history holds after each
// step), then the designer window doing the same with its repaints (offscreen when there is no
// display).
#include "platform/report/Report.h"
#include "platform/report/designer/DesignDocument.h"
#include "platform/report/designer/Designer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// There are five bands, each 40 high. Object i is a Label, DBText or Line by i % 3 and goes into
// band i % 5, so every band gets all three kinds. Its left edge is (i % 10) * 19, leaving a gap of
// 1 after the width of 18, and its top is (i / 50 % 10) * 4; for example, i = 123 gives left 57
// and top 8.
report::Layout bigLayout(int objects)
{
    using namespace report;
    Layout l;
    l.name = QStringLiteral("Bench");
    l.dataPipeline = QStringLiteral("VENDAS");
    const BandType types[] = {BandType::Title, BandType::PageHeader, BandType::Detail, BandType::Summary,
                              BandType::PageFooter};
    for (BandType t : types) {
        Band b;
        b.type = t;
        b.height = 40;
        l.bands << b;
    }
    for (int i = 0; i < objects; ++i) {
        Component c;
        switch (i % 3) {
        case 0:
            c.type = ComponentType::Label;
            c.text = QStringLiteral("Rótulo %1").arg(i);
            break;
        case 1:
            c.type = ComponentType::DBText;
            c.pipeline = QStringLiteral("VENDAS");
            c.field = QStringLiteral("VALOR_%1").arg(i);
            c.displayFormat = QStringLiteral("#,##0.00");
            break;
        default:
            c.type = ComponentType::Line;
            c.height = 1;
            break;
        }
        c.name = QStringLiteral("Obj%1").arg(i + 1);
        c.left = (i % 10) * 19;
        c.top = (i / 50 % 10) * 4;
        c.width = 18;
        // Indexing by i % 5 relies on all five bands having been appended above.
        l.bands[i % 5].components << c;
    }
    return l;
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void line(const char* what, double millis, const report::designer::DesignDocument& d)
{
    // Each line shows a label, the time in milliseconds, and the document's current history size
    // in bytes.
    std::printf("%-28s %9.3f ms   history %9lld bytes\n", what, millis, static_cast<long long>(d.historyBytes()));
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is chosen only when neither DISPLAY nor QT_QPA_PLATFORM is set, and
    // it must be set before QApplication is built.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int objects = 500;
    const report::Layout layout = bigLayout(objects);
    report::designer::DesignDocument d;
    std::printf("layout: %d objects in %lld bands; one object %zu bytes (sizeof)\n", objects,
                static_cast<long long>(layout.bands.size()), sizeof(report::Component));

    QElapsedTimer t;
    t.start();
    d.setLayout(layout);
    line("setLayout", ms(t), d);

    t.start();
    d.selectAll();
    d.moveSelection(2, 3);
    line("selectAll + moveSelection", ms(t), d);

    t.start();
    d.undo();
    line("undo", ms(t), d);

    t.start();
    d.redo();
    line("redo", ms(t), d);

    // Loads the layout again before the one-object test.
    d.setLayout(layout);
    d.select({{2, 0}});
    t.start();
    for (int i = 0; i < 100; ++i)
        d.moveSelection(1, 0);
    line("100 moves of one object", ms(t), d);
    // The whole history size divided by the 100 moves.
    std::printf("history per one-object move: %lld bytes\n", static_cast<long long>(d.historyBytes() / 100));

    // The window: each step ends when its repaint is done.
    std::printf("designer window:\n");
    report::Report report;
    report.setLayout(layout);
    report::designer::Designer window;
    // The open time covers setReport, show, a synchronous repaint and the events still pending.
    t.start();
    window.setReport(&report);
    window.show();
    window.repaint();
    QApplication::processEvents();
    line("open (setReport + show)", ms(t), window.document());
    t.start();
    window.document().selectAll();
    window.document().moveSelection(2, 3);
    // repaint() paints at once; processEvents then delivers whatever the paint queued.
    window.repaint();
    QApplication::processEvents();
    line("selectAll + move + repaint", ms(t), window.document());
    t.start();
    window.document().undo();
    window.repaint();
    QApplication::processEvents();
    line("undo + repaint", ms(t), window.document());
    return 0;
}
