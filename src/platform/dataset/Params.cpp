/*
 * Converts values between QVariant types and field types, formats them for display, and implements
 * statement parameters. A Param records its value, its field type and whether it was bound.
 * bindValue converts the value to that type only when asked, so a conversion error surfaces then
 * rather than on assignment. Params keeps one slot per token in the order sql::parameterTokens
 * returns them, and finds slots by name without regard to case.
 */
#include "Params.h"

#include "platform/sql/Error.h"
#include "platform/sql/SqlText.h"

#include <QDateTime>
#include <QLocale>

namespace data {

// Bool counts as Integer, 64-bit integers count as Float, and any type not listed gives Unknown.
FieldType fieldTypeOf(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return FieldType::Float;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    case QMetaType::QString:
        return FieldType::String;
    default:
        return FieldType::Unknown;
    }
}

// Tries fixed ISO-like formats first, then the locale's short date-time, then its short date, then
// day/month/four-digit year. Results that have only a date start at midnight. When nothing fits,
// the result is an invalid QDateTime.
static QDateTime parseDateTime(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz",
                          "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    const QLocale locale;
    QDateTime dt = locale.toDateTime(t, QLocale::ShortFormat);
    if (!dt.isValid()) {
        const QDate d = locale.toDate(t, QLocale::ShortFormat);
        if (!d.isValid()) {
            const QDate br = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
            return br.isValid() ? br.startOfDay() : QDateTime();
        }
        dt = d.startOfDay();
    }
    return dt;
}

// Null or invalid input gives an invalid QVariant for every type. For Float, a string is read in
// the user's locale first and in the C form second. An unreadable number or a date that
// parseDateTime rejects raises sql::Error. Unknown returns the value unchanged.
QVariant convertTo(FieldType type, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (type) {
    case FieldType::String:
        return value.typeId() == QMetaType::QString ? value : QVariant(value.toString());
    case FieldType::Integer:
        return value.typeId() == QMetaType::Int ? value : QVariant(value.toInt());
    case FieldType::Float: {
        if (value.typeId() == QMetaType::Double)
            return value;
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            double d = QLocale().toDouble(value.toString().trimmed(), &ok);
            if (!ok)
                d = value.toString().trimmed().toDouble(&ok);
            if (!ok)
                throw sql::Error(QStringLiteral("'%1' não é um número válido.").arg(value.toString()));
            return d;
        }
        return value.toDouble();
    }
    case FieldType::DateTime: {
        if (value.typeId() == QMetaType::QDateTime)
            return value;
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().startOfDay();
        const QDateTime dt = parseDateTime(value.toString());
        if (!dt.isValid())
            throw sql::Error(QStringLiteral("'%1' não é uma data válida.").arg(value.toString()));
        return dt;
    }
    case FieldType::Blob:
        return value.toByteArray();
    case FieldType::Unknown:
        break;
    }
    return value;
}

QString displayText(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return QLocale().toString(value.toDouble(), 'g', 15);
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A date-time at exactly midnight shows only its date, so a date stored as a QDateTime
        // does not display a time.
        return dt.time() == QTime(0, 0) ? QLocale().toString(dt.date(), QLocale::ShortFormat)
                                        : QLocale().toString(dt, QLocale::ShortFormat);
    }
    case QMetaType::QDate:
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    default:
        return value.toString();
    }
}

void Param::setValue(const QVariant& value)
{
    m_value = value;
    m_bound = true;
    // The type is inferred only while it is Unknown and the value is valid. After that, later
    // values keep the type, and bindValue converts them to it.
    if (m_type == FieldType::Unknown && value.isValid())
        m_type = fieldTypeOf(value.metaType());
}

void Param::setAsString(const QString& text)
{
    m_value = text;
    m_type = FieldType::String;
    m_bound = true;
}

void Param::setAsDateTime(const QDateTime& value)
{
    m_value = value;
    m_type = FieldType::DateTime;
    m_bound = true;
}

void Param::setAsFloat(double value)
{
    m_value = value;
    m_type = FieldType::Float;
    m_bound = true;
}

void Param::clear()
{
    // The type is kept, so a later setValue converts to the same type.
    m_value = QVariant();
    m_bound = false;
}

QVariant Param::bindValue() const
{
    return convertTo(m_type, m_value);
}

Params Params::parse(const QString& sql, sql::Dialect dialect)
{
    Params p;
    // A name used twice gives two slots, and find and byName reach only the first of them.
    for (const sql::ParamToken& t : sql::parameterTokens(sql, dialect))
        p.m_list.append(Param(t.name));
    return p;
}

Param& Params::add(const QString& name)
{
    m_list.append(Param(name));
    return m_list.last();
}

Param* Params::find(const QString& name)
{
    for (Param& p : m_list) {
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

Param& Params::byName(const QString& name)
{
    if (Param* p = find(name))
        return *p;
    throw sql::Error(QStringLiteral("Parâmetro '%1' não encontrado.").arg(name));
}

} // namespace data
