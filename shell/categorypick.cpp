#include "categorypick.h"

namespace {

CategoryPicker &picker()
{
    static CategoryPicker p;
    return p;
}

}  // namespace

void SetCategoryPicker(CategoryPicker p)
{
    picker() = std::move(p);
}

CategoryPick PickCategory(QWidget *owner, const QString &table, const QString &keyField, const QString &caption)
{
    if (!picker())
        return {};
    return picker()(owner, table, keyField, caption);
}
