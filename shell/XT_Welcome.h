#pragma once
// The navigator page "导航窗口": function links, the current notices in a moving box, the
// reminders with the print styles to update and today's figures. The page is built from the
// template into ExeDir/Navigator/index.html and shown in a text browser; its links become
// main-window commands, the notice viewer, the print-style synchronisation or a reload.

#include "core/amounts.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <functional>

class ActivityIndicator;
class QUrl;

// ---- page building (no window) ----

// The template of the page (the resource :/navigator/template.html).
QString NavigatorTemplate();

// The list items that replace "$nbgg$": one per notice row (title, by_op, opdate, callboardid) in
// table order, or the single "暂无内部公告！" item. Texts from the server are escaped.
QString NavigatorNoticeItems(const MemTable &notices);

// Fills the placeholders of html. False when figures has no first row (html is then incomplete).
bool FillNavigatorPage(QString &html, const MemTable &notices, int stylesToUpdate, const MemTable &figures,
                       const NumberSettings &numbers);

// Server styles (PR_Warn/ rows) that the local printcfg table lacks, holds with an empty
// postdatetime or with an older one. Runs on the caller's thread (a worker).
int CountStylesToUpdate(const MemTable &serverStyles);

// The link name of a navigation target: its last path component.
QString NavigatorLinkName(const QUrl &target);

// The main-window command of a function link ("ShowForm_KHML" -> "B_B_CustomerList"), else "".
QString NavigatorCommandOf(const QString &linkName);
// The picture of a page image file ("rkkd.png", its hover form "rkkd_on.png", the arrows) from
// the icon theme: the picture of the link's command; null when the theme has none.
QImage NavigatorThemeImage(const QString &fileName);

// The notice viewer that a notice link opens (modal, owner, notice id as text). The staff unit
// installs it; without one a notice link does nothing.
using NoticeViewerFn = std::function<void(QWidget *owner, const QString &noticeId)>;
void SetNoticeViewer(NoticeViewerFn viewer);
// A notice id as the links and the viewer take it: decimal digits only, above 0.
bool NoticeIdOf(const QString &text, qint64 &id);

// ---- the window ----

// The browser of the page: reads the page file and shows its notice list in a moving box of its
// own instead of the page's marquee.
class NavigatorBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit NavigatorBrowser(QWidget *parent = nullptr);

    QTextBrowser *NoticeBox = nullptr;  // the moving notice line
    QTimer *NoticeTimer = nullptr;

    QVariant loadResource(int type, const QUrl &name) override;
    // Steps the notice box by one pixel (unless the mouse is over it).
    void stepNotices();
    void placeNoticeBox();

signals:
    void linkActivated(const QUrl &target);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void hoverLink(const QUrl &target);
    QString m_hoverImage;
};

class TFrm_XT_Welcome : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_XT_Welcome(QWidget *parent = nullptr);
    ~TFrm_XT_Welcome() override;

    QString PageHtml;
    int StylesToUpdate = 0;

    NavigatorBrowser *CppWebBrowser1 = nullptr;
    QString Memo_Sample;  // the page template
    ActivityIndicator *AID_Tree = nullptr;
    MemTable FDM_Callboard, FDM_Print, FDM_Warn;
    HttpClientPtr NHP_Callboard, NHP_Print, NHP_Warn;

    // Starts loading the page on a worker; skipped while a load or a synchronisation runs.
    void LoadNavigatorPage();
    // Builds the page from the tables, writes it and shows it. False when the build stopped.
    bool BuildNavigatorPage();
    // The link dispatcher.
    void CppWebBrowser1BeforeNavigate2(const QUrl &target);
    // Asks, then synchronises the print styles on a worker.
    void SyncPrintStyles();

    bool isBusy() const { return m_busy; }
    QString pagePath() const;

signals:
    void pageLoadFinished();  // a load run ended (whatever happened)
    void syncFinished(const QString &result);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_busy = false;
};
