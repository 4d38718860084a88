#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace data {

enum class FieldType { Unknown, String, Integer, Float, DateTime, Blob };

// Update flags of a field: written by INSERT and UPDATE, used to find the row, part of the key.
enum ProviderFlag { InUpdate = 0x1, InWhere = 0x2, InKey = 0x4 };
using ProviderFlags = int;

// One column of a data set.
struct Field {
    QString name;
    FieldType type = FieldType::Unknown;
    bool required = false;
    QString displayLabel; // empty: the name
    ProviderFlags providerFlags = InUpdate | InWhere;
    bool visible = true;

    QString displayName() const { return displayLabel.isEmpty() ? name : displayLabel; }
};

FieldType fieldTypeOf(QMetaType type);
// A value as the field type holds it (numbers as double, dates as QDateTime, ...).
QVariant convertTo(FieldType type, const QVariant& value);
// A value as a control shows it: numbers and dates in the locale's form; null as empty text.
QString displayText(const QVariant& value);

} // namespace data
