// The model windows: new models, the type, the folder permission, attaching and opening the
// template, and what administrators alone see.
#include "OfficeDoubles.h"
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "app/U_Menu.h"
#include "db/Rotinas.h"
#include "models/U_ModeloDocumento.h"
#include "models/U_ModeloDocumentoDetalhe.h"
#include "models/U_ModeloDocumentoDetalheArquivo.h"
#include "models/U_ModeloDocumentoDetalheSQL.h"
#include "office/Automation.h"
#include "platform/dataset/DataSet.h"
#include "platform/files/PrivateFiles.h"
#include "platform/report/designer/DesignDocument.h"
#include "platform/report/designer/Designer.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBText.h"
#include "platform/ui/GroupedGrid.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Answers the file chooser with a path of the test's choosing.
class FileDialogs : public ScriptedDialogs {
public:
    // Path that every openFileName call hands back. init clears it, so a test that never sets it
    // gets an empty path.
    QString file;
    // Ignores the parent, caption, folder and filter and returns file as it stands. The attach
    // button therefore reads whatever path the test put there, including one that does not exist.
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return file; }
};

// Walks the data set from row 0 and stops on the first row whose field, compared as text, equals
// value. On success the data set stays on that row, which the tests need before pressing "Altera".
// With no match it returns false, left on the last row. Comparing as strings lets an int such as 1
// match a column that reads back as "1".
bool locate(data::DataSet& ds, const QString& field, const QVariant& value)
{
    for (int r = 0; r < ds.recordCount(); ++r) {
        ds.moveTo(r);
        if (ds.value(field).toString() == value.toString())
            return true;
    }
    return false;
}

// Gives null when the modal window is not the detail form; the QVERIFY(d) checks catch that before
// any member is used.
TF_ModeloDocumentoDetalhe* detailOf(QWidget* w)
{
    return qobject_cast<TF_ModeloDocumentoDetalhe*>(w);
}

// The refusal text, trailing space included; the typed-folder test checks that the message starts
// with it plus a newline, and that the label shows it trimmed.
const QString PermissionMessage = QStringLiteral("Usuário sem permissão nesta Pasta! ");

} // namespace

// Each slot builds the list form and reaches the modal detail window through whenModal, whose
// callback gets the window that opens. Checks written after the button click run once that modal
// has ended.
class TstModeloDocumento : public QObject {
    Q_OBJECT
    DemoSession<FileDialogs> m_session;
    // Shared with the OpenOffice double registered below, so opens and docs show whether a
    // template was handed to the office.
    std::shared_ptr<OfficeLog> m_office;
    // Scratch folder for the files offered to the attach button.
    QTemporaryDir m_files;

    // Reopens the shared connection as another user. Forms read their rows and rights through it,
    // so they must be built after this call.
    void logIn(const QString& user, const QString& password) { openShared(*m_session.db, user, password); }

private slots:
    void initTestCase()
    {
        m_session.start();
        m_office = std::make_shared<OfficeLog>();
        // Registered in office::registry(), the registry the forms use here, so opening a document
        // template is recorded in m_office.
        registerOpenOfficeDouble(office::registry(), m_office);
        // A folder of a group without members.
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO (ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES (960, 'SEM MEMBROS')"));
        // Folder 960 belongs to group 960, which has no members, so no user may save a model into
        // it. Several tests use it as the refused folder.
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_PASTA (ID_GRUPO_DOCUMENTO_PASTA, ID_GRUPO_DOCUMENTO, DESCRICAO) "
                           "VALUES (960, 960, 'ALHEIA')"));
    }

    void cleanupTestCase() { m_session.stop(); }

    void init()
    {
        // The scripted dialogs are reset before each test so messages, queued answers and the
        // chosen file do not carry over.
        m_session.dialogs->shown.clear();
        m_session.dialogs->answers.clear();
        m_session.dialogs->file.clear();
    }

    // The list: the user's models under their group and folder rows; VENDEDOR does not see the
    // Diretoria's model.
    void listByGroupAndFolder()
    {
        // Same checks as GERENTE, then as VENDEDOR. The group list loses "Grupo: Diretoria" and
        // the record count drops from 4 to 3.
        for (const bool manager : {true, false}) {
            logIn(manager ? QStringLiteral("GERENTE") : QStringLiteral("VENDEDOR"),
                  manager ? QStringLiteral("gerente123") : QStringLiteral("vendedor123"));
            TF_ModeloDocumento list;
            list.show();
            QVERIFY(QTest::qWaitForWindowExposed(&list));
            QCOMPARE(list.windowTitle(), QStringLiteral("Modelos de Documento"));
            QStringList groups;
            for (int i = 0; i < list.cxGrid1->topLevelItemCount(); ++i)
                groups << list.cxGrid1->topLevelItem(i)->text(0);
            QCOMPARE(groups, manager ? QStringList({QStringLiteral("Grupo: Comercial"), QStringLiteral("Grupo: Diretoria")})
                                     : QStringList{QStringLiteral("Grupo: Comercial")});
            // Comercial is the first group for both users. Child 0 is its first folder, and that
            // folder's child 0 is its first model, whose description is in column 1 while column 0
            // is headed "Código".
            QTreeWidgetItem* comercial = list.cxGrid1->topLevelItem(0);
            QCOMPARE(comercial->child(0)->text(0), QStringLiteral("Pasta: Correspondência"));
            QCOMPARE(comercial->child(0)->child(0)->text(1), QStringLiteral("Carta ao Cliente"));
            QCOMPARE(list.cxGrid1->headerItem()->text(0), QStringLiteral("Código"));
            // Counts the records behind the tree, not the tree rows.
            QCOMPARE(list.Main_CDS->recordCount(), manager ? 4 : 3);
        }
        // Leaves the session as GERENTE, which the later tests take for granted.
        logIn(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
    }

    // A new model: the next key, type "D", the type chosen only while new ("Relatório" disables
    // attaching, "Documento" enables it again); saving without a folder, or into a folder of a
    // group without the user, is refused and keeps the record being inserted.
    void newModelAndTheFolderPermission()
    {
        TF_ModeloDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Set only as the last step of the callback, so a callback that failed early or never ran
        // leaves it false.
        bool done = false;
        whenModal([&](QWidget* w) {
            TF_ModeloDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            QCOMPARE(d->windowTitle(), QStringLiteral("Detalhes do Modelo Documento"));
            // The new record already holds its key when the window opens. The sequence's next
            // value being key + 1 shows the key came from ZEKTA.SQ_MODELO_DOCUMENTO: with key 7,
            // the next is 8.
            const double key = list.Main_CDS->value(QStringLiteral("ID_MODELO_DOCUMENTO")).toDouble();
            QCOMPARE(NextSequenceValue(QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO")), key + 1);
            QCOMPARE(d->DBText1->text(), QString::number(key));
            QCOMPARE(list.Main_CDS->value(QStringLiteral("TIPO")).toString(), QStringLiteral("D"));
            QVERIFY(d->rbDocumento->isChecked());
            QVERIFY(d->cxDBRadioGroupTIPO->isEnabled());
            QVERIFY(d->B_AnexarArquivo->isEnabled());
            QTRY_COMPARE(d->focusWidget(), d->DBEditDESCRICAO); // the typing starts at the name
            // The radio writes the type straight into the record, "R" here, and the attach button
            // follows it.
            d->rbRelatorio->click();
            QCOMPARE(list.Main_CDS->value(QStringLiteral("TIPO")).toString(), QStringLiteral("R"));
            QVERIFY(!d->B_AnexarArquivo->isEnabled());
            d->rbDocumento->click();
            QVERIFY(d->B_AnexarArquivo->isEnabled());

            d->DBEditDESCRICAO->setFocus();
            // Typed in lower case; the query after the save finds 'AVISO DE COBRANCA', so the
            // field stores it in upper case.
            QTest::keyClicks(d->DBEditDESCRICAO, QStringLiteral("aviso de cobranca"));
            // First no folder, then folder 960 of the memberless group. Both give the same error,
            // and the record stays in Insert with the window open.
            for (const QVariant& folder : {QVariant(), QVariant(960)}) {
                list.Main_CDS->setValue(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), folder);
                // Cleared each round so texts() holds only this save's message.
                m_session.dialogs->shown.clear();
                d->B_Grava->click();
                QCOMPARE(m_session.dialogs->texts(), QStringList{PermissionMessage});
                QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Error);
                QCOMPARE(list.Main_CDS->state(), data::DataSet::State::Insert);
                QVERIFY(d->isVisible());
            }
            // Folder 2 is one the user may use; setting it fills the folder label through the
            // lookup.
            list.Main_CDS->setValue(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), 2);
            QCOMPARE(d->DBTextDESCRICAO_PASTA->text(), QStringLiteral("Vendas"));
            // Cleared so the check after the modal sees only what the successful save showed.
            m_session.dialogs->shown.clear();
            d->B_Grava->click();
            QVERIFY(!d->isVisible());
            done = true;
        });
        list.B_Novo->click();
        QVERIFY(done);
        // A good save shows no message at all; if one appears, its text is printed.
        QVERIFY2(m_session.dialogs->shown.isEmpty(), qPrintable(m_session.dialogs->texts().join(u'\n')));
        QCOMPARE(scalarShared(QStringLiteral("SELECT TIPO FROM ZEKTA.MODELO_DOCUMENTO WHERE DESCRICAO = 'AVISO DE COBRANCA' "
                                    "AND ID_GRUPO_DOCUMENTO_PASTA = 2")).toString(),
                 QStringLiteral("D"));
        // The list was read again: the new model sits under its folder.
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("DESCRICAO"), QStringLiteral("AVISO DE COBRANCA")));
        // locate left the data set on the new row, so this reads that row's folder name.
        QCOMPARE(list.Main_CDS->value(QStringLiteral("DESCRICAO_PASTA")).toString(), QStringLiteral("Vendas"));

        // An existing model keeps its type.
        whenModal([&](QWidget* w) { QVERIFY(!detailOf(w)->cxDBRadioGroupTIPO->isEnabled()); });
        // Altera opens the row locate left current, the new model.
        list.B_Altera->click();
    }

    // A typed folder of a group without the user says so, names the group and how to join it;
    // a code no folder has is not found.
    void typedFolderOfAnotherGroup()
    {
        TF_ModeloDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QStringList said, labels;
        whenModal([&](QWidget* w) {
            TF_ModeloDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            // 960 is the folder of the memberless group; 98765 is a code no folder has.
            for (const QString& code : {QStringLiteral("960"), QStringLiteral("98765")}) {
                m_session.dialogs->shown.clear();
                // setText only fills the editor. The lookup runs on OnExit, fired by hand because
                // no focus change happens.
                d->DBEditID_GRUPO_DOCUMENTO_PASTA->setText(code);
                // Leaving the field runs the lookup.
                ui::ControlEvents::of(d->DBEditID_GRUPO_DOCUMENTO_PASTA).OnExit(d->DBEditID_GRUPO_DOCUMENTO_PASTA);
                said << m_session.dialogs->texts().join(u'|');
                labels << d->DBTextDESCRICAO_PASTA->text();
            }
            // Answers No to the question that closing raises while the new record is pending.
            m_session.dialogs->answers = {ui::No};
            d->close();
        });
        list.B_Novo->click();
        // One entry per code, even if no dialog was shown, because an empty join is still
        // appended.
        QCOMPARE(said.size(), 2);
        // After the refusal line and a newline, the message names the folder ALHEIA, the group SEM
        // MEMBROS and the "Usuários" screen.
        QVERIFY2(said[0].startsWith(PermissionMessage + u'\n'), qPrintable(said[0]));
        QVERIFY2(said[0].contains(QStringLiteral("ALHEIA")) && said[0].contains(QStringLiteral("SEM MEMBROS"))
                     && said[0].contains(QStringLiteral("\"Usuários\"")),
                 qPrintable(said[0]));
        QCOMPARE(labels[0], PermissionMessage.trimmed());
        QCOMPARE(said[1], QStringLiteral("Pasta Não Encontrada"));
        QCOMPARE(labels[1], QStringLiteral("Pasta Não Encontrada"));
    }

    // Attaching: over a file asks first and No keeps it; a file too large or unreadable is
    // refused with the reason and changes nothing; "A&brir Arquivo" saves the pending change
    // first, writes the template to the private folder and opens it in the word processor.
    void attachAndOpenTheTemplate()
    {
        // A file one byte over files::MaxTemplateBytes; resize gives it that size without writing
        // content.
        QFile big(m_files.filePath(QStringLiteral("grande.odt")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(files::MaxTemplateBytes + 1));
        big.close();
        // A small readable file whose bytes the test later finds in the record and in the written
        // template.
        QFile small(m_files.filePath(QStringLiteral("novo.odt")));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("conteudo do novo modelo");
        small.close();

        TF_ModeloDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Model 1 is the demo model holding carta_cliente.odt. locate makes it current for the
        // Altera click.
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_MODELO_DOCUMENTO"), 1));
        // Kept for two uses: to show that refused attachments leave the template alone, and to put
        // it back at the end.
        const QByteArray stored = list.Main_CDS->value(QStringLiteral("MODELO")).toByteArray();
        QVERIFY(!stored.isEmpty());
        // The office log lives for the whole test case, so opens are compared with this count, not
        // with zero.
        const int opensBefore = m_office->opens;
        whenModal([&](QWidget* w) {
            TF_ModeloDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            // The record still holds the demo file name and bytes and has not gone into Edit.
            auto unchanged = [&] {
                QCOMPARE(list.Main_CDS->value(QStringLiteral("NOME_ARQUIVO")).toString(), QStringLiteral("carta_cliente.odt"));
                QCOMPARE(list.Main_CDS->value(QStringLiteral("MODELO")).toByteArray(), stored);
                QCOMPARE(list.Main_CDS->state(), data::DataSet::State::Browse);
            };
            m_session.dialogs->file = small.fileName();
            // The record already has a file, so attaching asks first; No stops before the chosen
            // file is read.
            m_session.dialogs->answers = {ui::No};
            d->B_AnexarArquivo->click();
            QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Deseja substituir o arquivo existente?")});
            unchanged();

            // One file too large and one that does not exist. After Yes to the replace question, a
            // second dialog gives the reason and names the file.
            for (const QString& bad : {big.fileName(), m_files.filePath(QStringLiteral("sumiu.odt"))}) {
                m_session.dialogs->shown.clear();
                m_session.dialogs->file = bad;
                m_session.dialogs->answers = {ui::Yes};
                d->B_AnexarArquivo->click();
                QCOMPARE(m_session.dialogs->shown.size(), 2);
                QVERIFY2(m_session.dialogs->shown[1].text.contains(QFileInfo(bad).fileName()),
                         qPrintable(m_session.dialogs->shown[1].text));
                unchanged();
            }

            // Yes replaces it: the name comes from the chosen path's file name, and the data set
            // goes into Edit.
            m_session.dialogs->file = small.fileName();
            m_session.dialogs->answers = {ui::Yes};
            d->B_AnexarArquivo->click();
            QCOMPARE(list.Main_CDS->value(QStringLiteral("NOME_ARQUIVO")).toString(), QStringLiteral("novo.odt"));
            QCOMPARE(d->DBTextNOME_ARQUIVO->text(), QStringLiteral("novo.odt"));
            QCOMPARE(list.Main_CDS->state(), data::DataSet::State::Edit);

            // A save that fails opens nothing.
            list.Main_CDS->setValue(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), 960);
            m_session.dialogs->shown.clear();
            d->B_AbrirArquivo->click();
            QCOMPARE(m_session.dialogs->texts(), QStringList{PermissionMessage});
            QCOMPARE(m_office->opens, opensBefore);
            // Back to folder 1 so the next save passes.
            list.Main_CDS->setValue(QStringLiteral("ID_GRUPO_DOCUMENTO_PASTA"), 1);

            // This save goes through, as the database now holds the new name, and the data set is
            // in Edit again afterwards.
            d->B_AbrirArquivo->click();
            QCOMPARE(scalarShared(QStringLiteral("SELECT NOME_ARQUIVO FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = 1")).toString(),
                     QStringLiteral("novo.odt"));
            QCOMPARE(list.Main_CDS->state(), data::DataSet::State::Edit);
            // The template path is the private temp folder followed by the record's file name,
            // here novo.odt.
            QCOMPARE(d->TemplatePath, files::privateTempFolder() + QStringLiteral("novo.odt"));
            QFile written(d->TemplatePath);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), QByteArray("conteudo do novo modelo"));
            // The palette opens the file in the word processor; the model waits for it.
            QCOMPARE(m_office->opens, opensBefore + 1);
            // Arquivo is the palette window. It is given the same path the detail window wrote,
            // and the office double opened that file.
            QVERIFY(d->Arquivo->isVisible());
            QCOMPARE(d->Arquivo->TemplateFileName, d->TemplatePath);
            QCOMPARE(m_office->docs.last()->path, d->TemplatePath);
            // While the palette is up, saving and opening again are both disabled.
            QVERIFY(!d->B_Grava->isEnabled() && !d->B_AbrirArquivo->isEnabled());
            // Closing the detail window brings the palette's file back first.
            m_session.dialogs->shown.clear();
            // Cancel to the save question keeps the detail window open.
            m_session.dialogs->answers = {ui::Cancel};
            // Closing first hides the palette, which reads the file back into MODELO, and then
            // asks about the unsaved change.
            d->close();
            QVERIFY(!d->Arquivo->isVisible());
            QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Deseja gravar os dados alterados ?")});
            QVERIFY(d->isVisible());
            QVERIFY(d->B_Grava->isEnabled() && d->B_AbrirArquivo->isEnabled());
            QCOMPARE(list.Main_CDS->value(QStringLiteral("MODELO")).toByteArray(), QByteArray("conteudo do novo modelo"));
            // Saves the file read back, which lets the modal end.
            d->B_Grava->click();
        });
        list.B_Altera->click();
        // Put the demo template back.
        list.Main_CDS->edit();
        list.Main_CDS->setValue(QStringLiteral("NOME_ARQUIVO"), QStringLiteral("carta_cliente.odt"));
        list.Main_CDS->setValue(QStringLiteral("MODELO"), stored);
        list.Main_CDS->post();
        list.Main_CDS->applyUpdates(-1);
    }

    // A model without a file says so; a report model opens the designer on its stored layout.
    void openWithoutAFileAndAReport()
    {
        // Model 960 in folder 1 has no file name or template, so opening it must be refused. The
        // row is deleted at the end.
        execShared(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO) "
                           "VALUES (960, 1, 'SEM ARQUIVO', 'D')"));
        TF_ModeloDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_MODELO_DOCUMENTO"), 960));
        whenModal([&](QWidget* w) {
            detailOf(w)->B_AbrirArquivo->click();
            QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("É necessário anexar o arquivo! ")});
        });
        list.B_Altera->click();

        // Model 4 is the report model of this test. Its open button starts the designer as a
        // second modal from inside the detail window.
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_MODELO_DOCUMENTO"), 4));
        bool designed = false;
        whenModal([&](QWidget* w) {
            // Set up before the click, so it receives the designer window the click opens.
            whenModal([&](QWidget* designer) {
                auto* d = qobject_cast<report::designer::Designer*>(designer);
                QVERIFY(d);
                QVERIFY(!d->document().layout().bands.isEmpty()); // the stored layout
                designed = true;
            });
            detailOf(w)->B_AbrirArquivo->click();
        });
        list.B_Altera->click();
        // If the designer never appeared, the dialog texts are printed to show why.
        QVERIFY2(designed, qPrintable(m_session.dialogs->texts().join(u'\n')));
        // Removes model 960 so the test can run again.
        execShared(QStringLiteral("DELETE FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = 960"));
    }

    // "Consulta S&QL" is there for administrators only.
    void queryEditorForAdministratorsOnly()
    {
        for (const bool manager : {true, false}) {
            logIn(manager ? QStringLiteral("GERENTE") : QStringLiteral("VENDEDOR"),
                  manager ? QStringLiteral("gerente123") : QStringLiteral("vendedor123"));
            TF_ModeloDocumento list;
            list.show();
            QVERIFY(QTest::qWaitForWindowExposed(&list));
            // Starts as the opposite of the expected value, so a callback that never ran fails the
            // comparison.
            bool visible = !manager;
            whenModal([&](QWidget* w) {
                TF_ModeloDocumentoDetalhe* d = detailOf(w);
                // isVisible is true only for a button on a shown window, which the modal callback
                // guarantees.
                visible = d->B_ConsultaSQL->isVisible();
                if (visible) {
                    bool opened = false;
                    whenModal([&](QWidget* editor) {
                        // True only when the window the click opened is the SQL editor.
                        opened = qobject_cast<TF_ModeloDocumentoDetalheSQL*>(editor) != nullptr;
                    });
                    d->B_ConsultaSQL->click();
                    QVERIFY(opened);
                    QVERIFY2(m_session.dialogs->shown.isEmpty(), qPrintable(m_session.dialogs->texts().join(u'\n')));
                }
            });
            list.B_Altera->click();
            QCOMPARE(visible, manager);
        }
        // Back to GERENTE for the remaining tests.
        logIn(QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
    }

    // "&Modelo Documento" of the main menu opens the list modally and releases it.
    void menuOpensTheList()
    {
        TF_Menu menu;
        // Enabled for GERENTE, the user left logged in.
        QVERIFY(menu.mnuModeloDocumento->isEnabled());
        // A QPointer turns null when its widget is deleted, so null after the trigger shows that
        // the menu deleted the list once its modal ended.
        QPointer<QWidget> opened;
        bool shown = false;
        whenModal([&](QWidget* w) {
            opened = w;
            shown = true;
            QVERIFY(qobject_cast<TF_ModeloDocumento*>(w));
        });
        menu.mnuModeloDocumento->trigger();
        QVERIFY(shown);
        QVERIFY(opened.isNull());
        QVERIFY(m_session.dialogs->shown.isEmpty());
    }
};

// QTEST_MAIN creates the application object the widgets need and runs the private slots in order.
QTEST_MAIN(TstModeloDocumento)
#include "tst_modelodocumento.moc"
