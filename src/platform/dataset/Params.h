#pragma once

#include "Field.h"
#include "platform/sql/Statement.h"

#include <QList>

namespace data {

// A parameter slot of a statement: a colon-plus-name token.
class Param {
public:
    explicit Param(const QString& name = QString()) : m_name(name) {}

    const QString& name() const { return m_name; }
    FieldType dataType() const { return m_type; }
    void setDataType(FieldType type) { m_type = type; }
    const QVariant& value() const { return m_value; }
    bool bound() const { return m_bound; }

    // Assigns a value; the type stays, or follows the value when it is unset. A null value
    // still counts as bound.
    void setValue(const QVariant& value);
    // Assigns a text; the type becomes string.
    void setAsString(const QString& text);
    // Assigns a date-time; the type becomes date-time.
    void setAsDateTime(const QDateTime& value);
    // Assigns a number; the type becomes float.
    void setAsFloat(double value);
    void clear();

    // The value as the statement receives it: converted to the slot's type.
    QVariant bindValue() const;

private:
    QString m_name;
    FieldType m_type = FieldType::Unknown;
    QVariant m_value;
    bool m_bound = false;
};

// The slots of a statement, in token order; names compare without regard to case.
class Params {
public:
    // One slot per token (a name used twice gives two slots), the tokens read as the dialect's
    // server reads the text.
    static Params parse(const QString& sql, sql::Dialect dialect = sql::Dialect::Oracle);

    int count() const { return int(m_list.size()); }
    // Adds a slot of unknown type at the end (a name already there is added again).
    Param& add(const QString& name);
    void clear() { m_list.clear(); }
    Param& operator[](int i) { return m_list[i]; }
    const Param& operator[](int i) const { return m_list[i]; }
    QList<Param>::iterator begin() { return m_list.begin(); }
    QList<Param>::iterator end() { return m_list.end(); }
    QList<Param>::const_iterator begin() const { return m_list.begin(); }
    QList<Param>::const_iterator end() const { return m_list.end(); }

    // The first slot with the name, or nullptr.
    Param* find(const QString& name);
    // The first slot with the name; raises when there is none.
    Param& byName(const QString& name);

private:
    QList<Param> m_list;
};

} // namespace data
