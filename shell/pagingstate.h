#pragma once
// The paging members of a paged list window and what follows from them after a list read:
// which of the five paging links can be pressed and the three status texts.

#include <QString>
#include <QStringList>

struct PagingState {
    int FetchFlag = 1;    // "flag" of the list read: 1 one page, 0 all rows
    int CurrentPage = 1;  // 1-based "curpage"
    int PageAction = 0;   // 0 first page or new filter, 1 prior, 2 next, 3 last, 4 all rows
    int PageCount = 0;    // DataPage of the window's own last read

    // Enabled state of 首页, 上一页, 下一页, 尾页, 全部 (kept between reads: a step that does not
    // name a link leaves it as it was).
    bool First = false, Prior = false, Next = false, Last = false, All = false;

    void firstPage() { FetchFlag = 1; CurrentPage = 1; PageAction = 0; }  // also a new filter
    void priorPage() { FetchFlag = 1; CurrentPage -= 1; PageAction = 1; }
    void nextPage() { FetchFlag = 1; CurrentPage += 1; PageAction = 2; }
    void lastPage() { FetchFlag = 1; CurrentPage = PageCount; PageAction = 3; }
    void allRows() { FetchFlag = 0; CurrentPage = 1; PageAction = 4; }
};

// After a list read (PageCount already set): enables the links and corrects CurrentPage.
void UpdatePagingState(PagingState &p);

// "总记录：" + dataCount, "总页数：" + PageCount, "当前页：" + CurrentPage.
QStringList PagingStatusTexts(const PagingState &p, int dataCount);
