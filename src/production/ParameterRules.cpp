#include "ParameterRules.h"

#include "platform/ui/DateEdit.h"

ParameterControlKind ParameterKindOf(const QString& tipo)
{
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
