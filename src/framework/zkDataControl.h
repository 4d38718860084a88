#pragma once

#include "C_Global_Form7.h"
#include "platform/ui/ControlEvents.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;

namespace data {
class DataSet;
}

// Gives the record buttons of a list window their meaning: insert, edit and delete of the main
// table's records, save and save-and-new from the detail window, which it creates on first use
// and shows modally for each insert and edit. It takes over each button's click handler and
// runs the button's own handler before or after its action; it never enables or hides a button.
class TzkDataControl : public QObject {
    Q_OBJECT
public:
    explicit TzkDataControl(QObject* owner);
    ~TzkDataControl() override;

    data::DataSet* MainTable() const { return m_mainTable; }
    void setMainTable(data::DataSet* table) { m_mainTable = table; }

    QAbstractButton* ButtonInsert() const { return m_insert.button; }
    QAbstractButton* ButtonEdit() const { return m_edit.button; }
    QAbstractButton* ButtonDelete() const { return m_delete.button; }
    QAbstractButton* ButtonPost() const { return m_post.button; }
    QAbstractButton* ButtonPostInsert() const { return m_postInsert.button; }
    void setButtonInsert(QAbstractButton* button);
    void setButtonEdit(QAbstractButton* button);
    void setButtonDelete(QAbstractButton* button);
    void setButtonPost(QAbstractButton* button);
    void setButtonPostInsert(QAbstractButton* button);

    // Cleared when the control is destroyed.
    QWidget* FirstTabField() const { return m_firstTabField; }
    void setFirstTabField(QWidget* control) { m_firstTabField = control; }

    // The detail window's class: a function that creates it (parented to the given window).
    using DetailFactory = std::function<TCF_Global_Form7*(QWidget* parent)>;
    void setDetailForm(DetailFactory factory);
    template <class Form> void setDetailForm()
    {
        setDetailForm([](QWidget* parent) -> TCF_Global_Form7* { return new Form(parent); });
    }
    // The object names of the detail window's save button, save-and-new button and first input:
    // bound to ButtonPost, ButtonPostInsert and FirstTabField when the window is created.
    struct DetailNames {
        QString ButtonPost;
        QString ButtonPostInsert;
        QString FirstTabField;
    };
    void setDetailNames(const DetailNames& names) { m_detailNames = names; }
    // A list window's controller: its table and its "&Novo", "&Altera" and "&Exclui", and the
    // detail window's save, save-and-new and first input.
    void bindList(data::DataSet* table, QAbstractButton* insert, QAbstractButton* edit, QAbstractButton* remove,
                  const DetailNames& names);

    // The detail window, once created.
    TCF_Global_Form7* DetailWindow() const { return m_detailWindow; }

    void InsertRecord(bool showDetail);
    void EditRecord();
    void DeleteRecord();
    void SaveRecord();
    void ShowDetail();
    void EnsureOpen();
    void FocusFirstField();

    void InsertClick(QObject* sender);
    void EditClick(QObject* sender);
    void DeleteClick(QObject* sender);
    void PostClick(QObject* sender);
    void PostInsertClick(QObject* sender);
    void DetailClose(QObject* sender, TCF_Global_Form7::CloseAction& action);

private:
    struct Binding {
        QPointer<QAbstractButton> button;
        ui::NotifyEvent own; // the button's own handler, kept when taken over
    };
    void bind(Binding& binding, QAbstractButton* button, void (TzkDataControl::*handler)(QObject*));
    void createDetail();
    // Keeps the detail window's own close handler and puts DetailClose in its place.
    void hookDetailClose();
    bool editing() const;
    QWidget* dialogParent() const;

    QPointer<data::DataSet> m_mainTable;
    Binding m_insert, m_edit, m_delete, m_post, m_postInsert;
    QPointer<QWidget> m_firstTabField;
    DetailFactory m_detailForm;
    DetailNames m_detailNames;
    QPointer<TCF_Global_Form7> m_detailWindow;
    TCF_Global_Form7::CloseEvent m_detailOwnClose;
};
