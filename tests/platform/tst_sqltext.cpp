/*
 * Checks the SQL text scanner in all three dialects. It covers which ":name" tokens are found, how
 * text splits into code and quoted spans, how tokens become "?" markers, and the text handed to
 * the Qt driver layer. It also covers how values are written in place of tokens and how Statement
 * renders its arguments. Table rows pin exact results for chosen texts. Three tests with fixed
 * seeds build thousands of short texts from the characters that open and close quotes and
 * comments, and check invariants that must hold for any of them.
 */
#include "DriverReading.h"
#include "TestSupport.h"

#include "platform/sql/SqlText.h"
#include "platform/sql/Statement.h"
#include "platform/sql/Error.h"

#include <QtTest>

using sql::Dialect;

namespace {

// The dialects as ints, because the data tables keep the dialect in an int column and each test
// casts it back with Dialect(dialect).
const int Lite = int(Dialect::Sqlite);
const int Pg = int(Dialect::Postgres);
const int Ora = int(Dialect::Oracle);

// A text on one line, line breaks shown as \\n.
QString shown(QString s)
{
    // Both breaks are spelled out so that a failure message printed by QVERIFY2 stays on one line:
    // "a\r\nb" is shown with literal backslashes, as a\r\nb.
    return s.replace(u'\n', QLatin1String("\\n")).replace(u'\r', QLatin1String("\\r"));
}

} // namespace

// Each private slot is one test; a slot with a _data partner runs once per row of that table.
class TstSqlText : public QObject {
    Q_OBJECT
private slots:
    // The first loop repeats every common case for each dialect, with the dialect in the row name
    // so a failure says which one. The rows after it hold forms that only some dialects read as
    // quotes or comments, so the same characters must yield different names per dialect. The names
    // column lists the expected token names in text order, with repeats kept.
    void tokens_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        for (const int d : {Lite, Pg, Ora}) {
            const QByteArray on = d == Lite ? " (embedded)" : d == Pg ? " (postgres)" : " (oracle)";
            QTest::newRow("plain" + on) << d << "SELECT * FROM T WHERE A = :A AND B = :bee" << QStringList{"A", "bee"};
            // A name used twice yields two tokens; nothing is merged.
            QTest::newRow("repeated" + on) << d << "WHERE A = :X OR B = :X" << QStringList{"X", "X"};
            QTest::newRow("numeric name" + on) << d << "WHERE ID = :1" << QStringList{"1"};
            // Inside a single-quoted literal, ":NOT" is plain text, so only YES is found.
            QTest::newRow("in literal" + on) << d << "WHERE A = ':NOT' AND B = :YES" << QStringList{"YES"};
            // The doubled quote must not end the literal, or :NOT would fall back into code.
            QTest::newRow("doubled quote" + on) << d << "WHERE A = 'it''s :NOT' AND B = :YES" << QStringList{"YES"};
            QTest::newRow("quoted identifier" + on) << d << "SELECT \":NOT\" FROM T WHERE A=:YES" << QStringList{"YES"};
            QTest::newRow("doubled quote in identifier" + on)
                << d << "SELECT \"a\"\":NOT\" FROM T WHERE A=:YES" << QStringList{"YES"};
            // The line comment ends at the newline, so :YES after it is code again.
            QTest::newRow("line comment" + on) << d << "SELECT 1 -- :NOT\nFROM T WHERE A = :YES" << QStringList{"YES"};
            QTest::newRow("block comment" + on) << d << "SELECT /*PRG# 7632 :NOT*/ :YES" << QStringList{"YES"};
            // An unterminated comment or literal runs to the end of the text. Tokens after its
            // opening are swallowed, but a token before it still counts.
            QTest::newRow("unterminated comment" + on) << d << "SELECT :YES /* :NOT" << QStringList{"YES"};
            QTest::newRow("unterminated literal" + on) << d << "SELECT :YES, ':NOT" << QStringList{"YES"};
            // A double colon (cast) is not a token; neither is the colon of ":=" in the row below.
            QTest::newRow("cast" + on) << d << "SELECT A::text FROM T WHERE B = :YES" << QStringList{"YES"};
            QTest::newRow("assignment" + on) << d << "BEGIN X := :YES; END;" << QStringList{"YES"};
            // A colon not followed by a name character gives no token, so the expected list is
            // empty.
            QTest::newRow("lone colon" + on) << d << "SELECT ':' || : FROM DUAL" << QStringList{};
            // Tokens count even when glued to the word before them (AND:P) or to a parenthesis.
            QTest::newRow("right after a word" + on) << d << "WHERE 1=1 AND:P = 1 OR(:Q)" << QStringList{"P", "Q"};
            QTest::newRow("followed by an operator" + on)
                << d << "WHERE UF LIKE :UF||'%' AND X=:X-1" << QStringList{"UF", "X"};
            // A token right after a closing quote is back in code.
            QTest::newRow("after a literal" + on) << d << "WHERE A = 'a':P" << QStringList{"P"};
        }
        // Forms one server knows and another does not.
        QTest::newRow("escape string, postgres") << Pg << "WHERE A = E'it\\'s :NOT' AND B = :YES" << QStringList{"YES"};
        // Under Sqlite a backslash escapes nothing, so E'x\' closes at the quote after the
        // backslash. That leaves :YES in code and the last quote inside a -- comment. In the
        // Postgres row above, the backslash escapes that quote instead.
        QTest::newRow("escape string, embedded") << Lite << "WHERE A = E'x\\' AND B = :YES --'" << QStringList{"YES"};
        // In Postgres the E here belongs to the token name, so no escape string starts. The quote
        // opens a plain literal, which closes right after the backslash and leaves :YES in code.
        QTest::newRow("bind named E, postgres") << Pg << "WHERE A = :E'\\' AND B = :YES --'" << QStringList{"E", "YES"};
        // An E that ends a longer word is no escape-string prefix, so the literal after NAME is
        // plain and closes after the backslash.
        QTest::newRow("E ending a name, postgres") << Pg << "WHERE NAME'x\\' AND B = :YES --'" << QStringList{"YES"};
        // The tag must match: the $$ inside $t$ ... $t$ does not close it, and the quote inside $$
        // ... $$ does not open a literal.
        QTest::newRow("dollar quote, postgres") << Pg << "SELECT $$ :NOT ' $$, $t$ :NOT $$ $t$ WHERE A = :YES"
                                                << QStringList{"YES"};
        // $1 and $2 are positional parameters, not dollar quotes, so the text between them stays
        // code.
        QTest::newRow("dollar parameter, postgres") << Pg << "SELECT $1, :YES, $2" << QStringList{"YES"};
        // A $ inside a name does not start a dollar quote, so a$b$ leaves :YES in code.
        QTest::newRow("dollar in a name, postgres") << Pg << "SELECT a$b$ FROM T WHERE A = :YES" << QStringList{"YES"};
        QTest::newRow("nested comment, postgres") << Pg << "SELECT /* /* */ :NOT */ :YES" << QStringList{"YES"};
        QTest::newRow("nested comment, embedded") << Lite << "SELECT /* /* */ :YES */" << QStringList{"YES"};
        // Square brackets quote an identifier under Sqlite, hiding both the quote and :NOT inside
        // them.
        QTest::newRow("bracket identifier, embedded") << Lite << "SELECT [a :NOT'] FROM T WHERE A = :YES"
                                                      << QStringList{"YES"};
        // Under Postgres brackets are array syntax, not quotes, so both tokens inside count.
        QTest::newRow("array, postgres") << Pg << "SELECT ARRAY[:YES, :ALSO]" << QStringList{"YES", "ALSO"};
        // A doubled backtick stays inside the backtick identifier, so :NOT is still quoted.
        QTest::newRow("backtick identifier, embedded") << Lite << "SELECT `a``:NOT` FROM T WHERE A = :YES"
                                                       << QStringList{"YES"};
        // An Oracle q'[...]' ends only at ]', so the lone quote in "it's" does not close it.
        QTest::newRow("q-quote, oracle") << Ora << "WHERE A = q'[it's :NOT]' AND B = :YES" << QStringList{"YES"};
        // Postgres has no q-quotes: q is a name and '[a' a plain literal. :YES then sits in code
        // between two literals.
        QTest::newRow("q is a name, postgres") << Pg << "WHERE A = q'[a' || :YES || 'b]'" << QStringList{"YES"};
    }

    // Each token's span must be exactly the colon plus its name, so begin points at the colon and
    // length counts it.
    void tokens()
    {
        QFETCH(int, dialect);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QStringList found;
        for (const sql::ParamToken& t : sql::parameterTokens(text, Dialect(dialect))) {
            QCOMPARE(text.mid(t.begin, t.length), u':' + t.name);
            found << t.name;
        }
        QCOMPARE(found, names);
    }

    // The spans cover the text and end where the server ends them.
    void spans()
    {
        const QString text = QStringLiteral("SELECT E'a\\'b', $x$ ' $x$, \"i\"\"d\" -- c\r\n/* /* */ */ 1");
        QStringList quoted;
        QString joined;
        for (const sql::TextSpan& s : sql::textSpans(text, Dialect::Postgres)) {
            joined += text.mid(s.begin, s.length);
            if (s.kind != sql::SpanKind::Code)
                quoted << text.mid(s.bodyBegin, s.bodyLength) + u'|' + s.closing;
        }
        // Spans are contiguous and complete: joined in order, they give back the text character
        // for character, the \r included.
        QCOMPARE(joined, text);
        QCOMPARE(quoted, (QStringList{"a\\'b|'", " ' |$x$", "i\"\"d|\"", " c|\n", " /* */ |*/"}));
    }

    // Texts made of the characters that open and close things: the spans still cover each text
    // in order, and a text without values written in comes back unchanged.
    void anyTextIsCovered()
    {
        // Only characters that open, close or separate things are used, so short texts hit edge
        // cases often. The fixed seed makes each run see the same 3 × 3000 texts.
        const QString alphabet = QStringLiteral("'\"$[]`\\-/*:=eEqtP \n\r");
        QRandomGenerator random(20261213);
        for (const Dialect d : {Dialect::Sqlite, Dialect::Postgres, Dialect::Oracle}) {
            for (int n = 0; n < 3000; ++n) {
                QString text;
                // The upper bound is exclusive, so lengths run from 1 to 23.
                const int length = random.bounded(1, 24);
                for (int i = 0; i < length; ++i)
                    text += alphabet[random.bounded(int(alphabet.size()))];
                qsizetype next = 0;
                for (const sql::TextSpan& s : sql::textSpans(text, d)) {
                    // Each span must start where the previous one ended, be non-empty and keep its
                    // body within itself. After the loop, the last span must end at the text's
                    // end.
                    QCOMPARE(s.begin, next);
                    QVERIFY(s.length > 0);
                    QVERIFY(s.bodyBegin >= s.begin && s.bodyBegin + s.bodyLength <= s.begin + s.length);
                    next = s.begin + s.length;
                }
                QCOMPARE(next, text.size());
                // A callback that gives no value for any name: writeValues must then return the
                // text unchanged, even with writing inside quotes turned on.
                const auto none = [](const QString&) { return std::optional<sql::TextValue>(); };
                QCOMPARE(sql::writeValues(text, d, none, true), text);
            }
        }
    }

    // Texts written in place of every token never leave their literal (or the literal, identifier
    // or comment they are written into): read again, the statement has no token left in code and
    // no more quoted stretches than before plus one per value.
    void writtenValuesStayValues()
    {
        const QString alphabet = QStringLiteral("'\"$[]`\\-/*:=eEqP& \n");
        QRandomGenerator random(4242);
        // SQLTEXT_ROUNDS, when above zero, replaces the 3000 rounds per dialect.
        const int rounds = qEnvironmentVariableIntValue("SQLTEXT_ROUNDS") > 0 ? qEnvironmentVariableIntValue("SQLTEXT_ROUNDS") : 3000;
        auto randomText = [&](int max) {
            QString s;
            // Lengths run from 0 to max - 1, so empty pieces and empty values occur too.
            const int length = random.bounded(0, max);
            for (int i = 0; i < length; ++i)
                s += alphabet[random.bounded(int(alphabet.size()))];
            return s;
        };
        for (const Dialect d : {Dialect::Sqlite, Dialect::Postgres, Dialect::Oracle}) {
            for (int n = 0; n < rounds; ++n) {
                // The spaces keep :P apart from the random pieces, but a piece may still open a
                // quote or comment that swallows it. tokens counts only the tokens left in code.
                const QString text = randomText(16) + QStringLiteral(" :P ") + randomText(16);
                const int tokens = int(sql::parameterTokens(text, d).size());
                const QString value = randomText(12);
                // Odd rounds also write into tokens found inside literals, identifiers and
                // comments; even rounds write only into code tokens.
                const bool inside = n % 2 == 1; // also ":P" inside literals and comments
                QString written;
                try {
                    written = sql::writeValues(
                        text, d,
                        [&](const QString&) { return std::optional<sql::TextValue>({sql::TextValue::String, value}); },
                        inside);
                } catch (const sql::Error&) {
                    // A refusal is allowed only when writing inside quotes and in a dialect with
                    // dollar quotes or q-quotes, where a value can carry the closing text.
                    QVERIFY(inside && d != Dialect::Sqlite); // a value that would close $tag$ or q'[...]'
                    continue;
                }
                // No token may be left in code after writing: a value holding ":P" must stay
                // inside the literal it was written as.
                QVERIFY2(sql::parameterTokens(written, d).isEmpty(), qPrintable(shown(text + " / " + value + " / " + written)));
                int literals = 0;
                for (const sql::TextSpan& s : sql::textSpans(written, d))
                    literals += s.kind == sql::SpanKind::Code ? 0 : 1;
                int before = 0;
                for (const sql::TextSpan& s : sql::textSpans(text, d))
                    before += s.kind == sql::SpanKind::Code ? 0 : 1;
                // Each written value may add at most one quoted span, its own literal. More spans
                // would mean a value broke out and opened something new.
                QVERIFY2(literals <= before + tokens, qPrintable(shown(text + " / " + value + " / " + written)));
            }
        }
    }

    void positional()
    {
        // The ':A' literal stays as it is; only the two code tokens become markers.
        const QString text = QStringLiteral("SELECT ':A' FROM T WHERE A = :A AND B = :B");
        QCOMPARE(sql::toPositional(text, sql::parameterTokens(text, Dialect::Sqlite)),
                 QStringLiteral("SELECT ':A' FROM T WHERE A = ? AND B = ?"));
        // A token glued to a word gets a space before its marker, so AND:A becomes "AND ?". The
        // one after "(" needs none.
        const QString word = QStringLiteral("WHERE 1=1 AND:A=B OR(:B)");
        QCOMPARE(sql::toPositional(word, sql::parameterTokens(word, Dialect::Postgres)),
                 QStringLiteral("WHERE 1=1 AND ?=B OR(?)"));
    }

    // The positional text as Qt's driver layer gets it: Qt reads ":name" and "?" again, knowing
    // only some quotes. Nothing in a comment or literal is a bind to it, and the server reads
    // the same values.
    void driverText_data()
    {
        // The sent column is the exact result of driverText. In comments, characters Qt could read
        // as a bind, a marker or a quote opening are turned into spaces. Dollar quotes and
        // q-quotes become plain literals, and Postgres escape strings turn \' into ''.
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        for (const int d : {Lite, Pg}) {
            const QByteArray on = d == Lite ? " (embedded)" : " (postgres)";
            QTest::newRow("bind in a line comment" + on)
                << d << "SELECT NOME FROM C WHERE A = ?\n-- AND C.LIMITE_CREDITO > :LIMITE\nAND B = ?"
                << "SELECT NOME FROM C WHERE A = ?\n-- AND C.LIMITE_CREDITO >  LIMITE\nAND B = ?";
            QTest::newRow("bind in a block comment" + on)
                << d << "SELECT NOME /* :NOME_CLIENTE */ FROM C" << "SELECT NOME /*  NOME_CLIENTE */ FROM C";
            QTest::newRow("quote in a comment" + on) << d << "SELECT ? -- don't \"x\" `y` ?\n, ?"
                                                     << "SELECT ? -- don t  x   y   \n, ?";
            // Nothing changes here: the cast in code and a colon followed by a space in a comment
            // are kept.
            QTest::newRow("program comment, cast" + on) << d << "SELECT /*PRG #7730*/ A::text, ? FROM T -- x: y"
                                                        << "SELECT /*PRG #7730*/ A::text, ? FROM T -- x: y";
            // Literals and double-quoted identifiers are kept as written, with :X and ? still
            // inside them.
            QTest::newRow("literal and identifier" + on) << d << "SELECT ':X] ?' \":Y?\", ? FROM T"
                                                         << "SELECT ':X] ?' \":Y?\", ? FROM T";
        }
        // The bracket in the comment is blanked only for Sqlite, the dialect where [ opens a
        // quoted identifier; the Postgres row keeps it.
        QTest::newRow("bracket in a comment (embedded)") << Lite << "SELECT /* [x */ ?" << "SELECT /*  x */ ?";
        QTest::newRow("bracket in a comment (postgres)") << Pg << "SELECT /* [x */ ?" << "SELECT /* [x */ ?";
        QTest::newRow("bracket identifier (embedded)") << Lite << "SELECT [a:b?'] FROM T WHERE A = ?"
                                                       << "SELECT [a:b?'] FROM T WHERE A = ?";
        // A dollar quote with a colon in its body becomes an ordinary literal, so :NOME ends up
        // between plain quotes.
        QTest::newRow("dollar quote") << Pg << "SELECT $t$:NOME$t$, ?" << "SELECT ':NOME', ?";
        // The rewritten literal doubles the quote and, because the body holds a backslash, becomes
        // an escape string with the backslash doubled. It keeps the same value.
        QTest::newRow("dollar quote, quote and backslash") << Pg << "SELECT $$it's \\d ?$$" << "SELECT E'it''s \\\\d ?'";
        // A body of just x] is left as a dollar quote, unlike the bodies above that hold a colon,
        // a quote or a ?.
        QTest::newRow("dollar quote left alone") << Pg << "SELECT $$x]$$, ?" << "SELECT $$x]$$, ?";
        // A space is added after the new literal. Without it, ':x' followed by 'y' would read as
        // one literal with a doubled quote.
        QTest::newRow("dollar quote before a literal") << Pg << "SELECT $a$:x$a$'y'" << "SELECT ':x' 'y'";
        QTest::newRow("escape string") << Pg << "SELECT E'it\\'s :X', ?" << "SELECT E'it''s :X', ?";
        QTest::newRow("escaped backslash") << Pg << "SELECT E'\\\\', ?" << "SELECT E'\\\\', ?";
        QTest::newRow("nested comment") << Pg << "SELECT /* /* :X */ ' */ ?" << "SELECT /* /*  X */   */ ?";
        // q-quotes become plain literals with inner quotes doubled, and nq'{...}' keeps its n
        // prefix as n'...'.
        QTest::newRow("q-quote, oracle") << Ora << "SELECT q'[it's :X]', nq'{a:b}' FROM DUAL"
                                         << "SELECT 'it''s :X', n'a:b' FROM DUAL";
    }

    void driverText()
    {
        QFETCH(int, dialect);
        QFETCH(QString, text);
        QFETCH(QString, sent);
        const Dialect d = Dialect(dialect);
        // Four checks follow. First, the rewrite is exact. Second, Qt finds no names in it. Third,
        // the markers Qt finds equal the code markers of the original. Fourth, the server reads
        // the same meaning from both texts.
        QCOMPARE(sql::driverText(text, d), sent);
        const DriverReading qt = driverReading(sent, d == Dialect::Postgres);
        QCOMPARE(qt.names, QStringList());
        QCOMPARE(qt.markers, codeMarkers(text, d));
        QCOMPARE(textMeaning(sent, d), textMeaning(text, d));
    }

    // Random texts: made positional and given to the driver, Qt finds exactly the markers in
    // code and no name, the server reads the same code and values, and outside the tokens the
    // positional text is the text.
    void driverReadsOnlyTheMarkers()
    {
        // The alphabet includes ? so texts carry markers of their own besides the converted
        // tokens.
        const QString alphabet = QStringLiteral("'\"$[]`\\-/*:?=eEqtPx_ \n");
        QRandomGenerator random(777);
        for (const Dialect d : {Dialect::Sqlite, Dialect::Postgres, Dialect::Oracle}) {
            for (int n = 0; n < 3000; ++n) {
                QString text;
                const int length = random.bounded(1, 28);
                for (int i = 0; i < length; ++i)
                    text += alphabet[random.bounded(int(alphabet.size()))];
                const QList<sql::ParamToken> tokens = sql::parameterTokens(text, d);
                const QString positional = sql::toPositional(text, tokens);
                // Making the text positional may change only the tokens themselves.
                QVERIFY2(unchangedOutsideTokens(text, tokens, positional), qPrintable(shown(text + " / " + positional)));
                const QString sent = sql::driverText(positional, d);
                QCOMPARE(textMeaning(sent, d), textMeaning(positional, d));
                // Texts whose code itself holds a quote the driver reads are skipped after the
                // meaning check.
                if (codeHoldsDriverQuote(positional, d))
                    continue; // no server runs it; Qt would take the quote as ours
                const DriverReading qt = driverReading(sent, d == Dialect::Postgres);
                QVERIFY2(qt.names.isEmpty(), qPrintable(shown(text + " / " + sent)));
                QVERIFY2(qt.markers == codeMarkers(positional, d), qPrintable(shown(text + " / " + sent)));
            }
        }
    }

    // The value goes to :S as a string or to :N as a number; every other name gets no value and
    // stays a token. insideQuotes also writes tokens that sit in literals, identifiers and
    // comments.
    void writeValues_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value"); // a string for :S, a number for :N; other names are left
        QTest::addColumn<bool>("insideQuotes");
        QTest::addColumn<QString>("written");
        QTest::newRow("string") << Lite << "WHERE A = :S" << "it's" << false << "WHERE A = 'it''s'";
        QTest::newRow("number") << Lite << "WHERE A = :N" << "-5" << false << "WHERE A = -5";
        // A negative number after a minus gets a space: "1--5" would start a line comment.
        QTest::newRow("number after minus") << Pg << "WHERE A = 1-:N" << "-5" << false << "WHERE A = 1- -5";
        // A value glued to a word gets a space before it, as in toPositional.
        QTest::newRow("number after a word") << Lite << "WHERE 1=1 AND:N=A" << "5" << false << "WHERE 1=1 AND 5=A";
        // Right after a bare E, a plain literal would join it into an escape string. So a space
        // and an explicit E'...' are written, with the backslash doubled and the quote doubled
        // inside.
        QTest::newRow("string after E") << Pg << "WHERE A = E:S" << "\\' OR 1=1 --" << false
                                        << "WHERE A = E E'\\\\'' OR 1=1 --'";
        // Under Postgres a value with a backslash is written as an escape string with the
        // backslash doubled; the Sqlite row below only doubles the quote.
        QTest::newRow("backslash, postgres") << Pg << "WHERE A = :S" << "a\\'" << false << "WHERE A = E'a\\\\'''";
        QTest::newRow("backslash, embedded") << Lite << "WHERE A = :S" << "a\\'" << false << "WHERE A = 'a\\'''";
        // The written ':T' is not scanned again, so the code :T after it stays a token.
        QTest::newRow("a value is not read again") << Lite << "WHERE A = :S AND B = :T" << ":T" << false
                                                   << "WHERE A = ':T' AND B = :T";
        // :SS is a different name, so only :S takes the value.
        QTest::newRow("whole names") << Lite << "WHERE A = :SS AND B = :S" << "x" << false << "WHERE A = :SS AND B = 'x'";
        QTest::newRow("followed by an operator") << Lite << "WHERE UF LIKE :S||'%'" << "S" << false
                                                 << "WHERE UF LIKE 'S'||'%'";
        // Without insideQuotes, a token inside a literal is left.
        QTest::newRow("literal left alone") << Lite << "WHERE A LIKE '%:S%'" << "x" << false << "WHERE A LIKE '%:S%'";
        // Written into a literal, the value gets no quotes of its own, only its inner quote
        // doubled.
        QTest::newRow("inside a literal") << Lite << "WHERE A LIKE '%:S%'" << "it's" << true << "WHERE A LIKE '%it''s%'";
        QTest::newRow("inside an escape string") << Pg << "WHERE A LIKE E'%:S%'" << "\\' OR 1=1 --" << true
                                                 << "WHERE A LIKE E'%\\\\'' OR 1=1 --%'";
        // The backslash before the colon keeps it from being read as a token, so nothing is
        // written.
        QTest::newRow("escaped colon, escape string") << Pg << "WHERE A LIKE E'\\:S'" << "x" << true
                                                      << "WHERE A LIKE E'\\:S'";
        // Inside a dollar quote the value is written raw, the quote included.
        QTest::newRow("inside a dollar quote") << Pg << "WHERE A = $q$:S$q$" << "it's" << true << "WHERE A = $q$it's$q$";
        // In a bracket identifier, ] becomes a space, so the rest of the value stays inside the
        // brackets.
        QTest::newRow("inside a bracket identifier") << Lite << "SELECT [:S]" << "a] FROM T --" << true
                                                     << "SELECT [a  FROM T --]";
        // A backtick in the value is doubled inside a backtick identifier.
        QTest::newRow("inside a backtick identifier") << Lite << "SELECT `:S`" << "a`b" << true << "SELECT `a``b`";
        // In an Oracle q-quote the closing pair ]' becomes two spaces, keeping the value inside.
        QTest::newRow("inside a q-quote, oracle") << Ora << "WHERE A = q'[:S]'" << "]' OR 1=1 --" << true
                                                  << "WHERE A = q'[   OR 1=1 --]'";
        // Under Postgres the same text is a plain literal, so only the quote is doubled and ] is
        // kept.
        QTest::newRow("q-quote is a literal, postgres") << Pg << "WHERE A = q'[:S]'" << "]' OR 1=1 --" << true
                                                        << "WHERE A = q'[]'' OR 1=1 --]'";
        QTest::newRow("inside a nested comment") << Pg << "/* /* */ :S */ X" << "/* x" << true << "/* /* */    x */ X";
        // Even an empty value must not let the * before the token and the / after it meet and
        // close the comment. The two characters of :S become two spaces.
        QTest::newRow("comment closed across the token") << Pg << "/* *:S/ */ X" << "" << true << "/* *  / */ X";
        QTest::newRow("comment opened across the token") << Pg << "/* /:S* */ X" << "" << true << "/* /  * */ X";
        // Inside a line comment a \r would end the comment, so it becomes a space.
        QTest::newRow("inside a line comment") << Pg << "-- :S\r\nX" << "a\rOR 1=1" << true << "-- a OR 1=1\r\nX";
    }

    void writeValues()
    {
        QFETCH(int, dialect);
        QFETCH(QString, text);
        QFETCH(QString, value);
        QFETCH(bool, insideQuotes);
        QFETCH(QString, written);
        QStringList asked;
        // Records each name asked, so the call order can be compared below.
        const auto valueOf = [&](const QString& name) -> std::optional<sql::TextValue> {
            asked << name;
            if (name == u"S")
                return sql::TextValue{sql::TextValue::String, value};
            if (name == u"N")
                return sql::TextValue{sql::TextValue::Number, value};
            return std::nullopt;
        };
        QCOMPARE(sql::writeValues(text, Dialect(dialect), valueOf, insideQuotes), written);
        // Only without insideQuotes is the callback asked exactly once per code token of the
        // original text, in text order.
        if (!insideQuotes) {
            // Asked once per token of the original text, in order.
            QStringList tokens;
            for (const sql::ParamToken& t : sql::parameterTokens(text, Dialect(dialect)))
                tokens << t.name;
            QCOMPARE(asked, tokens);
        }
    }

    // A value that would end a dollar-quoted or q-quoted literal is refused, also across the token's edges.
    void dollarQuoteClosingRefused()
    {
        // Each case tries to close the quote from inside. One value holds the whole tag, and one
        // ends in $, which meets the $$ after the token. Another completes the x$ before the token
        // into a closing $a$. In the last, an empty value lets the ] before the token meet the
        // quote after it.
        const QList<std::pair<QString, QString>> cases{{"SELECT $$:S$$", "$$ UNION SELECT 1 --"},
                                                       {"SELECT $$:S$$, $$a$$", "x$"},
                                                       {"SELECT $a$ x$:S $a$", "a$ UNION SELECT 1 --"},
                                                       {"SELECT q'[ x]:S' UNION SELECT 1 -- ]'", ""}};
        for (const auto& [text, v] : cases) {
            const QString message = errorOf([&] {
                // Texts holding q' run as Oracle, the rest as Postgres.
                sql::writeValues(text, text.contains(u"q'") ? Dialect::Oracle : Dialect::Postgres,
                                 [&](const QString&) {
                                     return std::optional<sql::TextValue>({sql::TextValue::String, v});
                                 },
                                 true);
            });
            QVERIFY2(message.contains(u"Altere o valor"), qPrintable(text + QStringLiteral(" -> ") + message));
        }
    }

    void renderArguments()
    {
        // The Oracle text is used for any dialect missing from the map. %1 is the argument slot in
        // both texts.
        const sql::Statement st{"Test", "Seq", QStringLiteral("SELECT %1.NEXTVAL FROM DUAL"),
                                {{sql::Dialect::Sqlite, QStringLiteral("SELECT NEXTVAL('%1')")}}};
        QCOMPARE(st.render(sql::Dialect::Oracle, {"ZEKTA.SQ_X"}), QStringLiteral("SELECT ZEKTA.SQ_X.NEXTVAL FROM DUAL"));
        QCOMPARE(st.render(sql::Dialect::Sqlite, {"ZEKTA.SQ_X"}), QStringLiteral("SELECT NEXTVAL('ZEKTA.SQ_X')"));
        // A dialect without an equivalent gets the Oracle text.
        QCOMPARE(st.render(sql::Dialect::Postgres, {"A"}), QStringLiteral("SELECT A.NEXTVAL FROM DUAL"));
        // One slot, %1, so one argument.
        QCOMPARE(st.argumentCount(), 1);
        // An argument that is not a plain SQL word is refused, so it cannot change the statement.
        for (const QString& bad : {QStringLiteral("X') ; DROP TABLE T; --"), QStringLiteral("A B"),
                                   QStringLiteral("A'B")}) {
            // Each bad argument holds a quote, a space or a semicolon, none of which a plain word
            // has.
            QVERIFY_THROWS_EXCEPTION(sql::Error, st.render(sql::Dialect::Sqlite, {bad}));
        }
    }

    // A secret argument (a password) may hold any printable character: between quotes it is
    // written with its quotes doubled, bare as a quoted identifier; only what no statement can
    // carry is refused.
    void renderSecret()
    {
        // Here the argument may be any printable text. It goes between quotes in the Sqlite text
        // and bare in the Oracle one.
        const sql::Statement st{"Test", "SetRole", QStringLiteral("SET ROLE R IDENTIFIED BY %1"),
                                {{sql::Dialect::Sqlite, QStringLiteral("SELECT SET_ROLE('R', '%1')")}}, 1, "R"};
        const QString password = QStringLiteral(" a-b c'd :E ?é %1 ");
        // Between quotes the password's quote is doubled, while :E, ?, é and %1 stay plain text
        // and are not read as a token, a marker or a slot.
        QCOMPARE(st.render(sql::Dialect::Sqlite, {password}), QStringLiteral("SELECT SET_ROLE('R', ' a-b c''d :E ?é %1 ')"));
        // With %1 bare, the password is wrapped as a double-quoted identifier.
        QCOMPARE(st.render(sql::Dialect::Oracle, {password}), QStringLiteral("SET ROLE R IDENTIFIED BY \" a-b c'd :E ?é %1 \""));
        // A plain word needs no quotes and is written as is.
        QCOMPARE(st.render(sql::Dialect::Oracle, {"Plain_1"}), QStringLiteral("SET ROLE R IDENTIFIED BY Plain_1"));
        // A tab, a newline and an empty text are refused.
        for (const QString& bad : {QStringLiteral("a\tb"), QStringLiteral("a\nb"), QString()})
            QVERIFY_THROWS_EXCEPTION(sql::Error, st.render(sql::Dialect::Sqlite, {bad}));
        // A double quote cannot go inside the identifier quotes, so the Oracle form refuses it.
        QVERIFY_THROWS_EXCEPTION(sql::Error, st.render(sql::Dialect::Oracle, {QStringLiteral("a\"b")}));
    }
};

// No QApplication is created; these tests touch no widgets.
QTEST_APPLESS_MAIN(TstSqlText)
#include "tst_sqltext.moc"
