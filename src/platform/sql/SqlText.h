#pragma once

#include <QList>
#include <QString>

namespace sql {

// A colon-plus-name bind token inside a statement text.
struct ParamToken {
    QString name;
    qsizetype begin = 0; // position of the colon
    qsizetype length = 0; // colon and name
};

// Bind tokens in order of appearance. Quoted literals, quoted identifiers, comments,
// "::" casts and ":=" assignments are skipped, as a server does for bound statements.
QList<ParamToken> parameterTokens(const QString& text);

// The text with every token replaced by a positional "?" marker.
QString toPositional(const QString& text, const QList<ParamToken>& tokens);

} // namespace sql
