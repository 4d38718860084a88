// zekta-admin: creates company databases and their accounts.
#include "DatabaseCreator.h"
#include "BuildInfo.h"
#include "app/ZektaIni.h"
#include "platform/sql/PostgresBackend.h"
#include "platform/sql/Scram.h"
#include "platform/sql/Statement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exit status 2 marks bad usage, apart from 0 for success and 1 for a failed command.
int usage(std::ostream& out = std::cerr)
{
    out << "usage:\n"
                 "  zekta-admin create [--demo] [--ini FILE] [--write-ini[=FILE]] [--company CODE]\n"
                 "                     [SERVER OPTIONS] DATABASE\n"
                 "      creates the database (and DATABASE.sys, its catalogue, both readable by their\n"
                 "      owner only); the ZEKTA_USER role password comes from the key ROLE PASSWORD of\n"
                 "      zekta.ini (--ini; default: beside this program, else " ZEKTA_SYSTEM_INI ");\n"
                 "      --demo adds the demo accounts, data and models. --write-ini writes a zekta.ini\n"
                 "      for the new database (SERVER NAME, DEFAULT COMPANY from --company, default 1,\n"
                 "      ROLE PASSWORD) where the programs read it (as --ini) or at FILE, owner-only\n"
                 "      (" ZEKTA_SYSTEM_INI ": group " ZEKTA_DESK_GROUP "), never over an existing\n"
                 "      file; with no ROLE PASSWORD to read, a new random one is made for it\n"
                 "  zekta-admin add-user [--admin] [SERVER OPTIONS] DATABASE NAME\n"
                 "      adds a user holding ZEKTA_USER (and ZEKTA_ADMIN with --admin); the password\n"
                 "      is read from the first line of standard input\n"
                 "  zekta-admin role-verifier\n"
                 "      prints the SCRAM-SHA-256 verifier of the role password read from the first\n"
                 "      line of standard input, for zekta.zk_define_senha_papel on a server\n"
                 "  zekta-admin --version | --help\n"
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
    // Removing \r lets lines ending in CRLF work; at end of input the line is empty.
    return QString::fromStdString(line).remove(u'\r');
}

// Takes the server options out of args.
bool takeServerOptions(QStringList& args, QString* adminUser, bool* passwordFromStdin)
{
    QStringList rest;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--admin-user")) {
            // --admin-user with no value after it makes the caller print the usage.
            if (args.isEmpty())
                return false;
            *adminUser = args.takeFirst();
        } else if (a == QLatin1String("--admin-password-stdin")) {
            *passwordFromStdin = true;
        } else {
            rest << a;
        }
    }
    // Only the arguments that are not server options remain, in order, for the command's own
    // parsing.
    args = rest;
    return true;
}

// A role password for a new zekta.ini: 24 letters and digits from the system's random source.
QString randomRolePassword()
{
    // sizeof counts the terminating NUL, so bounded(62) picks among the 62 letters and digits
    // only.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString password;
    for (int i = 0; i < 24; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

// Writes a zekta.ini that names the database; only its owner may read it (it holds the role
// password), and the desk users' group the shared one. Never replaces an existing file or follows
// a link.
void writeNewIni(const QString& path, const QString& server, const QString& company, const QString& rolePassword)
{
    // A line break in a value would add another line to the ini, so values that span lines are
    // refused.
    for (const QString& v : {server, company}) {
        if (v.contains(u'\n') || v.contains(u'\r'))
            throw std::runtime_error("a zekta.ini value cannot span lines");
    }
    const QByteArray text = QStringLiteral("[ZEKTA]\nSERVER NAME=%1\nDEFAULT COMPANY=%2\nROLE PASSWORD=%3\n")
                                .arg(server, company, rolePassword)
                                .toUtf8();
    // O_EXCL and O_NOFOLLOW make open fail when the path exists or is a symbolic link. The 0600
    // mode is reduced by the umask, hence the fchmod after.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error((path + ": " + QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    bool ok = ::fchmod(fd, 0600) == 0;
    // The shared file: readable by the desk users' group too.
    if (ok && path == ZektaIni::systemPath()) {
        const struct group* desk = ::getgrnam(ZEKTA_DESK_GROUP);
        // The file was just created, so it is removed before reporting that the group is missing.
        if (!desk) {
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            throw std::runtime_error(path.toStdString() + ": the group " ZEKTA_DESK_GROUP
                                     " does not exist (the package makes it; addgroup --system " ZEKTA_DESK_GROUP ")");
        }
        // uid_t(-1) keeps the owner and changes only the group, which then gets read access
        // (0640).
        ok = ::fchown(fd, uid_t(-1), desk->gr_gid) == 0 && ::fchmod(fd, 0640) == 0;
    }
    // Loops over partial writes and retries a write interrupted by a signal; any other error stops
    // it.
    for (qsizetype done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno != EINTR)
            ok = false;
        else if (n > 0)
            done += n;
    }
    // Close errors count as failure, since written data can still fail to reach the file.
    if (::close(fd) != 0)
        ok = false;
    // On any failure the file is removed, so no partly written ini remains.
    if (!ok) {
        ::unlink(QFile::encodeName(path).constData());
        throw std::runtime_error((path + ": could not be written").toStdString());
    }
}

void checkServerOptions(const QString& database, const QString& adminUser, bool passwordFromStdin)
{
    // Server options on a file path are refused instead of being ignored.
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
    // --version and --help are honoured only as the sole argument; with anything after them they
    // fall through to usage.
    if (command == QLatin1String("--version") && args.isEmpty()) {
        std::cout << "zekta-admin " ZEKTA_VERSION "\n";
        return 0;
    }
    if ((command == QLatin1String("--help") || command == QLatin1String("-h")) && args.isEmpty()) {
        usage(std::cout);
        return 0;
    }
    QString adminUser;
    bool adminPasswordFromStdin = false;
    // Server options are taken from anywhere in the arguments before the command parses the rest.
    if (!takeServerOptions(args, &adminUser, &adminPasswordFromStdin))
        return usage();
    try {
        if (command == QLatin1String("create")) {
            bool demo = false;
            // The zekta.ini the programs read: beside them, or the shared one.
            const QString programsIni = ZektaIni::defaultPath();
            QString ini = programsIni;
            QString writeIni;
            QString company = QStringLiteral("1");
            QString database;
            // An option that lacks its value, a second positional argument or an unknown option
            // leads to usage. "--write-ini=" with nothing after it counts as unknown.
            while (!args.isEmpty()) {
                const QString a = args.takeFirst();
                if (a == QLatin1String("--demo"))
                    demo = true;
                else if (a == QLatin1String("--ini") && !args.isEmpty())
                    ini = args.takeFirst();
                else if (a == QLatin1String("--write-ini"))
                    writeIni = programsIni;
                else if (a.startsWith(QLatin1String("--write-ini=")) && a.size() > 12)
                    writeIni = a.mid(12);
                else if (a == QLatin1String("--company") && !args.isEmpty())
                    company = args.takeFirst();
                else if (!a.startsWith(QLatin1String("--")) && database.isEmpty())
                    database = a;
                else
                    return usage();
            }
            if (database.isEmpty())
                return usage();
            checkServerOptions(database, adminUser, adminPasswordFromStdin);
            // Checked before anything is created. exists() follows links, so isSymLink also
            // catches a link whose target is missing.
            if (!writeIni.isEmpty() && (QFileInfo::exists(writeIni) || QFileInfo(writeIni).isSymLink()))
                throw std::runtime_error((writeIni + " exists already; nothing was created").toStdString());
            QString rolePassword;
            // A zekta.ini that cannot be read is tolerated only when a new one will be written,
            // since a password can then be generated.
            try {
                rolePassword = ZektaIni::load(ini).value(QStringLiteral("ROLE PASSWORD"));
            } catch (const std::exception&) {
                if (writeIni.isEmpty())
                    throw;
            }
            // A new random password is made only when none was read and an ini will be written to
            // hold it.
            const bool newRolePassword = rolePassword.isEmpty() && !writeIni.isEmpty();
            if (newRolePassword)
                rolePassword = randomRolePassword();
            if (rolePassword.isEmpty())
                throw std::runtime_error(("no ROLE PASSWORD in " + ini).toStdString());
            // With --admin-password-stdin, the first line of standard input is the administrator's
            // password.
            const db::AdminLogin admin{adminUser, adminPasswordFromStdin ? readLine() : QString()};
            db::createDatabase(database, rolePassword, demo, admin);
            std::cout << "created " << database.toStdString() << (demo ? " with demo data" : "") << "\n";
            if (demo) {
                for (const db::Account& a : db::demoAccounts())
                    std::cout << "  account " << a.name.toStdString() << " (" << a.roles.join(", ").toStdString()
                              << ")\n";
            }
            if (!writeIni.isEmpty()) {
                // A file path is made absolute so the ini works from any working directory; a
                // server address is kept as given, trimmed.
                const QString server = sql::isPostgresAddress(database) ? database.trimmed()
                                                                        : QFileInfo(database).absoluteFilePath();
                writeNewIni(writeIni, server, company, rolePassword);
                std::cout << "wrote " << writeIni.toStdString()
                          << (newRolePassword ? " with a new ROLE PASSWORD" : "") << "\n";
            }
            return 0;
        }
        if (command == QLatin1String("role-verifier")) {
            // role-verifier takes no arguments and no server options.
            if (!args.isEmpty() || !adminUser.isEmpty() || adminPasswordFromStdin)
                return usage();
            const QString password = readLine();
            if (!sql::isUsableSecret(password))
                throw std::runtime_error("a senha do papel está vazia ou tem caracteres de controle; escolha outra");
            std::cout << sql::scramVerifier(password).toStdString() << "\n";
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
            // The account's password is the first input line and the administrator's the next, so
            // the order of these reads matters.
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
    // An unknown command ends here with the usage.
    return usage();
}
