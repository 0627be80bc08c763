#pragma once
// The print service: the local print-style catalogue (printcfg), printing, previewing and
// designing one document with a style, merged printing of the documents selected in a query,
// and the report data sets read with PR_Print/.
//
// The server reads and the layout run on a worker; the window that asked is disabled with its wait
// step meanwhile; the preview (modal) or the print on the default printer follows on the GUI
// thread. Failures end the print without a message; they are written to the error log.

#include "core/printstyles.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"
#include "report/reportengine.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class GridView;

struct PrintStyleTypeInfo {
    int flag2;
    QString name;     // 出库单
    QString prefix;   // ss_ckd
    QString sample;   // Sample_CKD.fr3 (folder Print_bak)
    int qty;          // data sets of a new style
};
// The eleven style types, by flag2 0 .. 10.
const QList<PrintStyleTypeInfo> &PrintStyleTypes();
const PrintStyleTypeInfo *FindPrintStyleType(int flag2);

// The conditions the windows pass to OpenPrintStyles.
inline constexpr char16_t kStockInStyles[] = u"flag1=0 and (flag2=0 or flag2=1)";
inline constexpr char16_t kStockOutStyles[] = u"flag1=0 and (flag2=3 or flag2=4)";
inline constexpr char16_t kTransferStyles[] = u"flag1=0 and flag2=9";

// A print asked for where the catalogue holds no style of the kind.
inline constexpr char16_t kNoPrintStyleText[] =
    u"无法打印！\r\n原因：本账套没有此类单据的打印样式！\r\n"
    u"建议：请在导航窗口点击“需更新打印样式”从服务器同步打印样式，或在办公->打印配置中新建打印样式！";

// The catalogue's styles of a kind (OpenPrintStyles with condition) that a 打印 offers; with none
// the operator is told so (kNoPrintStyleText) and the list is empty.
QList<PrintStyleItem> PrintStylesOffered(const QString &condition);

// A template file name from the catalogue or the server may only name a file inside Print:
// a plain name ending in ".fr3".
bool IsPrintTemplateName(const QString &fileName);

// One PR_Print/ request (worker thread): data set flag2 (0 .. 4) of style type flag1 for the
// document tbid. target is filled when the reply holds a non-empty table, else left closed.
void LoadPrintDataSet(MemTable &target, const HttpClient &http, int flag, int flag1, int flag2, int tbid,
                      const QString &condition);

struct PrintOptions {
    QPointer<QWidget> window;  // the caller: disabled while loading, parent of the preview
    // The caller's wait step; default: the shared wait window over window.
    std::function<void(QWidget *window, bool on, const QString &text)> wait;
    std::function<void()> done;  // GUI thread, after the output (also after a failure)
};

// Prints (PrintPreview off: the default printer, no dialog), previews (PrintPreview on) or, with
// designMode, opens the designer on one document with the style styleId. A print with a style the
// catalogue does not hold (0: none chosen) tells the operator so (kNoPrintStyleText), then done. With bumpFlag 1 the row of
// listTable whose keyField equals documentId gets printqty + 1 (in the list only).
struct PrintRequest {
    bool designMode = false;
    int documentId = 0;
    QString condition{};            // the report's condition, "" for the document's own
    QString keyField{};             // the list's key field ("saleid")
    MemTable *listTable = nullptr;  // the list whose row gets printqty + 1
    int bumpFlag = 0;               // 1: bump the list's row
    int styleId = 0;
};
void PrintDocument(const PrintRequest &request, PrintOptions options = {});

// One PrintDocument per id, one after the other (the next when the previous output is done), with
// the list bump: the per-row print of a query window. ids in the order they are printed.
void PrintEachDocument(const QList<int> &ids, const QString &keyField, MemTable *listTable, int styleId,
                       PrintOptions options = {});

// The documents selected in gridView as one merged report, from the last selected row to the first;
// each row's printqty in listTable rises by 1; then the preview or the print as for PrintDocument.
void PrintSelectedDocuments(GridView *gridView, MemTable *listTable, const QString &keyField, int styleId,
                            PrintOptions options = {});
// The same with the document ids given in selection order.
void PrintSelectedIds(const QList<int> &selectedIds, MemTable *listTable, const QString &keyField, int styleId,
                      PrintOptions options = {});

// The report designer is the print configuration's; until one is installed design mode only loads
// the data sets.
using ReportDesignerFn = std::function<void(QWidget *parent, const QString &templatePath)>;
void SetReportDesigner(ReportDesignerFn designer);

// Tests: the printer is replaced by this PDF file (empty = the real printer).
void SetPrintSink(const QString &pdfPath);
// The report of the last output (print or preview) and how many outputs were made.
const PreparedReport &LastPrintedReport();
int PrintOutputCount();
// True while a print is being prepared or shown.
bool PrintInProgress();
