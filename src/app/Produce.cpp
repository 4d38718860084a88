/*
 * Runs the headless produce command. parse turns the arguments into Options and a Mode; produce
 * then reads the password, logs in, finds the model and fills CommandControls from --param before
 * it picks a path. produceReport exports a report to one file or to PNG pages. produceTemplates
 * reads a template's master rows, names each copy and feeds TemplateBatch; in plan mode it instead
 * writes those rows to a plan, which pieces later reload rather than querying again. Status and
 * join only read the plan and check its files. Every message passes through say, which hides
 * secret, and signals set stopRequested, which the work polls.
 */
#include "Produce.h"

#include "U_ConexaoEmpresa.h"
#include "U_Global_Library.h"
#include "ZektaIni.h"
#include "office/TemplateCheck.h"
#include "platform/dataset/DataSet.h"
#include "platform/files/FileSystem.h"
#include "platform/files/OutputFile.h"
#include "platform/files/PdfJoin.h"
#include "platform/files/PrivateFiles.h"
#include "platform/report/Report.h"
#include "platform/sql/Error.h"
#include "platform/sql/PostgresBackend.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/Desk.h"
#include "production/ParameterRules.h"
#include "production/ProductionPlan.h"
#include "production/TemplateBatch.h"
#include "production/U_ImprimeDocumento_Merge.h"
#include "production/U_ImprimeDocumento_Merge_sql.h"
#include "production/U_ImprimeDocumento_Query.h"
#include "production/U_ImprimeDocumento_Report.h"
#include "production/U_ImprimeDocumento_sql.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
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
#include <utility>

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// These are the first lines shown after a command-line error. Help reuses everything before the
// first "(" here, so the closing pointer to --help is left out of the full help text.
const QString Usage = QStringLiteral(
    "uso: zekta-docs produce [--database BANCO] [--company EMPRESA] --user USUÁRIO\n"
    "       --password-file ARQUIVO|- --model CÓDIGO|DESCRIÇÃO [--param NOME=VALOR]...\n"
    "       --format odt|docx|doc|pdf|html|csv|xlsx|png|txt --output PASTA\n"
    "       [--name PADRÃO] [--combine] [--jobs N] [--overwrite] [--plan PLANO [--pieces N]]\n"
    "       zekta-docs produce --plan PLANO --piece K/N [--resume] [--jobs N] [--user USUÁRIO]\n"
    "       --password-file ARQUIVO|-\n"
    "       zekta-docs produce --plan PLANO --status | --join SAÍDA.pdf [--overwrite]\n"
    "(zekta-docs produce --help explica cada opção)\n");

// Help is the description, then the synopsis taken from Usage, then one paragraph per option, then
// the notes on pieces, exit codes and examples; runProduce writes it to stdout.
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
    "\n"
    "Execução em partes (várias máquinas, um agendador como o Slurm):\n"
    "  --plan PLANO          com as opções de uma execução: roda a consulta mestre uma vez e grava\n"
    "                        em PLANO as linhas, o número e o nome de cada cópia e os parâmetros,\n"
    "                        sem produzir nada. As partes produzem exatamente essas linhas, mesmo\n"
    "                        que a tabela mude depois; as consultas de detalhe rodam em cada parte.\n"
    "  --pieces N            no plano: em quantas partes ele será cortado (--status o usa)\n"
    "  --piece K/N           produz a parte K (de 0 a N-1) de N fatias contínuas do plano, com os\n"
    "                        números e nomes do plano. Banco, empresa, modelo, parâmetros, formato\n"
    "                        e pasta vêm do plano; o usuário também, se --user faltar. Um modelo\n"
    "                        alterado depois do plano é recusado. Com --combine no plano, cada parte\n"
    "                        grava um PDF \"NOME - parte K+1 de N.pdf\".\n"
    "  --resume              na parte: pula as cópias cujo arquivo já existe (um arquivo só aparece\n"
    "                        completo), e refaz só o que falta\n"
    "  --status              diz quantos documentos do plano existem, que partes estão incompletas e\n"
    "                        que cópias faltam; saída 0 só quando estão todos lá\n"
    "  --join SAÍDA.pdf      junta num PDF, na ordem do plano, as cópias (ou os PDFs das partes);\n"
    "                        recusa enquanto faltar algum\n"
    "Com o banco embutido, as partes rodam numa só máquina; várias máquinas leem o banco da empresa\n"
    "no PostgreSQL. Uma parte recusa um banco embutido numa pasta de rede.\n"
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

// These are the formats a document template can be produced in. parse accepts them together with
// the report formats, and produce narrows the choice once the model's type is known, so "pdf" fits
// both kinds.
const QStringList TemplateFormats{QStringLiteral("odt"), QStringLiteral("docx"), QStringLiteral("doc"),
                                  QStringLiteral("pdf")};

// Returns the suffixes of report::exportFormats in their order. They serve the check in parse, the
// model-type check in produce and the messages that list the choices.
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
    // withUsage false keeps runProduce from repeating the usage text after errors found once the
    // model is read, such as an unknown parameter or a bad --name placeholder, where the command
    // line's shape was right.
    explicit UsageError(const QString& message, bool withUsage = true)
        : std::runtime_error(message.toStdString()), usage(withUsage) {}
    bool usage;
};

// A failed run: exit status 1.
class RunError : public std::runtime_error {
public:
    // Covers any failure of the run itself. runProduce prints its text and returns 1, and library
    // exceptions are reworded into it before they leave produce.
    explicit RunError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// What the command does: a run; a plan of one; a piece of a plan; a plan's status; the join of
// its PDFs.
enum class Mode { Run, Plan, Piece, Status, Join };

// Holds the parsed command line. parse fills it and produce copies it; for a piece, produce then
// overwrites the format, combine and output with the plan's values.
struct Options {
    QString database, company, user, passwordFile, model, format, output, name;
    // These flags tell an option given empty, such as "--database=", from one left out. Only a
    // left-out database or company is taken from the plan or from zekta.ini.
    bool databaseSet = false, companySet = false, nameSet = false;
    bool combine = false, overwrite = false, help = false;
    // 0 means not given. parse replaces it with the processor count, at least 1, for a run, a plan
    // or a piece.
    int jobs = 0;
    // Kept in command-line order. A value-list parameter appears once per item, and fillParameters
    // groups the items by name.
    QList<QPair<QString, QString>> params;
    Mode mode = Mode::Run;
    QString plan, join;
    int pieces = 0;            // --pieces
    int piece = 0, ofPieces = 0; // --piece K/N
    bool resume = false;
};

// Stays empty until produce reads the password, so parse errors and status or join messages are
// printed as they are.
QString secret; // the password, kept out of every message

// The password where it stands as a word of its own; a short one would hide plain words.
QString scrubbed(QString text)
{
    // A secret shorter than 4 characters is never replaced, since it would match pieces of
    // ordinary words in the messages.
    if (secret.size() >= 4) {
        // The lookarounds make the password match only as a whole word. With secret "abcd", "senha
        // abcd." becomes "senha ****.", but "abcdef" is left alone. escape keeps regex characters
        // in the password literal.
        const QRegularExpression word(QStringLiteral("(?<![\\w])%1(?![\\w])")
                                          .arg(QRegularExpression::escape(secret)),
                                      QRegularExpression::UseUnicodePropertiesOption);
        text.replace(word, QStringLiteral("****"));
    }
    // Carriage returns become newlines and doubled newlines are cut in one pass, so a "\r\n"
    // inside a library message ends as a single "\n" rather than an empty line.
    return text.replace(u'\r', u'\n').replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
}

// Every message of the command goes to stderr through here, scrubbed and ended with a newline. The
// flush keeps messages in order with the progress bar, which also writes to stderr.
void say(const QString& text)
{
    const QByteArray bytes = (scrubbed(text) + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Consumes args from the front, one option at a time, then settles the Mode and checks which
// options go with it. Every refusal is a UsageError, thrown before the database or any file is
// touched.
void parse(QStringList args, Options& o)
{
    // These options take a value, either as the next argument or after "=". Any other word is an
    // unknown option or a stray argument.
    static const QStringList valued{
        QStringLiteral("--database"), QStringLiteral("--company"), QStringLiteral("--user"),
        QStringLiteral("--password-file"), QStringLiteral("--model"), QStringLiteral("--param"),
        QStringLiteral("--format"), QStringLiteral("--output"), QStringLiteral("--name"), QStringLiteral("--jobs"),
        QStringLiteral("--plan"), QStringLiteral("--pieces"), QStringLiteral("--piece"), QStringLiteral("--join")};
    // Records every option seen. It is used to refuse a repeated option and to check which options
    // the final mode allows; --param is recorded but may repeat.
    QSet<QString> seen;
    // Counts the arguments consumed, 1-based and values included. The count is reported for a
    // stray word instead of the word itself.
    int position = 0;
    while (!args.isEmpty()) {
        QString arg = args.takeFirst();
        ++position;
        QString option = arg;
        std::optional<QString> value;
        // Only "--" options are split, at their first "=". "--name=a=b" gives option "--name" and
        // value "a=b", while "-x=1" stays one unknown word.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            option = arg.section(u'=', 0, 0);
            value = arg.section(u'=', 1);
        }
        // This is checked before anything else, so the refusal comes even when the value follows
        // "=".
        if (option == u"--password" || option == u"--senha" || option == u"-p") {
            throw UsageError(QStringLiteral("A senha não é aceita na linha de comando: ela ficaria visível na lista "
                                            "de processos. Grave-a num arquivo só seu e use --password-file ARQUIVO, "
                                            "ou --password-file - para lê-la da entrada padrão."));
        }
        // Parsing goes on after --help, so a later bad option still fails. A valid line with
        // --help returns before the required options are checked.
        if (option == u"--help" || option == u"-h") {
            o.help = true;
            continue;
        }
        // Flags take no value. A repeated flag is accepted, since only valued options pass the
        // duplicate check below.
        if (option == u"--combine" || option == u"--overwrite" || option == u"--resume" || option == u"--status") {
            if (value)
                throw UsageError(QStringLiteral("A opção %1 não leva valor.").arg(option));
            seen.insert(option);
            if (option == u"--combine")
                o.combine = true;
            else if (option == u"--overwrite")
                o.overwrite = true;
            else if (option == u"--resume")
                o.resume = true;
            else
                o.mode = Mode::Status;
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
        // The next argument is taken as the value whatever it looks like, so "--output --combine"
        // sets the output folder to "--combine".
        if (!value) {
            if (args.isEmpty())
                throw UsageError(QStringLiteral("Falta o valor da opção %1.").arg(option));
            value = args.takeFirst();
            ++position;
        }
        // --param may repeat. eq must be past the first character, so "=SP" and "SP" are refused.
        // The name is trimmed and the value kept as typed: "UF=SP" gives ("UF", "SP").
        if (option == u"--param") {
            seen.insert(option);
            const qsizetype eq = value->indexOf(u'=');
            if (eq <= 0)
                throw UsageError(QStringLiteral("--param pede NOME=VALOR: \"%1\".").arg(*value));
            o.params.append({value->left(eq).trimmed(), value->mid(eq + 1)});
            continue;
        }
        // Every other valued option counts once, even when it is given once as "--x=v" and once as
        // "--x v".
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
            // The model is trimmed because findModel compares trimmed descriptions. The format is
            // lowercased so "PDF" is accepted as "pdf".
            o.model = value->trimmed();
        } else if (option == u"--format") {
            o.format = value->toLower();
        } else if (option == u"--output") {
            o.output = *value;
        } else if (option == u"--name") {
            o.name = *value;
            o.nameSet = true;
        } else if (option == u"--jobs") {
            // toInt fails on text it cannot read. The range 1 to 64 bounds how many offices are
            // started side by side.
            bool ok = false;
            o.jobs = value->toInt(&ok);
            if (!ok || o.jobs < 1 || o.jobs > 64)
                throw UsageError(QStringLiteral("--jobs pede um número inteiro de 1 a 64: \"%1\".").arg(*value));
        } else if (option == u"--plan") {
            o.plan = *value;
        } else if (option == u"--join") {
            o.join = *value;
        } else if (option == u"--pieces") {
            bool ok = false;
            o.pieces = value->toInt(&ok);
            if (!ok || o.pieces < 1 || o.pieces > 100000)
                throw UsageError(QStringLiteral("--pieces pede um número inteiro de 1 a 100000: \"%1\".").arg(*value));
        } else if (option == u"--piece") {
            // Spaces around the numbers and the slash are allowed: " 0 / 4 " is piece 0 of 4.
            // "4/4" fails because K must be below N. captured() on a failed match gives empty
            // text, so the hasMatch test decides.
            static const QRegularExpression form(QStringLiteral("^\\s*([0-9]+)\\s*/\\s*([0-9]+)\\s*$"));
            const QRegularExpressionMatch m = form.match(*value);
            o.piece = m.captured(1).toInt();
            o.ofPieces = m.captured(2).toInt();
            if (!m.hasMatch() || o.ofPieces < 1 || o.ofPieces > 100000 || o.piece >= o.ofPieces)
                throw UsageError(QStringLiteral("--piece pede K/N, a parte K (de 0 a N-1) de N partes, como 0/4: "
                                                "\"%1\".")
                                     .arg(*value));
        }
    }
    // Help needs none of the mode checks and none of the required options.
    if (o.help)
        return;
    // The mode is decided in this order: --status already set Status, --join makes Join, --piece
    // makes Piece, and a plan left in Run becomes Plan.
    if (!o.join.isEmpty()) {
        if (o.mode == Mode::Status)
            throw UsageError(QStringLiteral("Use --status ou --join, uma de cada vez."));
        o.mode = Mode::Join;
    }
    if (seen.contains(QStringLiteral("--piece"))) {
        if (o.mode != Mode::Run)
            throw UsageError(QStringLiteral("--piece não se usa com --status nem com --join."));
        o.mode = Mode::Piece;
    }
    // Without a plan, every plan-only option is refused, naming the first one in this list that
    // was given.
    if (o.plan.isEmpty()) {
        for (const char* needsPlan : {"--piece", "--resume", "--status", "--join", "--pieces"}) {
            if (seen.contains(QLatin1String(needsPlan)))
                throw UsageError(QStringLiteral("%1 pede --plan PLANO.").arg(QLatin1String(needsPlan)));
        }
    } else if (o.mode == Mode::Run) {
        o.mode = Mode::Plan;
    }
    // Plan, Status and Join all reach this check: each has a plan but no piece.
    if (o.resume && o.mode != Mode::Piece)
        throw UsageError(QStringLiteral("--resume vale para uma parte do plano: use-a com --piece K/N."));
    // The rest of a piece, a status or a join comes from the plan.
    if (o.mode == Mode::Piece || o.mode == Mode::Status || o.mode == Mode::Join) {
        // --plan is always allowed. A piece may also name its login, database, company, jobs,
        // --resume and --overwrite; status may take --pieces; join may take --overwrite.
        QStringList allowed{QStringLiteral("--plan")};
        if (o.mode == Mode::Piece)
            allowed << QStringLiteral("--piece") << QStringLiteral("--resume") << QStringLiteral("--jobs")
                    << QStringLiteral("--user") << QStringLiteral("--password-file") << QStringLiteral("--database")
                    << QStringLiteral("--company") << QStringLiteral("--overwrite");
        else if (o.mode == Mode::Status)
            allowed << QStringLiteral("--status") << QStringLiteral("--pieces");
        else
            allowed << QStringLiteral("--join") << QStringLiteral("--overwrite");
        // An option the plan already carries gets its own message, so the user learns that the
        // plan decides it, not only that it is refused.
        for (const QString& given : seen) {
            if (!allowed.contains(given))
                throw UsageError(given == u"--model" || given == u"--param" || given == u"--format" || given == u"--output"
                                         || given == u"--name" || given == u"--combine"
                                     ? QStringLiteral("%1 vem do plano: não a informe com %2.")
                                           .arg(given, o.mode == Mode::Piece    ? QStringLiteral("--piece")
                                                       : o.mode == Mode::Status ? QStringLiteral("--status")
                                                                                : QStringLiteral("--join"))
                                     : QStringLiteral("A opção %1 não se usa com %2.")
                                           .arg(given, o.mode == Mode::Piece    ? QStringLiteral("--piece")
                                                       : o.mode == Mode::Status ? QStringLiteral("--status")
                                                                                : QStringLiteral("--join")));
        }
        // A piece's user may come from the plan, but the plan never holds the password, so the
        // password file is required.
        if (o.mode == Mode::Piece && o.passwordFile.isEmpty())
            throw UsageError(QStringLiteral("Falta informar --password-file."));
        // A piece starts offices and needs the job count; status and join do not use it.
        if (o.jobs == 0)
            o.jobs = std::max(1, QThread::idealThreadCount());
        return;
    }
    if (o.mode == Mode::Run && seen.contains(QStringLiteral("--pieces")))
        throw UsageError(QStringLiteral("--pieces pede --plan PLANO."));
    // All missing options are named in one message rather than one per attempt.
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
    // The accepted list keeps the template formats first and adds each report suffix once. The
    // error below shows the formats in that order.
    QStringList formats = TemplateFormats;
    for (const QString& f : reportFormats()) {
        if (!formats.contains(f))
            formats << f;
    }
    if (!formats.contains(o.format))
        throw UsageError(QStringLiteral("Formato desconhecido: \"%1\". Use um destes: %2.")
                             .arg(o.format, formats.join(QStringLiteral(", "))));
    // Only PDF copies can be joined into one file. The report case is refused later, once the
    // model's type is known.
    if (o.combine && o.format != u"pdf")
        throw UsageError(QStringLiteral("--combine junta as cópias num só PDF: use-a com --format pdf."));
    if (o.jobs == 0)
        o.jobs = std::max(1, QThread::idealThreadCount());
}

// Reads the first line of the password file or, with "-", of standard input. Line ends are
// stripped and an empty result is refused, so the login is never tried without a password.
QString readPassword(const QString& source)
{
    QString line;
    if (source == u"-") {
        // Typed at a terminal: asked for, and not shown.
        termios saved {};
        // Echo is switched off only when stdin is a terminal whose settings could be read. A
        // password piped in is read with no prompt.
        const bool typed = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (typed) {
            termios quiet = saved;
            // Only echo is cleared. Canonical input stays, so the line is still delivered on
            // Enter.
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // The prompt goes to stderr so standard output carries nothing but the command's own
            // output.
            std::fputs("Senha: ", stderr);
            std::fflush(stderr);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::string text;
        // getline fails only when it extracted nothing. Empty input therefore reaches the refusal
        // below, while a last line without a newline is still read.
        const bool read = bool(std::getline(std::cin, text));
        // The saved settings are restored right after the read, before any exception can leave the
        // terminal without echo. The newline stands in for the Enter that was not echoed.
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
        // Only the first line is read, bounded by the size given to readLine, and it is decoded as
        // UTF-8.
        line = QString::fromUtf8(file.readLine(4096));
    }
    // Strips any mix of trailing "\r" and "\n", so a file saved with CRLF works. Spaces are kept
    // as part of the password.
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
    // Refuses a path that exists as something other than a folder and creates the folder tree when
    // missing. It then proves the folder can take a new file by creating a probe, which
    // QTemporaryFile deletes when it goes out of scope.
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
    // Returns the absolute path. Names compares each file's folder against it as text, and a plan
    // stores it.
    return dir;
}

// What runs of this command killed on their way left behind (their process is gone): hidden
// partial files and work folders in the output folder, parts folders and office profiles in the
// temporary folder, template copies in the private folder.
void removeStaleRunFiles(const QString& dir)
{
    // The first capture of each pattern is a number. The work folders, template copies and parts
    // folders this file creates put the process id in that place.
    static const QRegularExpression partial(QStringLiteral("^\\..+\\.([0-9]+)-[0-9a-z]+\\.part$"));
    static const QRegularExpression work(QStringLiteral("^\\.zekta-produce-([0-9]+)-.{6}$"));
    static const QRegularExpression temporary(QStringLiteral("^zekta-(?:parts|office)-([0-9]+)-.{6}$"));
    static const QRegularExpression ownCopies(QStringLiteral("^produce-([0-9]+)-"));
    // A piece passes an empty dir. Its output folder may be shared with other machines, so only
    // this machine's temporary and private folders are swept.
    if (!dir.isEmpty()) {
        files::removeStaleFiles(dir, partial);
        files::removeStaleFiles(dir, work);
    }
    files::removeStaleFiles(QDir::tempPath(), temporary);
    // An exception from privateTempFolder is taken to mean there is no private folder, and so
    // nothing of a run to remove.
    try {
        files::removeStaleFiles(files::privateTempFolder(), ownCopies);
    } catch (const std::runtime_error&) {
        // No private folder: nothing of a run there either.
    }
}

// Something is under the name: a file, a folder, or a link (even one that leads nowhere).
bool present(const QString& path)
{
    // exists() follows links and is false for a link that leads nowhere. isSymLink makes such a
    // link count as present too, so it is neither overwritten nor written through.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A name that stays one file name: no separators, no "..", no control characters, no leading
// dot, at most MaxNameBytes bytes.
constexpr int MaxNameBytes = 180;

// Maps any text to a single file name. "../a/b" becomes "__a_b": the slashes turn to "_", then the
// ".." run turns to "_". ".env" becomes "_env", and empty or all-space text becomes "documento".
QString safeFileName(const QString& text)
{
    QString name;
    for (const QChar c : text) {
        // Other_Control also catches the C1 controls above 0x7f that the explicit tests miss.
        const bool bad = c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f
            || c.category() == QChar::Other_Control;
        name += bad ? QChar(u'_') : c;
    }
    // Any run of two or more dots becomes one "_", so "a...b" gives "a_b" and no ".." survives.
    static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
    name.replace(dots, QStringLiteral("_"));
    name = name.trimmed();
    if (name.startsWith(u'.'))
        name[0] = u'_';
    // Cuts one UTF-16 unit at a time until the UTF-8 form fits. When a cut leaves a high surrogate
    // at the end, that is dropped too, so a character outside the BMP is never split.
    while (name.toUtf8().size() > MaxNameBytes) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    // Trimmed again because a cut can leave a space at the end.
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("documento") : name;
}

// Final paths in the folder, each name once.
class Names {
public:
    // dir must be the absolute folder from prepareOutput, because take compares each path's folder
    // with it as text.
    Names(QString dir, QString suffix) : m_dir(std::move(dir)), m_suffix(std::move(suffix)) {}

    // Gives each wanted name a file name not yet used by this object: the second "carta" gets
    // "carta (2).pdf" and the third "carta (3).pdf". Files already on disk are checked by
    // produceTemplates once all names are taken.
    QString take(const QString& wanted)
    {
        const QString base = safeFileName(wanted);
        QString file = base + u'.' + m_suffix;
        // Names are compared case-sensitively. A wanted "carta (2)" that is already used becomes
        // "carta (2) (2)".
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
    // Replaces each {KEY} that has no inner braces. KEY is trimmed; "n" gives number, and any
    // other key gives the row's value for the column whose name matches ignoring case. With
    // columns ID, NOME, values 7, Ana and number "03", "carta-{NOME}-{n}" gives "carta-Ana-03". An
    // unclosed brace is copied as text.
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]*)\\}"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += pattern.mid(last, m.capturedStart() - last);
        const QString key = m.captured(1).trimmed();
        // Only lowercase n is the copy number; "{N}" looks for a column named N.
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
            // An unknown column stops the run before the next name is taken and lists the master
            // query's columns. No usage text is shown, since the command line's shape was right.
            if (at < 0)
                throw UsageError(QStringLiteral("--name usa {%1}, que não é coluna da consulta mestre do modelo. "
                                                "Colunas: %2.")
                                     .arg(key, columns.join(QStringLiteral(", "))),
                                 false);
            out += values[at];
        }
        last = m.capturedEnd();
    }
    // Appends the text after the last placeholder, or the whole pattern when it has none.
    return out + pattern.mid(last);
}

// A parameter control of the command line, read by the query execution as the window's.
class CommandControl : public ParameterControl {
public:
    // fillParameters sets these fields. m_name is the parameter's NOME, or "lbl" followed by NOME
    // for a caption-only row.
    QString m_name;
    ParameterControlKind m_kind = ParameterControlKind::Other;
    QString m_text;
    QDate m_date;
    QStringList m_lines;
    int m_ordem = 0;

    QString name() const override { return m_name; }
    ParameterControlKind kind() const override { return m_kind; }
    // Returns the text a window control would show. A date uses the default locale's short form
    // and is empty when invalid; a value list puts one item per line.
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
    // date() and lines() answer only for their own kind, so asking the wrong kind gives an empty
    // value.
    QDate date() const override { return m_kind == ParameterControlKind::Date ? m_date : QDate(); }
    QStringList lines() const override { return m_kind == ParameterControlKind::ValueList ? m_lines : QStringList(); }
    int ordem() const override { return m_ordem; }
    bool numeric() const override { return m_numeric; }
    // Set for Edit parameters whose type ParameterIsNumeric accepts.
    bool m_numeric = false;
};

// Owns the controls. controls() hands out raw pointers that stay valid only while this object
// lives, and produce keeps it alive until the documents are made.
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
    // Builds one control per parameter row of the model. Each given pair moves to the parameter of
    // that name, ignoring case, and any pair left over names a parameter the model lacks. Example:
    // given UF=SP, uf=RJ and X=1 for a value-list parameter UF, UF gets SP and RJ, and X is
    // refused.
    data::DataSet rows;
    rows.setConnection(&DBXConnection());
    rows.setCommandText(U_ImprimeDocumento_sql::qryParametros.render(DBXConnection().dialect()));
    // The id is bound as a float because model ids are kept as doubles here.
    rows.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setDataType(data::FieldType::Float);
    rows.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(modelId);
    rows.open();

    QStringList accepted;
    QList<QPair<QString, QString>> rest = given;
    std::optional<QString> problem; // the first one; a name the model lacks is said before it
    // Only the first problem is kept, so the user sees one message. Checking goes on so that the
    // list of accepted names is complete.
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
        // takeAt removes the match, so i moves on only when nothing was taken.
        for (qsizetype i = 0; i < rest.size();) {
            if (rest[i].first.compare(nome, Qt::CaseInsensitive) == 0)
                values << rest.takeAt(i).second;
            else
                ++i;
        }
        auto control = std::make_unique<CommandControl>();
        // The order is copied from the row for every control, caption rows included.
        control->m_ordem = rows.value(QStringLiteral("ORDEM")).toInt();
        if (kind == ParameterControlKind::Other) {
            // Only the caption, as in the window: nothing reaches the SQL.
            if (!values.isEmpty())
                refuse(QStringLiteral("O parâmetro %1 não recebe valor: o tipo dele não é um dos quatro tipos de "
                                      "parâmetro.")
                           .arg(shown));
            // A caption row carries only its caption. The "lbl" prefix keeps its name apart from a
            // parameter with the same NOME.
            control->m_name = QStringLiteral("lbl") + nome;
            control->m_text = caption;
            controls.list.push_back(std::move(control));
            continue;
        }
        accepted << nome;
        control->m_name = nome;
        control->m_kind = kind;
        // A single-valued parameter given several values is refused. The code below still
        // completes the control with the first value.
        if (kind != ParameterControlKind::ValueList && values.size() > 1)
            refuse(QStringLiteral("O parâmetro %1 recebe um só valor; só uma lista de valores repete --param.")
                       .arg(shown));
        // An Edit parameter falls back to VALOR_DEFAULT and is required only when that default is
        // also empty.
        if (kind == ParameterControlKind::Edit) {
            if (values.isEmpty() && defaultValue.toString().isEmpty())
                refuse(QStringLiteral("Falta o parâmetro %1: informe --param %2=VALOR.").arg(shown, nome));
            control->m_text = values.isEmpty() ? defaultValue.toString() : values.first();
            control->m_numeric = ParameterIsNumeric(rows.value(QStringLiteral("TIPO")).toString());
            double number = 0;
            // A numeric Edit parameter must read as a number, for example "1.234,56". The message
            // uses the caption when there is one.
            if (control->m_numeric && !ParameterNumber(control->m_text, &number))
                refuse(InvalidNumberMessage(caption.isEmpty() ? nome : caption, control->m_text));
        } else if (kind == ParameterControlKind::Date) {
            // The date is today's unless a given value parses. A failed parse is recorded as the
            // problem.
            control->m_date = QDate::currentDate();
            if (!values.isEmpty() && !ParameterDate(values.first(), &control->m_date))
                refuse(InvalidDateMessage(caption.isEmpty() ? nome : caption, values.first()));
        } else {
            // A value list has no default, so at least one --param item is required.
            if (values.isEmpty())
                refuse(QStringLiteral("Falta o parâmetro %1: informe cada item com --param %2=ITEM.").arg(shown, nome));
            control->m_lines = values;
        }
        controls.list.push_back(std::move(control));
    }
    // The message lists every accepted name, since the loop has seen all parameter rows.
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

// A model as psqDocumento lists it. id is read as a double and compared as a whole number;
// description is used in names and messages.
struct Model {
    double id = 0;
    QString description;
};

// The model by code or description among those the user's groups see.
Model findModel(const QString& wanted, const QString& user)
{
    // A whole-number wanted is first tried as an id, and an id match wins over any description.
    // Otherwise the trimmed description must match, ignoring case, in exactly one model. Example:
    // for "--model 3", id 3 is chosen even if another model is described "3"; with no id 3, the
    // model described "3" is chosen.
    sql::Query q(DBXConnection(), U_ImprimeDocumento_sql::psqDocumento);
    q.exec();
    bool isCode = false;
    const qlonglong code = wanted.toLongLong(&isCode);
    QList<Model> byCode, byDescription;
    while (q.next()) {
        const Model m{q.value(0).toDouble(), q.value(1).toString()};
        // A row whose id matches is not also counted as a description match.
        if (isCode && qlonglong(m.id) == code)
            byCode << m;
        else if (m.description.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            byDescription << m;
    }
    if (!byCode.isEmpty())
        return byCode.first();
    if (byDescription.size() == 1)
        return byDescription.first();
    // When several models share the description, all their codes are listed so the user can give
    // one.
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
    // Draws only when stderr is a terminal, so logs and pipes get no carriage-return lines. The
    // rate is measured from when the bar is made.
    ProgressBar() : m_tty(::isatty(STDERR_FILENO) == 1) { m_clock.start(); }
    // The destructor ends the line even when an exception leaves the run, so the next message
    // starts on a fresh line.
    ~ProgressBar() { finish(); }

    void show(int done, int total)
    {
        if (!m_tty || total <= 0)
            return;
        // At least one millisecond, so the first call cannot divide by zero.
        const double seconds = std::max(0.001, m_clock.elapsed() / 1000.0);
        const double rate = done / seconds;
        constexpr int width = 30;
        // Computed in 64 bits. With 5 of 20 done, 30 * 5 / 20 fills 7 cells.
        const int filled = int(qint64(width) * done / total);
        QString left = QStringLiteral("--:--");
        if (done > 0) {
            // Time left is the remaining count over the rate: 5 done in 10 s is 0.5 doc/s, so 15
            // more take 30 s, shown as "00:30". Minutes may exceed two digits.
            const int s = int((total - done) / rate);
            left = QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
        }
        // "\r" returns to the start of the line, so each call redraws the same line.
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

    // Moves off the bar's line once; later calls do nothing until the bar is drawn again.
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

// Set by the signal handler and read by TemplateBatch::run and by the checks in produce and
// produceReport. A signal therefore ends the run through the normal reporting path instead of
// killing the process.
std::atomic_bool stopRequested{false};

// Stores the flag and does nothing else inside the handler.
extern "C" void onStopSignal(int)
{
    stopRequested = true;
}

void installStopHandler()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR, so reads and
    // waits go on until the run sees the flag.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or SSH session stops the run as Ctrl+C does.
    sigaction(SIGHUP, &action, nullptr);
}

// A count of 1 takes the singular; every other count, 0 included, takes the plural: "0
// documentos", "1 documento".
QString counted(int n, const QString& one, const QString& many)
{
    return n == 1 ? QStringLiteral("1 ") + one : QString::number(n) + u' ' + many;
}

// What a piece of a plan produces: the piece, the plan, and what the run carries of it.
struct PieceRun {
    // Points into produce's optional plan, which outlives produceTemplates.
    const production::Plan* plan = nullptr;
    int skipped = 0; // copies already there (--resume)
};

// The hidden partial files of names in dir, left by a killed earlier run of this piece: only the
// piece writes those names, so they are its own whichever machine wrote them.
void removeOwnPartials(const QString& dir, const QSet<QString>& names)
{
    // The capture is everything between the leading dot and ".NUMBER-SUFFIX.part".
    // ".carta-Ana.pdf.123-ab12.part" gives "carta-Ana.pdf", which is then matched against the
    // piece's names.
    static const QRegularExpression partial(QStringLiteral("^\\.(.+)\\.[0-9]+-[0-9a-z]+\\.part$"));
    const QDir folder(dir);
    // Hidden is needed to list names that start with a dot; only file entries are examined.
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = partial.match(entry);
        if (m.hasMatch() && names.contains(m.captured(1)))
            QFile::remove(folder.filePath(entry));
    }
}

// The parameters as the run resolved them (a date left out is today's): a plan's pieces run
// with these, whenever they start.
QList<QPair<QString, QString>> resolvedParameters(const CommandControls& controls)
{
    // Edit gives its text, Date gives day/month/year in the form the help lists for dates, and
    // ValueList gives one pair per item. Caption-only controls give nothing. fillParameters reads
    // these pairs when a piece starts.
    QList<QPair<QString, QString>> out;
    for (const auto& c : controls.list) {
        switch (c->m_kind) {
        case ParameterControlKind::Edit:
            out.append({c->m_name, c->m_text});
            break;
        case ParameterControlKind::Date:
            out.append({c->m_name, c->m_date.toString(QStringLiteral("dd/MM/yyyy"))});
            break;
        case ParameterControlKind::ValueList:
            for (const QString& line : c->m_lines)
                out.append({c->m_name, line});
            break;
        default:
            break;
        }
    }
    return out;
}

// The options of a run's offices, from the settings.
TemplateBatchOptions officeOptions()
{
    // The settings are in seconds and the options in milliseconds.
    TemplateBatchOptions options;
    options.office.callTimeoutMs = officeTimeoutSetting() * 1000;
    options.office.startTimeoutMs = officeStartTimeoutSetting() * 1000;
    // The per-document limit follows the call limit only when one is set. With 0, the
    // TemplateBatchOptions default stays.
    if (options.office.callTimeoutMs > 0)
        options.documentTimeoutMs = options.office.callTimeoutMs;
    return options;
}

// Produces a template's copies or, in plan mode, only records them. It reads the master rows (from
// the queries, or for a piece from the plan), names every copy and refuses existing files before
// any office work. It then writes the template to a private file and runs one TemplateBatch per
// master query. Returns 0 when all copies were made or none were due, otherwise 1.
int produceTemplates(const Options& o, const Model& model, data::DataSet& modelRow, CommandControls& controls,
                     const QString& dir, PieceRun* piece, const std::shared_ptr<OfficeAhead>& ahead)
{
    QObject owner;
    // queries builds the model's data sets that findDataSet returns below. It reads parameter
    // values through controls, which must live as long as queries does.
    TQueryExecution queries(&owner, &controls);
    queries.DestroyReportDataSource(model.id);
    queries.CreateReportDataSource(QStringLiteral("D"), model.id);
    queries.AssignParameterValues(QStringLiteral("D"), model.id);
    // A plan keeps the raw master values and skips the detail queries, which each piece runs for
    // itself.
    const bool planning = o.mode == Mode::Plan;

    // One batch per master query: its columns are the tags of its copies.
    struct Batch {
        // The master query's name: the key findDataSet uses and the name a plan records.
        QString query;
        QList<data::Field> fields;
        QStringList tags;
        // One TemplateCopy per master row, in row order. totals holds the same rows at the same
        // index.
        std::vector<TemplateCopy> copies;
        std::shared_ptr<MergeDetails> details; // the master's detail queries, when it has any
        std::vector<std::map<QString, QString>> totals; // each copy's totals, by tag
    };
    std::vector<Batch> batches;
    // One master row. All rows of the first batch come first, then those of the next, and copies
    // are numbered in that order.
    struct Row {
        QStringList columns, values;
        MergeDetails::Current details = {};
        QVector<QVariant> raw = {};    // the master row as read (a plan keeps it)
        int number = 0;                // a piece's: the plan's copy number and path
        QString path = {};
    };
    // Pairs each row with its batch index, in production order. In a run, a row's position plus 1
    // becomes its copy number.
    std::vector<std::pair<size_t, Row>> rows; // batch, row
    // The rows of one master data set, from its current position on.
    auto readRows = [&](data::DataSet* ds, Batch& batch, size_t b, const std::vector<const production::PlanRow*>& planned) {
        // Appends one Row for each remaining row of ds. When planned is given, it holds the plan
        // rows loaded into ds in the same order, so a row's position picks its plan number and
        // file.
        QStringList columns;
        for (const data::Field& f : ds->fields()) {
            // Tags and columns come from the same fields in the same order, so each copy's values
            // line up with its batch's tags.
            batch.tags << MergeTag(f.name);
            columns << f.name;
        }
        batch.fields = ds->fields();
        if (!planning) {
            batch.details = std::make_shared<MergeDetails>(queries, model.id, batch.query);
            if (!batch.details->hasDetailQueries())
                batch.details.reset();
        }
        // Each row's details are read below: the window's refresh of them on every scroll would
        // run them twice (and ask the catalogue which they are, row by row).
        const auto afterScroll = std::exchange(ds->afterScroll, nullptr);
        size_t at = 0;
        for (ds->first(); !ds->eof(); ds->next(), ++at) {
            // Each Row carries the column names that expandPattern needs.
            Row row{columns, {}};
            for (int f = 0; f < ds->fields().size(); ++f) {
                row.values << TDocumentMerge::TagValue(ds->fields()[f], ds->value(f));
                // Raw values are kept only for a plan, whose pieces reload them into the data set.
                if (planning)
                    row.raw << ds->value(f);
            }
            if (batch.details)
                row.details = batch.details->read();
            if (at < planned.size()) {
                row.number = planned[at]->number;
                // A combined plan stores no file name per row, so those rows get no path.
                row.path = planned[at]->file.isEmpty() ? QString() : piece->plan->pathOf(*planned[at]);
            }
            rows.emplace_back(b, row);
        }
        // Restored so the data set behaves as before once its rows are read.
        ds->afterScroll = afterScroll;
    };

    QString combinedPath;
    int planTotal = 0; // a piece's: the plan's copies in its slice
    // For a piece, the rows are the plan's slice. An existing file is skipped with --resume and
    // refused without --overwrite, and the remaining rows are loaded into the master data sets in
    // place of their queries.
    if (piece) {
        const production::Plan& plan = *piece->plan;
        // first and last are plan row indexes, with last excluded.
        const auto [first, last] = plan.slice(o.piece, o.ofPieces);
        planTotal = last - first;
        // own lists the file names this piece writes, so removeOwnPartials deletes only partial
        // files of those names.
        QSet<QString> own;
        if (plan.combine) {
            combinedPath = plan.piecePath(o.piece, o.ofPieces);
            own << QFileInfo(combinedPath).fileName();
        }
        std::vector<std::vector<const production::PlanRow*>> planned(plan.batches.size());
        for (int i = first; i < last; ++i) {
            const production::PlanRow& r = plan.rows[size_t(i)];
            // Per-copy files are checked only when not combined. A combined piece makes one PDF,
            // which is checked after the slice.
            if (!plan.combine) {
                own << r.file;
                if (present(plan.pathOf(r))) {
                    if (o.resume) {
                        // A skipped row stays in own but is left out of planned, so its copy is
                        // not made again.
                        ++piece->skipped;
                        continue;
                    }
                    if (!o.overwrite)
                        throw RunError(QStringLiteral("%1 já existe: nada foi produzido. Use --resume para produzir só "
                                                      "o que falta, ou --overwrite para substituir.")
                                           .arg(plan.pathOf(r)));
                }
            }
            planned[size_t(r.batch)].push_back(&r);
        }
        // This runs before any early return, so a rerun clears its partial files even when nothing
        // is left to do.
        removeOwnPartials(dir, own);
        // A slice can be empty when the plan has fewer rows than pieces.
        if (planTotal == 0) {
            say(QStringLiteral("A parte %1/%2 não tem linhas: o plano tem %3 documentos.")
                    .arg(o.piece)
                    .arg(o.ofPieces)
                    .arg(plan.rows.size()));
            return 0;
        }
        // With --resume, an existing combined PDF for the piece means the piece is done. Without
        // it, only --overwrite lets the PDF be made again.
        if (plan.combine && present(combinedPath)) {
            if (o.resume) {
                say(QStringLiteral("A parte %1/%2 já está pronta em %3.").arg(o.piece).arg(o.ofPieces).arg(combinedPath));
                return 0;
            }
            if (!o.overwrite)
                throw RunError(QStringLiteral("%1 já existe: nada foi produzido. Use --resume para produzir só o que "
                                              "falta, ou --overwrite para substituir.")
                                   .arg(combinedPath));
        }
        // Every copy in the slice exists, so no office is started.
        if (piece->skipped == planTotal) {
            say(QStringLiteral("A parte %1/%2 já está pronta: os %3 documentos dela existem em %4.")
                    .arg(o.piece)
                    .arg(o.ofPieces)
                    .arg(planTotal)
                    .arg(dir));
            return 0;
        }
        // The planned master rows stand in for the master queries' own.
        for (size_t b = 0; b < plan.batches.size(); ++b) {
            Batch batch;
            batch.query = plan.batches[b].query;
            // The query is looked up by the name the plan recorded. If the model no longer has it,
            // the plan is refused.
            data::DataSet* ds = queries.findDataSet(batch.query);
            if (!ds)
                throw RunError(QStringLiteral("O modelo não tem mais a consulta %1 do plano: faça um novo plano com "
                                              "--plan.")
                                   .arg(batch.query));
            std::vector<QVector<QVariant>> values;
            for (const production::PlanRow* r : planned[b])
                values.push_back(r->values);
            // The plan's fields and values replace the query's own rows, so the copies follow the
            // plan even if the table changed since.
            ds->load(plan.batches[b].fields, values);
            readRows(ds, batch, b, planned[b]);
            batches.push_back(std::move(batch));
        }
    } else {
        // For a run, MergeTemplate lists the model's master queries. Each one found among the data
        // sets is opened if needed and read into a batch.
        sql::Query masters(DBXConnection(), U_ImprimeDocumento_Merge_sql::MergeTemplate);
        masters.bind(QStringLiteral("1"), model.id);
        masters.exec();
        QStringList masterNames;
        while (masters.next())
            masterNames << masters.value(QStringLiteral("NOME")).toString();
        for (const QString& name : masterNames) {
            data::DataSet* ds = queries.findDataSet(name);
            // A listed name with no data set adds no batch.
            if (!ds)
                continue;
            if (!ds->active())
                ds->open();
            Batch batch;
            batch.query = name;
            readRows(ds, batch, batches.size(), {});
            batches.push_back(std::move(batch));
        }
        // The batch has no tags and the row no values, so the single copy is the template as
        // stored.
        if (masterNames.isEmpty()) {
            // No master query: one copy of the template as it is, as the window opens it.
            batches.push_back({});
            rows.emplace_back(0, Row{});
        }
    }
    // Counted after all batches. 0 means the master queries returned no rows for these parameters.
    const int total = int(rows.size());
    if (total == 0) {
        say(QStringLiteral("A consulta mestre não trouxe nenhuma linha com esses parâmetros: nenhum documento a "
                           "produzir."));
        return 0;
    }

    // Names first: an existing file stops the run before anything is produced.
    const QString suffix = o.format;
    Names names(dir, suffix);
    // Copy numbers are zero-padded to the digit count of the total: with 120 copies, copy 7 is
    // "007".
    const int width = int(QString::number(total).size());
    // A combined run takes one name for its single PDF, which is why placeholders are refused.
    if (o.combine && !piece) {
        if (o.name.contains(u'{'))
            throw UsageError(QStringLiteral("Com --combine há um só arquivo: --name não usa {COLUNA} nem {n}."),
                             false);
        // Falls back to the model's description when --name is not given.
        combinedPath = names.take(o.nameSet ? o.name : model.description);
    }
    int number = 0;
    for (auto& [batch, row] : rows) {
        // Numbering runs on across batches, in row order.
        ++number;
        const QString n = QStringLiteral("%1").arg(number, width, 10, QChar(u'0'));
        QString path = row.path;
        // Separate files of a run are named here. A piece keeps the plan's paths, and a combined
        // run leaves each copy's path empty.
        if (!o.combine && !piece) {
            path = names.take(o.nameSet ? expandPattern(o.name, row.columns, row.values, n)
                                        : model.description + u' ' + n);
        }
        // A piece keeps the plan's numbers and paths. A run's numbers and paths are what a plan
        // records.
        if (!piece) {
            row.number = number;
            row.path = path;
        }
        // The detail rows are moved into the copy. totals grows alongside copies and keeps the
        // same index.
        batches[batch].copies.push_back({row.values, path, std::move(row.details.rows)});
        batches[batch].totals.push_back(std::move(row.details.totals));
    }
    // A run checks every final name before anything is made. A piece already checked each row
    // above, with --resume in mind.
    if (!o.overwrite && !piece) {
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

    if (planning) {
        production::Plan plan;
        // The plan records the connection's resolved DATABASE rather than the text given, so
        // pieces open the same database.
        plan.database = DBXConnection().param(QStringLiteral("DATABASE"));
        plan.company = o.company;
        plan.user = o.user;
        plan.modelId = model.id;
        plan.modelDescription = model.description;
        // modelChecksum covers the model's file, its name, its type and what it reads from the
        // database. Each piece computes it again and refuses a changed model.
        plan.checksum = production::modelChecksum(DBXConnection(), model.id,
                                                  modelRow.value(QStringLiteral("MODELO")).toByteArray(),
                                                  modelRow.value(QStringLiteral("NOME_ARQUIVO")).toString(),
                                                  modelRow.value(QStringLiteral("TIPO")).toString());
        plan.format = o.format;
        plan.output = dir;
        plan.combine = o.combine;
        // Only the base name is kept; piecePath builds each piece's PDF name from it.
        plan.combinedName = o.combine ? QFileInfo(combinedPath).completeBaseName() : QString();
        plan.pieces = o.pieces;
        // The resolved parameters are stored, so a date left out means the plan's day for every
        // piece, not the day a piece runs.
        plan.params = resolvedParameters(controls);
        plan.created = QDateTime::currentDateTime().toString(Qt::ISODate);
        for (const Batch& b : batches)
            plan.batches.push_back({b.query, b.fields});
        for (const auto& [batch, row] : rows)
            plan.rows.push_back({int(batch), row.number, QFileInfo(row.path).fileName(), row.raw});
        try {
            // A write failure becomes a RunError carrying the plan's own message.
            plan.write(o.plan);
        } catch (const std::runtime_error& e) {
            throw RunError(QString::fromUtf8(e.what()));
        }
        say(QStringLiteral("Plano gravado em %1: %2 em %3. Nada foi produzido ainda: produza as partes com "
                           "--plan %1 --piece K/N.")
                .arg(o.plan, counted(total, QStringLiteral("documento"), QStringLiteral("documentos")), dir));
        return 0;
    }

    // The template goes to the user's private folder under a name of this run.
    const QByteArray bytes = modelRow.value(QStringLiteral("MODELO")).toByteArray();
    // A model with no stored file is refused before anything is written.
    if (bytes.isEmpty())
        throw RunError(QStringLiteral("O modelo não tem layout: anexe o arquivo do modelo na janela de modelos."));
    // A damaged package is detected from the bytes alone, before an office opens it and before any
    // copy is made.
    const QString packageProblem = office::templatePackageProblem(bytes);
    if (!packageProblem.isEmpty())
        throw RunError(QStringLiteral("O modelo \"%1\" não pode ser aberto: %2. Nenhuma cópia foi produzida: "
                                      "anexe de novo o arquivo do modelo na janela de modelos.")
                           .arg(model.description, packageProblem));
    QString templatePath;
    try {
        // The "produce-PID-" prefix lets removeStaleRunFiles delete this copy after a killed run,
        // once the process is gone.
        templatePath = files::privateTempFolder()
            + QStringLiteral("produce-%1-").arg(QCoreApplication::applicationPid())
            + files::templateFileName(modelRow.value(QStringLiteral("NOME_ARQUIVO")).toString());
        files::writePrivateFile(templatePath, bytes);
    } catch (const std::runtime_error& e) {
        throw RunError(QString::fromUtf8(e.what()));
    }
    // Deletes the private copy on every way out, exceptions included.
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeTemplate{templatePath};

    // Detail rows and totals: what the template uses of them, read from it as OpenDocument text.
    for (Batch& b : batches) {
        // Detail tags are read from the template only for batches whose detail queries the
        // template may name. A template that is not OpenDocument text is converted through an
        // office first.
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
        // The total tags are added after the master columns, and each copy's total values in the
        // same order, so tags and values stay paired.
        b.tags << b.details->totalTags();
        const auto repeating = b.details->repeatingTemplate();
        for (size_t c = 0; c < b.copies.size(); ++c) {
            b.copies[c].values << b.details->totalValues(b.totals[c]);
            // Without a repeating part in the template, the detail rows are dropped, and only the
            // totals, already in the values, reach the copy.
            if (!repeating)
                b.copies[c].details.clear();
        }
    }

    // Several master queries joined into one PDF: each batch makes its part, joined at the end.
    std::unique_ptr<QTemporaryDir> parts;
    // With several master queries and one PDF, each batch writes its own part, and the parts are
    // joined after the loop. The folder's "produce-PID-" name is one removeStaleRunFiles
    // recognises.
    if (!combinedPath.isEmpty() && batches.size() > 1) {
        parts = std::make_unique<QTemporaryDir>(files::privateTempFolder()
                                                + QStringLiteral("produce-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        if (!parts->isValid())
            throw RunError(QStringLiteral("Não foi possível criar uma pasta temporária: %1.").arg(parts->errorString()));
    }

    // The offices write each file in a hidden folder of the output folder, from which it is moved to
    // its name: what an office killed while writing leaves (its lock and temporary files) stays
    // in there. A piece's folder is named after the piece, so that its run again clears it; a
    // run's, after its process, so that the next run clears it once the process is gone.
    std::unique_ptr<QTemporaryDir> runWork;
    QString workFolder;
    if (piece) {
        // The first ten hex digits of the SHA-1 of the plan's absolute path tie the folder name to
        // this plan. Two plans writing to one output folder therefore never share a piece's work
        // folder.
        const QByteArray planId = QCryptographicHash::hash(QFileInfo(o.plan).absoluteFilePath().toUtf8(),
                                                           QCryptographicHash::Sha1)
                                      .toHex()
                                      .left(10);
        workFolder = QDir(dir).filePath(QStringLiteral(".zekta-parte-%1-de-%2-%3")
                                            .arg(o.piece)
                                            .arg(o.ofPieces)
                                            .arg(QString::fromLatin1(planId)));
        // Cleared first, in case an earlier run of this piece was killed and left files in it.
        QDir(workFolder).removeRecursively();
        if (!QDir().mkpath(workFolder))
            throw RunError(QStringLiteral("Não é possível gravar na pasta \"%1\": a pasta de trabalho da parte não pôde "
                                          "ser criada.")
                               .arg(dir));
    } else {
        // The process id in the name is what removeStaleRunFiles' work pattern reads once this
        // process is gone.
        runWork = std::make_unique<QTemporaryDir>(
            QDir(dir).filePath(QStringLiteral(".zekta-produce-%1-XXXXXX").arg(QCoreApplication::applicationPid())));
        if (!runWork->isValid())
            throw RunError(QStringLiteral("Não é possível gravar na pasta \"%1\": %2.").arg(dir, runWork->errorString()));
        workFolder = runWork->path();
    }
    // Removes the work folder on every exit, including a piece's folder, which no QTemporaryDir
    // owns.
    struct RemoveFolder {
        QString path;
        ~RemoveFolder() { QDir(path).removeRecursively(); }
    } removeWork{workFolder};

    ProgressBar bar;
    // offset counts the copies of earlier batches, so the bar shows the whole run: after a batch
    // of 40, 5 done in the next batch shows 45.
    int produced = 0, offset = 0;
    bool stopped = false;
    QString fault;
    QStringList failures, partFiles;
    // Leftovers are summed per key over all batches and reported once.
    std::map<std::pair<QString, QString>, int> leftovers;
    // A stop ends the loop after the batch that saw it; a fault breaks out at once.
    for (size_t b = 0; b < batches.size() && !stopped; ++b) {
        TemplateBatchOptions options = officeOptions();
        options.ahead = ahead;
        options.templatePath = templatePath;
        options.modelName = model.description;
        // A piece's names are the plan's: another copy of the same piece (a requeued task whose
        // first run lives on) writes the same document, so the name is taken over, never doubled.
        options.overwrite = o.overwrite || piece != nullptr;
        options.workFolder = workFolder;
        options.tags = batches[b].tags;
        if (batches[b].details)
            options.detailTemplate = batches[b].details->repeatingTemplate();
        options.format = o.format;
        if (parts) {
            // Each batch's part goes to the parts folder, named by its index, and the parts are
            // joined in that order.
            partFiles << parts->filePath(QStringLiteral("%1.pdf").arg(b));
            options.combinedPath = partFiles.last();
        } else {
            options.combinedPath = combinedPath;
        }
        options.jobs = o.jobs;
        TemplateBatch engine(options);
        // Each batch gets fresh options and its own TemplateBatch, and every batch receives the
        // office started ahead.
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
    // The parts are joined only when every batch finished cleanly. If the join fails, no combined
    // file exists, so produced is reported as 0.
    if (parts && !stopped && failures.isEmpty() && fault.isEmpty()) {
        try {
            files::joinPdfFiles(partFiles, combinedPath);
        } catch (const std::runtime_error& e) {
            fault = QString::fromUtf8(e.what());
            produced = 0;
        }
    }

    // A combined run reports its single PDF; otherwise the folder is reported.
    const QString where = o.combine ? combinedPath : dir;
    // "N documentos de M produzidos em WHERE"
    const QString made = QStringLiteral("%1 de %2 produzidos em %3")
                             .arg(counted(produced, QStringLiteral("documento"), QStringLiteral("documentos")))
                             .arg(total)
                             .arg(where);
    // Outcomes are checked in this order: fault, stop, failed copies, leftovers. Each returns 1,
    // and only a clean run reaches the success messages.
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
    // Copies were made, but LeftoverText reports what was left over, and the run still counts as
    // failed.
    if (!leftovers.empty()) {
        say(TDocumentMerge::LeftoverText(leftovers));
        return 1;
    }
    // A piece's summary adds how many copies --resume found already present.
    if (piece) {
        say(QStringLiteral("Parte %1/%2: %3 em %4%5.")
                .arg(o.piece)
                .arg(o.ofPieces)
                .arg(counted(produced, QStringLiteral("documento produzido"), QStringLiteral("documentos produzidos")),
                     where,
                     piece->skipped > 0 ? QStringLiteral(" (%1 já estavam prontos)").arg(piece->skipped) : QString()));
        return 0;
    }
    say(QStringLiteral("%1 em %2.").arg(counted(produced, QStringLiteral("documento produzido"),
                                              QStringLiteral("documentos produzidos")),
                                        where));
    return 0;
}

// Exports a report model to one file, or to one PNG per page, named by --name or by the
// description. The export goes into a work folder inside the output folder. Existing names are
// refused before and after the export, then each file is moved into place. Returns 0, or 1 after a
// stop.
int produceReport(const Options& o, const Model& model, data::DataSet& modelRow, CommandControls& controls,
                  const QString& dir)
{
    if (o.nameSet && o.name.contains(u'{'))
        throw UsageError(QStringLiteral("Um relatório é um só arquivo: --name não usa {COLUNA} nem {n}."), false);
    // This base name is shared by every file the export makes.
    const QString base = safeFileName(o.nameSet ? o.name : model.description);
    const QString suffix = o.format;
    // A PNG of several pages is name_1.png, name_2.png...
    auto taken = [&](const QString& file) {
        if (present(QDir(dir).filePath(file)))
            return true;
        if (suffix != u"png")
            return false;
        // For PNG the plain name is not enough: any file matching base_*.png in the folder counts
        // as taken.
        return !QDir(dir).entryList({base + QStringLiteral("_*.png")}, QDir::Files).isEmpty();
    };
    const QString file = base + u'.' + suffix;
    // Checked before the export, so a clash costs no work.
    if (!o.overwrite && taken(file))
        throw RunError(QStringLiteral("%1 já existe: nada foi produzido. Use --overwrite para substituir, ou "
                                      "escolha outra pasta ou outro --name.")
                           .arg(QDir(dir).filePath(file)));

    // Written in a folder of the run beside the final name, then moved into place whole.
    QTemporaryDir work(QDir(dir).filePath(QStringLiteral(".zekta-produce-%1-XXXXXX").arg(QCoreApplication::applicationPid())));
    // The process id in the folder's name lets removeStaleRunFiles clear it after a killed run.
    // QTemporaryDir removes it on every return.
    if (!work.isValid())
        throw RunError(QStringLiteral("Não é possível gravar na pasta \"%1\": %2.").arg(dir, work.errorString()));
    QWidget owner; // never shown: holds the run-time objects
    TQueryExecution queries(&owner, &controls);
    TReportOutput reports(&owner, queries, &modelRow);
    // Any exception from the export becomes one RunError, ending with status 1.
    try {
        reports.ExportReport(model.id, work.filePath(file), suffix);
    } catch (const std::exception& e) {
        throw RunError(QStringLiteral("O relatório não foi gerado: %1").arg(QString::fromUtf8(e.what())));
    }
    // A stop during the export leaves nothing placed, and the work folder is removed with it.
    if (stopRequested) {
        say(QStringLiteral("Interrompido: nenhum documento produzido."));
        return 1;
    }
    // These are the files the export actually made, sorted by name, so PNG pages are placed in
    // order.
    const QStringList made = QDir(work.path()).entryList(QDir::Files, QDir::Name);
    // Checked again against the real names, so no file is moved while another would clash.
    for (const QString& f : made) {
        if (!o.overwrite && present(QDir(dir).filePath(f)))
            throw RunError(QStringLiteral("%1 já existe: nada foi produzido. Use --overwrite para substituir.")
                               .arg(QDir(dir).filePath(f)));
    }
    // A name another run took meanwhile is not replaced: the file takes the next free one.
    QStringList placed;
    for (const QString& f : made) {
        try {
            // moveIntoPlace returns where the file went, which may differ from the wanted path
            // when the name was taken meanwhile.
            placed << files::moveIntoPlace(work.filePath(f), QDir(dir).filePath(f), o.overwrite);
        } catch (const files::WriteError& e) {
            throw RunError(QString::fromUtf8(e.what()));
        }
    }
    // A single file is named; several files are counted as pages in the folder.
    say(QStringLiteral("Relatório gravado em %1.")
            .arg(placed.size() == 1 ? placed.first() : QStringLiteral("%1 (%2 páginas)").arg(dir).arg(placed.size())));
    return 0;
}

// Any PlanError is reported as a run failure, ending with status 1.
production::Plan readPlan(const QString& path)
{
    try {
        return production::Plan::read(path);
    } catch (const production::PlanError& e) {
        throw RunError(QString::fromUtf8(e.what()));
    }
}

// "cópias 3 a 7" / "cópia 3"
QString copiesText(int first, int last)
{
    // For example, (3, 7) gives "cópias 3 a 7" and (3, 3) gives "cópia 3".
    return first == last ? QStringLiteral("cópia %1").arg(first) : QStringLiteral("cópias %1 a %2").arg(first).arg(last);
}

// Reports, without logging in, how many of a plan's documents exist. A combined plan is checked by
// its pieces' PDFs, any other plan file by file, and the incomplete pieces and missing copies are
// listed. Returns 0 only when every document is present.
int planStatus(const Options& o)
{
    const production::Plan plan = readPlan(o.plan);
    const int total = int(plan.rows.size());
    say(QStringLiteral("Plano %1: \"%2\", %3 em %4.")
            .arg(o.plan, plan.modelDescription, counted(total, QStringLiteral("documento"), QStringLiteral("documentos")),
                 plan.output));
    if (plan.combine) {
        // Inside this branch, present is the vector of piece flags and hides the present()
        // function. cut is the piece count found in the files, 0 when there are none.
        auto [cut, present] = plan.piecesPresent();
        // A --pieces value that contradicts the files found is refused rather than producing a
        // wrong count.
        if (o.pieces > 0 && cut > 0 && o.pieces != cut)
            throw RunError(QStringLiteral("As partes em %1 são de um corte em %2, não em %3.").arg(plan.output).arg(cut).arg(o.pieces));
        // With no piece file yet, the count comes from --pieces or the plan. If neither gives one,
        // the only thing to report is that none is ready.
        if (cut == 0)
            cut = o.pieces > 0 ? o.pieces : plan.pieces;
        if (cut == 0) {
            say(QStringLiteral("Nenhuma parte pronta ainda: 0 de %1 documentos.").arg(total));
            return 1;
        }
        // Sized to cut so every index below is valid; any added entries are false.
        present.resize(size_t(cut));
        int ready = 0;
        QStringList missing;
        for (int k = 0; k < cut; ++k) {
            // slice positions are 0-based and copiesText gets them 1-based, so a slice 0..3 is
            // shown as "cópias 1 a 3".
            const auto [first, last] = plan.slice(k, cut);
            if (present[size_t(k)])
                ready += last - first;
            else if (last > first)
                missing << QStringLiteral("%1 (%2)").arg(k).arg(copiesText(first + 1, last));
        }
        say(QStringLiteral("Prontos: %1 de %2 documentos, em %3 partes.").arg(ready).arg(total).arg(cut));
        if (missing.isEmpty()) {
            say(QStringLiteral("Completo: junte as partes com --plan %1 --join SAÍDA.pdf.").arg(o.plan));
            return 0;
        }
        say(QStringLiteral("Partes incompletas: %1.").arg(missing.join(QStringLiteral(", "))));
        return 1;
    }
    // One flag per plan row, tested once and reused for the piece counts and the list below.
    std::vector<bool> there(static_cast<size_t>(total));
    int ready = 0;
    for (int i = 0; i < total; ++i) {
        there[size_t(i)] = present(plan.pathOf(plan.rows[size_t(i)]));
        ready += there[size_t(i)] ? 1 : 0;
    }
    say(QStringLiteral("Prontos: %1 de %2 documentos.").arg(ready).arg(total));
    if (ready == total) {
        say(QStringLiteral("Completo."));
        return 0;
    }
    // Piece counts are shown only when --pieces or the plan gives a cut.
    const int cut = o.pieces > 0 ? o.pieces : plan.pieces;
    if (cut > 0) {
        QStringList incomplete;
        for (int k = 0; k < cut; ++k) {
            const auto [first, last] = plan.slice(k, cut);
            int lacking = 0;
            for (int i = first; i < last; ++i)
                lacking += there[size_t(i)] ? 0 : 1;
            if (lacking > 0)
                incomplete << QStringLiteral("%1 (faltam %2 de %3)").arg(k).arg(lacking).arg(last - first);
        }
        say(QStringLiteral("Partes incompletas, de %1: %2.").arg(cut).arg(incomplete.join(QStringLiteral(", "))));
    }
    // The missing rows, runs of copies together.
    QStringList missing;
    int shown = 0;
    constexpr int MaxShown = 20;
    // Groups missing rows into runs of consecutive rows. With flags T, F, F, T, F for plan copies
    // 1 to 5, the list is "cópias 2 a 3" and "5 (file)". At most MaxShown runs are listed, and ",
    // ..." is added once that limit is reached.
    for (int i = 0; i < total && shown < MaxShown; ++i) {
        if (there[size_t(i)])
            continue;
        int j = i;
        while (j + 1 < total && !there[size_t(j + 1)])
            ++j;
        missing << (i == j ? QStringLiteral("%1 (%2)").arg(plan.rows[size_t(i)].number).arg(plan.rows[size_t(i)].file)
                           : copiesText(plan.rows[size_t(i)].number, plan.rows[size_t(j)].number));
        ++shown;
        // Jumps to the run's last row; the loop's ++i then moves past it.
        i = j;
    }
    say(QStringLiteral("Faltam: %1%2.")
            .arg(missing.join(QStringLiteral(", ")), shown == MaxShown ? QStringLiteral(", ...") : QString()));
    return 1;
}

// Joins a PDF plan's documents, in plan order, into the --join file: the pieces' PDFs for a
// combined plan, otherwise each copy. Any missing input stops it before anything is written.
int planJoin(const Options& o)
{
    const production::Plan plan = readPlan(o.plan);
    if (plan.format != u"pdf")
        throw RunError(QStringLiteral("--join junta PDFs, e o plano %1 é de arquivos %2.").arg(o.plan, plan.format));
    QStringList inputs;
    int missing = 0;
    QString firstMissing;
    if (plan.combine) {
        // Here too, present is the vector of piece flags.
        auto [cut, present] = plan.piecesPresent();
        if (cut == 0)
            cut = plan.pieces;
        if (cut == 0)
            throw RunError(QStringLiteral("Nenhuma parte do plano %1 está pronta em %2: produza as partes com --piece K/N.")
                               .arg(o.plan, plan.output));
        present.resize(size_t(cut));
        for (int k = 0; k < cut; ++k) {
            const auto [first, last] = plan.slice(k, cut);
            // An empty slice has no PDF, so it is neither joined nor counted as missing.
            if (last == first)
                continue;
            if (present[size_t(k)]) {
                inputs << plan.piecePath(k, cut);
            } else {
                // Only the first missing path is named; the count covers all of them.
                if (missing++ == 0)
                    firstMissing = plan.piecePath(k, cut);
            }
        }
    } else {
        for (const production::PlanRow& r : plan.rows) {
            const QString path = plan.pathOf(r);
            if (present(path)) {
                inputs << path;
            } else if (missing++ == 0) {
                firstMissing = path;
            }
        }
    }
    if (missing > 0)
        throw RunError(QStringLiteral("Ainda faltam %1 do plano (%2, entre outros): nada foi juntado. Veja o que falta "
                                      "com --plan %3 --status.")
                           .arg(counted(missing, plan.combine ? QStringLiteral("parte") : QStringLiteral("arquivo"),
                                        plan.combine ? QStringLiteral("partes") : QStringLiteral("arquivos")),
                                firstMissing, o.plan));
    if (inputs.isEmpty())
        throw RunError(QStringLiteral("O plano %1 não tem documentos: nada a juntar.").arg(o.plan));
    // Checked after the inputs, so a missing copy is reported before an existing output.
    if (!o.overwrite && present(o.join))
        throw RunError(QStringLiteral("%1 já existe: nada foi juntado. Use --overwrite para substituir.").arg(o.join));
    const QString output = QFileInfo(o.join).absoluteFilePath();
    // The work folder sits beside the output, in the same folder, and is removed with work on
    // return.
    QTemporaryDir work(QFileInfo(output).absolutePath()
                       + QStringLiteral("/.zekta-produce-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
    if (!work.isValid())
        throw RunError(QStringLiteral("Não é possível gravar na pasta de %1: %2.").arg(o.join, work.errorString()));
    try {
        files::joinPdfFilesInGroups(inputs, output, work.path(), 100, false);
    } catch (const std::runtime_error& e) {
        throw RunError(QString::fromUtf8(e.what()));
    }
    // The count is the plan's documents, whichever inputs were joined.
    say(QStringLiteral("%1 do plano juntados em %2.")
            .arg(counted(int(plan.rows.size()), QStringLiteral("documento"), QStringLiteral("documentos")), o.join));
    return 0;
}

// Status and join need no login. Every other mode reads the password, opens the company, finds the
// model and its parameters, prepares the folder, and hands over to produceReport or
// produceTemplates. A piece first takes its settings from the plan.
int produce(const Options& given)
{
    if (given.mode == Mode::Status)
        return planStatus(given);
    if (given.mode == Mode::Join)
        return planJoin(given);
    Options o = given;
    std::optional<production::Plan> plan;
    if (o.mode == Mode::Piece) {
        plan = readPlan(o.plan);
        // A plan made with --pieces fixes the cut; a plan with pieces 0 accepts any N.
        if (plan->pieces > 0 && plan->pieces != o.ofPieces)
            throw UsageError(QStringLiteral("O plano %1 foi feito para %2 partes: use --piece K/%2.")
                                 .arg(o.plan)
                                 .arg(plan->pieces),
                             false);
        if (plan->combine && plan->format != u"pdf")
            throw RunError(QStringLiteral("O plano %1 junta cópias que não são PDF.").arg(o.plan));
        // Format, combine and output always come from the plan; database, company and user only
        // when not given.
        o.format = plan->format;
        o.combine = plan->combine;
        o.output = plan->output;
        if (!o.databaseSet) {
            o.database = plan->database;
            o.databaseSet = true;
        }
        if (!o.companySet) {
            o.company = plan->company;
            o.companySet = true;
        }
        if (o.user.isEmpty())
            o.user = plan->user;
    } else if (o.mode == Mode::Plan && !o.overwrite && present(o.plan)) {
        // An existing plan file is never replaced without --overwrite, and this check comes before
        // the password is read.
        throw RunError(QStringLiteral("O plano %1 já existe: use --overwrite para substituí-lo, ou escolha outro nome.")
                           .arg(o.plan));
    }
    // From here on, say hides the password in every message.
    secret = readPassword(o.passwordFile);

    // zekta.ini is read only for the values still missing.
    if (!o.databaseSet || !o.companySet) {
        const ZektaIni ini = ZektaIni::load();
        if (!o.databaseSet)
            o.database = ini.value(QStringLiteral("SERVER NAME"));
        if (!o.companySet)
            o.company = ini.value(QStringLiteral("DEFAULT COMPANY"));
    }
    const QString& database = o.database;
    const QString& company = o.company;

    // Copies of a template need an office: it starts while the login and the rows are read,
    // and is ended unused when the model turns out to be a report or the run stops before.
    std::shared_ptr<OfficeAhead> ahead;
    // Started only when template copies may follow. pdf also fits a report, so ahead is dropped
    // once the model turns out to be one.
    if (o.mode != Mode::Plan && TemplateFormats.contains(o.format))
        ahead = OfficeAhead::start(officeOptions());

    TGlobal_Library library;
    bool opened = false;
    try {
        // An exception is a connection problem, reworded with the database and user; false means
        // the login was refused.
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

    // Only pieces are checked, and only when the database is not a PostgreSQL address.
    // networkFileSystem tests the connection's resolved path.
    if (plan && !sql::isPostgresAddress(database)) {
        // Pieces on several machines would share one embedded database over the network, which
        // its locking does not survive.
        const QString network = files::networkFileSystem(DBXConnection().param(QStringLiteral("DATABASE")));
        if (!network.isEmpty())
            throw RunError(QStringLiteral("O banco embutido %1 está numa pasta de rede (%2): as partes de um plano não "
                                          "o usam assim. Rode as partes numa só máquina com o banco num disco dela, ou "
                                          "use o banco da empresa no PostgreSQL.")
                               .arg(database, network));
    }

    // A piece looks the model up by the plan's id, so a changed description still finds it.
    const Model model = findModel(plan ? QString::number(qlonglong(plan->modelId)) : o.model, o.user);
    data::DataSet modelRow;
    try {
        modelRow.setConnection(&DBXConnection());
        modelRow.setCommandText(U_ImprimeDocumento_sql::ppQ_Reports.render(DBXConnection().dialect()));
        modelRow.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setDataType(data::FieldType::Float);
        modelRow.params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(model.id);
        modelRow.open();
        // An empty result is thrown so it gets the same message as a failed query.
        if (modelRow.isEmpty())
            throw sql::Error(QString());
    } catch (const std::exception&) {
        throw RunError(QStringLiteral("Problemas ao buscar o modelo. Verifique o cadastro de modelos!"));
    }
    // TIPO "R" marks a report; any other type is a document template.
    const bool isReport = modelRow.value(QStringLiteral("TIPO")).toString() == QLatin1String("R");
    if (isReport)
        ahead.reset();
    const QStringList fitting = isReport ? reportFormats() : TemplateFormats;
    if (!fitting.contains(o.format))
        throw UsageError(QStringLiteral("\"%1\" é %2: use --format %3.")
                             .arg(model.description,
                                  isReport ? QStringLiteral("um relatório") : QStringLiteral("um modelo de documento"),
                                  fitting.join(u'|')));
    if (isReport && o.combine)
        throw UsageError(QStringLiteral("--combine vale para modelos de documento: um relatório já é um só arquivo."));
    if (isReport && o.mode == Mode::Plan)
        throw UsageError(QStringLiteral("--plan vale para modelos de documento: um relatório é um só arquivo."), false);
    // The checksum is computed from the same fields as when the plan was written, so any change in
    // them refuses the piece.
    if (plan) {
        const QString now = production::modelChecksum(DBXConnection(), model.id,
                                                      modelRow.value(QStringLiteral("MODELO")).toByteArray(),
                                                      modelRow.value(QStringLiteral("NOME_ARQUIVO")).toString(),
                                                      modelRow.value(QStringLiteral("TIPO")).toString());
        if (now != plan->checksum)
            throw RunError(QStringLiteral("O modelo \"%1\" mudou depois do plano %2 (o arquivo do modelo, as consultas "
                                          "ou os parâmetros): nada foi produzido. Faça um novo plano com --plan.")
                               .arg(model.description, o.plan));
    }

    CommandControls controls;
    // A piece uses the plan's resolved parameters, since parse refuses --param for it.
    fillParameters(model.id, plan ? plan->params : o.params, controls);
    // A stop during the login and the parameter checks ends here, before any folder is made.
    if (stopRequested)
        throw RunError(QStringLiteral("Interrompido: nenhum documento produzido."));
    // The folder is made only for a run that can produce something.
    const QString dir = prepareOutput(o.output);
    // A piece's folder is shared with other machines, whose process ids mean nothing here: only
    // what this machine keeps is cleared, and the piece clears its own names.
    removeStaleRunFiles(plan ? QString() : dir);
    if (isReport)
        return produceReport(o, model, modelRow, controls, dir);
    // Without a plan, produceTemplates gets a null piece and this object goes unused.
    PieceRun piece{plan ? &*plan : nullptr};
    return produceTemplates(o, model, modelRow, controls, dir, plan ? &piece : nullptr, ahead);
}

} // namespace

// Unless ZEKTA_DEBUG is a nonzero number, Qt's debug, info and warning messages are dropped. Only
// critical and fatal ones reach stderr, and they go through say, so they are scrubbed of the
// password too.
void quietLibraryNotes()
{
    if (qEnvironmentVariableIntValue("ZEKTA_DEBUG") != 0)
        return;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            say(text);
    });
}

// The command's entry point: parse, then help or the run. Every UsageError ends with 2, any other
// exception with 1, and produce's own result is returned unchanged.
int runProduce(const QStringList& arguments)
{
    Options o;
    try {
        parse(arguments, o);
    } catch (const UsageError& e) {
        // Errors from parse always show the usage text, whatever their usage flag says.
        say(QString::fromStdString(e.what()));
        say(Usage.trimmed());
        return 2;
    }
    if (o.help) {
        // Help goes to stdout, so it can be paged or saved, and the command exits with 0.
        const QByteArray bytes = Help.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    // The signal handlers are installed only for a run; help and command-line errors have already
    // returned.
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
