#include "OfficeDoubles.h"
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "db/DatabaseCreator.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Query.h"
#include "office/Automation.h"
#include "production/U_ImprimeDocumento.h"
#include "production/U_ImprimeDocumento_Merge.h"
#include "production/U_ImprimeDocumento_Report.h"
#include "production/U_ImprimeDocumento_sql.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {

void run(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
}

QRect geometryOf(TF_ImprimeDocumento& w, const QString& name)
{
    QWidget* c = w.gbParametros->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    return c ? c->geometry() : QRect();
}

// Types a code and leaves the box, as a user would.
void chooseModel(TF_ImprimeDocumento& w, const QString& code)
{
    if (!w.isActiveWindow()) {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }
    w.edtDocumento->setFocus();
    w.edtDocumento->setText(code);
    w.edtDocumento->clearFocus();
}

} // namespace

class TstImprimeDocumento : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    void initTestCase() { m_session.start(); }

    void init() { m_session.dialogs->shown.clear(); }

    void cleanupTestCase() { m_session.stop(); }

    void designTimeLayout()
    {
        TF_ImprimeDocumento w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Impressão de Documentos"));
        QCOMPARE(w.size(), QSize(481, 145));
        QCOMPARE(w.lblDocumento->text(), QStringLiteral("<Nenhum>"));
        QCOMPARE(w.gbParametros->height(), 25);
        QCOMPARE(w.gbParametros->title(), QStringLiteral("Parâmetros"));
        QVERIFY(w.controls().isEmpty());
    }

    void parameterRows()
    {
        TF_ImprimeDocumento w;
        w.show();
        chooseModel(w, QStringLiteral("2"));
        QCOMPARE(w.LoadedCode, QStringLiteral("2"));
        QCOMPARE(w.lblDocumento->text(), QStringLiteral("Confirmação de Pedido"));
        // ID_CLIENTE (number, with a lookup) and DATA_INICIAL; the internal ID_PEDIDO gets no row.
        QCOMPARE(geometryOf(w, "lblID_CLIENTE"), QRect(2, 28, 100, 16));
        QCOMPARE(geometryOf(w, "ID_CLIENTE").topLeft(), QPoint(104, 25));
        QCOMPARE(geometryOf(w, "ID_CLIENTE").width(), 60);
        QCOMPARE(geometryOf(w, "psqID_CLIENTE"), QRect(166, 25, 23, 22));
        QCOMPARE(geometryOf(w, "lblPsqID_CLIENTE").topLeft(), QPoint(191, 28));
        QCOMPARE(geometryOf(w, "DATA_INICIAL").topLeft(), QPoint(104, 50));
        QVERIFY(!geometryOf(w, "ID_PEDIDO").isValid());
        QCOMPARE(w.gbParametros->height(), 75);
        QCOMPARE(w.height(), 195);
        auto* edit = w.gbParametros->findChild<QLineEdit*>("ID_CLIENTE");
        QCOMPARE(edit->text(), QStringLiteral("1")); // VALOR_DEFAULT
        auto* date = w.gbParametros->findChild<QDateEdit*>("DATA_INICIAL");
        QCOMPARE(date->date(), QDate::currentDate()); // today, not the default
        QStringList names;
        for (ParameterControl* c : w.controls())
            names << QStringLiteral("%1:%2").arg(c->name()).arg(c->ordem());
        QCOMPARE(names, (QStringList{"lblID_CLIENTE:0", "ID_CLIENTE:1", "psqID_CLIENTE:1", "lblPsqID_CLIENTE:1",
                                     "lblDATA_INICIAL:0", "DATA_INICIAL:2"}));

        // A list row with a lookup: its button sits beside the lower half of the list.
        chooseModel(w, QStringLiteral("1"));
        QVERIFY(!geometryOf(w, "ID_CLIENTE").isValid()); // the previous model's rows are gone
        QCOMPARE(geometryOf(w, "UF"), QRect(104, 50, 80, 50));
        QCOMPARE(geometryOf(w, "psqUF"), QRect(186, 75, 23, 22));
        QCOMPARE(w.gbParametros->height(), 25 + 25 + 25 + 28);
        auto* list = w.gbParametros->findChild<QPlainTextEdit*>("UF");
        QCOMPARE(list->toolTip(), QStringLiteral("Pressione Ctrl+ENTER para adicionar itens"));

        // Emptying the box keeps the rows; a run then asks for a model.
        chooseModel(w, QString());
        QVERIFY(geometryOf(w, "UF").isValid());
        w.B_Visualiza->click();
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QCOMPARE(m_session.dialogs->shown[0].caption, QStringLiteral(".:: Advertência ::."));
        QCOMPARE(m_session.dialogs->shown[0].text, QStringLiteral("Informe um modelo antes !!!"));
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Warning);
    }

    void listBoxKeys()
    {
        TF_ImprimeDocumento w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        chooseModel(w, QStringLiteral("3")); // SITUACAO: a list without a lookup
        auto* list = w.gbParametros->findChild<QPlainTextEdit*>("SITUACAO");
        list->setFocus();
        QTest::keyClicks(list, QStringLiteral("ABERTO"));
        QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier); // a new line, one more value
        QTest::keyClicks(list, QStringLiteral("FATURADO"));
        QTest::keyClick(list, Qt::Key_F3); // no button: nothing happens
        QCOMPARE(list->toPlainText(), QStringLiteral("ABERTO\nFATURADO"));
        QTest::keyClick(list, Qt::Key_Return); // plain Enter moves on
        QVERIFY(QApplication::focusWidget() != list);
    }

    void manyRowsOnASmallScreen()
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (50, 1, 'Dez parâmetros', 'D')"));
        for (int i = 1; i <= 10; ++i) {
            run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                               "NOME, TIPO, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO, PESQUISA_DESCRICAO) VALUES "
                               "(%1, 50, 'P%2', '%3', 'Parâmetro %2', %2, %4, 0, %5)")
                    .arg(500 + i)
                    .arg(i)
                    .arg(i == 10 ? QStringLiteral("Outro") : QStringLiteral("Caracter"))
                    .arg(i == 9 ? 0 : 80)
                    .arg(i >= 9 ? 1 : 0));
        }
        TF_ImprimeDocumento w;
        w.setScreenHeight(400); // the window may grow to 330
        chooseModel(w, QStringLiteral("50"));
        QCOMPARE(w.gbParametros->height(), 25 + 10 * 25);
        QCOMPARE(w.height(), 145 + 7 * 25); // 320: one more row would pass 330
        QCOMPARE(w.pnlClient->height(), 145 - 37 + 10 * 25); // the rest is reached by scrolling
        // TAMANHO 0: an input nobody sees, its lookup at 106; another kind keeps its label only.
        QCOMPARE(geometryOf(w, "P9").width(), 0);
        QCOMPARE(geometryOf(w, "psqP9").left(), 106);
        QVERIFY(geometryOf(w, "lblP10").isValid());
        QVERIFY(!geometryOf(w, "P10").isValid());
        QCOMPARE(geometryOf(w, "psqP10").left(), 106);
    }

    void invalidOrRepeatedNames()
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (51, 1, 'Nomes ruins', 'D')"));
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "NOME, TIPO, LABEL, ORDEM, TAMANHO) VALUES (601, 51, 'BOM', 'Caracter', 'Bom', 1, 50), "
                           "(602, 51, 'BOM', 'Caracter', 'Repetido', 2, 50), (603, 51, '1X', 'Caracter', 'Ruim', 3, 50)"));
        TF_ImprimeDocumento w;
        chooseModel(w, QStringLiteral("51"));
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QVERIFY(m_session.dialogs->shown[0].standardErrorBox);
        QVERIFY(m_session.dialogs->shown[0].text.contains(QStringLiteral("\"BOM\"")));
        QVERIFY(geometryOf(w, "BOM").isValid()); // the rows built before it stay
        QCOMPARE(w.gbParametros->height(), 50);
    }

    void runs()
    {
        TF_ImprimeDocumento w;
        int previews = 0;
        QStringList seen;
        w.reports().showPreview = [&](report::Report& r) {
            ++previews;
            for (const report::DrawItem& it : r.pages()[0].items)
                seen << r.itemText(it, 0);
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A code typed and "Visualiza" at once: the exit runs first and builds the rows.
        w.edtDocumento->setFocus();
        QTest::keyClicks(w.edtDocumento, QStringLiteral("4"));
        w.B_Visualiza->click();
        QVERIFY(w.gbParametros->findChild<QDateEdit*>("DATA_INICIAL"));
        QCOMPARE(previews, 1);
        QVERIFY(seen.contains(QStringLiteral("Pedidos por Cliente")));
        QVERIFY(seen.contains(QStringLiteral("0 pedidos"))); // today's date: no order since
        QVERIFY(!w.queries().findDataSet(QStringLiteral("PEDIDOS_CLIENTE"))); // discarded after the run

        w.gbParametros->findChild<QDateEdit*>("DATA_INICIAL")->setDate(QDate(2026, 1, 1));
        seen.clear();
        w.B_Visualiza->click();
        QCOMPARE(previews, 2);
        QVERIFY(seen.contains(QStringLiteral("Ana Luíza Fernandes")));

        // A code with no model.
        w.edtDocumento->setText(QStringLiteral("999"));
        w.B_Visualiza->click();
        QCOMPARE(m_session.dialogs->texts().last(), QStringLiteral("Problemas ao buscar o modelo. Verifique o cadastro de modelos!"));
        QCOMPARE(m_session.dialogs->shown.last().icon, ui::Icon::Error);
    }

    void templateModelThroughTheWordProcessor()
    {
        // A plain-text template the suite double understands, over the demo customers of SP.
        {
            sql::Query q(DBXConnection(),
                         QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, "
                                        "DESCRICAO, TIPO, NOME_ARQUIVO, MODELO) VALUES (60, 1, 'Etiqueta', 'D', "
                                        "'../../etiqueta.txt', :MODELO)"));
            q.bind(QStringLiteral("MODELO"), QByteArray("Cliente: <<NOME>> (<<uf>>)"));
            q.exec();
        }
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, "
                           "PESQUISA, COMANDO_SQL) VALUES (60, 60, 'CLIENTES', 0, 'SELECT C.NOME, CI.UF FROM ZEKTA.CLIENTE C, "
                           "ZEKTA.CIDADE CI WHERE CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = :UF ORDER BY C.NOME')"));
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO, "
                           "NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO) VALUES (60, 60, 'UF', 'Caracter', 'RS', 'UF', 1, 30)"));
        auto log = std::make_shared<OfficeLog>();
        office::AutomationRegistry registry;
        registerOpenOfficeDouble(registry, log);
        QTemporaryDir temp;
        {
            TF_ImprimeDocumento w(nullptr, registry);
            w.merge().TempFolder = temp.path() + u'/';
            chooseModel(w, QStringLiteral("60"));
            w.gbParametros->findChild<QLineEdit*>("UF")->setText(QStringLiteral("SP"));
            w.B_Visualiza->click();
            sql::Query q(DBXConnection(), QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI "
                                                         "WHERE CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = 'SP' ORDER BY C.NOME"));
            q.exec();
            QStringList expected;
            while (q.next())
                expected << QStringLiteral("Cliente: %1 (SP)").arg(q.value(0).toString());
            QStringList texts;
            for (const auto& d : log->docs) {
                texts << d->text;
                QVERIFY(d->path.startsWith(temp.path())); // the stored name never leaves the folder
            }
            QCOMPARE(texts, expected);
            QVERIFY(!w.queries().findDataSet(QStringLiteral("CLIENTES")));
            w.close(); // the copies a preview left open are closed with the window
        }
        for (const auto& d : log->docs)
            QVERIFY(!d->open);
    }

    void modelSearchMatchesGroupMembersExactly()
    {
        m_session.db->addUser({QStringLiteral("JOAO_SILVA"), QStringLiteral("joao"), {QStringLiteral("ZEKTA_USER")}});
        run(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, ID_GRUPO_DOCUMENTO, USUARIO) "
                           "VALUES (90, 2, 'JOAOXSILVA')"));
        auto joao = connectAs(*m_session.db, QStringLiteral("joao_silva"), QStringLiteral("joao"));
        sql::Query q(*joao, U_ImprimeDocumento_sql::psqDocumento);
        q.exec();
        QVERIFY(!q.next()); // "_" is no wildcard: JOAOXSILVA's group stays hidden

        auto vendedor = connectAs(*m_session.db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        sql::Query v(*vendedor, U_ImprimeDocumento_sql::psqDocumento);
        v.exec();
        QStringList models;
        while (v.next())
            models << v.value(QStringLiteral("Descrição")).toString();
        QVERIFY(models.contains(QStringLiteral("Carta ao Cliente")));
        QVERIFY(!models.contains(QStringLiteral("Pedidos por Situação"))); // the Diretoria group's
    }
};

QTEST_MAIN(TstImprimeDocumento)
#include "tst_imprimedocumento.moc"
