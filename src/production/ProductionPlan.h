#pragma once

// A planned production run: the master rows a template model's run produces, fixed once, so that
// pieces of the run started apart (on other machines, minutes later, again after a failure)
// produce exactly that set, each copy under its planned number and name.

#include "platform/dataset/Field.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <stdexcept>
#include <utility>
#include <vector>

namespace sql {
class Connection;
}

namespace production {

// A plan that cannot be read or used; the message says why and what to do.
class PlanError : public std::runtime_error {
public:
    explicit PlanError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct PlanBatch {
    QString query;            // the master query's name
    QList<data::Field> fields; // its columns, with their types
};

struct PlanRow {
    int batch = 0;        // index in Plan::batches
    int number = 0;       // the copy's number in the run, from 1
    QString file;         // the copy's file name in the output folder; empty in a combined plan
    QVector<QVariant> values; // the master row, in the batch's field order
};

struct Plan {
    QString database, company, user;
    double modelId = 0;
    QString modelDescription;
    QString checksum;     // modelChecksum when planned
    QString format;       // "odt", "docx", "doc" or "pdf"
    QString output;       // absolute output folder
    bool combine = false; // one PDF per piece, joined later
    QString combinedName; // a combined plan's file name, without extension
    int pieces = 0;       // the pieces the run is cut into, when planned with a number (0: not said)
    QList<QPair<QString, QString>> params; // the parameters' values as resolved when planned
    QString created;      // when, ISO 8601
    std::vector<PlanBatch> batches;
    std::vector<PlanRow> rows; // in copy order

    // Writes the plan as JSON lines (a header, then one line per row), whole or not at all.
    // Raises files::WriteError.
    void write(const QString& path) const;
    // Raises PlanError.
    static Plan read(const QString& path);

    // The rows [first, last) of piece k of n: contiguous slices, in order, sizes differing by one
    // at most.
    std::pair<int, int> slice(int k, int n) const;
    // The path of a copy.
    QString pathOf(const PlanRow& row) const;
    // A combined plan's PDF of piece k of n ("<name> - parte k+1 de n.pdf").
    QString piecePath(int k, int n) const;
    // The pieces' PDFs of a combined plan found in the output folder: the number of pieces they
    // were cut into (0 when none is there) and those present by piece. Raises PlanError when
    // files of two different cuts are there.
    std::pair<int, std::vector<bool>> piecesPresent() const;
};

// A digest of what a run of the model produces from: the template, its file name and kind, every
// query and every parameter of the model.
QString modelChecksum(sql::Connection& connection, double modelId, const QByteArray& templateBytes,
                      const QString& fileName, const QString& kind);

} // namespace production
