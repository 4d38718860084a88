#pragma once

#include <QString>
#include <stdexcept>

namespace sql {

// A database or driver error; message() is the server's own text.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace sql
