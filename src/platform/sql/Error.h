/*
 * An exception for database and driver failures that keeps its text as a QString alongside the
 * std::runtime_error copy. A blank message is replaced with a fixed default, so the user always
 * sees a reason.
 */
#pragma once

#include <QString>
#include <stdexcept>

namespace sql {

// A database or driver error; message() is the server's own text.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(orDefault(message).toStdString()), m_message(orDefault(message)) {}
    const QString& message() const { return m_message; }

private:
    static QString orDefault(const QString& message)
    {
        // Whitespace-only text counts as empty; any other message is kept untrimmed.
        return message.trimmed().isEmpty()
            ? QStringLiteral("O banco de dados recusou a operação sem dar o motivo. Repita a operação; "
                             "se o erro continuar, entre novamente pela janela de login.")
            : message;
    }

    QString m_message;
};

} // namespace sql
