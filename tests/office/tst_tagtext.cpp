// Tags replaced in the texts the merge changes outside the document's text.
#include "office/TagText.h"

#include <QtTest>

using namespace office;

// Covers replaceTags and holdsTag on plain text, and the address variants, using two tags, NOME
// and UF, whose values come in that order.
class TstTagText : public QObject {
    Q_OBJECT

    const QStringList tags{QStringLiteral("<<NOME>>"), QStringLiteral("<<UF>>")};

private Q_SLOTS:
    // Each row gives a text, the values for NOME and UF in that order, and the expected result.
    void tagsAreReplacedOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("merged");
        const QStringList plain{QStringLiteral("Ana"), QStringLiteral("SP")};
        QTest::newRow("condition") << QStringLiteral("\"<<UF>>\"==\"SP\"") << plain << QStringLiteral("\"SP\"==\"SP\"");
        // Tags match in any letter case, so both spellings take the value of NOME.
        QTest::newRow("any case") << QStringLiteral("<<nome>> e <<Nome>>") << plain << QStringLiteral("Ana e Ana");
        QTest::newRow("unknown tag stays") << QStringLiteral("<<CIDADE>> <<UF>>") << plain << QStringLiteral("<<CIDADE>> SP");
        // Values are inserted as they are. Tags, $1 and \1 inside a value are neither replaced
        // again nor read as back-references.
        QTest::newRow("value holding tags") << QStringLiteral("<<NOME>>/<<UF>>")
                                            << QStringList{QStringLiteral("<<UF>> <<NOME>>"), QStringLiteral("$1 \\1")}
                                            << QStringLiteral("<<UF>> <<NOME>>/$1 \\1");
        // An empty <<>> and a pair broken by a newline are not tags and are left untouched.
        QTest::newRow("no tag") << QStringLiteral("sem marcas <<>> <<a\nb>>") << plain << QStringLiteral("sem marcas <<>> <<a\nb>>");
    }

    void tagsAreReplacedOnce()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(QString, merged);
        QCOMPARE(replaceTags(text, tags, values), merged);
        // In these rows a tag can remain only when a value brought <<UF>> in or <<CIDADE>> was
        // unknown. holdsTag must agree with that.
        QCOMPARE(holdsTag(merged), merged.contains(QStringLiteral("<<UF>>")) || merged.contains(QStringLiteral("<<CIDADE>>")));
    }

    // Each part of an address is encoded by its own rules. The query encodes &, = and +, the path
    // encodes /, ? and #, and the fragment encodes # but keeps /.
    void addressesGetTheirPartsEncoding_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("merged");
        QTest::newRow("query") << QStringLiteral("https://x.com.br/f?nome=<<NOME>>&uf=<<UF>>") << QStringLiteral("José & Cia=1+2")
                               << QStringLiteral("https://x.com.br/f?nome=Jos%C3%A9%20%26%20Cia%3D1%2B2&uf=SP");
        QTest::newRow("path") << QStringLiteral("https://x.com.br/<<NOME>>/f") << QStringLiteral("a/b?c#d e&f")
                              << QStringLiteral("https://x.com.br/a%2Fb%3Fc%23d%20e&f/f");
        QTest::newRow("fragment") << QStringLiteral("https://x.com.br/f#<<NOME>>") << QStringLiteral("a#b/c")
                                  << QStringLiteral("https://x.com.br/f#a%23b/c");
        // Tags written percent-encoded are found in either hex case. The lower-case "uf" still
        // matches UF.
        QTest::newRow("encoded tags") << QStringLiteral("https://x.com.br/f?n=%3C%3CNOME%3E%3E&u=%3c%3cuf%3e%3e")
                                      << QStringLiteral("Ana Luísa") << QStringLiteral("https://x.com.br/f?n=Ana%20Lu%C3%ADsa&u=SP");
        QTest::newRow("mail") << QStringLiteral("mailto:<<NOME>>?subject=<<UF>>") << QStringLiteral("ana@x.com.br")
                              << QStringLiteral("mailto:ana@x.com.br?subject=SP");
    }

    void addressesGetTheirPartsEncoding()
    {
        QFETCH(QString, address);
        QFETCH(QString, nome);
        QFETCH(QString, merged);
        // The address holds a tag before merging and none after it.
        QVERIFY(addressHoldsTag(address));
        QVERIFY(tagsInAddress(address, tags).contains(QStringLiteral("<<NOME>>")));
        QCOMPARE(replaceTagsInAddress(address, tags, {nome, QStringLiteral("SP")}), merged);
        QVERIFY(!addressHoldsTag(merged));
    }
};

QTEST_MAIN(TstTagText)
#include "tst_tagtext.moc"
