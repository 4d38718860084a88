// Several PDFs joined into one, in order, and the file appearing only when complete.
#include "SmallDisk.h"
#include "platform/files/PdfJoin.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A PDF with one page per text.
void writePdf(const QString& path, const QStringList& pageTexts)
{
    // The painter is declared after the writer, so it is destroyed first and ends the painting;
    // the PDF is complete when the function returns.
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pageTexts.size(); ++i) {
        // The writer already starts with one page, so a new page is added only before the second
        // and later texts.
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(200, 400), pageTexts[i]);
    }
}

// The text of each page, in order.
QStringList pageTexts(const QString& path)
{
    QProcess p;
    // pdftotext writes to standard output when given "-". The -layout option keeps each page's
    // text where it was placed.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished();
    // Pages are separated by form feeds, and a trailing one leaves an empty last piece. For
    // example, "A\fB\f" splits into A, B and an empty text, and the empty one is dropped.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QChar(u'\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& page : pages)
        page = page.trimmed();
    return pages;
}

} // namespace

class TstPdfJoin : public QObject {
    Q_OBJECT
private slots:
    void thePagesOfEveryInputFollowInOrder()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.pdf")), b = dir.filePath(QStringLiteral("b.pdf")),
                      c = dir.filePath(QStringLiteral("c ç.pdf"));
        writePdf(a, {QStringLiteral("Cópia 1")});
        writePdf(b, {QStringLiteral("Cópia 2 página 1"), QStringLiteral("Cópia 2 página 2")});
        writePdf(c, {QStringLiteral("Cópia 3")});
        const QString out = dir.filePath(QStringLiteral("todas.pdf"));
        writePdf(out, {QStringLiteral("antigo")}); // an earlier file of that name is replaced
        files::joinPdfFiles({a, b, c}, out);
        QCOMPARE(pageTexts(out), (QStringList{QStringLiteral("Cópia 1"), QStringLiteral("Cópia 2 página 1"),
                                              QStringLiteral("Cópia 2 página 2"), QStringLiteral("Cópia 3")}));
        // After success, no .part file may be left beside the output.
        QVERIFY(!QFile::exists(out + QStringLiteral(".part")));
    }

    void aFailureSaysWhyAndLeavesNoFileUnderTheName()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("a.pdf"));
        writePdf(good, {QStringLiteral("Cópia 1")});
        const QString broken = dir.filePath(QStringLiteral("quebrado.pdf"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("isto não é um PDF");
        f.close();
        struct Case {
            QStringList inputs;
            QString output;
            QString says;
        };
        // A folder that is a file: no one may write there, root included.
        const QString notAFolder = good;
        // The four cases are: an input that is not a PDF, an input that does not exist, an output
        // folder that is really a file, and an empty list.
        const QList<Case> cases{
            {{good, broken}, dir.filePath(QStringLiteral("x.pdf")), QStringLiteral("Não foi possível ler o PDF")},
            {{good, dir.filePath(QStringLiteral("falta.pdf"))}, dir.filePath(QStringLiteral("x.pdf")),
             QStringLiteral("Não foi possível ler o PDF")},
            {{good}, notAFolder + QStringLiteral("/x.pdf"),
             QStringLiteral("Não foi possível gravar o arquivo %1/x.pdf: a pasta não existe. Crie a pasta ou escolha outra.")
                 .arg(notAFolder)},
            {{}, dir.filePath(QStringLiteral("x.pdf")), QStringLiteral("Nenhum PDF para juntar.")},
        };
        for (const Case& c : cases) {
            QString message;
            try {
                files::joinPdfFiles(c.inputs, c.output);
            } catch (const std::runtime_error& e) {
                message = QString::fromUtf8(e.what());
            }
            // startsWith lets the message carry detail after the expected opening, such as the
            // file name.
            QVERIFY2(message.startsWith(c.says), qPrintable(c.output + QStringLiteral(": ") + message));
            // Whatever failed, neither the output name nor its .part sibling may exist afterwards.
            QVERIFY(!QFile::exists(c.output));
            QVERIFY(!QFile::exists(c.output + QStringLiteral(".part")));
        }
    }

    // A disk that fills up while the PDF is written: the cause is said, nothing is left.
    void aFullDiskIsAFailure()
    {
        QTemporaryDir dir;
        QStringList inputs;
        // Twenty pages of long text make the joined file too large for the small disk below.
        for (int i = 0; i < 20; ++i) {
            inputs << dir.filePath(QStringLiteral("%1.pdf").arg(i));
            writePdf(inputs.last(), {QStringLiteral("Cópia %1 com um texto longo o bastante").arg(i)});
        }
        SmallDisk disk(32);
        QVERIFY2(disk.ready(), qPrintable(disk.error()));
        const QString out = disk.path() + QStringLiteral("/todas.pdf");
        QString message;
        try {
            files::joinPdfFiles(inputs, out);
        } catch (const std::runtime_error& e) {
            message = QString::fromUtf8(e.what());
        }
        QCOMPARE(message, QStringLiteral("Não foi possível gravar o arquivo %1: %2. Libere espaço no disco ou escolha "
                                         "outro lugar e tente de novo.")
                              .arg(out, disk.cause()));
        // The small disk must end fully empty, hidden files included, so no partial output is left
        // behind.
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_MAIN(TstPdfJoin)
#include "tst_pdfjoin.moc"
