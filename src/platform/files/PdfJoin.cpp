/*
 * Merges PDF files with qpdf into one output written through OutputFile, so a partial result never
 * appears under the final name. joinPdfFiles loads each input and copies its pages, in order, into
 * an empty document, then writes that document. joinPdfFilesInGroups repeats this over batches in
 * a work folder until few enough files remain for one last join.
 */
#include "PdfJoin.h"

#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <stdexcept>
#include <vector>

namespace files {

void joinPdfFiles(const QStringList& inputs, const QString& output)
{
    if (inputs.isEmpty())
        throw std::runtime_error("Nenhum PDF para juntar.");
    // Inputs stay open until the output is written: their pages are copied then.
    std::vector<std::unique_ptr<QPDF>> sources;
    QPDF joined;
    joined.emptyPDF();
    QPDFPageDocumentHelper pages(joined);
    for (const QString& input : inputs) {
        auto source = std::make_unique<QPDF>();
        try {
            // A damaged copy is an error, not a file to patch up.
            source->setSuppressWarnings(true);
            source->setAttemptRecovery(false);
            source->processFile(QFile::encodeName(input).constData());
            std::vector<QPDFPageObjectHelper> inputPages = QPDFPageDocumentHelper(*source).getAllPages();
            // An input without pages is refused, so each input adds at least one page.
            if (inputPages.empty())
                throw std::runtime_error("o arquivo não tem páginas");
            for (QPDFPageObjectHelper& page : inputPages)
                pages.addPage(page, false);
        } catch (const std::exception& e) {
            // Every error while reading is rewritten to name the input, so the user learns which
            // file failed.
            throw std::runtime_error(QStringLiteral("Não foi possível ler o PDF %1: %2")
                                         .arg(QDir::toNativeSeparators(input), QString::fromLocal8Bit(e.what()))
                                         .toStdString());
        }
        sources.push_back(std::move(source));
    }
    // The writer's bytes go through checked writes: a full disk is an error, not a short file.
    class Output final : public Pipeline {
    public:
        // The pipeline has no next stage; each byte ends in OutputFile::write, and its WriteError
        // passes up through the writer to the first catch below.
        explicit Output(OutputFile& file) : Pipeline("output", nullptr), m_file(file) {}
        void write(unsigned char const* data, size_t len) override
        {
            m_file.write(reinterpret_cast<const char*>(data), qint64(len));
        }
        // Nothing is held back here: each write already went to the file, and commit does the
        // sync.
        void finish() override {}

    private:
        OutputFile& m_file;
    };
    OutputFile file(output);
    Output pipeline(file);
    try {
        QPDFWriter writer(joined);
        writer.setOutputPipeline(&pipeline);
        writer.setStaticID(false);
        writer.write();
    } catch (const WriteError&) {
        throw; // names the file and the cause
    } catch (const std::exception& e) {
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o PDF %1: %2")
                                     .arg(QDir::toNativeSeparators(output), QString::fromLocal8Bit(e.what()))
                                     .toStdString());
    }
    // Reached only after the writer succeeded; on any exception the destructor of file removes the
    // partial output.
    file.commit();
}

void joinPdfFilesInGroups(QStringList inputs, const QString& output, const QString& workDir, int group,
                          bool removeInputs)
{
    // group must be at least 2, or a level never shortens the list. Example: 25 inputs with group
    // 10 make three level-0 files, from 10, 10 and 5 inputs, and those 3 then join straight into
    // output.
    for (int level = 0; inputs.size() > group; ++level) {
        QStringList joined;
        for (qsizetype g = 0; g < inputs.size(); g += group) {
            const QStringList some = inputs.mid(g, group);
            // Names carry the level and a zero-padded batch number, so the files of one level sort
            // in order and never collide with those of the next level.
            joined << QStringLiteral("%1/grupo-%2-%3.pdf").arg(workDir).arg(level).arg(g / group, 8, 10, QLatin1Char('0'));
            joinPdfFiles(some, joined.last());
            // Groups of this join always go; the caller's files only when asked.
            if (level > 0 || removeInputs) {
                for (const QString& part : some)
                    QFile::remove(part);
            }
        }
        inputs = joined;
    }
    joinPdfFiles(inputs, output);
    // After the last join, the inputs are removed only when they are this function's own group
    // files, recognised by the work-folder prefix.
    if (inputs.size() > 0 && inputs.first().startsWith(workDir + QStringLiteral("/grupo-"))) {
        for (const QString& part : inputs)
            QFile::remove(part);
    }
}

} // namespace files
