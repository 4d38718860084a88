#pragma once

#include <QString>

namespace sql {

// True when the text, after blanks, comments and opening parentheses, begins with SELECT or
// WITH: the only statements a stored query may hold.
bool isReadStatement(const QString& text);

// The refusal of a statement that is not a query; what names it for the user.
QString notReadStatementMessage(const QString& what = QString());

// Raises sql::Error with that message unless isReadStatement(text).
void requireReadStatement(const QString& text, const QString& what = QString());

} // namespace sql
