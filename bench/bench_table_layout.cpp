// Laying out a table of 500 text rows in one section under a header, as a long song list does after a
// resize: every row measures its wrapped text at the new width and moves to its place. Beside it the
// least such a layout can cost: 500 plain views given a position and a size, nothing measured. A frame
// at 60 Hz leaves 16.7 ms.
#include "resourceFolder.h"
#include "widgets/tableView.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr int s_rows = 500;

void BM_TableLayout500(benchmark::State& state)
{
    ClsView::s_font_name = "inter-regular.ttf";
    ClsView::s_bold_font_name = "inter-bold.ttf";
    ClsPointer<ClsView> root(new ClsView);
    root->SetThis(root);
    ClsPointer<ClsTableView> table(new ClsTableView);
    root->AddChild(table);
    table->Init();
    table->SetSize(400, 800);
    table->RemoveAllRows();
    auto header = ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false));
    header->SetText("Songs");
    table->AddHeader(header);
    for (int i = 0; i < s_rows; ++i) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        ClsString text;
        text.Format("Amazing grace, how sweet the sound that saved a wretch like me, song %d", i);
        row->SetText(text);
        table->AddRow(row, true);
    }
    table->FinishedRows();
    int width = 400;
    for (auto _ : state) {
        width = width == 400 ? 401 : 400;
        table->SetSize(width, 800);  // a new width: every row measures again
        benchmark::DoNotOptimize(table->GetContentHeight());
    }
    root->RemoveAllChilds();
}
BENCHMARK(BM_TableLayout500)->Unit(benchmark::kMicrosecond);

void BM_PlaceViews500_Baseline(benchmark::State& state)
{
    std::vector<ClsView> views(s_rows);
    int width = 400;
    for (auto _ : state) {
        width = width == 400 ? 401 : 400;
        int y = 0;
        for (ClsView& view : views) {
            view.SetPosition(0, y);
            view.SetSize(width, 50);
            y += 50;
        }
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_PlaceViews500_Baseline)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
