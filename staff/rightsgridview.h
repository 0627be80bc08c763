#pragma once
// The rights grid of the staff editor's page 权限设置: the cells of a RightsGridState with the
// left-press toggle and the bulk menu of the right press. Row 0 is shown in the horizontal header,
// so it stays in view while the modules scroll.

#include "rightsgrid.h"

#include <QTableWidget>

class QAction;
class QMenu;

class TRightsGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TRightsGrid(QWidget *parent = nullptr);

    RightsGridState State;

    QMenu *PopupMenu2 = nullptr;
    QAction *AddAll = nullptr;     // 添加所有权限
    QAction *ClearAll = nullptr;   // 清除所有权限
    QAction *AddRow = nullptr;     // 添加本行所有权限
    QAction *ClearRow = nullptr;   // 清除本行所有权限
    QAction *AddColumn = nullptr;  // 添加本列所有权限
    QAction *ClearColumn = nullptr;

    // The bare grid (two columns, 48 rows) with the state cleared.
    void InitRightGrid();
    // The completed grid of group 01: twelve columns with the state's marks.
    void ShowRightGrid();
    // Every cell's text again from the state.
    void refreshCells();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void bulk(void (RightsGridState::*command)(const QString &), bool grant);
    // A press at pos (viewport coordinates): the left button makes the operation cell under it
    // current and toggles it; the right button only makes it current, for the menu.
    void press(Qt::MouseButton button, const QPoint &pos);
    void showHeaderRow();
    void styleCell(QTableWidgetItem *item, int row, int column, bool completed);
    bool m_completed = false;
    bool m_pressed = false;  // a press was handled since the last release
};
