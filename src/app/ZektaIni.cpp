/*
 * Finds, reads and parses the zekta.ini configuration and derives settings from it. defaultPath
 * picks the path set by setPathOverride, else the file beside the executable when it exists, else
 * the system path. load and fromText turn the text into ordered name/value pairs that value
 * searches. secondsSetting turns every failure into its default, while rolePasswordSetting reads
 * the file itself so that its message can tell a missing file, an unreadable one and a missing key
 * apart.
 */
#include "ZektaIni.h"

#include "platform/sql/Statement.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {
// Empty means no override; setPathOverride with an empty string brings the default search back.
QString pathOverride;

// What a user who may not read the shared zekta.ini is told to do.
QString askForTheGroup()
{
    // ZEKTA_DESK_GROUP comes from the build settings and names the group that may read the shared
    // file.
    return QStringLiteral("Peça ao administrador que inclua seu usuário no grupo %1.").arg(QStringLiteral(ZEKTA_DESK_GROUP));
}
}

QString ZektaIni::defaultPath()
{
    if (!pathOverride.isEmpty())
        return pathOverride;
    const QString beside = besideProgramPath();
    // The file beside the program wins whenever it exists, even when it cannot be read.
    return QFileInfo::exists(beside) ? beside : systemPath();
}

QString ZektaIni::besideProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zekta.ini"));
}

QString ZektaIni::systemPath()
{
    return QStringLiteral(ZEKTA_SYSTEM_INI);
}

QString ZektaIni::describe(const QString& path)
{
    // Only an exact match with systemPath counts as shared; any other path, an override included,
    // is described as beside the program.
    if (path == systemPath())
        return QStringLiteral("zekta.ini compartilhado (%1)").arg(QDir::toNativeSeparators(path));
    return QStringLiteral("zekta.ini ao lado do programa (%1)").arg(QDir::toNativeSeparators(path));
}

void ZektaIni::setPathOverride(const QString& path)
{
    pathOverride = path;
}

ZektaIni ZektaIni::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QString message = QStringLiteral("Não foi possível abrir o arquivo \"%1\". %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString());
        // The group hint is added only for the shared file when it exists but would not open; a
        // missing file gets the open error alone.
        if (path == systemPath() && file.exists())
            message += QStringLiteral(". ") + askForTheGroup();
        throw std::runtime_error(message.toStdString());
    }
    return fromText(QString::fromUtf8(file.readAll()));
}

ZektaIni ZektaIni::fromText(const QString& text)
{
    ZektaIni ini;
    QString normalized = text;
    // Windows line ends become single newlines; a lone carriage return stays at the end of its
    // value.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString& line : normalized.split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        // Splits at the first "=": "a=b=c" gives name "a" and value "b=c", and "=x" a line with an
        // empty name.
        if (eq >= 0)
            ini.m_lines.append({line.left(eq), line.mid(eq + 1)});
    }
    return ini;
}

QString ZektaIni::value(const QString& key) const
{
    for (const auto& [name, value] : m_lines) {
        // The first matching line is returned, so a later line with the same name is never seen.
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString();
}

int secondsSetting(const QString& key, int defaultSeconds)
{
    try {
        bool ok = false;
        const int seconds = ZektaIni::load().value(key).trimmed().toInt(&ok);
        // Spaces around the number are trimmed; a negative number, text such as "abc", or a
        // missing key (empty text, not a number) gives the default: " 45 " gives 45, "-5" the
        // default.
        return ok && seconds >= 0 ? seconds : defaultSeconds;
    } catch (const std::exception&) {
        // Any error from load, such as a file that will not open, gives the default.
        return defaultSeconds;
    }
}

QString rolePasswordSetting()
{
    const QString path = ZektaIni::defaultPath();
    const bool shared = path == ZektaIni::systemPath();
    QString reason;
    QString whatToDo = QStringLiteral("Peça ao administrador o arquivo zekta.ini.");
    QString value;
    QFile file(path);
    // Existence is checked apart from opening so that the message can say which of the two failed.
    if (!file.exists()) {
        reason = shared ? QStringLiteral(": o arquivo não existe, nem um zekta.ini ao lado do programa (%1)")
                              .arg(QDir::toNativeSeparators(ZektaIni::besideProgramPath()))
                        : QStringLiteral(": o arquivo não existe");
    } else if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral(": o arquivo não pode ser lido (%1)").arg(file.errorString());
        // The shared file is readable by its group only.
        if (shared && !QFileInfo(path).isReadable())
            whatToDo = askForTheGroup();
    } else {
        value = ZektaIni::fromText(QString::fromUtf8(file.readAll())).value(QStringLiteral("ROLE PASSWORD"));
    }
    // Also reached after both failed cases above, where value was never read and stays empty; the
    // value is not trimmed, so surrounding spaces stay in the password.
    if (value.isEmpty()) {
        throw std::runtime_error(QStringLiteral("Falta a configuração ROLE PASSWORD no arquivo %1%2. %3")
                                     .arg(ZektaIni::describe(path), reason, whatToDo)
                                     .toStdString());
    }
    // Any other character travels: between quotes, handed over, or only as a derived key.
    if (!sql::isUsableSecret(value)) {
        throw std::runtime_error(QStringLiteral("A configuração ROLE PASSWORD do arquivo %1 tem um caractere de "
                                                "controle, que não pode ser usado numa senha. Peça ao administrador "
                                                "uma senha de papel sem caracteres de controle e o arquivo zekta.ini "
                                                "atualizado.")
                                     .arg(ZektaIni::describe(path))
                                     .toStdString());
    }
    // Only a non-empty value that sql::isUsableSecret accepts reaches here.
    return value;
}
