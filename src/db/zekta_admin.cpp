// zekta-admin: creates company databases and their accounts.
#include "DatabaseCreator.h"
#include "app/ZektaIni.h"
#include "platform/sql/PostgresBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage:\n"
                 "  zekta-admin create [--demo] [--ini FILE] [SERVER OPTIONS] DATABASE\n"
                 "      creates the database (and DATABASE.sys, its catalogue); the ZEKTA_USER role\n"
                 "      password comes from the key ROLE PASSWORD of zekta.ini (default: beside this\n"
                 "      program); --demo adds the demo accounts, data and models\n"
                 "  zekta-admin add-user [--admin] [SERVER OPTIONS] DATABASE NAME\n"
                 "      adds a user holding ZEKTA_USER (and ZEKTA_ADMIN with --admin); the password\n"
                 "      is read from the first line of standard input\n"
                 "DATABASE is a file path, or a PostgreSQL server: postgresql://HOST:PORT/DBNAME,\n"
                 "service=NAME or a bare NAME of pg_service.conf. SERVER OPTIONS, for a server only:\n"
                 "  --admin-user NAME        the administrator to connect as (default: PGUSER)\n"
                 "  --admin-password-stdin   read the administrator's password from the next line\n"
                 "                           of standard input (default: PGPASSWORD or ~/.pgpass)\n";
    return 2;
}

QString readLine()
{
    std::string line;
    std::getline(std::cin, line);
    return QString::fromStdString(line).remove(u'\r');
}

// Takes the server options out of args.
bool takeServerOptions(QStringList& args, QString* adminUser, bool* passwordFromStdin)
{
    QStringList rest;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--admin-user")) {
            if (args.isEmpty())
                return false;
            *adminUser = args.takeFirst();
        } else if (a == QLatin1String("--admin-password-stdin")) {
            *passwordFromStdin = true;
        } else {
            rest << a;
        }
    }
    args = rest;
    return true;
}

void checkServerOptions(const QString& database, const QString& adminUser, bool passwordFromStdin)
{
    if ((!adminUser.isEmpty() || passwordFromStdin) && !sql::isPostgresAddress(database))
        throw std::runtime_error("--admin-user and --admin-password-stdin are for a PostgreSQL server only");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    QString adminUser;
    bool adminPasswordFromStdin = false;
    if (!takeServerOptions(args, &adminUser, &adminPasswordFromStdin))
        return usage();
    try {
        if (command == QLatin1String("create")) {
            bool demo = false;
            QString ini = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zekta.ini"));
            QString database;
            while (!args.isEmpty()) {
                const QString a = args.takeFirst();
                if (a == QLatin1String("--demo"))
                    demo = true;
                else if (a == QLatin1String("--ini") && !args.isEmpty())
                    ini = args.takeFirst();
                else if (!a.startsWith(QLatin1String("--")) && database.isEmpty())
                    database = a;
                else
                    return usage();
            }
            if (database.isEmpty())
                return usage();
            const QString rolePassword = ZektaIni::load(ini).value(QStringLiteral("ROLE PASSWORD"));
            if (rolePassword.isEmpty())
                throw std::runtime_error(("no ROLE PASSWORD in " + ini).toStdString());
            checkServerOptions(database, adminUser, adminPasswordFromStdin);
            const db::AdminLogin admin{adminUser, adminPasswordFromStdin ? readLine() : QString()};
            db::createDatabase(database, rolePassword, demo, admin);
            std::cout << "created " << database.toStdString() << (demo ? " with demo data" : "") << "\n";
            if (demo) {
                for (const db::Account& a : db::demoAccounts())
                    std::cout << "  account " << a.name.toStdString() << " (" << a.roles.join(", ").toStdString()
                              << ")\n";
            }
            return 0;
        }
        if (command == QLatin1String("add-user")) {
            bool admin = false;
            QStringList positional;
            for (const QString& a : args) {
                if (a == QLatin1String("--admin"))
                    admin = true;
                else
                    positional << a;
            }
            if (positional.size() != 2)
                return usage();
            checkServerOptions(positional[0], adminUser, adminPasswordFromStdin);
            db::Account account{positional[1], readLine(), {QStringLiteral("ZEKTA_USER")}};
            if (admin)
                account.roles << QStringLiteral("ZEKTA_ADMIN");
            const db::AdminLogin login{adminUser, adminPasswordFromStdin ? readLine() : QString()};
            db::addUser(positional[0], account, login);
            std::cout << "added " << account.name.toUpper().toStdString() << "\n";
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "zekta-admin: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
