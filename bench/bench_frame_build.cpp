// Building one frame's display list of a long table and of an edit field holding a large paste, as the
// application thread does after every change: the root view's Draw walk over a 400 × 800 window. A frame
// should cost what the visible part costs, whatever the length of the content, so each case runs with a
// small content (the baseline) and a large one in the same run: a table of 100 and of 10,000 text rows
// scrolled to its middle, and a multi-line field of 100, of 4,000 (more lines than the field shows) and of
// 1,000,000 characters. The item count of the list is reported beside the time.
#include "resourceFolder.h"
#include "draw/drawItems.h"
#include "view/focusView.h"
#include "widgets/editView.h"
#include "widgets/tableView.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {
constexpr int s_width = 400;
constexpr int s_height = 800;

ClsPointer<ClsView> MakeRoot()
{
    ClsView::s_font_name = "inter-regular.ttf";
    ClsView::s_bold_font_name = "inter-bold.ttf";
    ClsPointer<ClsView> root(new ClsView);
    root->SetThis(root);
    root->SetSize(s_width, s_height);
    root->SetShow(true);
    return root;
}

// Every item of the list, containers included.
long CountItems(ClsViewDraw& container)
{
    long count = 0;
    for (auto* node = container.m_items.GetHead(); node != nullptr; node = node->m_next) {
        ++count;
        if (auto* inner = dynamic_cast<ClsViewDraw*>(node->m_value))
            count += CountItems(*inner);
    }
    return count;
}

void BuildFrames(benchmark::State& state, ClsView& root)
{
    long items = 0;
    for (auto _ : state) {
        std::unique_ptr<ClsViewDraw> list = ClsViewDraw::Root(s_width, s_height);
        root.Draw(*list);
        state.PauseTiming();
        items = CountItems(*list);
        list.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(items);
}

void BM_TableFrame(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    ClsPointer<ClsView> root = MakeRoot();
    ClsPointer<ClsTableView> table(new ClsTableView);
    root->AddChild(table);
    table->Init();
    table->SetSize(s_width, s_height);
    table->RemoveAllRows();
    for (int i = 0; i < rows; ++i) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        ClsString text;
        text.Format("Amazing Grace, song %d", i);
        row->SetText(text);
        row->SetDetailText("John Newton");
        table->AddRow(row, true);
    }
    table->FinishedRows();
    table->ScrollTo(table->GetContentHeight() / 2);
    table->GetScrollView().DoAnimation();
    BuildFrames(state, *root);
    root->RemoveAllChilds();
}
BENCHMARK(BM_TableFrame)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EditFieldFrame(benchmark::State& state)
{
    const long characters = static_cast<long>(state.range(0));
    ClsPointer<ClsView> root = MakeRoot();
    ClsPointer<ClsEditView> edit(new ClsEditView);
    root->AddChild(edit);
    edit->Init();
    edit->SetMultiline(true);
    edit->SetSize(s_width, s_height);
    // Verses of 40 characters per line, as pasted lyrics come.
    ClsString text;
    for (long i = 0; i < characters; ++i)
        text.AddCodePoint(i % 40 == 39 ? '\n' : static_cast<unsigned long>('a' + i % 26));
    edit->SetText(text);
    edit->SetFocus();
    BuildFrames(state, *root);
    ClsFocusView::ClearFocus();
    root->RemoveAllChilds();
}
BENCHMARK(BM_EditFieldFrame)->Arg(100)->Arg(4000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
