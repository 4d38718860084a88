#pragma once

#include "FieldLink.h"

#include <Qsci/qsciscintilla.h>

#include <QPointer>

#include <functional>

namespace data {
class DataSource;
}

class QsciAPIs;

namespace ui {

// The SQL editor: keywords, comments and numbers in colour, a line-number gutter, a fixed-pitch
// font, tabs of 4, no wrapping and a completion list (Tab takes its word). Bound to a field of its data source's
// current row: typing puts the data set into edit state, and the text is written into the field
// when the editor loses the focus and when the data set is about to post.
class SqlEditor : public QsciScintilla {
    Q_OBJECT
public:
    explicit SqlEditor(QWidget* parent = nullptr);
    ~SqlEditor() override;

    void setDataSource(data::DataSource* source);
    void setDataField(const QString& field);

    // Writes the text into the field when the user changed it since it was shown.
    void UpdateRecord();

    // Runs when the editor gets and loses the focus.
    std::function<void()> OnEnter;
    std::function<void()> OnExit;

protected:
    void focusInEvent(QFocusEvent* event) override;
    // Enter breaks the line also while the completion list is open (Tab takes a word from it).
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();

    FieldLink m_data;
    QList<QMetaObject::Connection> m_links;
    QPointer<QsciAPIs> m_apis;
};

} // namespace ui
