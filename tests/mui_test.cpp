// The widget layer on its own: hit tests, slider values, text editing, radio
// groups, text lists and callbacks through its event entry points with
// synthetic events; then the pictures it draws, read back under X.
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/mui/mui.h"
#include "platform/mui/mui_events.h"

namespace {

struct Report {
    muiObject *object;
    MuiReason reason;
    std::string text;  // text box string at the call
    int window;        // current GLUT window at the call (0 without GLUT)
};
std::vector<Report> reports;
bool glutReady = false;

void record(muiObject *object, MuiReason reason)
{
    reports.push_back({object, reason, muiGetTBString(object), glutReady ? glutGetWindow() : 0});
}

const int LIST = 7;

void click(int x, int y, int button = GLUT_LEFT_BUTTON)
{
    muiMouseEvent(LIST, button, GLUT_DOWN, x, y);
    muiMouseEvent(LIST, button, GLUT_UP, x, y);
}

void type(const char *keys)
{
    for (const char *k = keys; *k; k++)
        muiKeyEvent(LIST, static_cast<unsigned char>(*k));
}

class Widgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        muiReset();
        reports.clear();
        muiNewUIList(LIST);
    }
    void TearDown() override { muiReset(); }
};

TEST_F(Widgets, HitTestsFollowEachKindsAreaAndSkipLabelsAndDisabledWidgets)
{
    muiObject *button = muiNewButton(10, 100, 10, 35);
    muiObject *box = muiNewTextbox(100, 370, 460);
    muiObject *vslider = muiNewVSlider(250, 95, 295, 195, 5);
    muiObject *hslider = muiNewHSlider(40, 50, 240, 200, 10);
    muiObject *radio = muiNewRadioButton(10, 405);
    muiLoadButton(radio, "Plane");
    muiObject *list = muiNewTextList(10, 400 - 200, 110, 8);
    muiObject *label = muiNewLabel(10, 55, "r");
    muiObject *disabled = muiNewButton(280, 370, 10, 35);
    muiSetEnable(disabled, 0);
    EXPECT_EQ(muiGetActiveUIList(), LIST);

    struct Case {
        int x, y;
        muiObject *hit;
    } cases[] = {
        {10, 10, button},   {100, 35, button},   {55, 22, button},    {101, 22, nullptr},
        {55, 36, nullptr},  {100, 460, box},     {370, 485, box},     {370, 486, nullptr},
        {250, 95, vslider}, {268, 295, vslider}, {269, 200, nullptr}, {250, 296, nullptr},
        {40, 50, hslider},  {240, 68, hslider},  {40, 69, nullptr},   {10, 405, radio},
        {30, 425, radio},   {60, 410, radio},    {10, 426, nullptr},  {10, 200, list},
        {110, 341, list},   {110, 342, nullptr}, {10, 60, nullptr},   {300, 20, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(muiHitTest(LIST, c.x, c.y), c.hit) << "at " << c.x << ", " << c.y;
    (void)label;

    muiSetEnable(disabled, 1);
    EXPECT_EQ(muiHitTest(LIST, 300, 20), disabled);
    EXPECT_TRUE(muiGetEnable(disabled));
    EXPECT_EQ(muiHitTest(LIST + 1, 55, 22), nullptr) << "another list";
}

TEST_F(Widgets, SliderValuesMapFromTheThumbAndClamp)
{
    struct Case {
        int vertical, lo, hi, centre, half;
        float value;
    } cases[] = {
        {1, 95, 295, 195, 5, 0.5f},  {0, 40, 240, 200, 10, 150.0f / 180},
        {1, 95, 295, 100, 5, 0.0f},  {1, 95, 295, 290, 5, 1.0f},
        {1, 95, 295, 20, 5, 0.0f},   {0, 215, 390, 215, 5, 0.0f},
        {0, 40, 240, 900, 10, 1.0f}, {1, 100, 104, 102, 5, 0.0f},  // no travel
    };
    for (const Case &c : cases) {
        muiObject *s = c.vertical ? muiNewVSlider(0, c.lo, c.hi, c.centre, c.half)
                                  : muiNewHSlider(c.lo, 0, c.hi, c.centre, c.half);
        float v = c.vertical ? muiGetVSVal(s) : muiGetHSVal(s);
        EXPECT_NEAR(v, c.value, 1e-6) << c.lo << ".." << c.hi << " at " << c.centre;
        // A vertical slider has no horizontal value and the other way round.
        EXPECT_EQ(c.vertical ? muiGetHSVal(s) : muiGetVSVal(s), 0.0f);
    }

    muiObject *h = muiNewHSlider(40, 50, 240, 200, 10);
    muiObject *v = muiNewVSlider(250, 95, 295, 195, 5);
    const float set[][2] = {{0.397297f, 0.397297f}, {-0.5f, 0}, {1.5f, 1}, {NAN, 0}, {1, 1}};
    for (const auto &s : set) {
        muiSetHSValue(h, s[0]);
        muiSetVSValue(v, s[0]);
        EXPECT_EQ(muiGetHSVal(h), s[1]) << s[0];
        EXPECT_EQ(muiGetVSVal(v), s[1]) << s[0];
    }
}

TEST_F(Widgets, SliderDragReportsMovesThenTheReleaseAndStaysInItsTrack)
{
    muiObject *v = muiNewVSlider(250, 95, 295, 195, 5);  // travel 100..290
    muiSetCallback(v, record);

    // Gripped 3 pixels above the thumb's centre: the press alone moves
    // nothing, the thumb keeps its grip while dragged.
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_DOWN, 255, 198);
    EXPECT_TRUE(reports.empty());
    muiMotionEvent(LIST, 255, 198 + 19);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, MUI_SLIDER_MOVE);
    EXPECT_NEAR(muiGetVSVal(v), 0.6, 1e-6);
    muiMotionEvent(LIST, 900, 198 + 19);  // sideways: no change, no report
    EXPECT_EQ(reports.size(), 1u);
    muiMotionEvent(LIST, 255, 2000);  // far past the top
    EXPECT_EQ(muiGetVSVal(v), 1.0f);
    muiMotionEvent(LIST, 255, -2000);
    EXPECT_EQ(muiGetVSVal(v), 0.0f);
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_UP, 255, -2000);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[1].reason, MUI_SLIDER_MOVE);
    EXPECT_EQ(reports[2].reason, MUI_SLIDER_MOVE);
    EXPECT_EQ(reports[3].reason, MUI_SLIDER_RELEASE);
    EXPECT_EQ(reports[3].object, v);

    // A click beside the thumb brings the thumb under the pointer at once.
    reports.clear();
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_DOWN, 260, 290);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, MUI_SLIDER_MOVE);
    EXPECT_EQ(muiGetVSVal(v), 1.0f);
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_UP, 260, 290);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].reason, MUI_SLIDER_RELEASE);

    // Motion with no button held does nothing; a disabled slider ignores the
    // press and keeps its value.
    reports.clear();
    muiMotionEvent(LIST, 255, 150);
    muiSetEnable(v, 0);
    click(255, 150);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(muiGetVSVal(v), 1.0f);

    muiObject *h = muiNewHSlider(40, 50, 240, 200, 10);  // travel 50..230
    muiSetCallback(h, record);
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_DOWN, 140, 55);
    muiMotionEvent(LIST, 95, 55);
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_UP, 95, 55);
    EXPECT_NEAR(muiGetHSVal(h), 0.25, 1e-6);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back().reason, MUI_SLIDER_RELEASE);
}

TEST_F(Widgets, TextBoxEditsWithKeysAndHoldsAtMostTwoHundredCharacters)
{
    muiObject *box = muiNewTextbox(100, 370, 370);
    muiObject *other = muiNewTextbox(100, 370, 340);
    muiSetCallback(box, record);
    muiSetTBString(box, "None");

    type("xyz");  // no box has the keys yet
    EXPECT_STREQ(muiGetTBString(box), "None");
    EXPECT_EQ(muiGetFocus(LIST), nullptr);

    click(200, 380);
    EXPECT_EQ(muiGetFocus(LIST), box);
    muiKeyEvent(LIST, 21);  // Ctrl-U empties
    EXPECT_STREQ(muiGetTBString(box), "");
    type("{1, 2, 3}");
    muiSpecialKeyEvent(LIST, GLUT_KEY_HOME);
    muiKeyEvent(LIST, 127);  // Delete the "{"
    muiSpecialKeyEvent(LIST, GLUT_KEY_RIGHT);
    muiKeyEvent(LIST, 8);  // Backspace the "1"
    type("7");
    muiSpecialKeyEvent(LIST, GLUT_KEY_END);
    muiKeyEvent(LIST, 8);  // the "}"
    muiSpecialKeyEvent(LIST, GLUT_KEY_LEFT);
    type("\t\x01\xe9");  // not printable: ignored
    type("5");
    EXPECT_STREQ(muiGetTBString(box), "7, 2, 53");
    EXPECT_TRUE(reports.empty());
    muiKeyEvent(LIST, '\r');
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, MUI_TEXTBOX_RETURN);
    EXPECT_EQ(reports[0].text, "7, 2, 53");

    // Cursor moves stop at both ends; Backspace at the start and Delete at
    // the end change nothing.
    muiSpecialKeyEvent(LIST, GLUT_KEY_HOME);
    muiSpecialKeyEvent(LIST, GLUT_KEY_LEFT);
    muiKeyEvent(LIST, 8);
    muiSpecialKeyEvent(LIST, GLUT_KEY_END);
    muiSpecialKeyEvent(LIST, GLUT_KEY_RIGHT);
    muiKeyEvent(LIST, 127);
    EXPECT_STREQ(muiGetTBString(box), "7, 2, 53");

    // Typing stops at 200 characters, insertion in the middle too.
    std::string long_(250, 'a');
    type(long_.c_str());
    EXPECT_EQ(strlen(muiGetTBString(box)), (size_t)MUI_TEXTBOX_MAX);
    muiSpecialKeyEvent(LIST, GLUT_KEY_HOME);
    type("b");
    EXPECT_EQ(muiGetTBString(box)[0], '7');
    EXPECT_EQ(strlen(muiGetTBString(box)), (size_t)MUI_TEXTBOX_MAX);
    // A string set from the program is cut as well.
    muiSetTBString(box, std::string(300, 'c').c_str());
    EXPECT_EQ(std::string(muiGetTBString(box)), std::string(MUI_TEXTBOX_MAX, 'c'));
    muiSetTBString(box, nullptr);
    EXPECT_STREQ(muiGetTBString(box), "");

    // Keys follow the focus; a disabled box gives it up.
    click(200, 350);
    EXPECT_EQ(muiGetFocus(LIST), other);
    type("q");
    EXPECT_STREQ(muiGetTBString(other), "q");
    EXPECT_STREQ(muiGetTBString(box), "");
    muiSetEnable(other, 0);
    EXPECT_EQ(muiGetFocus(LIST), nullptr);
    type("r");
    EXPECT_STREQ(muiGetTBString(other), "q");
}

TEST_F(Widgets, RadioButtonsInAGroupKeepAtMostOneOnAndALoneOneToggles)
{
    muiObject *r[4];
    for (int i = 0; i < 4; i++) {
        r[i] = muiNewRadioButton(10, 495 - 30 * i);
        muiLoadButton(r[i], "Box");
        muiSetCallback(r[i], record);
    }
    muiLinkButtons(r[0], r[1]);
    muiLinkButtons(r[1], r[2]);
    muiLinkButtons(r[2], r[3]);
    muiLinkButtons(r[3], r[0]);  // already one group: no change
    muiSetActive(r[0], 1);

    auto states = [&] {
        std::string s;
        for (muiObject *b : r)
            s += muiGetActive(b) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(states(), "1000");
    click(15, 410);  // the fourth, on its box
    EXPECT_EQ(states(), "0001");
    click(40, 440);  // the third, on its label
    EXPECT_EQ(states(), "0010");
    click(15, 440);  // pressing the one that is on keeps it on
    EXPECT_EQ(states(), "0010");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].object, r[3]);
    for (const Report &rep : reports)
        EXPECT_EQ(rep.reason, MUI_BUTTON_PRESS);

    // Released away from the button: no press.
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_DOWN, 15, 500);
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_UP, 200, 500);
    EXPECT_EQ(states(), "0010");
    EXPECT_EQ(reports.size(), 3u);

    muiObject *toggle = muiNewRadioButton(10, 360);
    muiLoadButton(toggle, "Numeric Labels");
    click(15, 365);
    EXPECT_TRUE(muiGetActive(toggle));
    click(15, 365);
    EXPECT_FALSE(muiGetActive(toggle));

    // Joining two groups that each have a button on leaves one on.
    muiObject *a = muiNewRadioButton(200, 100), *b = muiNewRadioButton(200, 130);
    muiObject *c = muiNewRadioButton(200, 160);
    muiLinkButtons(b, c);
    muiSetActive(a, 1);
    muiSetActive(c, 1);
    muiLinkButtons(a, b);
    EXPECT_EQ(muiGetActive(a) + muiGetActive(b) + muiGetActive(c), 1);
}

TEST_F(Widgets, PushButtonsReportOnReleaseOverThemOnly)
{
    muiObject *apply = muiNewButton(10, 100, 10, 35);
    muiLoadButton(apply, "Apply");
    muiSetCallback(apply, record);
    click(50, 20);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, MUI_BUTTON_PRESS);
    EXPECT_EQ(reports[0].object, apply);

    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_DOWN, 50, 20);
    muiMotionEvent(LIST, 150, 20);
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_UP, 150, 20);  // slid off
    click(50, 20, GLUT_RIGHT_BUTTON);
    click(50, 20, GLUT_MIDDLE_BUTTON);
    muiSetEnable(apply, 0);
    click(50, 20);
    EXPECT_EQ(reports.size(), 1u);

    // A press whose release never came (the window went away under the
    // pointer) does not block the next one.
    muiSetEnable(apply, 1);
    muiMouseEvent(LIST, GLUT_LEFT_BUTTON, GLUT_DOWN, 50, 20);
    click(50, 20);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(Widgets, TextListPicksLinesSeventeenPixelsHighBelowAFivePixelMargin)
{
    muiObject *list = muiNewTextList(10, 400, 110, 8);  // top at 400 + 5 + 136
    muiSetCallback(list, record);
    EXPECT_EQ(muiGetTLSelectedItem(list), -1);
    static const char *const names[] = {"Light 1", "Light 2", "Light 3", nullptr};
    muiSetTLStrings(list, names);
    EXPECT_EQ(muiGetTLSelectedItem(list), 0);

    struct Case {
        int y, button, line;
        MuiReason reason;
    } cases[] = {
        {541, GLUT_LEFT_BUTTON, -1, MUI_TEXTLIST_PICK},
        {537, GLUT_LEFT_BUTTON, -1, MUI_TEXTLIST_PICK},
        {536, GLUT_LEFT_BUTTON, 0, MUI_TEXTLIST_PICK},
        {520, GLUT_LEFT_BUTTON, 0, MUI_TEXTLIST_PICK},
        {519, GLUT_LEFT_BUTTON, 1, MUI_TEXTLIST_PICK},
        {500, GLUT_MIDDLE_BUTTON, 2, MUI_TEXTLIST_PICK_MIDDLE},
        {401, GLUT_LEFT_BUTTON, 7, MUI_TEXTLIST_PICK},  // below the last string
    };
    for (const Case &c : cases) {
        reports.clear();
        click(50, c.y, c.button);
        EXPECT_EQ(muiGetTLSelectedItem(list), c.line) << "y " << c.y;
        ASSERT_EQ(reports.size(), 1u) << "y " << c.y;
        EXPECT_EQ(reports[0].reason, c.reason);
    }
    reports.clear();
    click(50, 300);  // outside the list
    click(50, 520, GLUT_RIGHT_BUTTON);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(muiGetTLSelectedItem(list), 7);
    muiSetTLStrings(list, names);
    EXPECT_EQ(muiGetTLSelectedItem(list), 0);
}

// ---------------------------------------------------------------------------
// With windows

int openWindow(const char *title, int width, int height)
{
    if (!glutReady) {
        static int argc = 1;
        static char name[] = "mui_test";
        static char *argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
        glutReady = true;
    }
    glutInitWindowSize(width, height);
    int window = glutCreateWindow(title);
    muiInit();
    for (int i = 0; i < 10; i++)
        glutMainLoopEvent();
    return window;
}

TEST_F(Widgets, CallbacksRunWithTheirOwnWindowCurrent)
{
    int first = openWindow("first", 200, 100);
    muiNewUIList(first);
    muiObject *a = muiNewButton(10, 100, 10, 35);
    muiSetCallback(a, record);
    muiAttachUIList(first);
    int second = openWindow("second", 200, 100);
    muiNewUIList(second);
    muiObject *b = muiNewButton(10, 100, 10, 35);
    muiSetCallback(b, record);
    muiAttachUIList(second);
    EXPECT_EQ(muiGetActiveUIList(), second);

    glutSetWindow(second);
    muiMouseEvent(first, GLUT_LEFT_BUTTON, GLUT_DOWN, 20, 20);
    muiMouseEvent(first, GLUT_LEFT_BUTTON, GLUT_UP, 20, 20);
    glutSetWindow(first);
    muiMouseEvent(second, GLUT_LEFT_BUTTON, GLUT_DOWN, 20, 20);
    muiMouseEvent(second, GLUT_LEFT_BUTTON, GLUT_UP, 20, 20);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].object, a);
    EXPECT_EQ(reports[0].window, first);
    EXPECT_EQ(reports[1].object, b);
    EXPECT_EQ(reports[1].window, second);
    glutDestroyWindow(first);
    glutDestroyWindow(second);
}

struct Rgb {
    int r, g, b;
};

class Pictures : public Widgets {
protected:
    int window = 0;
    std::vector<unsigned char> pixels;
    enum { W = 400, H = 300 };

    void SetUp() override
    {
        Widgets::SetUp();
        window = openWindow("widgets", W, H);
        muiNewUIList(LIST);
        muiAttachUIList(LIST);
    }
    void TearDown() override
    {
        glutDestroyWindow(window);
        Widgets::TearDown();
    }
    void draw()
    {
        glutSetWindow(window);
        glDrawBuffer(GL_BACK);
        muiDrawUIList(LIST, W, H);
        pixels.assign(W * H * 3, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    Rgb at(int x, int y) const
    {
        const unsigned char *p = &pixels[(y * W + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Pixels of a rectangle darker than mid grey: text, edges, caret.
    int dark(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                Rgb c = at(x, y);
                n += c.r + c.g + c.b < 3 * 100;
            }
        return n;
    }
};

bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool bluish(Rgb c) { return c.b > 120 && c.b > c.r + 60 && c.b > c.g + 60; }
bool white(Rgb c) { return c.r > 250 && c.g > 250 && c.b > 250; }

TEST_F(Pictures, EachKindIsDrawnWhereItLies)
{
    muiObject *button = muiNewButton(10, 100, 10, 35);
    muiLoadButton(button, "Apply");
    muiObject *label = muiNewLabel(150, 20, "theta");
    muiObject *bold = muiNewBoldLabel(150, 50, "theta");
    muiObject *box = muiNewTextbox(10, 200, 100);
    muiSetTBString(box, "{1.3, -2.4, 2}");
    muiObject *radio = muiNewRadioButton(250, 250);
    muiLoadButton(radio, "Cube");
    muiObject *vslider = muiNewVSlider(370, 95, 295, 195, 5);
    muiObject *hslider = muiNewHSlider(10, 200, 210, 20, 10);
    muiObject *list = muiNewTextList(250, 100, 350, 3);
    static const char *const names[] = {"Light 1", "Light 2", nullptr};
    muiSetTLStrings(list, names);
    (void)label;
    (void)bold;
    draw();

    Rgb background = at(5, 5);
    // Button: its face differs from the window, its label is dark.
    EXPECT_FALSE(same(at(15, 15), background));
    EXPECT_GT(dark(20, 12, 90, 33), 20);
    // Labels: the bold one has more dark pixels than the plain one.
    int plain = dark(148, 16, 190, 34), heavy = dark(148, 46, 190, 64);
    EXPECT_GT(plain, 10);
    EXPECT_GT(heavy, plain + 5);
    // Text box: a white field with dark text, no caret before it has keys.
    EXPECT_TRUE(white(at(190, 120)));
    EXPECT_GT(dark(14, 104, 120, 121), 20);
    // Radio button off: an empty white box.
    EXPECT_TRUE(white(at(260, 260)));
    // Sliders: the thumb's face at the value, the track elsewhere.
    Rgb thumb = at(379, 195), track = at(379, 130);
    EXPECT_FALSE(same(thumb, track));
    Rgb hthumb = at(20, 209), htrack = at(150, 209);
    EXPECT_TRUE(same(hthumb, thumb));
    EXPECT_TRUE(same(htrack, track));
    // Text list: the first line marked, the second on white.
    EXPECT_TRUE(bluish(at(340, 100 + 5 + 51 - 5 - 2)));
    EXPECT_TRUE(white(at(340, 100 + 5 + 51 - 17 - 5 - 2)));

    // After changes: radio on, thumbs moved, second line picked, a caret.
    int boxText = dark(11, 101, 199, 124);
    muiSetActive(radio, 1);
    muiSetVSValue(vslider, 0.0f);
    muiSetHSValue(hslider, 1.0f);
    click(300, 100 + 5 + 51 - 17 - 5 - 2);
    click(190, 110);
    draw();
    EXPECT_TRUE(bluish(at(260, 260)));
    EXPECT_TRUE(same(at(379, 100), thumb));
    EXPECT_TRUE(same(at(379, 195), track));
    EXPECT_TRUE(same(at(200, 209), thumb));
    EXPECT_TRUE(white(at(340, 100 + 5 + 51 - 5 - 2)));
    EXPECT_TRUE(bluish(at(340, 100 + 5 + 51 - 17 - 5 - 2)));
    EXPECT_GE(dark(11, 101, 199, 124), boxText + 10) << "a caret in the focused box";

    // Disabled: greyed text and a thumb without its face.
    muiSetEnable(button, 0);
    muiSetEnable(vslider, 0);
    int enabledText = dark(20, 12, 90, 33);
    draw();
    EXPECT_LT(dark(20, 12, 90, 33), enabledText / 2);
    EXPECT_FALSE(same(at(379, 100), thumb));
}

}  // namespace
