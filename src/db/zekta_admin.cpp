// zekta-admin: creates company databases and their accounts.
#include "DatabaseCreator.h"
#include "app/ZektaIni.h"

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
                 "  zekta-admin create [--demo] [--ini FILE] DATABASE\n"
                 "      creates the database (and DATABASE.sys, its catalogue); the ZEKTA_USER role\n"
                 "      password comes from the key ROLE PASSWORD of zekta.ini (default: beside this\n"
                 "      program); --demo adds the demo accounts, data and models\n"
                 "  zekta-admin add-user [--admin] DATABASE NAME\n"
                 "      adds a user holding ZEKTA_USER (and ZEKTA_ADMIN with --admin); the password\n"
                 "      is read from the first line of standard input\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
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
            db::createDatabase(database, rolePassword, demo);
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
            std::string line;
            std::getline(std::cin, line);
            db::Account account{positional[1], QString::fromStdString(line).remove(u'\r'),
                                {QStringLiteral("ZEKTA_USER")}};
            if (admin)
                account.roles << QStringLiteral("ZEKTA_ADMIN");
            db::addUser(positional[0], account);
            std::cout << "added " << account.name.toUpper().toStdString() << "\n";
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "zekta-admin: " << e.what() << "\n";
        return 1;
    }
    return usage();
}
