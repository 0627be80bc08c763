// Runs the protocol test server by hand: testserver [--port N] [--db DIR] [--record FILE] [--demo-web]
#include "testserver.h"
#include "tsdemo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <unistd.h>

// Ends with 2 for a bad port, with 1 when the record file, the server or the demo cannot be set
// up, else with the event loop's own code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("testserver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Protocol test server on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (default 6041, 0 = any free port)."),
                                        QStringLiteral("N"), QStringLiteral("6041"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("Folder of the database files, made from the seed scripts when missing."),
                                      QStringLiteral("DIR"), QStringLiteral("testserver-db"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Appends every request received to FILE, one JSON line each."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption demoWebOption(
        QStringLiteral("demo-web"),
        QStringLiteral("Serve the demo of the vendor's web services: a newer version file, a signed demo upgrader "
                       "(public key in DIR/demo-upgrade.pub) and the account name \"demo\"."));
    parser.addOption(portOption);
    parser.addOption(dbOption);
    parser.addOption(recordOption);
    parser.addOption(demoWebOption);
    // process() prints the message and ends the program itself for --help or an unknown option, so
    // nothing below runs then.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range is tested before the cast to quint16 further down, which would turn 65537 into
    // port 1. An empty, negative or non-numeric value clears ok.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "testserver: bad port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    QString db = parser.value(dbOption);
    // With --db data/x.db the folder used is the absolute path of data; only the ending counts,
    // not whether the file exists.
    if (db.endsWith(QStringLiteral(".db")))  // a file of the folder was named
        db = QFileInfo(db).absolutePath();

    TestServer server;
    // Set before start() so that the very first request is already recorded.
    if (parser.isSet(recordOption) && !server.setRecordFile(parser.value(recordOption))) {
        std::fprintf(stderr, "testserver: cannot write %s\n", qPrintable(parser.value(recordOption)));
        return 1;
    }
    if (!server.start(quint16(port), db)) {
        std::fprintf(stderr, "testserver: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // Comes after start() because the server's settings and stored files can be written only once
    // its databases are open.
    if (parser.isSet(demoWebOption)) {
        QString error;
        if (!InstallDemoWeb(server, &error)) {
            std::fprintf(stderr, "testserver: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("testserver: listening on %s (databases in %s)\n", qPrintable(server.baseUrl()),
                qPrintable(QDir::toNativeSeparators(server.dbDir())));
    // Stdout is block-buffered when it is not a terminal, so a process waiting for this line would
    // not get it without the flush.
    std::fflush(stdout);
    // SIGINT/SIGTERM end the event loop through a pipe (only write() is safe in a handler).
    static int signalPipe[2];
    if (::pipe(signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        // std::signal takes a plain function pointer, so the lambda captures nothing and reaches
        // the pipe because it is static.
        auto onSignal = [](int) {
            const char c = 1;
            [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
        };
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // This loop only waits for the signal pipe; requests are served on HttpServer's own threads.
    // After quit() the server is stopped here, outside the signal handler.
    const int rc = app.exec();
    server.stop();
    return rc;
}
