#pragma once

#include "platform/dataset/DataSet.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

// The update-conflict dialog: what the refused change held, what the server holds now, and the
// action to take.
class TReconcileErrorForm : public QDialog {
    Q_OBJECT
public:
    TReconcileErrorForm(data::DataSet& dataSet, data::UpdateKind kind, const QString& error,
                        data::ReconcileRecord& record, QWidget* parent = nullptr);

    struct Entry {
        int field;
        QString name;
        QString newValue;
        QString oldValue;
        QString curValue;
        QString corrected;
        bool isCorrected = false;
    };

    QLabel* lblKind;
    QPlainTextEdit* edtError;
    QTableWidget* grdValues;
    QButtonGroup* rgAcao;
    QCheckBox* cbConflicting;
    QCheckBox* cbChanged;

    bool conflict() const { return m_conflict; }
    QStringList columnTitles() const;
    QStringList actionTexts() const;
    data::ReconcileAction selectedAction() const;
    void selectAction(data::ReconcileAction action);
    // The answer for the way the dialog closed; "Corrigir" writes the corrected values first.
    data::ReconcileAction answer(bool accepted);

    static QString kindText(data::UpdateKind kind);
    static QString actionText(data::ReconcileAction action);

private:
    void fill();
    void cellEdited(int row, int column);

    data::DataSet& m_dataSet;
    data::UpdateKind m_kind;
    data::ReconcileRecord& m_record;
    QList<Entry> m_entries;
    bool m_conflict = false;
    bool m_filling = false;
    int m_newColumn = -1, m_curColumn = -1, m_oldColumn = -1;
    QList<int> m_rowEntry; // entry shown in each grid row
};

// Shows the dialog modally; the reconcile handler of the list windows.
data::ReconcileAction ShowReconcileDialog(data::DataSet& dataSet, data::UpdateKind kind, const QString& error,
                                          data::ReconcileRecord& record, QWidget* parent = nullptr);
