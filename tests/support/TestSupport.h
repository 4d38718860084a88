#pragma once

#include "db/DatabaseCreator.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/sql/Connection.h"
#include "platform/ui/Dialogs.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QDialog;

// Records every box the program shows and answers from a script (default: the default button).
class ScriptedDialogs : public ui::DialogService {
public:
    struct Shown {
        QString caption;
        QString text;
        ui::Icon icon;
        ui::Buttons buttons;
        bool standardErrorBox;
        QString detail = {};
    };

    ScriptedDialogs() { ui::setDialogs(this); }
    ~ScriptedDialogs() override { ui::setDialogs(nullptr); }

    QList<Shown> shown;
    QList<ui::Button> answers;
    // Answers the print dialog (it may set the printer); without it the dialog is cancelled.
    std::function<bool(QPrinter*)> onPrint;
    int printDialogs = 0;
    // Outcomes of the next cancellable waits; without one a wait polls as the base service does.
    QList<ui::WaitResult> waitAnswers;
    QStringList waitTexts;
    // Runs with progress: their texts and maxima; a run is cancelled when it reaches cancelAtStep.
    QStringList progressTexts;
    QList<int> progressMaxima;
    int cancelAtStep = -1;

    ui::Button message(QWidget*, const QString& caption, const QString& text, ui::Icon icon,
                       ui::Buttons buttons, ui::Button defaultButton) override
    {
        shown.append({caption, text, icon, buttons, false});
        return answers.isEmpty() ? defaultButton : answers.takeFirst();
    }
    void detailed(QWidget*, const QString& caption, const QString& text, const QString& detail,
                  ui::Icon icon) override
    {
        shown.append({caption, text, icon, ui::Ok, false, detail});
    }
    void error(QWidget*, const QString& text) override
    {
        shown.append({QString(), text, ui::Icon::Error, ui::Ok, true});
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    bool print(QWidget*, QPrinter* printer) override
    {
        ++printDialogs;
        return onPrint ? onPrint(printer) : false;
    }
    ui::WaitResult wait(QWidget* parent, const QString& caption, const QString& text, int intervalMs, int limitMs,
                        const std::function<bool()>& done) override
    {
        waitTexts << text;
        if (!waitAnswers.isEmpty())
            return waitAnswers.takeFirst();
        return DialogService::wait(parent, caption, text, intervalMs, limitMs, done);
    }

    std::unique_ptr<ui::Progress> progress(QWidget*, const QString&, const QString& text, int maximum) override
    {
        progressTexts << text;
        progressMaxima << maximum;
        struct Scripted final : ui::Progress {
            int cancelAt;
            explicit Scripted(int at) : cancelAt(at) {}
            bool step(int value) override { return cancelAt < 0 || value < cancelAt; }
        };
        return std::make_unique<Scripted>(cancelAtStep);
    }

    QStringList texts() const
    {
        QStringList t;
        for (const Shown& s : shown)
            t << s.text;
        return t;
    }
};

// The database kind a test runs on: ZEKTA_TEST_BACKEND=embedded for the embedded server,
// =postgres for the PostgreSQL test cluster that tests/support/pg_cluster.sh started. Any other
// value ends the test: tests/CMakeLists.txt registers every test that makes a database twice
// (zekta_db_test), once per backend, so none runs on one backend by accident.
bool onPostgres();

// The test cluster, from the settings file named by ZEKTA_TEST_PG_STATE.
struct TestCluster {
    QString host;
    int port = 0;
    QString user;
    QString password;

    static const TestCluster& get();
    QString address(const QString& database) const;
    db::AdminLogin admin() const { return {user, password}; }
};

// A fresh company database (demo by default) and a zekta.ini in a temporary folder naming it.
// The program reads that zekta.ini while the object lives. On PostgreSQL each object gets a
// database of its own on the test cluster, dropped at the end.
class TestDatabase {
public:
    static constexpr const char* RolePassword = "TESTROLE123";

    // rolePassword: the ZEKTA_USER password the database is made with and its zekta.ini holds.
    explicit TestDatabase(bool demo = true, const QString& company = QStringLiteral("1"),
                          const QString& rolePassword = QLatin1String(RolePassword));
    ~TestDatabase();

    // The "Banco" text: the file path, or the server address.
    QString path() const { return m_database; }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("zekta.ini")); }
    QString dir() const { return m_dir.path(); }
    void writeIni(const QString& text) const;
    // Runs a statement as the database's owner, beyond the program's rights: a test's own
    // tables, rows of tables the roles may only read, a catalogue object renamed for a while.
    // Sent as it is (not prepared), so it may be DDL. Raises sql::Error.
    void execAsOwner(const QString& text) const;
    // Adds an account. On PostgreSQL accounts belong to the test cluster: one that an earlier
    // test added under that name (with the same password) is used again.
    void addUser(const db::Account& account) const;

private:
    QTemporaryDir m_dir;
    QString m_database;
    QString m_serverDatabase; // the database's name on the test cluster
};

// A copy of the built zekta-docs beside db's zekta.ini, which it then reads; empty on failure.
QString programBeside(const TestDatabase& db);

// A connection of its own to db as the user, with ZEKTA_USER enabled. Raises sql::Error.
std::unique_ptr<sql::Connection> connectAs(const TestDatabase& db, const QString& user, const QString& password);

// The text for the connection's dialect: the embedded server's or PostgreSQL's.
QString forDialect(const sql::Connection& c, const QString& sqlite, const QString& postgres);

// Creates Global_Library and opens its connection as the user (running the preparation).
void openShared(const TestDatabase& db, const QString& user, const QString& password,
                const QString& company = QStringLiteral("1"));

namespace sql {
class Connection;
}

// The message of what f raises; empty when it raises nothing.
QString errorOf(const std::function<void()>& f);

// Runs the steps once the modal window shows; cancels it if the steps leave it open.
void whenShown(QDialog& window, std::function<void()> steps);

// Runs the steps on the next modal window to show (not the one modal now); rejects it if the
// steps leave it open. For windows a click creates.
void whenModal(std::function<void(QWidget*)> steps);

// A connection of its own to a test database, opened as the user (no preparation).
std::unique_ptr<sql::Connection> connectTo(const QString& database, const QString& user, const QString& password);

// The program's own desk set-up: pt_BR and Qt's Portuguese translations.
void setBrazilianLocale();
// Deletes Global_Library (and so closes its connection).
void closeShared();

// The usual surroundings of a test class: pt_BR, scripted dialogs, and the demo database opened
// as GERENTE on Global_Library's connection. start() in initTestCase, stop() in cleanupTestCase.
// One model's row on the shared connection, as the model list holds it for its windows.
struct ModelRow {
    data::DataSet table;
    data::DataSource source;
    explicit ModelRow(int id);
    QByteArray modelo() const { return table.value(QStringLiteral("MODELO")).toByteArray(); }
};

template <class Dialogs = ScriptedDialogs>
struct DemoSession {
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<TestDatabase> db;

    void start()
    {
        setBrazilianLocale();
        dialogs = std::make_unique<Dialogs>();
        db = std::make_unique<TestDatabase>();
        openShared(*db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
    }

    void stop()
    {
        closeShared();
        db.reset();
    }
};

// The message with which opening a connection fails; empty when it opens.
QString openError(const QString& database, const QString& user, const QString& password);
// The first column of the first row of a statement; "<no row>" when there is none.
QVariant scalar(sql::Connection& c, const QString& text, const QVariantMap& binds = {});
// A statement on Global_Library's connection, and the first value of one.
void execShared(const QString& text);
QVariant scalarShared(const QString& text);
