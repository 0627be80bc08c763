/*
 * Keeps the one registered category picker and forwards each pick to it; without one, PickCategory
 * returns a default, unconfirmed pick.
 */
#include "categorypick.h"
#include "core/registry.h"

namespace {

CategoryPicker &picker()
{
    static CategoryPicker p;
    return p;
}

}  // namespace

void SetCategoryPicker(CategoryPicker p)
{
    SetHook(picker(), std::move(p), "SetCategoryPicker");
}

CategoryPick PickCategory(QWidget *owner, const QString &table, const QString &keyField, const QString &caption)
{
    if (!picker())
        return {};
    return picker()(owner, table, keyField, caption);
}
