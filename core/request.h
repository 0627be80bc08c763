#pragma once
// The server request layer: the request envelope, the reply reader and the generic data
// commands. Every function here blocks on the calling (worker) thread, never throws, never
// touches a widget (ShowInfo excepted: GUI thread only) and never retries.

#include "platform/httpclient.h"
#include "platform/json.h"
#include "platform/memtable.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string_view>

// Failure texts of the write commands.
inline constexpr char16_t kSaveFailedText[] = u"保存失败！";
inline constexpr char16_t kDeleteFailedText[] = u"删除失败！";

// The failure text of a document state change by proflag (0 audit, 1 unaudit, 2 void, 3 unvoid,
// any other value delete).
QString BillStateFailureText(int proflag);

// How a write command ended, read from its reply.
enum class SaveOutcome {
    Saved,    // a 2xx reply whose msg is the empty text
    Refused,  // a 2xx reply whose msg is a text that is not empty: the server's reason
    Unknown,  // anything else: no complete reply, a status outside 2xx, a body that is not the
              // reply envelope, msg missing or not a text; the server may have written it
};

struct SaveReply {
    SaveOutcome outcome = SaveOutcome::Unknown;
    QString msg;      // Refused: the server's text
    qint64 newId = 0; // the id under the key asked for, 0 when it cannot be read (or unknown)
    QString why;      // Unknown: why (for logs)
};

// Paging figures of one LoadPage, for the caller that asked for them.
struct PageInfo {
    int dataPage = 0;
    int dataCount = 0;
    QString error;  // why the read failed (never empty then); empty when it went through
};

// The head of every command: "loginflag" "0", "accountid" AccountId, "opid" OperatorId.
JsonObject RequestHead();

// The reply of one command. ok() when the reply was a JSON object whose first member (whatever
// its name) is an array whose element 0 is an object: that object is the result.
class CommandReply {
public:
    CommandReply();
    CommandReply(CommandReply &&) noexcept;
    CommandReply &operator=(CommandReply &&) noexcept;
    ~CommandReply();

    bool ok() const { return m_result.isObject(); }
    JsonNode result() const { return m_result; }
    HttpClient::Result http;  // transport outcome; http.body holds the raw reply bytes
    QString error;            // why the reply is unusable (for logs), empty when ok()

    // A key is read as the text of its value (a text's content, a number's decimal text).
    // False when the result lacks the key or its value is neither (null, true, an array, an
    // object) or a text of only NUL characters: a write whose msg is not a text then fails.
    bool readText(std::string_view key, QString &out) const;
    // The same text as UTF-8 bytes; a JSON text's bytes are not copied (out is then valid only
    // while the reply lives).
    bool readUtf8(std::string_view key, QByteArray &out) const;
    // Strict integer: "12" and 12 both give 12. False when missing or not an integer.
    bool readInt(std::string_view key, qint64 &out) const;
    bool readInt(std::string_view key, int &out) const;  // also false outside 32 bits

    // Overwrites the raw reply and the parsed texts with zeros and frees them.
    void wipe();

private:
    friend CommandReply PostCommandTo(const HttpClient &, const QString &, const JsonObject &);
    std::unique_ptr<JsonDocument> m_doc;
    JsonNode m_result;
};

// The one reading of a save's reply, for every write command. With idKey, newId is that key's
// value when it is an integer from 1 to 2^31-1 (a JSON integer or the text of one).
SaveReply ReadSaveReply(const CommandReply &reply, std::string_view idKey = {});

// Posts request (serialised 7-bit) to ServerBaseUrl + command and reads the reply envelope.
// The serialised request bytes are wiped after sending. Builds every command of the client:
// start from RequestHead() (or the head a command's dialog needs) and add the command's keys.
CommandReply PostCommand(const HttpClient &client, const QString &command, const JsonObject &request);
// The same to a full URL (the connection handshake posts to the base URL of its attempt).
CommandReply PostCommandTo(const HttpClient &client, const QString &url, const JsonObject &request);

// Reads datacontent into table (closed first; 0 decoded bytes leave it closed) and moves to
// the first row. False when the key is missing or the payload does not load.
bool ReadTablePayload(const CommandReply &reply, MemTable &table, QString *error = nullptr);

// AA_GetPackData/. Fills table (closed when the read fails or returns no payload). Sets
// DataPage/DataCount of the session and, when given, *page.
void LoadPage(MemTable &table, const HttpClient &client, int flag, const QString &tablename,
              const QString &fldname, const QString &sort, int curpage, const QString &condition,
              PageInfo *page = nullptr);

// The text of a save whose outcome is unknown: the failure text and the hint that the server may
// have saved it.
QString NoReplyText(const QString &failure);
// The same for a document that was to be audited in its save: it may be saved and audited.
QString AuditNoReplyText();
// The same for a record of an editor, named by record ("员工资料"): it may be saved.
QString RecordNoReplyText(const QString &failure, const QString &record);

// A new record the server saved without giving its id.
QString SavedWithoutIdText();
// The next save after an unknown outcome found the record on the server changed since it was loaded.
QString ServerChangedText();
// The next save after an unknown outcome found the new document on the server under its number
// (code): saved, and not sent again; or saved, while the window holds later changes.
QString FoundSavedText(const QString &code);
QString FoundChangedText(const QString &code);

// AA_Insert1/ of one record. Result: the reply's msg ("" saved), or kSaveFailedText when the
// outcome is unknown (ReadSaveReply). When reload > 0 and the reply gave a readable new key,
// table is reloaded from view by that key (page gets the reload's figures).
struct InsertRequest {
    int reload = 0;       // > 0: the new row is read back from view into the table
    QString tbname, fldname, fldcontent;
    QString condition;    // the duplicate check
    QString repeat;       // its message
    QString tbid;         // the key field
    int billflag = 0, billid = 0, referbillid = 0;
    QString view;
};
QString InsertRecord(const InsertRequest &r, MemTable &table, const HttpClient &client, qint64 *newId = nullptr,
                     PageInfo *page = nullptr);

// One record write as an editor reads it: the text, how it ended and the new key.
struct WriteResult {
    QString text;  // Saved "", Refused the server's msg, Unknown kSaveFailedText
    SaveOutcome outcome = SaveOutcome::Unknown;
    qint64 newId = 0;        // an insert's key from the reply (0 when unreadable)
    bool idMissing = false;  // Saved, but the insert's reply gave no readable key
};
// The reading of a save's reply as a WriteResult; isNew: the reply should give the new key.
WriteResult WriteResultOf(const SaveReply &read, bool isNew);

// InsertRecord and UpdateRecord with their outcome.
WriteResult InsertRecordResult(const InsertRequest &r, MemTable &table, const HttpClient &client,
                               PageInfo *page = nullptr);

// AA_Update1/ of the rows of condition. Result: the reply's msg, or kSaveFailedText when the
// outcome is unknown. When reload > 0 and msg is empty, the rows of condition are reloaded from
// view sorted by keyField.
struct UpdateRequest {
    int reload = 0;
    QString tbname, fldcontent;
    QString checkid, checkfld;  // the duplicate check
    QString condition, view, keyField;
};
QString UpdateRecord(const UpdateRequest &r, MemTable &table, const HttpClient &client, PageInfo *page = nullptr);
WriteResult UpdateRecordResult(const UpdateRequest &r, MemTable &table, const HttpClient &client,
                               PageInfo *page = nullptr);

// The same with named members: AA_Delete1/.
struct DeleteRequest {
    QString tbname, condition;
};
QString DeleteRecords(const HttpClient &client, const DeleteRequest &r);

// AA_Delete1/. Result: msg, or kDeleteFailedText.
QString DeleteRecords(const HttpClient &client, const QString &tbname, const QString &condition);

// AA_YesNoDelBill/. Result: Tr(msg), or BillStateFailureText(proflag).
QString ChangeBillState(const HttpClient &client, int modalflag, int proflag, int billflag, int tbid);

// The request values of one RE_Report/ read (its keys).
struct ReportRequest {
    int modalflag = 0;
    int reportflag = 0;
    int dateflag = 0;
    QString startdate{}, enddate{};
    QString condition1{}, condition2{}, condition3{};
    QString sort{};
};

// RE_Report/. Fills table (closed when the read fails or returns no payload). Returns why the read
// failed (the server's msg or why the reply was unusable), "" when it went through.
QString LoadReport(MemTable &table, const HttpClient &client, const ReportRequest &r);

// AA_GetFile/: the decoded filecontent (empty = no such file). *ok is false when the request
// failed or the reply was unusable.
QByteArray GetServerFile(const HttpClient &client, const QString &fileflag, const QString &fileuid,
                         bool *ok = nullptr);

// Adds a member with a JSON text value.
void AddTextPair(JsonObject &object, QStringView key, QStringView value);

// The master row of an AA_EditMulit/ save of a record with detail tables.
struct MultiTableMaster {
    QString fldname;     // new: the column list; existing: ""
    QString fldcontent;  // new: the values; existing: the assignments
    QString condition;   // also checkid
    QString checkfld;
    int billflag = 0;
};
// What tells the records' AA_EditMulit/ bodies apart.
struct MultiTableRecord {
    QStringView table;    // tbname
    QStringView keyField; // tbid
    QStringView repeat;   // the caption of the field the server keeps unique
    QStringView billId;   // billid
    int detailTables = 0; // tbcnt
};
// The body up to its detail tables: updateflag, tbcnt, tbname, fldname, fldcontent, condition,
// repeat, tbid, checkid, checkfld, m_tbid (0 for a new record), billflag, billid, referbillid.
JsonObject MultiTableSaveHead(const MultiTableRecord &record, const MultiTableMaster &m, bool isNew, int id);

// Frees a parsed reply; never raises.
void FreeJsonValue(JsonDocument &value) noexcept;
void FreeJsonValue(CommandReply &value) noexcept;

// Overwrites the characters with zeros and empties the text.
void WipeText(QByteArray &text) noexcept;
void WipeText(QString &text) noexcept;

// The hook every shown text passes through; returns its argument.
QString Tr(const QString &text);

// Modal information box titled Tr("提示") with an OK button. GUI thread only (from another
// thread the box is queued to the GUI thread).
void ShowInfo(const QString &text);
