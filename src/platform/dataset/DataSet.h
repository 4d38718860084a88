#pragma once

#include "Field.h"
#include "Params.h"
#include "DataSource.h"
#include "platform/sql/Connection.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sql {
class Cursor;
}


namespace data {



enum class UpdateKind { Modify, Insert, Delete };
enum class ReconcileAction { Skip, Abort, Merge, Correct, Cancel, Refresh };

// Raised when a reconcile handler aborts: the operation stops without a message of its own.
class AbortError : public std::runtime_error {
public:
    AbortError() : std::runtime_error("") {}
};

// A refused change as the reconcile handler sees it. Values are invalid QVariants where
// unassigned: new values of fields the change did not touch, old values of an insert,
// conflicting values of fields the server still holds as first read. A null that is a value
// (a field the user cleared, a null read or stored) is nullValue(), valid and null.
struct ReconcileRecord {
    QVector<QVariant> newValues;
    QVector<QVariant> oldValues;
    QVector<QVariant> curValues;
    bool conflict = false; // the server holds other values than first read
    QString context;       // where the error happened: the table and the row's key
};

// A null that was assigned, as opposed to an unassigned (invalid) QVariant.
inline QVariant nullValue()
{
    return QVariant::fromValue(nullptr);
}

using ReconcileHandler =
    std::function<ReconcileAction(class DataSet&, UpdateKind, const QString& error, ReconcileRecord&)>;

// An in-memory data set over a statement on a connection: it fetches all rows, keeps a cursor,
// edits rows in memory and keeps a change log that applyUpdates() writes to the database.
class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit DataSet(QObject* parent = nullptr);
    ~DataSet() override;

    void setConnection(sql::Connection* connection);
    sql::Connection* connection() const { return m_connection; }
    // The connection's dialect; the program's own (Oracle) without one.
    sql::Dialect dialect() const;

    // Setting the command parses its parameter slots anew.
    void setCommandText(const QString& sql);
    const QString& commandText() const { return m_sql; }
    Params& params() { return m_params; }

    // The data source whose current row fills the unbound parameter slots when this opens.
    void setMasterSource(DataSource* source);
    DataSource* masterSource() const { return m_master; }

    // The table INSERT, UPDATE and DELETE write (default: the first table after FROM).
    void setUpdateTableName(const QString& table) { m_updateTable = table; }
    QString updateTableName() const;

    // Rows fetched per packet: -1 (the default) fetches every row on open; a positive number
    // fetches that many on open and the next packets on demand (fetchMore, moving past the last
    // fetched row, or an operation that needs every row). Takes effect at the next open.
    void setPacketRecords(int count) { m_packetRecords = count; }
    int packetRecords() const { return m_packetRecords; }
    // True while the statement has rows not fetched yet.
    bool canFetchMore() const { return m_more != nullptr; }

    // Forward only: the rows are read a packet at a time and those behind the cursor are let go,
    // for a reader that goes through them once (a report written to a file), so that memory does
    // not grow with the rows. The cursor cannot go back past the rows still held, and the rows
    // cannot be changed. recNo() and recordCount() count from the first row read. Takes effect at
    // the next open.
    void setForwardOnly(bool on) { m_forwardOnly = on; }
    bool forwardOnly() const { return m_forwardOnly; }
    // Rows held in memory now, filtered out or not.
    int keptRows() const { return int(m_rows.size() + m_hidden.size()); }
    // Fetches the next packet (with -1, every row left).
    void fetchMore(int count = 0);

    void open();
    // Opens on the rows given instead of the statement's, as if the statement had fetched them
    // (values normalised to the fields' types); a detail reads its master's values from them.
    void load(const QList<Field>& fields, const std::vector<QVector<QVariant>>& rows);
    void close();
    void refresh(); // runs the statement again, keeping the cursor's position when it can
    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    // In edit or insert state: the current row has a change not posted yet.
    bool editing() const { return m_state == State::Edit || m_state == State::Insert; }

    // Fields: defined on the first open; kept (with their flags) while the columns stay the same.
    QList<Field>& fields() { return m_fields; }
    const QList<Field>& fields() const { return m_fields; }
    int fieldIndex(const QString& name) const; // -1 when missing; without regard to case
    Field* findField(const QString& name);
    Field& fieldByName(const QString& name); // raises "Campo 'X' não encontrado."

    // Filter (see Filter.h): while filtered, the rows for which the expression is false are
    // hidden from the cursor, the count and the grids; changes to them are kept. Setting either
    // applies it at once to an open data set; an invalid expression raises and changes nothing.
    void setFilter(const QString& expression);
    const QString& filter() const { return m_filter; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }

    // Moves to the row whose value of the field comes first among those equal to or greater
    // than the value, in the order of the field's values; to the greatest when none is.
    void findNearest(int field, const QVariant& value);

    // Cursor.
    int recordCount() const { return m_released + int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    int recNo() const { return m_cursor < 0 ? -1 : m_released + m_cursor; } // 0-based; -1 when empty
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);

    // The current row's values (the edit buffer while editing or inserting).
    QVariant value(const QString& field) const;
    QVariant value(int field) const;
    QVariant valueAt(int row, int field) const;
    void setValue(const QString& field, const QVariant& value);
    void setValue(int field, const QVariant& value);
    bool modified() const { return m_bufferModified; }

    void insert(); // a new row before the current one
    void append(); // a new row at the end
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    // Posts a changed edit or insert; cancels an unchanged one.
    void checkBrowseMode();

    // Change log.
    int changeCount() const;
    void cancelUpdates();
    // Puts back the rows whose deletes are still in the change log (the server refused them),
    // keeping every other change.
    void cancelDeletes();
    // Writes the change log with INSERT, UPDATE and DELETE in the order of the changes.
    // maxErrors: -1 no limit; n > 0 (or 0) stops at the n-th refused change (the first), rolls
    // back what was written and keeps the whole log. Each refused change goes to the reconcile
    // handler. Returns the number of refused changes.
    // An UPDATE or DELETE finds its row by the key and only while the row still holds what was
    // read: an UPDATE checks the fields it writes, a DELETE every field it could write. A row
    // another user changed or deleted meanwhile is a refused change (a conflict), never
    // overwritten. A change the handler answers with Merge (after a conflict) or Correct is
    // written again at once, once; refused again, it goes to the handler a second time and stays
    // in the log whatever the answer.
    int applyUpdates(int maxErrors);

    // Events.
    std::function<void(DataSet&)> afterOpen;
    std::function<void(DataSet&)> beforeInsert;
    std::function<void(DataSet&)> afterInsert;
    std::function<void(DataSet&)> beforePost; // may raise to refuse the post
    std::function<void(DataSet&)> afterPost;
    std::function<void(DataSet&)> afterCancel;
    std::function<void(DataSet&)> beforeDelete;
    std::function<void(DataSet&)> afterDelete;
    std::function<void(DataSet&)> afterScroll;
    std::function<void(DataSet&)> afterClose;
    ReconcileHandler onReconcileError;

signals:
    void stateChanged();     // open, close, edit, insert, post, cancel
    void rowsChanged();      // rows added, removed or reloaded
    // A packet of rows goes to the end, as rows first..last (0-based); then rowsAppended.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended();
    void currentChanged();   // the cursor moved
    void fieldChanged(int field); // a value of the current row changed
    // A post is starting: controls write what the user typed and has not written yet.
    void updateRecord();

private:
    enum class RowStatus { Unmodified, Modified, Inserted };
    struct Row {
        QVector<QVariant> values;
        QVector<QVariant> original; // values as fetched, kept once the row is changed
        RowStatus status = RowStatus::Unmodified;
        quint64 seq = 0;            // order of the change
        double order = 0;           // place among all rows, filtered out or not
        int restoreAt = -1;         // a refused delete's row, to go back where it stood
    };
    struct Deleted {
        QVector<QVariant> original;
        quint64 seq;
        int position; // where the row stood, to put it back
    };
    struct Change {
        UpdateKind kind;
        int row;     // index in m_rows (modify, insert)
        int deleted; // index in m_deleted (delete)
        quint64 seq;
    };

    void requireActive() const;
    void requireEditing() const;
    void requireChangeable() const;
    // Forward only: lets go of the rows before the cursor.
    void releaseBehindCursor();
    // A row's place among those held; raises for a row already let go.
    int heldIndex(int row) const;
    void fetch();
    // The rows are in: filtered, the cursor on the first, the handlers told.
    void opened();
    // Runs a read; when the server had ended the session before it, runs it again on a new one.
    void readReconnecting(const std::function<void()>& read);
    Row fetchedRow(const QVector<QVariant>& values, QList<bool>& infer);
    void fetchAll();
    // Moves the rows filtered out back among the others; keeps the cursor on its row.
    void unhideRows();
    // Hides the rows the filter refuses (parsing it first), keeping the cursor's row if shown.
    void hideRows();
    // Runs an operation that needs every row, then filters again.
    template <class F> void withAllRows(F&& operation);
    void applyFilter();
    // only: the changes (by seq) to write, all when null; retry: a second pass for the
    // changes the handler answered with Merge or Correct.
    int applyAllUpdates(int maxErrors, const QSet<quint64>* only, bool retry);
    void cancelAllUpdates();
    void setCursor(int row, bool scroll = true);
    void fetchRows(const QMap<int, QVariant>& binds);
    void beginInsert(int position);
    // Why the server did not take a change.
    enum class Refusal { Error, RowChanged, RowGone };
    struct RowRefused {
        Refusal refusal;
    };
    QVector<QVariant> fetchServerRow(const QVector<QVariant>& keySource, bool* found) const;
    QList<int> keyFields() const;
    // The WHERE that finds the row by its key and, for the fields given, only while they hold
    // the values read; binds are appended.
    QString rowCondition(const QVector<QVariant>& original, const QList<int>& checked, QVariantList& binds) const;
    bool rowExists(const QVector<QVariant>& original) const;
    void execChange(const Change& c);
    // True when the change is to be written again at once.
    bool reconcile(const Change& c, const QString& error, Refusal refusal, ReconcileAction* action,
                   QList<int>* erase, QList<int>* eraseDeleted);

    QPointer<sql::Connection> m_connection;
    QString m_sql;
    QString m_updateTable;
    Params m_params;
    QPointer<DataSource> m_master;
    QList<Field> m_fields;
    std::vector<Row> m_rows;
    int m_packetRecords = -1;
    std::unique_ptr<sql::Cursor> m_more; // the statement's rows not fetched yet
    int m_fetched = 0;                  // rows fetched since the open
    bool m_forwardOnly = false;
    int m_released = 0;                 // forward only: rows let go before the first held
    std::vector<Row> m_hidden; // filtered out
    QString m_filter;
    bool m_filtered = false;
    std::vector<Deleted> m_deleted;
    State m_state = State::Inactive;
    int m_cursor = -1;
    bool m_bof = true;
    bool m_eof = true;
    QVector<QVariant> m_buffer;
    bool m_bufferModified = false;
    quint64 m_nextSeq = 1;
};

// Gives each named field exactly the flags and clears its required mark, in list order.
void SetProviderFlags(DataSet& dataSet, const QStringList& fieldNames, ProviderFlags flags);
// The named fields (compared exactly, with PostgreSQL's lower-case names as Oracle's upper-case ones)
// get in-update, in-where and key; the others lose in-where.
void SetKeyFields(DataSet& dataSet, const QStringList& fieldNames);
// A column's name as the company server gives it: PostgreSQL folds an unquoted name to lower
// case where Oracle gives it in upper case, so such a name comes back in upper case.
QString ColumnName(const DataSet& dataSet, const QString& name);

} // namespace data
