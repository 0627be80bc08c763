#pragma once
// The requests of the company editor, built from the boxes' values (no window needed).

#include <QDateTime>
#include <QString>

class MemTable;

// What the boxes hold (texts as typed).
struct CompanyInput {
    QString name, namecode, tablecode, phone, linkman;
    int companytypeid = 0;  // 0: none
    QString wxcode, zip, adr, url, e_mail, qq, carea_name;
    double disc = 1;
    int c_useprice = 0;
    int p_useprice = 1;
    QString fax, taxno, bankno, bank, remark;
    bool useflag = false;
    bool c_flag = true;
    bool p_flag = true;
};

// The checks of the save buttons. nameCaption / codeCaption are the labels' captions
// ("客户名称："); saveAction as the editor's SaveAction. Empty message: the checks pass.
struct CompanyCheck {
    enum Focus { None, Name, Code };
    QString message;
    Focus focus = None;
};
CompanyCheck CheckCompany(const CompanyInput &in, int saveAction, const QString &nameCaption,
                          const QString &codeCaption);

// AA_Insert1/ of a new company.
struct CompanyInsert {
    QString fldname;
    QString fldcontent;
    QString condition;  // the duplicate test of the code
    int billflag = 0;   // 1: the code is empty, the server numbers it
};
CompanyInsert BuildCompanyInsert(const CompanyInput &in, const QDateTime &now, const QString &operatorName);

// AA_Update1/ of an existing company: only the fields whose box differs from loaded (its current
// row, else row 0), then updatetime and updateop.
struct CompanyUpdate {
    QString fldcontent;
    QString checkid;
    QString checkfld;
    QString condition;
};
CompanyUpdate BuildCompanyUpdate(const CompanyInput &in, const MemTable &loaded, int companyId, const QDateTime &now,
                                 const QString &operatorName);

// The discount as sent: shortest decimal text with a point ("1", "0.95").
QString CompanyDiscText(double disc);
