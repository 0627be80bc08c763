#pragma once
// The rights vocabulary (47 modules by 10 operations) and the state of the rights grid of the
// staff editor: one mark, stored mark and change flag per cell, the toggles and bulk commands,
// and the turning of the changes into appended and deleted rows of the rights table.

#include <QString>
#include <QStringList>

#include <Qt>

class MemTable;

// The modules in order; module number = position + 1.
const QStringList &RightModules();
// The operations in order; operation number = position + 2.
const QStringList &RightOperations();
// "01" + module with three digits + operation with two ("0100303").
QString RightCode(int module, int operation);

inline constexpr char16_t kRightMark[] = u"√";

class RightsGridState {
public:
    static constexpr int kModules = 47;
    static constexpr int kOperations = 10;
    static constexpr int kRows = kModules + 1;       // header row + modules
    static constexpr int kColumns = kOperations + 2;  // number, module name, operations

    RightsGridState() { Init(); }

    // The bare grid: every cell's marks empty, flags cleared, no current cell.
    void Init();
    // Marks the codes of the rows (field tablecode) as granted and stored. Codes that are not a
    // cell of group 01 are skipped. Returns the number of cells marked.
    int LoadStaffRights(const MemTable &rows);

    // The text of the grid's cell: row 0 "序", "模块名称" and the operations; column 0 the row
    // number, column 1 the module's name; the operation cells their mark.
    QString cellText(int row, int column) const;
    static bool isOperationCell(int row, int column)
    {
        return row >= 1 && row <= kModules && column >= 2 && column < kColumns;
    }

    // The remembered current cell (column 0 until a cell was selected).
    void SelectCell(int column, int row);
    int currentColumn() const { return m_column; }
    int currentRow() const { return m_row; }

    // A mouse press on the cell: a left press on an operation cell makes it current and toggles
    // it; any other press changes nothing. True when a cell changed.
    bool Press(Qt::MouseButton button, int column, int row);
    // Toggles the remembered current cell (nothing outside the operation cells).
    bool ToggleCurrent();

    // Bulk commands with the mark "√" (grant) or "" (revoke).
    void SetAllRights(const QString &mark);
    void SetRowRights(const QString &mark);     // the current row
    void SetColumnRights(const QString &mark);  // the current column

    // True when a cell's flag is set; granted / revoked count the changed cells by their new mark.
    bool CountRightChanges(int *granted = nullptr, int *revoked = nullptr) const;
    // Every changed cell becomes an appended row (tablecode only) or a deleted row of rights; the
    // marks are then stored and the flags cleared. False when rights cannot take the change (the
    // walk stops at that cell, its flag and the later ones stay set).
    bool ApplyRightChanges(MemTable &rights);

    QString mark(int module, int operation) const { return m_marks[idx(module, operation)]; }
    QString storedMark(int module, int operation) const { return m_stored[idx(module, operation)]; }
    bool changed(int module, int operation) const { return m_flags[idx(module, operation)]; }
    bool granted(int module, int operation) const { return !mark(module, operation).isEmpty(); }

private:
    static int idx(int module, int operation) { return (module - 1) * kOperations + (operation - 2); }
    void setCell(int module, int operation, const QString &mark);

    QString m_marks[kModules * kOperations];
    QString m_stored[kModules * kOperations];
    bool m_flags[kModules * kOperations] = {};
    int m_column = 0;
    int m_row = 0;
};
