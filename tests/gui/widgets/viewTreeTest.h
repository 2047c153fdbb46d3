// An offscreen view tree under a running application, driven the way the platform drives a window: pointer
// events dispatched on the root as a display does (inside Tidy, HoldChanges ... ReleaseChanges, Tidy), keys,
// text and edit commands through the keyboard manager, each call returning once the application thread has
// handled it. The root (320 x 480, shown) is the host of message and question sheets. Time stands still
// unless a test moves the clock.
#pragma once

#include "support.h"
#include "draw/drawItems.h"
#include "view/application.h"
#include "view/focusView.h"
#include "view/keyboardManager.h"
#include "view/view.h"

#include <gtest/gtest.h>

class ViewTreeTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        ASSERT_TRUE(application.Init());
        root = ClsPointer<ClsView>(new ClsView);
        root->SetThis(root);
        root->SetSize(kWidth, kHeight);
        root->SetShow(true);
        ClsSetHandle(ClsView::s_pDefaultModal, root);
    }
    void TearDown() override
    {
        ClsFocusView::ClearFocus();
        ClsView::s_pDefaultModal.Detach();
        root->RemoveAllChilds();
        while (HasModal())
            root->PopModal();
        root.Free();
        EXPECT_TRUE(application.Exit());
        ClsKeyboardManager::Free();
    }

    // Waits until every message posted so far has been handled on the application thread.
    void Flush()
    {
        struct Nothing : ClsMessageTarget {
            void OnMessage(int, void*) override {}
        } nothing;
        ASSERT_TRUE(application.m_messageLoop.WaitMessage(&nothing, 0, nullptr, false));
        nothing.Free();
    }
    void Press(eKey key, bool shift = false, bool control = false)
    {
        ASSERT_TRUE(ClsKeyboardManager::GetSingleton()->SetKey(key, shift, control));
        Flush();
    }
    void Type(const char* text)
    {
        ASSERT_TRUE(ClsKeyboardManager::GetSingleton()->SetString(text));
        Flush();
    }
    void Undo()
    {
        ASSERT_TRUE(ClsKeyboardManager::GetSingleton()->Undo());
        Flush();
    }

    // Pointer events in root points, each in its own bracket as the display handles its messages.
    template <class Work>
    void Dispatch(Work work)
    {
        root->Tidy();
        root->HoldChanges();
        work(*root);
        root->ReleaseChanges();
        root->Tidy();
    }
    void Down(int x, int y)
    {
        Dispatch([&](ClsView& view) { view.MouseDown(x, y); });
    }
    void Move(int x, int y)
    {
        Dispatch([&](ClsView& view) { view.MouseMove(x, y); });
    }
    void Up(int x, int y)
    {
        Dispatch([&](ClsView& view) { view.MouseUp(x, y, 0, 0); });
    }
    void Click(int x, int y)
    {
        Down(x, y);
        Up(x, y);
    }
    // Builds a frame's display list of the whole tree, as the display does after a change.
    std::unique_ptr<ClsViewDraw> Frame()
    {
        std::unique_ptr<ClsViewDraw> list = ClsViewDraw::Root(kWidth, kHeight);
        root->Draw(*list);
        return list;
    }

    TestClock clock;
    ClsApplication application;
    ClsPointer<ClsView> root;

private:
    bool HasModal() const
    {
        for (auto* node = root->GetModals().GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value)
                return true;
        }
        return false;
    }
};
