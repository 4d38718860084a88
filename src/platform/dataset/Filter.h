#pragma once

#include "Field.h"

#include <QList>
#include <QVector>

#include <memory>

namespace data {

// A filter expression over the fields of a data set:
//   field op value | value op field | field op field     op: = <> != < <= > >=
//   field [NOT] LIKE 'pattern'                            % any run of characters, _ one
//   field IS [NOT] NULL
// joined by AND, OR, NOT and parentheses; keywords in any letter case. A field is a plain word,
// "quoted" or [bracketed]; a string is 'quoted' (an inner quote doubled); a number is digits
// with an optional full stop and sign. Texts compare as stored (letter case counts). A
// comparison with a null value is false. Errors raise sql::Error.
class FilterExpression {
public:
    static FilterExpression parse(const QString& text, const QList<Field>& fields);
    bool matches(const QVector<QVariant>& values) const;

    struct Node;

private:
    std::shared_ptr<const Node> m_root;
};

// Orders two values held by a field of the type: negative, 0 or positive; null first.
int compareValues(FieldType type, const QVariant& a, const QVariant& b);

// The text when it is a number of the filter syntax; raises the filter error otherwise.
QString filterNumber(const QString& text);

// A field name written so that the filter reads it as that one name.
QString filterFieldName(const QString& name);

} // namespace data
