#pragma once
// Column configuration of the grids: the operator's rows of a grid (server table aa_stafflvcfg),
// the shipped defaults (local table s_gridcfg), the columns built from them and the captions of
// the field labels of edit forms.
//
// Every load fills a table the caller owns (one per window and load), so two windows loading at
// the same moment never see each other's rows. Loads block: run them on a worker; build columns
// and apply captions on the GUI thread.

#include "platform/gridcolumn.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;

class GridView;
class QLabel;
class QWidget;

inline constexpr char16_t kCustomConfigText[] = u"自定义配置";
inline constexpr char16_t kDefaultConfigText[] = u"默认配置";

// Fills target with the operator's rows of the grid ("自定义配置"), or, when the server gives
// none or the read fails, with the local defaults ("默认配置"). shownOnly: only the shown rows
// by ascending m_colno; else all rows, shown first.
QString LoadGridConfig(MemTable &target, const HttpClient &client, const QString &gridName, bool shownOnly);
// Fills target from s_gridcfg; a failure leaves it closed (or partly filled) and says nothing.
void LoadDefaultGridConfig(MemTable &target, const QString &gridName, bool shownOnly);

// Caption rows of an edit form: the operator's shown rows, else every default row.
void LoadFieldCaptions(MemTable &target, const HttpClient &client, const QString &gridName);
void LoadDefaultFieldCaptions(MemTable &target, const QString &gridName);

// The configured caption of a label ("名称：" -> m_colcaption + "："), "" when no row matches.
QString FindConfiguredCaption(const MemTable &captions, const QString &labelCaption);
// Point size of a label caption of length characters (colon included): the forms' 9 points
// whatever its length. The labels sit in layouts, so a long caption widens its label; a smaller
// font would only make it hard to read.
int CaptionPointSize(int length);
// Relabels the visible labels inside container and its nested containers.
void ApplyFieldCaptions(QWidget *container, const MemTable &captions);

// m_colcaption of the current row.
QString CurrentColumnCaption(const MemTable &gridCfg);

// True for a plain SQL identifier (letters, digits, "_", not starting with a digit).
bool IsPlainFieldName(const QString &name);

// What a window adds to the common column-building rule.
struct GridBuildOptions {
    QString keyFields;             // start of the field list ("companyid", "allotid,allotdetailid")
    bool summaries = false;        // the grid has a footer ("合计" under the first column)
    bool grouping = false;         // the window groups rows now
    QString groupField;            // grouping field while grouping
    bool documentLines = false;    // a document line grid (popup, calculator, combo columns)
    bool banded = false;           // the banded grid: only s_truecolname joins the field list
    bool rawDisplayFormat = false; // currency columns take d_coldisplayformat itself as the format
    // Image combo items by field name (lists, queries, statistics).
    QHash<QString, QList<GridImageComboItem>> imageItems;
    // Popup columns: the two lookup panels and the init handler by field name.
    QWidget *oneQueryPanel = nullptr;
    QWidget *twoQueryPanel = nullptr;
    QHash<QString, std::function<void(GridPopupEdit *)>> popupInits;
    // Combo box items by field name (document line grids; "d_remark": the line remarks).
    QHash<QString, QStringList> comboItems;
    // Called for each built column before it is added (window-specific settings); index: its
    // place among the columns.
    std::function<void(GridColumn &column, const MemTable &gridCfg, int index)> adjust;
};

// Clears the view and creates its columns from the rows of gridCfg in their order; closes
// gridCfg. While grouping, the column of the grouping field groups the rows; else none does.
// Returns the field list: the key fields, then each column's field (and second field).
// GUI thread.
QString BuildGridColumns(GridView *view, MemTable &gridCfg, const GridBuildOptions &options);
// The field list BuildGridColumns returns for these configuration rows (any thread).
QString GridConfigFields(const MemTable &gridCfg, const GridBuildOptions &options);

// The line remarks of the combo box column d_remark (worker thread).
QStringList LoadLineRemarks(const HttpClient &client);
// The header remarks of a document (typeflag 0), as LoadLineRemarks reads the line remarks.
QStringList LoadHeaderRemarks(const HttpClient &client);
// Gives a document's remark box its choices, keeping what was typed into it.
void SetRemarkChoices(QComboBox *box, const QStringList &choices);

// The window grid loader: on a worker, behind the wait step, loads the grid's shown rows into a
// table of this load alone; on the GUI thread builds the view's columns and calls done with the
// field list and the configuration kind (only while form and view still exist). It also binds
// the grid's context menu item "表格列配置" (added at the end unless the window placed it): the
// configuration dialog of gridName, and after a reported change this loader again (done then
// reads the window's data again).
void LoadGridColumns(QWidget *form, GridView *view, const QString &gridName, GridBuildOptions options,
                     std::function<void(const QString &fieldList, const QString &kind)> done = {});

// The field-caption road of an edit form: loads the caption rows on a worker and relabels the
// containers on the GUI thread; done runs afterwards on the GUI thread.
void LoadFormCaptions(QWidget *form, const QString &gridName, QList<QWidget *> containers,
                      std::function<void()> done = {});
