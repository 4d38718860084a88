#include "DatabaseCreator.h"

#include "platform/report/Layout.h"
#include "platform/sql/PasswordHash.h"
#include "platform/sql/SqliteBackend.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <stdexcept>

namespace db {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

QByteArray resource(const QString& name)
{
    QFile f(QStringLiteral(":/db/") + name);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Recurso interno ausente: %1").arg(name));
    return f.readAll();
}

// A raw connection with the database attached as ZEKTA and its catalogue as SYS.
class RawConnection {
public:
    RawConnection(const QString& path, const char* mode)
        : m_name(QStringLiteral("zekta-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            fail(db.lastError().text());
        attach(sql::SqliteBackend::fileUri(path, mode), QStringLiteral("ZEKTA"));
        attach(sql::SqliteBackend::fileUri(sql::SqliteBackend::catalogPath(path), mode),
               QStringLiteral("SYS"));
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }

    ~RawConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    void exec(const QString& text, const QVariantList& binds = {})
    {
        QSqlQuery q(db());
        if (!q.prepare(text))
            fail(QStringLiteral("%1\n%2").arg(q.lastError().text(), text));
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec())
            fail(QStringLiteral("%1\n%2").arg(q.lastError().text(), text));
    }

    void runScript(const QString& name)
    {
        for (const QString& statement : splitScript(QString::fromUtf8(resource(name))))
            exec(statement);
    }

private:
    void attach(const QString& uri, const QString& schema)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + schema);
        q.addBindValue(uri);
        if (!q.exec())
            fail(QStringLiteral("Não foi possível abrir o banco de dados: %1").arg(q.lastError().text()));
    }

    QString m_name;
};

void checkName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Z0-9_$#]{0,29}$"));
    if (!re.match(name).hasMatch())
        fail(QStringLiteral("Nome de usuário inválido: \"%1\" (letras, dígitos, _ $ #; até 30).").arg(name));
}

void insertAccount(RawConnection& c, const QString& name, int type, const QVariant& passwordHash)
{
    c.exec(QStringLiteral("INSERT INTO SYS.\"USER$\" (\"USER#\", NAME, \"TYPE#\", PASSWORD, CTIME) "
                          "VALUES ((SELECT MAX(MAX(\"USER#\"), 99) + 1 FROM SYS.\"USER$\"), ?, ?, ?, "
                          "datetime('now', 'localtime'))"),
           {name, type, passwordHash});
}

void grant(RawConnection& c, const QString& user, const QString& role)
{
    c.exec(QStringLiteral("INSERT INTO SYS.\"SYSAUTH$\" (\"GRANTEE#\", \"PRIVILEGE#\", \"OPTION$\") "
                          "SELECT U.\"USER#\", R.\"USER#\", 0 FROM SYS.\"USER$\" U, SYS.\"USER$\" R "
                          "WHERE U.NAME = ? AND R.NAME = ? AND R.\"TYPE#\" = 0"),
           {user, role});
}

void createAccount(RawConnection& c, const Account& account)
{
    const QString name = account.name.trimmed().toUpper();
    checkName(name);
    if (account.password.isEmpty())
        fail(QStringLiteral("A senha do usuário %1 está vazia.").arg(name));
    insertAccount(c, name, 1, sql::hashPassword(account.password));
    for (const QString& role : account.roles)
        grant(c, name, role);
}

} // namespace

QList<Account> demoAccounts()
{
    return {{QStringLiteral("GERENTE"), QStringLiteral("gerente123"),
             {QStringLiteral("ZEKTA_USER"), QStringLiteral("ZEKTA_ADMIN")}},
            {QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"), {QStringLiteral("ZEKTA_USER")}}};
}

QStringList splitScript(const QString& script)
{
    QStringList statements;
    QString current;
    for (const QString& line : script.split(u'\n')) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1String("--")))
            continue;
        current += line + u'\n';
        if (t.endsWith(u';')) {
            statements << current.trimmed().chopped(1);
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

void createDatabase(const QString& path, const QString& rolePassword, bool demo)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_$#]+$"));
    if (!word.match(rolePassword).hasMatch())
        fail(QStringLiteral("A senha do papel ZEKTA_USER deve ter só letras, dígitos, _ $ #."));
    const QString catalog = sql::SqliteBackend::catalogPath(path);
    for (const QString& f : {path, catalog}) {
        if (QFileInfo::exists(f))
            fail(QStringLiteral("\"%1\" já existe; nada foi alterado.").arg(f));
    }
    try {
        RawConnection c(path, "rwc");
        c.exec(QStringLiteral("BEGIN"));
        c.runScript(QStringLiteral("schema/sqlite/sys.sql"));
        c.runScript(QStringLiteral("schema/sqlite/zekta.sql"));
        insertAccount(c, QStringLiteral("ZEKTA_USER"), 0, sql::hashPassword(rolePassword));
        insertAccount(c, QStringLiteral("ZEKTA_ADMIN"), 0, QVariant());
        if (demo) {
            c.runScript(QStringLiteral("demo/demo.sql"));
            c.runScript(QStringLiteral("demo/reports.sql"));
            // Report layouts, stored in their canonical text form.
            for (const QString& file : {QStringLiteral("pedidos_por_cliente.txt"), QStringLiteral("pedidos_por_situacao.txt")}) {
                const report::Layout layout =
                    report::Layout::fromText(QString::fromUtf8(resource(QStringLiteral("demo/reports/") + file)));
                c.exec(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET MODELO = ? WHERE DESCRICAO = ? AND TIPO = 'R'"),
                       {layout.toText().toUtf8(), layout.name});
            }
            for (const Account& a : demoAccounts())
                createAccount(c, a);
            for (const QString& file : {QStringLiteral("carta_cliente.odt"), QStringLiteral("pedido.doc")}) {
                c.exec(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET MODELO = ? WHERE NOME_ARQUIVO = ?"),
                       {resource(QStringLiteral("demo/templates/") + file), file});
            }
        }
        c.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        QFile::remove(path);
        QFile::remove(catalog);
        throw;
    }
}

void addUser(const QString& path, const Account& account)
{
    for (const QString& f : {path, sql::SqliteBackend::catalogPath(path)}) {
        if (!QFileInfo(f).isFile())
            fail(QStringLiteral("Banco de dados \"%1\" não encontrado.").arg(f));
    }
    RawConnection c(path, "rw");
    c.exec(QStringLiteral("BEGIN"));
    try {
        createAccount(c, account);
        c.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        c.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

} // namespace db
