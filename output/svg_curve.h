// A Kaplan-Meier curve as SVG path data, thinned to what a screen can show:
// a large data set has tens of thousands of death and censoring times per
// curve, far more than the pixels of a plot, and a file that draws each of
// them is large and slow to open without looking any different.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/km_curve.h"

namespace oxlan {

// The picture's coordinate of a time (x) or of a survival probability (y).
using PlotScale = std::function<double(double)>;

struct CurveDrawing {
  int decimals = 2;       // of every coordinate written
  double merge_px = 0.25; // steps closer than this are drawn as one drop
  double mark_gap_px = 0; // censoring marks closer than this to the last one drawn are left out; 0: 2 * merge_px
};

// The step curve from (x(start), y(1)) through every death time to the
// group's largest time: "M x y" then H and V commands. Steps after the
// first that are less than merge_px from the last step drawn join it: the curve drops once, to the
// level after the last of them, so no drop is lost and none is moved by more
// than merge_px.
std::string km_step_path(const KmCurve& km, double start, const PlotScale& x, const PlotScale& y,
                         const CurveDrawing& drawing);

// Vertical censoring marks `2 * half_length` long, centred on the curve at
// each censored time (ascending); a mark within mark_gap_px (2 * merge_px when
// 0) of the last mark drawn, across and up, is left out: it would cover the
// same pixels, or merge with its neighbours into a band.
// Empty when there are no marks.
// The pointwise confidence band of the curve as one closed path: the upper
// limits from start to the last step whose limits are defined (to max_time
// when all are), then the lower limits back; steps closer than merge_px to
// the last one drawn join it. Empty when no step after the start has limits.
std::string km_band_path(const KmCurve& km, double start, const PlotScale& x, const PlotScale& y,
                         const ConfBand& band, const CurveDrawing& drawing);

std::string censor_mark_path(const KmCurve& km, const std::vector<float>& censored, const PlotScale& x,
                             const PlotScale& y, double half_length, const CurveDrawing& drawing);

}  // namespace oxlan
