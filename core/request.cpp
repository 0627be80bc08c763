/*
 * Builds the JSON commands sent to the server and turns the replies into tables, texts or save
 * outcomes. A command starts from RequestHead, goes through PostCommand to PostCommandTo and comes
 * back as a CommandReply, whose result node reads from the document the reply owns. ReadSaveReply
 * then judges inserts and updates, while ReadTableReply loads table data or finds the reason there
 * is none. The write commands start out with a failure text and replace it only once a reply has
 * been read, so an exception leaves the failure standing. LoadPage also stores its paging figures
 * in the shared session settings.
 */
#include "request.h"

#include "sessionsettings.h"

#include "platform/payload.h"
#include "platform/screenplace.h"
#include "platform/worker.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstring>
#include <limits>

QString BillStateFailureText(int proflag)
{
    switch (proflag) {
    case 0:
        return QStringLiteral("审核失败！");
    case 1:
        return QStringLiteral("反审核失败！");
    case 2:
        return QStringLiteral("作废失败！");
    case 3:
        return QStringLiteral("反作废失败！");
    default:
        return QString::fromUtf16(kDeleteFailedText);
    }
}

JsonObject RequestHead()
{
    const SessionSettings &s = Session();
    JsonObject o;
    AddTextPair(o, u"loginflag", u"0");
    o.addNumber(u"accountid", s.AccountId);
    o.addNumber(u"opid", s.OperatorId);
    return o;
}

// ---------------------------------------------------------------------------------------------

CommandReply::CommandReply() = default;
// Moving keeps m_result usable: the document sits behind a unique_ptr, so its address stays the
// same when the reply is returned or assigned.
CommandReply::CommandReply(CommandReply &&) noexcept = default;
CommandReply &CommandReply::operator=(CommandReply &&) noexcept = default;
CommandReply::~CommandReply() = default;

namespace {
bool OnlyNuls(const QString &text)
{
    // The empty text is excluded by hand because all_of is true for an empty range, and an empty
    // msg has a meaning of its own: the save went through.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() == 0; });
}
}  // namespace

bool CommandReply::readText(std::string_view key, QString &out) const
{
    const JsonNode v = m_result.member(key);
    if (!v.isString() && !v.isNumber())
        return false;
    QString text = v.text();
    // A text of nothing but NULs says nothing: read as unusable, so the caller's failure text shows.
    if (OnlyNuls(text))
        return false;
    // Assigned only after the checks, so on false the caller's text is unchanged.
    out = std::move(text);
    return true;
}

// Unlike readText, this does not reject a text made only of NULs.
bool CommandReply::readUtf8(std::string_view key, QByteArray &out) const
{
    const JsonNode v = m_result.member(key);
    if (!v.isString() && !v.isNumber())
        return false;
    if (v.isString()) {
        const std::string_view s = v.utf8();
        // fromRawData borrows the bytes, so out must not be used after wipe() either. A number
        // takes the other branch and gets bytes of its own.
        out = QByteArray::fromRawData(s.data(), qsizetype(s.size()));
    } else {
        out = v.text().toUtf8();
    }
    return true;
}

bool CommandReply::readInt(std::string_view key, qint64 &out) const
{
    return m_result.member(key).toInt(out);
}

bool CommandReply::readInt(std::string_view key, int &out) const
{
    qint64 v = 0;
    // The range is tested in 64 bits before narrowing: 2147483648 gives false instead of wrapping
    // to a negative int, and out keeps its old value.
    if (!readInt(key, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = int(v);
    return true;
}

void CommandReply::wipe()
{
    // The order matters: the node goes before the document it reads from, and the document before
    // http.body, because WipeText zeroes a buffer only when nothing else shares it. From here on
    // ok() is false.
    m_result = JsonNode();
    if (m_doc)
        m_doc->wipe();
    WipeText(http.body);
}

QString NoReplyText(const QString &failure)
{
    return failure + QStringLiteral("\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！");
}

QString AuditNoReplyText()
{
    return QStringLiteral(
        "保存结果未知！\r\n服务器没有应答，单据可能已经保存并审核，请先在单据查询中查看，再决定是否重新保存！");
}

QString RecordNoReplyText(const QString &failure, const QString &record)
{
    // arg() applies to the literal alone, since the member call binds before the plus sign; a "%1"
    // inside failure is therefore not replaced.
    return failure + QStringLiteral("\r\n服务器没有应答，%1可能已经保存，请先在列表中查看，再决定是否重新保存！").arg(record);
}

QString SavedWithoutIdText()
{
    return QStringLiteral("单据已经保存，但服务器没有返回单据编号，请在单据查询中查看该单据！");
}

QString ServerChangedText()
{
    return QStringLiteral("上次保存的结果未知，已重新读取该单据：服务器上的单据已经改变，窗口中保留了您输入的内容，请核对后再保存！");
}

QString FoundSavedText(const QString &code)
{
    return QStringLiteral("上次保存的结果未知，已在服务器上找到该单据（单号：%1）：单据已经保存，没有再次保存！").arg(code);
}

QString FoundChangedText(const QString &code)
{
    return QStringLiteral("上次保存的结果未知，已在服务器上找到该单据（单号：%1）：单据已经保存，窗口中保留了您之后修改的内容，请核对后再保存！")
        .arg(code);
}

// Tests run from the outside in: transport, status, envelope, msg. Each early return leaves
// outcome at Unknown and puts the first obstacle in why.
SaveReply ReadSaveReply(const CommandReply &reply, std::string_view idKey)
{
    SaveReply r;
    if (!reply.http.ok) {
        r.why = reply.http.error.isEmpty() ? QStringLiteral("no reply") : reply.http.error;
        return r;
    }
    // Checked before the body is looked at: a reply with status 500 and an empty msg stays Unknown
    // and does not count as Saved.
    if (reply.http.status < 200 || reply.http.status > 299) {
        r.why = QStringLiteral("HTTP status %1").arg(reply.http.status);
        return r;
    }
    if (!reply.ok()) {
        r.why = reply.error.isEmpty() ? QStringLiteral("unusable reply") : reply.error;
        return r;
    }
    const JsonNode msg = reply.result().member("msg");
    // Stricter than readText, which would also take a number: a msg of 0 is Unknown here, not a
    // refusal reading "0".
    if (!msg.isString()) {
        r.why = QStringLiteral("msg is missing or not a text");
        return r;
    }
    r.msg = msg.text();
    if (OnlyNuls(r.msg)) {
        r.msg.clear();
        r.why = QStringLiteral("msg holds only NUL characters");
        return r;
    }
    r.outcome = r.msg.isEmpty() ? SaveOutcome::Saved : SaveOutcome::Refused;
    qint64 id = 0;
    // The value is read as 64 bits and then limited, so "42" gives 42, while 0, -5 and 2147483648
    // leave newId at 0. The outcome does not depend on it.
    if (!idKey.empty() && reply.readInt(idKey, id) && id > 0 && id <= std::numeric_limits<int>::max())
        r.newId = id;
    return r;
}

CommandReply PostCommand(const HttpClient &client, const QString &command, const JsonObject &request)
{
    // No separator is put between the two parts; the commands bring their own trailing slash.
    return PostCommandTo(client, Session().ServerBaseUrl + command, request);
}

CommandReply PostCommandTo(const HttpClient &client, const QString &url, const JsonObject &request)
{
    CommandReply reply;
    try {
        QByteArray body = request.toJson();
        reply.http = client.post(url, body);
        // Wiped straight after the post, before the result is looked at, so a failed transport
        // leaves no request text in this buffer either.
        WipeText(body);
        if (!reply.http.ok) {
            reply.error = reply.http.error;
            return reply;
        }
        reply.m_doc = std::make_unique<JsonDocument>();
        QString parseError;
        if (!reply.m_doc->parseShared(reply.http.body, &parseError)) {
            reply.error = QStringLiteral("reply is not JSON: ") + parseError;
            return reply;
        }
        const JsonNode root = reply.m_doc->root();
        // The size test guards at(0) below: an empty object has no first member to read.
        if (!root.isObject() || root.size() == 0) {
            reply.error = QStringLiteral("reply is not an object with members");
            return reply;
        }
        const JsonNode list = root.at(0);  // the first member, whatever its name
        if (!list.isArray()) {
            reply.error = QStringLiteral("first member of the reply is not an array");
            return reply;
        }
        const JsonNode result = list.at(0);
        if (!result.isObject()) {
            reply.error = QStringLiteral("reply holds no result object");
            return reply;
        }
        // Set last, so ok() becomes true only when the whole envelope has passed. For
        // {"x":[{"msg":""}]} the result is the inner object {"msg":""}.
        reply.m_result = result;
    } catch (const std::exception &e) {
        // Clearing the result makes ok() false whichever step threw; http keeps what the post had
        // already delivered.
        reply.m_result = JsonNode();
        reply.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reply.m_result = JsonNode();
        reply.error = QStringLiteral("unexpected error");
    }
    return reply;
}

bool ReadTablePayload(const CommandReply &reply, MemTable &table, QString *error)
{
    table.close();
    QByteArray content;
    if (!reply.readUtf8("datacontent", content)) {
        if (error)
            *error = QStringLiteral("reply lacks datacontent");
        return false;
    }
    if (!loadPayloadBase64(table, content, error)) {
        table.close();
        return false;
    }
    // A true return does not prove there is a table: a payload of no bytes loads with the table
    // closed. Callers that need rows must test isOpen() too, as ReadTableReply does.
    if (table.isOpen())
        table.first();
    return true;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Reads the reply's table into table; why it failed ("" when a table was read).
QString ReadTableReply(const CommandReply &reply, MemTable &table)
{
    // An unusable reply is reported before the table is touched; LoadPage and LoadReport have
    // closed it by then.
    if (!reply.ok())
        return reply.error.isEmpty() ? QStringLiteral("unusable reply") : reply.error;
    QString why;
    const bool read = ReadTablePayload(reply, table, &why);
    if (read && table.isOpen())
        return QString();
    table.close();
    // No table: the server's own word on why comes first.
    QString msg;
    // remove() edits msg in place, so the text returned below no longer holds NULs. A msg of
    // nothing but NULs and blanks falls through to the technical reasons.
    if (reply.readText("msg", msg) && !msg.remove(QChar(0)).trimmed().isEmpty())
        return msg.trimmed();
    if (!read)
        return why.isEmpty() ? QStringLiteral("unreadable data") : why;
    return QStringLiteral("reply holds no data");
}

}  // namespace

void LoadPage(MemTable &table, const HttpClient &client, int flag, const QString &tablename,
              const QString &fldname, const QString &sort, int curpage, const QString &condition,
              PageInfo *page)
{
    SessionSettings &s = Session();
    PageInfo figures;
    try {
        table.close();
        // The session figures and *page are reset before the request goes out, so a load that
        // fails never shows the counts of the previous one.
        s.DataPage = 0;
        s.DataCount = 0;
        if (page)
            *page = figures;

        JsonObject request = RequestHead();
        request.addNumber(u"flag", flag)
            .addText(u"tablename", tablename)
            .addText(u"fldname", fldname)
            .addText(u"sort", sort)
            .addNumber(u"curpage", curpage)
            .addText(u"condition", condition);
        CommandReply reply = PostCommand(client, QStringLiteral("AA_GetPackData/"), request);
        figures.error = ReadTableReply(reply, table);
        // The counters are read only when a table arrived. With datapage missing the load still
        // succeeds with both at 0; with only datacount missing, datapage is kept and the count is
        // 0.
        if (figures.error.isEmpty() && table.isOpen()) {
            // Read in order: a missing or non-integer counter leaves it and the next one at 0.
            if (reply.readInt("datapage", figures.dataPage)) {
                // A negative count is folded into dataPage so that the single test below catches
                // both cases: datapage 3 with datacount -1 turns dataPage into -1, and the load
                // fails with the table closed.
                if (reply.readInt("datacount", figures.dataCount) && figures.dataCount < 0)
                    figures.dataPage = -1;
                if (figures.dataPage < 0) {  // a negative counter fails the load
                    figures = PageInfo();
                    figures.error = QStringLiteral("reply holds a negative count");
                    table.close();
                } else {
                    s.DataPage = figures.dataPage;
                    s.DataCount = figures.dataCount;
                }
            }
        }
        reply.wipe();
    } catch (...) {
        figures.error = QStringLiteral("unexpected error");
    }
    // Written after the catch, so the caller gets the error text even when something threw.
    if (page)
        *page = figures;
}

WriteResult WriteResultOf(const SaveReply &read, bool isNew)
{
    WriteResult w;
    w.outcome = read.outcome;
    // msg is empty for an Unknown outcome, and an empty text means saved to callers that look only
    // at the text; the failure text has to take its place.
    w.text = read.outcome == SaveOutcome::Unknown ? QString::fromUtf16(kSaveFailedText) : read.msg;
    w.newId = read.newId;
    // Set only for a new record that was saved without a usable id; an update never expects one,
    // so it stays false there.
    w.idMissing = isNew && read.outcome == SaveOutcome::Saved && read.newId <= 0;
    return w;
}

WriteResult InsertRecordResult(const InsertRequest &r, MemTable &table, const HttpClient &client, PageInfo *page)
{
    // Starts as Unknown with the failure text. An exception while building, sending or reading
    // leaves it so, because the server may already have written the row.
    WriteResult w;
    w.text = QString::fromUtf16(kSaveFailedText);
    try {
        JsonObject request = RequestHead();
        request.addText(u"tbname", r.tbname)
            .addText(u"fldname", r.fldname)
            .addText(u"fldcontent", r.fldcontent)
            .addText(u"condition", r.condition)
            .addText(u"repeat", r.repeat)
            .addText(u"tbid", r.tbid)
            .addNumber(u"billflag", r.billflag)
            .addNumber(u"billid", r.billid)
            .addNumber(u"referbillid", r.referbillid);
        CommandReply reply = PostCommand(client, QStringLiteral("AA_Insert1/"), request);
        w = WriteResultOf(ReadSaveReply(reply, "mytbid"), true);
        reply.wipe();
    } catch (...) {
    }
    // Runs outside the try block and after w is final, so a failed reload shows only in page and
    // the closed table, not in the save's result. With tbid "id" and new key 42 it asks for
    // "id=42" sorted by "id asc". Without a reload, table and page stay untouched.
    if (r.reload > 0 && w.newId > 0)
        LoadPage(table, client, 0, r.view, QStringLiteral("*"), r.tbid + QStringLiteral(" asc"), 1,
                 r.tbid + QLatin1Char('=') + QString::number(w.newId), page);
    return w;
}

WriteResult UpdateRecordResult(const UpdateRequest &r, MemTable &table, const HttpClient &client, PageInfo *page)
{
    WriteResult w;
    w.text = QString::fromUtf16(kSaveFailedText);
    try {
        JsonObject request = RequestHead();
        request.addText(u"tbname", r.tbname)
            .addText(u"fldcontent", r.fldcontent)
            .addText(u"checkid", r.checkid)
            .addText(u"checkfld", r.checkfld)
            .addText(u"condition", r.condition);
        CommandReply reply = PostCommand(client, QStringLiteral("AA_Update1/"), request);
        w = WriteResultOf(ReadSaveReply(reply), false);
        reply.wipe();
    } catch (...) {
    }
    // An update's reply is read without an id key, so the outcome decides about the reload here,
    // not newId. The rows come back through the same condition that selected them for the update.
    if (r.reload > 0 && w.outcome == SaveOutcome::Saved)
        LoadPage(table, client, 0, r.view, QStringLiteral("*"), r.keyField + QStringLiteral(" asc"), 1, r.condition,
                 page);
    return w;
}

QString InsertRecord(const InsertRequest &r, MemTable &table, const HttpClient &client, qint64 *newId, PageInfo *page)
{
    const WriteResult w = InsertRecordResult(r, table, client, page);
    if (newId)
        *newId = w.newId;
    return w.text;
}

QString UpdateRecord(const UpdateRequest &r, MemTable &table, const HttpClient &client, PageInfo *page)
{
    return UpdateRecordResult(r, table, client, page).text;
}

QString DeleteRecords(const HttpClient &client, const DeleteRequest &r)
{
    return DeleteRecords(client, r.tbname, r.condition);
}

QString DeleteRecords(const HttpClient &client, const QString &tbname, const QString &condition)
{
    QString result = QString::fromUtf16(kDeleteFailedText);
    try {
        JsonObject request = RequestHead();
        request.addText(u"tbname", tbname).addText(u"condition", condition);
        CommandReply reply = PostCommand(client, QStringLiteral("AA_Delete1/"), request);
        QString msg;
        // An empty msg replaces the failure text as well, so the result can be empty.
        if (reply.ok() && reply.readText("msg", msg))
            result = msg;
        reply.wipe();
    } catch (...) {
    }
    return result;
}

QString ChangeBillState(const HttpClient &client, int modalflag, int proflag, int billflag, int tbid)
{
    // Chosen before anything can fail, so an exception and an unusable reply give the same text:
    // proflag 2 returns the one for voiding in both cases.
    QString result = BillStateFailureText(proflag);
    try {
        JsonObject request = RequestHead();
        request.addNumber(u"modalflag", modalflag)
            .addNumber(u"proflag", proflag)
            .addNumber(u"billflag", billflag)
            .addNumber(u"tbid", tbid);
        const CommandReply reply = PostCommand(client, QStringLiteral("AA_YesNoDelBill/"), request);
        QString msg;
        if (reply.ok() && reply.readText("msg", msg))
            result = Tr(msg);
    } catch (...) {
    }
    return result;
}

QString LoadReport(MemTable &table, const HttpClient &client, const ReportRequest &r)
{
    try {
        table.close();
        JsonObject request = RequestHead();
        request.addNumber(u"modalflag", r.modalflag)
            .addNumber(u"reportflag", r.reportflag)
            .addNumber(u"dateflag", r.dateflag)
            .addText(u"startdate", r.startdate)
            .addText(u"enddate", r.enddate)
            .addText(u"condition1", r.condition1)
            .addText(u"condition2", r.condition2)
            .addText(u"condition3", r.condition3)
            .addText(u"sort", r.sort);
        const CommandReply reply = PostCommand(client, QStringLiteral("RE_Report/"), request);
        return ReadTableReply(reply, table);
    } catch (...) {
        // Closes whatever was loaded before the exception, so a returned reason goes with a closed
        // table.
        table.close();
        return QStringLiteral("unexpected error");
    }
}

QByteArray GetServerFile(const HttpClient &client, const QString &fileflag, const QString &fileuid, bool *ok)
{
    QByteArray bytes;
    bool good = false;
    try {
        JsonObject request = RequestHead();
        AddTextPair(request, u"fileflag", fileflag);
        AddTextPair(request, u"fileuid", fileuid);
        const CommandReply reply = PostCommand(client, QStringLiteral("AA_GetFile/"), request);
        QByteArray content;
        // content may borrow the reply's bytes, so it is decoded while reply is still in scope. An
        // empty content that decodes leaves good true with no bytes, which is how a file that does
        // not exist differs from a failed request.
        if (reply.ok() && reply.readUtf8("filecontent", content))
            good = decodeBase64Lenient(content, bytes);
        // A decode that fails part way may have left bytes behind; they are dropped so the caller
        // cannot take them for a file.
        if (!good)
            bytes.clear();
    } catch (...) {
        bytes.clear();
        good = false;
    }
    if (ok)
        *ok = good;
    return bytes;
}

// ---------------------------------------------------------------------------------------------

void AddTextPair(JsonObject &object, QStringView key, QStringView value)
{
    object.addText(key, value);
}

// The catch is needed because an exception leaving a noexcept function would end the program.
void FreeJsonValue(JsonDocument &value) noexcept
{
    try {
        value.clear();
    } catch (...) {
    }
}

void FreeJsonValue(CommandReply &value) noexcept
{
    try {
        // Moving in a fresh reply releases the document and also puts http and error back to their
        // defaults, so ok() is false afterwards.
        value = CommandReply();
    } catch (...) {
    }
}

void WipeText(QByteArray &text) noexcept
{
    // On shared or raw data, data() would first make a private copy; the zeros would land in that
    // copy and the original would remain. For a detached buffer data() allocates nothing.
    if (!text.isEmpty() && !text.isDetached()) {
        text.clear();  // shared or raw data: not ours to overwrite
        return;
    }
    if (!text.isEmpty())
        std::memset(text.data(), 0, size_t(text.size()));
    text.clear();
}

void WipeText(QString &text) noexcept
{
    // memset counts bytes, and a QChar takes two, so a text of 5 characters needs 10 bytes zeroed.
    // A shared text is only released, for the other holders still read it.
    if (!text.isEmpty() && text.isDetached())
        std::memset(static_cast<void *>(text.data()), 0, size_t(text.size()) * sizeof(QChar));
    text.clear();
}

QString Tr(const QString &text)
{
    return text;
}

void ShowInfo(const QString &text)
{
    if (!qApp)
        return;
    if (!isGuiThread()) {
        // Queued, so a worker carries on without waiting for the user. The text is captured by
        // value because the caller's string may be gone when the box opens; the second call then
        // runs on the GUI thread and passes this test.
        QMetaObject::invokeMethod(qApp, [text] { ShowInfo(text); }, Qt::QueuedConnection);
        return;
    }
    QMessageBox box(QMessageBox::Information, Tr(QStringLiteral("提示")), text, QMessageBox::Ok, MessageBoxOwner());
    box.setTextFormat(Qt::PlainText);  // server messages may hold markup
    KeepRoomForTitle(box);
    // Blocks the GUI thread's caller until the box is closed, while exec() keeps events running in
    // a loop of its own.
    box.exec();
}

// Gives only the part shared by the multi-table saves; the caller adds the detail tables to the
// returned object, and their number has to agree with record.detailTables.
JsonObject MultiTableSaveHead(const MultiTableRecord &record, const MultiTableMaster &m, bool isNew, int id)
{
    JsonObject out = RequestHead();
    AddTextPair(out, u"updateflag", isNew ? u"1" : u"2");
    out.addNumber(u"tbcnt", record.detailTables);
    AddTextPair(out, u"tbname", record.table);
    AddTextPair(out, u"fldname", m.fldname);
    AddTextPair(out, u"fldcontent", m.fldcontent);
    AddTextPair(out, u"condition", m.condition);
    AddTextPair(out, u"repeat", record.repeat);
    AddTextPair(out, u"tbid", record.keyField);
    // The master's condition goes out twice, as condition and again as checkid.
    AddTextPair(out, u"checkid", m.condition);
    AddTextPair(out, u"checkfld", m.checkfld);
    // For a new record id is ignored and 0 is sent. m_tbid and billflag are JSON numbers, whereas
    // billid and referbillid are JSON texts.
    out.addNumber(u"m_tbid", isNew ? 0 : id);
    out.addNumber(u"billflag", m.billflag);
    AddTextPair(out, u"billid", record.billId);
    AddTextPair(out, u"referbillid", u"0");
    return out;
}
