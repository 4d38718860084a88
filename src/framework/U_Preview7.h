#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;
class TNumEdit;

namespace report {
class Report;
class Viewer;
}

// The report preview: the pages of a report, page by page, zoomed, and printed.
class TCF_Preview7 : public QDialog {
    Q_OBJECT
public:
    explicit TCF_Preview7(QWidget* parent = nullptr);

    report::Viewer* ppViewer;
    QLabel* L_Status;
    QToolButton* B_Sair;
    QToolButton* B_Imprime;
    QToolButton* B_Primeira;
    QToolButton* B_Anterior;
    QToolButton* B_Proxima;
    QToolButton* B_Ultima;
    TNumEdit* NumEdit1;
    QComboBox* AdrockComboBox1;
    QMenu* PopupMenu;

    bool PagesPrinted = false;

    // Attaches the report, shows the window modally and returns when it closes.
    int Execute(report::Report* report);
    // Attaches the report without showing the window.
    void setReport(report::Report* report);

    // Runs the page field's exit action: shows the page typed in it.
    void NumEdit1Exit();
    void AdrockComboBox1Change();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The page keys work from the first moment, wherever the focus is.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool pageFieldKey(QKeyEvent* event);
};
