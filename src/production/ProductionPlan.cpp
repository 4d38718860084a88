/*
 * Saves and loads a production plan as JSON lines: one header object carrying the settings,
 * parameters, queries with typed columns and row count, then one array per row holding its batch,
 * copy number, file name and values. read checks each part and raises PlanError with a message in
 * Portuguese. The remaining methods cut the rows into pieces, build output paths and find a
 * combined run's piece PDFs already in the output folder. modelChecksum hashes the template and
 * the model's query and parameter rows, so a plan can be matched with the model it came from.
 */
#include "ProductionPlan.h"

#include "ProductionPlan_sql.h"
#include "platform/files/OutputFile.h"
#include "platform/sql/Query.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>

namespace production {

namespace {

// read refuses a plan of any other version, naming both numbers in its message.
constexpr int Version = 1;
// read accepts a file only when its header's kind equals this text.
const QString Kind = QStringLiteral("zekta-docs produce plan");

// One table serves both directions, so the names write stores are exactly those read accepts.
const QList<QPair<data::FieldType, QString>>& typeNames()
{
    static const QList<QPair<data::FieldType, QString>> names{
        {data::FieldType::Unknown, QStringLiteral("unknown")}, {data::FieldType::String, QStringLiteral("string")},
        {data::FieldType::Integer, QStringLiteral("integer")}, {data::FieldType::Float, QStringLiteral("float")},
        {data::FieldType::DateTime, QStringLiteral("datetime")}, {data::FieldType::Blob, QStringLiteral("blob")}};
    return names;
}

// A type missing from the table is written as "unknown".
QString typeName(data::FieldType type)
{
    for (const auto& [t, name] : typeNames()) {
        if (t == type)
            return name;
    }
    return QStringLiteral("unknown");
}

// ok turns false for a name not in the table; read then treats the plan as damaged.
data::FieldType typeOf(const QString& name, bool* ok)
{
    for (const auto& [t, n] : typeNames()) {
        if (n == name) {
            *ok = true;
            return t;
        }
    }
    *ok = false;
    return data::FieldType::Unknown;
}

// A value as JSON: its type comes from the field; a column of no type tags what is not text.
QJsonValue encode(data::FieldType type, const QVariant& v)
{
    // Null and invalid values both become JSON null, and decode turns null back into an invalid
    // QVariant.
    if (v.isNull() || !v.isValid())
        return QJsonValue::Null;
    auto tagged = [](const char* tag, const QJsonValue& value) { return QJsonObject{{QLatin1String(tag), value}}; };
    // A typed field writes its value bare: Integer 42 as 42, a date-time as ISO text with
    // milliseconds, a blob as base64 text.
    switch (type) {
    case data::FieldType::String:
        return v.toString();
    case data::FieldType::Integer:
        return v.toLongLong();
    case data::FieldType::Float:
        return v.toDouble();
    case data::FieldType::DateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs);
    case data::FieldType::Blob:
        return QString::fromLatin1(v.toByteArray().toBase64());
    case data::FieldType::Unknown:
        break;
    }
    // With no field type, the value's own type picks a one-key object, so 42 becomes {"i":42} and
    // decode can tell it from text; anything else is written as a bare string.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return tagged("i", v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return tagged("f", v.toDouble());
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        // A date is written through its date-time form, so decode returns it as a QDateTime.
        return tagged("t", v.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QByteArray:
        return tagged("b", QString::fromLatin1(v.toByteArray().toBase64()));
    default:
        return v.toString();
    }
}

// Undoes encode: the field type chooses the conversion, and for a column of no type the tag key
// does.
QVariant decode(data::FieldType type, const QJsonValue& j)
{
    if (j.isNull() || j.isUndefined())
        return QVariant();
    switch (type) {
    case data::FieldType::String:
        return j.toString();
    case data::FieldType::Integer:
        return j.toInteger();
    case data::FieldType::Float:
        return j.toDouble();
    case data::FieldType::DateTime:
        return QDateTime::fromString(j.toString(), Qt::ISODateWithMs);
    case data::FieldType::Blob:
        return QByteArray::fromBase64(j.toString().toLatin1());
    case data::FieldType::Unknown:
        break;
    }
    // A bare value of an untyped column is normally text, and toVariant gives it back as a string;
    // an object with no known tag becomes an invalid QVariant.
    if (!j.isObject())
        return j.toVariant();
    const QJsonObject o = j.toObject();
    if (o.contains(QLatin1String("i")))
        return o.value(QLatin1String("i")).toInteger();
    if (o.contains(QLatin1String("f")))
        return o.value(QLatin1String("f")).toDouble();
    if (o.contains(QLatin1String("t")))
        return QDateTime::fromString(o.value(QLatin1String("t")).toString(), Qt::ISODateWithMs);
    if (o.contains(QLatin1String("b")))
        return QByteArray::fromBase64(o.value(QLatin1String("b")).toString().toLatin1());
    return QVariant();
}

QByteArray line(const QJsonValue& value)
{
    // Compact JSON escapes newlines inside strings, so every record is exactly one line and read
    // can split the file on '\n'.
    QByteArray bytes = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    bytes += '\n';
    return bytes;
}

} // namespace

// The header records the row count so read can detect lost or extra lines.
void Plan::write(const QString& path) const
{
    QJsonArray queries;
    for (const PlanBatch& b : batches) {
        QJsonArray columns;
        for (const data::Field& f : b.fields)
            columns.append(QJsonArray{f.name, typeName(f.type)});
        queries.append(QJsonObject{{QStringLiteral("query"), b.query}, {QStringLiteral("columns"), columns}});
    }
    QJsonArray parameters;
    for (const auto& [name, value] : params)
        parameters.append(QJsonArray{name, value});
    const QJsonObject header{
        {QStringLiteral("kind"), Kind},
        {QStringLiteral("version"), Version},
        {QStringLiteral("database"), database},
        {QStringLiteral("company"), company},
        {QStringLiteral("user"), user},
        {QStringLiteral("model"), modelId},
        {QStringLiteral("description"), modelDescription},
        {QStringLiteral("checksum"), checksum},
        {QStringLiteral("format"), format},
        {QStringLiteral("output"), output},
        {QStringLiteral("combine"), combine},
        {QStringLiteral("combinedName"), combinedName},
        {QStringLiteral("pieces"), pieces},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("created"), created},
        {QStringLiteral("queries"), queries},
        {QStringLiteral("rows"), qint64(rows.size())},
    };
    files::OutputFile file(path);
    file.write(line(header));
    QByteArray chunk;
    for (const PlanRow& r : rows) {
        // A row line holds batch, number and file, then one value per field of its batch; read
        // demands exactly 3 plus that many entries.
        QJsonArray a{r.batch, r.number, r.file};
        const QList<data::Field>& fields = batches[size_t(r.batch)].fields;
        for (int i = 0; i < fields.size(); ++i)
            a.append(encode(fields[i].type, r.values.value(i)));
        chunk += line(a);
        // Rows gather in memory and go out about every 1 MiB (1 << 20 = 1,048,576 bytes) rather
        // than one write per row.
        if (chunk.size() >= 1 << 20) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    // commit comes only after every row has been handed to the file.
    file.commit();
}

Plan Plan::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlanError(QStringLiteral("Não foi possível ler o plano \"%1\": %2.").arg(path, file.errorString()));
    // The whole file is read into memory and cut into lines by nextLine.
    const QByteArray bytes = file.readAll();
    auto damaged = [&](const QString& why) {
        return PlanError(QStringLiteral("O arquivo \"%1\" não é um plano de produção válido (%2). Faça o plano de "
                                        "novo com --plan.")
                             .arg(path, why));
    };
    qsizetype at = 0;
    // Gives false only at the end of the data; a last line without its '\n' means the file was cut
    // off, since write ends every line with one.
    auto nextLine = [&](QByteArray* out) {
        if (at >= bytes.size())
            return false;
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            throw damaged(QStringLiteral("a última linha está incompleta"));
        *out = bytes.mid(at, end - at);
        at = end + 1;
        return true;
    };
    QByteArray text;
    if (!nextLine(&text))
        throw damaged(QStringLiteral("está vazio"));
    QJsonParseError error{};
    const QJsonDocument head = QJsonDocument::fromJson(text, &error);
    const QJsonObject h = head.object();
    if (error.error != QJsonParseError::NoError || h.value(QStringLiteral("kind")).toString() != Kind)
        throw damaged(QStringLiteral("o cabeçalho não é de um plano"));
    // The version is checked apart from the kind so that an old plan gets its own message naming
    // both versions.
    if (h.value(QStringLiteral("version")).toInt() != Version)
        throw PlanError(QStringLiteral("O plano \"%1\" é da versão %2 do formato, e este programa lê a versão %3. "
                                       "Faça o plano de novo com esta versão do programa.")
                            .arg(path)
                            .arg(h.value(QStringLiteral("version")).toInt())
                            .arg(Version));
    Plan p;
    p.database = h.value(QStringLiteral("database")).toString();
    p.company = h.value(QStringLiteral("company")).toString();
    p.user = h.value(QStringLiteral("user")).toString();
    p.modelId = h.value(QStringLiteral("model")).toDouble();
    p.modelDescription = h.value(QStringLiteral("description")).toString();
    p.checksum = h.value(QStringLiteral("checksum")).toString();
    p.format = h.value(QStringLiteral("format")).toString();
    p.output = h.value(QStringLiteral("output")).toString();
    p.combine = h.value(QStringLiteral("combine")).toBool();
    p.combinedName = h.value(QStringLiteral("combinedName")).toString();
    p.pieces = h.value(QStringLiteral("pieces")).toInt();
    p.created = h.value(QStringLiteral("created")).toString();
    for (const QJsonValue& v : h.value(QStringLiteral("parameters")).toArray())
        p.params.append({v.toArray().at(0).toString(), v.toArray().at(1).toString()});
    for (const QJsonValue& q : h.value(QStringLiteral("queries")).toArray()) {
        PlanBatch b;
        b.query = q.toObject().value(QStringLiteral("query")).toString();
        for (const QJsonValue& c : q.toObject().value(QStringLiteral("columns")).toArray()) {
            data::Field f;
            f.name = c.toArray().at(0).toString();
            bool ok = false;
            f.type = typeOf(c.toArray().at(1).toString(), &ok);
            // A column with an unknown type name or no name makes the whole plan damaged.
            if (!ok || f.name.isEmpty())
                throw damaged(QStringLiteral("coluna desconhecida na consulta %1").arg(b.query));
            b.fields << f;
        }
        p.batches.push_back(std::move(b));
    }
    // The output folder has to be absolute, so pathOf does not depend on the working directory.
    if (p.output.isEmpty() || p.format.isEmpty() || p.checksum.isEmpty() || !QDir::isAbsolutePath(p.output))
        throw damaged(QStringLiteral("falta a pasta, o formato ou a soma do modelo"));
    // toInteger gives -1 when the count is missing or is not a whole number, and such a plan is
    // refused.
    const qint64 total = h.value(QStringLiteral("rows")).toInteger(-1);
    if (total < 0)
        throw damaged(QStringLiteral("falta o número de linhas"));
    p.rows.reserve(size_t(total));
    while (nextLine(&text)) {
        const QJsonDocument d = QJsonDocument::fromJson(text, &error);
        const QJsonArray a = d.array();
        if (error.error != QJsonParseError::NoError || a.size() < 3)
            throw damaged(QStringLiteral("linha %1 ilegível").arg(p.rows.size() + 2));
        PlanRow r;
        // A batch that is not a number reads as -1 and a missing number as 0, and both are refused
        // below.
        r.batch = a.at(0).toInt(-1);
        r.number = a.at(1).toInt(0);
        r.file = a.at(2).toString();
        if (r.batch < 0 || size_t(r.batch) >= p.batches.size() || r.number <= 0)
            throw damaged(QStringLiteral("linha %1 ilegível").arg(p.rows.size() + 2));
        // One name inside the folder: a plan edited by hand sends no copy elsewhere.
        if (r.file.contains(u'/') || r.file == u".." || r.file.startsWith(u'.') || (!p.combine && r.file.isEmpty()))
            throw damaged(QStringLiteral("nome de arquivo inválido na linha %1").arg(p.rows.size() + 2));
        const QList<data::Field>& fields = p.batches[size_t(r.batch)].fields;
        if (a.size() != 3 + fields.size())
            throw damaged(QStringLiteral("linha %1 com %2 valores em vez de %3")
                              .arg(p.rows.size() + 2)
                              .arg(a.size() - 3)
                              .arg(fields.size()));
        r.values.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            r.values << decode(fields[i].type, a.at(3 + i));
        p.rows.push_back(std::move(r));
    }
    // The row count must match the header's, which catches a file cut at a line boundary.
    if (qint64(p.rows.size()) != total)
        throw damaged(QStringLiteral("tem %1 linhas de %2").arg(p.rows.size()).arg(total));
    return p;
}

std::pair<int, int> Plan::slice(int k, int n) const
{
    const qint64 total = qint64(rows.size());
    // n must be positive and k in [0, n). Example: 10 rows in 3 pieces give [0,3), [3,6) and
    // [6,10), sizes 3, 3 and 4; the qint64 product keeps total times k from overflowing int.
    return {int(total * k / n), int(total * (k + 1) / n)};
}

QString Plan::pathOf(const PlanRow& row) const
{
    return QDir(output).filePath(row.file);
}

QString Plan::piecePath(int k, int n) const
{
    // Piece numbers in file names start at 1: k 0 of 3 gives "<name> - parte 1 de 3.pdf".
    return QDir(output).filePath(QStringLiteral("%1 - parte %2 de %3.pdf").arg(combinedName).arg(k + 1).arg(n));
}

std::pair<int, std::vector<bool>> Plan::piecesPresent() const
{
    // The name is escaped so any regex characters in combinedName match literally.
    const QRegularExpression name(QStringLiteral("^%1 - parte ([0-9]+) de ([0-9]+)\\.pdf$")
                                      .arg(QRegularExpression::escape(combinedName)));
    int cut = 0;
    std::vector<bool> present;
    for (const QString& entry : QDir(output).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue;
        const int k = m.captured(1).toInt(), n = m.captured(2).toInt();
        // Names with a zero count or a piece number outside 1 to n are skipped as not belonging to
        // any cut.
        if (n <= 0 || k < 1 || k > n)
            continue;
        // All matching files must come from one cut; the first file's count becomes the reference.
        if (cut != 0 && n != cut)
            throw PlanError(QStringLiteral("A pasta %1 tem partes de execuções cortadas em %2 e em %3 partes: remova "
                                           "as da execução antiga.")
                                .arg(output)
                                .arg(cut)
                                .arg(n));
        cut = n;
        // Every accepted file has the same n here, so resizing never drops an entry already set;
        // piece k sits at index k - 1.
        present.resize(size_t(n));
        present[size_t(k - 1)] = true;
    }
    return {cut, present};
}

QString modelChecksum(sql::Connection& connection, double modelId, const QByteArray& templateBytes,
                      const QString& fileName, const QString& kind)
{
    // The hex result of SHA-256 is 64 characters.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each part with its length: no two different models give the same stream.
    auto add = [&](const QByteArray& bytes) {
        const QByteArray size = QByteArray::number(bytes.size()) + ':';
        hash.addData(size);
        hash.addData(bytes);
    };
    add(templateBytes);
    add(fileName.toUtf8());
    add(kind.toUtf8());
    for (const sql::Statement* statement : {&ProductionPlan_sql::ModelQueries, &ProductionPlan_sql::ModelParameters}) {
        sql::Query q(connection, *statement);
        // Both statements take the model id as their one parameter, bound by the name "1".
        q.bind(QStringLiteral("1"), modelId);
        q.exec();
        const int columns = q.record().count();
        // The statement's name goes in before its rows, so rows cannot pass from one query's part
        // of the stream to the other's.
        add(QByteArray(statement->name));
        while (q.next()) {
            for (int c = 0; c < columns; ++c) {
                const QVariant v = q.value(c);
                // A null gets a fixed marker instead of its text form, so it is not hashed as that
                // text.
                add(v.isNull() ? QByteArray("\x01null") : v.toString().toUtf8());
            }
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace production
