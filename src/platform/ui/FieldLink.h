#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

namespace data {
class DataSet;
class DataSource;
}

namespace ui {

// A data-aware control's hold on one field of its data source's current row: what it showed
// last, and whether the user changed the text since.
class FieldLink {
public:
    QPointer<data::DataSource> source;
    QString field;
    bool loading = false; // while the control shows a value, its text changes are not typing

    // The data set when it is open and has the field.
    data::DataSet* dataSet() const;
    // The field's value when the control must show it anew; nothing while what the user is
    // typing stays (neither the field's value nor the row changed since it was shown).
    std::optional<QVariant> next();
    void typed()
    {
        if (!loading)
            m_modified = true;
    }
    bool modified() const { return m_modified; }
    void forget() { m_modified = false; }
    // Writes what the user typed into the field; false when nothing was typed or the field is
    // not there.
    bool write(const QVariant& value);

private:
    QVariant m_shown;
    int m_shownRow = -1;
    bool m_modified = false;
};

} // namespace ui
