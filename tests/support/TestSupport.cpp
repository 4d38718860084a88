#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "app/ZektaIni.h"
#include "db/DatabaseCreator.h"

#include <QFile>
#include <QtTest>

TestDatabase::TestDatabase(bool demo, const QString& company)
{
    if (!m_dir.isValid())
        qFatal("no temporary folder");
    db::createDatabase(path(), QString::fromLatin1(RolePassword), demo);
    writeIni(QStringLiteral("[ZEKTA]\nSERVER NAME=%1\nDEFAULT COMPANY=%2\nROLE PASSWORD=%3\n")
                 .arg(path(), company, QString::fromLatin1(RolePassword)));
    ZektaIni::setPathOverride(iniPath());
}

TestDatabase::~TestDatabase()
{
    ZektaIni::setPathOverride(QString());
}

void TestDatabase::writeIni(const QString& text) const
{
    QFile f(iniPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write zekta.ini");
    f.write(text.toUtf8());
}

void openShared(const TestDatabase& db, const QString& user, const QString& password, const QString& company)
{
    if (!Global_Library)
        Global_Library = new TGlobal_Library();
    sql::Connection& c = *Global_Library->DBXConnection;
    c.close();
    c.setParam(QStringLiteral("DATABASE"), db.path());
    c.setParam(QStringLiteral("USER_NAME"), user);
    c.setParam(QStringLiteral("PASSWORD"), password);
    c.setParam(DefaultCompanyParam, company);
    c.open();
}

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

std::unique_ptr<sql::Connection> connectTo(const QString& database, const QString& user, const QString& password)
{
    auto c = std::make_unique<sql::Connection>();
    c->setParam(QStringLiteral("DATABASE"), database);
    c->setParam(QStringLiteral("USER_NAME"), user);
    c->setParam(QStringLiteral("PASSWORD"), password);
    c->open();
    return c;
}
