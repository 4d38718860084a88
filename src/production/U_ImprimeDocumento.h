#pragma once

#include "ParameterControls.h"
#include "framework/C_Print_Form7.h"

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace data {
class DataSet;
}

class TQueryExecution;
class TzkPesquisa;
class TReportOutput;
class TDocumentMerge;
namespace office {
class AutomationRegistry;
}

// The document production window: the user picks a model, fills its parameters and gets the
// document on screen or on paper.
class TF_ImprimeDocumento : public TCF_Print_Form7, public ParameterControls {
    Q_OBJECT
public:
    explicit TF_ImprimeDocumento(QWidget* parent = nullptr);
    // registry: where the word processors are created (the desk's by default).
    TF_ImprimeDocumento(QWidget* parent, office::AutomationRegistry& registry);
    ~TF_ImprimeDocumento() override;

    QScrollArea* scrClient;
    QWidget* pnlClient;
    QLabel* Label1;
    QLineEdit* edtDocumento;
    TzkPesquisa* psqDocumento;
    QLabel* lblDocumento;
    QGroupBox* gbParametros;
    data::DataSet* qryParametros;
    data::DataSet* qryParametroConsulta;
    data::DataSet* ppCds_Reports;

    QString LoadedCode;
    QString TempFolder;

    // Design-time sizes of the client area.
    static constexpr int ClientWidth = 481;
    static constexpr int ClientHeight = 145;

    void FormCreate();
    void edtDocumentoExit();
    void edtDocumentoKeyDown(int& key);
    void ClearParameterControls();
    void BuildParameterControls(double modelId);
    void gbParametrosEnter();
    void ValueListLookupClick(QObject* sender);
    void B_VisualizaClick(QObject* sender);
    // False, after saying which one, when a date box holds a date that does not exist or is
    // typed in part, or (with numbers) a numeric box holds no number in the Brazilian form; a
    // blank box passes. Lookups check the dates only: a box's own lookup searches what it holds.
    bool ParameterValuesValid(bool numbers = true);

    void PreviewReport(double modelId);
    void PrintReport(double modelId);
    void PreviewDocument(double modelId);
    void PrintDocument(double modelId);
    void DestroyReportDataSource(double modelId);
    // Starts the word processor in the background, so that the first run finds it running;
    // it is kept between runs and ends with CloseOfficeObjects (on closing the window).
    void WarmUpOffice();
    void CloseOfficeObjects();

    TQueryExecution& queries() const { return *m_queries; }
    TReportOutput& reports() const { return *m_reports; }
    TDocumentMerge& merge() const { return *m_merge; }

    // The height the window's client area has now (it grows with the parameter rows).
    int clientHeight() const { return m_clientHeight; }
    // The screen height the window may grow to (screen height minus 70).
    int growthLimit() const;
    // Tests set a small screen.
    void setScreenHeight(int height) { m_screenHeight = height; }

    QList<ParameterControl*> controls() const override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grow(int by);
    void installParameterLookup(TzkPesquisa* button, QLineEdit* edit, QLabel* description,
                                const QVariant& lookupQuery);
    void layoutClient();
    static double codeNumber(const QString& text);

    std::unique_ptr<TQueryExecution> m_queries;
    std::unique_ptr<TReportOutput> m_reports;
    std::unique_ptr<TDocumentMerge> m_merge;
    int m_clientHeight = ClientHeight;
    int m_groupHeight = 25;
    int m_screenHeight = 0;
};

extern TF_ImprimeDocumento* F_ImprimeDocumento;
