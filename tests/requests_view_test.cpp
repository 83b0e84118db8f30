// The view, window and scene-state requests served by the real program: what
// each answers, what it refuses, and what changes in the window's picture.
#include "tests/requests_fixture.h"

static const char *SQUARE =
    "{Polygon[{{-0.5, -0.5, 0.}, {0.5, -0.5, 0.}, {0.5, 0.5, 0.}, {-0.5, 0.5, 0.}}]}";
static const char *NO_RANGE = "{{Indeterminate, Indeterminate, Indeterminate}, "
                              "{Indeterminate, Indeterminate, Indeterminate}}";

// The window's picture as reals, three per pixel, bottom row first; the
// width goes to *width.
static std::vector<double> raster(Program &program, int *width = nullptr)
{
    std::string answer = program.call("QxGetRasterImage[]");
    EXPECT_EQ(answer.rfind("RasterArray[Map[Function[Apply[RGBColor, Slot[1]]], "
                           "Partition[Partition[{",
                           0),
              0u)
        << answer.substr(0, 200);
    std::vector<double> v = numbersIn(answer);
    if (v.size() < 4)
        return {};
    // Slot[1] first; the partition sizes 3 and w and the level {2} last.
    if (width)
        *width = static_cast<int>(v[v.size() - 2]);
    return std::vector<double>(v.begin() + 1, v.end() - 3);
}

static int litPixels(const std::vector<double> &values)
{
    int n = 0;
    for (size_t i = 0; i + 2 < values.size(); i += 3)
        n += values[i] > 0.05 || values[i + 1] > 0.05 || values[i + 2] > 0.05;
    return n;
}

TEST(ViewRequests, AnswersInOrder)
{
    Program program;
    ASSERT_TRUE(program.start());
    expectExchanges(program, {
                                 {"DravikPoolSize[]", "0"},
                                 {"QxGetPlotRange[]", NO_RANGE},
                                 {"QxGetViewPoint[]", "{1.3, -2.4, 2.}"},
                                 {"QxZoom[2.]", "2."},
                                 {"QxZoom[2.]", "4."},
                                 {"QxReset[]", "True"},
                                 {"QxZoom[0.5]", "0.5"},
                                 {"QxSpin[0.5, {0., 0., 2.}]", "Null"},
                                 {"QxSpin[0.5, {0., 0., 0.}]", "$Failed"},
                                 {"QxSpin[-0.01, {1., 1., 0.}]", "Null"},
                                 {"QxStopSpin[]", "True"},
                             });
    // The answer is the size before; refused sizes change nothing.
    EXPECT_EQ(resizeWindow(program, 300, 200), "{400, 400}");
    expectExchanges(
        program,
        {
            {"QxReshapeWindow[0, 200]", "$Failed"},
            {"QxReshapeWindow[300, -1]", "$Failed"},
            // Beyond what the window system holds (it would wrap and fail).
            {"QxReshapeWindow[100000, 100]", "$Failed"},
            {"QxReshapeWindow[100, 2147483647]", "$Failed"},
            {"QxReshapeWindow[300, 200]", "{300, 200}"},
            {"QxShowWindow[]", "True"},
            {"QxPopWindow[]", "True"},
            {"QxPushWindow[]", "True"},
            {"QxHideWindow[]", "True"},
            {"QxShowWindow[]", "True"},
            {"QxIconifyWindow[]", "True"},
            {"QxShowWindow[]", "True"},
            {show3D(SQUARE), "{QxScene3D[], PlotRange -> {{-1., 1.}, {-1., 1.}, {-1., 1.}}, "
                             "ViewPoint -> {1.3, -2.4, 2.}, AmbientLight -> {0.25, 0.25, 0.25}}"},
            {"DravikPoolSize[]", "4"},
            {"QxGetPlotRange[]", "{{-1., -1., -1.}, {1., 1., 1.}}"},
            {"qxRawGetLightSources[]", "{{{1., 0., 1.}, RGBColor[1., 0., 0.]}}"},
            {"QxClear[]", "True"},
            {"DravikPoolSize[]", "0"},
            {"QxGetPlotRange[]", NO_RANGE},
            {"qxRawGetLightSources[]", "{}"},
            {"QxGetGraphics3D[]", "Graphics3D[{}]"},
            // A wrong argument type never reaches the handler.
            {"QxReshapeWindow[1.5, 2]", "$Failed"},
            {"DravikPoolSize[]", "0"},
        });
}

// The zoom moves the eye along the viewing direction: closer, the square
// covers more of the window; a spin turns it; the reset brings the first
// view back each time.
TEST(ViewRequests, ZoomSpinAndResetShowInThePicture)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 64, 48), "{400, 400}");
    program.call(show3D(SQUARE));
    settleFrame(program);
    int width = 0;
    std::vector<double> first = raster(program, &width);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(first.size(), 64u * 48 * 3);
    int base = litPixels(first);
    EXPECT_GT(base, 50);

    EXPECT_EQ(program.call("QxZoom[0.5]"), "0.5");
    int closer = litPixels(raster(program));
    EXPECT_GT(closer, base * 2);

    EXPECT_EQ(program.call("QxReset[]"), "True");
    EXPECT_EQ(raster(program), first);

    EXPECT_EQ(program.call("QxSpin[0.5, {0., 0., 0.}]"), "$Failed");
    EXPECT_EQ(raster(program), first);
    EXPECT_EQ(program.call("QxSpin[0.5, {0., 0., 2.}]"), "Null");
    EXPECT_NE(raster(program), first);
    EXPECT_EQ(program.call("QxReset[]"), "True");
    EXPECT_EQ(raster(program), first);
}

// Clearing leaves a black window without lights or geometry, even after a
// grey background.
TEST(ViewRequests, ClearLeavesABlackEmptyWindow)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 32, 32), "{400, 400}");
    program.call(show3D(SQUARE, 1));
    std::vector<double> grey = raster(program);
    ASSERT_FALSE(grey.empty());
    EXPECT_GT(grey[0], 0.1);  // the corner shows the grey background

    EXPECT_EQ(program.call("QxClear[]"), "True");
    std::vector<double> cleared = raster(program);
    ASSERT_EQ(cleared.size(), 32u * 32 * 3);
    EXPECT_EQ(litPixels(cleared), 0);
}

// Replaces every real equal to `marker` in the call's packet by `value`: the
// text form has no way to write a NaN.
static const double MARK = 12345.5;

static void replaceMarks(MLExpr *e, double value)
{
    if (e->type == MLTKREAL && e->real == MARK)
        e->real = value;
    for (int i = 0; i < e->nargs; i++)
        replaceMarks(e->args[i], value);
}

static std::string callWith(Program &program, const std::string &line, double value)
{
    char *error = nullptr;
    MLExpr *packet = qxPeerPacketFor(program.peer, line.c_str(), &error);
    EXPECT_TRUE(packet) << line << ": " << (error ? error : "");
    free(error);
    if (!packet)
        return "<none>";
    replaceMarks(packet, value);
    EXPECT_TRUE(qxPeerSend(program.peer, packet));
    mlExprFree(packet);
    char *text = qxPeerAnswer(program.peer, ANSWER_TIMEOUT_MS);
    std::string s = text ? text : "<none>";
    free(text);
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// No infinity or NaN reaches the view, the lights or the scene: a request
// that would put one there answers $Failed and everything stays as it was,
// also when finite arguments would overflow on the way.
TEST(ViewRequests, NonFiniteValuesAreRefusedAndChangeNothing)
{
    Program program;
    ASSERT_TRUE(program.start());
    const std::string scene = "{QxScene3D[], PlotRange -> {{-1., 1.}, {-1., 1.}, {-1., 1.}}, "
                              "ViewPoint -> {1.3, -2.4, 2.}, AmbientLight -> {0.25, 0.25, 0.25}}";
    ASSERT_EQ(program.call(show3D(SQUARE)), scene);
    const std::string graphics = program.call("QxGetGraphics3D[]");
    const std::string lights = program.call("qxRawGetLightSources[]");

    // One argument at a time becomes the marked value.
    const char *calls[] = {
        "QxZoom[12345.5]",
        "QxSpin[12345.5, {0., 0., 1.}]",
        "QxSpin[0.5, {0., 12345.5, 1.}]",
        "qxRotate3D[0, {0., 0., 1.}, 12345.5, {0., 0., 0.}, 3]",
        "qxRotate3D[0, {0., 0., 12345.5}, 0.5, {0., 0., 0.}, 3]",
        "qxRotate3D[0, {0., 0., 1.}, 0.5, {0., 12345.5, 0.}, 3]",
        "qxTranslate3D[0, 12345.5, 0., 0., 3]",
        "qxTranslate3D[1, 1., 1., 12345.5, 3]",
        "qxPolygonReduce[12345.5, 3]",
        "qxRawMapTexture[0, 1, 2, {0., 0., 0.}, {0., 0., 12345.5}, 0., {1., 1., 1.}, 1., 1.]",
        "qxRawPutRasterTexture[1, 1, 1, {12345.5}]",
        // The graphics block: view point, lights, light colours, sizes.
        "QxPutGraphics3D[{1, {{-1., -1., -1.}, {1., 1., 1.}}, {1.3, -2.4, 12345.5}, "
        "{0., 0., 1.}, {1., 0., 1.}, {1., 0., 0.}, {0.25, 0.25, 0.25}, {1., 1., 1.}, "
        "0.01, 0., 30., 1, 12, 0, {}}]",
        "QxPutGraphics3D[{1, {{-1., -1., -1.}, {1., 1., 1.}}, {1.3, -2.4, 2.}, "
        "{0., 0., 1.}, {1., 0., 12345.5}, {1., 0., 0.}, {0.25, 0.25, 0.25}, {1., 1., 1.}, "
        "0.01, 0., 30., 1, 12, 0, {}}]",
        "QxPutGraphics3D[{1, {{-1., -1., -1.}, {1., 1., 1.}}, {1.3, -2.4, 2.}, "
        "{0., 0., 1.}, {1., 0., 1.}, {1., 12345.5, 0.}, {0.25, 0.25, 0.25}, {1., 1., 1.}, "
        "0.01, 0., 30., 1, 12, 0, {}}]",
        "QxPutGraphics3D[{1, {{-1., -1., -1.}, {1., 1., 1.}}, {1.3, -2.4, 2.}, "
        "{0., 0., 1.}, {1., 0., 1.}, {1., 0., 0.}, {0.25, 0.25, 0.25}, {1., 1., 1.}, "
        "0.01, 12345.5, 30., 1, 12, 0, {}}]",
    };
    const double values[] = {NAN, INFINITY, -INFINITY};
    for (double value : values) {
        for (const char *call : calls) {
            SCOPED_TRACE(std::string(call) + " with " + std::to_string(value));
            EXPECT_EQ(callWith(program, call, value), "$Failed");
            EXPECT_EQ(program.call("QxZoom[1.]"), "1.");
            EXPECT_EQ(program.call("QxGetViewPoint[]"), "{1.3, -2.4, 2.}");
            EXPECT_EQ(program.call("qxRawGetLightSources[]"), lights);
            EXPECT_EQ(program.call("QxGetGraphics3D[]"), graphics);
            EXPECT_EQ(program.call("QxGetTextureInformation[]"), "{}");
        }
    }

    // Finite arguments whose result overflows, or leaves the range the
    // drawing holds, are refused the same way.
    EXPECT_EQ(program.call("QxZoom[1.*^10]"), "1.*^10");
    EXPECT_EQ(program.call("QxZoom[1.*^10]"), "$Failed");
    EXPECT_EQ(program.call("QxZoom[1.*^-10]"), "1.");
    EXPECT_EQ(program.call("QxSpin[0.5, {1.*^300, 0., 0.}]"), "$Failed");
    EXPECT_EQ(program.call("qxTranslate3D[0, 1.7*^308, 0., 0., 3]"), "$Failed");
    EXPECT_EQ(program.call("qxTranslate3D[0, 6.*^17, 0., 0., 3]"), "{6.*^17, 0., 0.}");
    std::string far = program.call("QxGetGraphics3D[]");
    EXPECT_EQ(program.call("qxTranslate3D[0, 6.*^17, 0., 0., 3]"), "$Failed");
    EXPECT_EQ(program.call("qxRotate3D[0, {0., 0., 1.}, 3., {-1.7*^308, 0., 0.}, 3]"), "$Failed");
    EXPECT_EQ(program.call("QxGetGraphics3D[]"), far);

    // A primitive's vertex or colour that is not finite is left out, as a
    // vertex that is no number is.
    EXPECT_EQ(callWith(program,
                       show3D("{RGBColor[1., 0., 0.], Point[{0., 0., 0.}], "
                              "Point[{0., 12345.5, 0.}], RGBColor[12345.5, 0., 0.], "
                              "Point[{1., 0., 0.}]}"),
                       NAN),
              scene);
    EXPECT_EQ(program.call("DravikPoolSize[]"), "2");
    std::string points = program.call("QxGetGraphics3D[]");
    EXPECT_EQ(points.find("12345.5"), std::string::npos) << points;
    EXPECT_EQ(points.find("Indeterminate"), std::string::npos) << points;
}

// A graphics block around the square with one part of its view given.
struct ViewParts {
    std::string range = "{{-1., -1., -1.}, {1., 1., 1.}}";
    std::string viewPoint = "{1.3, -2.4, 2.}";
    std::string vertical = "{0., 0., 1.}";
    std::string light = "{1., 0., 1.}";
    std::string ratios = "{1., 1., 1.}";
};

static std::string viewBlock(const ViewParts &v)
{
    return "QxPutGraphics3D[{1, " + v.range + ", " + v.viewPoint + ", " + v.vertical + ", " +
           v.light + ", {1., 0., 0.}, {0.25, 0.25, 0.25}, " + v.ratios +
           ", 0.01, 0., 30., 1, 12, 0, " + SQUARE + "}]";
}

// Something of the scene shows, and not as a saturated white.
static bool notBlank(const std::vector<double> &picture)
{
    int white = 0;
    for (size_t i = 0; i + 2 < picture.size(); i += 3)
        white += picture[i] > 0.99 && picture[i + 1] > 0.99 && picture[i + 2] > 0.99;
    return litPixels(picture) > 0 && white < litPixels(picture);
}

// Finite values that would break the view for good (a blank or saturated
// picture that a reset does not bring back) are refused with $Failed and
// change nothing: the view point, the range, the lights, the scene and the
// picture stay as they were, and the zoom still works. After each refused
// and each accepted request the picture shows the square.
TEST(ViewRequests, ViewsThatCannotBeDrawnAreRefusedAndThePictureStays)
{
    Program program;
    ASSERT_TRUE(program.start());
    ASSERT_EQ(resizeWindow(program, 64, 48), "{400, 400}");
    const std::string scene = "{QxScene3D[], PlotRange -> {{-1., 1.}, {-1., 1.}, {-1., 1.}}, "
                              "ViewPoint -> {1.3, -2.4, 2.}, AmbientLight -> {0.25, 0.25, 0.25}}";
    ASSERT_EQ(program.call(viewBlock({})), scene);
    settleFrame(program);
    const std::vector<double> first = raster(program);
    const int base = litPixels(first);
    ASSERT_GT(base, 50);
    const std::string graphics = program.call("QxGetGraphics3D[]");
    const std::string lights = program.call("qxRawGetLightSources[]");
    const std::string range = program.call("QxGetPlotRange[]");

    auto with = [](void (*set)(ViewParts *)) {
        ViewParts v;
        set(&v);
        return viewBlock(v);
    };
    const std::string refused[] = {
        "QxZoom[0.]",
        "QxZoom[-2.]",
        "QxZoom[-0.]",
        with([](ViewParts *v) { v->viewPoint = "{1.*^160, 1.*^160, 1.*^160}"; }),
        with([](ViewParts *v) { v->viewPoint = "{1.*^300, 0., 0.}"; }),
        with([](ViewParts *v) { v->viewPoint = "{0., 0., 0.}"; }),
        with([](ViewParts *v) { v->viewPoint = "{2.*^18, 0., 0.}"; }),
        with([](ViewParts *v) { v->vertical = "{0., 0., 0.}"; }),
        with([](ViewParts *v) { v->vertical = "{2.6, -4.8, 4.}"; }),
        with([](ViewParts *v) { v->vertical = "{-1.3, 2.4, -2.}"; }),
        with([](ViewParts *v) { v->ratios = "{0., 0., 0.}"; }),
        with([](ViewParts *v) { v->ratios = "{1., 1., 0.}"; }),
        with([](ViewParts *v) {
            v->range = "{{-1.*^308, -1.*^308, -1.*^308}, {1.*^308, 1.*^308, 1.*^308}}";
        }),
        with([](ViewParts *v) { v->range = "{{0., 0., 0.}, {1.*^-300, 1.*^-300, 1.*^-300}}"; }),
        with([](ViewParts *v) { v->light = "{1.*^39, 0., 1.}"; }),
        with([](ViewParts *v) { v->light = "{1., 0., 1., 0., 1.*^300, 0.}"; }),
        "qxTranslate3D[0, 1.*^300, 0., 0., 3]",
        "qxTranslate3D[1, 0., 1.*^300, 0., 3]",
        "qxRotate3D[0, {0., 0., 1.}, 1., {1.*^300, 0., 0.}, 3]",
    };
    for (const std::string &call : refused) {
        SCOPED_TRACE(call);
        std::vector<double> before = raster(program);
        EXPECT_EQ(program.call(call), "$Failed");
        std::vector<double> after = raster(program);
        EXPECT_EQ(after, before);
        EXPECT_TRUE(notBlank(after));
        EXPECT_EQ(program.call("QxGetViewPoint[]"), "{1.3, -2.4, 2.}");
        EXPECT_EQ(program.call("QxGetPlotRange[]"), range);
        EXPECT_EQ(program.call("qxRawGetLightSources[]"), lights);
        EXPECT_EQ(program.call("QxGetGraphics3D[]"), graphics);
        EXPECT_EQ(program.call("QxZoom[1.]"), "1.");
    }
    EXPECT_EQ(program.call("QxReset[]"), "True");
    EXPECT_EQ(raster(program), first);

    // Taken: each answer as given, and the square is still in the picture.
    const Exchange accepted[] = {
        {"QxZoom[2.]", "2."},
        {"QxZoom[0.5]", "1."},
        {"QxSpin[1.*^37, {0., 0., 1.}]", "Null"},
        {"QxStopSpin[]", "True"},
        {"QxSpin[-1.*^300, {1., 0., 0.}]", "Null"},
        {"QxStopSpin[]", "True"},
        {"QxReset[]", "True"},
        {"qxTranslate3D[0, 0.25, 0., 0., 3]", "{0.25, 0., 0.}"},
        // A view from straight above with the default vertical: the camera
        // stands a hair off the pole, so the sideways direction exists.
        {with([](ViewParts *v) { v->viewPoint = "{0., 0., 3.}"; }),
         "{QxScene3D[], PlotRange -> {{-1., 1.}, {-1., 1.}, {-1., 1.}}, "
         "ViewPoint -> {0., 0., 3.}, AmbientLight -> {0.25, 0.25, 0.25}}"},
        {with([](ViewParts *v) { v->vertical = "{1., 0., 0.}"; }), scene},
        {with([](ViewParts *v) { v->ratios = "{1., 1., 0.4}"; }), scene},
        {viewBlock({}), scene},
    };
    for (const Exchange &e : accepted) {
        SCOPED_TRACE(e.call);
        EXPECT_EQ(program.call(e.call), e.answer);
        EXPECT_TRUE(notBlank(raster(program)));
    }
    EXPECT_EQ(program.call("QxReset[]"), "True");
    EXPECT_EQ(raster(program), first);
}
