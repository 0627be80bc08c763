#pragma once
// The notice viewer "公告信息": shows one notice and counts the reading.

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QString>

class ActivityIndicator;
class QLabel;
class QTextEdit;

class TFrm_Clt_CallboardQuery1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_CallboardQuery1(QWidget *parent = nullptr);
    ~TFrm_Clt_CallboardQuery1() override;

    QString NoticeIdText;  // callboardid as decimal text, set before showing

    MemTable FDM_Master1, FDM_Edit1;
    HttpClientPtr NHP_Master1, NHP_Edit1;
    QLabel *LB_Title = nullptr;
    QLabel *LB_Viewcnt = nullptr;
    QTextEdit *cxRichEdit1 = nullptr;
    ActivityIndicator *AID_Tree = nullptr;

    // Both start when the window shows, each on a worker of its own.
    void LoadCallboardView();
    void CountCallboardRead();

    bool IsLoading() const { return m_running > 0; }

signals:
    void viewLoaded();
    void readCounted();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    bool noticeId(qint64 &id) const;
    int m_running = 0;
    bool m_shown = false;
};

// Makes this viewer the one the navigator page's notice links open.
void RegisterNoticeViewer();
