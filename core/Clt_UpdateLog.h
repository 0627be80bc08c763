#pragma once
// The upgrade log of this client version, with its headings coloured.

#include <QWidget>

class QTextBrowser;
class QTextDocument;

// ExeDir + "/Quorb_updatelog" + "4.1" + ".txt"
QString UpdateLogPath();
// Colours the log: characters 171..253 green; the first 13 characters of the first occurrence
// of each line holding "升级内容：" red and bold, 14 of each "正式版发布！" line dark red and bold.
void ColourUpdateLog(QTextDocument *doc);

class TFrm_Clt_UpdateLog : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_Clt_UpdateLog(QWidget *parent = nullptr);
    QTextBrowser *RichEdit1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_coloured = false;
};
