#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The configuration file zekta.ini: lines "name=value". The name is everything before the first
// "=", the value everything after it, untrimmed; names match without regard to case and the first
// matching line wins; lines without "=" are ignored. The program never writes it.
class ZektaIni {
public:
    // The file the program reads: zekta.ini in the folder of the program's executable when there
    // is one, otherwise the shared one of an installed program (systemPath).
    static QString defaultPath();
    static QString besideProgramPath();
    static QString systemPath();
    // Where a file is, for messages: "zekta.ini ao lado do programa (PATH)" or "zekta.ini
    // compartilhado (PATH)".
    static QString describe(const QString& path);
    // Tests point the program at a file of their own; an empty path restores the default.
    static void setPathOverride(const QString& path);

    // Reads the file; raises std::runtime_error with the file-open error when it cannot.
    static ZektaIni load(const QString& path = defaultPath());
    static ZektaIni fromText(const QString& text);

    // A null string when the key is missing.
    QString value(const QString& key) const;

private:
    QList<QPair<QString, QString>> m_lines;
};

// The password of the application role, from the key "ROLE PASSWORD" of zekta.ini. Never shown or
// logged. A missing or unreadable file, or a missing or empty key, raises std::runtime_error with
// a message for the user that says what is missing, where, and what to do.
QString rolePasswordSetting();

// A time limit in whole seconds from zekta.ini: the key's value when it is a whole number from 0
// (no limit) up, the default when the key is missing, the file unreadable or the value no number.
int secondsSetting(const QString& key, int defaultSeconds);
// The limit of one statement on a database server ("STATEMENT TIMEOUT", 30 s).
inline int statementTimeoutSetting() { return secondsSetting(QStringLiteral("STATEMENT TIMEOUT"), 30); }
// The limit of one call into the office ("OFFICE TIMEOUT", 60 s).
inline int officeTimeoutSetting() { return secondsSetting(QStringLiteral("OFFICE TIMEOUT"), 60); }
// The limit of an office's start: the same, but never none (60 s where calls have no limit).
inline int officeStartTimeoutSetting()
{
    const int seconds = officeTimeoutSetting();
    return seconds > 0 ? seconds : 60;
}
