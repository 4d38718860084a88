/*
 * Helpers that let office tests look at the system from outside. They find office processes and
 * process groups through /proc and signal or stop those groups. They read PDFs through the
 * pdftotext and pdfinfo tools. They also build zip archives, OpenDocument files and a .docx whose
 * content links to a URL or carries macros. ConnectionCounter is a loopback HTTP listener that
 * accepts and counts connections on its own thread, and mark places a known request in its log to
 * order events. CupsServer runs a private cupsd in its own directory. It points CUPS_SERVER and
 * the CUPS library at that daemon's socket, and stop restores the previous setting.
 */
#include "OfficeTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <cups/cups.h>
#include <zip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <unistd.h>

// Finds the office processes started for this test process through the pipe name, which carries
// this process's id.
QList<qint64> officeProcessesOfThisTest()
{
    return officeProcessesOf(QCoreApplication::applicationPid());
}

QList<qint64> processesWithCommandLine(const QStringList& words)
{
    QList<qint64> found;
    // Scans every numeric /proc entry. Processes that vanish, or whose cmdline cannot be read, are
    // skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // cmdline separates arguments with NUL bytes. Turning them into spaces lets a word match
        // inside one argument, and also across two. Kernel threads have an empty cmdline and never
        // match.
        const QString line = QString::fromUtf8(cmdline.readAll().replace('\0', ' '));
        bool all = !line.isEmpty();
        // Every word must occur. An empty word list matches every process with a non-empty command
        // line.
        for (const QString& w : words)
            all = all && line.contains(w);
        if (all)
            found << pid;
    }
    return found;
}

QList<qint64> officeProcessesOf(qint64 owner)
{
    // The trailing underscore closes the number. For owner 12, "pipe,name=zekta_12_" does not
    // match a pipe named for owner 123.
    return processesWithCommandLine({QStringLiteral("pipe,name=zekta_%1_").arg(owner)});
}

QString pdfLayoutText(const QString& path)
{
    QProcess p;
    // "-" sends the layout-preserving text to standard output. If the tool fails, or does not
    // finish within two minutes, whatever was read so far is returned, possibly nothing.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPageCount(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(120000);
    // Takes the number from pdfinfo's "Pages:" line. Without such a line the capture is empty and
    // toInt gives 0.
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+([0-9]+)"), QRegularExpression::MultilineOption);
    return pages.match(QString::fromUtf8(p.readAllStandardOutput())).captured(1).toInt();
}

QStringList folderEntries(const QString& dir)
{
    // Hidden and system entries are included, . and .. left out, and the list is sorted by name. A
    // test can assert that a folder is empty or holds exactly the expected files.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

namespace {

// One process of a group: its id and the one-letter state from /proc/<pid>/stat.
struct ProcessOfGroup {
    qint64 pid;
    char state; // 'R', 'S', 'T'...
};

// The processes of a process group, from /proc.
QList<ProcessOfGroup> processesOfGroup(qint64 group)
{
    QList<ProcessOfGroup> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the name: state, parent, group.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Keeps a process only when its third field equals group and its state field is not empty.
        if (fields.size() > 2 && fields[2].toLongLong() == group && !fields[0].isEmpty())
            found.append({pid, fields[0].at(0)});
    }
    return found;
}

} // namespace

// Returns the first process of the group whose command line contains soffice.bin, or 0 when there
// is none.
qint64 officeMainProcess(qint64 group)
{
    for (const ProcessOfGroup& p : processesOfGroup(group)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p.pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("soffice.bin"))
            return p.pid;
    }
    return 0;
}

bool signalOfficeGroup(qint64 group, int signal)
{
    // A negative pid sends the signal to the whole process group. If the kill fails, false comes
    // back at once.
    if (::kill(-pid_t(group), signal) != 0)
        return false;
    // Only SIGSTOP waits. Every process of the group must show T (stopped) or Z (zombie), so the
    // caller goes on only once the group is frozen. The wait gives up with false after 30 s.
    if (signal != SIGSTOP)
        return true;
    // Polled without an event loop: a worker thread of the program calls this from a hook.
    const QDeadlineTimer deadline(30000);
    for (;;) {
        const QList<ProcessOfGroup> processes = processesOfGroup(group);
        // An empty list does not count as stopped. A group that vanished waits out the deadline
        // and returns false.
        if (!processes.isEmpty() && std::all_of(processes.begin(), processes.end(), [](const ProcessOfGroup& p) {
                return p.state == 'T' || p.state == 'Z';
            }))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

QString officePipePath(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray args = cmdline.readAll();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("pipe,name=([^;]+);")).match(QString::fromUtf8(args));
    // Builds /tmp/OSL_PIPE_<uid>_<name> from the captured name, which must be followed by ";". For
    // uid 1000 and name zekta_5_a this gives /tmp/OSL_PIPE_1000_zekta_5_a. An unreadable cmdline
    // or no match gives an empty string.
    return m.hasMatch() ? QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(m.captured(1)) : QString();
}

QString documentText(office::OODocument& document, const QString& path)
{
    // Exports through the document's own text filter as UTF-8 and reads the file back. Whatever
    // storeToURL throws is not caught here. A file that cannot be read back gives an empty string.
    document.storeToURL(QUrl::fromLocalFile(path).toString(),
                        {{QStringLiteral("FilterName"), QStringLiteral("Text (encoded)")},
                         {QStringLiteral("FilterOptions"), QStringLiteral("UTF8")}});
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(f.readAll());
    // Drops a leading byte order mark, so comparisons see only the document's text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

bool writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces an existing archive instead of adding to it.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto& [name, bytes] : entries) {
        // The source borrows the bytes without copying, since freep is 0. libzip reads them at
        // zip_close, while entries is still alive.
        zip_source_t* source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        // On failure the unused source is freed and the whole archive is discarded, so nothing is
        // written.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        // The first entry is stored uncompressed. The OpenDocument format requires this for the
        // leading mimetype entry, which writeOdt always puts first.
        if (index == 0)
            zip_set_file_compression(zip, 0, ZIP_CM_STORE, 0);
    }
    return zip_close(zip) == 0;
}

QStringList zipEntryNames(const QString& path)
{
    QStringList names;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return names;
    // Names come in archive order; an archive that cannot be opened gives an empty list.
    const zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        names << QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
    zip_discard(zip);
    return names;
}

QByteArray zipEntry(const QString& path, const QString& name)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return {};
    QByteArray bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    // zip_stat's size sizes the buffer, and a short read clears it. Callers get the whole entry or
    // nothing; a missing entry also gives an empty array.
    if (zip_stat(zip, name.toUtf8().constData(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        if (zip_file_t* file = zip_fopen(zip, name.toUtf8().constData(), 0)) {
            bytes.resize(qsizetype(st.size));
            if (zip_fread(file, bytes.data(), st.size) != zip_int64_t(st.size))
                bytes.clear();
            zip_fclose(file);
        }
    }
    zip_discard(zip);
    return bytes;
}

namespace {

// Namespace declarations shared by the root elements of content.xml and settings.xml.
const QByteArray OdtNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\" "
    "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dom=\"http://www.w3.org/2001/xml-events\" "
    "xmlns:ooo=\"http://openoffice.org/2004/office\" office:version=\"1.3\"";

// An OpenDocument text: its body, what goes before the body, and more files (listed in the manifest).
bool writeOdt(const QString& path, const QByteArray& body, const QByteArray& beforeBody = {},
              const QList<std::pair<QString, QByteArray>>& more = {})
{
    // The manifest lists the root, content.xml and each extra file, all extra files with the
    // text/xml media type.
    QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
                          "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
                          "<manifest:file-entry manifest:full-path=\"/\" "
                          "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
                          "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>";
    for (const auto& [name, bytes] : more)
        manifest += "<manifest:file-entry manifest:full-path=\"" + name.toUtf8() + "\" manifest:media-type=\"text/xml\"/>";
    manifest += "</manifest:manifest>";
    // Every body starts with a paragraph holding the <<NOME>> tag, escaped for XML, so each
    // generated document has a tag to find. beforeBody goes inside the root, ahead of office:body.
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content " + OdtNamespaces + ">"
        + beforeBody + "<office:body><office:text><text:p>Prezado &lt;&lt;NOME&gt;&gt;,</text:p>" + body
        + "</office:text></office:body></office:document-content>";
    QList<std::pair<QString, QByteArray>> entries{{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                                                  {QStringLiteral("META-INF/manifest.xml"), manifest},
                                                  {QStringLiteral("content.xml"), content}};
    // mimetype comes first, so writeZip stores it uncompressed; the extra files follow
    // content.xml.
    return writeZip(path, entries + more);
}

QByteArray frame(const QByteArray& inner)
{
    // Wraps a drawing element in a 2 cm frame, anchored as a character inside a paragraph of its
    // own.
    return "<text:p><draw:frame draw:name=\"f\" text:anchor-type=\"as-char\" svg:width=\"2cm\" svg:height=\"2cm\">"
        + inner + "</draw:frame></text:p>";
}

} // namespace

bool writeLinkingTemplate(const QString& path, const QString& kind, const QString& url)
{
    const QByteArray href = url.toUtf8().toPercentEncoding(":/");
    // The xlink attributes mark the reference as embedded and actuated on load.
    const QByteArray link = " xlink:href=\"" + href + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>";
    // kind picks an image, an object, an OLE object, a linked section or a .docx external image.
    // Any other kind writes nothing and returns false.
    if (kind == u"image")
        return writeOdt(path, frame("<draw:image" + link));
    if (kind == u"object")
        return writeOdt(path, frame("<draw:object" + link));
    if (kind == u"ole")
        return writeOdt(path, frame("<draw:object-ole" + link));
    if (kind == u"section") {
        // The document asks for its links to be updated on load.
        const QByteArray settings =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-settings " + OdtNamespaces
            + "><office:settings><config:config-item-set config:name=\"ooo:configuration-settings\">"
              "<config:config-item config:name=\"LinkUpdateMode\" config:type=\"short\">2</config:config-item>"
              "</config:config-item-set></office:settings></office:document-settings>";
        // The section takes its content from href and holds a placeholder paragraph. settings.xml
        // goes in as an extra file, so the manifest lists it.
        return writeOdt(path,
                        "<text:section text:name=\"Ligada\"><text:section-source xlink:href=\"" + href
                            + "\" xlink:type=\"simple\" xlink:show=\"embed\"/><text:p>x</text:p></text:section>",
                        {}, {{QStringLiteral("settings.xml"), settings}});
    }
    // A minimal .docx whose picture points through r:link to an external relationship (TargetMode
    // External) that targets href; no image is embedded.
    if (kind == u"docx image") {
        const QByteArray types =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
            "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
        const QByteArray rels =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/></Relationships>";
        const QByteArray documentRels =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rIdImg\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" + href
            + "\" TargetMode=\"External\"/></Relationships>";
        const QByteArray document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
            "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>"
            "<w:p><w:r><w:t>Prezado &lt;&lt;NOME&gt;&gt;,</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline>"
            "<wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"P\"/><a:graphic>"
            "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
            "<pic:cNvPr id=\"1\" name=\"P\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link=\"rIdImg\"/>"
            "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
            "<a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
            "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p></w:body></w:document>";
        return writeZip(path, {{QStringLiteral("[Content_Types].xml"), types},
                               {QStringLiteral("_rels/.rels"), rels},
                               {QStringLiteral("word/_rels/document.xml.rels"), documentRels},
                               {QStringLiteral("word/document.xml"), document}});
    }
    return false;
}

bool writeMacroTemplate(const QString& path)
{
    // Binds the document's dom:load event to Standard.Module1.Main, stored in the document. The
    // "&" in the script URL is escaped as &amp;.
    const QByteArray events =
        "<office:scripts><office:event-listeners><script:event-listener script:language=\"ooo:script\" "
        "script:event-name=\"dom:load\" xlink:type=\"simple\" "
        "xlink:href=\"vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=document\"/>"
        "</office:event-listeners></office:scripts>";
    QByteArray libraries = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><library:libraries "
                           "xmlns:library=\"http://openoffice.org/2000/library\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";
    QList<std::pair<QString, QByteArray>> more;
    // Builds two Basic libraries, each with a Module1 holding an empty Sub Main. Both are listed
    // in the container, and each gets its own script-lb.xml and module file.
    for (const char* name : {"Standard", "Ferramentas"}) {
        const QByteArray n(name);
        libraries += "<library:library library:name=\"" + n + "\" library:link=\"false\"/>";
        more.append({QStringLiteral("Basic/%1/script-lb.xml").arg(QLatin1String(name)),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><library:library "
                     "xmlns:library=\"http://openoffice.org/2000/library\" library:name=\"" + n
                         + "\" library:readonly=\"false\" library:passwordprotected=\"false\">"
                           "<library:element library:name=\"Module1\"/></library:library>"});
        more.append({QStringLiteral("Basic/%1/Module1.xml").arg(QLatin1String(name)),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><script:module xmlns:script=\"http://openoffice.org/2000/script\" "
                     "script:name=\"Module1\" script:language=\"StarBasic\">Sub Main\nEnd Sub\n</script:module>"});
    }
    libraries += "</library:libraries>";
    // Puts the library container ahead of the per-library files built in the loop.
    more.prepend({QStringLiteral("Basic/script-lc.xml"), libraries});
    // The body stays empty apart from the <<NOME>> paragraph, and the event listeners go before
    // the body.
    return writeOdt(path, {}, events, more);
}

// Binds loopback port 0, so the system picks a free port, which getsockname then reports.
ConnectionCounter::ConnectionCounter()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // If any step fails, the socket is closed, m_socket becomes -1 and no serving thread starts.
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_socket, 64) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    // The thread starts only after m_socket and m_port are set, since serve uses the socket.
    m_thread = std::thread([this] { serve(); });
}

ConnectionCounter::~ConnectionCounter()
{
    // serve checks m_stop between 50 ms polls. join therefore waits about that long, plus up to 2
    // s for a client being read.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after join, so serve never polls a closed descriptor.
    if (m_socket >= 0)
        ::close(m_socket);
}

void ConnectionCounter::serve()
{
    while (!m_stop) {
        pollfd p{m_socket, POLLIN, 0};
        // A timeout or an error loops back to check m_stop again.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Counted on accept, before any read, so a client that sends nothing still counts for
        // waitForCount.
        ++m_count;
        // The request line, when one comes soon; a bare connection counts all the same.
        QByteArray request;
        pollfd c{client, POLLIN, 0};
        // Waits up to 2 s for data and reads one buffer of at most 512 bytes. Only the text before
        // the first "\r" is kept, for example "GET /x HTTP/1.0".
        if (::poll(&c, 1, 2000) > 0) {
            char buffer[512];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n > 0)
                request = QByteArray(buffer, int(n)).split('\r').first();
        }
        // Each connection gets an empty 404 and is closed; "sizeof answer - 1" leaves out the
        // terminating NUL.
        const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
        ::close(client);
        // The line is recorded after the reply, as an empty string for a silent client. Other
        // threads read m_requests through requests(), hence the lock.
        std::lock_guard lock(m_mutex);
        m_requests << QString::fromLatin1(request);
    }
}

QStringList ConnectionCounter::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so callers can scan it without holding the mutex.
    return m_requests;
}

bool ConnectionCounter::waitForCount(int n, int ms) const
{
    const QDeadlineTimer deadline(ms);
    // Polls every 10 ms until at least n connections were accepted, or returns false once ms has
    // passed.
    while (m_count < n) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Sends "GET /<marker> HTTP/1.0" to this counter and waits until serve has logged it. serve
// handles one connection at a time, so lines before the marker in requests() were accepted
// earlier. The marker connection itself also raises the count.
bool ConnectionCounter::mark(const QString& marker, int ms)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    const QByteArray request = "GET /" + marker.toLatin1() + " HTTP/1.0\r\n\r\n";
    // Sending less than the whole request counts as failure. Closing right after the send still
    // lets serve read the bytes that arrived.
    const bool sent = client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    if (client >= 0)
        ::close(client);
    if (!sent)
        return false;
    // This is exactly the line serve records for the marker: the request up to its first "\r".
    const QString line = QStringLiteral("GET /%1 HTTP/1.0").arg(marker);
    const QDeadlineTimer deadline(ms);
    while (!requests().contains(line)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Remembers CUPS_SERVER as it was. qgetenv gives a null array when the variable is unset, and stop
// uses that to unset it again.
CupsServer::CupsServer() : m_previousServer(qgetenv("CUPS_SERVER")) {}

CupsServer::~CupsServer()
{
    // stop also restores CUPS_SERVER, so destruction undoes start's environment change even after
    // a failed start.
    stop();
}

QStringList CupsServer::jobFiles() const
{
    // With PreserveJobFiles on, cupsd keeps each job's data as a d* file in the spool directory;
    // they are listed sorted by name.
    const QDir spool(m_dir.filePath(QStringLiteral("spool")));
    QStringList files;
    for (const QString& name : spool.entryList({QStringLiteral("d*")}, QDir::Files, QDir::Name))
        files << spool.filePath(name);
    return files;
}

bool CupsServer::start(QString* error)
{
    const QString d = m_dir.path();
    // These subdirectories back the spool, cache, state, temp and log paths named in
    // cups-files.conf, and they must exist before cupsd starts.
    for (const char* sub : {"spool", "cache", "state", "log", "tmp"})
        QDir(d).mkpath(QString::fromLatin1(sub));
    QFile conf(m_dir.filePath(QStringLiteral("cupsd.conf")));
    QFile files(m_dir.filePath(QStringLiteral("cups-files.conf")));
    if (!conf.open(QIODevice::WriteOnly) || !files.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the configuration");
        return false;
    }
    // Listens only on a socket in the directory and turns off browsing and the web interface. It
    // keeps job history and files for jobFiles and completedJobs, and allows every operation to
    // anyone.
    conf.write(QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\nPreserveJobHistory Yes\nPreserveJobFiles Yes\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                   .arg(socketPath())
                   .toUtf8());
    // Every path points into the directory. FileDevice Yes permits the file: device URI that
    // addQueue uses with /dev/null.
    files.write(QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                               "TempDir %1/tmp\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                               "PageLog %1/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n")
                    .arg(d)
                    .toUtf8());
    // Closing flushes both files before cupsd reads them.
    conf.close();
    files.close();

    m_cupsd.setProgram(QStringLiteral("/usr/sbin/cupsd"));
    // -f keeps cupsd in the foreground as a child that QProcess can watch and stop; -c and -s name
    // the two configuration files.
    m_cupsd.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), conf.fileName(), QStringLiteral("-s"),
                          files.fileName()});
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    m_cupsd.setStandardOutputFile(m_dir.filePath(QStringLiteral("cupsd.out")));
    // The daemon ends with the test, also when the test dies.
    m_cupsd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_cupsd.start();
    if (!m_cupsd.waitForStarted(10000)) {
        *error = QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        return false;
    }
    QDeadlineTimer deadline(30000);
    // Polls every 20 ms for the socket, for up to 30 s. It gives up early if the daemon has
    // exited, and then stops it and restores the environment.
    while (!QFileInfo::exists(socketPath())) {
        if (m_cupsd.state() == QProcess::NotRunning || deadline.hasExpired()) {
            *error = QStringLiteral("cupsd did not open its socket");
            stop();
            return false;
        }
        QThread::msleep(20);
    }
    // Both the environment, for child processes and tools, and the CUPS library in this process
    // now point at the private server.
    qputenv("CUPS_SERVER", socketPath().toUtf8());
    cupsSetServer(socketPath().toUtf8().constData());
    return true;
}

void CupsServer::stop()
{
    // terminate sends SIGTERM and waits up to 10 s, then kill sends SIGKILL and waits up to 5 s
    // more. A daemon that is not running is skipped.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(10000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
    }
    // Restores the value captured in the constructor, and cupsSetServer(nullptr) puts the library
    // back on its default server.
    if (m_previousServer.isNull())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", m_previousServer);
    cupsSetServer(nullptr);
}

bool CupsServer::tool(const QString& program, const QStringList& args) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -h points each command-line tool at the private server's socket, ahead of the tool's own
    // arguments.
    p.start(program, QStringList{QStringLiteral("-h"), socketPath()} + args);
    if (!p.waitForFinished(30000))
        return false;
    // True only for a normal exit with status 0 within 30 s. A program that cannot start also
    // gives false, because waitForFinished fails.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool CupsServer::addQueue(const QString& name) const
{
    // -E enables the queue and lets it accept jobs, -v sends output to /dev/null through the file
    // device, and -m raw passes job data unfiltered.
    return tool(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                                      QStringLiteral("-v"), QStringLiteral("file:///dev/null"),
                                                      QStringLiteral("-m"), QStringLiteral("raw")});
}

bool CupsServer::setEnabled(const QString& name, bool enabled) const
{
    return tool(enabled ? QStringLiteral("/usr/sbin/cupsenable") : QStringLiteral("/usr/sbin/cupsdisable"), {name});
}

int CupsServer::completedJobs(const QString& name) const
{
    cups_job_t* jobs = nullptr;
    // Asks the default connection, which start pointed at the private server, for the queue's
    // completed jobs. myjobs 0 counts every user's jobs. The result is the job count, or -1 on
    // error.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.toUtf8().constData(), 0, CUPS_WHICHJOBS_COMPLETED);
    // Only the count is returned, so the job array is freed here; a negative n frees it with 0
    // entries.
    if (jobs)
        cupsFreeJobs(n > 0 ? n : 0, jobs);
    return n;
}
