#pragma once

#include "office/OpenOffice.h"
#include "office/Word.h"

#include <QStringList>

#include <memory>

// Test doubles of the two word processors. They honour the calls' contracts on plain-text
// files (a document is the file's text) and write every call to a shared log.
struct OfficeLog {
    QStringList calls;
    int created = 0;
    int failCreateAfter = -1; // creation fails once this many objects were created
    int failOpenAt = -1;      // Open/loadComponentFromURL number n (0-based) fails
    int failPrintAt = -1;     // setPrinter call number n (0-based) fails
    bool hung = false;        // those failures are an office that stopped answering
    bool failStore = false;   // storeToURL and storeAsURL fail
    int failStoreAt = -1;     // storeToURL call number n (0-based) fails
    bool restoreFails = false; // restore answers false: the document did not come back whole
    int opens = 0;
    int printerCalls = 0;
    int storeCalls = 0;
    QStringList printed; // the text of each document printed

    struct Doc {
        QString path;       // the file the document belongs to
        QString text;       // its content
        QString title;      // its window's title; empty: the file name
        bool open = true;
        bool hidden = false;
        QVariant macroMode;
        qsizetype anchor = 0, caret = 0; // the view cursor
    };
    QList<std::shared_ptr<Doc>> docs; // in opening order
};

// "Word.Application": Find.Execute replaces one occurrence (case-insensitive, Word's default).
std::shared_ptr<office::WordApplication> makeWordDouble(std::shared_ptr<OfficeLog> log);
// Word's ExportAsFixedFormat and OpenOffice's "writer_pdf_Export" write a real PDF of the text.
// "com.sun.star.ServiceManager": replaceAll honours the descriptor's case switch. Text between
// "[[" and "]]" is a section protected with a password: replaceAll leaves it, beginMerge names
// it, findTags says "seção protegida" for it and "texto" elsewhere. Documents have no shapes
// and no headers.
std::shared_ptr<office::OOServiceManager> makeOpenOfficeDouble(std::shared_ptr<OfficeLog> log);

// Registers the doubles under the two names.
void registerWordDouble(office::AutomationRegistry& registry, std::shared_ptr<OfficeLog> log);
void registerOpenOfficeDouble(office::AutomationRegistry& registry, std::shared_ptr<OfficeLog> log);
