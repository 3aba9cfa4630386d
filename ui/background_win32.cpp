// The background window (see background_win32.h).
#include "ui/background_win32.h"

#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/background.h"

namespace {

const char kClassName[] = "BGWnd";
// Gradient bands use palette entries kFirstGradientEntry up to kFirstGradientEntry + gradientSteps
// - 1 of run.palette.
constexpr int kFirstGradientEntry = 20; // after the 20 reserved palette entries
constexpr int kCaptionLines = 2;

// One band per gradient entry of the palette, top to bottom.
void PaintGradient(HWND window, HDC dc)
{
    RECT band;
    GetClientRect(window, &band);
    const int height = band.bottom;
    const int steps = run.gradientSteps;
    SelectPalette(dc, run.palette, FALSE);
    RealizePalette(dc);
    for (int i = 0; i < steps; ++i) {
        // Multiplying before dividing lets each band end exactly where the next begins, and the
        // last band ends at the bottom. For example, with a height of 600 and 7 steps, band 0
        // covers 0..85 and band 6 covers 514..600.
        band.top = height * i / steps;
        band.bottom = height * (i + 1) / steps;
        // PALETTEINDEX names an entry of the palette selected above rather than an RGB colour. A
        // brush is made and deleted for each band.
        const HBRUSH brush = CreateSolidBrush(PALETTEINDEX(kFirstGradientEntry + i));
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }
    // Resets the palette's realization so that the next paint maps it to the system palette again.
    UnrealizeObject(run.palette);
}

void PaintCaptions(HWND window)
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    SetBkMode(dc, TRANSPARENT);
    int usedTop = 0;
    int usedBottom = 0;
    // At most two captions are shown, however many records the setup holds.
    for (int i = 0; i < kCaptionLines && i < setup.backgroundCaptions.Count(); ++i) {
        // The expanded copy is what ReadCaptionLine cuts into fields, so setup.backgroundCaptions
        // stays intact. The copy is freed at the end of the loop, after the last use of caption's
        // texts.
        char* const line = ExpandVariables(setup.backgroundCaptions.Get(i));
        CaptionLine caption;
        ReadCaptionLine(line, &caption);
        // Margins and shadow are pixels at 96 dpi, like the points of the font.
        caption.marginX = ScreenPixels(caption.marginX);
        caption.marginY = ScreenPixels(caption.marginY);
        caption.shadow = ScreenPixels(caption.shadow);
        LOGFONTA description;
        ZeroBytes(&description, sizeof description); // ANSI_CHARSET, default precision and quality
        // A negative height asks for the character height in pixels: 12 points at 96 dpi gives
        // -MulDiv(12, 96, 72) = -16.
        description.lfHeight = -MulDiv(caption.points, GetDeviceCaps(dc, LOGPIXELSY), 72);
        description.lfWidth = caption.width;
        description.lfWeight = caption.weight;
        description.lfItalic = caption.italic;
        description.lfUnderline = caption.underline;
        lstrcpynA(description.lfFaceName, caption.face, LF_FACESIZE);
        const HFONT font = CreateFontIndirectA(&description);
        const HGDIOBJ previous = SelectObject(dc, font);

        RECT measure = {0, 0, 0, 0};
        // DT_CALCRECT only measures. measure.right and measure.bottom become the width and height
        // of the line.
        DrawTextA(dc, caption.text, -1, &measure, DT_CALCRECT | DT_SINGLELINE);
        int left = 0;
        int top = 0;
        PlaceCaptionLine(caption, client.right, client.bottom, measure.right, measure.bottom, &usedTop,
                         &usedBottom, &left, &top);
        // The shadow first, then the text over it.
        for (int pass = caption.shadow ? 0 : 1; pass < 2; ++pass) {
            // Pass 0 draws the shadow, shifted by caption.shadow to the right and down. Pass 1
            // draws the text at the placed position.
            const int offset = pass ? 0 : caption.shadow;
            RECT place = {left + offset, top + offset, left + offset + measure.right,
                          top + offset + measure.bottom};
            SetTextColor(dc, pass ? caption.color : caption.shadowColor);
            DrawTextA(dc, caption.text, -1, &place, DT_SINGLELINE);
        }
        // The previous font is selected back before this one is deleted, so the deleted font is
        // never left selected in the DC.
        SelectObject(dc, previous);
        DeleteObject(font);
        FreeMemory(line);
    }
    EndPaint(window, &paint);
}

} // namespace

LRESULT CALLBACK BackgroundWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        PaintGradient(window, reinterpret_cast<HDC>(wParam));
        // Nonzero tells the system that the background is erased, so the default erase does not
        // paint over the gradient.
        return 1;
    case WM_PAINT:
        PaintCaptions(window);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command internally, so they are masked off
        // before comparing.
        if ((wParam & 0xFFF0) == SC_MOVE) return 0;
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            // Closing the background is quitting the wizard: it asks first.
            SendMessageA(run.frameWindow, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        break;
    case WM_NCLBUTTONDOWN:
        // Pressing on the caption would start a drag, so it is swallowed.
        if (wParam == HTCAPTION) return 0;
        break;
    case WM_NCLBUTTONDBLCLK:
        // A double click on the caption would restore the maximised window.
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateBackgroundWindow(HINSTANCE instance)
{
    WNDCLASSA windowClass;
    ZeroBytes(&windowClass, sizeof windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = BackgroundWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    // Registering fails as well when the class already exists, for example on a second call in the
    // same process.
    if (!RegisterClassA(&windowClass)) return nullptr;
    // Sized to the whole screen and owned by the desktop window.
    const HWND window = CreateWindowExA(0, kClassName, "", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                                        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                        GetDesktopWindow(), nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    return window;
}
