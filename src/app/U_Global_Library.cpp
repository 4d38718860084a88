/*
 * Creates the program's single database connection, owned by the library object, and publishes it
 * as the shared connection; each time it opens, DBXConnectionAfterConnect prepares the session.
 */
#include "U_Global_Library.h"

#include "U_Global_Library_sql.h"
#include "ZektaIni.h"
#include "platform/sql/Query.h"

#include <QLocale>

TGlobal_Library* Global_Library = nullptr;

TGlobal_Library::TGlobal_Library(QObject* parent)
    : QObject(parent),
      DBXConnection(new sql::Connection(this)),
      Default(ui::GridStyleSheet::windowsStandard())
{
    setObjectName(QStringLiteral("Global_Library"));
    DBXConnection->setObjectName(QStringLiteral("DBXConnection"));
    DBXConnection->afterConnect = [this](sql::Connection& c) { DBXConnectionAfterConnect(c); };
    sql::setSharedConnection(DBXConnection);
}

TGlobal_Library::~TGlobal_Library()
{
    // Clears the shared slot only while it still points here, so a connection that replaced this
    // one stays shared.
    if (sql::sharedConnection() == DBXConnection)
        sql::setSharedConnection(nullptr);
    DBXConnection->close();
}

void TGlobal_Library::DBXConnectionAfterConnect(sql::Connection& connection)
{
    // Seconds from zekta.ini times 1000: the default 30 gives 30000.
    connection.setStatementTimeout(statementTimeoutSetting() * 1000);
    {
        sql::Query q(connection, U_Global_Library_sql::SetRole, {rolePasswordSetting()});
        q.exec();
    }
    {
        sql::Query q(connection, U_Global_Library_sql::SetNlsParameters);
        q.exec();
    }
    bool ok = false;
    // Parsed by the default locale's number rules; empty or unreadable text leaves company 0.
    double company = QLocale().toDouble(connection.param(DefaultCompanyParam), &ok);
    if (!ok)
        company = 0;
    sql::Query q(connection, U_Global_Library_sql::SetEmpresa);
    q.bind(QStringLiteral("empresa"), company);
    q.exec();
}
