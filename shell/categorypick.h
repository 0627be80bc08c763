#pragma once
// The category pick of the lists' batch category change: the category tree window in pick mode,
// registered by the unit that builds it.

#include "core/categorytree.h"

#include <QString>

#include <functional>

class QWidget;

struct CategoryPick {
    bool confirmed = false;
    NODEDATA node;  // the root "全部" has id -1
};
using CategoryPicker =
    std::function<CategoryPick(QWidget *owner, const QString &table, const QString &keyField, const QString &caption)>;
void SetCategoryPicker(CategoryPicker picker);
// Shows the pick modally; not confirmed when no picker is registered.
CategoryPick PickCategory(QWidget *owner, const QString &table, const QString &keyField, const QString &caption);
