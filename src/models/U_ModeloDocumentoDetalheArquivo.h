#pragma once

#include "framework/C_Global_Form7.h"
#include "office/TemplateCheck.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;

namespace data {
class DataSet;
class DataSource;
}

namespace office {
class AutomationRegistry;
class OODesktop;
class OODocument;
class OOServiceManager;
class WordApplication;
class WordDocument;
class WordDocuments;
}

// The columns of the model's master queries (production queries without a master), each query
// run once with trial values in a read-only transaction that is rolled back; in query order, each
// name once, as the company server names it. Raises what the queries raise.
QStringList MasterQueryColumns(double modelId);

// The model's detail queries with their masters and columns, each run the same way.
QList<office::DetailQueryColumns> DetailQueryColumnsOf(double modelId);

// Checks a template entering the model (its file name and bytes) against the columns of the
// model's master queries and shows what it finds in one warning the user dismisses. Nothing is
// shown when all is well, nor when the check cannot run (no office to read a .doc or .docx, a
// file the office cannot open, queries that fail: then only what the tags alone say).
void WarnAboutTemplate(QWidget* parent, const office::AutomationRegistry& registry, double modelId,
                       const QString& fileName, const QByteArray& bytes);

// The template variables palette: it floats above the word processor holding the model's
// template, lists the tags of the model's first production query, puts a dragged tag in at the
// document's cursor, saves the document, and when it closes returns the file into the model's
// record. Created once by the model detail window and shown (not modally) each time a template
// is opened.
class TF_ModeloDocumentoDetalheArquivo : public TCF_Global_Form7 {
    Q_OBJECT
public:
    // model: the model list's data source, whose current record receives the file.
    TF_ModeloDocumentoDetalheArquivo(data::DataSource* model, QWidget* parent = nullptr,
                                     office::AutomationRegistry* registry = nullptr);
    ~TF_ModeloDocumentoDetalheArquivo() override;

    static const QString InstructionText;
    static const QString SavingText;
    static const QString SavedText;
    // An office or document that went away while the palette was open.
    static const QString DocumentGoneText;

    QLabel* Label1;
    QListWidget* ListBox1;
    QLabel* Label4;
    QPushButton* btnFecharSalvar;
    QPushButton* btnSalvar;
    QPushButton* btnSair;

    // Set by the model detail window before the palette is shown.
    QString TemplateFileName;
    // "WORD", "OPENOFFICE" or "NENHUM".
    QString OfficeKind;
    std::shared_ptr<office::WordApplication> WordApp;
    std::shared_ptr<office::WordDocuments> WordDocuments;
    std::shared_ptr<office::WordDocument> WordDocument;
    std::shared_ptr<office::OOServiceManager> ServiceManager;
    std::shared_ptr<office::OODesktop> Desktop;
    std::shared_ptr<office::OODocument> OfficeDocument;

    void FormShow();
    void FormClose(QObject* sender, CloseAction& action);
    // Puts the selected tag on the clipboard.
    void ListBox1StartDrag();
    // The drag ended over the palette (nothing happens) or anywhere else (the tag goes in).
    void ListBox1EndDrag(bool overPalette);
    void btnSalvarClick();
    void btnFecharSalvarClick();
    void btnSairClick();

    QString DetectOfficeSuite();
    void StartWord();
    void OpenInWord(const QString& path);
    void StartOpenOffice();
    void OpenInOpenOffice(const QString& path);
    // True when the document was saved.
    bool SaveDocument();
    void CloseOfficeObjects();
    // Fills the list with the tags of the model's first production query, then each detail
    // query's name, its tags and the item that inserts a table of them.
    void FillVariables();
    // The text goes in at the document's cursor, the selection kept; a detail query's table item
    // puts in a table: a heading row of its columns and one row of its tags, which repeats.
    void InsertTag(const QString& text);
    // The list item that inserts a detail query's table.
    static QString TableItemText(const QString& query);

signals:
    // The palette closed and returned the file to the record.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setStatus(const QString& text);
    // The program's other windows step back so that the word processor is seen; restoring
    // brings them forward again.
    void leaveScreen();
    void restoreApplication();
    bool documentOpen() const;
    bool documentAlive();
    // True when the file came back into the record.
    bool returnFile();

    data::DataSource* m_model;
    office::AutomationRegistry& m_registry;
    data::DataSet* Q_Parametros;
    data::DataSet* CDS_Comando;
    QList<QPointer<QWidget>> m_steppedBack;
    QString m_dragText;
    std::map<QString, QList<QStringList>> m_detailTables; // by table item text: the table's rows
};
