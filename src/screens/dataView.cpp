// The library tab bar (see dataView.h).
#include "dataView.h"

#include "coreControl.h"
#include "songLibrary.h"
#include "viewHandles.h"

#include <vector>

// Builds the four library screens, puts each in a navigation stack of its own under one tab bar,
// and can cut the user-bound stacks back to their first page. Each screen is initialised before
// its stack takes it as root, and Songs is selected once the tabs exist. Resizing gives the whole
// area to the tab bar.
bool ClsDataView::Init()
{
    m_tabs.Init();
    m_songs.Init();
    m_arrangements.Init();
    m_playlists.Init();
    m_settings.Init();
    struct Tab {
        const char* icon;
        const char* label;
        ClsStackableView& screen;
    };
    const Tab tabs[] = {{"songs.png", "Songs", m_songs},
                        {"arrangements.png", "Arrangements", m_arrangements},
                        {"events.png", "Playlists", m_playlists},
                        {"settings.png", "Settings", m_settings}};
    for (const Tab& tab : tabs) {
        ClsPointer<ClsStackView> stack(new ClsStackView);
        stack->Init();
        stack->AddView(MemberHandle(tab.screen));
        m_tabs.AddTab(g_directoryResource + tab.icon, tab.label, stack, 1.0);
    }
    m_tabs.SelectTab(0);
    AddChild(MemberHandle<ClsView>(m_tabs));
    return true;
}

void ClsDataView::ClosePages()
{
    // A covered view leaves the tree, so the stacks are reached from the panel and the tab bar.
    std::vector<ClsStackView*> stacks {MainStack()};
    // The count test covers a call made before Init has added the tabs; a tab view that is not a
    // stack casts to null and is skipped below.
    for (unsigned long tab : {1UL, 2UL})   // Arrangements, Playlists
        if (tab < m_tabs.GetTabs().GetCount())
            stacks.push_back(dynamic_cast<ClsStackView*>(m_tabs.GetTabs()[tab].m_pView.GetData()));
    for (ClsStackView* stack : stacks)
        if (stack != nullptr && stack->GetStack().GetHead() != nullptr)
            stack->PopToView(stack->GetStack().GetHead()->m_value.m_pView);
}

bool ClsDataView::OnResize(int width, int height)
{
    m_tabs.SetPosition(0, 0);
    m_tabs.SetSize(width, height);
    return true;
}
