#pragma once
// The one rule of every document editor (the document frames and the receipt/payment editor) for
// a save whose outcome is unknown (the reply was lost or unreadable): nothing is sent again before
// the server was asked what it holds.
//   - An existing document is read back: as it was loaded, the save goes on; changed on the
//     server, the editor takes the server's document under what was typed and nothing is sent.
//   - A new document is looked for among the operator's documents of its kind made after the
//     send (a key above the newest one read just before it), compared with what was sent: the
//     header columns and the lines. Found, it is the saved document, with its id and number; not
//     there, the editor sends it once more.
// A read that fails decides nothing: the outcome stays unknown and nothing is sent.

#include "billsave.h"

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// A save of unknown outcome, kept by its editor until the next 保存.
struct UnknownSave {
    bool pending = false;
    EditBillSnapshot sent;     // what went out
    qint64 newestBefore = -1;  // new document: the newest key before the send (-1 not read)
};

// What the server holds of a save of unknown outcome.
struct ServerDocument {
    enum Verdict {
        ReadFailed,  // not known: nothing may be sent
        NotSaved,    // new document: not on the server, it may be sent once more
        Saved,       // new document: the server holds what was sent (id, master, lines)
        AsLoaded,    // existing document: as loaded, the same changes may be sent
        Changed,     // existing document: changed on the server (master, lines)
    };
    Verdict verdict = ReadFailed;
    qint64 id = 0;
    std::shared_ptr<MemTable> master = std::make_shared<MemTable>();  // one row
    QList<std::shared_ptr<MemTable>> lines;                          // by line table
};

// An existing document as its editor loaded it.
struct LoadedDocument {
    QHash<QString, QString> header;                // LoadedHeaderLiterals of its row
    QList<std::shared_ptr<const MemTable>> lines;  // by line table
};

// Worker: the newest key of the documents behind tables (0 when there is none), -1 when it
// cannot be read.
qint64 NewestDocumentKey(const HttpClient &client, const DocReadTables &tables);

// True when the header row (row of master) and the line tables (none: the header alone) hold the
// new document sent: every
// header column sent that the row has (the words and digit boxes of an amount and the outstanding
// amount aside), the typed code, and line for line the product, unit, quantity, price, discount,
// amount and settled document, in any order. Numbers agree to the fourth decimal.
bool HoldsSentDocument(const EditBillSnapshot &sent, const MemTable &master, int row,
                       const QList<const MemTable *> &lines);

// True when the snapshots of a new document hold the same header lists, typed code and line
// tables, row for row and cell for cell (the document as it stands against what was sent).
bool SameNewDocument(const EditBillSnapshot &a, const EditBillSnapshot &b);

// Worker: what the server holds of the save u (existing documents against loaded).
ServerDocument FindServerDocument(const HttpClient &client, const UnknownSave &u, const LoadedDocument &loaded);

// The steps of an editor after the check.
struct UnknownSaveSteps {
    std::function<void()> over;                  // first, whatever the verdict (may be unset)
    std::function<void()> send;                  // NotSaved, AsLoaded: the save goes on
    std::function<void(ServerDocument &)> take;  // Saved, Changed: the server's document
};

// GUI thread: the next 保存 after a save of unknown outcome. The check runs behind the wait window;
// a failed read says so, a changed existing document says so after take.
void CheckUnknownSave(QWidget *editor, const HttpClientPtr &client, UnknownSave u, LoadedDocument loaded,
                      UnknownSaveSteps steps);
