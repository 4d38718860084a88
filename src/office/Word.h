#pragma once

#include "Automation.h"

#include <memory>

namespace office {

// The calls the program makes on Microsoft Word, by the names Word gives them.

class WordDocument {
public:
    virtual ~WordDocument() = default;
    // The document now belongs to the new path.
    virtual void SaveAs(const QString& fileName) = 0;
    // Content.Find.Execute(FindText, ReplaceWith): replaces one occurrence of the text in the
    // whole document; false when none is left.
    virtual bool ContentFindExecute(const QString& findText, const QString& replaceWith) = 0;
    // ExportAsFixedFormat(OutputFileName, wdExportFormatPDF): the document as a PDF file.
    virtual void ExportAsFixedFormat(const QString& outputFileName) = 0;
    // printOut(Background, Copies).
    virtual void PrintOut(bool background, int copies) = 0;
    // Close(SaveChanges).
    virtual void Close(bool saveChanges) = 0;
};

class WordDocuments {
public:
    virtual ~WordDocuments() = default;
    // A new document object for the file; after the previous document of that path was saved
    // under another name, a fresh copy of the file.
    virtual std::shared_ptr<WordDocument> Open(const QString& fileName) = 0;
};

class WordApplication : public AutomationObject {
public:
    virtual void setVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual std::shared_ptr<WordDocuments> Documents() = 0;
    // Selection.TypeText(Text): the text goes in at the insertion point.
    virtual void SelectionTypeText(const QString& text) = 0;
    virtual void setActivePrinter(const QString& deviceName) = 0;
    // Quit(SaveChanges): Word ends; open documents are closed.
    virtual void Quit(bool saveChanges) = 0;
};

} // namespace office
