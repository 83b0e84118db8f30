// The real program's window driven through real X events on a private X
// server: the popup menu, its submenus, the About report and Quit.
#include "tests/gui_fixture.h"

namespace {

enum { ENTRY_ZOOM_OUT = 8, ENTRY_ABOUT = 12, ENTRY_QUIT = 13 };

TEST_F(GuiTest, MenuPicksReachTheHandlersAndQuitEndsWithZero)
{
    startProgram({"-qxfile", dir + "/none.m"});
    ASSERT_FALSE(mainWindowId().empty()) << output();

    pick(ENTRY_ABOUT);
    std::string report = output();
    EXPECT_NE(report.find("Quorvex  Version 2.2\nfor Linux\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Screen         : 400 x 400\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Tracking mode  : Off\n"), std::string::npos) << report;

    // A second pick works as well: the first one closed the menu.
    pick(ENTRY_ZOOM_OUT);
    pick(ENTRY_ABOUT);
    report = output();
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

}  // namespace
