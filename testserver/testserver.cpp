/*
 * Answers protocol commands and a few web-service paths from SQLite databases, and lets a test
 * watch and disturb that traffic. Each request enters Impl::handle() on its connection's thread,
 * is logged, matched with a fault and perhaps held or delayed, and then goes to answer(), which
 * runs the command inside transactions or passes other paths to webService(). The test's thread
 * sets faults, reads the log and waits for requests through the public methods; one mutex and two
 * wait conditions join both sides. Settings, SQL and stored files need a successful start() first.
 * stop() keeps databases, log and faults, so a later start() carries on with them.
 */
#include "testserver.h"

#include "httpserver.h"
#include "tscommands.h"
#include "tsdatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QMutex>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWaitCondition>

#ifndef WH_TESTSERVER_DATA
#define WH_TESTSERVER_DATA "data"
#endif

// A header that is missing and one that is empty both give an empty result.
QByteArray TestServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

TestServer::Fault TestServer::Fault::delay(int ms)
{
    Fault f;
    f.delayMs = ms;
    return f;
}

// The request waits in handle() until releaseHeld() or stop(); after a release it goes on with
// whatever action the fault has.
TestServer::Fault TestServer::Fault::held()
{
    Fault f;
    f.hold = true;
    return f;
}

TestServer::Fault TestServer::Fault::drop()
{
    Fault f;
    f.action = Action::Drop;
    return f;
}

// The body goes out unchecked with status 200 and the JSON content type, so it can be broken JSON
// as well.
TestServer::Fault TestServer::Fault::raw(const QByteArray &body)
{
    Fault f;
    f.action = Action::RawBody;
    f.body = body;
    return f;
}

TestServer::Fault TestServer::Fault::httpError(int status, const QByteArray &body)
{
    Fault f;
    f.action = Action::HttpStatus;
    f.status = status;
    f.body = body;
    return f;
}

// Returns a changed copy, so calls chain: Fault::drop().committed() runs the command, commits it
// and then closes the connection without a reply. It matters only for an action other than Answer.
TestServer::Fault TestServer::Fault::committed() const
{
    Fault f = *this;
    f.afterCommand = true;
    return f;
}

// Plain byte search in the raw body. A request without the part is answered normally and does not
// use up one of the fault's times.
TestServer::Fault TestServer::Fault::whenBodyHas(const QByteArray &part) const
{
    Fault f = *this;
    f.bodyHas = part;
    return f;
}

// The mutex guards log, recordFile, faults, held, releaseGeneration and stopping, which connection
// threads and the test's thread share. The other members are not covered by it.
struct TestServer::Impl {
    std::unique_ptr<QTemporaryDir> tmp;  // first: removed after the databases are closed
    std::unique_ptr<TsDatabases> dbs;
    std::unique_ptr<HttpServer> http;
    HttpLimits limits;
    // Kept here as well as in the databases, so that a limit set before start() is applied once
    // they are opened.
    int statementLimitMs = 10000;
    qint64 statementMemoryBytes = qint64(256) << 20;
    QString dir;
    quint16 lastPort = 0;
    QString error;

    mutable QMutex mutex;
    mutable QWaitCondition recorded;
    QList<Request> log;
    std::unique_ptr<QFile> recordFile;
    QHash<QString, Fault> faults;
    mutable QWaitCondition heldChanged;
    int held = 0;
    // A counter rather than a flag: each held request notes its value and waits for a change, so a
    // release frees those waiting now and not the ones that come later.
    quint64 releaseGeneration = 0;
    bool stopping = false;

    HttpResponse handle(const HttpRequest &req);
    HttpResponse answer(const Request &rec, const HttpRequest &hreq, bool protocol);
    HttpResponse webService(const QString &path, const QByteArray &query);
};

namespace {

HttpResponse jsonResponse(const QByteArray &body)
{
    HttpResponse r;
    r.body = body;
    return r;
}

HttpResponse textResponse(const QByteArray &body, int status = 200)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain;charset=UTF-8";
    r.body = body;
    return r;
}

// Databases made once per process from the scripts; a fresh server copies them.
bool copyTemplate(const QString &to, QString *error)
{
    static QMutex mutex;
    static std::unique_ptr<QTemporaryDir> dir;
    // Held for the whole call: the first caller builds the template while others wait, and nobody
    // copies a half-made one.
    QMutexLocker lock(&mutex);
    if (!dir) {
        auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/testserver-template-XXXXXX"));
        if (!made->isValid()) {
            *error = QStringLiteral("cannot create a temporary folder");
            return false;
        }
        // Declared after the folder's owner and inside this block, so it is destroyed before a
        // failed folder is removed, and before the copying below starts.
        TsDatabases dbs(made->path(), QStringLiteral(WH_TESTSERVER_DATA));
        if (!dbs.prepare(error))
            return false;
        // Set only after prepare() succeeded; after a failure dir stays null and the next call
        // tries again.
        dir = std::move(made);
    }
    const QDir from(dir->path());
    for (const QString &name : from.entryList({QStringLiteral("*.db")}, QDir::Files)) {
        // QFile::copy never overwrites, so the target folder must not hold a file of the same name
        // yet.
        if (!QFile::copy(from.filePath(name), to + QLatin1Char('/') + name)) {
            *error = QStringLiteral("cannot copy %1").arg(name);
            return false;
        }
    }
    return true;
}

// Reads from file 0, the system file. An invalid result becomes an empty string, so callers cannot
// tell a missing key from an empty value.
QString settingOf(TsDatabases &db, const QString &key)
{
    return db.scalar(0, QStringLiteral("SELECT cfgvalues FROM xt_srvcfg WHERE cfgkey=?"), nullptr, {key}).toString();
}

}  // namespace

// The path comes without its leading slash, as handle() cuts it. An address that is not set gives
// status 200 with an empty body, not 404; the 404 is for paths and files that match nothing.
HttpResponse TestServer::Impl::webService(const QString &path, const QByteArray &query)
{
    TsDatabases &db = *dbs;
    if (path == u"api/getmywanip.php") {
        const QString ip = settingOf(db, QStringLiteral("wanip"));
        return textResponse(ip.isEmpty() ? QByteArray() : ("ip:" + ip).toUtf8());
    }
    if (path == u"api/getwanip.php") {
        const QUrlQuery q(QString::fromUtf8(query));
        // Percent escapes are decoded but a plus sign is not a space: accountname=a%20b looks up
        // "wanip:a b", while a+b stays a+b.
        const QString name = q.queryItemValue(QStringLiteral("accountname"), QUrl::FullyDecoded);
        const QString ip = settingOf(db, QStringLiteral("wanip:") + name);
        return textResponse(ip.isEmpty() ? QByteArray() : ("ip:" + ip).toUtf8());
    }
    if (path == u"testip.html") {
        const QString ip = settingOf(db, QStringLiteral("demoip"));
        return textResponse(ip.isEmpty() ? QByteArray() : ("ip:" + ip).toUtf8());
    }
    static const QString download = QStringLiteral("down/upload/soft/x86/4.1/c/");
    if (path.startsWith(download)) {
        // Everything after the prefix, further slashes included, is the name; it is looked up as a
        // key in the database and never opened as a path on disk.
        const QString name = path.mid(download.size());
        // Comes from the settings, not from the stored files, so a file stored under this name
        // with putFile() is not served.
        if (name == u"clt.ini") {
            HttpResponse r = textResponse(settingOf(db, QStringLiteral("clt.ini")).toUtf8());
            r.contentType = "application/octet-stream";
            return r;
        }
        const QVariant content =
            db.scalar(0, QStringLiteral("SELECT content FROM xt_storedfile WHERE filename=?"), nullptr, {name});
        if (content.isValid()) {
            HttpResponse r = textResponse(content.toByteArray());
            r.contentType = "application/octet-stream";
            return r;
        }
    }
    return textResponse("not found", 404);
}

namespace {

// One request as one JSON line: the body as text when it is UTF-8, else in base64.
void writeRecord(QFile &file, const TestServer::Request &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("method"), QString::fromLatin1(r.method));
    o.insert(QStringLiteral("path"), QString::fromUtf8(r.path));
    if (!r.query.isEmpty())
        o.insert(QStringLiteral("query"), QString::fromUtf8(r.query));
    QJsonArray headers;
    for (const auto &h : r.headers)
        headers.append(QJsonArray{QString::fromLatin1(h.first), QString::fromLatin1(h.second)});
    o.insert(QStringLiteral("headers"), headers);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString body = utf8(r.body);
    if (utf8.hasError())
        o.insert(QStringLiteral("bodyBase64"), QString::fromLatin1(r.body.toBase64()));
    else
        o.insert(QStringLiteral("body"), body);
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    file.write("\n");
    // Flushed per request so that the line can be read while the server still runs. The caller
    // holds the mutex, which keeps lines of parallel requests from mixing.
    file.flush();
}

}  // namespace

// Runs on many connection threads at once. The order is fixed: log, choose the fault, hold, delay,
// then act, so a request shows up in the log before any fault takes effect on it.
HttpResponse TestServer::Impl::handle(const HttpRequest &hreq)
{
    Request rec;
    rec.method = hreq.method;
    rec.path = hreq.path;
    rec.query = hreq.query;
    rec.headers = hreq.headers;
    rec.body = hreq.body;
    const QByteArray prefix(kCommandPrefix);
    const bool protocol = hreq.path.startsWith(prefix);
    // Paths outside the prefix lose just their leading slash, so faults and log searches name them
    // like "api/getwanip.php".
    rec.command = QString::fromUtf8(protocol ? hreq.path.mid(prefix.size()) : hreq.path.mid(1));
    Fault fault;
    {
        // Logging and choosing the fault share one lock, so two parallel requests cannot both take
        // a fault meant for one.
        QMutexLocker lock(&mutex);
        log.append(rec);
        if (recordFile)
            writeRecord(*recordFile, rec);
        auto it = faults.find(rec.command);
        if (it != faults.end() && (it->bodyHas.isEmpty() || rec.body.contains(it->bodyHas))) {
            fault = *it;
            // With times 2 the first match leaves 1 and the second reaches 0 and removes the
            // entry; with times 0 it stays until cleared. The copy above is taken first because
            // erase() ends the iterator's validity.
            if (it->times > 0 && --it->times == 0)
                faults.erase(it);
        }
        // A woken waiter gets the mutex only after the fault is chosen, so faults it changes then
        // no longer affect this request.
        recorded.wakeAll();
    }
    if (fault.hold) {
        QMutexLocker lock(&mutex);
        const quint64 generation = releaseGeneration;
        ++held;
        // Wakes waitForHeld(), which counts the requests being held.
        heldChanged.wakeAll();
        // The wait gives up the mutex, so other requests go on meanwhile. The loop also covers
        // wake-ups meant for others, as heldChanged serves both sides.
        while (generation == releaseGeneration && !stopping)
            heldChanged.wait(&mutex);
        --held;
        heldChanged.wakeAll();
        // A request still held at stop() is dropped without its command having run.
        if (stopping) {
            HttpResponse r;
            r.drop = true;
            return r;
        }
    }
    // Slept without the mutex, so other requests are not delayed. False means stop() came during
    // the wait.
    if (fault.delayMs > 0 && !http->sleepFor(fault.delayMs)) {
        HttpResponse r;
        r.drop = true;
        return r;
    }
    // The command runs and its changes are committed, but the client gets the fault instead of the
    // reply: the case of an answer lost after the work was done.
    if (fault.afterCommand && fault.action != Fault::Action::Answer) {
        HttpResponse r = answer(rec, hreq, protocol);
        if (fault.action == Fault::Action::Drop) {
            r = HttpResponse();
            r.drop = true;
        } else {
            r = jsonResponse(fault.body);
            if (fault.action == Fault::Action::HttpStatus)
                r.status = fault.status;
        }
        return r;
    }
    // From here on Drop, RawBody and HttpStatus reply without running the command, so the
    // databases stay untouched.
    switch (fault.action) {
    case Fault::Action::Drop: {
        HttpResponse r;
        r.drop = true;
        return r;
    }
    case Fault::Action::RawBody:
        return jsonResponse(fault.body);
    case Fault::Action::HttpStatus: {
        HttpResponse r = jsonResponse(fault.body);
        r.status = fault.status;
        return r;
    }
    case Fault::Action::Answer:
        break;
    }
    return answer(rec, hreq, protocol);
}

// Protocol errors such as an unknown command or a body that is no JSON object are answered with
// status 200 and a text in "msg", not with an HTTP error.
HttpResponse TestServer::Impl::answer(const Request &rec, const HttpRequest &hreq, bool protocol)
{
    if (!protocol)
        return webService(rec.command, hreq.query);
    TsCommandFn fn = findCommand(rec.command);
    if (!fn)
        return jsonResponse(TsReply().addText(QStringLiteral("msg"), QStringLiteral("unknown command ") + rec.command).toJson());
    TsRequest req;
    if (!req.parse(hreq.body))
        return jsonResponse(TsReply().addText(QStringLiteral("msg"), QStringLiteral("request is not a JSON object")).toJson());
    TsContext ctx{*dbs, req, int(req.integer(QStringLiteral("accountid"))), int(req.integer(QStringLiteral("opid")))};
    // The whole command in one transaction per file, taken in one order: the account set, then
    // the system file.
    const TsTransaction tx = tsTransactionOf(rec.command);
    // For a known account 3 this is {3, 0}; for account 0 or an unknown one just {0}. Changing the
    // order for some commands could make two of them wait for each other's file.
    QList<int> files;
    if (tx != TsTransaction::None) {
        if (ctx.accountId != 0 && dbs->hasAccount(ctx.accountId))
            files << ctx.accountId;
        files << 0;
    }
    QString err;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // If the second begin fails, i goes from 1 to 0 and the first file is rolled back; the
        // failed one is not. The index must be signed for the loop to end at -1.
        if (!dbs->begin(files[i], &err, tx == TsTransaction::Write)) {
            while (--i >= 0)
                dbs->rollback(files[i]);
            return jsonResponse(TsReply().addText(QStringLiteral("msg"), QStringLiteral("服务器忙：") + err).toJson());
        }
    }
    // A non-empty refusal becomes the reply, and then neither the command nor its log entry runs.
    // The transactions begun above are still ended by the commits below.
    QByteArray reply = tsOfficeRefusal(ctx, rec.command);
    if (reply.isEmpty()) {
        reply = fn(ctx);
        tsOfficeLog(ctx, rec.command, reply);
    }
    // commit() stands left of && so that it is called for each file even after one failed; the
    // other way round would leave a transaction open. Without files kept stays true.
    bool kept = true;
    for (int f : std::as_const(files))
        kept = dbs->commit(f, &err) && kept;
    // A change SQLite rolled back is never acknowledged.
    if (!kept && tsReplyResult(reply).value(QStringLiteral("msg")).toString().isEmpty())
        reply = TsReply().addText(QStringLiteral("msg"), err).toJson();
    return jsonResponse(reply);
}

TestServer::TestServer() : d(std::make_unique<Impl>()) {}

// stop() has to come first: it waits for the connection threads, which use the databases until
// their exit hook has run.
TestServer::~TestServer()
{
    stop();
    d->dbs.reset();
}

// Does nothing while running. The databases are opened by the first successful call and kept, so
// dbDir has no effect on a restart after stop(). An empty dbDir means a temporary folder filled
// from the template.
bool TestServer::start(quint16 port, const QString &dbDir)
{
    if (isRunning())
        return true;
    d->error.clear();
    if (!d->dbs) {
        if (dbDir.isEmpty()) {
            d->tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/testserver-XXXXXX"));
            if (!d->tmp->isValid()) {
                d->error = QStringLiteral("cannot create a temporary folder");
                return false;
            }
            d->dir = d->tmp->path();
            if (!copyTemplate(d->dir, &d->error))
                return false;
        } else {
            d->dir = QDir(dbDir).absolutePath();
        }
        d->dbs = std::make_unique<TsDatabases>(d->dir, QStringLiteral(WH_TESTSERVER_DATA));
        if (!d->dbs->prepare(&d->error)) {
            // Reset so that dbs is set only when it is usable, and a later start() tries to open
            // it anew.
            d->dbs.reset();
            return false;
        }
    }
    d->dbs->setStatementLimitMs(d->statementLimitMs);
    d->dbs->setStatementMemoryBytes(d->statementMemoryBytes);
    // Made once and reused for restarts. The exit hook keeps a plain pointer to the databases,
    // which holds because they live until the destructor.
    if (!d->http) {
        TsDatabases *dbs = d->dbs.get();
        d->http = std::make_unique<HttpServer>([this](const HttpRequest &r) { return d->handle(r); },
                                               [dbs] { dbs->releaseThread(); });
    }
    // Handed over before each start, so a call of setLimits() on a running server counts from the
    // next start on.
    d->http->setLimits(d->limits);
    QByteArray err;
    // Port 0 takes the last port again: if the first start was given 51234, a restart binds 51234
    // and URLs handed out earlier still fit.
    if (!d->http->start(port ? port : d->lastPort, &err)) {
        d->error = QString::fromUtf8(err);
        return false;
    }
    d->lastPort = d->http->port();
    return true;
}

// Held requests are woken and running statements interrupted first, so that the threads
// http->stop() waits for can finish. Both flags are cleared only after that, which makes a restart
// possible.
void TestServer::stop()
{
    {
        // The lock must be gone before http->stop(): the connection threads need the mutex to
        // finish, and waiting for them while holding it would deadlock.
        QMutexLocker lock(&d->mutex);
        d->stopping = true;
        d->heldChanged.wakeAll();
    }
    if (d->dbs)
        d->dbs->setInterrupted(true);
    if (d->http)
        d->http->stop();
    if (d->dbs)
        d->dbs->setInterrupted(false);
    QMutexLocker lock(&d->mutex);
    d->stopping = false;
    d->recorded.wakeAll();
}

void TestServer::setLimits(const HttpLimits &limits)
{
    d->limits = limits;
}

// Takes effect at once when the databases are open, else at start().
void TestServer::setStatementLimit(int ms)
{
    d->statementLimitMs = ms;
    if (d->dbs)
        d->dbs->setStatementLimitMs(ms);
}

void TestServer::setStatementMemoryLimit(qint64 bytes)
{
    d->statementMemoryBytes = bytes;
    if (d->dbs)
        d->dbs->setStatementMemoryBytes(bytes);
}

int TestServer::connectionCount() const
{
    return d->http ? d->http->connectionCount() : 0;
}

int TestServer::acceptedCount() const
{
    return d->http ? d->http->acceptedCount() : 0;
}

bool TestServer::isRunning() const
{
    return d->http && d->http->isRunning();
}

// Still the last port after stop(), and 0 before the first successful start.
quint16 TestServer::port() const
{
    return d->lastPort;
}

QString TestServer::errorString() const
{
    return d->error;
}

QString TestServer::dbDir() const
{
    return d->dir;
}

QString TestServer::baseUrl() const
{
    return webBase() + QLatin1String(kCommandPrefix);
}

QString TestServer::webBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// Returns a copy, so the caller can go through it without the lock while new requests arrive.
QList<TestServer::Request> TestServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    return d->log;
}

QList<TestServer::Request> TestServer::requests(const QString &command) const
{
    QMutexLocker lock(&d->mutex);
    QList<Request> out;
    for (const Request &r : d->log)
        if (r.command == command)
            out.append(r);
    return out;
}

int TestServer::requestCount() const
{
    QMutexLocker lock(&d->mutex);
    return int(d->log.size());
}

// Searches from the newest back. An empty command matches any request; without a match the result
// is a default Request.
TestServer::Request TestServer::lastRequest(const QString &command) const
{
    QMutexLocker lock(&d->mutex);
    for (auto it = d->log.crbegin(); it != d->log.crend(); ++it)
        if (command.isEmpty() || it->command == command)
            return *it;
    return {};
}

// The old file is closed first, so after a failed open nothing is recorded. An empty path just
// ends recording.
bool TestServer::setRecordFile(const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->recordFile.reset();
    if (path.isEmpty())
        return true;
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Narrowed to the owner because the lines hold whole headers and bodies.
    f->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    d->recordFile = std::move(f);
    return true;
}

void TestServer::clearRequests()
{
    QMutexLocker lock(&d->mutex);
    d->log.clear();
}

// Counts the whole log since the last clearRequests(), not the requests that arrive after the
// call.
bool TestServer::waitForRequests(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    QMutexLocker lock(&d->mutex);
    while (d->log.size() < count) {
        // Worked out anew after each wake-up: with a timeout of 1000 ms and 400 gone, the next
        // wait is at most 600.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        d->recorded.wait(&d->mutex, QDeadlineTimer(left));
    }
    return true;
}

// One fault per command: a second call replaces the first together with its remaining times.
void TestServer::setFault(const QString &command, const Fault &fault)
{
    QMutexLocker lock(&d->mutex);
    d->faults.insert(command, fault);
}

// A request that already took its copy of the fault keeps it, so this does not free a held one;
// releaseHeld() does.
void TestServer::clearFault(const QString &command)
{
    QMutexLocker lock(&d->mutex);
    d->faults.remove(command);
}

void TestServer::clearFaults()
{
    QMutexLocker lock(&d->mutex);
    d->faults.clear();
}

int TestServer::heldCount() const
{
    QMutexLocker lock(&d->mutex);
    return d->held;
}

// Counts requests held at this moment, so those already released do not add up.
bool TestServer::waitForHeld(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    QMutexLocker lock(&d->mutex);
    while (d->held < count) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        d->heldChanged.wait(&d->mutex, QDeadlineTimer(left));
    }
    return true;
}

// Frees only requests already waiting; a release before the request is held has no effect on it.
// Call waitForHeld() first.
void TestServer::releaseHeld()
{
    QMutexLocker lock(&d->mutex);
    ++d->releaseGeneration;
    d->heldChanged.wakeAll();
}

// False before the databases are open. An existing value is replaced.
bool TestServer::setSetting(const QString &key, const QString &value)
{
    if (!d->dbs)
        return false;
    return d->dbs->exec(0, QStringLiteral("INSERT OR REPLACE INTO xt_srvcfg (cfgkey, cfgvalues) VALUES (?, ?)"),
                        nullptr, nullptr, nullptr, {key, value});
}

QString TestServer::setting(const QString &key) const
{
    return d->dbs ? settingOf(*d->dbs, key) : QString();
}

// Account 0 is the system file. Without open databases the result is false and error stays unset.
bool TestServer::exec(int accountId, const QString &sql, QString *error)
{
    if (!d->dbs)
        return false;
    return d->dbs->execScript(accountId, sql, error);
}

QVariant TestServer::scalar(int accountId, const QString &sql, QString *error) const
{
    return d->dbs ? d->dbs->scalar(accountId, sql, error) : QVariant();
}

bool TestServer::select(int accountId, const QString &sql, TsTable &table, QString *error) const
{
    return d->dbs && d->dbs->select(accountId, sql, table, error);
}

// webService() serves the content under the download path with this name; storing the same name
// again replaces it.
bool TestServer::putFile(const QString &name, const QByteArray &content)
{
    return d->dbs && d->dbs->exec(0, QStringLiteral("INSERT OR REPLACE INTO xt_storedfile (filename, content) VALUES (?, ?)"),
                                  nullptr, nullptr, nullptr, {name, content});
}

// Has an effect only once start() has opened the databases.
void TestServer::setNow(const QDateTime &now)
{
    if (d->dbs)
        d->dbs->setNow(now);
}
