/*
 * Maps a parameter's TIPO text to the kind of control it gets, and checks what the user typed into
 * date and numeric parameters, with Portuguese warnings naming the parameter. Dates follow the
 * date box's format; numbers are read in the Brazilian form and turned into a double.
 */
#include "ParameterRules.h"

#include "platform/ui/DateEdit.h"

#include <QRegularExpression>

#include <cmath>

ParameterControlKind ParameterKindOf(const QString& tipo)
{
    // Qt upper-cases by Unicode, so "Numérico" becomes "NUMÉRICO" with its accent, matching the
    // UTF-8 literal.
    const QString t = tipo.toUpper();
    if (t == QLatin1String("CARACTER") || t == QString::fromUtf8("NUMÉRICO"))
        return ParameterControlKind::Edit;
    if (t == QLatin1String("DATA"))
        return ParameterControlKind::Date;
    if (t == QLatin1String("LISTA DE VALORES"))
        return ParameterControlKind::ValueList;
    return ParameterControlKind::Other;
}

bool ParameterDate(const QString& text, QDate* date)
{
    const QString t = text.trimmed();
    *date = t.isEmpty() ? QDate() : QDate::fromString(t, QLatin1String(ui::DateEdit::Format));
    return t.isEmpty() || date->isValid();
}

QString InvalidDateMessage(const QString& caption, const QString& typed)
{
    return QStringLiteral("Data inválida no parâmetro %1: %2. Informe uma data no formato dd/mm/aaaa.")
        .arg(caption, typed);
}

bool ParameterIsNumeric(const QString& tipo)
{
    return tipo.toUpper() == QString::fromUtf8("NUMÉRICO");
}

bool ParameterNumber(const QString& text, double* value)
{
    *value = 0;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    // Dotted groups must be exactly three digits after a first group of one to three, and the
    // plain form takes digits without dots; "12.34" fails both alternatives.
    static const QRegularExpression brazilian(
        QStringLiteral("^([+-]?)([0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)(?:,([0-9]+))?$"));
    const QRegularExpressionMatch m = brazilian.match(t);
    if (!m.hasMatch())
        return false;
    QString plain = m.captured(1) + m.captured(2).remove(u'.');
    if (m.hasCaptured(3))
        plain += u'.' + m.captured(3);
    bool ok = false;
    const double v = plain.toDouble(&ok);
    // A very long run of digits can give a value that is not finite; that is refused like a
    // malformed one.
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QString InvalidNumberMessage(const QString& caption, const QString& typed)
{
    return QStringLiteral("Número inválido no parâmetro %1: %2. Informe um número como 10 ou 1.234,56 (vírgula "
                          "antes dos decimais, sem letras).")
        .arg(caption, typed);
}
