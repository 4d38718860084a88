#include "Produce.h"

#include "U_ConexaoEmpresa.h"
#include "U_Global_Library.h"
#include "ZektaIni.h"
#include "office/TemplateCheck.h"
#include "platform/dataset/DataSet.h"
#include "platform/files/OutputFile.h"
#include "platform/files/PdfJoin.h"
#include "platform/files/PrivateFiles.h"
#include "platform/report/Report.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/Desk.h"
#include "production/ParameterRules.h"
#include "production/TemplateBatch.h"
#include "production/U_ImprimeDocumento_Merge.h"
#include "production/U_ImprimeDocumento_Merge_sql.h"
#include "production/U_ImprimeDocumento_Query.h"
#include "production/U_ImprimeDocumento_Report.h"
#include "production/U_ImprimeDocumento_sql.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

const QString Usage = QStringLiteral(
    "uso: zekta-docs produce [--database BANCO] [--company EMPRESA] --user USUÁRIO\n"
    "       --password-file ARQUIVO|- --model CÓDIGO|DESCRIÇÃO [--param NOME=VALOR]...\n"
    "       --format odt|docx|doc|pdf|html|csv|xlsx|png|txt --output PASTA\n"
    "       [--name PADRÃO] [--combine] [--jobs N] [--overwrite]\n"
    "(zekta-docs produce --help explica cada opção)\n");

const QString Help = QStringLiteral(
    "zekta-docs produce: produz em arquivos os documentos de um modelo, sem abrir janela\n"
    "(funciona sem tela, num servidor).\n"
    "\n") + Usage.section(u'(', 0, 0) + QStringLiteral(
    "\n"
    "  --database BANCO      o banco de dados (padrão: SERVER NAME do zekta.ini)\n"
    "  --company EMPRESA     o código da empresa (padrão: DEFAULT COMPANY do zekta.ini)\n"
    "  --user USUÁRIO        o usuário do banco, como na janela de acesso\n"
    "  --password-file ARQ   a senha: a primeira linha do arquivo; com \"-\", a primeira linha da\n"
    "                        entrada padrão. A senha nunca vai na linha de comando.\n"
    "  --model MODELO        o código ou a descrição do modelo, entre os modelos dos grupos de\n"
    "                        documentos do usuário\n"
    "  --param NOME=VALOR    o valor de um parâmetro do modelo. Um parâmetro \"Lista de Valores\"\n"
    "                        repete a opção, um item por vez; datas no formato dd/mm/aaaa,\n"
    "                        números como 10 ou 1.234,56 (vírgula antes dos decimais). Sem\n"
    "                        --param vale o valor inicial da janela de impressão (o padrão do\n"
    "                        modelo; a data de hoje); um parâmetro sem valor inicial e toda lista\n"
    "                        de valores precisam ser informados.\n"
    "  --format FORMATO      modelos de documento: odt, docx, doc ou pdf, um arquivo por linha da\n"
    "                        consulta mestre; relatórios: pdf, html, csv, xlsx, png (uma imagem\n"
    "                        por página) ou txt, um arquivo\n"
    "  --output PASTA        a pasta dos arquivos (criada quando não existe)\n"
    "  --name PADRÃO         o nome dos arquivos, sem a extensão: {COLUNA} é o valor da coluna na\n"
    "                        linha mestre, {n} o número da cópia (padrão: a descrição do modelo e\n"
    "                        o número da cópia). Barras, \"..\", caracteres de controle e o ponto\n"
    "                        inicial viram \"_\"; nomes repetidos ganham \" (2)\", \" (3)\"...\n"
    "  --combine             modelos de documento em pdf: um só PDF com todas as cópias, na ordem\n"
    "                        das linhas mestre\n"
    "  --jobs N              quantos LibreOffice trabalham lado a lado (padrão: o número de\n"
    "                        núcleos do computador)\n"
    "  --overwrite           substitui arquivos que já existem; sem ela, um arquivo existente é\n"
    "                        recusado antes de qualquer documento ser produzido, e um nome que\n"
    "                        outro programa tome durante a execução não é substituído: a cópia\n"
    "                        ganha \" (2)\" no nome\n"
    "\n"
    "Num terminal, uma barra mostra o andamento; Ctrl+C interrompe: os arquivos completos ficam\n"
    "e o comando diz quantos foram produzidos.\n"
    "Saída: 0 quando todos os documentos foram produzidos; 1 quando a execução falhou ou foi\n"
    "interrompida; 2 quando a linha de comando está errada.\n"
    "\n"
    "Exemplo, no banco de demonstração (make run o cria e o zekta.ini ao lado do programa o indica):\n"
    "\n"
    "  printf '%s\\n' gerente123 > senha.txt && chmod 600 senha.txt\n"
    "  build/bin/zekta-docs produce --user GERENTE --password-file senha.txt \\\n"
    "      --model \"Carta ao Cliente\" --param UF=SP --param UF=RJ \\\n"
    "      --format pdf --output cartas --name \"carta-{NOME}\"\n"
    "\n"
    "  grava cartas/carta-<nome do cliente>.pdf para cada cliente de SP e do RJ. E o relatório\n"
    "  \"Pedidos por Situação\" (código 3) dos pedidos abertos, como planilha:\n"
    "\n"
    "  build/bin/zekta-docs produce --user GERENTE --password-file senha.txt --model 3 \\\n"
    "      --param SITUACAO=ABERTO --format xlsx --output relatorios\n");

const QStringList TemplateFormats{QStringLiteral("odt"), QStringLiteral("docx"), QStringLiteral("doc"),
                                  QStringLiteral("pdf")};

QStringList reportFormats()
{
    QStringList list;
    for (const report::ExportFormat& f : report::exportFormats())
        list << f.suffix;
    return list;
}

// A wrong command line: exit status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message, bool withUsage = true)
        : std::runtime_error(message.toStdString()), usage(withUsage) {}
    bool usage;
};

// A failed run: exit status 1.
class RunError : public std::runtime_error {
public:
    explicit RunError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct Options {
    QString database, company, user, passwordFile, model, format, output, name;
    bool databaseSet = false, companySet = false, nameSet = false;
    bool combine = false, overwrite = false, help = false;
    int jobs = 0;
    QList<QPair<QString, QString>> params;
};

QString secret; // the password, kept out of every message

// The password where it stands as a word of its own; a short one would hide plain words.
QString scrubbed(QString text)
{
    if (secret.size() >= 4) {
        const QRegularExpression word(QStringLiteral("(?<![\\w])%1(?![\\w])")
                                          .arg(QRegularExpression::escape(secret)),
                                      QRegularExpression::UseUnicodePropertiesOption);
        text.replace(word, QStringLiteral("****"));
    }
    return text.replace(u'\r', u'\n').replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
}

void say(const QString& text)
{
    const QByteArray bytes = (scrubbed(text) + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void parse(QStringList args, Options& o)
{
    static const QStringList valued{
        QStringLiteral("--database"), QStringLiteral("--company"), QStringLiteral("--user"),
        QStringLiteral("--password-file"), QStringLiteral("--model"), QStringLiteral("--param"),
        QStringLiteral("--format"), QStringLiteral("--output"), QStringLiteral("--name"), QStringLiteral("--jobs")};
    QSet<QString> seen;
    int position = 0;
    while (!args.isEmpty()) {
        QString arg = args.takeFirst();
        ++position;
        QString option = arg;
        std::optional<QString> value;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            option = arg.section(u'=', 0, 0);
            value = arg.section(u'=', 1);
        }
        if (option == u"--password" || option == u"--senha" || option == u"-p") {
            throw UsageError(QStringLiteral("A senha não é aceita na linha de comando: ela ficaria visível na lista "
                                            "de processos. Grave-a num arquivo só seu e use --password-file ARQUIVO, "
                                            "ou --password-file - para lê-la da entrada padrão."));
        }
        if (option == u"--help" || option == u"-h") {
            o.help = true;
            continue;
        }
        if (option == u"--combine" || option == u"--overwrite") {
            if (value)
                throw UsageError(QStringLiteral("A opção %1 não leva valor.").arg(option));
            (option == u"--combine" ? o.combine : o.overwrite) = true;
            continue;
        }
        if (!valued.contains(option)) {
            if (option.startsWith(u'-'))
                throw UsageError(QStringLiteral("Opção desconhecida: %1.").arg(option));
            // A stray word is not repeated: it may be a password typed by mistake.
            throw UsageError(QStringLiteral("Argumento inesperado na posição %1 (toda informação vai depois de "
                                            "uma opção).")
                                 .arg(position));
        }
        if (!value) {
            if (args.isEmpty())
                throw UsageError(QStringLiteral("Falta o valor da opção %1.").arg(option));
            value = args.takeFirst();
            ++position;
        }
        if (option == u"--param") {
            const qsizetype eq = value->indexOf(u'=');
            if (eq <= 0)
                throw UsageError(QStringLiteral("--param pede NOME=VALOR: \"%1\".").arg(*value));
            o.params.append({value->left(eq).trimmed(), value->mid(eq + 1)});
            continue;
        }
        if (seen.contains(option))
            throw UsageError(QStringLiteral("A opção %1 foi informada mais de uma vez.").arg(option));
        seen.insert(option);
        if (option == u"--database") {
            o.database = *value;
            o.databaseSet = true;
        } else if (option == u"--company") {
            o.company = *value;
            o.companySet = true;
        } else if (option == u"--user") {
            o.user = *value;
        } else if (option == u"--password-file") {
            o.passwordFile = *value;
        } else if (option == u"--model") {
            o.model = value->trimmed();
        } else if (option == u"--format") {
            o.format = value->toLower();
        } else if (option == u"--output") {
            o.output = *value;
        } else if (option == u"--name") {
            o.name = *value;
            o.nameSet = true;
        } else if (option == u"--jobs") {
            bool ok = false;
            o.jobs = value->toInt(&ok);
            if (!ok || o.jobs < 1 || o.jobs > 64)
                throw UsageError(QStringLiteral("--jobs pede um número inteiro de 1 a 64: \"%1\".").arg(*value));
        }
    }
    if (o.help)
        return;
    QStringList missing;
    if (o.user.isEmpty())
        missing << QStringLiteral("--user");
    if (o.passwordFile.isEmpty())
        missing << QStringLiteral("--password-file");
    if (o.model.isEmpty())
        missing << QStringLiteral("--model");
    if (o.format.isEmpty())
        missing << QStringLiteral("--format");
    if (o.output.isEmpty())
        missing << QStringLiteral("--output");
    if (!missing.isEmpty())
        throw UsageError(QStringLiteral("Falta informar %1.").arg(missing.join(QStringLiteral(", "))));
    QStringList formats = TemplateFormats;
    for (const QString& f : reportFormats()) {
        if (!formats.contains(f))
            formats << f;
    }
    if (!formats.contains(o.format))
        throw UsageError(QStringLiteral("Formato desconhecido: \"%1\". Use um destes: %2.")
                             .arg(o.format, formats.join(QStringLiteral(", "))));
    if (o.combine && o.format != u"pdf")
        throw UsageError(QStringLiteral("--combine junta as cópias num só PDF: use-a com --format pdf."));
    if (o.jobs == 0)
        o.jobs = std::max(1, QThread::idealThreadCount());
}

QString readPassword(const QString& source)
{
    QString line;
    if (source == u"-") {
        // Typed at a terminal: asked for, and not shown.
        termios saved {};
        const bool typed = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (typed) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            std::fputs("Senha: ", stderr);
            std::fflush(stderr);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::string text;
        const bool read = bool(std::getline(std::cin, text));
        if (typed) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            std::fputc('\n', stderr);
        }
        if (!read && text.empty())
            throw RunError(QStringLiteral("Não foi possível ler a senha da entrada padrão: ela está vazia."));
        line = QString::fromStdString(text);
    } else {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            throw RunError(QStringLiteral("Não foi possível ler a senha do arquivo \"%1\": %2.")
                               .arg(source, file.errorString()));
        line = QString::fromUtf8(file.readLine(4096));
    }
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    if (line.isEmpty())
        throw RunError(source == u"-"
                           ? QStringLiteral("A senha lida da entrada padrão está vazia: informe a senha do usuário.")
                           : QStringLiteral("O arquivo de senha \"%1\" está vazio: grave a senha na primeira linha "
                                            "dele.")
                                 .arg(source));
    return line;
}

// The output folder, made when missing; it must take a new file.
QString prepareOutput(const QString& output)
{
    const QFileInfo info(output);
    if (info.exists() && !info.isDir())
        throw RunError(QStringLiteral("\"%1\" não é uma pasta. Informe em --output a pasta dos arquivos.").arg(output));
    if (!info.exists() && !QDir().mkpath(output))
        throw RunError(QStringLiteral("Não foi possível criar a pasta \"%1\". Verifique o caminho e as permissões, "
                                      "ou escolha outra pasta em --output.")
                           .arg(output));
    const QString dir = QFileInfo(output).absoluteFilePath();
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".zekta-produce-XXXXXX")));
    if (!probe.open())
        throw RunError(QStringLiteral("Não é possível gravar na pasta \"%1\": %2. Escolha uma pasta em que o "
                                      "usuário possa gravar.")
                           .arg(output, probe.errorString()));
    return dir;
}

// What runs of this command killed on their way left behind (their process is gone): hidden
// partial files and work folders in the output folder, parts folders and office profiles in the
// temporary folder, template copies in the private folder.
void removeStaleRunFiles(const QString& dir)
{
    static const QRegularExpression partial(QStringLiteral("^\\..+\\.([0-9]+)-[0-9a-z]+\\.part$"));
    static const QRegularExpression work(QStringLiteral("^\\.zekta-produce-([0-9]+)-.{6}$"));
    static const QRegularExpression temporary(QStringLiteral("^zekta-(?:parts|office)-([0-9]+)-.{6}$"));
    static const QRegularExpression ownCopies(QStringLiteral("^produce-([0-9]+)-"));
    files::removeStaleFiles(dir, partial);
    files::removeStaleFiles(dir, work);
    files::removeStaleFiles(QDir::tempPath(), temporary);
    try {
        files::removeStaleFiles(files::privateTempFolder(), ownCopies);
    } catch (const std::runtime_error&) {
        // No private folder: nothing of a run there either.
    }
}

// Something is under the name: a file, a folder, or a link (even one that leads nowhere).
bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A name that stays one file name: no separators, no "..", no control characters, no leading
// dot, at most MaxNameBytes bytes.
constexpr int MaxNameBytes = 180;

QString safeFileName(const QString& text)
{
    QString name;
    for (const QChar c : text) {
        const bool bad = c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f
            || c.category() == QChar::Other_Control;
        name += bad ? QChar(u'_') : c;
    }
    static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
    name.replace(dots, QStringLiteral("_"));
    name = name.trimmed();
    if (name.startsWith(u'.'))
        name[0] = u'_';
    while (name.toUtf8().size() > MaxNameBytes) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("documento") : name;
}

// Final paths in the folder, each name once.
class Names {
public:
    Names(QString dir, QString suffix) : m_dir(std::move(dir)), m_suffix(std::move(suffix)) {}

    QString take(const QString& wanted)
    {
        const QString base = safeFileName(wanted);
        QString file = base + u'.' + m_suffix;
        for (int k = 2; m_used.contains(file); ++k)
            file = QStringLiteral("%1 (%2).%3").arg(base).arg(k).arg(m_suffix);
        m_used.insert(file);
        const QString path = QDir(m_dir).filePath(file);
        // One name, so always in the folder; checked all the same.
        if (QFileInfo(path).absolutePath() != m_dir)
            throw RunError(QStringLiteral("O nome \"%1\" sairia da pasta de saída.").arg(file));
        return path;
    }

private:
    QString m_dir;
    QString m_suffix;
    QSet<QString> m_used;
};

// Fills {COLUMN} and {n} of a --name pattern.
QString expandPattern(const QString& pattern, const QStringList& columns, const QStringList& values,
                      const QString& number)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]*)\\}"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += pattern.mid(last, m.capturedStart() - last);
        const QString key = m.captured(1).trimmed();
        if (key == u"n") {
            out += number;
        } else {
            qsizetype at = -1;
            for (qsizetype i = 0; i < columns.size(); ++i) {
                if (columns[i].compare(key, Qt::CaseInsensitive) == 0) {
                    at = i;
                    break;
                }
            }
            if (at < 0)
                throw UsageError(QStringLiteral("--name usa {%1}, que não é coluna da consulta mestre do modelo. "
                                                "Colunas: %2.")
                                     .arg(key, columns.join(QStringLiteral(", "))),
                                 false);
            out += values[at];
        }
        last = m.capturedEnd();
    }
    return out + pattern.mid(last);
}

// A parameter control of the command line, read by the query execution as the window's.
class CommandControl : public ParameterControl {
public:
    QString m_name;
    ParameterControlKind m_kind = ParameterControlKind::Other;
    QString m_text;
    QDate m_date;
    QStringList m_lines;
    int m_ordem = 0;

    QString name() const override { return m_name; }
    ParameterControlKind kind() const override { return m_kind; }
    QString text() const override
    {
        switch (m_kind) {
        case ParameterControlKind::Date:
            return m_date.isValid() ? QLocale().toString(m_date, QLocale::ShortFormat) : QString();
        case ParameterControlKind::ValueList:
            return m_lines.join(QStringLiteral("\r\n"));
        default:
            return m_text;
        }
    }
    QDate date() const override { return m_kind == ParameterControlKind::Date ? m_date : QDate(); }
    QStringList lines() const override { return m_kind == ParameterControlKind::ValueList ? m_lines : QStringList(); }
    int ordem() const override { return m_ordem; }
    bool numeric() const override { return m_numeric; }
    bool m_numeric = false;
};

class CommandControls : public ParameterControls {
public:
    std::vector<std::unique_ptr<CommandControl>> list;
    QList<ParameterControl*> controls() const override
    {
        QList<ParameterControl*> out;
        for (const auto& c : list)
            out << c.get();
        return out;
    }
};

// The panel's rows of the model, filled from --param as the window starts them otherwise.
void fillParameters(double modelId, const QList<QPair<QString, QString>>& given, CommandControls& controls)
{
    data::DataSet rows;
    rows.setConnection(&DBXConnection());
    rows.setCommandText(U_ImprimeDocumento_sql::qryParametros.render(DBXConnection().dialect()));
    rows.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setDataType(data::FieldType::Float);
    rows.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(modelId);
    rows.open();

    QStringList accepted;
    QList<QPair<QString, QString>> rest = given;
    std::optional<QString> problem; // the first one; a name the model lacks is said before it
    auto refuse = [&](const QString& message) {
        if (!problem)
            problem = message;
    };
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString nome = rows.value(QStringLiteral("NOME")).toString();
        const QString caption = rows.value(QStringLiteral("LABEL")).toString();
        const QString shown = caption.isEmpty() ? nome : QStringLiteral("\"%1\" (%2)").arg(caption, nome);
        const ParameterControlKind kind = ParameterKindOf(rows.value(QStringLiteral("TIPO")).toString());
        const QVariant defaultValue = rows.value(QStringLiteral("VALOR_DEFAULT"));

        QStringList values;
        for (qsizetype i = 0; i < rest.size();) {
            if (rest[i].first.compare(nome, Qt::CaseInsensitive) == 0)
                values << rest.takeAt(i).second;
            else
                ++i;
        }
        auto control = std::make_unique<CommandControl>();
        control->m_ordem = rows.value(QStringLiteral("ORDEM")).toInt();
        if (kind == ParameterControlKind::Other) {
            // Only the caption, as in the window: nothing reaches the SQL.
            if (!values.isEmpty())
                refuse(QStringLiteral("O parâmetro %1 não recebe valor: o tipo dele não é um dos quatro tipos de "
                                      "parâmetro.")
                           .arg(shown));
            control->m_name = QStringLiteral("lbl") + nome;
            control->m_text = caption;
            controls.list.push_back(std::move(control));
            continue;
        }
        accepted << nome;
        control->m_name = nome;
        control->m_kind = kind;
        if (kind != ParameterControlKind::ValueList && values.size() > 1)
            refuse(QStringLiteral("O parâmetro %1 recebe um só valor; só uma lista de valores repete --param.")
                       .arg(shown));
        if (kind == ParameterControlKind::Edit) {
            if (values.isEmpty() && defaultValue.toString().isEmpty())
                refuse(QStringLiteral("Falta o parâmetro %1: informe --param %2=VALOR.").arg(shown, nome));
            control->m_text = values.isEmpty() ? defaultValue.toString() : values.first();
            control->m_numeric = ParameterIsNumeric(rows.value(QStringLiteral("TIPO")).toString());
            double number = 0;
            if (control->m_numeric && !ParameterNumber(control->m_text, &number))
                refuse(InvalidNumberMessage(caption.isEmpty() ? nome : caption, control->m_text));
        } else if (kind == ParameterControlKind::Date) {
            control->m_date = QDate::currentDate();
            if (!values.isEmpty() && !ParameterDate(values.first(), &control->m_date))
                refuse(InvalidDateMessage(caption.isEmpty() ? nome : caption, values.first()));
        } else {
            if (values.isEmpty())
                refuse(QStringLiteral("Falta o parâmetro %1: informe cada item com --param %2=ITEM.").arg(shown, nome));
            control->m_lines = values;
        }
        controls.list.push_back(std::move(control));
    }
    if (!rest.isEmpty())
        throw UsageError(QStringLiteral("O modelo não tem o parâmetro %1. %2")
                             .arg(rest.first().first,
                                  accepted.isEmpty()
                                      ? QStringLiteral("Ele não recebe parâmetros.")
                                      : QStringLiteral("Parâmetros: %1.").arg(accepted.join(QStringLiteral(", ")))),
                         false);
    if (problem)
        throw UsageError(*problem, false);
}

struct Model {
    double id = 0;
    QString description;
};

// The model by code or description among those the user's groups see.
Model findModel(const QString& wanted, const QString& user)
{
    sql::Query q(DBXConnection(), U_ImprimeDocumento_sql::psqDocumento);
    q.exec();
    bool isCode = false;
    const qlonglong code = wanted.toLongLong(&isCode);
    QList<Model> byCode, byDescription;
    while (q.next()) {
        const Model m{q.value(0).toDouble(), q.value(1).toString()};
        if (isCode && qlonglong(m.id) == code)
            byCode << m;
        else if (m.description.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            byDescription << m;
    }
    if (!byCode.isEmpty())
        return byCode.first();
    if (byDescription.size() == 1)
        return byDescription.first();
    if (byDescription.size() > 1) {
        QStringList codes;
        for (const Model& m : byDescription)
            codes << QString::number(qlonglong(m.id));
        throw RunError(QStringLiteral("Há mais de um modelo \"%1\" (códigos %2): informe o código em --model.")
                           .arg(wanted, codes.join(QStringLiteral(", "))));
    }
    throw RunError(QStringLiteral("Documento não Encontrado: nenhum modelo \"%1\" entre os modelos dos grupos de "
                                  "documentos de %2. Confira o código ou a descrição na janela de impressão.")
                       .arg(wanted, user));
}

// A progress bar on a terminal: done/total, rate, time left.
class ProgressBar {
public:
    ProgressBar() : m_tty(::isatty(STDERR_FILENO) == 1) { m_clock.start(); }
    ~ProgressBar() { finish(); }

    void show(int done, int total)
    {
        if (!m_tty || total <= 0)
            return;
        const double seconds = std::max(0.001, m_clock.elapsed() / 1000.0);
        const double rate = done / seconds;
        constexpr int width = 30;
        const int filled = int(qint64(width) * done / total);
        QString left = QStringLiteral("--:--");
        if (done > 0) {
            const int s = int((total - done) / rate);
            left = QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
        }
        const QString line = QStringLiteral("\r[%1%2] %3/%4  %5 doc/s  faltam %6 ")
                                 .arg(QString(filled, u'#'), QString(width - filled, u'-'))
                                 .arg(done)
                                 .arg(total)
                                 .arg(QLocale().toString(rate, 'f', 1), left);
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
        m_drawn = true;
    }

    void finish()
    {
        if (m_drawn)
            std::fputc('\n', stderr);
        m_drawn = false;
    }

private:
    bool m_tty;
    bool m_drawn = false;
    QElapsedTimer m_clock;
};

std::atomic_bool stopRequested{false};

extern "C" void onStopSignal(int)
{
    stopRequested = true;
}

void installStopHandler()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or SSH session stops the run as Ctrl+C does.
    sigaction(SIGHUP, &action, nullptr);
}

QString counted(int n, const QString& one, const QString& many)
{
    return n == 1 ? QStringLiteral("1 ") + one : QString::number(n) + u' ' + many;
}

int produceTemplates(const Options& o, const Model& model, data::DataSet& modelRow, CommandControls& controls,
                     const QString& dir)
{
    QObject owner;
    TQueryExecution queries(&owner, &controls);
    queries.DestroyReportDataSource(model.id);
    queries.CreateReportDataSource(QStringLiteral("D"), model.id);
    queries.AssignParameterValues(QStringLiteral("D"), model.id);

    sql::Query masters(DBXConnection(), U_ImprimeDocumento_Merge_sql::MergeTemplate);
    masters.bind(QStringLiteral("1"), model.id);
    masters.exec();
    QStringList masterNames;
    while (masters.next())
        masterNames << masters.value(QStringLiteral("NOME")).toString();

    // One batch per master query: its columns are the tags of its copies.
    struct Batch {
        QStringList tags;
        std::vector<TemplateCopy> copies;
        std::shared_ptr<MergeDetails> details; // the master's detail queries, when it has any
        std::vector<std::map<QString, QString>> totals; // each copy's totals, by tag
    };
    std::vector<Batch> batches;
    struct Row {
        QStringList columns, values;
        MergeDetails::Current details = {};
    };
    std::vector<std::pair<size_t, Row>> rows; // batch, row
    for (const QString& name : masterNames) {
        data::DataSet* ds = queries.findDataSet(name);
        if (!ds)
            continue;
        if (!ds->active())
            ds->open();
        Batch batch;
        QStringList columns;
        for (const data::Field& f : ds->fields()) {
            batch.tags << MergeTag(f.name);
            columns << f.name;
        }
        batch.details = std::make_shared<MergeDetails>(queries, model.id, name);
        if (!batch.details->hasDetailQueries())
            batch.details.reset();
        for (ds->first(); !ds->eof(); ds->next()) {
            Row row{columns, {}};
            for (int f = 0; f < ds->fields().size(); ++f)
                row.values << TDocumentMerge::TagValue(ds->fields()[f], ds->value(f));
            if (batch.details)
                row.details = batch.details->read();
            rows.emplace_back(batches.size(), row);
        }
        batches.push_back(std::move(batch));
    }
    if (masterNames.isEmpty()) {
        // No master query: one copy of the template as it is, as the window opens it.
        batches.push_back({});
        rows.emplace_back(0, Row{});
    }
    const int total = int(rows.size());
    if (total == 0) {
        say(QStringLiteral("A consulta mestre não trouxe nenhuma linha com esses parâmetros: nenhum documento a "
                           "produzir."));
        return 0;
    }

    // Names first: an existing file stops the run before anything is produced.
    const QString suffix = o.format;
    Names names(dir, suffix);
    QString combinedPath;
    const int width = int(QString::number(total).size());
    if (o.combine) {
        if (o.name.contains(u'{'))
            throw UsageError(QStringLiteral("Com --combine há um só arquivo: --name não usa {COLUNA} nem {n}."),
                             false);
        combinedPath = names.take(o.nameSet ? o.name : model.description);
    }
    int number = 0;
    for (auto& [batch, row] : rows) {
        ++number;
        const QString n = QStringLiteral("%1").arg(number, width, 10, QChar(u'0'));
        QString path;
        if (!o.combine) {
            path = names.take(o.nameSet ? expandPattern(o.name, row.columns, row.values, n)
                                        : model.description + u' ' + n);
        }
        batches[batch].copies.push_back({row.values, path, std::move(row.details.rows)});
        batches[batch].totals.push_back(std::move(row.details.totals));
    }
    if (!o.overwrite) {
        QStringList existing;
        if (!combinedPath.isEmpty() && present(combinedPath))
            existing << combinedPath;
        for (const Batch& b : batches) {
            for (const TemplateCopy& c : b.copies) {
                if (!c.outputPath.isEmpty() && present(c.outputPath))
                    existing << c.outputPath;
            }
        }
        if (!existing.isEmpty())
            throw RunError(QStringLiteral("%1 já existe: nada foi produzido. Use --overwrite para substituir, "
                                          "ou escolha outra pasta ou outro --name.%2")
                               .arg(existing.first(),
                                    existing.size() > 1
                                        ? QStringLiteral(" (%1 arquivos já existem.)").arg(existing.size())
                                        : QString()));
    }

    // The template goes to the user's private folder under a name of this run.
    const QByteArray bytes = modelRow.value(QStringLiteral("MODELO")).toByteArray();
    if (bytes.isEmpty())
        throw RunError(QStringLiteral("O modelo não tem layout: anexe o arquivo do modelo na janela de modelos."));
    const QString packageProblem = office::templatePackageProblem(bytes);
    if (!packageProblem.isEmpty())
        throw RunError(QStringLiteral("O modelo \"%1\" não pode ser aberto: %2. Nenhuma cópia foi produzida: "
                                      "anexe de novo o arquivo do modelo na janela de modelos.")
                           .arg(model.description, packageProblem));
    QString templatePath;
    try {
        templatePath = files::privateTempFolder()
            + QStringLiteral("produce-%1-").arg(QCoreApplication::applicationPid())
            + files::templateFileName(modelRow.value(QStringLiteral("NOME_ARQUIVO")).toString());
        files::writePrivateFile(templatePath, bytes);
    } catch (const std::runtime_error& e) {
        throw RunError(QString::fromUtf8(e.what()));
    }
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeTemplate{templatePath};

    // Detail rows and totals: what the template uses of them, read from it as OpenDocument text.
    for (Batch& b : batches) {
        if (!b.details || !office::mayHoldDetailTags(bytes, b.details->queryNames()))
            continue;
        try {
            b.details->readTemplate(office::isOpenDocumentText(bytes) ? bytes
                                                                      : office::toOpenDocument(office::registry(), templatePath));
        } catch (const office::OfficeError& e) {
            throw RunError(QStringLiteral("O modelo \"%1\" não pôde ser lido pelo LibreOffice: %2 Nenhuma cópia foi "
                                          "produzida: verifique se o LibreOffice está instalado e repita.")
                               .arg(model.description, e.message()));
        }
        b.tags << b.details->totalTags();
        const auto repeating = b.details->repeatingTemplate();
        for (size_t c = 0; c < b.copies.size(); ++c) {
            b.copies[c].values << b.details->totalValues(b.totals[c]);
            if (!repeating)
                b.copies[c].details.clear();
        }
    }

    // Several master queries joined into one PDF: each batch makes its part, joined at the end.
    std::unique_ptr<QTemporaryDir> parts;
    if (!combinedPath.isEmpty() && batches.size() > 1) {
        parts = std::make_unique<QTemporaryDir>(files::privateTempFolder()
                                                + QStringLiteral("produce-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        if (!parts->isValid())
            throw RunError(QStringLiteral("Não foi possível criar uma pasta temporária: %1.").arg(parts->errorString()));
    }

    ProgressBar bar;
    int produced = 0, offset = 0;
    bool stopped = false;
    QString fault;
    QStringList failures, partFiles;
    std::map<std::pair<QString, QString>, int> leftovers;
    for (size_t b = 0; b < batches.size() && !stopped; ++b) {
        TemplateBatchOptions options;
        options.templatePath = templatePath;
        options.modelName = model.description;
        options.overwrite = o.overwrite;
        options.tags = batches[b].tags;
        if (batches[b].details)
            options.detailTemplate = batches[b].details->repeatingTemplate();
        options.format = o.format;
        if (parts) {
            partFiles << parts->filePath(QStringLiteral("%1.pdf").arg(b));
            options.combinedPath = partFiles.last();
        } else {
            options.combinedPath = combinedPath;
        }
        options.jobs = o.jobs;
        options.office.callTimeoutMs = officeTimeoutSetting() * 1000;
        options.office.startTimeoutMs = officeStartTimeoutSetting() * 1000;
        if (options.office.callTimeoutMs > 0)
            options.documentTimeoutMs = options.office.callTimeoutMs;
        TemplateBatch engine(options);
        const TemplateBatchResult r = engine.run(batches[b].copies, stopRequested, [&](int done, int) {
            bar.show(offset + done, total);
        });
        produced += r.produced;
        offset += r.total;
        stopped = r.stopped;
        failures << r.failures;
        if (!r.fault.isEmpty()) {
            fault = r.fault;
            break;
        }
        for (const auto& [where, copies] : r.leftovers)
            leftovers[where] += copies;
    }
    bar.finish();
    if (parts && !stopped && failures.isEmpty() && fault.isEmpty()) {
        try {
            files::joinPdfFiles(partFiles, combinedPath);
        } catch (const std::runtime_error& e) {
            fault = QString::fromUtf8(e.what());
            produced = 0;
        }
    }

    const QString where = o.combine ? combinedPath : dir;
    // "N documentos de M produzidos em WHERE"
    const QString made = QStringLiteral("%1 de %2 produzidos em %3")
                             .arg(counted(produced, QStringLiteral("documento"), QStringLiteral("documentos")))
                             .arg(total)
                             .arg(where);
    if (!fault.isEmpty()) {
        // One cause for the whole run, said once, and what was made before it.
        say(fault);
        say(QStringLiteral("Interrompido: %1.").arg(made));
        return 1;
    }
    if (stopped) {
        say(QStringLiteral("Interrompido: %1; os arquivos completos ficaram, nenhum pela metade.").arg(made));
        return 1;
    }
    if (!failures.isEmpty()) {
        for (const QString& f : failures)
            say(f);
        say(QStringLiteral("%1; as cópias acima falharam.").arg(made));
        return 1;
    }
    if (!leftovers.empty()) {
        say(TDocumentMerge::LeftoverText(leftovers));
        return 1;
    }
    say(QStringLiteral("%1 em %2.").arg(counted(produced, QStringLiteral("documento produzido"),
                                              QStringLiteral("documentos produzidos")),
                                        where));
    return 0;
}

int produceReport(const Options& o, const Model& model, data::DataSet& modelRow, CommandControls& controls,
                  const QString& dir)
{
    if (o.nameSet && o.name.contains(u'{'))
        throw UsageError(QStringLiteral("Um relatório é um só arquivo: --name não usa {COLUNA} nem {n}."), false);
    const QString base = safeFileName(o.nameSet ? o.name : model.description);
    const QString suffix = o.format;
    // A PNG of several pages is name_1.png, name_2.png...
    auto taken = [&](const QString& file) {
        if (present(QDir(dir).filePath(file)))
            return true;
        if (suffix != u"png")
            return false;
        return !QDir(dir).entryList({base + QStringLiteral("_*.png")}, QDir::Files).isEmpty();
    };
    const QString file = base + u'.' + suffix;
    if (!o.overwrite && taken(file))
        throw RunError(QStringLiteral("%1 já existe: nada foi produzido. Use --overwrite para substituir, ou "
                                      "escolha outra pasta ou outro --name.")
                           .arg(QDir(dir).filePath(file)));

    // Written in a folder of the run beside the final name, then moved into place whole.
    QTemporaryDir work(QDir(dir).filePath(QStringLiteral(".zekta-produce-%1-XXXXXX").arg(QCoreApplication::applicationPid())));
    if (!work.isValid())
        throw RunError(QStringLiteral("Não é possível gravar na pasta \"%1\": %2.").arg(dir, work.errorString()));
    QWidget owner; // never shown: holds the run-time objects
    TQueryExecution queries(&owner, &controls);
    TReportOutput reports(&owner, queries, &modelRow);
    try {
        reports.ExportReport(model.id, work.filePath(file), suffix);
    } catch (const std::exception& e) {
        throw RunError(QStringLiteral("O relatório não foi gerado: %1").arg(QString::fromUtf8(e.what())));
    }
    if (stopRequested) {
        say(QStringLiteral("Interrompido: nenhum documento produzido."));
        return 1;
    }
    const QStringList made = QDir(work.path()).entryList(QDir::Files, QDir::Name);
    for (const QString& f : made) {
        if (!o.overwrite && present(QDir(dir).filePath(f)))
            throw RunError(QStringLiteral("%1 já existe: nada foi produzido. Use --overwrite para substituir.")
                               .arg(QDir(dir).filePath(f)));
    }
    // A name another run took meanwhile is not replaced: the file takes the next free one.
    QStringList placed;
    for (const QString& f : made) {
        try {
            placed << files::moveIntoPlace(work.filePath(f), QDir(dir).filePath(f), o.overwrite);
        } catch (const files::WriteError& e) {
            throw RunError(QString::fromUtf8(e.what()));
        }
    }
    say(QStringLiteral("Relatório gravado em %1.")
            .arg(placed.size() == 1 ? placed.first() : QStringLiteral("%1 (%2 páginas)").arg(dir).arg(placed.size())));
    return 0;
}

int produce(const Options& o)
{
    secret = readPassword(o.passwordFile);

    QString database = o.database, company = o.company;
    if (!o.databaseSet || !o.companySet) {
        const ZektaIni ini = ZektaIni::load();
        if (!o.databaseSet)
            database = ini.value(QStringLiteral("SERVER NAME"));
        if (!o.companySet)
            company = ini.value(QStringLiteral("DEFAULT COMPANY"));
    }

    TGlobal_Library library;
    bool opened = false;
    try {
        opened = OpenCompanyConnection(database, company, o.user, secret);
    } catch (const std::exception& e) {
        throw RunError(QStringLiteral("Não foi possível entrar no banco \"%1\" como %2: %3")
                           .arg(database, o.user, QString::fromUtf8(e.what())));
    }
    if (!opened)
        throw RunError(InvalidLoginMessage);
    try {
        EnterCompany();
    } catch (const std::exception& e) {
        throw RunError(QStringLiteral("Não foi possível entrar na empresa \"%1\": %2")
                           .arg(company, QString::fromUtf8(e.what())));
    }

    const Model model = findModel(o.model, o.user);
    data::DataSet modelRow;
    try {
        modelRow.setConnection(&DBXConnection());
        modelRow.setCommandText(U_ImprimeDocumento_sql::ppQ_Reports.render(DBXConnection().dialect()));
        modelRow.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setDataType(data::FieldType::Float);
        modelRow.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(model.id);
        modelRow.open();
        if (modelRow.isEmpty())
            throw sql::Error(QString());
    } catch (const std::exception&) {
        throw RunError(QStringLiteral("Problemas ao buscar o modelo. Verifique o cadastro de modelos!"));
    }
    const bool isReport = modelRow.value(QStringLiteral("TIPO")).toString() == QLatin1String("R");
    const QStringList fitting = isReport ? reportFormats() : TemplateFormats;
    if (!fitting.contains(o.format))
        throw UsageError(QStringLiteral("\"%1\" é %2: use --format %3.")
                             .arg(model.description,
                                  isReport ? QStringLiteral("um relatório") : QStringLiteral("um modelo de documento"),
                                  fitting.join(u'|')));
    if (isReport && o.combine)
        throw UsageError(QStringLiteral("--combine vale para modelos de documento: um relatório já é um só arquivo."));

    CommandControls controls;
    fillParameters(model.id, o.params, controls);
    if (stopRequested)
        throw RunError(QStringLiteral("Interrompido: nenhum documento produzido."));
    // The folder is made only for a run that can produce something.
    const QString dir = prepareOutput(o.output);
    removeStaleRunFiles(dir);
    return isReport ? produceReport(o, model, modelRow, controls, dir)
                    : produceTemplates(o, model, modelRow, controls, dir);
}

} // namespace

void quietLibraryNotes()
{
    if (qEnvironmentVariableIntValue("ZEKTA_DEBUG") != 0)
        return;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            say(text);
    });
}

int runProduce(const QStringList& arguments)
{
    Options o;
    try {
        parse(arguments, o);
    } catch (const UsageError& e) {
        say(QString::fromStdString(e.what()));
        say(Usage.trimmed());
        return 2;
    }
    if (o.help) {
        const QByteArray bytes = Help.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    installStopHandler();
    ui::setUpDesk();
    try {
        return produce(o);
    } catch (const UsageError& e) {
        say(QString::fromStdString(e.what()));
        if (e.usage)
            say(Usage.trimmed());
        return 2;
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
        return 1;
    }
}
