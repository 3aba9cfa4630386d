// A control's rectangle in its parent, and repainting the area behind it in
// the parent or the grandparent.
#include <gtest/gtest.h>
#include <windows.h>

#include "ui/dialog_helpers.h"

namespace {

// The id is passed as the control's HMENU, which is how the three-argument form of RepaintControl
// finds the control inside the parent by id alone.
constexpr int kControlId = 77;

// grandparent (a top-level window) > parent at (5, 7) > control at (10, 20), 30 x 40.
class ControlRectTest : public ::testing::Test {
protected:
    // The grandparent is a visible top-level popup at screen position (50, 60), so the client
    // coordinates of the parent and of the grandparent are both measured from the top-left of
    // their own client areas.
    void SetUp() override
    {
        grandparent = CreateWindowA("STATIC", "", WS_POPUP | WS_VISIBLE, 50, 60, 300, 200, nullptr,
                                    nullptr, nullptr, nullptr);
        ASSERT_NE(grandparent, nullptr);
        parent = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 5, 7, 200, 150, grandparent,
                               nullptr, nullptr, nullptr);
        control = CreateWindowA("STATIC", "x", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, parent,
                                reinterpret_cast<HMENU>(kControlId), nullptr, nullptr);
        ASSERT_NE(control, nullptr);
        // Settling before each test stops the first paint of the new windows from showing up in
        // the update rectangles the tests read.
        Settle();
    }
    void TearDown() override { DestroyWindow(grandparent); }

    // Paints everything pending, so that only the next invalidation is left.
    void Settle()
    {
        // Dispatching every pending message lets the windows handle their paint messages before
        // the test starts.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        // Validating both windows empties their update regions, so GetUpdateRect afterwards
        // reports only what the tested call invalidated.
        ValidateRect(grandparent, nullptr);
        ValidateRect(parent, nullptr);
    }
    static RECT UpdateRect(HWND window)
    {
        RECT rect = {};
        // FALSE asks for no erase; when nothing is invalid the rectangle comes back as all zeros.
        GetUpdateRect(window, &rect, FALSE);
        return rect;
    }

    HWND grandparent = nullptr, parent = nullptr, control = nullptr;
};

void ExpectRect(const RECT& rect, int left, int top, int right, int bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

TEST_F(ControlRectTest, RectangleIsInTheParentsClientCoordinates)
{
    RECT rect;
    GetControlRect(control, &rect);
    // Right and bottom are left plus width and top plus height: 10 + 30 = 40 and 20 + 40 = 60.
    ExpectRect(rect, 10, 20, 40, 60);
}

TEST_F(ControlRectTest, RepaintInParentInvalidatesTheControlsArea)
{
    RepaintControl(control, true);
    ExpectRect(UpdateRect(parent), 10, 20, 40, 60);
    // All zeros here shows that painting in the parent leaves the grandparent's update region
    // empty.
    ExpectRect(UpdateRect(grandparent), 0, 0, 0, 0);
}

TEST_F(ControlRectTest, RepaintInGrandparentUsesTheParentsCoordinates)
{
    RepaintControl(control, false);
    // The expected rectangle is the control's rectangle in the parent, (10, 20)-(40, 60), taken as
    // it is.
    ExpectRect(UpdateRect(grandparent), 10, 20, 40, 60);
}

TEST_F(ControlRectTest, DialogFormFindsTheControlById)
{
    RepaintControl(parent, kControlId, true);
    ExpectRect(UpdateRect(parent), 10, 20, 40, 60);
}

} // namespace
