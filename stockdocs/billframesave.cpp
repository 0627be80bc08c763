#include "billframesave.h"

#include "AA_ModalEdit1.h"
#include "billframe.h"
#include "billsave.h"
#include "docquery.h"
#include "linecalc.h"
#include "pickbox.h"

#include "core/amounts.h"
#include "core/printstyles.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "core/WaitLoading1.h"
#include "core/texthelpers.h"
#include "output/printservice.h"
#include "platform/gridview.h"
#include "platform/worker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <utility>

namespace {

BillCheckKind checkKindOf(const TBillFrame &f)
{
    return CheckKindOf(f.Kind());
}

QString captionOf(const TBillFrame &f, const QString &label)
{
    QLabel *l = f.Caption(label);
    return l ? l->text() : QString();
}

int tagOf(const TBillFrame &f, const QString &box)
{
    TPickBox *b = f.PickBox(box);
    return b ? b->tag() : 0;
}

// What the save writes from the frame's document: its header values, the operator and the
// currency sign, each line table's totals (summed anew at every attempt), the footer and the type box.
DocSaveValues frameSaveValues(const TBillFrame &f)
{
    DocSaveValues v;
    v.header = ReadFrameHeader(f);
    v.operatorName = Session().OperatorName;
    v.amtUnit = Session().AmtUnit;
    for (int i = 0; i < f.LineTableCount(); ++i)
        v.totals << SumBillTotals(f.LineTable(i));
    if (f.Kind().hasFooter && f.Edit7 && f.Edit11) {
        v.discount = ParseNumber(f.Edit7->text());
        v.realAmount = ParseNumber(f.Edit11->text());
    }
    v.typeIndex = f.TypeIndex();
    return v;
}

// The request snapshot of the frame's document as it stands (with its PassFlag); *failure set
// instead when it cannot be built.
EditBillSnapshot frameSnapshot(TBillFrame &f, QString *failure)
{
    const DocSaveValues v = frameSaveValues(f);
    const QString fault = UnreadableTotalsText(f.Kind(), v, f.PassFlag);
    if (!fault.isEmpty()) {
        if (failure)
            *failure = fault;
        return {};
    }
    QList<std::shared_ptr<const MemTable>> lines;
    for (int i = 0; i < f.LineTableCount(); ++i)
        lines << std::make_shared<MemTable>(f.LineTable(i).clone());
    return KindBillSnapshot(f.Kind(), v, f.EditMode, f.BillID, f.PassFlag, FrameLoadedHeader(f), std::move(lines));
}

// The audit question, the snapshot and the save road. A save of unknown outcome is kept with what
// it sent, for the next 保存.
void startSave(TBillFrame &f)
{
    f.PassFlag = AskPassFlag(&f, checkKindOf(f));
    QString failure;
    EditBillSnapshot snapshot = frameSnapshot(f, &failure);
    if (!failure.isEmpty()) {
        ShowInfo(failure);
        return;
    }
    QPointer<TBillFrame> self(&f);
    f.Saving = true;
    EditBillSnapshot sent = snapshot;  // the tables are shared, not copied
    RunBillSave(&f, f.NHP_Edit1, std::move(snapshot), [self, sent](const EditBillResult &r) {
        if (TBillFrame *frame = self.data()) {
            frame->Saving = false;
            if (r.outcome == SaveOutcome::Unknown)
                frame->UnknownOutcome = {true, sent, r.newestBefore};
            ApplyBillSaveResult(*frame, r);
        }
    });
}

// A new document the server turned out to hold after a save of unknown outcome. Unchanged since
// the send, it is saved: printed when asked, and the fresh document follows. Changed since, the
// frame holds it as the existing document under what was typed, for the operator to save again.
void takeSavedDocument(TBillFrame &f, ServerDocument &d, const EditBillSnapshot &sent)
{
    const QString code = d.master->text(0, d.master->fieldIndex(u"billcode"));
    const int passFlag = std::exchange(f.PassFlag, sent.PassFlag);
    QString failure;
    const EditBillSnapshot now = frameSnapshot(f, &failure);
    f.PassFlag = passFlag;
    if (failure.isEmpty() && SameNewDocument(now, sent)) {
        ShowInfo(FoundSavedText(code));
        EditBillResult saved;
        saved.outcome = SaveOutcome::Saved;
        saved.newId = int(d.id);
        ApplyBillSaveResult(f, saved);
        return;
    }
    f.EditMode = 1;
    f.BillID = int(d.id);
    f.Edit1->setText(code);
    f.TakeServerDocument(*d.master, *d.lines[0], d.lines.size() > 1 ? d.lines[1].get() : nullptr);
    ShowInfo(FoundChangedText(code));
}

// The next 保存 after a save of unknown outcome asks the server first (CheckUnknownSave): the save
// goes on only when the server does not hold the new document, or holds the existing one as it
// was loaded.
void checkThenSave(TBillFrame &f)
{
    LoadedDocument loaded;
    if (f.EditMode == 1) {
        loaded.header = LoadedHeaderLiterals(f.FDM_Master1, 0);
        for (int i = 0; i < f.LineTableCount(); ++i)
            loaded.lines.append(std::make_shared<const MemTable>(f.LoadedLineTable(i).clone()));
    }
    QPointer<TBillFrame> self(&f);
    const EditBillSnapshot sent = f.UnknownOutcome.sent;
    UnknownSaveSteps steps;
    steps.send = [self] {
        if (TBillFrame *frame = self.data()) {
            frame->UnknownOutcome = UnknownSave();
            startSave(*frame);
        }
    };
    steps.take = [self, sent](ServerDocument &d) {
        TBillFrame *frame = self.data();
        if (!frame)
            return;
        frame->UnknownOutcome = UnknownSave();
        if (sent.EditMode == 1)
            frame->TakeServerDocument(*d.master, *d.lines[0], d.lines.size() > 1 ? d.lines[1].get() : nullptr);
        else
            takeSavedDocument(*frame, d, sent);
    };
    CheckUnknownSave(&f, f.NHP_Edit1, f.UnknownOutcome, std::move(loaded), std::move(steps));
}

void saveFrame(TBillFrame &f)
{
    if (!f.CanSave() || f.Saving)
        return;
    const BillCheckKind kind = checkKindOf(f);
    const QString refusal = SaveRightRefusal(kind, f.EditMode);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return;
    }
    // A cell still being typed in (保存 by its shortcut) is written into its line first: the
    // editor gives its text to the line when it loses the focus.
    for (int i = 0; i < f.LineTableCount(); ++i)
        if (QWidget *focus = QApplication::focusWidget(); focus && f.LineGrid(i)->isAncestorOf(focus))
            f.BitBtn1->setFocus();
    for (int i = 0; i < f.LineTableCount(); ++i) {
        MemTable &t = f.LineTable(i);
        QString postRefusal;
        if ((t.state() == MemTable::State::Edit || t.state() == MemTable::State::Insert) && !t.post(&postRefusal)) {
            ShowInfo(postRefusal);
            return;
        }
    }
    const BillKindSpec &k = f.Kind();
    HeaderReader read;
    read.caption = [&f](const HeaderField &h) { return captionOf(f, h.label); };
    const FrameHeaderValues &header = ReadFrameHeader(f);
    read.text = [&f, &header](const HeaderField &h) {
        return h.field.isEmpty() ? f.BoxText(h.component) : header.text(h.field);
    };
    read.id = [&f, &header](const HeaderField &h) {
        return h.idField.isEmpty() ? tagOf(f, h.component) : header.id(h.idField);
    };
    BillCheckInput in = HeaderCheckInput(k, read);
    for (int i = 0; i < f.LineTableCount(); ++i) {
        in.lines.append({&f.LineTable(i), k.line(i).caption});
        in.noLinesTexts.append(k.line(i).emptyText);
    }
    in.realAmount = frameSaveValues(f).realAmount;
    in.amtMinus = Session().AmtMinus;
    // Only the check of a document whose lines are there: empty boxes come first.
    QString problem = CheckBill(kind, in);
    for (int i = 0; i < f.LineTableCount() && problem.isEmpty(); ++i)
        problem = CheckLineRanges(f.LineTable(i), k.line(i).rule, CurrentNumberSettings());
    if (!problem.isEmpty()) {
        ShowInfo(problem);
        return;
    }
    if (f.UnknownOutcome.pending) {
        checkThenSave(f);
        return;
    }
    startSave(f);
}

bool openEditHost(QWidget *owner, int billId, int billKind, bool viewOnly)
{
    TFrm_AA_ModalEdit1 host(owner);
    host.BillID = billId;
    host.BillKind = billKind;
    host.ViewOnly = viewOnly ? 1 : 0;
    host.exec();
    return host.Saved != 0;
}

// The print menu of a query: one item per style of the kind; a chosen style prints the selected
// rows, merged (PrintFixed) or one after the other from the last selected to the first.
void printFromQuery(const DocPrintRequest &r)
{
    if (!r.window || !r.button)
        return;
    QPointer<QWidget> window(r.window);
    QPointer<GridView> list(r.list);
    MemTable *table = r.table;
    const QString keyField = r.keyField;
    // A new menu at every press, owned by the window.
    if (QMenu *old = r.window->findChild<QMenu *>(QStringLiteral("PM_Print"), Qt::FindDirectChildrenOnly)) {
        old->setObjectName(QString());
        old->deleteLater();
    }
    const QList<PrintStyleItem> styles = PrintStylesOffered(r.styleCondition);
    if (styles.isEmpty())
        return;
    auto *menu = new QMenu(r.window);
    menu->setObjectName(QStringLiteral("PM_Print"));
    for (const PrintStyleItem &item : styles) {
        QAction *a = menu->addAction(item.styleName);
        a->setObjectName(QStringLiteral("DefaultName_") + QString::number(item.recId));
        a->setData(item.recId);
        const int styleId = item.recId;
        QObject::connect(a, &QAction::triggered, r.window, [window, list, table, keyField, styleId] {
            if (!window || !list || !table)
                return;
            PrintOptions options;
            options.window = window;
            if (Session().PrintFixed) {
                PrintSelectedDocuments(list, table, keyField, styleId, options);
                return;
            }
            QList<int> ids;
            const int key = table->fieldIndex(keyField);
            if (key >= 0) {
                const QList<int> rows = list->selectedTableRows();
                for (auto it = rows.crbegin(); it != rows.crend(); ++it)
                    ids.append(int(table->toInt(*it, key)));
            }
            PrintEachDocument(ids, keyField, table, styleId, options);
        });
    }
    PopupBelow(r.button, menu);
}

}  // namespace

void ApplyBillSaveResult(TBillFrame &frame, const EditBillResult &r)
{
    if (r.outcome != SaveOutcome::Saved) {
        // Refused or unknown: the document stays as typed, and a close asked for meanwhile is dropped.
        frame.CloseAfterSave = false;
        ShowInfo(r.text);
        return;
    }
    if (frame.EditMode == 1) {
        frame.Saved = 1;
        frame.SetChanged(false);
        emit frame.closeRequested();
        return;
    }
    frame.BillID = r.newId;
    frame.SetChanged(false);
    // Saved: the fresh document follows, and then the close asked for while the save ran.
    QPointer<TBillFrame> self(&frame);
    auto next = [self] {
        if (!self)
            return;
        self->InitBill();
        if (std::exchange(self->CloseAfterSave, false))
            emit self->closeRequested();
    };
    if (r.savedWithoutId()) {
        ShowInfo(SavedWithoutIdText());  // nothing to print without its id
        next();
        return;
    }
    if (!frame.CheckBox1->isChecked()) {
        next();
        return;
    }
    // The fresh document follows the print (its preview is modal), whatever the print did; with no
    // style in the box the print says so.
    PrintOptions options;
    options.window = &frame;
    options.done = next;
    PrintDocument({.documentId = frame.BillID,
                   .styleId = frame.BoxPrintStyle->currentIndex() >= 0 ? frame.BoxPrintStyle->currentData().toInt() : 0},
                  std::move(options));
}

const FrameHeaderValues &ReadFrameHeader(const TBillFrame &f)
{
    return f.Document.Header();
}

QHash<QString, QString> FrameLoadedHeader(const TBillFrame &f)
{
    return f.EditMode == 1 ? LoadedHeaderLiterals(f.FDM_Master1, 0) : QHash<QString, QString>();
}

void RegisterBillFrameSave()
{
    SetBillSaveHandler(saveFrame);
    SetBillEditHost(openEditHost);
    SetDocQueryPrinter(printFromQuery);
}
