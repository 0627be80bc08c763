#pragma once
// The editor of one category node, and the requests of the category trees.
#include "platform/httpclient.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The rights of the node commands of a category table; false for any other table.
struct CategoryTreeRights {
    QString add, edit, remove;
    QString module;  // 产品分类 / 客户分类
};
bool CategoryTreeRightsOf(const QString &table, CategoryTreeRights &rights);
// The refusal of operation (新增, 修改, 删除) of module.
QString CategoryTreeRefusal(const QString &module, const QString &operation);

// The values of a node insert and update.
struct TreeNodeInsert {
    QString fldcontent;
    QString condition;
    QString tbcode;
};
TreeNodeInsert BuildTreeInsert(const QString &name, const QString &code, int parentId);
struct TreeNodeUpdate {
    bool unchanged = false;  // nothing to send
    QString fldcontent;
    QString checkfld;
};
TreeNodeUpdate BuildTreeUpdate(const QString &name, const QString &code, const QString &loadedName,
                               const QString &loadedCode);

// AA_Tree1/ (worker thread). Each returns Tr(msg), or Tr of its failure text.
QString PostTreeInsert(const HttpClient &client, const QString &table, const QString &keyField, int parentId,
                       const TreeNodeInsert &values);
QString PostTreeUpdate(const HttpClient &client, const QString &table, const QString &keyField, int nodeId,
                       int parentId, const TreeNodeUpdate &values);
QString PostTreeDeleteAll(const HttpClient &client, const QString &table);

class TFrm_Clt_TreeEdit1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_TreeEdit1(QWidget *owner = nullptr);

    int NodeEditMode = 0;  // 0 add a sibling, 1 add a child, 2 edit the node
    int NodeId = 0;
    int ParentNodeId = -1;
    QString CategoryTable;
    QString CategoryKeyField;
    QString LoadedName;
    QString LoadedCode;
    int NodeSaved = 0;
    int EditCancelled = 0;

    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;  // name
    QLineEdit *Edit2 = nullptr;  // code
    QPushButton *BitBtn1 = nullptr;  // 保存新增(&S)
    QPushButton *BitBtn2 = nullptr;  // 保存退出(&A)
    QPushButton *BitBtn3 = nullptr;  // 取消退出(&C)
    HttpClientPtr NHP_Master1;

    // Validates and saves; done(true) when saved or nothing needed saving. The request runs on a
    // worker behind the wait window.
    void SaveTreeNode(std::function<void(bool saved)> done);
    bool isSaving() const { return m_saving; }

    void reject() override;  // Esc, the close box and 取消退出 come here

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool changed() const;
    void focusName();
    bool m_shown = false;
    bool m_saving = false;
};
