// The Mathematica side of the viewer: the package evaluated by the kernel at
// installation, one complete input per group, sent in this order. The first
// groups run in the installing context; from BeginPackage on the package code
// names the installed functions and the reference symbols by their Global`
// names, since a bare name inside the private context is another symbol.
// Options are read through Flatten[{opts}]: a caller may give them as a list,
// as the kernel's own functions take them, or as a sequence.
#include "link/package/package.h"

// G turns one text into one complete group: the text, then the null that ends the group. Each use
// therefore adds a group of exactly one piece. A group of several pieces would be written without
// G, as its pieces followed by nullptr. The argument may hold commas and parentheses, since a raw
// string literal is a single preprocessing token. Adjacent literals inside one G are joined by the
// compiler into one piece. The table's own closing null is written by hand after the last G, which
// gives the double null that ends the table.
#define G(text) text, nullptr

// Groups reach the kernel one by one in table order, so order is a rule here. The usage texts
// between BeginPackage and Begin["`Private`"] are what make those names public; a symbol first met
// after Begin lands in the private context instead. Definitions made with := may call helpers
// defined further down, such as textureMapToInt. Protect["Velmora`*"] has to come after every
// assignment to those symbols. A raw string ends at the sequence )QX followed by a quote, so no
// piece can contain it. N leaves an exact 0 as the integer 0, which is why many groups add /. 0 ->
// 0.0 before numbers go to the installed calls.
const char *const packageText[] = {
    // A numeric QxSpin becomes the all-real call the installed pattern takes;
    // only values that are real once converted, so the call cannot come back here.
    G(R"QX(QxSpin[angle_?NumericQ, l_List /; 3 == Length[l] && And @@ (NumericQ /@ l)] /; !(Head[angle] === Real && VectorQ[l, Real == Head[#] &]) && VectorQ[N[Prepend[l, angle]] /. 0 -> 0.0, Head[#] === Real &] := QxSpin[N[angle] /. 0 -> 0.0, N[l] /. 0 -> 0.0])QX"),

    // Banner.
    G(R"QX(StylePrint["Quorvex installed, Version 2.2\[NewLine]for " <> $OperatingSystem <> " system " <> $System <> "\[NewLine]by the Quorvex developers\[NewLine]with MathLink from Wolfram Research.", "Text"])QX"),

    // Mathematica's 3Script writer: surface colours and the bounding box the
    // viewer's reader understands.
    G(R"QX(Needs["Graphics`ThreeScript`"])QX"),
    G(R"QX(Begin["Graphics`ThreeScript`Private`"])QX"),
    G(R"QX(Unprotect[SurfaceColor]; SurfaceColor /: WriteName[SurfaceColor[RGBColor[r_, g_, b_], ___], s_] := (WriteName["surfacecolor", s]; WriteTriple[N[{r, g, b}], s]))QX"),
    G(R"QX(SurfaceColor /: WriteName[SurfaceColor[GrayLevel[a_], ___], s_] := (WriteName["surfacecolor", s]; WriteTriple[N[{a, a, a}], s]); Protect[SurfaceColor])QX"),
    G(R"QX(Clear[SurfaceBounding])QX"),
    G(R"QX(SurfaceBounding[g_, s_] := Module[{r = PlotRange /. Options[g] /. PlotRange -> Automatic}, If[!MatrixQ[r, NumberQ], r = First[FullOptions[g, {PlotRange}]]]; WriteName["boundingbox", s]; WriteTriple[N[First /@ r], s]; WriteTriple[N[Last /@ r], s]])QX"),
    G(R"QX(SurfaceBounding[g_] := SurfaceBounding[g, $Output])QX"),
    G(R"QX(End[])QX"),

    // Texture path.
    G(R"QX(If[Head[$QxTexturePath] =!= List, $QxTexturePath = {"."}])QX"),
    G(R"QX($QxTexturePath::usage = "$QxTexturePath is the global list of texture directories.")QX"),

    // A repeated installation may redefine everything.
    G(R"QX(Unprotect["Velmora`*"])QX"),

    // Usage texts of the installed functions and the reference symbols.
    G(R"QX(DravikPoolSize::usage = "DravikPoolSize[] gives the number of points in the Quorvex point pool.")QX"),
    G(R"QX(QxPutGraphics3D::usage = "QxPutGraphics3D[] is used internaly by Quorvex.")QX"),
    G(R"QX(QxClear::usage = "QxClear[] clears the Quorvex window.")QX"),
    G(R"QX(QxReset::usage = "QxReset[] resets the view of the Quorvex window.")QX"),
    G(R"QX(QxShowWindow::usage = "QxShowWindow[] shows the Quorvex window.")QX"),
    G(R"QX(QxHideWindow::usage = "QxHideWindow[] hides the Quorvex window.")QX"),
    G(R"QX(QxIconifyWindow::usage = "QxIconifyWindow[] iconifies the Quorvex window.")QX"),
    G(R"QX(QxPopWindow::usage = "QxPopWindow[] raises the Quorvex window on top of the other windows.")QX"),
    G(R"QX(QxPushWindow::usage = "QxPushWindow[] pushes the Quorvex window below the other windows.")QX"),
    G(R"QX(QxZoom::usage = "QxZoom[value] zooms in (value<1) or out (value>1).")QX"),
    G(R"QX(QxSpin::usage = "QxSpin[angle, {x, y, z}] spins the scene continuously by angle about the axis {x, y, z}.")QX"),
    G(R"QX(QxReshapeWindow::usage = "QxReshapeWindow[width, height] sets the size of the Quorvex window and gives the size before.")QX"),
    G(R"QX(QxGetPlotRange::usage = "QxGetPlotRange[] gives the bounding box of the data in the Quorvex window.")QX"),
    G(R"QX(QxGetViewPoint::usage = "QxGetViewPoint[] gives the ViewPoint of the Quorvex window.")QX"),
    G(R"QX(qxRawGetLightSources::usage = "qxRawGetLightSources[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRawWritePOVRay::usage = "qxRawWritePOVRay[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxWrite3DMF::usage = "qxWrite3DMF[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxWriteDXF::usage = "qxWriteDXF[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxWritePostScript::usage = "qxWritePostScript[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRawWriteVRML::usage = "qxRawWriteVRML[] is used internaly by Quorvex.")QX"),
    G(R"QX(QxGetGraphics3D::usage = "QxGetGraphics3D[] gives the data of the Quorvex window as Graphics3D object.")QX"),
    G(R"QX(QxGetRasterImage::usage = "QxGetRasterImage[] gives the picture of the Quorvex window as RasterArray.")QX"),
    G(R"QX(qxPolygonReduce::usage = "qxPolygonReduce[] is used internaly by Quorvex.")QX"),
    G(R"QX(QxLoad3Script::usage = "QxLoad3Script[file] loads a 3Script file into the Quorvex window.")QX"),
    G(R"QX(QxLoadDXF::usage = "QxLoadDXF[file] loads a DXF file into the Quorvex window.")QX"),
    G(R"QX(QxLoadOFF::usage = "QxLoadOFF[file] loads an OFF file into the Quorvex window.")QX"),
    G(R"QX(qxWriteOFF::usage = "qxWriteOFF[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRawWritePNG::usage = "qxRawWritePNG[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRawWriteDepthPNG::usage = "qxRawWriteDepthPNG[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRawWriteSIRDS::usage = "qxRawWriteSIRDS[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRawLoadPNGTexture::usage = "qxRawLoadPNGTexture[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRawPutMathTexture::usage = "qxRawPutMathTexture[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRawPutRasterTexture::usage = "qxRawPutRasterTexture[] is used internaly by Quorvex.")QX"),
    G(R"QX(QxGetTextureInformation::usage = "QxGetTextureInformation[] gives a list of the textures defined inside of Quorvex.")QX"),
    G(R"QX(qxRawMapTexture::usage = "qxRawMapTexture[] is used internaly by Quorvex.")QX"),
    G(R"QX(qxRotate3D::usage = "qxRotate3D[] is used internaly by Quorvex.")QX"),
    G(R"QX(QxScene::usage = "QxScene3D[] denotes the polygons, lines and points of the Quorvex window.")QX"),
    G(R"QX(QxMesh3D::usage = "QxMesh3D[id] denotes a mesh inside of the Quorvex window.")QX"),
    G(R"QX(QxTexture2D::usage = "QxTexture2D[id] denotes a texture inside of Quorvex.")QX"),
    G(R"QX(Map[(MessageName[#, "usage"] = ToString[#] <> " is used as texture type identifyer.") &, {QxLuminantTexture, QxLuminantAlphaTexture, QxRGBTexture, QxRGBAlphaTexture}])QX"),

    // The package.
    G(R"QX(BeginPackage["Velmora`", "Utilities`FilterOptions`"])QX"),

    G(R"QX(QxClose::usage = "QxClose[] closes Quorvex and uninstalls it.")QX"),
    G(R"QX(MeshGraphics3D::usage = "MeshGraphics3D[n, m, points, colors, opts] is a n x m grid of points with optional colors of the cells.")QX"),
    G(R"QX(QxPutTexture::usage = "QxPutTexture[source, opts] defines a texture inside of Quorvex from a PNG file, a graphic or a raster of colors.")QX"),
    G(R"QX(QxTextureSize::usage = "QxTextureSize is an option for QxPutTexture that gives the size of a texture made from a graphic.")QX"),
    G(R"QX(QxClipBorderColor::usage = "QxClipBorderColor is an option for QxPutTexture; when True the uniform border of a graphic is clipped.")QX"),
    G(R"QX(QxApplyTexture::usage = "QxApplyTexture[target, opts] maps a texture onto QxScene3D[] or QxMesh3D[id]. Options:\[NewLine]QxTexture\[NewLine]QxTextureMapType\[NewLine]QxTranslateTextureTarget\[NewLine]QxRotateTextureTarget\[NewLine]QxScaleTextureTarget\[NewLine]QxScaleTexture")QX"),
    G(R"QX(Map[(MessageName[#, "usage"] = ToString[#] <> " is an option for QxApplyTexture and QxShow3D.") &, {QxTexture, QxTextureMapType, QxTranslateTextureTarget, QxRotateTextureTarget, QxScaleTextureTarget, QxScaleTexture}])QX"),
    G(R"QX(QxWorldLightSources::usage = "QxWorldLightSources[graph3d] gives the LightSources of graph3d in the coordinates of the scene.")QX"),
    G(R"QX(QxDisplayLightSources::usage = "QxDisplayLightSources[lights, graph3d] gives the lights in the coordinates of the ViewPoint of graph3d.")QX"),
    // QxLookAtMatrix is named here so that its definition in the private
    // section lands in the public context.
    G(R"QX(QxGetLightSources::usage = "QxGetLightSources[] gives the light sources of the Quorvex window as LightSources."; QxLookAtMatrix::usage = "QxLookAtMatrix[viewpoint, viewvertical, viewcenter] gives the 4 x 4 matrix from the coordinates of the scene to those of the ViewPoint.")QX"),
    G(R"QX(QxShow3D::usage = "QxShow3D[graph3d, opt...] will transfer a Graphics3D object to Quorvex.")QX"),
    G(R"QX(QxLineTubeSize::usage = "QxLineTubeSize is an option for QxShow3D that gives the radius of the tubes drawn for lines.")QX"),
    G(R"QX(QxTubeSegments::usage = "QxTubeSegments is an option for QxShow3D that gives the number of segments of a tube.")QX"),
    G(R"QX(QxTubeAngle::usage = "QxTubeAngle is an option for QxShow3D that gives the largest angle of a smooth tube joint.")QX"),
    G(R"QX(QxPointSphereSize::usage = "QxPointSphereSize is an option for QxShow3D that gives the radius of the spheres drawn for points.")QX"),
    G(R"QX(QxPolygonShading::usage = "QxPolygonShading is an option for QxShow3D, one of QxSmooth, QxFlat or QxWireFrame.")QX"),
    G(R"QX(QxSmooth::usage = "QxSmooth is a value of QxPolygonShading.")QX"),
    G(R"QX(QxFlat::usage = "QxFlat is a value of QxPolygonShading.")QX"),
    G(R"QX(QxWireFrame::usage = "QxWireFrame is a value of QxPolygonShading.")QX"),
    G(R"QX(QxGrayBackground::usage = "QxGrayBackground is an option for QxShow3D; when True the background is gray.")QX"),
    G(R"QX(QxNewScene::usage = "QxNewScene is an option for QxShow3D; when True the data of previous calls are cleared, when False the graphic is added to the scene.")QX"),
    G(R"QX(QxPasteGraphics::usage = "QxPasteGraphics[opts] gives the picture of the Quorvex window as Graphics.")QX"),
    G(R"QX(QxWritePOVRay::usage = "QxWritePOVRay[file, opts] writes the scene as POV-Ray file; QxWritePOVRay[file, graph3d, opts] shows graph3d first.")QX"),
    G(R"QX(QxWriteDXF::usage = "QxWriteDXF[file, opts] writes the scene as DXF file; QxWriteDXF[file, graph3d, opts] shows graph3d first.")QX"),
    G(R"QX(QxWritePNG::usage = "QxWritePNG[file, opts] writes the picture of the Quorvex window as PNG file; QxWritePNG[file, graph3d, opts] shows graph3d first.")QX"),
    G(R"QX(QxDisplayGamma::usage = "QxDisplayGamma is an option for QxWritePNG and QxPutTexture that gives the gamma of the display.")QX"),
    G(R"QX(QxInterlacePNG::usage = "QxInterlacePNG is an option for QxWritePNG; when True the picture is interlaced.")QX"),
    G(R"QX(QxWrite3DMF::usage = "QxWrite3DMF[file, opts] writes the scene as QuickDraw 3D metafile; QxWrite3DMF[file, graph3d, opts] shows graph3d first.")QX"),
    G(R"QX(QxQuickDrawLights::usage = "QxQuickDrawLights is an option for QxWrite3DMF; when True the lights are written.")QX"),
    G(R"QX(QxQuickDrawViewPoint::usage = "QxQuickDrawViewPoint is an option for QxWrite3DMF; when True the view point is written.")QX"),
    G(R"QX(QxWriteVRML::usage = "QxWriteVRML[file, opts] writes the scene as VRML 2.0 world; QxWriteVRML[file, graph3d, opts] shows graph3d first.")QX"),
    G(R"QX(VRMLHeadLight::usage = "VRMLHeadLight is an option for QxWriteVRML; when True the world has a head light.")QX"),
    G(R"QX(VRMLExtrusion::usage = "VRMLExtrusion is an option for QxWriteVRML; when True tubes are written as extrusions.")QX"),
    G(R"QX(QxTextureFilePrefix::usage = "QxTextureFilePrefix is an option for QxWritePOVRay and QxWriteVRML that gives the prefix of the texture files.")QX"),
    G(R"QX(QxPolygonReduce::usage = "QxPolygonReduce[tolerance, opts] removes the points whose distance to the surface is less than tolerance; QxPolygonReduce[graph3d, tolerance, opts] shows graph3d first.")QX"),
    G(R"QX(ReductionLoops::usage = "ReductionLoops is an option for QxPolygonReduce that gives the largest number of reduction passes.")QX"),
    G(R"QX(RotationCenter::usage = "RotationCenter is an option for QxRotate3D that gives the center of the rotation.")QX"),
    G(R"QX(QxObject::usage = "QxObject is an option for QxRotate3D and QxTranslate3D, All, QxScene3D[] or QxMesh3D[id].")QX"),
    G(R"QX(QxUpdateDisplay::usage = "QxUpdateDisplay is an option for QxRotate3D and QxTranslate3D; when True the window is redrawn.")QX"),
    G(R"QX(QxRotate3D::usage = "QxRotate3D[graph3d, axis, angle, opts] rotates a graphic; QxRotate3D[axis, angle, opts] rotates the data of the Quorvex window.")QX"),
    G(R"QX(QxTranslate3D::usage = "QxTranslate3D[graph3d, move] moves a graphic; QxTranslate3D[move, opts] moves the data of the Quorvex window.")QX"),
    G(R"QX(QxCreatePalette::usage = "QxCreatePalette[] creates the Quorvex palette in the input notebook.")QX"),
    G(R"QX(QxWriteEPS::usage = "QxWriteEPS[file, opts] writes the picture of the Quorvex window as Encapsulated PostScript; QxWriteEPS[file, graph3d, opts] shows graph3d first.")QX"),
    G(R"QX(EPSBitmap::usage = "EPSBitmap is an option for QxWriteEPS; when True a bitmap is written instead of vectors.")QX"),
    G(R"QX(QxWriteOFF::usage = "QxWriteOFF[file] writes the polygons of the scene as OFF file; QxWriteOFF[file, graph3d, opts] shows graph3d first.")QX"),
    G(R"QX(ExpandTextureFileName::usage = "ExpandTextureFileName[name] gives the PNG file of a texture name; `name` is searched in $QxTexturePath.")QX"),
    G(R"QX(Map[(MessageName[#, "usage"] = ToString[#] <> " is used as texture mapping identifyer.") &, {QxPlaneMapping, QxCylinderMapping, QxSphereMapping, QxTorusMapping, QxMeshUVMapping, QxMeshVUMapping}])QX"),

    G(R"QX(Begin["`Private`"])QX"),

    G(R"QX(SetAttributes[QxShow3D, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxWritePOVRay, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxWriteDXF, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxClose, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxCreatePalette, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxWriteEPS, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxWritePNG, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxWrite3DMF, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxWriteVRML, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxPolygonReduce, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxPutTexture, ReadProtected])QX"),
    G(R"QX(SetAttributes[QxApplyTexture, ReadProtected])QX"),

    G(R"QX(QxClose[] := Uninstall /@ Select[Links[], StringMatchQ[First[#], "*velmora*"] &])QX"),

    // MeshGraphics3D.
    G(R"QX(Format[MeshGraphics3D[___]] := "-MeshGraphics3D-")QX"),
    G(R"QX(makeMesh[p_List, {}] := Flatten[Table[Polygon[{p[[i + 1, j]], p[[i + 1, j + 1]], p[[i, j + 1]], p[[i, j]]}], {i, Length[p] - 1}, {j, Length[First[p]] - 1}], 1])QX"),
    G(R"QX(makeMesh[p_List, c_List] := If[Length[c] == Length[p] - 1 && And @@ (Length[#] == Length[First[p]] - 1 &) /@ c, Flatten[Table[{c[[i, j]], Polygon[{p[[i + 1, j]], p[[i + 1, j + 1]], p[[i, j + 1]], p[[i, j]]}]}, {i, Length[p] - 1}, {j, Length[First[p]] - 1}], 1], Null])QX"),
    G(R"QX(MeshGraphics3D /: Graphics3D[MeshGraphics3D[n_, m_, p_, c_, opts_List]] := Graphics3D[makeMesh[p, c], Select[opts, MemberQ[First /@ Options[Graphics3D], First[#]] &]])QX"),
    G(R"QX(MeshGraphics3D /: Show[g_MeshGraphics3D, opts___?OptionQ] := (Show[Graphics3D[g], opts]; g))QX"),
    G(R"QX(Unprotect[Show])QX"),
    G(R"QX(Show[a___, g_MeshGraphics3D, b___] /; Length[Cases[{a, b}, _Graphics3D | _Graphics | _SurfaceGraphics | _MeshGraphics3D]] > 0 := Show[a, Graphics3D[g], b])QX"),
    G(R"QX(Protect[Show])QX"),
    G(R"QX(MeshGraphics3D /: Display[f_, g_MeshGraphics3D, r___] := (Display[f, Graphics3D[g], r]; g))QX"),
    // Display returns the graphic it was given; DisplayString has no effect
    // but its string, so the string is what it returns.
    G(R"QX(MeshGraphics3D /: DisplayString[g_MeshGraphics3D, r___] := DisplayString[Graphics3D[g], r])QX"),
    G(R"QX(Unprotect[PlotRange])QX"),
    // A mesh may come without a PlotRange, or with one for some axes only:
    // the rest is taken from its points.
    G(R"QX(PlotRange[MeshGraphics3D[_, _, p_, _, opts_List]] := surfacePlotRange[PlotRange /. opts /. PlotRange -> Automatic, meshRange[p]]; PlotRange[l : {__MeshGraphics3D}] := Map[{Min[First /@ #], Max[Last /@ #]} &, Transpose[PlotRange /@ l]])QX"),
    G(R"QX(Protect[PlotRange])QX"),
    G(R"QX(MeshGraphics3D /: FullOptions[MeshGraphics3D[_, _, _, _, opts_List]] := Join[opts, Select[Options[Graphics3D], !MemberQ[First /@ opts, First[#]] &]]; MeshGraphics3D /: FullOptions[g_MeshGraphics3D, name_] := name /. FullOptions[g])QX"),
    G(R"QX(makePlotPoints[Automatic] := {15, 15}; makePlotPoints[k_Integer] := {k, k}; makePlotPoints[{a_Integer, b_Integer}] := {a, b}; makePlotPoints[_] := {15, 15})QX"),
    G(R"QX(addDefault[opts_List, names_List, f_] := Join[opts, Select[Options[f], MemberQ[names, First[#]] && !MemberQ[First /@ opts, First[#]] &]])QX"),
    // Mathematica 3 to 5 give a surface its options as one list in the last
    // argument, SurfaceGraphics[heights, {opts}] or SurfaceGraphics[heights,
    // colours, {opts}], and a user may write them as a sequence: Options[s]
    // reads both, and only a matrix that is not a list of options is the
    // colour array. A plot range given for z alone, or per axis, is filled
    // in from the grid so that the mesh always carries one for all three axes.
    G(R"QX(colorArrayQ[c_] := MatrixQ[c] && !OptionQ[c]; surfaceColors[SurfaceGraphics[_, c_?colorArrayQ, ___]] := Transpose[c]; surfaceColors[_] := {}; surfacePlotRange[{a_?NumericQ, b_?NumericQ}, r_] := {r[[1]], r[[2]], N[{a, b}]}; surfacePlotRange[p : {_, _, _}, r_] := MapThread[If[MatchQ[#1, {_?NumericQ, _?NumericQ}], N[#1], #2] &, {p, r}]; surfacePlotRange[_, r_] := r; surfToMesh[s : SurfaceGraphics[h_List, ___]] := Module[{z = Transpose[h], nu, nv, mr, ua, ub, va, vb, du, dv, pts, o, pr}, {nu, nv} = Take[Dimensions[z], 2]; mr = MeshRange /. Options[s] /. MeshRange -> Automatic; If[mr === Automatic, mr = {{1, nu}, {1, nv}}]; {{ua, ub}, {va, vb}} = N[mr]; du = (ub - ua)/(nu - 1); dv = (vb - va)/(nv - 1); pts = N[Table[{ua + (i - 1) du, va + (j - 1) dv, z[[i, j]]}, {i, nu}, {j, nv}]]; o = Append[Select[Options[s], First[#] =!= BoxRatios &], BoxRatios -> {1, 1, 1}]; pr = surfacePlotRange[PlotRange /. o /. PlotRange -> Automatic, {{ua, ub}, {va, vb}, {Min[z], Max[z]}}]; o = Append[Select[o, First[#] =!= PlotRange &], PlotRange -> pr]; MeshGraphics3D[nu, nv, pts, surfaceColors[s], o]])QX"),
    G(R"QX(Unprotect[ParametricPlot3D])QX"),
    // ParametricPlot3D holds its arguments: the surfaces are evaluated only
    // while their variables have no value, as the single form does.
    G(R"QX(ParametricPlot3D[l : {{_, _, _, ___} ..}, ur : {u_Symbol, _, _}, vr : {v_Symbol, _, _}, opts___?OptionQ] := Module[{g}, g = Block[{u, v}, Map[ParametricPlot3D[#, ur, vr, DisplayFunction -> Identity, opts] &, l]]; Show[Graphics3D /@ g, DisplayFunction -> (DisplayFunction /. Flatten[{opts}] /. Options[ParametricPlot3D])]; g])QX"),
    G(R"QX(ParametricPlot3D[f : {fx_, fy_, fz_, col___}, {u_Symbol, ua_, ub_}, {v_Symbol, va_, vb_}, opts___?OptionQ] /; !And @@ (ListQ /@ {fx, fy, fz}) && Length[{col}] <= 1 := Module[{nu, nv, du, dv, ff, cf, pts, cols, o, a0 = N[ua], a1 = N[ub], b0 = N[va], b1 = N[vb]}, {nu, nv} = makePlotPoints[PlotPoints /. Flatten[{opts}] /. Options[ParametricPlot3D]]; du = (a1 - a0)/(nu - 1); dv = (b1 - b0)/(nv - 1); ff = If[(Compiled /. Flatten[{opts}] /. Options[ParametricPlot3D]) === True, Compile[{u, v}, {fx, fy, fz}], Function[{u, v}, N[{fx, fy, fz}]]]; Off[CompiledFunction::ccr, CompiledFunction::cfex]; pts = Table[ff[uu, vv], {uu, a0, a1 + 10 $MachineEpsilon, du}, {vv, b0, b1 + 10 $MachineEpsilon, dv}] /. c_Complex :> Abs[c]; On[CompiledFunction::ccr, CompiledFunction::cfex]; cols = If[{col} === {}, {}, cf = Function[{u, v}, col]; Table[cf[uu, vv], {uu, a0 + du/2, a1, du}, {vv, b0 + dv/2, b1, dv}]]; o = Prepend[Select[Flatten[{opts}], First[#] =!= PlotRange &], PlotRange -> Map[{Min[#], Max[#]} &, Transpose[Chop[Flatten[pts, 1]]]]]; o = addDefault[o, {ViewPoint, ViewVertical, ViewCenter, LightSources, AmbientLight}, ParametricPlot3D]; Show[MeshGraphics3D[Length[pts], Length[First[pts]], pts, cols, o]]])QX"),
    G(R"QX(Protect[ParametricPlot3D])QX"),

    // Auxiliary functions.
    // The front end names a notebook's file FrontEnd`FileName[{dirs}, name,
    // ...]; its directory is the list of dirs.
    G(R"QX(GetNotebookDirectory[] := Module[{f}, If[TrueQ[$Notebooks], f = "FileName" /. NotebookInformation[EvaluationNotebook[]]; If[MatchQ[f, FrontEnd`FileName[_List, ___]], ToFileName[First[f]], Directory[] <> $PathnameSeparator], Directory[] <> $PathnameSeparator]])QX"),
    G(R"QX(MakeSaveFilename[name_String] := If[StringLength[name] > 0 && StringTake[name, 1] == "`", GetNotebookDirectory[] <> StringDrop[name, 1], name])QX"),
    G(R"QX(writerFileName[name_String] := MakeSaveFilename[StringReplace[name, "/" -> $PathnameSeparator]])QX"),
    G(R"QX(hueToRGB[h_] := hueToRGB[h, 1, 1]; hueToRGB[h_, s_] := hueToRGB[h, s, 1])QX"),
    G(R"QX(hueToRGB[h_, s_, v_] := Module[{hh, i, f, p, q, t}, If[s == 0 && h < 0, Return[RGBColor[v, v, v]]]; hh = Mod[h, 1.0]; If[hh < 0, hh += 1.0]; hh *= 6; i = Floor[hh]; f = hh - i; p = v (1 - s); q = v (1 - s f); t = v (1 - s (1 - f)); Switch[i, 0, RGBColor[v, t, p], 1, RGBColor[q, v, p], 2, RGBColor[p, v, t], 3, RGBColor[p, q, v], 4, RGBColor[t, p, v], 5, RGBColor[v, p, q], _, RGBColor[0, 0, 0]]])QX"),
    // The viewer takes colours as RGB triples: lights, ambient light and mesh
    // cells in every colour form a 3 to 5 kernel writes.
    G(R"QX(prepMeshColors[{}] := {0, 0, {}}; colorToRGB[col_] := col /. SurfaceColor[x_, ___] :> x /. Hue[a__] :> hueToRGB[a] /. GrayLevel[a_, ___] :> RGBColor[a, a, a] /. CMYKColor[cy_, m_, y_, k_, ___] :> RGBColor[1 - Min[1, cy + k], 1 - Min[1, m + k], 1 - Min[1, y + k]]; rgbTriple[col_] := colorToRGB[col] /. RGBColor[r_, g_, b_, ___] :> {r, g, b})QX"),
    G(R"QX(prepMeshColors[c_List] := Module[{cc = rgbTriple[c]}, {Length[cc], Length[First[cc]], N[Flatten[cc]]}])QX"),
    // The options follow the primitives, as one list or as a sequence; the
    // first occurrence of an option wins, so a rule appended after a list
    // would be ignored. The result carries them as one list.
    G(R"QX(addReplaceOption[g_[p_, o : ((_Rule | _RuleDelayed | {(_Rule | _RuleDelayed) ...}) ...)], opt_, val_] := Module[{l = Flatten[{o}]}, g[p, If[MemberQ[First /@ l, opt], Map[If[First[#] === opt, opt -> val, #] &, l], Append[l, opt -> val]]]]; addReplaceOption[g_, _, _] := g)QX"),
    // A viewer that has ended leaves its link among Links[]: only an answer
    // to a harmless call tells that it is there, and the calls of an ended
    // one would each fail with messages of their own. The kernel's messages
    // of that call are kept quiet; the caller says once how to start one.
    G(R"QX(cleanQxLink[] := Module[{l = Cases[DownValues[Global`DravikPoolSize], _LinkObject, Infinity]}, If[Length[l] > 0 && LinkReadyQ[First[l]], LinkRead[First[l]]]]; viewerLiveQ[] := IntegerQ[Block[{$Messages = {}}, Check[Global`DravikPoolSize[], $Failed]]]; SetAttributes[withViewer, HoldRest]; withViewer[f_, body_] := If[viewerLiveQ[], body, Message[MessageName[f, "noviewer"]]; $Failed]; Map[(MessageName[#, "noviewer"] = "No Quorvex viewer is running: Get[\"Lumarix.m\"], the file that quorvex +qxcp writes, starts one.") &, {QxShow3D, QxPasteGraphics, QxWritePOVRay, QxWriteDXF, QxWritePNG, QxWrite3DMF, QxWriteVRML, QxWriteEPS, QxWriteOFF, QxPolygonReduce, QxRotate3D, QxTranslate3D, QxGetLightSources, QxPutTexture, QxApplyTexture}])QX"),
    G(R"QX(makeTextureSize[Automatic] := {64, 64}; makeTextureSize[k_Integer] := {k, k}; makeTextureSize[{a_Integer, b_Integer}] := {a, b}; makeTextureSize[_] := {32, 32})QX"),
    G(R"QX(makeBitmapString[g_, size_] := If[$VersionNumber > 3, ExportString[g, "PBM", ImageSize -> size], DisplayString[g, "PBM", ImageSize -> size]])QX"),

    // QxPutTexture.
    G(R"QX(Options[QxPutTexture] = {QxDisplayGamma -> 1, QxTextureSize -> Automatic, QxClipBorderColor -> True})QX"),
    G(R"QX(QxPutTexture::noreal = "QxDisplayGamma must evaluate to a real number.")QX"),
    G(R"QX(textureGamma[opts___] := Module[{g = N[QxDisplayGamma /. Flatten[{opts}] /. Options[QxPutTexture]]}, If[NumberQ[g], g, Message[QxPutTexture::noreal]; 1.0]])QX"),
    G(R"QX(QxPutTexture[name_String, opts___?OptionQ] := withViewer[QxPutTexture, Module[{n = name}, If[StringLength[n] > 0 && (StringTake[n, 1] == "`" || StringTake[n, -1] == "`"), n = ExpandTextureFileName[n]]; Global`qxRawLoadPNGTexture[n, textureGamma[opts]]]])QX"),
    G(R"QX(QxPutTexture[g_Graphics, opts___?OptionQ] := withViewer[QxPutTexture, Module[{size = makeTextureSize[QxTextureSize /. Flatten[{opts}] /. Options[QxPutTexture]], clip, gg}, clip = If[(QxClipBorderColor /. Flatten[{opts}] /. Options[QxPutTexture]) === True, 1, 0]; gg = addReplaceOption[addReplaceOption[g, ImageSize, size], AspectRatio, size[[2]]/size[[1]]]; Global`qxRawPutMathTexture[clip, makeBitmapString[gg, size]]]])QX"),
    G(R"QX(QxPutTexture[g : (_DensityGraphics | _ContourGraphics | _SurfaceGraphics | _Graphics3D), opts___?OptionQ] := QxPutTexture[Graphics[g], opts])QX"),
    G(R"QX(QxPutTexture[g_MeshGraphics3D, opts___?OptionQ] := QxPutTexture[Graphics[Graphics3D[g]], opts])QX"),
    G(R"QX(rasterNumbers[l_] := N[Flatten[l]] /. 0 -> 0.0)QX"),
    G(R"QX(QxPutTexture[m : {{__GrayLevel} ..}, opts___?OptionQ] := withViewer[QxPutTexture, Global`qxRawPutRasterTexture[1, Length[First[m]], Length[m], rasterNumbers[m /. GrayLevel[a_, ___] :> a]]])QX"),
    G(R"QX(QxPutTexture[m : {{__RGBColor} ..}, opts___?OptionQ] := withViewer[QxPutTexture, Global`qxRawPutRasterTexture[3, Length[First[m]], Length[m], rasterNumbers[m /. RGBColor[r_, g_, b_, ___] :> {r, g, b}]]])QX"),
    G(R"QX(QxPutTexture[m : {{__Hue} ..}, opts___?OptionQ] := QxPutTexture[m /. Hue[a__] :> hueToRGB[a], opts])QX"),
    G(R"QX(QxPutTexture[RasterArray[a_List, ___], opts___?OptionQ] := QxPutTexture[a /. Hue[b__] :> hueToRGB[b], opts])QX"),

    // QxApplyTexture.
    G(R"QX(Options[QxApplyTexture] = {QxTexture -> None, QxTextureMapType -> QxPlaneMapping, QxTranslateTextureTarget -> Automatic, QxRotateTextureTarget -> Automatic, QxScaleTextureTarget -> Automatic, QxScaleTexture -> Automatic})QX"),
    G(R"QX(QxApplyTexture::nodeftex = "Texture `1` is not defined inside of Quorvex.")QX"),
    G(R"QX(QxApplyTexture::invalidtex = "QxTexture must be a PNG file, a graphic object or a RasterArray.")QX"),
    G(R"QX(QxApplyTexture::notex = "Can't define the texture in Quorvex.")QX"),
    G(R"QX(QxApplyTexture::unknowmap = "QxTextureMapType must be one of `1`, use QxPlaneMapping.")QX"),
    G(R"QX(QxApplyTexture::invmove = "QxTranslateTextureTarget must be a list of 3 numbers.")QX"),
    G(R"QX(QxApplyTexture::invrot = "QxRotateTextureTarget must be a list of a vector and an angle.")QX"),
    G(R"QX(QxApplyTexture::invscale = "QxScaleTextureTarget must be a list of 3 numbers > 0.")QX"),
    G(R"QX(QxApplyTexture::invtscale = "QxScaleTexture must be a list of two numbers >0.")QX"),
    G(R"QX(allgraph = {Graphics, ContourGraphics, DensityGraphics, Graphics3D, SurfaceGraphics, MeshGraphics3D, RasterArray})QX"),
    G(R"QX(QxApplyTexture[Global`QxScene3D[], r___] := QxApplyTexture[0, r]; QxApplyTexture[Global`QxMesh3D[i_Integer], r___] := QxApplyTexture[i, r])QX"),
    G(R"QX(QxApplyTexture[target_Integer, Global`QxTexture2D[id_Integer], opts___?OptionQ] := QxApplyTexture[target, id, opts])QX"),
    G(R"QX(QxApplyTexture[target_Integer, opts___?OptionQ] := withViewer[QxApplyTexture, Module[{t = QxTexture /. Flatten[{opts}] /. Options[QxApplyTexture], d}, Which[t === None, Null, Head[t] === Global`QxTexture2D, If[MemberQ[First /@ Global`QxGetTextureInformation[], t], QxApplyTexture[target, First[t], opts], Message[QxApplyTexture::nodeftex, t]; Null], !(StringQ[t] || MemberQ[allgraph, Head[t]]), Message[QxApplyTexture::invalidtex]; Null, True, cleanQxLink[]; d = QxPutTexture[t, FilterOptions[QxPutTexture, Sequence @@ Flatten[{opts}]]]; If[d === $Failed, Message[QxApplyTexture::notex]; Null, QxApplyTexture[target, First[First[d]], opts]]]]])QX"),
    G(R"QX(textureVector[x_] := N[x] /. 0 -> 0.0)QX"),
    G(R"QX(QxApplyTexture[target_Integer, id_Integer, opts___?OptionQ] := withViewer[QxApplyTexture, Module[{type, move, rot, scale, tscale, r, ext}, type = textureMapToInt[QxTextureMapType /. Flatten[{opts}] /. Options[QxApplyTexture]]; If[!IntegerQ[type], Message[QxApplyTexture::unknowmap, {QxPlaneMapping, QxCylinderMapping, QxSphereMapping, QxTorusMapping, QxMeshUVMapping, QxMeshVUMapping}]; type = If[target == 0, 2, 128]]; {move, rot, scale, tscale} = textureVector[{QxTranslateTextureTarget, QxRotateTextureTarget, QxScaleTextureTarget, QxScaleTexture} /. Flatten[{opts}] /. Options[QxApplyTexture]]; r = Global`QxGetPlotRange[]; If[move === Automatic, move = (r[[1]] + r[[2]])/2]; If[rot === Automatic, rot = {{0., 0., 1.0}, 0.0}]; If[scale === Automatic, ext = r[[2]] - r[[1]]; scale = Map[If[# == 0, 0., 1/#] &, ext]]; If[tscale === Automatic, tscale = {1.0, 1.0}]; Which[!VectorQ[move, Head[#] === Real &] || Length[move] != 3, Message[QxApplyTexture::invmove]; Null, !(Length[rot] == 2 && VectorQ[First[rot], Head[#] === Real &] && Length[First[rot]] == 3 && Head[Last[rot]] === Real), Message[QxApplyTexture::invrot]; Null, !VectorQ[scale, Head[#] === Real &] || Length[scale] != 3, Message[QxApplyTexture::invscale]; Null, !VectorQ[tscale, Head[#] === Real &] || Length[tscale] != 2, Message[QxApplyTexture::invtscale]; Null, True, Global`qxRawMapTexture[target, id, type, move, First[rot], Last[rot], scale, tscale[[1]], tscale[[2]]]]]])QX"),

    // Light sources.
    G(R"QX(normalizeVec[v_] := With[{l = Sqrt[v . v]}, If[l > 0, v/l, v]])QX"),
    G(R"QX(homogenTranslate[t_] := {{1, 0, 0, t[[1]]}, {0, 1, 0, t[[2]]}, {0, 0, 1, t[[3]]}, {0, 0, 0, 1}})QX"),
    G(R"QX(QxLookAtMatrix[vp_, vv_, vc_] := Module[{c = If[vc === Automatic, {0.5, 0.5, 0.5}, vc], x, y, z}, z = normalizeVec[vp - c]; y = normalizeVec[vv]; x = normalizeVec[Cross[y, z]]; y = normalizeVec[Cross[z, x]]; {Append[x, 0], Append[y, 0], Append[z, 0], {0, 0, 0, 1}} . homogenTranslate[-0.5 vp]])QX"),
    G(R"QX(lookAtOf[g_] := Module[{o = FullOptions[g, {ViewPoint, ViewVertical, ViewCenter}]}, QxLookAtMatrix @@ o])QX"),
    G(R"QX(QxWorldLightSources[g : (_Graphics3D | _SurfaceGraphics | _MeshGraphics3D)] := Module[{m = Inverse[lookAtOf[g]]}, Map[{Take[m . Append[N[First[#]], 1.], 3], Last[#]} &, First[FullOptions[g, {LightSources}]]]])QX"),
    G(R"QX(QxDisplayLightSources[l_List] := QxDisplayLightSources[l, Graphics3D[{}]])QX"),
    G(R"QX(QxDisplayLightSources[l_List, g_] := Module[{m = lookAtOf[g]}, Map[{Take[m . Append[N[First[#]], 1.], 3], Last[#]} &, l]])QX"),
    G(R"QX(QxGetLightSources[] := withViewer[QxGetLightSources, QxDisplayLightSources[Global`qxRawGetLightSources[]]]; QxGetLightSources[g_] := withViewer[QxGetLightSources, QxDisplayLightSources[Global`qxRawGetLightSources[], g]])QX"),

    // QxShow3D.
    G(R"QX(Options[QxShow3D] = {QxNewScene -> False, QxLineTubeSize -> 0.01, QxTubeSegments -> 12, QxTubeAngle -> 30, QxPointSphereSize -> 0.01, QxPolygonShading -> QxSmooth, QxGrayBackground -> False})QX"),
    G(R"QX(QxShow3D::noint = "QxTubeSegments must be an integer.")QX"),
    G(R"QX(QxShow3D::noreal = "`1` must be a number.")QX"),
    G(R"QX(convertNumbersToC[e_] := N[e] //. {0 -> 0.0, c_Complex :> Abs[c], Overflow[] -> 1/$MachineEpsilon})QX"),
    G(R"QX(colorRules := If[$VersionNumber < 4, {SurfaceColor[c_, __] :> SurfaceColor[c], _Thickness -> Sequence[], _EdgeForm -> Sequence[], _FaceForm -> Sequence[], col : (_Hue | _GrayLevel | _CMYKColor) :> colorToRGB[col]}, {SurfaceColor[c_, __] :> SurfaceColor[c], _Thickness -> Sequence[], _EdgeForm -> Sequence[], _FaceForm -> Sequence[], c : (_Hue | _GrayLevel | _CMYKColor) :> ToColor[c, RGBColor]}])QX"),
    G(R"QX(mergePlotRange[r_] := Module[{q = Global`QxGetPlotRange[]}, If[!FreeQ[q, Indeterminate], r, {MapThread[Min, {First[q], First[r]}], MapThread[Max, {Last[q], Last[r]}]}]])QX"),
    G(R"QX(qxShadeID[QxSmooth] = 1; qxShadeID[QxFlat] = 2; qxShadeID[QxWireFrame] = 3; qxShadeID[_] := 1)QX"),
    G(R"QX(showBoxRatios[b_] := If[b === Automatic || !(VectorQ[b, NumberQ] && Length[b] == 3), {1., 1., 1.}, N[Abs[b]/Max[Abs[b]]]])QX"),
    G(R"QX(makeShow3DArg[new_, range_, vp_, vv_, lights_, amb_, br_, ps_, ts_, ta_, shade_, seg_, gray_, prims_] := Join[{new}, convertNumbersToC[{range, vp, vv, Flatten[First /@ lights], Flatten[rgbTriple[Last /@ lights]], rgbTriple[amb], br, ps, ts, ta}], {shade, seg, gray, prims}])QX"),
    G(R"QX(QxShow3D[s_SurfaceGraphics, opts___?OptionQ] := QxShow3D[surfToMesh[s], opts])QX"),
    G(R"QX(QxShow3D[g : (_Graphics3D | _MeshGraphics3D), opts___?OptionQ] := withViewer[QxShow3D, Module[{o, range, vp, vv, amb, br, new, lights, ts, ta, ps, shade, seg, gray, prims, res, bad}, If[Head[g] === Graphics3D, o = If[Length[Options[g]] == 0, {BoxRatios -> Automatic}, Options[g]]; {range, vp, vv, amb} = FullOptions[g, {PlotRange, ViewPoint, ViewVertical, AmbientLight}]; br = BoxRatios /. o /. Options[Graphics3D], range = PlotRange[g]; {vp, vv, amb, br} = {ViewPoint, ViewVertical, AmbientLight, BoxRatios} /. Last[g] /. Options[Graphics3D]]; {vp, vv, amb} = {vp, vv, amb} /. GrayLevel[x_] :> RGBColor[x, x, x]; br = showBoxRatios[br]; new = If[(QxNewScene /. Flatten[{opts}] /. Options[QxShow3D]) === True, 1, 0]; lights = QxWorldLightSources[g]; range = If[new == 0, mergePlotRange[Transpose[range]], Transpose[range]]; {ts, ta, ps} = N[{QxLineTubeSize, QxTubeAngle, QxPointSphereSize} /. Flatten[{opts}] /. Options[QxShow3D]]; bad = Select[Transpose[{{QxLineTubeSize, QxTubeAngle, QxPointSphereSize}, {ts, ta, ps}}], !NumberQ[Last[#]] &]; If[Length[bad] > 0, Message[QxShow3D::noreal, bad[[1, 1]]]; Return[$Failed]]; shade = qxShadeID[QxPolygonShading /. Flatten[{opts}] /. Options[QxShow3D]]; seg = QxTubeSegments /. Flatten[{opts}] /. Options[QxShow3D]; If[!IntegerQ[seg], Message[QxShow3D::noint]; Return[$Failed]]; gray = If[(QxGrayBackground /. Flatten[{opts}] /. Options[QxShow3D]) === True, 1, 0]; prims = If[Head[g] === Graphics3D, Flatten[{convertNumbersToC[First[g]]}, 1] //. colorRules, {MeshGraphics3D[g[[1]], g[[2]], convertNumbersToC[Flatten[g[[3]]]], Sequence @@ MapAt[convertNumbersToC, prepMeshColors[g[[4]]], 3]]}]; res = Global`QxPutGraphics3D[makeShow3DArg[new, range, vp, vv, lights, amb, br, ps, ts, ta, shade, seg, gray, prims]]; If[res =!= $Failed && (QxTexture /. Flatten[{opts}] /. QxTexture -> None) =!= None, res = QxApplyTexture[First[res], FilterOptions[QxApplyTexture, Sequence @@ Flatten[{opts}]], FilterOptions[QxPutTexture, Sequence @@ Flatten[{opts}]]]]; res]])QX"),
    G(R"QX(QxShow3D[l : {__MeshGraphics3D}, opts___?OptionQ] := withViewer[QxShow3D, Module[{r = PlotRange[l], m}, m = Map[MeshGraphics3D[#[[1]], #[[2]], #[[3]], #[[4]], Prepend[Select[#[[5]], First[#] =!= PlotRange &], PlotRange -> r]] &, l]; Join[{QxShow3D[First[m], opts]}, Map[QxShow3D[#, QxNewScene -> False, opts] &, Rest[m]]]]])QX"),
    G(R"QX(QxPasteGraphics[opts___?OptionQ] := withViewer[QxPasteGraphics, Show[Graphics[Global`QxGetRasterImage[], AspectRatio -> Automatic, FilterOptions[Graphics, Sequence @@ Flatten[{opts}]]]]])QX"),
    G(R"QX(isGraphic[g_] := MatchQ[g, _Graphics3D | _SurfaceGraphics | _MeshGraphics3D]; showFirst[g_, opts___] := (Global`QxClear[]; QxShow3D[g, opts]))QX"),

    // Writers.
    G(R"QX(Options[QxWritePOVRay] = {QxTextureFilePrefix -> "qx"})QX"),
    G(R"QX(QxWritePOVRay[file_String, g_?isGraphic, opts___?OptionQ] := withViewer[QxWritePOVRay, (showFirst[g, opts]; QxWritePOVRay[file, opts])])QX"),
    G(R"QX(QxWritePOVRay[file_String, opts___?OptionQ] := withViewer[QxWritePOVRay, Module[{p = QxTextureFilePrefix /. Flatten[{opts}] /. Options[QxWritePOVRay]}, Global`qxRawWritePOVRay[writerFileName[file], p <> "s", p <> "m"]]])QX"),
    G(R"QX(Options[QxWriteDXF] = {QxLineTubeSize -> 0.01, QxTubeSegments -> 12, QxPointSphereSize -> 0.01, QxTubeAngle -> 30.})QX"),
    G(R"QX(QxWriteDXF::noreal = "`1` must be a floating point number")QX"),
    G(R"QX(QxWriteDXF[file_String, g_?isGraphic, opts___?OptionQ] := withViewer[QxWriteDXF, (showFirst[g, opts]; QxWriteDXF[file, opts])])QX"),
    G(R"QX(QxWriteDXF[file_String, opts___?OptionQ] := withViewer[QxWriteDXF, Module[{ts, seg, ps, ta, bad}, {ts, ps, ta} = N[{QxLineTubeSize, QxPointSphereSize, QxTubeAngle} /. Flatten[{opts}] /. Options[QxWriteDXF]] /. 0 -> 0.0; seg = QxTubeSegments /. Flatten[{opts}] /. Options[QxWriteDXF]; If[!IntegerQ[seg], Message[QxShow3D::noint]; Return[$Failed]]; bad = Select[Transpose[{{QxLineTubeSize, QxPointSphereSize, QxTubeAngle}, {ts, ps, ta}}], !NumberQ[Last[#]] &]; If[Length[bad] > 0, Message[QxWriteDXF::noreal, bad[[1, 1]]]; Return[$Failed]]; Global`qxWriteDXF[writerFileName[file], ts, seg, ps, ta]]])QX"),
    G(R"QX(Options[QxWritePNG] = {QxDisplayGamma -> 1.0, QxInterlacePNG -> False})QX"),
    G(R"QX(QxWritePNG::noreal = "QxDisplayGamma must be an real number.")QX"),
    G(R"QX(QxWritePNG::nobool = "QxInterlacePNG must be True or False.")QX"),
    G(R"QX(QxWritePNG[file_String, g_?isGraphic, opts___?OptionQ] := withViewer[QxWritePNG, (showFirst[g, opts]; QxWritePNG[file, opts])])QX"),
    G(R"QX(QxWritePNG[file_String, opts___?OptionQ] := withViewer[QxWritePNG, Module[{gamma = N[QxDisplayGamma /. Flatten[{opts}] /. Options[QxWritePNG]], inter = QxInterlacePNG /. Flatten[{opts}] /. Options[QxWritePNG] /. {True -> 1, False -> 0}}, Which[!NumberQ[gamma], Message[QxWritePNG::noreal]; $Failed, inter =!= 0 && inter =!= 1, Message[QxWritePNG::nobool]; $Failed, True, Global`qxRawWritePNG[writerFileName[file], gamma, inter]]]])QX"),
    G(R"QX(Options[QxWrite3DMF] = {QxQuickDrawLights -> True, QxQuickDrawViewPoint -> True})QX"),
    G(R"QX(QxWrite3DMF[file_String, g_?isGraphic, opts___?OptionQ] := withViewer[QxWrite3DMF, (showFirst[g, opts]; QxWrite3DMF[file, opts])])QX"),
    G(R"QX(QxWrite3DMF[file_String, opts___?OptionQ] := withViewer[QxWrite3DMF, Global`qxWrite3DMF[writerFileName[file], If[(QxQuickDrawLights /. Flatten[{opts}] /. Options[QxWrite3DMF]) === True, 1, 0], If[(QxQuickDrawViewPoint /. Flatten[{opts}] /. Options[QxWrite3DMF]) === True, 1, 0]]])QX"),
    G(R"QX(Options[QxWriteVRML] = {VRMLHeadLight -> False, VRMLExtrusion -> True, QxTextureFilePrefix -> "qx"})QX"),
    G(R"QX(QxWriteVRML[file_String, g_?isGraphic, opts___?OptionQ] := withViewer[QxWriteVRML, (showFirst[g, opts]; QxWriteVRML[file, FilterOptions[QxWriteVRML, Sequence @@ Flatten[{opts}]]])])QX"),
    G(R"QX(QxWriteVRML[file_String, opts___?OptionQ] := withViewer[QxWriteVRML, Module[{p = QxTextureFilePrefix /. Flatten[{opts}] /. Options[QxWriteVRML]}, Global`qxRawWriteVRML[writerFileName[file], If[(VRMLHeadLight /. Flatten[{opts}] /. Options[QxWriteVRML]) === True, 1, 0], If[(VRMLExtrusion /. Flatten[{opts}] /. Options[QxWriteVRML]) === True, 1, 0], p <> "s", p <> "m"]]])QX"),

    // The palette.
    G(R"QX(paletteFrame[s_String] := StyleBox[FrameBox[s], FontFamily -> "Helvetica"])QX"),
    G(R"QX(paletteAction[label_String, action_] := ButtonBox[label, ButtonFunction :> action, ButtonEvaluator -> Automatic])QX"),
    G(R"QX(paletteTemplate[label_, call_String] := ButtonBox[label, ButtonFunction :> FrontEndExecute[{FrontEnd`NotebookApply[FrontEnd`InputNotebook[], call, Placeholder]}], ButtonEvaluator -> None])QX"),
    G(R"QX(paletteSpin[axis_List] := (Global`QxPopWindow[]; Global`QxSpin[N[Pi/10], axis]))QX"),
    G(R"QX(paletteRow[1] := {"", paletteTitle[], "", ""})QX"),
    G(R"QX(paletteRow[2] := paletteFrame /@ {"Actions", "Main", "Spin", "Window"})QX"),
    G(R"QX(paletteRow[3] := {paletteTemplate["QxShow3D[\[Placeholder]]", "QxShow3D[\[Placeholder], QxLineTubeSize->0.01, QxPolygonShading->QxSmooth, QxTubeSegments->12, QxTubeAngle->30, QxPointSphereSize->0.01]"], paletteAction["Clear Window", Global`QxClear[]], paletteAction["X-axis", paletteSpin[{1.0, 0.0, 0.0}]], paletteAction["Show", Global`QxShowWindow[]]})QX"),
    G(R"QX(paletteRow[4] := {paletteTemplate["Smooth QxWritePOVRay[\[Placeholder]]", "QxWritePOVRay[\[Placeholder], QxPolygonShading->QxSmooth]"], paletteAction["Reset view", Global`QxReset[]], paletteAction["Y-axis", paletteSpin[{0.0, 1.0, 0.0}]], paletteAction["Hide", Global`QxHideWindow[]]})QX"),
    G(R"QX(paletteRow[5] := {paletteTemplate["Flat QxWritePOVray[\[Placeholder]]", "QxWritePOVRay[\[Placeholder], QxPolygonShading->QxFlat]"], paletteAction["Zoom in", Global`QxZoom[0.5]], paletteAction["Z-axis", paletteSpin[{0.0, 0.0, 1.0}]], paletteAction["Iconify", Global`QxIconifyWindow[]]})QX"),
    G(R"QX(paletteRow[6] := {paletteTemplate["QxWriteEPS[\[Placeholder]]", "QxWriteEPS[\[Placeholder], \[Placeholder], QxPolygonShading->QxSmooth, QxGrayBackground->True]"], paletteAction["Zoom out", Global`QxZoom[2.0]], paletteAction["Stop", Global`QxStopSpin[]], paletteAction["Quit", QxClose[]]})QX"),
    G(R"QX(paletteRow[7] := {paletteCredit[], paletteTemplate["QxWriteVRML[\[Placeholder]]", "QxWriteVRML[\[Placeholder], \[Placeholder], VRMLHeadLight->False, VRMLExtrusion->True, QxPolygonShading->QxSmooth]"], paletteTemplate["QxWrite3DMF[\[Placeholder]]", "QxWrite3DMF[\[Placeholder], \[Placeholder], QxQuickDrawLights->True, QxQuickDrawViewPoint->True, QxPolygonShading->QxSmooth]"], paletteTemplate["QxWritePNG[\[Placeholder]]", "QxWritePNG[\[Placeholder], \[Placeholder], QxDisplayGamma->1.0, QxInterlacePNG->True, QxPolygonShading->QxSmooth]"]})QX"),
    G(R"QX(paletteGridOptions = {RowSpacings -> 0, ColumnSpacings -> 0})QX"),
    G(R"QX(paletteGrid[] := GridBox[Table[paletteRow[i], {i, 7}], Sequence @@ paletteGridOptions])QX"),
    G(R"QX(paletteCell[] := Cell[BoxData[paletteGrid[]], "Input", Active -> True, CellFrame -> False])QX"),
    G(R"QX(QxCreatePalette::nofe = "QxCreatePalette needs a notebook front end.")QX"),
    G(R"QX(QxCreatePalette[] /; !TrueQ[$Notebooks] := (Message[QxCreatePalette::nofe]; $Failed))QX"),
    // A definition without a condition would be tried before the guard
    // whatever the order of entry: both carry one.
    G(R"QX(QxCreatePalette[] /; TrueQ[$Notebooks] := FrontEndExecute[{FrontEnd`NotebookApply[FrontEnd`InputNotebook[], paletteCell[]]}])QX"),
    G(R"QX(SetAttributes[paletteAction, HoldRest])QX"),
    G(R"QX(SetAttributes[paletteTemplate, HoldRest])QX"),
    G(R"QX(paletteTitle[] := StyleBox["Lumarix", FontFamily -> "Helvetica"])QX"),
    G(R"QX(paletteCredit[] := paletteFrame["Quorvex developers"])QX"),

    // Polygon reduction.
    G(R"QX(Options[QxPolygonReduce] = {ReductionLoops -> 256})QX"),
    G(R"QX(QxPolygonReduce::noint = "ReductionLoops must be an integer.")QX"),
    G(R"QX(QxPolygonReduce[g_Graphics3D, tol_?NumericQ, opts___?OptionQ] := withViewer[QxPolygonReduce, (Global`QxClear[]; QxShow3D[g, FilterOptions[QxShow3D, Sequence @@ Flatten[{opts}]]]; QxPolygonReduce[tol, FilterOptions[QxPolygonReduce, Sequence @@ Flatten[{opts}]]])])QX"),
    G(R"QX(QxPolygonReduce[g : (_SurfaceGraphics | _MeshGraphics3D), tol_?NumericQ, opts___?OptionQ] := QxPolygonReduce[Graphics3D[g], tol, opts])QX"),
    G(R"QX(QxPolygonReduce[tol_?NumericQ, opts___?OptionQ] := withViewer[QxPolygonReduce, Module[{it = ReductionLoops /. Flatten[{opts}] /. Options[QxPolygonReduce]}, If[!IntegerQ[it], Message[QxPolygonReduce::noint]; $Failed, Global`qxPolygonReduce[N[tol] /. 0 -> 0.0, it]]]])QX"),

    // Rotation and translation.
    G(R"QX(Options[QxRotate3D] = {RotationCenter -> {0., 0., 0.}, QxObject -> All, QxUpdateDisplay -> True}; Options[QxTranslate3D] = {QxObject -> All, QxUpdateDisplay -> True})QX"),
    G(R"QX(QxRotate3D::invcntr = "RotationCenter must be a vector of 3 numbers."; QxRotate3D::invtrgt = "QxObject must be All, QxScene3D[] or QxMesh3D[_].")QX"),
    G(R"QX(rotationmatrix[axis_, t_] := Module[{l = Sqrt[axis . axis], nx, ny, nz, co = Cos[t], si = Sin[t]}, If[l < $MachineEpsilon, IdentityMatrix[3], {nx, ny, nz} = axis/l; {{nx^2 + (1 - nx^2) co, nx ny (1 - co) + nz si, nx nz (1 - co) - ny si}, {nx ny (1 - co) - nz si, ny^2 + (1 - ny^2) co, ny nz (1 - co) + nx si}, {nx nz (1 - co) + ny si, ny nz (1 - co) - nx si, nz^2 + (1 - nz^2) co}}]])QX"),
    G(R"QX(rotationCenter[opts___] := Module[{c = N[RotationCenter /. Flatten[{opts}] /. Options[QxRotate3D]] /. 0 -> 0.}, If[VectorQ[c, NumberQ] && Length[c] == 3, c, Message[QxRotate3D::invcntr]; $Failed]])QX"),
    G(R"QX(moveObjToNumber[All] = 0; moveObjToNumber[Global`QxScene3D[]] = 1; moveObjToNumber[Global`QxMesh3D[k_Integer]] := k; moveObjToNumber[_] := (Message[QxRotate3D::invtrgt]; $Failed))QX"),
    G(R"QX(meshRange[p_] := Map[{Min[#], Max[#]} &, Transpose[Flatten[p, 1]]])QX"),
    G(R"QX(QxRotate3D[g_Graphics3D, axis_?VectorQ, angle_?NumericQ, opts___?OptionQ] := Module[{c = rotationCenter[opts], m = N[rotationmatrix[axis, angle]]}, If[c === $Failed, g, Graphics3D[First[g] /. (h : (Line | Polygon | Point))[p_List] :> h[If[VectorQ[p], c + m . (p - c), Map[c + m . (# - c) &, p]]], Sequence @@ Rest[g]]]])QX"),
    G(R"QX(QxRotate3D[MeshGraphics3D[n_, k_, p_, col_, o_], axis_?VectorQ, angle_?NumericQ, opts___?OptionQ] := Module[{c = rotationCenter[opts], m = N[rotationmatrix[axis, angle]], q}, If[c === $Failed, MeshGraphics3D[n, k, p, col, o], q = Map[c + m . (# - c) &, p, {2}]; MeshGraphics3D[n, k, q, col, Prepend[Select[o, First[#] =!= PlotRange &], PlotRange -> meshRange[q]]]]])QX"),
    G(R"QX(QxRotate3D[axis_?VectorQ, angle_?NumericQ, opts___?OptionQ] := withViewer[QxRotate3D, Module[{c = rotationCenter[opts], t, f}, If[c === $Failed, Return[$Failed]]; t = moveObjToNumber[QxObject /. Flatten[{opts}] /. Options[QxRotate3D]]; If[t === $Failed, Return[$Failed]]; f = If[t === 0, 1, 0] + If[(QxUpdateDisplay /. Flatten[{opts}] /. Options[QxRotate3D]) === True, 2, 0]; Global`qxRotate3D[t, N[axis] /. 0 -> 0.0, N[angle] /. 0 -> 0.0, c, f]]])QX"),
    G(R"QX(QxTranslate3D[g_Graphics3D, move_?VectorQ] := Graphics3D[First[g] /. (h : (Line | Polygon | Point))[p_List] :> h[If[VectorQ[p], p + move, Map[# + move &, p]]], Sequence @@ Rest[g]])QX"),
    G(R"QX(QxTranslate3D[MeshGraphics3D[n_, k_, p_, col_, o_], move_?VectorQ] := Module[{q = Map[# + move &, p, {2}]}, MeshGraphics3D[n, k, q, col, Prepend[Select[o, First[#] =!= PlotRange &], PlotRange -> meshRange[q]]]])QX"),
    G(R"QX(QxTranslate3D[move_?VectorQ, opts___?OptionQ] := withViewer[QxTranslate3D, Module[{t = moveObjToNumber[QxObject /. Flatten[{opts}] /. Options[QxTranslate3D]], f, m = N[move] /. 0 -> 0.0}, If[t === $Failed, Return[$Failed]]; f = If[t === 0, 1, 0] + If[(QxUpdateDisplay /. Flatten[{opts}] /. Options[QxTranslate3D]) === True, 2, 0]; Global`qxTranslate3D[t, m[[1]], m[[2]], m[[3]], f]]])QX"),

    // EPS and OFF.
    G(R"QX(Options[QxWriteEPS] = {EPSBitmap -> False})QX"),
    G(R"QX(QxWriteEPS[file_String, g_?isGraphic, opts___?OptionQ] := withViewer[QxWriteEPS, (showFirst[g, opts]; QxWriteEPS[file, FilterOptions[QxWriteEPS, Sequence @@ Flatten[{opts}]]])])QX"),
    G(R"QX(QxWriteEPS[file_String, opts___?OptionQ] := withViewer[QxWriteEPS, Global`qxWritePostScript[writerFileName[file], If[(EPSBitmap /. Flatten[{opts}] /. Options[QxWriteEPS]) === True, 1, 0]]])QX"),
    G(R"QX(QxWriteOFF[file_String, g_?isGraphic, opts___?OptionQ] := withViewer[QxWriteOFF, (showFirst[g, opts]; QxWriteOFF[file])])QX"),
    G(R"QX(QxWriteOFF[file_String] := withViewer[QxWriteOFF, Global`qxWriteOFF[writerFileName[file]]])QX"),

    // Texture names and mapping types.
    G(R"QX(ExpandTextureFileName[s_String /; StringLength[s] > 1 && StringTake[s, -1] == "`" && StringTake[s, 1] != "`"] := StringDrop[s, -1] <> ".png")QX"),
    G(R"QX(ExpandTextureFileName[s_String /; StringLength[s] > 1 && StringTake[s, 1] == "`"] := Module[{n = StringDrop[s, 1], d, f}, If[StringTake[n, -1] == "`", n = ExpandTextureFileName[n]]; d = Map[Module[{t = ToFileName[#]}, If[StringLength[t] > 1 && StringTake[t, -1] == $PathnameSeparator, StringDrop[t, -1], t]] &, Global`$QxTexturePath]; f = Select[FileNames["*.png", d], StringLength[#] >= StringLength[n] && StringTake[#, -StringLength[n]] == n &]; If[Length[f] > 0, First[f], n]])QX"),
    G(R"QX(textureMapToInt[QxPlaneMapping] = 2; textureMapToInt[QxCylinderMapping] = 4; textureMapToInt[QxSphereMapping] = 8; textureMapToInt[QxTorusMapping] = 16; textureMapToInt[QxMeshUVMapping] = 128; textureMapToInt[QxMeshVUMapping] = 256)QX"),

    G(R"QX(End[])QX"),
    G(R"QX(EndPackage[])QX"),
    G(R"QX(Protect["Velmora`*"])QX"),

    nullptr,
};

// Counts by walking the same layout that the groups are sent from. The outer loop stops on a null
// found where a group would begin. The inner loop skips a group's pieces, and the outer i++ then
// steps over that group's null. For {A, nullptr, B, C, nullptr, nullptr}: it sees A, skips to
// index 1, counts 1 and moves to 2. It then skips B and C to index 4, counts 2 and moves to 5.
// There it finds the closing null and returns 2. A group must hold at least one piece: a null
// right after a group's null reads as the end of the table.
int packageGroupCount()
{
    // The whole table is walked on every call and no count is stored, so adding or removing a G
    // entry needs no change here.
    int groups = 0;
    // The test on packageText[i] is the only end check, so the loop relies on the table's double
    // null. The final nullptr after the last group is what stops it; with only group nulls it
    // would read past the array.
    for (int i = 0; packageText[i]; i++) {
        // Stops with i on the group's terminating null, not past it. The for loop's i++ then moves
        // to the next group's first piece, or to the closing null.
        while (packageText[i])
            i++;
        // Counted once per group, however many pieces that group holds.
        groups++;
    }
    // A table holding only its closing nullptr gives 0, since the outer test fails at index 0.
    return groups;
}
