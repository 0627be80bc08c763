#pragma once
// The operator's own settings: idle minutes before the lock and the default print channel, kept in
// the operator's staff record (aa_staff: idlemin, printwayid).

#include "platform/httpclient.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The idle minutes of a typed text: a whole number of 0 or more, else 0.
int NormalizedIdleMinutes(const QString &text);
// "idlemin=N,printwayid=ID", or "printwayid=null" for id 0.
QString MyCfgFieldContent(int idleMinutes, int printWayId);
// AA_Update1/ of the operator's staff record: the server's msg ("" saved) or "保存失败！".
QString SaveMyCfg(const HttpClient &http, int operatorId, int idleMinutes, int printWayId);

class TFrm_Clt_MyCfg : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_MyCfg(QWidget *owner = nullptr);

    QWidget *Panel1 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *ComboBox1 = nullptr;  // item data: printwayid
    QPushButton *BitBtn1 = nullptr;  // 保存(&S)
    QPushButton *BitBtn2 = nullptr;  // 退出(&C)
    HttpClientPtr NHP_Master1;       // print channels
    HttpClientPtr NHP_Edit1;         // the save

    bool busy() const { return m_busy; }

public slots:
    void BitBtn1Click();

signals:
    void loadFinished();
    void saveFinished(const QString &message);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startLoad();
    void Edit1Exit();
    void focusEdit();
    bool m_busy = false;
    bool m_shown = false;
};
