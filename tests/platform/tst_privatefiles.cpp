// The user's private temporary folder and the files written into it.
#include "TestSupport.h"

#include "platform/files/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a whole file for comparison; a file that cannot be opened yields a fixed marker text, so a
// failure to open shows up as a distinct value in a failed comparison.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Truncate makes a rewrite replace the old contents rather than overwrite only its start; a failed
// open is recorded by QtTest through QVERIFY.
void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// lstat rather than stat, so a symbolic link reports its own mode and not its target's; only the
// permission bits are kept, so a private folder compares as 0700, and a missing path gives -1.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TstPrivateFiles : public QObject {
    Q_OBJECT
private slots:
    // The expected name joins the base path, a fixed prefix and the effective user id, so each
    // user gets a separate folder; it is returned with a trailing slash, created with mode 0700,
    // and a second call returns the same path.
    void theUsualFolderIsMadePrivate()
    {
        QTemporaryDir base;
        const QString own = base.path() + QStringLiteral("/zekta-docs-") + QString::number(::geteuid());
        QCOMPARE(files::privateTempFolder(base.path()), own + u'/');
        QVERIFY(QFileInfo(own).isDir());
        QCOMPARE(modeOf(own), 0700);
        QCOMPARE(files::privateTempFolder(base.path()), own + u'/'); // the same folder again
    }

    // Whatever sits at the usual path, an unsafe one is left alone and a fresh private folder
    // is used instead, never the shared folder itself.
    void anUnsafeFolderGivesAFreshPrivateOne_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to everyone") << "0777";
        QTest::newRow("readable by others") << "0755";
        QTest::newRow("a link to a folder") << "link";
        QTest::newRow("a dangling link") << "dangling";
        QTest::newRow("a file") << "file";
        QTest::newRow("another owner") << "owner";
    }

    void anUnsafeFolderGivesAFreshPrivateOne()
    {
        // Each row plants one unsafe thing at the usual path and records its mode, then checks
        // that the fallback folder, named after the usual path plus a dash suffix, is private,
        // owned by the caller, stable for the run, and that the planted entry is untouched.
        QFETCH(QString, kind);
        QTemporaryDir base;
        QTemporaryDir other;
        const QString own = base.path() + QStringLiteral("/zekta-docs-") + QString::number(::geteuid());
        const QByteArray ownPath = QFile::encodeName(own);
        if (kind == u"0777" || kind == u"0755" || kind == u"owner") {
            QVERIFY(QDir().mkdir(own));
            // mkdir is subject to the umask, so chmod sets the exact mode afterwards; the owner
            // row uses 0700 so that only the owner makes it unsafe.
            QCOMPARE(::chmod(ownPath.constData(), kind == u"0755" ? 0755 : (kind == u"owner" ? 0700 : 0777)), 0);
            if (kind == u"owner") {
                if (::geteuid() != 0)
                    QSKIP("only root can give a folder to another owner");
                // Only root may change the owner, hence the skip above for other users.
                QCOMPARE(::chown(ownPath.constData(), 65534, 65534), 0);
            }
        } else if (kind == u"link") {
            // The link's target is itself made private, so only the fact that the usual path is a
            // link makes it unsafe.
            QCOMPARE(::chmod(QFile::encodeName(other.path()).constData(), 0700), 0);
            QVERIFY(QFile::link(other.path(), own));
        } else if (kind == u"dangling") {
            QVERIFY(QFile::link(other.path() + QStringLiteral("/nada"), own));
        } else {
            writeText(own, "x");
        }
        const int modeBefore = modeOf(own);

        const QString folder = files::privateTempFolder(base.path());
        QVERIFY(folder.startsWith(own + u'-'));
        QVERIFY(folder.endsWith(u'/'));
        QVERIFY(files::isPrivateFolder(folder));
        QCOMPARE(modeOf(folder.chopped(1)), 0700);
        QCOMPARE(QFileInfo(folder.chopped(1)).ownerId(), ::geteuid());
        QCOMPARE(modeOf(own), modeBefore); // left as it was
        QCOMPARE(files::privateTempFolder(base.path()), folder); // kept for the run
        // Nothing was created through the link inside its target folder.
        QVERIFY(QDir(other.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void aPlantedLinkIsReplacedNotFollowed()
    {
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("importante.txt"));
        writeText(victim, "original");
        const QString path = folder.filePath(QStringLiteral("carta.odt"));
        QVERIFY(QFile::link(victim, path));

        // The path is a link to a file elsewhere; writing must put a regular file of mode 0600 in
        // its place and leave the target's contents as they were.
        files::writePrivateFile(path, "modelo");
        QCOMPARE(contents(victim), QByteArray("original"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(contents(path), QByteArray("modelo"));
        QCOMPARE(modeOf(path), 0600);
        // Nothing else is left in the folder.
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("carta.odt")});

        // An existing file is replaced whole.
        files::writePrivateFile(path, "2");
        QCOMPARE(contents(path), QByteArray("2"));
    }

    // The containing folder is checked before any write: a world-writable folder is refused with a
    // message holding the given text, and no file appears in it.
    void onlyAPrivateFolderIsWritten()
    {
        QTemporaryDir base;
        const QString open = base.filePath(QStringLiteral("aberta"));
        QVERIFY(QDir().mkdir(open));
        QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0777), 0);
        QVERIFY(errorOf([&] { files::writePrivateFile(open + QStringLiteral("/carta.odt"), "x"); })
                    .contains(QStringLiteral("não é particular")));
        QVERIFY(!QFileInfo::exists(open + QStringLiteral("/carta.odt")));

        // The link points at the base folder, which is itself private, so the refusal comes from
        // the folder being reached through a link; nothing lands in the base through it.
        const QString link = base.filePath(QStringLiteral("atalho"));
        QVERIFY(QFile::link(base.path(), link));
        QVERIFY(!errorOf([&] { files::writePrivateFile(link + QStringLiteral("/carta.odt"), "x"); }).isEmpty());
        QVERIFY(!QFileInfo::exists(base.filePath(QStringLiteral("carta.odt"))));

        // A path ending in ".." names no file of its own and is refused.
        QVERIFY(!errorOf([&] { files::writePrivateFile(base.path() + QStringLiteral("/.."), "x"); }).isEmpty());
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating any application object.
QTEST_APPLESS_MAIN(TstPrivateFiles)
#include "tst_privatefiles.moc"
