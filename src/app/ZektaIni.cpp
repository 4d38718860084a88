#include "ZektaIni.h"

#include "platform/sql/Statement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <stdexcept>

namespace {
QString pathOverride;
}

QString ZektaIni::defaultPath()
{
    if (!pathOverride.isEmpty())
        return pathOverride;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zekta.ini"));
}

void ZektaIni::setPathOverride(const QString& path)
{
    pathOverride = path;
}

ZektaIni ZektaIni::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("Não foi possível abrir o arquivo \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(path), file.errorString())
                                     .toStdString());
    }
    return fromText(QString::fromUtf8(file.readAll()));
}

ZektaIni ZektaIni::fromText(const QString& text)
{
    ZektaIni ini;
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString& line : normalized.split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0)
            ini.m_lines.append({line.left(eq), line.mid(eq + 1)});
    }
    return ini;
}

QString ZektaIni::value(const QString& key) const
{
    for (const auto& [name, value] : m_lines) {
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
        return ok && seconds >= 0 ? seconds : defaultSeconds;
    } catch (const std::exception&) {
        return defaultSeconds;
    }
}

QString rolePasswordSetting()
{
    const QString path = ZektaIni::defaultPath();
    QString reason;
    QString value;
    QFile file(path);
    if (!file.exists())
        reason = QStringLiteral(": o arquivo não existe");
    else if (!file.open(QIODevice::ReadOnly))
        reason = QStringLiteral(": o arquivo não pode ser lido (%1)").arg(file.errorString());
    else
        value = ZektaIni::fromText(QString::fromUtf8(file.readAll())).value(QStringLiteral("ROLE PASSWORD"));
    if (value.isEmpty()) {
        throw std::runtime_error(QStringLiteral("Falta a configuração ROLE PASSWORD no arquivo zekta.ini ao lado do "
                                                "programa (%1)%2. Peça ao administrador o arquivo zekta.ini.")
                                     .arg(QDir::toNativeSeparators(path), reason)
                                     .toStdString());
    }
    // Any other character travels: between quotes, handed over, or only as a derived key.
    if (!sql::isUsableSecret(value)) {
        throw std::runtime_error(QStringLiteral("A configuração ROLE PASSWORD do arquivo zekta.ini ao lado do programa "
                                                "(%1) tem um caractere de controle, que não pode ser usado numa senha. "
                                                "Peça ao administrador uma senha de papel sem caracteres de controle "
                                                "e o arquivo zekta.ini atualizado.")
                                     .arg(QDir::toNativeSeparators(path))
                                     .toStdString());
    }
    return value;
}
