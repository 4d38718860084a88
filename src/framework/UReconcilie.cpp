/*
 * Builds the dialog shown for a record the server refused: it lists each field's new, conflicting
 * and original values, offers the actions that fit the case, and returns the action chosen. The
 * constructor turns every field into an Entry of display strings once. fill rebuilds the grid from
 * those entries whenever the action or a filter changes, and cellEdited keeps values typed in
 * Correct mode. answer writes those values into the record's new values and returns the action, or
 * Abort on cancel; ShowReconcileDialog runs all of this modally.
 */
#include "UReconcilie.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Marks a value absent from the record; the filters, the conflict flag and fill compare display
// strings against it.
const QString Unchanged = QStringLiteral("<Inalterado>");

QString valueText(const QVariant& v)
{
    // An invalid QVariant means absent (Unchanged); a null one is present and shows as empty text,
    // and the two must stay distinct for those comparisons.
    if (!v.isValid())
        return Unchanged;
    if (v.isNull())
        return QString(); // a null is a value, shown empty
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("(Binary)");
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A date-time at midnight shows as a short date only.
        return dt.time() == QTime(0, 0) ? QLocale().toString(dt.date(), QLocale::ShortFormat)
                                        : QLocale().toString(dt, QLocale::ShortFormat);
    }
    case QMetaType::Double:
        // Fifteen significant digits in the locale's format, so stored doubles are not visibly
        // rounded.
        return QLocale().toString(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

} // namespace

QString TReconcileErrorForm::kindText(data::UpdateKind kind)
{
    switch (kind) {
    case data::UpdateKind::Modify: return QStringLiteral("Alteração");
    case data::UpdateKind::Insert: return QStringLiteral("Inclusão");
    case data::UpdateKind::Delete: return QStringLiteral("Exclusão");
    }
    return {};
}

QString TReconcileErrorForm::actionText(data::ReconcileAction action)
{
    switch (action) {
    case data::ReconcileAction::Skip: return QStringLiteral("Pular");
    case data::ReconcileAction::Abort: return QStringLiteral("Abortar");
    case data::ReconcileAction::Merge: return QStringLiteral("Juntar");
    case data::ReconcileAction::Correct: return QStringLiteral("Corrigir");
    case data::ReconcileAction::Cancel: return QStringLiteral("Cancelar");
    case data::ReconcileAction::Refresh: return QStringLiteral("Atualizar");
    }
    return {};
}

TReconcileErrorForm::TReconcileErrorForm(data::DataSet& dataSet, data::UpdateKind kind, const QString& error,
                                         data::ReconcileRecord& record, QWidget* parent)
    : QDialog(parent), m_dataSet(dataSet), m_kind(kind), m_record(record)
{
    setObjectName(QStringLiteral("ReconcileErrorForm"));
    setWindowTitle(QStringLiteral("Erro na Atualização - %1").arg(dataSet.objectName()));

    // The values of every field.
    for (int i = 0; i < dataSet.fields().size(); ++i) {
        Entry e;
        e.field = i;
        e.name = dataSet.fields()[i].displayName();
        // A Delete has no new values and an Insert no originals; those cells show Unchanged
        // whatever the record holds.
        e.newValue = kind == data::UpdateKind::Delete ? Unchanged : valueText(record.newValues.value(i));
        e.curValue = valueText(record.curValues.value(i));
        e.oldValue = kind == data::UpdateKind::Insert ? Unchanged : valueText(record.oldValues.value(i));
        // Any field with a current server value marks the record as conflicting. That adds the
        // conflicting column, the Refresh and Merge actions, and the conflicting-only filter,
        // turned on.
        if (e.curValue != Unchanged)
            m_conflict = true;
        m_entries << e;
    }

    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Tipo de Atualização:"), this), 0, 0);
    lblKind = new QLabel(kindText(kind), this);
    lblKind->setObjectName(QStringLiteral("lblKind"));
    top->addWidget(lblKind, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Mensagem de Erro:"), this), 1, 0, Qt::AlignTop);
    // The record's context, when present, goes on a second line under the error.
    edtError = new QPlainTextEdit(record.context.isEmpty() ? error : error + u'\n' + record.context, this);
    edtError->setObjectName(QStringLiteral("edtError"));
    edtError->setReadOnly(true);
    edtError->setMaximumHeight(60);
    top->addWidget(edtError, 1, 1);
    layout->addLayout(top);

    // Column order: name, then new (or original for a Delete), then conflicting if any, then
    // original for a Modify. Example: a Modify with a conflict has 4 columns, new at 1,
    // conflicting at 2, original at 3; an Insert without a conflict has 2.
    QStringList titles{QStringLiteral("Nome do Campo")};
    if (kind != data::UpdateKind::Delete) {
        m_newColumn = int(titles.size());
        titles << kindText(kind) + QStringLiteral(" do Valor");
    } else {
        m_oldColumn = int(titles.size());
        titles << QStringLiteral("Valor Original");
    }
    if (m_conflict) {
        m_curColumn = int(titles.size());
        titles << QStringLiteral("Valor Conflitante");
    }
    if (kind == data::UpdateKind::Modify) {
        m_oldColumn = int(titles.size());
        titles << QStringLiteral("Valor Original");
    }
    grdValues = new QTableWidget(0, int(titles.size()), this);
    grdValues->setObjectName(QStringLiteral("grdValues"));
    grdValues->setHorizontalHeaderLabels(titles);
    grdValues->verticalHeader()->hide();
    grdValues->verticalHeader()->setDefaultSectionSize(QFontMetrics(grdValues->font()).height() + 7);
    grdValues->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grdValues->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(grdValues, 1);

    auto* bottom = new QHBoxLayout;
    auto* group = new QGroupBox(QStringLiteral("Ação"), this);
    group->setObjectName(QStringLiteral("rgAcao"));
    auto* groupLayout = new QVBoxLayout(group);
    rgAcao = new QButtonGroup(this);
    QList<data::ReconcileAction> actions{data::ReconcileAction::Skip, data::ReconcileAction::Cancel,
                                         data::ReconcileAction::Correct};
    if (m_conflict)
        actions << data::ReconcileAction::Refresh << data::ReconcileAction::Merge;
    for (data::ReconcileAction a : actions) {
        auto* radio = new QRadioButton(actionText(a), group);
        // The button id is the action's enum value, so checkedId() converts straight back in
        // selectedAction.
        rgAcao->addButton(radio, int(a));
        groupLayout->addWidget(radio);
    }
    // Skip is always offered and starts checked, so some action is always selected.
    rgAcao->button(int(data::ReconcileAction::Skip))->setChecked(true);
    bottom->addWidget(group);

    auto* checks = new QVBoxLayout;
    cbConflicting = new QCheckBox(QStringLiteral("Mostrar somente campos conflitantes"), this);
    cbConflicting->setObjectName(QStringLiteral("cbConflicting"));
    cbConflicting->setEnabled(m_conflict);
    cbConflicting->setChecked(m_conflict);
    cbChanged = new QCheckBox(QStringLiteral("Mostrar todos campos alterados"), this);
    cbChanged->setObjectName(QStringLiteral("cbChanged"));
    // The changed-only filter needs a new-value column, so it stays disabled for a Delete.
    cbChanged->setEnabled(m_newColumn >= 0);
    checks->addWidget(cbConflicting);
    checks->addWidget(cbChanged);
    checks->addStretch();
    bottom->addLayout(checks, 1);
    layout->addLayout(bottom);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(620, 420);

    // Any change of action or filter rebuilds the whole grid from m_entries.
    connect(rgAcao, &QButtonGroup::idClicked, this, &TReconcileErrorForm::fill);
    connect(cbConflicting, &QCheckBox::toggled, this, &TReconcileErrorForm::fill);
    connect(cbChanged, &QCheckBox::toggled, this, &TReconcileErrorForm::fill);
    connect(grdValues, &QTableWidget::cellChanged, this, &TReconcileErrorForm::cellEdited);
    fill();
}

QStringList TReconcileErrorForm::columnTitles() const
{
    QStringList t;
    for (int c = 0; c < grdValues->columnCount(); ++c)
        t << grdValues->horizontalHeaderItem(c)->text();
    return t;
}

QStringList TReconcileErrorForm::actionTexts() const
{
    QStringList t;
    for (QAbstractButton* b : rgAcao->buttons())
        t << b->text();
    return t;
}

data::ReconcileAction TReconcileErrorForm::selectedAction() const
{
    return data::ReconcileAction(rgAcao->checkedId());
}

void TReconcileErrorForm::selectAction(data::ReconcileAction action)
{
    if (QAbstractButton* b = rgAcao->button(int(action))) {
        b->setChecked(true);
        fill();
    }
}

void TReconcileErrorForm::fill()
{
    // Set while the grid is rebuilt, so the cellChanged signals raised by setItem are not taken as
    // user edits.
    m_filling = true;
    const data::ReconcileAction action = selectedAction();
    grdValues->setRowCount(0);
    m_rowEntry.clear();
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        // With both filters on, only fields that have both a conflicting and a new value are
        // listed.
        if (cbConflicting->isChecked() && e.curValue == Unchanged)
            continue;
        if (cbChanged->isChecked() && e.newValue == Unchanged)
            continue;
        const int row = grdValues->rowCount();
        grdValues->insertRow(row);
        m_rowEntry << i;
        auto cell = [&](int column, const QString& text, bool editable) {
            auto* item = new QTableWidgetItem(text);
            Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (editable)
                f |= Qt::ItemIsEditable;
            item->setFlags(f);
            grdValues->setItem(row, column, item);
        };
        cell(0, e.name, false);
        if (m_newColumn >= 0) {
            QString text = e.newValue;
            // Correct shows the text already typed and makes the cell editable; Cancel and Refresh
            // show Unchanged, since the local change is not kept.
            if (action == data::ReconcileAction::Correct && e.isCorrected)
                text = e.corrected;
            else if (action == data::ReconcileAction::Cancel || action == data::ReconcileAction::Refresh)
                text = Unchanged;
            cell(m_newColumn, text, action == data::ReconcileAction::Correct);
        }
        if (m_curColumn >= 0)
            cell(m_curColumn, e.curValue, false);
        if (m_oldColumn >= 0) {
            // Under Merge or Refresh, the original column shows the server's current value
            // wherever there is one.
            const bool server = (action == data::ReconcileAction::Merge || action == data::ReconcileAction::Refresh)
                && e.curValue != Unchanged;
            cell(m_oldColumn, server ? e.curValue : e.oldValue, false);
        }
    }
    // An empty grid gets one non-editable placeholder row. It has no m_rowEntry, so the row bound
    // in cellEdited ignores it.
    if (grdValues->rowCount() == 0) {
        grdValues->insertRow(0);
        auto* item = new QTableWidgetItem(QStringLiteral("<Sem Registros>"));
        item->setFlags(Qt::ItemIsEnabled);
        grdValues->setItem(0, 0, item);
    }
    m_filling = false;
}

void TReconcileErrorForm::cellEdited(int row, int column)
{
    // Only user edits of the new-value column in Correct mode are kept; they stay in the entry
    // across later rebuilds.
    if (m_filling || column != m_newColumn || row >= m_rowEntry.size()
        || selectedAction() != data::ReconcileAction::Correct)
        return;
    Entry& e = m_entries[m_rowEntry[row]];
    e.corrected = grdValues->item(row, column)->text();
    e.isCorrected = true;
}

data::ReconcileAction TReconcileErrorForm::answer(bool accepted)
{
    // Closing with Cancelar or Escape always answers Abort, whatever action is selected.
    if (!accepted)
        return data::ReconcileAction::Abort;
    const data::ReconcileAction action = selectedAction();
    if (action == data::ReconcileAction::Correct) {
        for (const Entry& e : m_entries) {
            // Only fields edited in Correct mode are written back; every other new value in the
            // record is left as it was.
            if (e.isCorrected)
                m_record.newValues[e.field] = e.corrected;
        }
    }
    return action;
}

data::ReconcileAction ShowReconcileDialog(data::DataSet& dataSet, data::UpdateKind kind, const QString& error,
                                          data::ReconcileRecord& record, QWidget* parent)
{
    TReconcileErrorForm form(dataSet, kind, error, record, parent);
    // The form lives on the stack for the modal run only; answer is read before it is destroyed.
    return form.answer(form.exec() == QDialog::Accepted);
}
