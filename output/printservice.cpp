/*
 * Prints documents by filling report templates with data sets fetched from the server. A public
 * call gathers a Job on the calling thread, start hands it to a worker, and runJob loads the sets
 * and prepares the pages. Back on the main thread the sets are swapped into the shared tables, the
 * print counts in the list are raised, and deliver opens the preview or sends the pages to the
 * printer on a second worker. Each path ends by lowering g_running and calling done, which is how
 * printing one document after another is chained.
 */
#include "printservice.h"

#include "core/Clt_DM2.h"
#include "core/WaitLoading1.h"
#include "core/amounts.h"
#include "core/errorlog.h"
#include "core/printsync.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "report/reportoutput.h"
#include "report/reportpreview.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSqlQuery>
#include <QSqlRecord>

#include <array>
#include <atomic>
#include <memory>

namespace {

const QString kLoadingText = QStringLiteral("正在加载打印报表，请稍候......");
const QString kLogCode = QStringLiteral("P_10001");

// Empty means the printer; otherwise the path of the PDF written in its place.
QString g_sink;
PreparedReport g_last;
// Counts the reports that reached deliver with pages, whether or not the output then succeeds.
int g_outputs = 0;
// Runs begun by start and not yet finished, design runs included.
std::atomic<int> g_running{0};
ReportDesignerFn g_designer;

// When found is false the other members keep their defaults. qty is the number of data sets the
// template uses.
struct StyleInfo {
    bool found = false;
    QString printFile, mydefineName;
    int flag1 = 0, flag2 = 0, qty = 0;
};

StyleInfo readStyle(int styleId)
{
    StyleInfo s;
    if (!Clt_DM1)
        return s;
    QSqlQuery &q = Clt_DM1->Query_Print();
    // The query object is shared through Clt_DM1, so an earlier result is released before it is
    // used again, and its own result at the end.
    q.finish();
    if (q.exec(QStringLiteral("select * from printcfg where RecID=") + QString::number(styleId)) && q.next()) {
        const QSqlRecord r = q.record();
        s.found = true;
        s.printFile = q.value(r.indexOf(QStringLiteral("PrintFile"))).toString();
        s.mydefineName = q.value(r.indexOf(QStringLiteral("MydefineName"))).toString();
        s.flag1 = q.value(r.indexOf(QStringLiteral("flag1"))).toInt();
        s.flag2 = q.value(r.indexOf(QStringLiteral("flag2"))).toInt();
        s.qty = q.value(r.indexOf(QStringLiteral("qty"))).toInt();
    }
    q.finish();
    return s;
}

// Clt_DM1 is tested at each call and not once here, so the handler still works with the amount
// functions alone. Returning false tells the engine that the function gave no value.
ReportFunctionHandler moduleFunctions()
{
    return [](const QString &name, const QVariantList &args, QVariant &out) {
        if (Clt_DM1) {
            out = Clt_DM1->CallReportFunction(name, args);
            return out.isValid();
        }
        return CallAmountFunction(name, args, out);
    };
}

// Raises the count in the table in memory only, in the first row whose key matches. A closed table
// or a missing column is passed over, since not every list has a printqty column.
void bumpPrintQty(MemTable *table, const QString &keyField, int id)
{
    if (!table || !table->isOpen())
        return;
    const int key = table->fieldIndex(keyField);
    const int qty = table->fieldIndex(u"printqty");
    if (key < 0 || qty < 0)
        return;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->toInt(r, key, -1) == id) {
            table->setValue(r, qty, table->toInt(r, qty) + 1);
            return;
        }
}

// What a worker takes along: copies only.
struct Job {
    bool design = false;
    QList<int> ids;  // in print order
    QString condition;
    StyleInfo style;
    int styleId = 0;
    QString templatePath;  // empty when the name was refused
    QString title;
    HttpClientPtr http;
    ReportFunctionHandler functions;
};

// Shared by the worker and the main thread but not locked: the worker fills it, and the main
// thread reads it only after the worker has posted its last step.
struct Outcome {
    PreparedReport report;
    bool prepared = false;
    QString notPrinted;            // what the template holds that was not printed
    std::array<MemTable, 5> sets;  // of the last document
};

// Loads the data sets of each document in turn and adds its pages to one report. Without a usable
// template the sets are still loaded, which is all that a design run needs.
void runJob(const Job &job, Outcome &out)
{
    ReportTemplate tpl;
    bool haveTemplate = false;
    if (!job.templatePath.isEmpty() && !job.design) {
        QString error;
        if (QFileInfo::exists(job.templatePath)) {
            haveTemplate = tpl.loadFile(job.templatePath, &error);
            if (!haveTemplate)
                WriteErrorLog(0, job.styleId, -1, kLogCode, job.style.printFile + QStringLiteral(": ") + error);
        }
        // Set once on the loaded template, so all documents of the job carry the same title.
        if (haveTemplate && tpl.findObject(QStringLiteral("Title")))
            tpl.setObjectText(QStringLiteral("Title"), job.title);
    }
    ReportEngine engine;
    engine.setFunctionHandler(job.functions);
    // At least one set and at most the five tables there are: a qty of 0 gives 1, and 7 gives 5.
    const int sets = qBound(1, job.style.qty, 5);
    bool first = true;
    for (int id : job.ids) {
        std::array<MemTable, 5> tables;
        std::vector<std::unique_ptr<MemTableReportSource>> sources;
        // The engine was given plain pointers to the sources of the previous document, which ended
        // with that round, so they must be dropped before new ones are set.
        engine.clearDataSets();
        for (int n = 1; n <= sets; ++n) {
            // The names shift by one: the style's flag1 goes out as flag, its flag2 as flag1, and
            // the set number from 0 as flag2. For a style with two sets, numbers 0 and 1 fill
            // frxDBDataset1 and frxDBDataset2.
            LoadPrintDataSet(tables[size_t(n - 1)], *job.http, job.style.flag1, job.style.flag2, n - 1,
                             job.design ? 0 : id, job.condition);
            sources.push_back(std::make_unique<MemTableReportSource>(&tables[size_t(n - 1)]));
            engine.setDataSet(QStringLiteral("frxDBDataset%1").arg(n), sources.back().get());
        }
        if (haveTemplate) {
            QString error;
            // !first is false for the first document and true for the later ones, whose pages join
            // those already in the report.
            if (!engine.prepare(tpl, out.report, !first, &error)) {
                WriteErrorLog(0, job.styleId, id, kLogCode, job.style.printFile + QStringLiteral(": ") + error);
                out.prepared = false;
                // One failing document discards the pages of the whole job. If the third of five
                // fails, nothing is printed, and the last two only load their data.
                out.report.clear();
                haveTemplate = false;
            } else {
                out.prepared = true;
            }
        }
        // All five are swapped, so sets beyond qty end up empty and do not keep rows of an earlier
        // document.
        for (size_t i = 0; i < tables.size(); ++i)
            out.sets[i].swap(tables[i]);
        if (out.notPrinted.isEmpty())
            out.notPrinted = ReportNotPrintedText(engine.warnings());
        first = false;
    }
    if (!out.notPrinted.isEmpty())  // once per print of the template
        WriteErrorLog(0, job.styleId, -1, kLogCode, job.style.printFile + QStringLiteral(": ") + out.notPrinted);
}

// Runs on the main thread. Every path must call finish exactly once, or PrintInProgress stays true
// and a chain of documents stops.
void deliver(const std::shared_ptr<Outcome> &outcome, const PrintOptions &options)
{
    auto finish = [options] {
        // Lowered before done is called, because done may start the next print and should find
        // this one ended.
        --g_running;
        if (options.done)
            options.done();
    };
    // Nothing to output, for example after a refused template name or a failed prepare; done is
    // still called so that a chain goes on.
    if (!outcome->prepared || outcome->report.pageCount() == 0) {
        finish();
        return;
    }
    g_last = outcome->report;
    ++g_outputs;
    if (Session().PrintPreview) {
        ReportPreview preview(outcome->report, options.window ? options.window->window() : nullptr,
                              Clt_DM1 ? Clt_DM1->reportSetup.previewZoomPercent : 100);
        preview.setStatusText(outcome->notPrinted);
        // Blocks until the preview is closed, so the next document of a chain waits for the user.
        preview.exec();
        finish();
        return;
    }
    // the default printer, no dialog; painted on a worker
    const QString sink = g_sink;
    // Read here on the main thread, like the sink, so the worker needs neither Clt_DM1 nor the
    // globals.
    const QString printerName = Clt_DM1 ? Clt_DM1->reportSetup.printerName : QString();
    QObject *owner = options.window ? static_cast<QObject *>(options.window.data()) : qApp;
    startWorker(owner, [outcome, sink, printerName, finish] {
        QString error;
        bool ok;
        if (!sink.isEmpty()) {
            ok = WriteReportPdf(outcome->report, sink, {}, &error);
        } else {
            QPrinter printer(QPrinter::HighResolution);
            // With an empty name or "预设" QPrinter keeps the system's default printer.
            if (!printerName.isEmpty() && printerName != u"预设")
                printer.setPrinterName(printerName);
            // An invalid printer is never painted on; PrintReport then sets no error, so the log
            // text is supplied below.
            ok = printer.isValid() && PrintReport(outcome->report, printer, &error);
            if (!printer.isValid())
                error = QStringLiteral("no printer");
        }
        if (!ok)
            WriteErrorLog(0, -1, -1, kLogCode, error);
        // Runs after a failure too, and on the main thread, because done belongs to the caller.
        onMain(finish);
    });
}

// Shows the wait text, prepares on a worker and finishes on the main thread. It returns before
// anything is printed, so callers must rely on done.
void start(Job job, MemTable *listTable, const QString &keyField, bool bump, PrintOptions options)
{
    ++g_running;
    std::function<void(QWidget *, bool, const QString &)> wait = options.wait;
    if (!wait)
        wait = [](QWidget *w, bool on, const QString &text) { ShowWait(w, on, text); };
    const QPointer<QWidget> window = options.window;
    // A null pointer later could mean that there never was a window or that it has closed; this
    // flag tells the two apart.
    const bool hadWindow = !window.isNull();
    wait(window, true, kLoadingText);
    auto outcome = std::make_shared<Outcome>();
    QObject *owner = window ? static_cast<QObject *>(window.data()) : qApp;
    startWorker(owner, [job, outcome, listTable, keyField, bump, options, window, hadWindow, wait] {
        // An exception must not leave the worker, or the wait text would stay and done would never
        // be called. With prepared false, deliver outputs nothing.
        try {
            runJob(job, *outcome);
        } catch (const std::exception &e) {
            WriteErrorLog(0, job.styleId, -1, kLogCode, QString::fromLocal8Bit(e.what()));
            outcome->prepared = false;
        }
        onMain([=] {
            wait(window, false, QString());
            if (Clt_DM1) {
                MemTable *targets[5] = {&Clt_DM1->FDM_Print1, &Clt_DM1->FDM_Print2, &Clt_DM1->FDM_Print3,
                                        &Clt_DM1->FDM_Print4, &Clt_DM1->FDM_Print5};
                for (int i = 0; i < 5; ++i) {
                    // The shared tables take over this run's data before the designer or the
                    // output starts; the old contents go into outcome and are freed with it.
                    targets[i]->close();
                    targets[i]->swap(outcome->sets[size_t(i)]);
                }
            }
            if (job.design) {
                // A design run neither raises counts nor outputs pages. The designer is skipped
                // when its window has closed meanwhile, but done is still called.
                if (g_designer && (!hadWindow || window))
                    g_designer(window, job.templatePath);
                --g_running;
                if (options.done)
                    options.done();
                return;
            }
            // the list bump comes before the output and does not depend on it; the list table is
            // the window's: untouched once the window has gone
            if (bump && (!hadWindow || window))
                for (int id : job.ids)
                    bumpPrintQty(listTable, keyField, id);
            deliver(outcome, options);
        });
    });
}

// Collects the style, session values and client on the calling thread, before the worker starts.
// An unknown style or a refused name leaves templatePath empty, so no template is loaded.
Job makeJob(bool design, const QList<int> &ids, const QString &condition, int styleId)
{
    Job job;
    job.design = design;
    job.ids = ids;
    job.condition = condition;
    job.styleId = styleId;
    job.style = readStyle(styleId);
    const SessionSettings &s = Session();
    if (job.style.found && IsPrintTemplateName(job.style.printFile))
        job.templatePath = s.ExeDir + QStringLiteral("/Print/") + job.style.printFile;
    else if (job.style.found)
        WriteErrorLog(0, styleId, -1, kLogCode, QStringLiteral("refused template name: ") + job.style.printFile);
    job.title = (s.UseAccountName ? s.AccountName : s.RegName) + job.style.mydefineName;
    job.http = Clt_DM1 ? Clt_DM1->NHP_Print : std::make_shared<HttpClient>();
    job.functions = moduleFunctions();
    return job;
}

}  // namespace

// An entry's place in the list must equal its number, because FindPrintStyleType indexes by flag2.
// The texts are the default name, the prefix of new template files and the sample in Print_bak;
// the last number is how many data sets the type uses.
const QList<PrintStyleTypeInfo> &PrintStyleTypes()
{
    static const QList<PrintStyleTypeInfo> types = {
        {0, QStringLiteral("入库单"), QStringLiteral("ss_rkd"), QStringLiteral("Sample_RKD.fr3"), 2},
        {1, QStringLiteral("入库标签"), QStringLiteral("ss_rkbq"), QStringLiteral("Sample_RKQB.fr3"), 1},
        {2, QStringLiteral("入库对账单"), QStringLiteral("ss_rkdzd"), QStringLiteral("Sample_RKDZD.fr3"), 2},
        {3, QStringLiteral("出库单"), QStringLiteral("ss_ckd"), QStringLiteral("Sample_CKD.fr3"), 2},
        {4, QStringLiteral("出库标签"), QStringLiteral("ss_ckbq"), QStringLiteral("Sample_CKBQ.fr3"), 1},
        {5, QStringLiteral("出库对账单"), QStringLiteral("ss_ckdzd"), QStringLiteral("Sample_CKDZD.fr3"), 2},
        {6, QStringLiteral("收款单"), QStringLiteral("ss_skd"), QStringLiteral("Sample_SKD.fr3"), 2},
        {7, QStringLiteral("付款单"), QStringLiteral("ss_fkd"), QStringLiteral("Sample_FKD.fr3"), 2},
        {8, QStringLiteral("拆装单"), QStringLiteral("ss_czd"), QStringLiteral("Sample_CZD.fr3"), 3},
        {9, QStringLiteral("调拨单"), QStringLiteral("ss_dbd"), QStringLiteral("Sample_DBD.fr3"), 2},
        {10, QStringLiteral("盘点单"), QStringLiteral("ss_pdd"), QStringLiteral("Sample_PDD.fr3"), 2},
    };
    return types;
}

// The list is static and constant, so the pointer stays valid for the whole run of the program.
const PrintStyleTypeInfo *FindPrintStyleType(int flag2)
{
    const auto &types = PrintStyleTypes();
    return flag2 >= 0 && flag2 < types.size() ? &types[flag2] : nullptr;
}

// The length test refuses a bare ".fr3"; the ending may be in any case, so "a.FR3" passes.
bool IsPrintTemplateName(const QString &fileName)
{
    return IsPlainFileName(fileName) && fileName.size() > 4 &&
           fileName.endsWith(QLatin1String(".fr3"), Qt::CaseInsensitive);
}

// The target is closed first and again after a failed reply or read, so a caller finds either the
// new rows or a closed table, never old rows.
void LoadPrintDataSet(MemTable &target, const HttpClient &http, int flag, int flag1, int flag2, int tbid,
                      const QString &condition)
{
    target.close();
    JsonObject req = RequestHead();
    req.addNumber(u"flag", flag);
    req.addNumber(u"flag1", flag1);
    req.addNumber(u"flag2", flag2);
    req.addNumber(u"tbid", tbid);
    req.addText(u"condition", condition);
    const CommandReply reply = PostCommand(http, QStringLiteral("PR_Print/"), req);
    if (!reply.ok() || !ReadTablePayload(reply, target))
        target.close();
}

QList<PrintStyleItem> PrintStylesOffered(const QString &condition)
{
    const QList<PrintStyleItem> styles = OpenPrintStyles(condition);
    if (styles.isEmpty())
        ShowInfo(QString::fromUtf16(kNoPrintStyleText));
    return styles;
}

// A design run uses document 0 and goes on even when the style is not found, while a print stops
// there with a message and still calls done.
void PrintDocument(const PrintRequest &r, PrintOptions options)
{
    Session().PrintDocId = r.designMode ? 0 : r.documentId;
    Job job = makeJob(r.designMode, {r.designMode ? 0 : r.documentId}, r.condition, r.styleId);
    if (!r.designMode && !job.style.found) {
        ShowInfo(QString::fromUtf16(kNoPrintStyleText));
        if (options.done)
            options.done();
        return;
    }
    start(std::move(job), r.listTable, r.keyField, !r.designMode && r.bumpFlag == 1, std::move(options));
}

// Prints one output per document by calling itself from done. For 5, 8, 9 it prints 5, and its
// done starts the rest with 8, 9; the empty list at the end calls the caller's done.
void PrintEachDocument(const QList<int> &ids, const QString &keyField, MemTable *listTable, int styleId,
                       PrintOptions options)
{
    if (ids.isEmpty()) {
        if (options.done)
            options.done();
        return;
    }
    PrintOptions step = options;
    const QList<int> rest = ids.mid(1);
    const bool hadWindow = !options.window.isNull();
    step.done = [rest, keyField, listTable, styleId, options, hadWindow] {
        if (hadWindow && options.window.isNull()) {  // the window went: nothing more is printed
            if (options.done)
                options.done();
            return;
        }
        PrintEachDocument(rest, keyField, listTable, styleId, options);
    };
    PrintDocument({.documentId = ids.first(), .keyField = keyField, .listTable = listTable, .bumpFlag = 1,
                   .styleId = styleId},
                  std::move(step));
}

// A missing key column leaves ids empty, so nothing is printed and only done is called.
void PrintSelectedDocuments(GridView *gridView, MemTable *listTable, const QString &keyField, int styleId,
                            PrintOptions options)
{
    QList<int> ids;
    if (gridView && listTable) {
        const int key = listTable->fieldIndex(keyField);
        if (key >= 0)
            for (int row : gridView->selectedTableRows())
                ids.append(int(listTable->toInt(row, key)));
    }
    PrintSelectedIds(ids, listTable, keyField, styleId, std::move(options));
}

// Puts all documents into one job and so into one report, unlike PrintEachDocument. Selecting 4,
// 7, 9 prints 9, 7, 4.
void PrintSelectedIds(const QList<int> &selectedIds, MemTable *listTable, const QString &keyField, int styleId,
                      PrintOptions options)
{
    if (selectedIds.isEmpty()) {
        if (options.done)
            options.done();
        return;
    }
    QList<int> order(selectedIds.rbegin(), selectedIds.rend());  // the last selected first
    Job job = makeJob(false, order, QString(), styleId);
    start(std::move(job), listTable, keyField, true, std::move(options));
}

void SetReportDesigner(ReportDesignerFn designer)
{
    g_designer = std::move(designer);
}

// Takes effect only while the print preview is off, since deliver looks at that setting first.
void SetPrintSink(const QString &pdfPath)
{
    g_sink = pdfPath;
}

// The reference is to the stored report, which the next delivery overwrites; copy it to keep it.
const PreparedReport &LastPrintedReport()
{
    return g_last;
}

int PrintOutputCount()
{
    return g_outputs;
}

// Still true while a preview is open, and lowered just before done is called.
bool PrintInProgress()
{
    return g_running > 0;
}
