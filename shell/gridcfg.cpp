/*
 * Loads the column settings of a grid, from the operator's server rows or else from the local
 * defaults, and builds the view's columns and the matching field list from them. The same rows
 * also relabel edit forms. Loading runs on a worker into a table made for that load, and the
 * result is applied on the GUI thread, where the table is used up: building closes it. The field
 * list and the columns pass the same name check, so a refused name is missing from both. Choosing
 * the configuration menu item and changing something runs the grid load again with the same
 * options and callback.
 */
#include "gridcfg.h"

#include "Clt_GridCfg.h"
#include "core/WaitLoading1.h"
#include "core/amounts.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "gridkit.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Ties a read to one operator and one grid, for example staffid=5 and gridname='X'. Callers append
// further terms with a leading " and ", so the text must stay a plain chain of and-terms.
QString ConfigCondition(const QString &gridName)
{
    return QStringLiteral("staffid=") + QString::number(Session().OperatorId) + QStringLiteral(" and gridname='") +
           QuotedSQLText(gridName) + QLatin1Char('\'');
}

// Types without a case of their own, dates among them, become wide text, so a column is created
// for whatever type the query reports.
FieldKind KindOfSqlField(const QSqlField &field)
{
    switch (field.metaType().id()) {
    case QMetaType::Bool: return FieldKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FieldKind::Int32;
    case QMetaType::Double: return FieldKind::Float;
    default: return FieldKind::WideText;
    }
}

// Copies the rows of the default table into target with the query's structure.
void ReadDefaults(MemTable &target, const QString &sql)
{
    // Old rows and fields go before anything can fail, so after a failed open or query the caller
    // finds a closed table and no rows of an earlier grid.
    target.close();
    target.clearFields();
    try {
        LocalConnection connection(Session().PoolGridCfg);
        if (!connection.open())
            return;
        {
            // The inner block ends the query's life before the connection's; Qt requires that no
            // query is still using a connection when it is removed.
            QSqlQuery query(connection.database());
            query.setForwardOnly(true);
            if (!query.exec(sql))
                return;
            // The fields are added in the order of the record, so index i below means the same
            // column in the query and in target.
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i)
                target.addField(record.fieldName(i), KindOfSqlField(record.field(i)));
            if (!target.open())
                return;
            while (query.next()) {
                target.append();
                for (int i = 0; i < record.count(); ++i) {
                    const QVariant v = query.value(i);
                    // A null is left unset rather than written, so that Int can tell it from a
                    // stored 0 and return its fallback.
                    if (!v.isNull())
                        target.setFieldValue(i, v);
                }
                target.post();
            }
            target.commitUpdates();
            target.first();
        }
    } catch (...) {
    }
}

// These three readers work on the current row and accept a missing field or a table without a
// current row: they then give an empty text, the fallback or false. A settings table lacking a
// column thus yields default settings instead of an error.
QString Text(const MemTable &t, QStringView field)
{
    const int f = t.fieldIndex(field);
    return f >= 0 && t.currentRow() >= 0 ? t.text(t.currentRow(), f) : QString();
}

qint64 Int(const MemTable &t, QStringView field, qint64 fallback = 0)
{
    const int f = t.fieldIndex(field);
    if (f < 0 || t.currentRow() < 0 || t.isNull(t.currentRow(), f))
        return fallback;
    return t.toInt(t.currentRow(), f, fallback);
}

bool Bool(const MemTable &t, QStringView field)
{
    const int f = t.fieldIndex(field);
    return f >= 0 && t.currentRow() >= 0 && t.toBool(t.currentRow(), f);
}

}  // namespace

QString LoadGridConfig(MemTable &target, const HttpClient &client, const QString &gridName, bool shownOnly)
{
    QString condition = ConfigCondition(gridName);
    if (shownOnly)
        condition += QStringLiteral(" and m_showflag=1");
    const QString sort = shownOnly ? QStringLiteral("m_colno asc") : QStringLiteral("m_showflag desc,m_colno asc");
    PageInfo page;
    LoadPage(target, client, 0, QStringLiteral("aa_stafflvcfg"), QStringLiteral("*"), sort, 1, condition, &page);
    // A failed read and an empty answer are treated alike. With shownOnly, an operator whose rows
    // are all hidden also counts as having none and gets the defaults. The returned text tells the
    // caller which of the two sources filled target.
    if (!target.isOpen() || target.rowCount() == 0) {
        LoadDefaultGridConfig(target, gridName, shownOnly);
        return QString::fromUtf16(kDefaultConfigText);
    }
    target.first();
    return QString::fromUtf16(kCustomConfigText);
}

void LoadDefaultGridConfig(MemTable &target, const QString &gridName, bool shownOnly)
{
    // The quote that closes the grid name is the first character of both endings, so an ending
    // added here must start with it too.
    ReadDefaults(target, QStringLiteral("select * from s_gridcfg where gridname='") + QuotedSQLText(gridName) +
                             (shownOnly ? QStringLiteral("' and m_showflag=1 order by m_colno asc")
                                        : QStringLiteral("' order by m_showflag asc,m_colno asc")));
}

void LoadFieldCaptions(MemTable &target, const HttpClient &client, const QString &gridName)
{
    PageInfo page;
    LoadPage(target, client, 0, QStringLiteral("aa_stafflvcfg"), QStringLiteral("*"), QStringLiteral("m_colno asc"), 1,
             ConfigCondition(gridName) + QStringLiteral(" and m_showflag=1"), &page);
    // Same fallback as in LoadGridConfig, but the defaults are read without the shown filter, so a
    // label can find its caption in a hidden default row as well.
    if (!target.isOpen() || target.rowCount() == 0)
        LoadDefaultFieldCaptions(target, gridName);
}

void LoadDefaultFieldCaptions(MemTable &target, const QString &gridName)
{
    ReadDefaults(target, QStringLiteral("select * from s_gridcfg where gridname='") + QuotedSQLText(gridName) +
                             QStringLiteral("' order by m_showflag asc,m_colno asc"));
}

QString FindConfiguredCaption(const MemTable &captions, const QString &labelCaption)
{
    // The full-width colon "：". Stored captions lack it and the labels carry it, so it is added
    // for the comparison and again to the result. A label ending in an ASCII colon, or in none,
    // matches no row.
    const QChar colon(0xFF1A);
    const int system = captions.fieldIndex(u"d_colcaption");
    const int own = captions.fieldIndex(u"m_colcaption");
    if (!captions.isOpen() || system < 0 || own < 0)
        return QString();
    // The first row whose d_colcaption fits wins: with "名称" stored there and "品名" in m_colcaption,
    // the label "名称：" becomes "品名：".
    for (int row = 0; row < captions.rowCount(); ++row)
        if (captions.text(row, system) + colon == labelCaption)
            return captions.text(row, own) + colon;
    return QString();
}

int CaptionPointSize(int /*length*/)
{
    return 9;
}

void ApplyFieldCaptions(QWidget *container, const MemTable &captions)
{
    if (!container)
        return;
    for (QObject *child : container->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget)
            continue;
        // A label is handled here and not searched for children; other widgets are containers and
        // are entered by the recursion at the end.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            const QString name = label->objectName();
            // isHidden is true for a label hidden itself, not for one whose parent is merely not
            // shown yet, so captions can be applied before the form appears. The named labels hold
            // text that is no field caption and must keep it.
            if (label->isHidden() || name == QLatin1String("LB_UpdateLog") || name == QLatin1String("LB_GoodsItem") ||
                name == QLatin1String("LB_BillTitle") || name == QLatin1String("LB_RightMsg") ||
                name.contains(QLatin1String("LB_Fixed")))
                continue;
            // The lookup goes by the label's present text, so the labels must still show their
            // system captions when this runs. A label without a matching row is given an empty
            // text; one that has to keep its text belongs among the exceptions above.
            const QString caption = FindConfiguredCaption(captions, label->text());
            label->setText(caption);
            QFont font = label->font();
            font.setPointSize(CaptionPointSize(int(caption.size())));
            label->setFont(font);
            continue;
        }
        ApplyFieldCaptions(widget, captions);
    }
}

QString CurrentColumnCaption(const MemTable &gridCfg)
{
    return Text(gridCfg, u"m_colcaption");
}

bool IsPlainFieldName(const QString &name)
{
    // The names end up unquoted in the comma-separated field list, so this check keeps out blanks,
    // commas, dots, brackets and operators. "price2" passes, while "2price", "a.price" and an
    // empty name do not.
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Compared with ASCII ranges on purpose of the rule: QChar's own letter test would also
        // accept Chinese and accented letters.
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

QString GridConfigFields(const MemTable &gridCfg, const GridBuildOptions &options)
{
    // The key fields are taken as given, without the name check, so they must come from the
    // program and not from stored rows. They are also the whole result when the configuration is
    // closed.
    QString fields = options.keyFields;
    auto addField = [&fields](const QString &name) {
        if (!fields.isEmpty())
            fields += QLatin1Char(',');
        fields += name;
    };
    if (!gridCfg.isOpen())
        return fields;
    const int name = gridCfg.fieldIndex(u"s_truecolname");
    const int second = gridCfg.fieldIndex(u"s_bycolname");
    // With key "companyid" and the rows "name" and "price", the latter with second field "unit",
    // the result is "companyid,name,price,unit"; a banded grid leaves "unit" out. Names are not
    // compared with each other, so a field configured twice is listed twice.
    for (int row = 0; name >= 0 && row < gridCfg.rowCount(); ++row) {
        const QString field = gridCfg.text(row, name).trimmed();
        if (!IsPlainFieldName(field))
            continue;  // a stored name that is no plain field never reaches the server
        addField(field);
        const QString by = second >= 0 ? gridCfg.text(row, second).trimmed() : QString();
        // An empty second name fails the check too, so rows without one need no test of their own.
        if (!options.banded && IsPlainFieldName(by))
            addField(by);
    }
    return fields;
}

QString BuildGridColumns(GridView *view, MemTable &gridCfg, const GridBuildOptions &options)
{
    // Taken first, while the rows are still there: gridCfg is closed further down.
    const QString fields = GridConfigFields(gridCfg, options);
    // The data goes before the columns that display it, so the view does not hold rows without
    // matching columns. The caller has to load data again with the returned field list.
    if (MemTable *data = view->dataTable())
        data->close();
    view->clearColumns();
    if (options.banded)
        view->clearBands();
    QList<GridColumn> columns;
    if (gridCfg.isOpen() && gridCfg.rowCount() > 0) {
        bool firstRow = true;
        // The loop moves the cursor of gridCfg because Text, Int, Bool and the adjust handler read
        // the current row.
        for (gridCfg.first(); !gridCfg.eof(); gridCfg.next()) {
            const bool isFirst = firstRow;
            firstRow = false;
            const QString field = Text(gridCfg, u"s_truecolname").trimmed();
            if (!IsPlainFieldName(field))
                continue;  // no column either (see GridConfigFields)
            const int kind = int(Int(gridCfg, u"d_colproperties"));
            GridColumn column;
            column.fieldName = field;
            column.caption = CurrentColumnCaption(gridCfg);
            // A missing or null width falls back to the width a new GridColumn starts with.
            column.width = int(Int(gridCfg, u"m_colwidth", column.width));
            column.headerAlignment = Qt::AlignCenter;
            column.editor = ColumnEditorKindOfClass(GetColumnPropertiesClassName(kind));
            column.readOnly = Bool(gridCfg, u"d_readonly");
            switch (column.editor) {
            case GridEditorKind::ImageComboBox:
                // The option tables are searched with the lower-case field name, so their keys
                // must be lower case. An unknown field gets an empty list.
                column.imageItems = options.imageItems.value(field.toLower());
                break;
            case GridEditorKind::Currency:
                column.decimals = int(Int(gridCfg, u"d_decimalplaces"));
                // Shown and edited precision are separate: decimals and the format rule the
                // display, while editDecimals comes from the marker in d_coldisplayformat, even
                // when the configured format replaces that text on screen.
                column.displayFormat = options.rawDisplayFormat ? Text(gridCfg, u"d_coldisplayformat")
                                                                : GetConfiguredDisplayFormat(gridCfg);
                column.editDecimals = MostDecimalPlaces(NumberKindOfMarker(Text(gridCfg, u"d_coldisplayformat")));
                break;
            case GridEditorKind::Popup:
                // Outside document lines a popup column keeps its editor kind but gets no panel
                // and no init handler.
                if (options.documentLines) {
                    // Flag 1 picks the two-query panel; any other value, null included, picks the
                    // one-query panel.
                    column.popupPanel = Int(gridCfg, u"d_popupcontrolflag") == 1 ? options.twoQueryPanel
                                                                                : options.oneQueryPanel;
                    column.popupInit = options.popupInits.value(field.toLower());
                    // The dictionary and unit cells drop their list down on a click; the code cell
                    // looks up what is typed into it.
                    column.dropDownOnClick = field.compare(QLatin1String("tablecode"), Qt::CaseInsensitive) != 0;
                }
                break;
            case GridEditorKind::Calc:
                if (options.documentLines)
                    column.displayFormat = GetConfiguredDisplayFormat(gridCfg);
                column.editDecimals = MostDecimalPlaces(NumberKindOfMarker(Text(gridCfg, u"d_coldisplayformat")));
                break;
            case GridEditorKind::ComboBox:
                if (options.documentLines)
                    column.comboItems = options.comboItems.value(field.toLower());
                else
                    column.editor = GridEditorKind::Text;
                break;
            default:
                break;
            }
            // Remembers whether the row brought a summary of its own, because the label for the
            // totals may not overwrite it.
            bool summarised = false;
            if (options.grouping && Bool(gridCfg, u"d_groupfooter")) {
                column.group = {MapFooterSummaryKind(int(Int(gridCfg, u"d_groupfooterkind"))),
                                MapFooterSummaryPosition(int(Int(gridCfg, u"d_groupfooterposition"))),
                                GetConfiguredDisplayFormat(gridCfg)};
                summarised = true;
            }
            if (Bool(gridCfg, u"d_footer")) {
                column.footer = {MapFooterSummaryKind(int(Int(gridCfg, u"d_totalfooterkind"))),
                                 MapFooterSummaryPosition(int(Int(gridCfg, u"d_totalfooterposition"))),
                                 GetConfiguredDisplayFormat(gridCfg)};
                summarised = true;
            }
            // The first row's column carries the "合计" label, put there as a count summary whose
            // format is fixed text. If that column already has a configured footer or group
            // footer, neither label is set.
            if (options.summaries && isFirst && !summarised) {
                column.footer = {SummaryKind::Count, SummaryPosition::Footer, QStringLiteral("合计")};
                if (options.grouping)
                    column.group = {SummaryKind::Count, SummaryPosition::GroupFooter, QStringLiteral("小计")};
            }
            // Runs last, so the window can override whatever was set above. The size before adding
            // is the index the column is about to get.
            if (options.adjust)
                options.adjust(column, gridCfg, int(columns.size()));
            columns << column;
        }
    }
    view->setColumns(columns);
    gridCfg.close();
    // The column of the chosen grouping field groups the rows (group index 0).
    QList<int> groups;
    // Searched in the view after the columns were set, so a field name changed by adjust is the
    // one compared. The first match ends the search; without grouping, or without a match, the
    // list stays empty.
    if (options.grouping && !options.groupField.isEmpty())
        for (int i = 0; i < view->columnCount() && groups.isEmpty(); ++i)
            if (view->column(i).fieldName.compare(options.groupField, Qt::CaseInsensitive) == 0)
                groups << i;
    // An empty list also has to be passed on, since it removes the grouping left from an earlier
    // build; equal lists are skipped to spare the view a needless regrouping.
    if (groups != view->groupColumns())
        view->setGroupColumns(groups);
    return fields;
}

static QStringList loadRemarks(const HttpClient &client, const QString &condition)
{
    MemTable remarks;
    PageInfo page;
    LoadPage(remarks, client, 0, QStringLiteral("aa_remark a"), QStringLiteral("name"),
             QStringLiteral("defaultflag asc,name asc"), 1, condition, &page);
    // A failed read gives an empty list, so the caller cannot tell it from a dictionary without
    // remarks.
    QStringList names;
    const int f = remarks.fieldIndex(u"name");
    if (remarks.isOpen() && f >= 0)
        for (int row = 0; row < remarks.rowCount(); ++row)
            names << remarks.text(row, f);
    return names;
}

QStringList LoadLineRemarks(const HttpClient &client)
{
    // typeflag 1 is the dictionary list "单据说明" and 0, used for the headers, is "单据备注". Entries
    // with useflag 1 are left out of both.
    return loadRemarks(client, QStringLiteral("useflag=0 and typeflag=1"));
}

QStringList LoadHeaderRemarks(const HttpClient &client)
{
    return loadRemarks(client, QStringLiteral("useflag=0 and typeflag=0"));
}

void SetRemarkChoices(QComboBox *box, const QStringList &choices)
{
    // Saved first because clear also empties the edit field. Putting it back at the end works for
    // an editable box.
    const QString typed = box->currentText();
    // Listeners must not take the refilling for a choice by the user, so the box is silent until
    // this function returns.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(choices);
    // Adding items to an empty combo box makes the first one current; without this step a remark
    // would appear selected although nobody chose it.
    box->setCurrentIndex(-1);
    box->setEditText(typed);
}

namespace {

// Binds the grid's "表格列配置" item to this grid name and loader; a reported change loads again.
void BindColumnConfigItem(QWidget *form, GridView *view, const QString &gridName, const GridBuildOptions &options,
                          const std::function<void(const QString &, const QString &)> &done)
{
    // Asked before GridColumnConfigAction is called, which hands out the item: the separator is
    // wanted just when the window has not placed the item itself and the menu already has entries.
    const bool placed = HasGridColumnConfigAction(view);
    if (!placed && !GridContextMenu(view)->actions().isEmpty())
        GridContextMenu(view)->addSeparator();
    QAction *item = GridColumnConfigAction(view);
    const char bindingName[] = "GridColumnConfigBinding";
    // A repeated load must replace the old binding, or one click would open the dialog several
    // times. The old object may be the one whose handler is running now, since that handler calls
    // LoadGridColumns, so it is deleted later. Until then, clearing its name keeps it from being
    // found again and the disconnect keeps it from firing.
    if (auto *old = view->findChild<QObject *>(QLatin1String(bindingName), Qt::FindDirectChildrenOnly)) {
        old->setObjectName(QString());
        old->deleteLater();
        QObject::disconnect(item, nullptr, old, nullptr);
    }
    auto *binding = new QObject(view);
    binding->setObjectName(QLatin1String(bindingName));
    QPointer<QWidget> owner(form);
    QPointer<GridView> grid(view);
    QObject::connect(item, &QAction::triggered, binding, [owner, grid, gridName, options, done] {
        // The grid is tested again after the dialog because it can be destroyed while the dialog
        // is open. A result of 0 means there is nothing to reload.
        if (!grid || ShowGridColumnConfig(gridName, grid->window()) == 0 || !grid)
            return;
        // The form may be gone while the grid lives on; the grid's window then stands in for it.
        LoadGridColumns(owner ? owner.data() : grid->window(), grid, gridName, options, done);
    });
}

}  // namespace

void LoadGridColumns(QWidget *form, GridView *view, const QString &gridName, GridBuildOptions options,
                     std::function<void(const QString &, const QString &)> done)
{
    if (!view)
        return;
    // Bound before the load starts, so the menu item works even when loading fails or brings no
    // rows.
    BindColumnConfigItem(form, view, gridName, options, done);
    // The worker holds a guarded pointer, since the view can be closed during the load; the client
    // and options are captured by value or shared ownership and outlive this call.
    QPointer<GridView> target(view);
    auto client = std::make_shared<HttpClient>();
    RunOperation(form, Session().WaitGridCfgText, [target, client, gridName, options, done] {
        auto rows = std::make_shared<MemTable>();
        const QString kind = LoadGridConfig(*rows, *client, gridName, true);
        // The handler refers to rows and kind of the worker function, so onMain has to finish it
        // before that function returns.
        onMain(target, [&](GridView *grid) {
            const QString fields = BuildGridColumns(grid, *rows, options);
            if (done)
                done(fields, kind);
        });
    });
}

void LoadFormCaptions(QWidget *form, const QString &gridName, QList<QWidget *> containers, std::function<void()> done)
{
    // Guarded pointers, because any container can be destroyed while the worker is reading; those
    // are skipped and the rest are still relabelled.
    QList<QPointer<QWidget>> targets;
    for (QWidget *c : containers)
        targets << QPointer<QWidget>(c);
    QPointer<QWidget> owner(form);
    auto client = std::make_shared<HttpClient>();
    RunOperation(form, Session().WaitLoadText, [targets, client, gridName] {
        auto rows = std::make_shared<MemTable>();
        LoadFieldCaptions(*rows, *client, gridName);
        onMain([&] {
            for (const QPointer<QWidget> &c : targets)
                if (c)
                    ApplyFieldCaptions(c.data(), *rows);
        });
    }, [owner, done] {
        if (done)
            onMain(owner, [&](QWidget *) { done(); });
    });
}
