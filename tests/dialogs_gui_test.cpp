// The dialogs of the real program driven with real X events on a private X
// server: opened from the popup menu, typed into, dragged and pressed, with
// the effect read from the About report and from the main window's pixels.
#include "tests/gui_fixture.h"

#include <math.h>

#include <algorithm>

namespace {

enum { ENTRY_VIEW_POINT = 4, ENTRY_ABOUT = 12 };
const int DIALOG_HEIGHT = 500;

class DialogGui : public GuiTest {
protected:
    std::string dialog;

    // Picks "About" and waits for its report; the whole output.
    std::string about()
    {
        auto reports = [this] {
            std::string text = output();
            size_t n = 0;
            for (size_t at = text.find("Light sources  :"); at != std::string::npos;
                 at = text.find("Light sources  :", at + 1))
                n++;
            return n;
        };
        size_t before = reports();
        pick(ENTRY_ABOUT);
        for (int i = 0; i < 100 && reports() == before; i++)
            pause(0.1);
        pause(0.2);  // the light lines after the head
        return output();
    }
    // A point of the dialog in the widget layer's coordinates (y up).
    void moveTo(int x0, int y0)
    {
        x("mousemove --window " + dialog + " " + std::to_string(x0) + " " +
          std::to_string(DIALOG_HEIGHT - 1 - y0));
        pause(0.1);
    }
    void click(int x0, int y0)
    {
        moveTo(x0, y0);
        x("click 1");
        pause(0.2);
    }
    // Clicks a text box at its height, empties it and types the text, then
    // Return when asked.
    void enter(int boxY, const std::string &text, bool pressReturn)
    {
        click(200, boxY + 12);
        x("key ctrl+u");
        x("type --delay 5 '" + text + "'");
        if (pressReturn)
            x("key Return");
        pause(0.2);
    }
    void drag(int x0, int y0, int x1, int y1)
    {
        moveTo(x0, y0);
        x("mousedown 1");
        pause(0.1);
        for (int step = 1; step <= 4; step++) {
            moveTo(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
        }
        x("mouseup 1");
        pause(0.2);
    }
    // The extent of the pixels that are not background in a window's
    // picture, as its smaller side over its larger one; 0 when nothing is
    // drawn, -1 when the window cannot be read.
    double drawnAspect(const std::string &id)
    {
        Picture picture;
        if (!readWindow(id, &picture))
            return -1;
        int width = picture.width, height = picture.height;
        int x0 = width, x1 = -1, y0 = height, y1 = -1;
        for (int py = 0; py < height; py++)
            for (int px = 0; px < width; px++) {
                const unsigned char *p = &picture.rgb[(static_cast<size_t>(py) * width + px) * 3];
                if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                    continue;
                x0 = std::min(x0, px);
                x1 = std::max(x1, px);
                y0 = std::min(y0, py);
                y1 = std::max(y1, py);
            }
        if (x1 < 0)
            return 0;
        double w = x1 - x0 + 1, h = y1 - y0 + 1;
        return std::min(w, h) / std::max(w, h);
    }
    std::string aboutLine(const std::string &report, const std::string &head)
    {
        size_t at = report.rfind(head);
        if (at == std::string::npos)
            return "";
        return report.substr(at + head.size(), report.find('\n', at) - at - head.size());
    }
};

TEST_F(DialogGui, ViewPointRatiosAndPrefixTypedDraggedAndApplied)
{
    startProgram({"-qxfile", QX_EXAMPLES_DIR "/surface.3s"});
    std::string main = mainWindowId();
    ASSERT_FALSE(main.empty()) << output();
    double sideways = drawnAspect(main);
    for (int i = 0; i < 100 && sideways <= 0; i++) {  // until the first frame is up
        pause(0.1);
        sideways = drawnAspect(main);
    }

    pick(ENTRY_VIEW_POINT);
    dialog = windowNamed("View Point Control", true, 50);
    ASSERT_FALSE(dialog.empty()) << output();
    EXPECT_TRUE(mapped(dialog, true));

    // From above, the box squeezed along y; then the phi slider dragged from
    // its left end (phi 0 after the typed point) a quarter of its travel.
    enter(370, "{0, 0, 3}", true);
    enter(340, "[1 0.3 1]", true);
    drag(50, 84, 95, 84);
    enter(460, dir + "/mine", false);
    click(55, 22);   // Apply
    click(155, 22);  // Hide
    EXPECT_FALSE(mapped(dialog, false));

    // The main window shows the squeezed box from above: a narrow footprint.
    double above = drawnAspect(main);
    for (int i = 0; i < 100 && above >= 0.5; i++) {
        pause(0.1);
        above = drawnAspect(main);
    }
    EXPECT_GT(above, 0.1);
    EXPECT_LT(above, 0.5);
    EXPECT_GT(sideways, above + 0.2);

    std::string report = about();
    EXPECT_EQ(aboutLine(report, "File write     : "), dir + "/mine*.*") << report;
    std::string point = aboutLine(report, "View point     : ");
    double vx = 0, vy = 0, vz = 0;
    ASSERT_EQ(sscanf(point.c_str(), "{%lf, %lf, %lf}", &vx, &vy, &vz), 3) << point;
    EXPECT_NEAR(vz, 3, 1e-6);
    // A quarter turn of phi: the hair off the z axis now lies along y.
    EXPECT_NEAR(vy, 3 * sin(4.4721e-5), 1e-7);
    EXPECT_LT(fabs(vx), 1e-9);
}

TEST_F(DialogGui, AFileAddedByNameAndTheDialogHiddenAndShownAgain)
{
    startProgram({"-qxfile", QX_EXAMPLES_DIR "/surface.3s"});
    ASSERT_FALSE(mainWindowId().empty()) << output();
    pick(ENTRY_VIEW_POINT);
    dialog = windowNamed("View Point Control", true, 50);
    ASSERT_FALSE(dialog.empty()) << output();

    enter(430, QX_EXAMPLES_DIR "/lines.3s", false);
    enter(400, dir + "/missing.dxf", false);
    click(55, 22);
    click(155, 22);
    EXPECT_FALSE(mapped(dialog, false));
    std::string report = about();
    EXPECT_NE(aboutLine(report, "Line number    : "), "0") << report;
    EXPECT_NE(report.find("cannot read the DXF file " + dir + "/missing.dxf: No such file or directory"),
              std::string::npos)
        << report;

    pick(ENTRY_VIEW_POINT);
    EXPECT_TRUE(mapped(dialog, true));
}

}  // namespace
