// The Songs tab's rows as the screen tests find them: the song row whose text begins with a title.
#pragma once

#include "purchaseListView.h"

#include <string>

// Application thread: the row in the tab's song section whose text begins with title, null when none does.
inline ClsPurchaseRowView* SongRowTitled(ClsPurchaseListView& tab, const char* title)
{
    const ClsArray<ClsPointer<ClsTableRowView>>* rows = nullptr;
    if (tab.GetRows(2, rows))
        for (unsigned long i = 0; i < rows->GetCount(); i++)
            if (auto* row = dynamic_cast<ClsPurchaseRowView*>((*rows)[i].GetData());
                row != nullptr && std::string(row->GetText()).rfind(title, 0) == 0)
                return row;
    return nullptr;
}
