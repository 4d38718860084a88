// The template variables palette beside a real LibreOffice, started headless by the bridge.
#include "MergeFixture.h"
#include "OfficeTestSupport.h"

#include "models/U_ModeloDocumentoDetalheArquivo.h"
#include "office/LibreOffice.h"
#include "platform/dataset/DataSource.h"

#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <csignal>

namespace {

// Model ids passed to fx().addModel. Each model's query ids are derived as id*10, plus 1 or 2 for
// further queries. So Cidades's CLIENTE query is 300, and Detail's PEDIDOS query 371 names 370 as
// its parent.
enum Model { Cidades = 30, TwoQueries = 31, Salvar = 32, FormatOdt = 33, FormatDocx = 34, FormatDoc = 35, Gone = 36, Detail = 37 };

// Selects customers with key at most :ULTIMO. initTestCase gives that parameter a default of 3.
// The aliased columns CODIGO and NOME become the palette tags <<CODIGO>> and <<NOME>>.
const QString CidadesSql = QStringLiteral("SELECT C.ID_CLIENTE CODIGO, C.NOME FROM ZEKTA.CLIENTE C WHERE C.ID_CLIENTE <= :ULTIMO");

// Collects the item texts in row order, so comparing the result with a QStringList also checks the
// order of the tags.
QStringList tagsOf(const QListWidget& list)
{
    QStringList tags;
    for (int i = 0; i < list.count(); ++i)
        tags << list.item(i)->text();
    return tags;
}

} // namespace

// Runs TF_ModeloDocumentoDetalheArquivo against a LibreOffice registered in the fixture's
// registry. Each test opens one model row, writes its file to the temporary folder and shows the
// palette over it. The test then checks that no office process of this test is left afterwards.
class TstPaletteLibreOffice : public QObject {
    Q_OBJECT
    std::unique_ptr<MergeFixture> m_fx;
    // Bytes of the carta_cliente.odt resource, read in initTestCase; used as the file of most
    // models.
    QByteArray m_carta;
    // The same letter stored by the office in the Word 2007 XML filter; it is the file of the
    // FormatDocx model.
    QByteArray m_docx;

    // Valid only between initTestCase, which creates m_fx, and cleanupTestCase, which resets it.
    MergeFixture& fx() { return *m_fx; }

    // The next insertion and save each say that the document is gone.
    void saysTheDocumentIsGone(TF_ModeloDocumentoDetalheArquivo& palette, const QString& tag)
    {
        // The insertion must show exactly one dialog whose text contains DocumentGoneText. The
        // record is then cleared so the save's dialogs can be compared on their own.
        palette.InsertTag(tag);
        QCOMPARE(fx().dialogs.shown.size(), 1);
        QVERIFY2(fx().dialogs.shown[0].text.contains(TF_ModeloDocumentoDetalheArquivo::DocumentGoneText),
                 qPrintable(fx().dialogs.shown[0].text));
        fx().dialogs.shown.clear();
        // The save must show one dialog only: the save failure sentence followed by the same gone
        // text.
        palette.btnSalvar->click();
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Não foi possível Salvar o Documento.\n")
                                                   + TF_ModeloDocumentoDetalheArquivo::DocumentGoneText});
        fx().dialogs.shown.clear();
    }

    // The model list the palette returns the file to: one model row, kept by its key.
    struct ModelList {
        // Holds the single row whose key is the given id. The palette reads it through source,
        // which points at rows. Each test declares the ModelList before its palette, so the list
        // outlives the palette.
        data::DataSet rows;
        data::DataSource source;

        explicit ModelList(int id)
        {
            rows.setConnection(&DBXConnection());
            rows.setCommandText(
                QStringLiteral("SELECT * FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO"));
            // The update table, together with the key field set after open, is what post and
            // applyUpdates use to write MODELO back. savingAndClosingKeepsTheFormat checks this by
            // reading the column again.
            rows.setUpdateTableName(QStringLiteral("ZEKTA.MODELO_DOCUMENTO"));
            // Runs once the row is fetched, marking ID_MODELO_DOCUMENTO as the key of the data
            // set.
            rows.afterOpen = [](data::DataSet& ds) { data::SetKeyFields(ds, {QStringLiteral("ID_MODELO_DOCUMENTO")}); };
            rows.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(id);
            rows.open();
            source.setDataSet(&rows);
        }

        // MODELO holds the template file's bytes. A palette save changes this value, and the tests
        // compare it with the bytes read before.
        QByteArray modelo() const { return rows.value(QStringLiteral("MODELO")).toByteArray(); }
    };

    // The palette over the model's file, written to the temporary folder, shown.
    std::unique_ptr<TF_ModeloDocumentoDetalheArquivo> showPalette(ModelList& list, const QString& fileName)
    {
        // The name only chooses the file in the temporary folder; any name works, e.g. cursor.odt
        // for the Cidades model, since only the row's bytes are written.
        const QString path = fx().temp.filePath(fileName);
        // Returns null when the file cannot be written in full; every caller checks the pointer
        // with QVERIFY.
        if (!writeTemplate(list, path))
            return nullptr;
        // The palette is built over the list's data source and the registry where LibreOffice was
        // registered, so it starts the office through that registry.
        auto palette = std::make_unique<TF_ModeloDocumentoDetalheArquivo>(&list.source, nullptr, &fx().registry);
        // Set before show. The tests expect OfficeDocument to be open as soon as show returns, so
        // show must already know the file.
        palette->TemplateFileName = path;
        palette->show();
        return palette;
    }

    // The model's file, as the model detail window writes it before showing the palette.
    static bool writeTemplate(const ModelList& list, const QString& path)
    {
        QFile f(path);
        // True only if the open succeeds and the number of bytes written equals the size of
        // MODELO; a short write gives false.
        return f.open(QIODevice::WriteOnly) && f.write(list.modelo()) == list.modelo().size();
    }

    // The text of a document given by its bytes, converted by an office of its own.
    QString textOf(const QByteArray& bytes, const QString& fileName)
    {
        // The inner block closes the file before the office loads it, so every written byte is on
        // disk first.
        const QString path = fx().temp.filePath(fileName);
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return QString();
            f.write(bytes);
        }
        // A service manager created from the same registry. The document is loaded hidden, read
        // and disposed, so it does not touch the palette's document.
        auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(
            fx().registry.CreateOleObject(office::OpenOfficeClassName));
        auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
        auto doc = desktop->loadComponentFromURL(office::fileUrl(path), QStringLiteral("_blank"), 0,
                                                 {{QStringLiteral("Hidden"), true}});
        // documentText is given path plus .txt as the place for the plain text; the document is
        // disposed before returning.
        const QString text = documentText(*doc, path + QStringLiteral(".txt"));
        doc->dispose();
        return text;
    }

    // The demo letter stored by the office in another filter.
    QByteArray converted(const QString& from, const QString& file, const QString& filter)
    {
        auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(
            fx().registry.CreateOleObject(office::OpenOfficeClassName));
        auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
        auto doc = desktop->loadComponentFromURL(office::fileUrl(from), QStringLiteral("_blank"), 0,
                                                 {{QStringLiteral("Hidden"), true}});
        const QString path = fx().temp.filePath(file);
        // Writes a copy in the given filter, then reads it back. An empty array on any failure is
        // what initTestCase checks.
        doc->storeToURL(office::fileUrl(path),
                        {{QStringLiteral("FilterName"), filter}, {QStringLiteral("NoThumbnail"), true}});
        doc->dispose();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The palette inserts at this cursor, so tests move it with gotoStart, goRight or gotoEnd
    // before each insertion.
    static std::shared_ptr<office::OOTextViewCursor> viewCursor(TF_ModeloDocumentoDetalheArquivo& palette)
    {
        return palette.OfficeDocument->getCurrentController()->getViewCursor();
    }

    // Each call gets its own file name, so every text dump stays apart from the previous ones.
    QString paletteText(TF_ModeloDocumentoDetalheArquivo& palette, const QString& name)
    {
        return documentText(*palette.OfficeDocument, fx().temp.filePath(name));
    }

    // Drags the item from the list and lets it go at a screen point.
    static void drag(TF_ModeloDocumentoDetalheArquivo& palette, int row, const QPoint& global)
    {
        // The press is at the item's centre in viewport coordinates; the global release point is
        // mapped into the same coordinates.
        QWidget* viewport = palette.ListBox1->viewport();
        const QPoint start = palette.ListBox1->visualItemRect(palette.ListBox1->item(row)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        const QPoint end = viewport->mapFromGlobal(global);
        // The distance between press and release must exceed startDragDistance, or the moves would
        // not start a drag at all.
        QVERIFY((end - start).manhattanLength() > QApplication::startDragDistance());
        // Moves halfway and then to the end, so the drag has begun before the button is let go at
        // the end point.
        QTest::mouseMove(viewport, (start + end) / 2);
        QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    }

    static QPoint outside(const TF_ModeloDocumentoDetalheArquivo& palette)
    {
        // A point 80 pixels right of and 60 pixels below the frame's bottom-right corner, so it
        // lies outside the palette window.
        return palette.frameGeometry().bottomRight() + QPoint(80, 60);
    }

    static QString fileOf(int model, const char* ext)
    {
        // For example fileOf(33, "odt") gives "modelo33.odt".
        return QStringLiteral("modelo%1.%2").arg(model).arg(QLatin1String(ext));
    }

private slots:
    void initTestCase()
    {
        // The whole test needs an installed LibreOffice and stops here without one.
        QVERIFY(office::libreOfficeInstalled());
        m_fx = std::make_unique<MergeFixture>();
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true; // no display here; the palette asks for a visible office
        office::registerLibreOffice(fx().registry, options);
        // An ULTIMO control holding 3, matching the default given to every ULTIMO parameter below.
        fx().controls.edit(QStringLiteral("ULTIMO"), QStringLiteral("3"), 1);

        m_carta = MergeFixture::resource(QStringLiteral("carta_cliente.odt"));
        QVERIFY(!m_carta.isEmpty());
        const QString cartaPath = fx().temp.filePath(QStringLiteral("fonte.odt"));
        {
            QFile f(cartaPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(m_carta);
        }
        // The docx bytes are produced by the office itself; the check two lines below requires
        // that this conversion leaves no office process running.
        m_docx = converted(cartaPath, QStringLiteral("fonte.docx"), QStringLiteral("MS Word 2007 XML"));
        QVERIFY(!m_docx.isEmpty());
        QVERIFY(officeProcessesOfThisTest().isEmpty());

        // Cidades gets one CLIENTE query, id 300, with a numeric ULTIMO parameter whose default is
        // 3.
        fx().addModel(Cidades, QStringLiteral("cidades.odt"), m_carta);
        fx().addQuery(Cidades * 10, Cidades, QStringLiteral("CLIENTE"), CidadesSql);
        fx().addParam(Cidades * 10, Cidades, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 1);

        // A customer and its orders.
        fx().addModel(Detail, QStringLiteral("pedidos.odt"), m_carta);
        // CLIENTE is query 370. PEDIDOS, query 371, passes 370 as its parent and filters by
        // :CODIGO, a column of CLIENTE.
        fx().addQuery(Detail * 10, Detail, QStringLiteral("CLIENTE"), CidadesSql);
        fx().addQuery(Detail * 10 + 1, Detail, QStringLiteral("PEDIDOS"),
                      QStringLiteral("SELECT P.ID_PEDIDO, P.SITUACAO FROM ZEKTA.PEDIDO P WHERE P.ID_CLIENTE = :CODIGO"),
                      Detail * 10);
        fx().addParam(Detail * 10, Detail, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 1);

        // Two production queries of distinct columns and a search query: only one production
        // query's columns are listed.
        fx().addModel(TwoQueries, QStringLiteral("duas.odt"), m_carta);
        // The twelve tags expected from a PEDIDO query in theFirstProductionQueryGivesTheTags come
        // from the columns of OrdersSql.
        fx().addQuery(TwoQueries * 10, TwoQueries, QStringLiteral("PEDIDO"), OrdersSql);
        fx().addQuery(TwoQueries * 10 + 1, TwoQueries, QStringLiteral("CIDADE"),
                      QStringLiteral("SELECT CI.NOME CIDADE, CI.UF ESTADO FROM ZEKTA.CIDADE CI"));
        fx().addQuery(TwoQueries * 10 + 2, TwoQueries, QStringLiteral("BUSCA"),
                      QStringLiteral("SELECT C.NOME BUSCA FROM ZEKTA.CLIENTE C"), QVariant(), 1);
        fx().addParam(TwoQueries * 10, TwoQueries, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"),
                      QStringLiteral("3"), 1);

        // Models that share the same setup: each gets a PEDIDO query with id id*10 and an ULTIMO
        // parameter. For example, FormatDocx (34) gets query 340.
        const struct {
            int id;
            const char* file;
            QByteArray bytes;
        } models[] = {{Salvar, "salvar.odt", m_carta},
                      {FormatOdt, "carta_cliente.odt", m_carta},
                      {FormatDocx, "carta.docx", m_docx},
                      {FormatDoc, "pedido.doc", MergeFixture::resource(QStringLiteral("pedido.doc"))},
                      {Gone, "fechado.odt", m_carta}};
        for (const auto& m : models) {
            // An empty resource or a failed conversion stops the test case here.
            QVERIFY(!m.bytes.isEmpty());
            fx().addModel(m.id, QString::fromLatin1(m.file), m.bytes);
            fx().addQuery(m.id * 10, m.id, QStringLiteral("PEDIDO"), OrdersSql);
            fx().addParam(m.id * 10, m.id, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 1);
        }
        // The demo's order letter lists the order's items.
        fx().addQuery(FormatDoc * 10 + 1, FormatDoc, QStringLiteral("ITENS"), ItemsSql, FormatDoc * 10);
    }

    void cleanupTestCase()
    {
        // The fixture goes first, taking its office objects with it; only then may no process of
        // this test remain.
        m_fx.reset();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    // What the dialogs said besides the warning of the template check when the palette gives the
    // file back (these models' templates do not match their queries).
    QStringList shownBesidesTheTemplateCheck()
    {
        QStringList texts;
        for (const ScriptedDialogs::Shown& s : std::as_const(fx().dialogs.shown)) {
            // A dialog is skipped only when all three match: the text prefix, the warning icon and
            // the warning caption. All other texts are returned in the order shown.
            if (s.text.startsWith(QStringLiteral("Confira as marcações do modelo ")) && s.icon == ui::Icon::Warning
                && s.caption == ui::WarningCaption)
                continue;
            texts << s.text;
        }
        return texts;
    }

    // Each test starts with an empty dialog record, so texts() compares only the dialogs of that
    // test.
    void init() { fx().dialogs.shown.clear(); }

    void cleanup()
    {
        // Closes the office objects the merge opened, such as the preview documents of the format
        // test, before checking that no process remains.
        fx().merge->CloseOfficeObjects();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    // Cidades has one production query, so its columns CODIGO and NOME are the whole list. Not
    // even the template check shows a dialog for it.
    void theFirstProductionQueryGivesTheTags()
    {
        {
            ModelList list(Cidades);
            auto palette = showPalette(list, QStringLiteral("cidades.odt"));
            QVERIFY(palette && palette->OfficeDocument);
            QCOMPARE(tagsOf(*palette->ListBox1), (QStringList{"<<CODIGO>>", "<<NOME>>"}));
            QVERIFY(palette->ListBox1->isEnabled());
            QCOMPARE(fx().dialogs.texts(), QStringList());
            palette->close();
        }
        // The inner block has closed and destroyed the palette, so its office must be gone by now.
        QVERIFY(officeProcessesOfThisTest().isEmpty());

        // The statement names no order: the list is one production query's columns, never a mix
        // and never the search query's.
        ModelList list(TwoQueries);
        auto palette = showPalette(list, QStringLiteral("duas.odt"));
        QVERIFY(palette);
        const QStringList orders{"<<ID_PEDIDO>>", "<<DATA_PEDIDO>>", "<<SITUACAO>>", "<<OBSERVACAO>>",
                                 "<<NOME>>",      "<<NOME_CLIENTE>>", "<<ENDERECO>>", "<<CIDADE>>",
                                 "<<UF>>",        "<<DATA_CADASTRO>>", "<<LIMITE_CREDITO>>", "<<VALOR_TOTAL>>"};
        const QStringList cities{"<<CIDADE>>", "<<ESTADO>>"};
        const QStringList tags = tagsOf(*palette->ListBox1);
        // Either production query's columns are accepted. A mix of the two, or the BUSCA column,
        // fails the test.
        QVERIFY2(tags == orders || tags == cities, qPrintable(tags.join(u' ')));
        // Here the template check's warning may appear, but nothing else may.
        QCOMPARE(shownBesidesTheTemplateCheck(), QStringList());
        palette->close();
    }

    // A detail query's table goes in at the cursor: a heading row of its columns and a row of
    // its tags.
    void aDetailTableGoesInAtTheViewCursor()
    {
        ModelList list(Detail);
        auto palette = showPalette(list, QStringLiteral("pedidos.odt"));
        QVERIFY(palette && palette->OfficeDocument);
        // The parent query's tags come first, then the detail query's name, its columns prefixed
        // with PEDIDOS., and the entry that inserts its table.
        QCOMPARE(tagsOf(*palette->ListBox1), (QStringList{"<<CODIGO>>", "<<NOME>>", "PEDIDOS", "<<PEDIDOS.ID_PEDIDO>>",
                                                          "<<PEDIDOS.SITUACAO>>", "[Tabela de PEDIDOS]"}));
        const QString original = paletteText(*palette, QStringLiteral("tabela0.txt"));
        // The cursor at the start, so the table must come before all of the original text.
        viewCursor(*palette)->gotoStart(false);
        palette->InsertTag(QStringLiteral("[Tabela de PEDIDOS]"));
        QCOMPARE(fx().dialogs.texts(), QStringList());
        // In the text dump the table's four cells are four lines: the two headings, then the two
        // tags, followed by the original text.
        QCOMPARE(paletteText(*palette, QStringLiteral("tabela1.txt")),
                 QStringLiteral("ID_PEDIDO\nSITUACAO\n<<PEDIDOS.ID_PEDIDO>>\n<<PEDIDOS.SITUACAO>>\n") + original);
        palette->close();
    }

    void aTagGoesInAtTheViewCursorKeepingTheSelection()
    {
        ModelList list(Cidades);
        auto palette = showPalette(list, QStringLiteral("cursor.odt"));
        QVERIFY(palette && palette->OfficeDocument);
        const QString original = paletteText(*palette, QStringLiteral("cursor0.txt"));
        // The offsets used below, 10 and 4 plus 6, need the text to be long enough.
        QVERIFY(original.size() > 20);

        // The cursor past the start: the tag goes in there, and the cursor after it, so that a
        // tag double-clicked next follows.
        auto cursor = viewCursor(*palette);
        cursor->gotoStart(false);
        // Ten characters in, <<CIDADE>> is inserted. Then a click and double-click on item 1,
        // <<NOME>>, insert it right after. So the expected text is left(10) + <<CIDADE>><<NOME>> +
        // mid(10).
        QVERIFY(cursor->goRight(10, false));
        palette->InsertTag(QStringLiteral("<<CIDADE>>"));
        const QPoint nome = palette->ListBox1->visualItemRect(palette->ListBox1->item(1)).center();
        QTest::mouseClick(palette->ListBox1->viewport(), Qt::LeftButton, {}, nome);
        QTest::mouseDClick(palette->ListBox1->viewport(), Qt::LeftButton, {}, nome);
        QTest::mouseRelease(palette->ListBox1->viewport(), Qt::LeftButton, {}, nome);
        QCOMPARE(fx().dialogs.texts(), QStringList());
        const QString once = paletteText(*palette, QStringLiteral("cursor1.txt"));
        QCOMPARE(once, original.left(10) + QStringLiteral("<<CIDADE>><<NOME>>") + original.mid(10));

        // Some text selected: a tag dragged out of the palette goes in before it, as the office
        // inserts without replacing, and the text stays selected.
        cursor = viewCursor(*palette);
        cursor->gotoStart(false);
        QVERIFY(cursor->goRight(4, false));
        // Four steps right, then six more while extending the selection. The selection covers
        // offsets 4 to 9, which lie before the insertion at 10. So it equals original.mid(4, 6).
        QVERIFY(cursor->goRight(6, true));
        const QString selected = cursor->getString();
        QCOMPARE(selected, original.mid(4, 6));
        // Item 0, <<CODIGO>>, is let go outside the palette. It goes in at offset 4, before the
        // selection, giving once.left(4) + <<CODIGO>> + once.mid(4).
        drag(*palette, 0, outside(*palette));
        QCOMPARE(fx().dialogs.texts(), QStringList());
        const QString text = paletteText(*palette, QStringLiteral("cursor2.txt"));
        QCOMPARE(text, once.left(4) + QStringLiteral("<<CODIGO>>") + once.mid(4));
        // The same six characters are still selected after the drag.
        QCOMPARE(viewCursor(*palette)->getString(), selected);

        // A drag let go over the palette puts nothing in.
        const QRect frame = palette->frameGeometry();
        // Let go 5 pixels above the frame's bottom edge at its centre, which is inside the
        // palette. The clipboard holding <<NOME>> shows the drag ran, while the document text
        // stays unchanged.
        drag(*palette, 1, QPoint(frame.center().x(), frame.bottom() - 5));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("<<NOME>>"));
        QCOMPARE(paletteText(*palette, QStringLiteral("cursor3.txt")), text);
        QCOMPARE(fx().dialogs.texts(), QStringList());
        palette->close();
    }

    void savingOnlyKeepsWhatWasSaved()
    {
        ModelList list(Salvar);
        // The row's bytes before any change, compared after leaving and after saving.
        const QByteArray stored = list.modelo();
        // Leaving without a save gives the model its file unchanged.
        auto palette = showPalette(list, QStringLiteral("salvar.odt"));
        QVERIFY(palette && palette->OfficeDocument);
        viewCursor(*palette)->gotoEnd(false);
        palette->InsertTag(QStringLiteral("<<CIDADE>>"));
        // Leaving without a save hides the palette and ends its office. The row is in edit state,
        // but MODELO still equals stored.
        palette->btnSair->click();
        QVERIFY(!palette->isVisible());
        QVERIFY(officeProcessesOfThisTest().isEmpty());
        QCOMPARE(list.rows.state(), data::DataSet::State::Edit);
        QCOMPARE(list.modelo(), stored);
        // Drops the edit so that the second pass starts from the stored bytes.
        list.rows.cancel();

        // The same palette shown again, as the model detail window does.
        QVERIFY(writeTemplate(list, palette->TemplateFileName));
        palette->show();
        QVERIFY(palette->OfficeDocument);
        // Twelve tags, the columns of this model's PEDIDO query.
        QCOMPARE(palette->ListBox1->count(), 12);
        viewCursor(*palette)->gotoEnd(false);
        palette->InsertTag(QStringLiteral("<<SITUACAO>>"));
        // The save writes the file and the label goes back to the instruction text. <<ID_PEDIDO>>,
        // inserted after the save, must not reach MODELO, as the comparison below shows.
        palette->btnSalvar->click();
        QCOMPARE(palette->Label4->text(), TF_ModeloDocumentoDetalheArquivo::InstructionText);
        palette->InsertTag(QStringLiteral("<<ID_PEDIDO>>"));
        palette->btnSair->click();
        QCOMPARE(shownBesidesTheTemplateCheck(), QStringList());
        QVERIFY(officeProcessesOfThisTest().isEmpty());
        QCOMPARE(list.rows.state(), data::DataSet::State::Edit);
        QVERIFY(list.modelo() != stored);
        // Both versions are converted to text by a separate office. The texts are trimmed so that
        // surrounding whitespace of the dumps does not count.
        const QString original = textOf(stored, QStringLiteral("original.odt"));
        QVERIFY(!original.contains(QStringLiteral("<<SITUACAO>>")) && !original.contains(QStringLiteral("<<ID_PEDIDO>>")));
        const QString text = textOf(list.modelo(), QStringLiteral("salvo.odt"));
        QCOMPARE(text.trimmed(), original.trimmed() + QStringLiteral("<<SITUACAO>>"));
        list.rows.cancel();
    }

    void savingAndClosingKeepsTheFormat_data()
    {
        // Each row gives a model id and a file name. The file's extension picks the format check
        // in the test.
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("file");
        QTest::newRow("odt") << int(FormatOdt) << QStringLiteral("carta_cliente.odt");
        QTest::newRow("docx") << int(FormatDocx) << QStringLiteral("carta.docx");
        QTest::newRow("doc") << int(FormatDoc) << QStringLiteral("pedido.doc");
    }

    void savingAndClosingKeepsTheFormat()
    {
        QFETCH(int, model);
        QFETCH(QString, file);
        ModelList list(model);
        {
            auto palette = showPalette(list, file);
            QVERIFY(palette && palette->OfficeDocument);
            viewCursor(*palette)->gotoEnd(false);
            // Appends plain text at the end, then the tag at the new end, so the letter ends with
            // " Entrega em <<CIDADE>>".
            office::insertAtViewCursor(*palette->OfficeDocument, QStringLiteral(" Entrega em "));
            viewCursor(*palette)->gotoEnd(false);
            palette->InsertTag(QStringLiteral("<<CIDADE>>"));
            // Saves and closes in one step; the palette must be hidden afterwards.
            palette->btnFecharSalvar->click();
            QVERIFY(!palette->isVisible());
            QCOMPARE(shownBesidesTheTemplateCheck(), QStringList());
        }
        QVERIFY(officeProcessesOfThisTest().isEmpty());
        QCOMPARE(list.rows.state(), data::DataSet::State::Edit);
        const QByteArray bytes = list.modelo();
        // For odt the saved bytes must begin with the same header bytes, the eight-byte name
        // "mimetype" at offset 30, and the 39-byte text type right after it at offset 38.
        if (file.endsWith(QStringLiteral(".odt"))) {
            QVERIFY(bytes.startsWith("PK\x03\x04"));
            QCOMPARE(bytes.mid(30, 8), QByteArray("mimetype"));
            QCOMPARE(bytes.mid(38, 39), QByteArray("application/vnd.oasis.opendocument.text"));
        } else if (file.endsWith(QStringLiteral(".docx"))) {
            QVERIFY(bytes.startsWith("PK\x03\x04"));
            QVERIFY(bytes.contains("word/document.xml"));
        } else {
            // A .doc file must begin with these eight header bytes, just as the resource
            // pedido.doc was stored.
            QVERIFY(bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
        }
        // Posting and applying the updates write the row; reading MODELO back from the database
        // must give the same bytes.
        list.rows.post();
        list.rows.applyUpdates(-1);
        QCOMPARE(scalarShared(QStringLiteral("SELECT MODELO FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = %1")
                                  .arg(model))
                     .toByteArray(),
                 bytes);

        fx().dialogs.shown.clear();
        // The model is read again and previewed. The merge must finish with one dialog and make
        // three documents.
        fx().readModel(model);
        fx().merge->PreviewDocument(fx().window->B_Visualiza, model);
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        QVERIFY(fx().merge->OODocs);
        QCOMPARE(fx().merge->OODocs->size(), size_t(3));
        int n = 0;
        for (const auto& doc : *fx().merge->OODocs) {
            const QString text = documentText(*doc, fx().temp.filePath(QStringLiteral("copia%1.txt").arg(n)));
            // OrderRows[n].cidade is the city expected at the end of the n-th document, in the
            // merge's order.
            const QString city = OrderRows[n].cidade;
            QVERIFY2(text.trimmed().endsWith(QStringLiteral("Entrega em ") + city), qPrintable(text));
            // No "<<" left means every tag in the document was replaced by a value.
            QVERIFY(!text.contains(QStringLiteral("<<")));
            ++n;
        }
    }

    void anOfficeThatDiesIsSaidSoAndTheLastSaveReturns()
    {
        ModelList list(Gone);
        auto palette = showPalette(list, QStringLiteral("morto.odt"));
        QVERIFY(palette && palette->OfficeDocument);
        viewCursor(*palette)->gotoEnd(false);
        palette->InsertTag(QStringLiteral("<<CIDADE>>"));
        // The save writes the palette's file but leaves MODELO unchanged. So lastSave differs from
        // the row, and the later equality shows that leaving took the saved file.
        palette->btnSalvar->click();
        QFile saved(palette->TemplateFileName);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray lastSave = saved.readAll();
        QVERIFY(lastSave != list.modelo());
        palette->InsertTag(QStringLiteral("<<NOME>>"));
        QCOMPARE(fx().dialogs.texts(), QStringList());

        // The palette's service manager must be the LibreOffice one with a started process, whose
        // id is among this test's office processes.
        auto* manager = dynamic_cast<office::LibreOfficeServiceManager*>(palette->ServiceManager.get());
        QVERIFY(manager && manager->started());
        const qint64 pid = manager->processId();
        QVERIFY(officeProcessesOfThisTest().contains(pid));
        // A negative pid signals the whole process group with that id, so the office and its
        // children are killed at once. A result of 0 means the signal was sent.
        QCOMPARE(::kill(-pid_t(pid), SIGKILL), 0);

        saysTheDocumentIsGone(*palette, QStringLiteral("<<UF>>"));
        palette->btnSair->click();
        QVERIFY(!palette->isVisible());
        QCOMPARE(shownBesidesTheTemplateCheck(), QStringList());
        QVERIFY(officeProcessesOfThisTest().isEmpty());
        QCOMPARE(list.rows.state(), data::DataSet::State::Edit);
        // After leaving, MODELO holds the bytes of the last save. <<NOME>>, inserted after that
        // save, is lost with the office.
        QCOMPARE(list.modelo(), lastSave);
        list.rows.cancel();
    }

    void aDocumentClosedInTheOfficeIsSaidSo()
    {
        ModelList list(Gone);
        const QByteArray stored = list.modelo();
        auto palette = showPalette(list, QStringLiteral("fechado.odt"));
        QVERIFY(palette && palette->OfficeDocument);
        // Closes the document in the office while the palette still holds it.
        palette->OfficeDocument->dispose();
        saysTheDocumentIsGone(*palette, QStringLiteral("<<CIDADE>>"));
        palette->close();
        QVERIFY(!palette->isVisible());
        QCOMPARE(shownBesidesTheTemplateCheck(), QStringList());
        QVERIFY(officeProcessesOfThisTest().isEmpty());
        // Nothing was saved, so closing gives the model back its stored bytes.
        QCOMPARE(list.modelo(), stored);
        list.rows.cancel();
    }
};

QTEST_MAIN(TstPaletteLibreOffice)
#include "tst_palette_libreoffice.moc"
