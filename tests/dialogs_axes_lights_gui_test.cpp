// The Axis Editor and the Light Control dialog of the real program, opened
// from its popup menu and worked with real X events on a private X server;
// their effect is read back from the main window's picture.
#include "tests/gui_fixture.h"

namespace {

enum { ENTRY_CHANGE_LIGHTS = 5, ENTRY_AXIS_EDITOR = 6 };
const int DIALOG_HEIGHT = 550;

class AxesLightsGui : public GuiTest {
protected:
    // Found whether shown or not, without waiting.
    std::string windowId(const std::string &title) { return windowNamed(title, false, 1); }

    // Opens a dialog from the main menu and moves it off the main window,
    // which it would otherwise cover on a server without a window manager.
    bool openDialog(int entry, const std::string &title)
    {
        pick(entry);
        std::string id = windowNamed(title, true, 50);
        if (id.empty())
            return false;
        x("windowmove " + id + " 500 0");
        pause(0.5);
        return true;
    }

    // A click at a widget position of a dialog, in the widget layer's
    // coordinates (from the lower-left corner, y up).
    void clickDialog(const std::string &title, int lx, int ly)
    {
        std::string id = windowId(title);
        ASSERT_FALSE(id.empty()) << title;
        x("mousemove --window " + id + " " + std::to_string(lx) + " " +
          std::to_string(DIALOG_HEIGHT - 1 - ly));
        pause(0.1);
        x("click 1");
        pause(0.3);
    }

    // Replaces a text box's line and types Return.
    void typeInto(const std::string &title, int lx, int ly, const std::string &text)
    {
        clickDialog(title, lx, ly);
        x("key ctrl+u");
        x("type --delay 20 '" + text + "'");
        x("key Return");
        pause(0.3);
    }

    // Drags a vertical slider's thumb from one height to another.
    void dragVertical(const std::string &title, int lx, int fromY, int toY)
    {
        std::string id = windowId(title);
        ASSERT_FALSE(id.empty());
        auto moveTo = [&](int ly) {
            x("mousemove --window " + id + " " + std::to_string(lx) + " " +
              std::to_string(DIALOG_HEIGHT - 1 - ly));
            pause(0.05);
        };
        moveTo(fromY);
        x("mousedown 1");
        int step = toY > fromY ? 20 : -20;
        for (int y = fromY; (step > 0) == (y < toY); y += step)
            moveTo(y);
        moveTo(toY);
        x("mouseup 1");
        pause(0.3);
    }

    // The main window's picture once two reads a moment apart agree and,
    // when one is given, differ from an earlier picture (a redraw that a
    // loaded machine is slow to make is waited for).
    Picture mainPicture(const Picture *changedFrom = nullptr)
    {
        Picture last;
        std::string window = mainWindowId();
        for (int attempt = 0; attempt < 40; attempt++) {
            pause(0.3);
            Picture p;
            if (!readWindow(window, &p))
                continue;
            if (p.rgb == last.rgb && !p.rgb.empty() && (!changedFrom || p.rgb != changedFrom->rgb))
                return p;
            last = p;
        }
        return last;
    }
};

// "Box" and "Apply" draw the scene's bounding box in the main window;
// "Hide" hides the editor.
TEST_F(AxesLightsGui, AxisEditorBoxAppearsInTheMainWindow)
{
    startProgram({"-qxfile", std::string(QX_EXAMPLES_DIR) + "/lights.3s"});
    ASSERT_FALSE(mainWindowId().empty()) << output();
    ASSERT_TRUE(openDialog(ENTRY_AXIS_EDITOR, "Axis Editor")) << output();
    Picture before = mainPicture();
    ASSERT_EQ(before.width, 399);
    ASSERT_EQ(before.height, 399);
    clickDialog("Axis Editor", 20, 445);  // "Box"
    Picture unchanged = mainPicture();
    EXPECT_EQ(unchanged.rgb, before.rgb) << "the main window waits for Apply";
    clickDialog("Axis Editor", 55, 22);  // "Apply"
    Picture after = mainPicture(&before);
    ASSERT_EQ(after.rgb.size(), before.rgb.size());

    // New near-white pixels: the box's edges, contrasting with the black
    // background, where the sphere does not cover them.
    int edges = 0;
    for (size_t i = 0; i < after.rgb.size(); i += 3) {
        bool white = after.rgb[i] > 200 && after.rgb[i + 1] > 200 && after.rgb[i + 2] > 200;
        bool dark = before.rgb[i] < 40 && before.rgb[i + 1] < 40 && before.rgb[i + 2] < 40;
        edges += white && dark;
    }
    EXPECT_GT(edges, 400) << output();

    clickDialog("Axis Editor", 155, 22);  // "Hide"
    EXPECT_FALSE(mapped(windowId("Axis Editor"), false));
    EXPECT_TRUE(viewable(windowId("Quorvex")));
}

// Lights deleted, added, recoloured and moved in the dialog change the main
// window's picture at "Apply".
TEST_F(AxesLightsGui, LightControlChangesTheMainWindowsLights)
{
    startProgram({"-qxfile", std::string(QX_EXAMPLES_DIR) + "/lights.3s"});
    ASSERT_FALSE(mainWindowId().empty()) << output();
    double lit[3] = {0, 0, 0};
    Picture first;
    for (int i = 0; i < 20 && lit[0] + lit[1] + lit[2] < 30; i++) {  // the first frame
        first = mainPicture();
        first.centreMean(40, lit);
    }

    ASSERT_TRUE(openDialog(ENTRY_CHANGE_LIGHTS, "Light Control")) << output();
    for (int i = 0; i < 4; i++)
        clickDialog("Light Control", 165, 490);  // "Delete Light"
    clickDialog("Light Control", 55, 22);        // "Apply"
    double ambient[3];
    Picture dark = mainPicture(&first);
    dark.centreMean(40, ambient);
    EXPECT_LT(ambient[0] + ambient[1] + ambient[2], 0.4 * (lit[0] + lit[1] + lit[2]))
        << "with no light only the dim ambient light is left";

    // A new light, put where the eye is and made red.
    clickDialog("Light Control", 165, 525);  // "New Light"
    typeInto("Light Control", 260, 377, "{2.4, -1.3, 1.5}");
    typeInto("Light Control", 260, 347, "[1, 0, 0]");
    clickDialog("Light Control", 55, 22);
    double red[3];
    Picture redLit = mainPicture(&dark);
    redLit.centreMean(40, red);
    EXPECT_GT(red[0], ambient[0] + 40);
    EXPECT_GT(red[0], 3 * red[1]);

    // The theta thumb to the bottom (the -z axis): the light goes under the
    // sphere and the side seen from the eye goes dark again.
    // theta = acos(1.5 / |(2.4, -1.3, 1.5)|) puts the thumb at 0.661 of its
    // travel, from 100 to 290.
    dragVertical("Light Control", 259, 100 + static_cast<int>(0.661 * 190), 96);
    double below[3];
    mainPicture().centreMean(40, below);
    EXPECT_NEAR(below[0], red[0], 1) << "nothing changes before Apply";
    clickDialog("Light Control", 55, 22);
    mainPicture(&redLit).centreMean(40, below);
    EXPECT_LT(below[0], red[0] - 30);

    clickDialog("Light Control", 155, 22);  // "Hide"
    EXPECT_FALSE(mapped(windowId("Light Control"), false));
}

}  // namespace
