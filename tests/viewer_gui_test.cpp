// The real program's window driven through real X events on a private X
// server: the popup menu, its submenus, the About report and Quit.
#include "tests/gui_fixture.h"

namespace {

enum { ENTRY_ZOOM_OUT = 8, ENTRY_ABOUT = 12, ENTRY_QUIT = 13 };

TEST_F(GuiTest, MenuPicksReachTheHandlersAndQuitEndsWithZero)
{
    startProgram({"-qxfile", dir + "/none.m"});
    ASSERT_FALSE(mainWindowId().empty()) << output();
    // The output once it holds this many About reports, or as it is after ten
    // seconds: a loaded machine serves a pick late.
    auto withReports = [this](int reports) {
        std::string text;
        for (int i = 0; i < 100; i++) {
            text = output();
            int found = 0;
            for (size_t at = text.find("Light sources  :"); at != std::string::npos;
                 at = text.find("Light sources  :", at + 1))
                found++;
            if (found >= reports)
                break;
            pause(0.1);
        }
        return text;
    };

    pick(ENTRY_ABOUT);
    std::string report = withReports(1);
    EXPECT_NE(report.find("Quorvex  Version 2.2\nfor Linux\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Screen         : 400 x 400\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Tracking mode  : Off\n"), std::string::npos) << report;

    // A second pick works as well: the first one closed the menu.
    pick(ENTRY_ZOOM_OUT);
    pick(ENTRY_ABOUT);
    report = withReports(2);
    size_t first = report.find("Quorvex  Version");
    EXPECT_NE(report.find("Quorvex  Version", first + 1), std::string::npos) << report;

    pick(ENTRY_QUIT);
    int status = -1;
    for (int i = 0; i < 50; i++) {
        if (waitpid(program, &status, WNOHANG) == program) {
            program = -1;
            break;
        }
        pause(0.1);
    }
    ASSERT_EQ(program, -1) << "Quit did not end the program";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A window run tells what it drops in the lines a filter run gives, and
// opens its window all the same.
TEST_F(GuiTest, AWindowRunSaysWhatItDropsAndOpensItsWindow)
{
    std::string examples = QX_EXAMPLES_DIR;
    std::vector<std::string> args = {
        "-qxindxf", examples + "/cube.dxf", "-qxinoff", examples + "/surface.off",
        "-qxpov",   dir + "/a.pov",         "-qxpov",   dir + "/b.pov"};
    std::string said;
    for (const std::string &line :
         {"Quorvex: option -qxpov " + dir + "/b.pov ignored: only the first -qxpov counts.",
          "Quorvex: option -qxinoff " + examples +
              "/surface.off ignored: a run reads one input, the -qxindxf one",
          "Quorvex: " + dir +
              "/a.pov not written: exports are made only from a 3Script input (-qxfile)"})
        said += line + "\n";
    std::string filterRun = "DISPLAY=" + display + " " + QX_PROGRAM + " +qxno";
    for (const std::string &a : args)
        filterRun += " " + a;
    EXPECT_EQ(runOutput(filterRun + " 2>&1"), said);

    startProgram(args);
    ASSERT_FALSE(mainWindowId().empty()) << output();
    EXPECT_EQ(output(), said);
    EXPECT_NE(access((dir + "/a.pov").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/b.pov").c_str(), F_OK), 0);
}

// How many of a menu's entries show a label: dark text on the light menu
// colour. A band left black or blank does not count.
static int entriesDrawn(const Picture &menu, int entries)
{
    int drawn = 0;
    for (int e = 0; e < entries; e++) {
        // The picture starts one pixel into the window.
        int top = MENU_BORDER + e * MENU_ENTRY - 1, dark = 0, light = 0;
        for (int y = top; y < top + MENU_ENTRY && y < menu.height; y++)
            for (int x = MENU_BORDER; x < menu.width - MENU_BORDER; x++) {
                const unsigned char *p = &menu.rgb[(static_cast<size_t>(y) * menu.width + x) * 3];
                (p[0] < 80 && p[1] < 80 && p[2] < 80 ? dark : light)++;
            }
        drawn += dark >= 15 && light > dark;
    }
    return drawn;
}

// The toolkit draws a menu before its GL drawable has the menu's size: the
// main menu lacked its top entries and submenus stayed blank until the
// pointer moved or entered them. Both must show every entry while the
// pointer rests.
TEST_F(GuiTest, MenusShowEveryEntryWithoutPointerMotion)
{
    startProgram({"-qxfile", std::string(QX_EXAMPLES_DIR) + "/surface.3s"});
    std::string win = mainWindowId();
    ASSERT_FALSE(win.empty()) << output();
    x("mousemove --window " + win + " 100 100");
    pause(0.3);
    x("mousedown 3");
    std::vector<std::string> menus;
    for (int i = 0; i < 30 && menus.empty(); i++) {
        pause(0.1);
        menus = visibleMenus();
    }
    ASSERT_EQ(menus.size(), 1u);
    Picture menu;
    int drawn = 0;
    for (int i = 0; i < 30 && drawn < ENTRY_QUIT + 1; i++) {
        pause(0.1);
        if (readWindow(menus[0], &menu))
            drawn = entriesDrawn(menu, ENTRY_QUIT + 1);
    }
    EXPECT_EQ(drawn, ENTRY_QUIT + 1);

    // The pointer onto "Files...", and it rests there: the submenu opens
    // beside the main menu and shows its eight entries.
    int mx = 0, my = 0;
    windowGeometry(menus[0], &mx, &my);
    x("mousemove " + std::to_string(mx + 20) + " " +
      std::to_string(my + MENU_BORDER + MENU_ENTRY / 2));
    std::string files;
    for (int i = 0; i < 30 && files.empty(); i++) {
        pause(0.1);
        for (const std::string &id : visibleMenus())
            if (id != menus[0])
                files = id;
    }
    ASSERT_FALSE(files.empty());
    drawn = 0;
    for (int i = 0; i < 30 && drawn < 8; i++) {
        pause(0.1);
        if (readWindow(files, &menu))
            drawn = entriesDrawn(menu, 8);
    }
    EXPECT_EQ(drawn, 8);
    x("mouseup 3");
}

}  // namespace
