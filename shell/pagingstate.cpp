/*
 * Derives the link states from the last paging command and the page count of a read, pulls an
 * overshot page number back into range and builds the status texts.
 */
#include "pagingstate.h"

void UpdatePagingState(PagingState &p)
{
    if (p.CurrentPage == 1) {
        // The cases for prior, next and last leave All alone, so later pages keep the value set on
        // page 1.
        const bool more = p.PageCount != 0 && p.PageCount != 1;
        p.Next = p.Last = p.All = more;
        p.First = p.Prior = false;
    }
    switch (p.PageAction) {
    case 0:
        p.First = p.Prior = false;
        p.Next = p.Last = p.CurrentPage < p.PageCount;
        break;
    case 1:
        if (p.CurrentPage <= 1) {
            p.First = p.Prior = false;
            if (p.CurrentPage < 1)
                p.CurrentPage = 1;
        }
        p.Next = p.Last = p.CurrentPage < p.PageCount;
        break;
    case 2:
        // Next on page 5 of 5 arrives here as 6: Next and Last go off and CurrentPage returns to
        // 5.
        if (p.CurrentPage >= p.PageCount) {
            p.Next = p.Last = false;
            if (p.CurrentPage > p.PageCount)
                p.CurrentPage = p.PageCount;
        }
        p.First = p.Prior = p.CurrentPage > 1;
        break;
    case 3:
        p.Next = p.Last = false;
        p.First = p.Prior = p.CurrentPage > 1;
        break;
    case 4:
        p.First = p.Prior = p.Next = p.Last = p.All = false;
        break;
    default:
        break;
    }
}

QStringList PagingStatusTexts(const PagingState &p, int dataCount)
{
    return {QStringLiteral("总记录：") + QString::number(dataCount), QStringLiteral("总页数：") + QString::number(p.PageCount),
            QStringLiteral("当前页：") + QString::number(p.CurrentPage)};
}
