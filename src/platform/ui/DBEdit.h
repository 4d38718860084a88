#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QVariant>

#include "FieldLink.h"
#include "platform/dataset/DataSet.h"

namespace ui {

// The data-aware edit: shows a field of its data source's current row. A typed character first
// puts the data set into edit state (refused when the data source cannot edit); when the focus
// leaves the edit, a changed text is written into the field (empty text as null) and then the
// control's OnExit runs (ControlEvents).
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);

    void setDataSource(data::DataSource* source);
    data::DataSource* dataSource() const { return m_data.source; }
    void setDataField(const QString& field);
    const QString& dataField() const { return m_data.field; }

    // Writes the text into the field when the user changed it since it was shown (also when the
    // data set is about to post).
    void UpdateRecord();

    // Typed letters are written in upper case.
    void setUpperCase(bool on) { m_upperCase = on; }
    bool upperCase() const { return m_upperCase; }

protected:
    // A typed character (the key press's text); setting it to a null QChar drops it.
    virtual void KeyPress(QChar& key);
    // Leaving the edit: UpdateRecord, then OnExit. On a refused value the text is selected,
    // the focus stays and the error is raised.
    virtual void DoExit();

    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();
    bool canEdit();

    FieldLink m_data;
    QMetaObject::Connection m_link;
    QMetaObject::Connection m_updateLink;
    bool m_upperCase = false;
};

} // namespace ui
